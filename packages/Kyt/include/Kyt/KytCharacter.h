// Character records of a movie image in native form, decoded once when the
// host delivers the image (KytCharacterAnimation::Resolve). The host's
// blocks are never written: texts point into the image, which stays until
// pfnFreeAnimation, and everything else lives in the file's own records.
#pragma once

#include "types.h"
#include "Kyt/KytActionCode.h"
#include "Kyt/KytRenderingContext.h"
#include "Kyt/KytSharedPtr.h"

class KytNativeHash;
class KytCIH;
struct KytFile;
struct KytCharacter;
struct KytDecodeArena;

enum KytCharacterType {
    KytCharacterType_Shape = 1,
    KytCharacterType_Text = 2,
    KytCharacterType_Font = 3,
    KytCharacterType_Button = 4,
    KytCharacterType_Sprite = 5,
    KytCharacterType_Sound = 6,
    KytCharacterType_Bitmap = 7,
    KytCharacterType_Morph = 8,
    KytCharacterType_Animation = 9,
    KytCharacterType_StaticText = 10,
    KytCharacterType_None = 11,
    KytCharacterType_Video = 12
};

// Stored sizes of the image's records.
constexpr u32 kKytCharacterRecordSize = 64;
constexpr u32 kKytImportRecordSize = 16;
constexpr u32 kKytExportRecordSize = 8;
constexpr u32 kKytButtonRecordSize = 68;
constexpr u32 kKytActionConditionSize = 8;
constexpr u32 kKytButtonSoundSize = 16;
constexpr u32 kKytStaticTextRecordSize = 56;
constexpr u32 kKytPlaceObject2Size = 64;
constexpr u32 kKytEventActionBlockSize = 12;
constexpr u32 kKytConstFileHeaderSize = 32;
constexpr u32 kKytConstantEntrySize = 8;

// ---- timelines

enum KytControlType {
    KytControlType_DoAction = 1,
    KytControlType_FrameLabel = 2,
    KytControlType_PlaceObject2 = 3,
    KytControlType_RemoveObject2 = 4,
    KytControlType_BackgroundColour = 5,
    KytControlType_StartSound = 6,
    KytControlType_StartSoundStream = 7,
    KytControlType_DoInitAction = 8
};

enum KytPlaceObjectFlags {
    KytPlaceObject_Move = 0x1,
    KytPlaceObject_Character = 0x2,
    KytPlaceObject_Matrix = 0x4,
    KytPlaceObject_CXForm = 0x8,
    KytPlaceObject_Ratio = 0x10,
    KytPlaceObject_Name = 0x20,
    KytPlaceObject_DefineClip = 0x40,
    KytPlaceObject_Actions = 0x80
};

struct KytnCXForm {
    u32 nScale;
    u32 nBias;
};

struct KytEventActionBlock {
    u32 nTriggers;
    s32 nKeyCode;
    const KytInstruction* pActions;
};

struct KytEventActionSet {
    s32 nEventActions;
    KytEventActionBlock* aEventActions;
};

struct KytControlPlaceObject2 {
    u32 eFlags;
    s32 nDepth;
    s32 nCharacterID;
    KytMatrix matrix;
    KytnCXForm ncxform;
    float fRatio;
    const char* szName;
    s32 nClipDepth;
    KytEventActionSet* pActions;
};

struct KytControl {
    u32 eType;
    union {
        const KytInstruction* pActions; // DoAction
        const char* szLabel;            // FrameLabel
        KytControlPlaceObject2 place;   // PlaceObject2
        s32 nDepth;                     // RemoveObject2
        u32 nColour;                    // BackgroundColour
        s32 nID;                        // StartSound, StartSoundStream
        struct {
            s32 nSpriteID; // negated once run
            const KytInstruction* pActions;
        } init; // DoInitAction
    };
};

struct KytFrame {
    s32 nControls;
    KytControl** apControls;
};

struct KytMovie {
    s32 nFrames;
    KytFrame* aFrames;
    KytNativeHash* phLabels; // label -> frame index, while resolved

    // Frame index of a label, or -1.
    int labelToFrame(const class ZoStringC* pLabel) const;
    // Runs the frame's DoAction streams at once on the instance.
    void runFrameActions(KytCIH* pInst, int nFrame) const;
    // Queues them at the back of the action queue.
    void queueFrameActions(KytCIH* pInst, int nFrame) const;
    // Carries out one frame on a live display list: init actions first,
    // then background, sounds, places and removes.
    void doFrameControls(class KytDisplayList* pList, KytCIH* pInst, int nFrame) const;
    // Carries out one frame on the state a jump computes.
    void DoTemporaryFrameControls(class KytPseudoDisplayList* pList, int nFrame) const;
};

// ---- character payloads

struct KytCharacterButtonRecord {
    u32 eStates;
    s32 nCharacterID;
    KytCharacter* pCharacter; // linked
    s32 nLayer;
    KytMatrix matrix;
    KytCXForm cxform;
};

