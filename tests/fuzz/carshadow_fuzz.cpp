// The car shadow model from outside bytes: they stand as entry 6 of a
// "cardata.dat" beside mkcar's shadow texture (entry 7), and go through the
// car shadows' set-up (the reader, the draw information, the texture and
// material), one draw of every car's shadow and a strip of each of the nine
// templates over the host graphics processor at a small scissor, and the
// shut-down. A refused model must draw nothing; either way the engine heaps
// hold after the shut-down exactly what they held before, and stay sound.
// Built with FUZZ_SEED_WRITER it writes the seeds: mkcar's model and one
// damaged copy per check.
#include "mkcar.h"
#include "terflib.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifndef FUZZ_SEED_WRITER
#include "Maths.h"
#include "Matrix.h"
#include "Resource.h"
#include "TMRender.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gx.h"
#include "lltrack/LLTrack.h"
#include "race/racestate.h"
#include "render/carobj.h"
#include "render/carsdw.h"
#include "render/particles.h"
#include "../render/renderpools.h"
#include "resourceman/resourceman.h"
#include "shaders.h"
#include "sound/nsndfx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

// The car renderer's neighbours, as its tests keep them (their doubles).
extern void* g_CarResFile[RESFILE_COUNT];
extern RSRaceStageE g_eCurrentRaceStage;

// The car entities' sound and particle neighbours, which a shadow never
// reaches: silent doubles.
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE, const Vec3_t*) {
    return -1;
}
void NSndFXRegisterOnFinishCallback(s32, NSndFXFinishCallback, void*) {}
void ParticlesOwnerGone(const Mat_t*) {}

