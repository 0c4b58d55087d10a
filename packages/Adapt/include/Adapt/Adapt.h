// The host of the movie runtime. Towards the game, one facade (Adapt) that
// starts, advances and draws the runtime, feeds it input and loads movies;
// towards the runtime, the table of host callbacks, each turning a request
// into work on the engine or into a call of the game's AdaptInterface.
#pragma once

#include "Adapt/AdaptInterface.h"
#include "Adapt/AdaptProject.h"
#include "Adapt/AdaptText.h"
#include "Camera.h"
#include "Kyt/KytAnimationPool.h"
#include "Matrix.h"
#include "Viewport.h"
#include "types.h"

struct AdaptAnalogStickPos {
    f32 fXPos, fYPos;
};

class AdaptRenderChainC;

class AdaptOpaque {
  public:
    AdaptOpaque(AdaptInterface* pInterface, VptCallbackFunc_t pfnCallback);
    ~AdaptOpaque();
    void InitViewport();
    // The slot with this number, or null past the slots.
    AdaptLibraryC* GetLibrary(u32 uNumber);
    AdaptAnimation* GetLoadingAnimation() const { return m_pLoadingAnimation; }
    void SetLoadingAnimation(AdaptAnimation* p) { m_pLoadingAnimation = p; }

    AdaptInterface* m_pInterface;
    VptViewportHdr_t* m_pMainVpt = nullptr;
    VptCallbackFunc_t m_pFnViewportCallback;
    CamHdr_t* m_pMainCam = nullptr;
    Mat_t m_matVertex;
    KytCXForm m_colorTrans;
    AdaptAnalogStickPos m_aAnalogSticks[32];
    KytAnalogStickInfo m_LastAnalogStickInfo;
    u8 m_bActive = 1;
    AdaptFonts m_fonts;
    AdaptProject m_project;
    AdaptLibraryC* m_pLibraries = nullptr;
    u32 m_uMaxLibraries = 0;
    AdaptAnimation* m_pLoadingAnimation = nullptr;

    static AdaptRenderChainC s_RenderChain;
};

// Where the movie last loaded into a level stands: none (nothing loaded, or
// unloaded), loading (not yet delivered), importing (delivered, waiting for
// the movies it imports), linked, or refused by the runtime.
enum AdaptLevelStateE {
    ADAPT_LEVEL_NONE,
    ADAPT_LEVEL_LOADING,
    ADAPT_LEVEL_IMPORTING,
    ADAPT_LEVEL_LINKED,
    ADAPT_LEVEL_REFUSED
};

class Adapt {
  public:
    Adapt();
    ~Adapt();
    void Init(AdaptInterface* pInterface);
    void Process(u32 uMilliseconds);
    void Exit();
    void AddUserInput(u32 uChannel, KytInputType eType, f32 fValue);
    void LoadProject(const char* szName);
    void ReleasePreloads();
    void LoadAnimation(const char* szName, const char* szTarget);
    void UnloadAnimation(const char* szTarget);
    // The state of the movie last loaded into "_levelN".
    AdaptLevelStateE LevelState(u32 uLevel) const;
    void CompleteLoadAnimation(const char* szName, KytSharedPtr<KytFile> file);
    bool BorrowFont(const char* szName, u16 uSize, PrFont_t** pFont);
    static void* AllocateMem(s32 iSize);
    static void FreeMem(void* p);
    AdaptInterface* GetInterface() const;
    AdaptProject* GetInstanceProject() const;
    VptViewportHdr_t* GetViewport() const;
    void SetLibrary(u16 uNumber, const char* szName, AdaptLibraryTypeE eType);
    AdaptOpaque* GetOpaque() const { return m_pOpaque; }

    AdaptOpaque* m_pOpaque;
    static Adapt* s_pInstance;

  private:
    static constexpr u32 kLevels = 8;
    char m_szLevelMovie[kLevels][64] = {};
};

// Viewport post-process callback: draws the runtime while the host is active.
void _VptCallback(void* pData);

// Test hook: receives the text of the runtime's debug prints (script traces);
// the host itself discards them.
void AdaptSetDebugPrintHook(void (*pfnHook)(const char* szText));
// The interface-graphics library set the host's video control plays from
// (set 1), made at the first Adapt::Init and kept.
struct UIGLibraryInfo_t;
UIGLibraryInfo_t* AdaptGetFmvLibrarySet();
