// The movie runtime's face towards its host: start-up sizes, the host
// callback table, the input word and the module-level functions the host and
// the rest of the runtime call.
#pragma once

#include "types.h"
#include "Kyt/KytSharedPtr.h"

class KytValue;
class KytValueVector;
class KytCIH;
class KytExtObject;
struct KytFile;
struct KytMatrix;
struct KytCXForm;

// Start-up sizes; KytInitialize(null) uses the defaults below.
struct KytInitParmsT {
    int iButtonSetSize = 512;
    int iInputSetSize = 512;
    int iListenerSetSize = 64;
    int iActionPoolSize = 256;
    int iMaxIntervalFunctions = 64;
    int iMaxButtonInstances = 256;
    int iMaxNewMovieClipsPerFrame = 384;
    int iMaxQueuedInputs = 64;
    int iStackSize = 384;
    int iCallStackDepth = 32;
    int iDeferedVectorSize = 256;
    int iStringPoolSize = 1024;
    int iRegArraySize = 128;
    int iZombieVectorSize = 8;
    bool bDefaultMouseWheelFlag = false;
    bool bPrintZombieDump = false;
};

enum KytInputType {
    KytInputType_MouseButton0 = 0,
    KytInputType_Left = 1,
    KytInputType_Right = 2,
    KytInputType_Home = 3,
    KytInputType_End = 4,
    KytInputType_Insert = 5,
    KytInputType_Delete = 6,
    KytInputType_Backspace = 8,
    KytInputType_Enter = 0xd,
    KytInputType_Up = 0xe,
    KytInputType_Down = 0xf,
    KytInputType_PgUp = 0x10,
    KytInputType_PgDn = 0x11,
    KytInputType_Tab = 0x12,
    KytInputType_Escape = 0x13,
    KytInputType_ASCII32 = 0x20,
    KytInputType_ASCII126 = 0x7e,
    KytInputType_MouseMovement = 0xc8,
    KytInputType_PadSelect = 0x12c,
    KytInputType_PadBack = 0x12c,
    KytInputType_PadStart = 0x12d,
    KytInputType_PadCross = 0x12e,
    KytInputType_PadA = 0x12e,
    KytInputType_PadCircle = 0x12f,
    KytInputType_PadB = 0x12f,
    KytInputType_PadTriangle = 0x130,
    KytInputType_PadX = 0x130,
    KytInputType_PadSquare = 0x131,
    KytInputType_PadY = 0x131,
    KytInputType_PadL1 = 0x132,
    KytInputType_PadBlack = 0x132,
    KytInputType_PadR1 = 0x133,
    KytInputType_PadWhite = 0x133,
    KytInputType_PadZTrigger = 0x133,
    KytInputType_PadL2 = 0x134,
    KytInputType_PadL = 0x134,
    KytInputType_PadR2 = 0x135,
    KytInputType_PadR = 0x135,
    KytInputType_PadL3 = 0x136,
    KytInputType_PadR3 = 0x137,
    KytInputType_Connected = 0x190,
    KytInputType_Disconnected = 0x191,
    KytInputType_LeftAnalogStick = 0x1f5,
    KytInputType_RightAnalogStick = 0x1f6,
    KytInputType_UnmappedButton = 0x258,
    KytInputType_NumInputs = 0x259
};

enum KytInputState {
    KytInputState_Pressed = 0,
    KytInputState_Released = 1,
    KytInputState_NumStates = 2,
    KytInputState_WheelUp = 3,
    KytInputState_WheelDown = 4,
    KytInputState_MouseMove = 5
};

enum KytInputController {
    KytInputController_Keyboard = 0,
    KytInputController_Mouse = 1,
    KytInputController_Gamepad0 = 2,
    KytInputController_Gamepad7 = 9,
    KytInputController_NumControllers = 10
};

// type << 17 | state << 10 | controller << 2 | 1
inline u32 KytMakeInputWord(KytInputType eInput, KytInputState eState, KytInputController eController) {
    return (u32(eInput) << 17) | ((u32(eState) & 0x7f) << 10) | ((u32(eController) & 0xff) << 2) | 1u;
}

enum KytMaskRenderOperation { KytMaskRender_Subtract = -1, KytMaskRender_None = 0, KytMaskRender_Add = 1 };

enum KytGetBytesEnum {
    KytGetBytes_MovieClip = 0,
    KytGetBytes_Sound = 1,
    KytGetBytes_XML = 2,
    KytGetBytes_LoadVars = 3
};

enum KytStringAlignment {
    KytStringAlignment_Left = 0,
    KytStringAlignment_Right = 1,
    KytStringAlignment_Center = 2,
    KytStringAlignment_None = 3,
    KytStringAlignment_Justify = 4
};