struct KytActionConditionBlock {
    u32 nConditions;
    const KytInstruction* pActions;
};

struct KytCharacterButtonSound {
    s32 anIDs[4];              // 0: no sound
    KytCharacter* apSounds[4]; // linked: pOverUpToIdle, pIdleToOverUp, pOverUpToOverDown, pOverDownToOverUp
};

struct KytCharacterGlyphEntry {
    s16 nIndex;
    s16 nAdvance;
};

struct KytCharacterStaticTextRecords {
    s32 nFontID;
    KytCXForm cxform;
    float fXOffset, fYOffset, fScale;
    s32 nGlyphs;
    KytCharacterGlyphEntry* aGlyphs;
};

class KytCharacterAnimation;

struct KytCharacter {
    u32 eType;
    KytCharacter* pParentAnim; // the file's animation character
    s32 nID;                   // first table index that holds it
    union {
        struct {
            KytRect rBounds;
            void* zID;
        } shape;
        struct {
            KytRect rBounds;
            s32 nFontID;
            s32 eAlignment;
            u32 nColour;
            float fFontHeight;
            s32 bReadOnly, bMultiLine, bWordWrap;
            const char* szInitialText;
            const char* szVariable;
        } text;
        struct {
            const char* szName;
            s32 nGlyphs;
            s32* anGlyphIDs;
            KytCharacter** apGlyphs; // linked
        } font;
        struct {
            s32 bIsMenu;
            KytRect mHitTestBoundingRect;
            s32 mHitTestTriangles;
            s32 mHitTestVertexCount;
            float* mHitTestVertexTable; // 2 per vertex
            s16* mHitTestIndexTable;    // 3 per triangle
            s32 nButtonRecords;
            KytCharacterButtonRecord* aButtonRecords;
            s32 nActionConditions;
            KytActionConditionBlock* aActionConditions;
            KytCharacterButtonSound* pButtonSound;
        } button;
        KytMovie sprite;
        struct {
            void* zID;
        } sound; // also Bitmap
        struct {
            s32 nStartID, nEndID;
            KytCharacter* pStartCharacter; // linked
            KytCharacter* pEndCharacter;
        } morph;
        struct {
            KytRect rBounds;
            KytMatrix matrix;
            s32 nFontRecords;
            KytCharacterStaticTextRecords* aRecords;
        } statictext;
        KytCharacterAnimation* animation;
    };
};

struct KytImport {
    const char* szFile;
    const char* szName;
    s32 nID;
    KytSharedPtr<KytFile> file; // while resolved
};

struct KytExport {
    const char* szName;
    s32 nID; // negated once its class definition has run
};

// Why a delivered file was refused, for the debug print.
struct KytResolveError {
    char szWhy[128];
};

// The movie itself: the main timeline, the character table, imports and
// exports, and everything decoded from the file.
class KytCharacterAnimation {
  public:
    // Decodes and checks the whole image (nDataSize bytes) against its
    // constant file (nConstSize bytes); then asks the host for the handles
    // of shapes, sounds and bitmaps in ascending id order and queues the
    // imports. Null when the file is refused: nothing stays, no host call
    // was made, and pError says why.
    static KytCharacter* Resolve(const void* pData, u32 nDataSize, const void* pConstFile, u32 nConstSize,
                                 void* pUserData, KytResolveError* pError);
    // The decode and checks of Resolve alone, for a host that looks at a
    // file before it is needed: false with pError saying why; nothing
    // stays and no host call is made either way.
    static bool Check(const void* pData, u32 nDataSize, const void* pConstFile, u32 nConstSize,
                      KytResolveError* pError);
    // Binds imported characters, character references and textures.
    void Link(KytCharacter* pCharacter, void* pUserData);
    // Frees the host handles, drops the imports and every decoded record.
    void Unresolve(void* pData);
    // Runs the init actions due when character nID of this movie becomes
    // pInst, each once per load.
    void ExecuteInitActions(KytCIH* pInst, s32 nID);
    // Runs the movie's "__Packages." class definitions once.
    void ExportClassDefinitionAssets(KytCIH* pInst);

    KytMovie movie;
    s32 nCharacters;
    KytCharacter** apCharacters;
    u32 nWidth, nHeight, nMillisecondsPerFrame;
    s32 nImports;
    KytImport* aImports;
    s32 nExports;
    KytExport* aExports;
    s32 nCurrentConstantIndex;

    // Movie version from bytes 8 and 9 of the image.
    int nMovieVersion;
    KytDecodeArena* pArena;
    // Every decoded stream, in resolve-walk order (for releasing constants).
    s32 nStreams;
    const KytInstruction** apStreams;
    s32* anStreamLengths;
};

inline KytCharacterAnimation* KytAnimationOf(KytCharacter* pCharacter) {
    return pCharacter ? pCharacter->animation : nullptr;
}
