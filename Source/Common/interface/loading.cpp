// The loading screens: begin, hand-over from the loading movie to the native
// bar, the bar's animation on the retrace, and the end that frees the bar.
#include "interface/loading.h"

#include <cstdio>
#include <cstring>

#include "AnimTexLib.h"
#include "FileIO.h"
#include "GLib.h"
#include "Kyt/Kyt.h"
#include "Resource.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "render/framebuffer.h"
#include "sound/music.h"

u8 gLoadingScreenSetup = 0;
LoadingPoly_t _Loading_LoadingAnimPoly;
u8 _Loading_bRenderLoadingBar = 0;

namespace {

LoadingStateEnumT s_eLastLoadState = LOADING_IDLE;
u8 s_LoadComplete = 0;
u8 s_LoadScreenUnloaded = 0;
u8 s_bLoading = 0;
u8 s_QuickRaceActive = 0;
s32 s_iBarFraction = 0;
void* s_TextureResFile = nullptr;
s32 s_iTextureRes = -1;
AnimTexObj_t* s_AnimatedTexture = nullptr;
f32 s_fCurrentFrame = 0.0f;

constexpr s32 kBarResource = 108;
constexpr s32 kColdBootResource = 109;
constexpr u32 kBarHeap = 0x40000000;

struct BarRect {
    s32 x0, y0, x1, y1;
};

// Opens "effect.dat" and makes the animated texture of the bar's resource;
// false (nothing kept) when the file or the resource is refused.
bool LoadBarTexture(s32 res) {
    void* file = ResOpenDevice("effect.dat", FILE_DEVICE_DEFAULT);
    if (!file) {
        std::fprintf(stderr, "effect.dat: cannot be opened; the loading screen has no bar\n");
        return false;
    }
    ResSetFlags(file, 1);
    void* data = ResLoad(file, res, kBarHeap);
    AnimExternRes ext{};
    AnimTexObj_t* obj =
        data ? AnimTexObjAddExtern(static_cast<AnimTexParms*>(data), ResGetSize(file, res), &ext, 0)
             : nullptr;
    if (!obj) {
        if (data) ResUnLoad(file, res);
        ResClose(file);
        return false;
    }
    s_TextureResFile = file;
    s_iTextureRes = res;
    s_AnimatedTexture = obj;
    return true;
}

// The bar's polygon for the screen shape and load kind.
bool _LoadingSetupFrontEndScreen(void) {
    const bool wide = GlibGetWidescreenMode() == 1;
    const bool cold = s_eLastLoadState == LOADING_COLDBOOT;
    BarRect r;
    if (cold)
        r = wide ? BarRect{525, 375, 573, 439} : BarRect{532, 375, 596, 439};
    else
        r = wide ? BarRect{71, 395, 327, 459} : BarRect{61, 395, 317, 459};
    if (!LoadBarTexture(cold ? kColdBootResource : kBarResource)) return false;
    // The rectangles are laid out for the full screen; the bar sits inside
    // the safe area.
    const s32 x0 = s32(f32(r.x0) * 0.95f), y0 = s32(f32(r.y0) * 0.95f);
    const s32 x1 = s32(f32(r.x1) * 0.95f), y1 = s32(f32(r.y1) * 0.95f);
    LoadingPoly_t& p = _Loading_LoadingAnimPoly;
    std::memset(&p, 0, sizeof p);
    p.Verts[0] = {x0, y0};
    p.Verts[1] = {x1, y0};
    p.Verts[2] = {x1, y1};
    p.Verts[3] = {x0, y1};
    p.Color = {255, 255, 255, 255};
    p.pAnimTexObj = s_AnimatedTexture;
    _Loading_bRenderLoadingBar = 1;
    s_fCurrentFrame = 0.0f;
    return true;
}

void FreeBarTexture(void) {
    if (!s_AnimatedTexture) return;
    AnimTexObjDelete(s_AnimatedTexture);
    s_AnimatedTexture = nullptr;
    ResUnLoad(s_TextureResFile, s_iTextureRes);
    ResClose(s_TextureResFile);
    s_TextureResFile = nullptr;
    s_iTextureRes = -1;
}

} // namespace

void LoadingBeginLoad(s32 kind) {
    gLoadingScreenSetup = 1;
    LLLoadingInit();
    GlibSetClear(0);
    if (ZoSonxIsEnabled() && FlashIsStarted())
        KytCallFunction("_global.ImmediateSonxHide", nullptr, nullptr, 0);
    s_eLastLoadState = LoadingStateEnumT(kind);
    s_iBarFraction = 0;
    s_LoadComplete = 0;
    s_LoadScreenUnloaded = 0;
}

u8 LoadingUnloadLoadScreen(void) {
    GlibEnableVIRetraceCallback(false);
    // A bar already up keeps its texture: the retrace may be drawing it.
    if (!_Loading_bRenderLoadingBar && _LoadingSetupFrontEndScreen())
        LLLoadingBeginLoadingBar(&_Loading_LoadingAnimPoly);
    s_bLoading = 1;
    s_LoadScreenUnloaded = 1;
    s_QuickRaceActive = 0;
    return 1;
}

void LoadingUpdateLoadingBar(void) {
    // The retrace runs on the thread that steps the field: no lock needed.
    AnimTexGenUVsWithOffset(s_AnimatedTexture, u32(s_fCurrentFrame), 0, 1,
                            _Loading_LoadingAnimPoly.TexCoords);
    s_fCurrentFrame += 0.2f;
}

void LoadingEndLoad(void) {
    gLoadingScreenSetup = 0;
    if (_Loading_bRenderLoadingBar) {
        LLLoadingEndLoadingBar();
        MusicOnLoadingScreen();
        _Loading_bRenderLoadingBar = 0;
    }
    LLLoadingShutdown();
    MusicEndLoad();
    s_bLoading = 0;
    s_LoadComplete = 1;
    FreeBarTexture();
}

// Frames of the front end until its script begins the race's load; a
// script that never does stops the game rather than loop for ever.
void LoadingFlashLoadProcess(void) {
    u8 bNew = 1;
    while (!s_LoadScreenUnloaded && !FlashHasStopped()) {
        GlibSwapBuffers();
        GlibSetUpRender(60);
        FlashProcess(16);
        GlibFinishRender();
        LLFrameBufferCopyFrame(0);
        MusicProcess();
        FlashCountScreenWait("the race's loading screen", bNew);
        bNew = 0;
    }
    gLoadingScreenSetup = 0;
}

u8 LoadingIsComplete(void) {
    return s_LoadComplete;
}

u8 LoadingIsLoading(void) {
    s_bLoading = 0;
    return 0;
}

void EnableQuickRaceProcess(void) {
    s_QuickRaceActive = 1;
}

u8 QuickRaceProcessActive(void) {
    return s_QuickRaceActive;
}

void PlayMovie(u32 movieId, const char* dataFile, u8 abortable) {
    KytPartialGarbageCollection();
    LLPlayMovie(movieId, dataFile, abortable);
}