struct KytSysClock {
    int Second, Minute, Hour, Day, Date, Month, Year, Hundredths;
};

struct KytAllocateStringParameters {
    char* szFontName;
    float x0, y0, x1, y1;
    KytStringAlignment eAlignment, eBoxAlignment;
    int nMaxScroll;
    float fStrLen;
    int bMultiline, bWordWrap;
    u32 nColour, nBackColor, nBorderColor;
    int bBackground, bBorder;
    float fTextWidth, fTextHeight, fFontHeight;
    int nLineOffset;
    int* pnNumLines;
    char* szString;
    u32 eFlags;
    void* pCurrString;
    u32 nFontStyle;
    int nIndent, nLeftMargin, nRightMargin;
};

// Records of the input recording and playback facility (switched off).
struct KytSavedInputRecord {
    u32 nTick;
};
struct KytSavedInputRecordInput : KytSavedInputRecord {
    u32 nInput;
};
struct KytSavedInputRecordCheckpoint : KytSavedInputRecord {
    char szBuf[256];
};

// The host's callbacks, in slot order. Every text argument is a
// zero-terminated byte string owned by the caller and valid during the call.
struct KytUserFunctions {
    void* (*pfnMemAlloc)(u32 nSize);                                                           // 0
    void (*pfnMemFree)(void* pData);                                                           // 1
    void (*pfnMemFreeSize)(void* pData, u32 nSize);                                            // 2
    void (*pfnAssertFail)(const char* szExpression, const char* szFile, u32 nLine);            // 3
    void (*pfnSetBackgroundColour)(u32 nColour);                                               // 4
    void (*pfnDebugPrint)(const char* szFormat, ...);                                          // 5
    void (*pfnDebugAddSavedInput)(KytSavedInputRecord* pRecord, int nSize);                    // 6
    void (*pfnDebugSetScreenGrabPending)(const char* szFrame);                                 // 7
    void (*pfnLoadAnimation)(const char* szBaseName, KytSharedPtr<KytFile> pAsyncLoadContext); // 8
    void (*pfnFreeAnimation)(void* pUserHandle);                                               // 9
    void (*pfnFreeConstantTable)(void* pConstTable);                                           // 10
    void (*pfnLoadAnimationCompleted)(const char* szBaseName, const char* szTargetName);       // 11
    void (*pfnCommand)(const char* szCommand, const char* szParams);                           // 12
    KytValue* (*pfnLoadVariables)(const char* szCommand);                                      // 13
    KytValue* (*pfnLoadVariablesNULL)();                                                       // 14
    void (*pfnSetExternVariable)(const char* szVar, const char* szValue);                      // 15
    KytValue* (*pfnGetExternVariable)(const char* szVar);                                      // 16
    void (*pfnSendVariables)(const char* szUrl, const char* szTarget, const char* szMethod,
                             const char* szProp,
                             int bIsSendAndLoad);                                             // 17
    void* (*pfnAllocateString)(KytAllocateStringParameters* pParameters);                     // 18
    void (*pfnDeallocateString)(void* asset, u32 flags);                                      // 19
    void (*pfnDrawString)(void* string, KytMaskRenderOperation eMaskOperation);               // 20
    void* (*pfnLoadSound)(void* userData, int nID, const char* szName);                       // 21
    void (*pfnFreeSound)(void* sound);                                                        // 22
    void (*pfnStartSound)(void* sound, const char* szName);                                   // 23
    void (*pfnStartSoundStream)(void* userData, int nID);                                     // 24
    void* (*pfnLoadTexture)(void* userData, int nID);                                         // 25
    void (*pfnFreeTexture)(void* texture);                                                    // 26
    void (*pfnBindTexture)(void* userData, int nID, void* texture);                           // 27
    void* (*pfnLoadRenderingUnit)(void* userData, int nID);                                   // 28
    void (*pfnFreeRenderingUnit)(void* renderingUnit);                                        // 29
    void (*pfnSetVertexMatrix)(KytMatrix* pMatrix);                                           // 30
    void (*pfnSetColourTransform)(KytCXForm* pCXForm);                                        // 31
    void (*pfnDrawRenderingUnit)(void* renderingUnit, KytMaskRenderOperation eMaskOperation); // 32
    void (*pfnCustomControlRender)(const char* szType, const char* szTarget, void* renderingUnit,
                                   const char* szCustomProperties);              // 33
    bool (*pfnCustomControlUpdate)(void* renderingUnit);                         // 34
    int (*pfnPointHitTest)(float fXPos, float fYPos, void* pCurrent);            // 35
    void (*pfnGetRealTimeClock)(KytSysClock* pClock, bool bLocal);               // 36
    int (*pfnGetBytesTotal)(const char* szFileName, KytGetBytesEnum eGetBytes);  // 37
    int (*pfnGetBytesLoaded)(const char* szFileName, KytGetBytesEnum eGetBytes); // 38
    void (*pfnUninitializedVarAccess)(const char* pszVarName);                   // 39
    float (*pfnGetStageHeight)();                                                // 40
    float (*pfnGetStageWidth)();                                                 // 41
    void (*pfnCustomSavedInputHandler)(void* pBuffer, u32 nBufferSize);          // 42
};

