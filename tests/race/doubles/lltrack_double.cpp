// The presentation side's track hooks, recorded.
#include <algorithm>

#include "lltrack/LLTrack.h"
#include "racedoubles.h"
#include "llobjects/llskyobj.h"
#include "llobjects/lltrackobj.h"
#include "render/carobj.h"
#include "render/senseofspeed.h"
#include "render/trackobj.h"

#include <cstring>
#include <string>
#include <vector>

#include "Resource.h"
#include "TMModel.h"
#include "mkmodel.h"

LightParms_t Light_CurParms[2] = {
    {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, {}, {}, {}, 0.0f},
    {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, {}, {}, {}, 0.0f},
};

// The track's and the sky's passes of the race frame.
void LLTrackObjProcessVpt(u32 vpt, u32 count) {
    RaceLog(RaceCall("LLTrackObjProcessVpt", {vpt, count}));
}
void LLTrackObjRenderBegin(AlphaGeometryVector_t* alpha) {
    RaceLog(RaceCall("LLTrackObjRenderBegin", {alpha ? s64(alpha->count) : -1}));
}
void LLTrackObjRenderSurface(void) {
    RaceLog("LLTrackObjRenderSurface()");
}
void LLTrackObjRenderSurfaceZBias(void) {
    RaceLog("LLTrackObjRenderSurfaceZBias()");
}
void LLTrackObjRenderObjects(void) {
    RaceLog("LLTrackObjRenderObjects()");
}
void LLTrackObjRenderAlphaKill(void) {
    RaceLog("LLTrackObjRenderAlphaKill()");
}
void LLTrackObjRenderAlpha(void) {
    RaceLog("LLTrackObjRenderAlpha()");
}
void LLTrackObjRenderEnd(void) {
    RaceLog("LLTrackObjRenderEnd()");
}
void LLSkyObjDrawVpt(u32 vpt, u32 count) {
    RaceLog(RaceCall("LLSkyObjDrawVpt", {vpt, count}));
}

void LLPtkProcessShadow(void) {
    RaceLog("LLPtkProcessShadow()");
}
void LLPtkInitSliceVis(void) {
    RaceLog("LLPtkInitSliceVis()");
}
void LLPtkShutdownSliceVis(void) {
    RaceLog("LLPtkShutdownSliceVis()");
}
void LLPtkUpdateSliceVisInfo(void) {
    RaceLog("LLPtkUpdateSliceVisInfo()");
}
namespace {

std::vector<u64> s_trackModel; // the track's "tk_rend.dat" entry, relocated; empty when none

// The chunk types the graphics module registers, as it registers them.
void RegisterChunkTypes() {
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
}

} // namespace

