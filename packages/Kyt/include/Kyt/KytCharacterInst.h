// Instance data of placed characters: the base record, the sprite base that
// movie clips and loaded movies share, and the loaded movie's instance.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/KytDisplayList.h"
#include "Kyt/KytRenderingContext.h"
#include "Kyt/KytSharedPtr.h"
#include "Kyt/KytTextFormat.h"

struct KytCharacter;
struct KytFile;
struct KytEventActionSet;
class KytNativeHash;

class KytCharacterInst {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    KytCharacterInst() = default;
    KytCharacterInst(const KytCharacterInst&) = delete;
    KytCharacterInst& operator=(const KytCharacterInst&) = delete;
    // Frees the MovieClip method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    // The built-in members of clips, buttons and text fields: a value, or
    // null (not handled: the member hash answers).
    static KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName);
    // Whether objectMemberLookup may answer the name for some holder.
    static bool IsBuiltInName(const ZoStringC* pName);
    // 1 when handled, 0 when the value goes to the member hash.
    static int objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue);

    static KytValue* sMethod_gotoAndPlay(KytValue* pThis, int nArgs);
    static KytValue* sMethod_gotoAndStop(KytValue* pThis, int nArgs);
    static KytValue* sMethod_prevFrame(KytValue* pThis, int nArgs);
    static KytValue* sMethod_nextFrame(KytValue* pThis, int nArgs);
    static KytValue* sMethod_stop(KytValue* pThis, int nArgs);
    static KytValue* sMethod_play(KytValue* pThis, int nArgs);
    static KytValue* sMethod_loadVariables(KytValue* pThis, int nArgs);
    static KytValue* sMethod_attachMovie(KytValue* pThis, int nArgs);
    static KytValue* sMethod_loadMovie(KytValue* pThis, int nArgs);
    static KytValue* sMethod_unloadMovie(KytValue* pThis, int nArgs);
    static KytValue* sMethod_duplicateMovieClip(KytValue* pThis, int nArgs);
    static KytValue* sMethod_removeMovieClip(KytValue* pThis, int nArgs);
    static KytValue* sMethod_createTextField(KytValue* pThis, int nArgs);
    static KytValue* sMethod_removeTextField(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getDepth(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getBounds(KytValue* pThis, int nArgs);
    static KytValue* sMethod_hitTest(KytValue* pThis, int nArgs);
    static KytValue* sMethod_startDrag(KytValue* pThis, int nArgs);
    static KytValue* sMethod_createEmptyMovieClip(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getNewTextFormat(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getTextFormat(KytValue* pThis, int nArgs);
    static KytValue* sMethod_setTextFormat(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getBytesTotal(KytValue* pThis, int nArgs);
    static KytValue* sMethod_getBytesLoaded(KytValue* pThis, int nArgs);
    static KytValue* sMethod_swapDepths(KytValue* pThis, int nArgs);
    static KytValue* sMethod_setMask(KytValue* pThis, int nArgs);
    static KytValue* sMethod_localToGlobal(KytValue* pThis, int nArgs);
    virtual void PreDestroy() {}
    virtual ~KytCharacterInst();
    virtual void DestroyGCPointers();

    s32 nClipDepth = -1;
    s32 nCreatedOnFrame = 0;
    KytCharacter* pCharacter = nullptr;
    KytNativeHash* mpNativeHash = nullptr;
    bool mbGCPointersDestroyed = false;
};

class KytCharacterSpriteInstBase : public KytCharacterInst {
  public:
    KytCharacterSpriteInstBase();
    ~KytCharacterSpriteInstBase() override;
    void PreDestroy() override;

    s32 nFrame;
    u32 nObjectClipActions : 24;
    u32 bJustLoaded : 1;
    u32 bIsPlaying : 1;
    u32 nIsCustomControl : 2;
    u32 mnUnusedFlagBits : 4;
    KytEventActionSet* pClipActions;
    KytDisplayList displayList;
    s32 nGotoAnded;
    s32 bCreatedDynamic;
};

class KytCharacterShapeInst : public KytCharacterInst {};
class KytCharacterStaticTextInst : public KytCharacterInst {};

class KytCharacterMorphInst : public KytCharacterInst {
  public:
    float fRatio = 0.0f;
};

// A button: the records of its current visual state in a list of its own.
class KytCharacterButtonInst : public KytCharacterInst {
  public:
    KytCharacterButtonInst();
    ~KytCharacterButtonInst() override;
    void PreDestroy() override;

    u32 eState = 0; // KytCharacterButtonRecordState; 0 before the first
    KytDisplayList displayList;
};

class KytCharacterSpriteInst : public KytCharacterSpriteInstBase {};

// Text-field change bits.
enum {
    KytTextFlag_LaidOut = 0x1,
    KytTextFlag_VarChanged = 0x2,
    KytTextFlag_Layout = 0x4,
    KytTextFlag_Text = 0x200,
    KytTextFlag_New = 0x6
};

class KytCharacterTextInst : public KytCharacterInst {
  public:
    KytCharacterTextInst();
    ~KytCharacterTextInst() override;
    // The bound variable: shown text taken from it (or stored into it when
    // undefined) on placement and when script names another variable.
    void SetText(KytCIH* pParent);
    // The shown text brought up to date from the bound variable.
    void UpdateText(KytCIH* pParent);

    ZoStringC mTextValue;
    ZoStringC mVarValue;
    void* zID;
    u32 nColour;
    s32 nMaxScroll, nScroll;
    u32 nBackColor, nBorderColor;
    KytStringAlignment eBoxAlignment;
    KytStringAlignment eAlignment;
    s32 nMaxChars;
    float fTextWidth, fTextHeight, fLength;
    KytRect rBounds;
    float fFontSize;
    s32 nFontID;
    TextFormat* pMyTextFormat;
    u32 eFlags;
    u32 nFontStyle;
    u32 bCreatedDynamic : 1;
    u32 bBorder : 1;
    u32 bBackground : 1;
    u32 bMouseWheelEnabled : 1;
};

// A movie shown at a level or in a clip.
class KytCharacterAnimationInst : public KytCharacterSpriteInstBase {
  public:
    explicit KytCharacterAnimationInst(KytSharedPtr<KytFile> file);
    ~KytCharacterAnimationInst() override;
    void PreDestroy() override;

    int getMovieVersion() const;

    u32 nLeftoverTime;
    KytSharedPtr<KytFile> pFile;
};
