// Textures, sounds and the host's two custom controls: swappable images
// ("adaptImage", from image library slots, with a fade-in) and the video
// control ("adaptFmv", from the interface-graphics library set 1).
#pragma once

#include "Adapt/AdaptProject.h"
#include "Adapt/AdaptRenderUnit.h"
#include "TMRender.h"
#include "snd.h"
#include "types.h"

// Declares the images, sounds and custom controls that the host hands to the runtime and draws on
// its behalf. A script drives a control in two steps: extern variables and actions set up the
// control's single shared instance, and a later CustomRender draws from what they left there. The
// swappable image control spreads its state over an array of nodes found by id, while the video
// control keeps one current resource. Each resource is a pair of library number and item number.
// The swappable control must be given its array by Init before use and gives it up in Shutdown,
// because the static instance outlives the host.
struct SndBankInfo_t;
class AdaptOpaque;

class AdaptTexture : public AdaptAsset {
  public:
    AdaptTexture(s32 iID, void* pUserData) : AdaptAsset(ASSET_TYPE_TEXTURE, iID), m_pUserData(pUserData) {}
    virtual void BindTexture() = 0;
    virtual void* GetData() = 0;
    virtual void FinishLibraryLoad(u32 uLibrary, u16 uItem) = 0;
    // Texels of the image (0 without one).
    virtual u32 Width() const = 0;
    virtual u32 Height() const = 0;
    virtual void Bind(bool bWrap) = 0;
    // Comes from the game's OnLoadTexture. When it is not null, the host passes it to
    // OnUnloadMemoryTexture just before the texture is deleted.
    void* m_pUserData;
};

class AdaptTextureConsole : public AdaptTexture {
  public:
    AdaptTextureConsole(s32 iID, void* pData, u32 uSize, void* pUserData);
    ~AdaptTextureConsole() override;
    void BindTexture() override;
    void* GetData() override { return m_pTexLib; }
    void FinishLibraryLoad(u32 uLibrary, u16 uItem) override;
    u32 Width() const override { return m_pTexture ? m_pTexture->uWidth : 0; }
    u32 Height() const override { return m_pTexture ? m_pTexture->uHeight : 0; }
    void Bind(bool bWrap) override;

    TMTexture_t* m_pTexture = nullptr;
    TMClut_t* m_pClut = nullptr;
    TMTexLib_t* m_pTexLib = nullptr;
    u8 m_bUploaded = 0;
};

class AdaptSound : public AdaptAsset {
  public:
    AdaptSound(void* pResFile, s32 iIndex);
    ~AdaptSound() override;
    void Play();
    SndBankInfo_t* m_pSndBank = nullptr;
    SNDPLAYOPTS m_PatchOpts;
};

// The highest u16 value marks an empty slot, so library or item number 65535 cannot name a real
// resource.
constexpr u16 ADAPTIMAGE_INVALID_RESOURCE = 0xFFFF;
constexpr u16 ADAPTFMV_INVALID_RESOURCE = 0xFFFF;

struct AdaptUV {
    f32 u, v;
};

class AdaptSwappableImageC {
  public:
    AdaptSwappableImageC();
    void SetU(u8 uVertex, f32 u);
    void SetV(u8 uVertex, f32 v);
    void SetUnused();
    void SetOpaque(AdaptOpaque* p) { m_pOpaque = p; }
    void CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, u16 uLibrary, u16 uItem);

    u8 m_bUsed = 0;
    AdaptOpaque* m_pOpaque = nullptr;
    u16 m_uLibrary = ADAPTIMAGE_INVALID_RESOURCE;
    u16 m_uItem = ADAPTIMAGE_INVALID_RESOURCE;
    u16 m_uFramesLoaded = 0;
    u16 m_uFadeFrames = 0;
    // One pair per corner of the quad, picked by the uVertex of SetU and SetV.
    AdaptUV m_UVs[4];

  private:
    void _Draw(const KytCXForm& cx, AdaptRenderUnit* pUnit, AdaptTexture* pTexture, f32 fFade);
};

class AdaptSwappableC {
  public:
    static constexpr u32 kNone = 0xFFFFFFFF;
    // Called from the AdaptOpaque constructor, which passes itself because the global path to the
    // host is not set up yet.
    void Init(u32 uMax, AdaptOpaque* pOpaque);
    void Shutdown();
    static bool IsTypeOf(const char* szType);
    static AdaptSwappableC* GetInstance() { return &s_Instance; }
    void ProcessAction(const char* szAction);
    // Null means the name is not one of this control's, and the host then asks the game.
    KytValue* GetExternVariable(const char* szName);
    bool SetExternVariable(const char* szName, const char* szValue);
    void CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, const char* szType, const char* szTarget,
                      const char* szProperties);
    // The node with this id, or null outside the array.
    AdaptSwappableImageC* Node(u32 uID);

    u32 m_uUniqueID = kNone;
    AdaptSwappableImageC* m_pNodes = nullptr;
    u32 m_uFirstFreeNode = kNone;
    u32 m_uMaxSwappables = 0;
    u8 m_uCurrentVtx = 0;

    static AdaptSwappableC s_Instance;
};

class AdaptFmv {
  public:
    static bool IsTypeOf(const char* szType);
    static AdaptFmv* GetInstance() { return &s_fmvInstance; }
    void ProcessAction(const char* szAction);
    // Asked before the swappable control and the game, so a name answered here hides the same name
    // in both.
    KytValue* GetExternVariable(const char* szName);
    // True ends the host's search for an owner of the name; false passes it on to the swappable
    // control and then to the game.
    bool SetExternVariable(const char* szName, const char* szValue);
    void CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, const char* szType, const char* szTarget,
                      const char* szProperties);

    u16 m_uFmvLibrary = ADAPTFMV_INVALID_RESOURCE;
    u16 m_uFmvItem = ADAPTFMV_INVALID_RESOURCE;
    // The next pair starts at 0 and not at the invalid mark, so it cannot tell whether a video is
    // set; Valid looks at the current pair alone.
    u16 m_uFmvNextLibrary = 0;
    u16 m_uFmvNextItem = 0;
    AdaptUV m_UVs[4] = {};
    u8 m_uCurrentVtx = 0;

    static AdaptFmv s_fmvInstance;
    static Vec4_t _AdaptFMV_ColorScale;
    static Vec4_t _AdaptFMV_ColorAdd;

  private:
    bool Valid() const { return m_uFmvLibrary != 0xFFFF && m_uFmvItem != 0xFFFF; }
};

// What the host is drawing (0 text set-up, 2 text, 3 a custom control).
struct AdaptRenderState {
    static u32 m_eCurrentConfig;
};
struct AdaptCustomRender {
    // Exit puts nothing back, so the 3 stays in place after the control has been drawn.
    static void Enter() { AdaptRenderState::m_eCurrentConfig = 3; }
    static void Exit() {}
};

// The quad both controls draw over a render unit's bounds.
void _LLDraw(AdaptRenderUnit* pUnit, const u8 color[4], const AdaptUV uvs[4], const TMTexture_t* pImage,
             const TMClut_t* pClut, bool bBindImage);