namespace {

constexpr u32 kSide = 8; // the viewport and scissor: keeps rasterising cheap
std::string s_Root;
std::vector<terf::Entry> s_Entries; // "cardata.dat" up to the shadow texture
PhysObj_t s_Phys;

bool Ready() {
    s_Root =
        (std::filesystem::temp_directory_path() / ("carshadow_fuzz." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(s_Root);
    if (!terf::HostInit(s_Root)) return false;
    std::string why;
    s_Entries.resize(8);
    for (u32 i = 0; i < s_Entries.size(); i++) {
        const mkcar::Bytes b = i == 7 ? mkcar::ShadowTexture() : mkcar::Bytes(4, 0);
        if (!terf::MakeEntry("", b, 0, &s_Entries[i], &why)) return false;
    }
    MathInit();
    MatInit(1);
    MatNewStack(0, 16);
    MatSetStack(0);
    static std::vector<u8> fifo(256 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kSide, kSide, 0, 1);
    GXSetScissor(0, 0, kSide, kSide);
    GXSetCullMode(GX_CULL_NONE); // as the car pass leaves it for the shadows
    Mtx44 p;
    C_MTXFrustum(p, 0.3f, -0.3f, -0.4f, 0.4f, 1.0f, 1000.0f);
    GXSetProjection(p, GX_PERSPECTIVE);
    TMModelInit(19);
    TMRenderInit();
    TMClusterObjInit(64, TMCLUSTEROBJ_DOUBLEBUFFERED);
    StartRenderPools();
    const f32 vpt[6] = {0, 0, f32(kSide), f32(kSide), 0, 1};
    std::memcpy(TMRender_State.VptParm, vpt, sizeof vpt);
    Light_CurParms[0].LightDir = {0.5f, 0.6f, -0.62f};
    // One car a foot above a ground tilted about its forward axis, turned
    // a little; the pre-race stage casts every car's shadow.
    MatMakeUnitMatrix(&s_Phys.OrientPos);
    s_Phys.OrientPos.m[11] = 1.0f;
    cars[0].pPhysObj = &s_Phys;
    cars[0].render.shadowSpinAng = 20.0f;
    const f32 t = 0.1f, c = 1.0f / std::sqrt(1.0f + t * t);
    cars[0].surfPlane = {t * c, 0.0f, c, 0.0f};
    _CarObj_uNumCars = 1;
    g_eCurrentRaceStage = RS_STAGE_PRERACE;
    return true;
}

bool WriteCarData(const u8* data, size_t size) {
    std::vector<terf::Entry> entries = s_Entries;
    std::string why;
    if (!terf::MakeEntry("", terf::Bytes(data, data + size), 0, &entries[6], &why)) return false;
    terf::Bytes file;
    return terf::Build(entries, terf::PackOptions{}, &file, &why) &&
           terf::WriteFile(s_Root + "/cardata.dat", file);
}

// The frame's shadows from a camera 30 ft above the car looking down, then
// each template's strip as the car's own shadow would draw it.
void Draw() {
    CarSdw_t& s = CarSdw_Info;
    // The sample tracks' daylight stands 0.6 high; this run has no database.
    const f32 h = 0.6f, r = std::sqrt(1.0f - h * h);
    const Vec2_t xy = s.DrawInfo.LightVecXY;
    s.DrawInfo.LightVec = {r * xy.vx, r * xy.vy, h};
    TMRenderBeginFrame();
    Mat_t view;
    MatMakeUnitMatrix(&view);
    view.m[11] = -30.0f;
    MatResetStack();
    MatLoad(&view);
    CarSdwDrawAll();
    if (s.uNumShadows != 1) std::abort(); // an accepted model shadows the car
    llCShadowPreDraw();
    const CarSdwCarInfo_t& car = s.pDayCarInfo[0];
    for (u32 n = 0; n < CARSDW_NUM_TEMPLATES; n++) {
        const CarSdwParm_t p = {{2, 2, 20, 200},   &car.SurfPlane,  &s.DrawInfo.LightVec,
                                &car.CarOrientPos, car.fViewSpaceZ, n};
        llCShadowDraw(&s.DrawInfo, &p);
    }
    llCShadowPostDraw();
    GXDrawDone();
    TMRenderEndFrame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Ready();
    if (!s_bReady || size > (1u << 20)) return 0;
    if (!WriteCarData(data, size)) return 0;
    const u64 before = terf::HostHeapInUse();
    g_CarResFile[RESFILE_CARDAT] = ResOpenDevice("cardata.dat", 44);
    if (!g_CarResFile[RESFILE_CARDAT]) std::abort();
    CarSdwInit(SeriesE(0));
    if (CarSdw_Info.bModelOk) {
        Draw();
    } else {
        // A refused model keeps nothing and draws nothing.
        if (CarSdw_Info.DrawInfo.pSdwModel || CarSdw_Info.pDayCarInfo) std::abort();
        CarSdwDrawAll();
        if (CarSdw_Info.uNumShadows) std::abort();
    }
    CarSdwShutdown();
    ResClose(g_CarResFile[RESFILE_CARDAT]);
    g_CarResFile[RESFILE_CARDAT] = nullptr;
    if (terf::HostHeapInUse() != before) {
        std::fprintf(stderr, "carshadow_fuzz: %lld bytes left on the heaps\n",
                     static_cast<long long>(terf::HostHeapInUse() - before));
        std::abort();
    }
    if (const char* why = terf::HostHeapCheck()) {
        std::fprintf(stderr, "carshadow_fuzz: heaps unsound: %s\n", why);
        std::abort();
    }
    return 0;
}
#else
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: carshadow_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::vector<u8> good = mkcar::ShadowModel(mkcar::CarDesc{});
    std::vector<std::vector<u8>> seeds = {good};
    const size_t flips[] = {4, 6, 11, 15, 23, 31, 33, good.size() - 20};
    for (size_t at : flips) {
        std::vector<u8> b = good;
        b[at] ^= 0x5A;
        seeds.push_back(b);
    }
    seeds.push_back(std::vector<u8>(good.begin(), good.begin() + long(good.size() / 2)));
    int n = 0;
    for (const std::vector<u8>& b : seeds) {
        std::ofstream out(std::string(argv[1]) + "/msdw" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!out) return 1;
    }
    std::printf("%d seeds\n", n);
    return 0;
}
#endif