// Loads the track's entry of "tk_rend.dat" as the render side does, so the
// track header answers its placed objects: the entry's "Info" and "Loca"
// chunks (the fly-over curves stay the tests' RD().flyCurves); nothing when
// the file or entry is missing or does not relocate.
void LLTrackObjInit(u16 id) {
    RaceLog(RaceCall("LLTrackObjInit", {id}));
    s_trackModel.clear();
    void* file = ResOpenDevice("tk_rend.dat", 44);
    if (!file) return;
    const u32 size = id < ResGetNumResources(file) ? ResGetSize(file, id) : 0;
    std::vector<u8> entry(size);
    const bool read = size > 0 && ResCopyToBuffer(file, id, entry.data()) == 0;
    ResClose(file);
    mkmodel::Model m;
    std::vector<u8> bytes;
    std::string why;
    if (!read || !mkmodel::Read(entry, &m, &why)) return;
    std::erase_if(m.chunks, [](const mkmodel::Chunk& c) { return c.id != "Info" && c.id != "Loca"; });
    if (!mkmodel::Build(m, &bytes, &why)) return;
    s_trackModel.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(s_trackModel.data(), bytes.data(), bytes.size());
    RegisterChunkTypes();
    if (!TMModelResRelocate(reinterpret_cast<TMHeader_t*>(s_trackModel.data()), u32(bytes.size())))
        s_trackModel.clear();
}
void LLTrackObjShutdown(void) {
    RaceLog("LLTrackObjShutdown()");
    s_trackModel.clear();
}
void LLTrackObjProcess(u32 ticks) {
    RaceLog(RaceCall("LLTrackObjProcess", {ticks}));
}
void LLSwapObjInit(void) {
    RaceLog("LLSwapObjInit()");
}
void LLSwapObjLoad(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjLoad", {count}));
}
void LLSwapObjPatch(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjPatch", {count}));
}
void LLSwapObjShutdown(void) {
    RaceLog("LLSwapObjShutdown()");
}
void LLTrackObj_TurnOnPits_Range(u32 first, u32 last) {
    RaceLog(RaceCall("LLTrackObj_TurnOnPits_Range", {first, last}));
}
void LLTrackObj_TurnOffPits_Range(u32 first, u32 last) {
    RaceLog(RaceCall("LLTrackObj_TurnOffPits_Range", {first, last}));
}
void LLTracklightInstallTextures(void) {
    RaceLog("LLTracklightInstallTextures()");
}
void LLTracklightUninstallTextures(void) {
    RaceLog("LLTracklightUninstallTextures()");
}
void LLPitBnrInit(void) {
    RaceLog("LLPitBnrInit()");
}
void LLPitBnrShutdown(void) {
    RaceLog("LLPitBnrShutdown()");
}
void LLPitBnrPatch(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrPatch", {count}));
}
void LLPitBnrSetupCustomBanners(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrSetupCustomBanners", {count}));
}

// The track model: the loaded entry, or, when a test gives RD().flyCurves,
// a model whose "Acam" chunk holds them, one block per leading curve given,
// channels tx, ty and tz stepping through the points one tick apart and
// holding the last.
TMHeader_t* LLTrackObjGetTrackHeader(void) {
    static std::vector<u64> s_block; // 8-byte aligned storage of the model
    if (RD().flyCurves[0].empty() && !s_trackModel.empty())
        return reinterpret_cast<TMHeader_t*>(s_trackModel.data());
    static const bool s_types = [] {
        RegisterChunkTypes();
        return true;
    }();
    (void)s_types;
    mkmodel::Model m;
    mkmodel::Chunk info;
    info.id = "Info";
    info.version = mkmodel::DefaultVersion("Info");
    info.info = "track";
    m.chunks.push_back(info);
    mkmodel::Chunk cam;
    cam.id = "Acam";
    for (const std::vector<f32>& points : RD().flyCurves) {
        const size_t n = points.size() / 3;
        if (n == 0) break;
        mkmodel::CurveBlock b;
        b.joint = "camera";
        for (u32 axis = 0; axis < 3; axis++) {
            mkmodel::CurveChannel c;
            c.name = std::string("t") + char('x' + axis);
            c.start = 0.0f;
            c.end = (f32(n) - 0.5f) / 60.0f;
            for (size_t i = 0; i < n; i++) {
                mkmodel::CurveSeg g;
                g.step = 1;
                g.value = points[3 * i + axis];
                g.time[0] = i == 0 ? 0.0f : (f32(i) - 0.5f) / 60.0f;
                c.segs.push_back(g);
            }
            b.channels.push_back(c);
        }
        cam.curves.push_back(b);
    }
    if (cam.curves.empty()) return nullptr;
    m.chunks.push_back(cam);
    std::vector<u8> bytes;
    std::string why;
    if (!mkmodel::Build(m, &bytes, &why)) return nullptr;
    s_block.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(s_block.data(), bytes.data(), bytes.size());
    auto* hdr = reinterpret_cast<TMHeader_t*>(s_block.data());
    return TMModelResRelocate(hdr, u32(bytes.size())) ? hdr : nullptr;
}
