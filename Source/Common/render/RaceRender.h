// The race renderer: one race frame per call, for one to four viewports, in
// a fixed order of passes, then the full-screen layers on top. The same unit
// holds the game's render bins, the default render state and a small
// material holder used by the sky and the pit banners.
#pragma once

#include "TMRender.h"
#include "llobjects/geominst.h"
#include "types.h"

struct VptManagerStack_t;
enum VptManagerVptType : s32;

class RaceRender {
  public:
    // Room for five viewports; the game makes at most four.
    static constexpr u32 kMaxViewports = 5;

    static void CreateInstance();
    static void DestroyInstance();
    // Null until created.
    static RaceRender* GetInstance();
    virtual ~RaceRender() = default;

    void Render();
    // Finishes the frame and flushes what the frame freed.
    void RenderEnd();
    // The first of this frame's viewport stacks whose type matches; null if
    // none. Only the frame's own viewports are searched: a viewport removed
    // since an earlier frame never matches.
    static VptManagerStack_t* GetVptManagerFromType(VptManagerVptType type);

    static RaceRender* sRaceRenderInstance;
    // The stack of each viewport index of the frame, in the viewport
    // manager's order, and the count this frame drew.
    static VptManagerStack_t* VptStackList[kMaxViewports];
    static u32 sNumViewports;

    // Translucent geometry of the viewport being drawn, empty at each pass.
    AlphaGeometryVector_t mAlphaGeometry = {};
};

// The viewport index of each entry of RaceRender::VptStackList.
extern u32 _RR_uVptIdx[RaceRender::kMaxViewports];
// The camera information bound for every viewport index.
extern TMViewportCamInfo_t _RaceRender_CamInfo;

// The default render state; returns 1.
u8 RenderstReset(void);

// The engine renderer and the game's twelve render bins (bin 11 the
// default), then the frame-buffer copies; the argument is ignored. Both
// return 1.
u32 LLGlibRenderInit(u32 unused);
u32 LLGlibRenderShutdown(void);

enum : u32 { RENDERBIN_GAME_COUNT = 12, RENDERBIN_GAME_DEFAULT = 11 };
struct GlibRenderBin_T;
extern GlibRenderBin_T RenderBin_GameDefs[RENDERBIN_GAME_COUNT];

// One material, reset at construction and destruction.
class MaterialAllocC {
  public:
    MaterialAllocC();
    ~MaterialAllocC();
    TMMaterial_t m_Material;
};
