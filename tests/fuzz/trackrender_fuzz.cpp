// The track's render model and the sky dome from outside bytes: the first
// byte picks track or dome and the viewport count, the rest is the resource.
// It goes through the load (relocation, region-tree checks, textures,
// materials, lights), the clip walk and every pass for each viewport at a
// small scissor. With FUZZ_SEED_WRITER this file is the seed writer instead:
// trackrender_fuzz_seeds OUTDIR writes mktrack render models and domes.
#ifdef FUZZ_SEED_WRITER
#include "mkmodel.h"
#include "mktrackrender.h"

#include <cstdio>
#include <fstream>

// The seed writer builds one oval track model and two sky domes, day and night, and stores each
// four times behind a different selector byte. The fuzz entry reads that byte back, packs the
// remaining bytes into a resource file in a folder of its own process and lets the engine open it
// by name. Engine state is set up once and shared by every input, so each run has to shut down and
// close what it loaded. Drawing then repeats per viewport, with the cameras that the setup stored.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trackrender_fuzz_seeds OUTDIR\n");
        return 1;
    }
    std::vector<std::pair<std::string, mkmodel::Bytes>> seeds;
    std::string why;
    mktrack::Options o;
    std::string dir;
    if (!mktrack::ParseOptions({"--oval", "--straight", "400", "--radius", "200", "--width", "40"}, &o, &dir,
                               &why))
        return 1;
    mktrack::Track t;
    mkmodel::Model m;
    mkmodel::Bytes bytes;
    if (!mktrack::Build(o, &t, &why) || !mktrack::BuildRender(o, t, &m, &why) ||
        !mkmodel::Build(m, &bytes, &why)) {
        std::fprintf(stderr, "trackrender_fuzz_seeds: %s\n", why.c_str());
        return 1;
    }
    seeds.push_back({"track", bytes});
    for (bool night : {false, true}) {
        if (!mkmodel::BuildDome(night, &m, &why) || !mkmodel::Build(m, &bytes, &why)) return 1;
        seeds.push_back({night ? "dome_night" : "dome", bytes});
    }
    for (const auto& [name, b] : seeds)
        for (u8 vpts = 1; vpts <= 4; vpts++) {
            // The reader takes 1 + (byte & 3), so the values 1, 2, 3 and 4 run with 2, 3, 4 and 1
            // viewports; between them the four files cover each count. Bit 0x80 selects the dome.
            const u8 mode = u8((name == "track" ? 0 : 0x80) | vpts);
            // OUTDIR must exist beforehand, as ofstream creates the file but not its folder.
            std::ofstream f(std::string(argv[1]) + "/" + name + "_" + std::to_string(vpts), std::ios::binary);
            f.put(char(mode));
            f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    return 0;
}
#else
#include "Maths.h"
#include "Matrix.h"
#include "Resource.h"
#include "Viewport.h"
#include "doubles.h"
#include "lltrack/LLTrack.h"
#include "llskyobj.h"
#include "lltrackobj.h"
#include "resourceman/resourceman.h"
#include "shaders.h"
#include "../render/renderpools.h"
#include "terflib.h"
#include "track/ptrack.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

std::string s_Root;
VptViewportHdr_t s_Viewport;