extern KytUserFunctions gKytFuncs;
extern KytInitParmsT gKytInitParms;
extern int bInitialized;
extern u32 gnCurTick;
extern bool gbGarbageCollectThisFrame;
extern bool gbBackgroundColorSet;
extern bool bDefaultMouseWheel;
extern bool bPrintZombieReferences;
extern u32 gKytOptFlags;
extern u32 gNullInput;
extern int gbSavedInputsEnabled;
extern KytValueVector* gpZombieVector;
class KytAnimationPoolData;
class KytLoader;
class KytLinker;
extern KytAnimationPoolData* gpPool;
extern KytLoader* gpLoader;
extern KytLinker* gpLinker;

// Builds the two value pools from the host's sizes; gKytFuncs must be filled.
void KytAllocatorInitialize(u32 nGCMainPoolSize, u32 nGCOverflowPoolSize, u32 nNonGCMainPoolSize,
                            u32 nNonGCOverflowPoolSize);
void KytAllocatorShutdown();

// Brings the runtime up (null: the default sizes) and tears it down. The
// host drops every load context it still holds before KytShutdown.
void KytInitialize(const KytInitParmsT* pParms);
void KytShutdown(int bQuiet);

// One update of nDeltaTime milliseconds: whole frames of the root movie.
void KytUpdate(u32 nDeltaTime);
void _KytInternalUpdate(u32 nDeltaTime);
void KytRender();
void KytAddToInputQueue(KytInputType eInput, KytInputState eState, KytInputController eController);

// Loads the movie file szBaseName into the level or clip at szTarget; an
// empty name empties the target.
void KytLoadAnimation(const char* szBaseName, const char* szTarget);
// The host's answer to pfnLoadAnimation: the movie image and constant file
// (nDataSize and nConstSize bytes, both 4-aligned and kept unchanged until
// pfnFreeAnimation and pfnFreeConstantTable) and the host's handle.
void KytCompleteAnimationAsyncLoad(KytSharedPtr<KytFile> file, void* pData, u32 nDataSize, void* pConstTable,
                                   u32 nConstSize, void* pUserData);

// Calls the script function szName with this = the object at szContext
// (null: level 0) and nNumParams text arguments (at most 32). When
// szReturnValue is not null it must hold kKytCallFunctionResultSize bytes;
// the result's text is cut to fit with its terminator.
constexpr int kKytMaxCallParams = 32;
constexpr u32 kKytCallFunctionResultSize = 256;
void KytCallFunction(const char* szName, char* szReturnValue, const char* szContext, int nNumParams, ...);

void KytRegisterExtension(KytExtObject* pExtObject);
void KytUnRegisterExtension(KytExtObject* pExtObject);

void KytPartialGarbageCollection();
void KytSetMovieVersion(int nVersion);
int KytGetMovieVersion();
void KytUpdateZombieVector(bool bClean);

// The collector's walk of the roots outside the collected object graph.
void KytRegisterGlobalReferences();

// Size of a value's block as it was allocated.
u32 KytGetSizeOfKytValue(const KytValue* pValue);

// Blocks of the non-GC pool that remember their size in a prefix (16 bytes,
// to keep the pool's alignment).
constexpr u32 kKytSaveSizePrefix = 16;
void* KytNonGCAllocSaveSize(u32 nSize);
void KytNonGCFreeSavedSize(void* p);

// The holder at depth nLevel of the root display list, made empty when there
// is none; null before the player state exists.
KytCIH* _KytGetAnimationAtLevel(int nLevel);
// A new empty level holder (kind CharacterLevelInst), not linked anywhere.
KytCIH* _KytCreateEmptyLevelHolder();

// Text to number: white space, an optional sign, then decimal digits (and for
// the float form a fraction and an exponent). No digits give 0; the integer
// form wraps modulo 2^32, the float form computes in single precision.
s32 Kyt_atoi(const char* szText);
float Kyt_atoff(const char* szText);