// Runs once, through the static in the fuzz entry. A false result stays, and every later input is
// then skipped.
bool Ready() {
    // The process id keeps parallel fuzzing processes from overwriting each other's resource
    // files.
    s_Root =
        (std::filesystem::temp_directory_path() / ("trackrender_fuzz." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(s_Root);
    if (!terf::HostInit(s_Root)) return false;
    MathInit();
    MatInit(1);
    MatNewStack(0, 16);
    MatSetStack(0);
    // Static because GX goes on using the FIFO memory after this function returns.
    static std::vector<u8> fifo(256 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetScissor(0, 0, 8, 8); // keeps rasterising cheap
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    TMRenderInit();
    StartRenderPools();
    s_Viewport.SizeX = s_Viewport.ScaleSizeX = 304;
    s_Viewport.SizeY = s_Viewport.ScaleSizeY = 228;
    s_Viewport.Fovy = 60.0f;
    s_Viewport.AspectRatio = 1.333f;
    s_Viewport.NearPlane = 1.0f;
    s_Viewport.FarPlane = 10000.0f;
    // The half height at near plane 1 is tan(60 / 2 degrees) = 0.577, and the half width is 0.577
    // * 1.333 = 0.77. The frustum built below must use the same edges.
    s_Viewport.Top = 0.577f;
    s_Viewport.Bottom = -0.577f;
    s_Viewport.Left = -0.77f;
    s_Viewport.Right = 0.77f;
    VptSetCurrentViewport(&s_Viewport);
    TMClipUpdatePerViewport();
    // Viewport i looks from the start of the world along a different axis.
    for (u32 i = 0; i < 4; i++) {
        Mat_t cam;
        MatMakeUnitMatrix(&cam);
        // The rotation stays that of the unit matrix; only the translation differs. Viewport 2,
        // for example, gets -200 here and -50 in m[11].
        cam.m[3] = -100.0f * f32(i);
        cam.m[11] = -50.0f;
        std::memcpy(g_EngineVpt[i].Camera, cam.m, sizeof(cam.m));
        Mat_t p;
        VptFrustum(&p, -0.77f, 0.77f, -0.577f, 0.577f, 1.0f, 10000.0f);
        std::memcpy(g_EngineVpt[i].Projection, p.m, sizeof(p.m));
    }
    for (u8& on : TrackObj_bRIDGroupOn)
        on = 1;
    return true;
}

// Packs the bytes as the only entry, number 0, of a new archive that replaces the previous input's
// file. False means packing or writing failed, and the caller drops the input.
bool Write(const char* name, const u8* data, size_t size) {
    std::vector<terf::Entry> entries(1);
    std::string why;
    if (!terf::MakeEntry("", terf::Bytes(data, data + size), 0, &entries[0], &why)) return false;
    terf::Bytes file;
    return terf::Build(entries, terf::PackOptions{}, &file, &why) &&
           terf::WriteFile(s_Root + "/" + name, file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Ready();
    // A lone selector byte is accepted and gives an empty resource; the largest resource is 65535
    // bytes.
    if (!s_bReady || size < 1 || size > (1u << 16)) return 0;
    const bool dome = data[0] & 0x80;
    const u32 vpts = 1 + (data[0] & 3);
    if (!Write(dome ? "tk_sky.dat" : "tk_rend.dat", data + 1, size - 1)) return 0;
    void* sky = nullptr;
    if (dome) {
        sky = ResOpenDevice("tk_sky.dat", 44);
        // The slot is filled before the dome is loaded, since the load call is not given the
        // handle.
        g_NamedFile[RESFILE_TK_SKY] = sky;
        LLSkyObjInit();
        LLSkyObjLoadDome(0);
    } else {
        LLTrackObjInit(0);
        LLTrackObjProcess(7);
    }
    auto alpha = std::make_unique<AlphaGeometryVector_t>();
    for (u32 v = 0; v < vpts; v++) {
        if (dome) {
            LLSkyObjDrawVpt(v, vpts);
            continue;
        }
        // The list is shared by all viewports, so it is emptied first; otherwise a viewport would
        // start with the geometry collected for the one before.
        alpha->count = 0;
        LLTrackObjProcessVpt(v, vpts);
        LLTrackObjRenderBegin(alpha.get());
        LLTrackObjRenderSurface();
        LLTrackObjRenderSurfaceZBias();
        LLTrackObjRenderObjects();
        LLTrackObjRenderAlphaKill();
        LLTrackObjRenderAlpha();
        LLTrackObjRenderEnd();
    }
    if (dome) {
        // The sky object shuts down while its file is still open; the slot is cleared before the
        // close so that it never holds a closed handle.
        LLSkyObjShutdown();
        g_NamedFile[RESFILE_TK_SKY] = nullptr;
        ResClose(sky);
    } else {
        LLTrackObjShutdown();
    }
    return 0;
}
#endif
