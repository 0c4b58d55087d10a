// "effect.dat" with one resource from outside bytes: the first byte picks
// the resource (a particle parameter set 0-49, an animated texture 50-82 or
// a mark texture library 100-104), the rest replaces it; every other
// resource is the sample's. The particle manager and the marks start on it,
// a system of every kind is started on a moving owner (the distance and
// flame kinds primed as the race events prime them) and run for 120
// updates with the custom behaviours, drawn at a small scissor, and all is
// shut down. With FUZZ_SEED_WRITER this file is the seed writer instead:
// effect_fuzz_seeds OUTDIR writes the sample's resources, made by the
// mkpsys and mktex writers, each behind its selector.
#include "mkdisclib.h"
#include "terflib.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The resources the first byte selects from.
u32 SlotIndex(u8 selector) {
    constexpr u32 kSets = mkdisc::kEffectKindCount, kTex = mkdisc::kEffectAnimTexCount, kMarks = 5;
    const u32 n = selector % (kSets + kTex + kMarks);
    if (n < kSets + kTex) return n;
    return mkdisc::kEffectMarkFirst + (n - kSets - kTex);
}

bool SampleEntries(std::vector<terf::Entry>* entries) {
    entries->assign(110, {});
    std::string why;
    for (u32 i = 0; i < entries->size(); i++)
        if (!terf::MakeEntry("e" + std::to_string(i), terf::Bytes(4, 0), 0, &(*entries)[i], &why))
            return false;
    return mkdisc::AddEffectParticleEntries(entries, &why);
}

} // namespace

#ifdef FUZZ_SEED_WRITER
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: effect_fuzz_seeds OUTDIR\n");
        return 1;
    }
    std::vector<terf::Entry> entries;
    if (!terf::HostHeaps() || !SampleEntries(&entries)) {
        std::fprintf(stderr, "effect_fuzz_seeds: cannot make the sample's effect entries\n");
        return 1;
    }
    int n = 0;
    for (u32 sel = 0; sel < 88; sel++) {
        const terf::Entry& e = entries[SlotIndex(u8(sel))];
        std::ofstream out(std::string(argv[1]) + "/effect" + std::to_string(sel), std::ios::binary);
        out.put(char(sel));
        out.write(reinterpret_cast<const char*>(e.stored.data()), std::streamsize(e.stored.size()));
        if (!out) return 1;
        n++;
    }
    std::printf("%d seeds\n", n);
    return 0;
}
#else
#include "AnimTexLib.h"
#include "Maths.h"
#include "Matrix.h"
#include "Object.h"
#include "Tex.h"
#include "TMRender.h"
#include "fuzz_sampledb.h"
#include "gamemanager/GameManager.h"
#include "gx.h"
#include "render/marks.h"
#include "render/particles.h"
#include "resourceman/resourceman.h"

// The field the skid events check their car against.
s32 GameGetNumRacers(void) {
    return 12;
}

namespace {

std::string s_Root;
std::vector<terf::Entry> s_Sample;

bool Ready() {
    s_Root = (std::filesystem::temp_directory_path() / ("effect_fuzz." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(s_Root);
    if (!terf::HostInit(s_Root) || !SampleEntries(&s_Sample)) return false;
    MathInit();
    MatInit(1);
    MatNewStack(0, 16);
    MatSetStack(0);
    ObjInit(10);
    TexInit(MEM_HEAP_HI, 1, 1);
    static AnimTexInitParms parms = {40, 0, 0};
    AnimTexLibInit(&parms);
    static std::vector<u8> fifo(256 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetScissor(0, 0, 8, 8); // keeps rasterising cheap
    TMRenderInit();
    FuzzLoadSampleDb();
    return true;
}

bool WriteFile(u32 slot, const u8* data, size_t size) {
    std::vector<terf::Entry> entries = s_Sample;
    std::string why;
    if (!terf::MakeEntry(entries[slot].name, terf::Bytes(data, data + size), 0, &entries[slot], &why))
        return false;
    terf::Bytes file;
    return terf::Build(entries, terf::PackOptions{}, &file, &why) &&
           terf::WriteFile(s_Root + "/effect.dat", file);
}

// Which kinds the race events prime, and how.
bool DistanceKind(s32 k) {
    return k == PARTICLETYPE_TIRESMOKECLOUD || k == PARTICLETYPE_TIRESMOKECORE ||
           k == PARTICLETYPE_TIREBEACHSANDCLOUD || k == PARTICLETYPE_TIRESDUST ||
           k == PARTICLETYPE_BOTTLEROCKET_SMOKE;
}
bool FlameKind(s32 k) {
    return k == PARTICLETYPE_ENGINE_FLAMES || k == PARTICLETYPE_SECONDARY_FLAMES ||
           k == PARTICLETYPE_FUEL_FLAMES;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Ready();
    if (!s_bReady || size < 1 || size > (1u << 18)) return 0;
    if (!WriteFile(SlotIndex(data[0]), data + 1, size - 1)) return 0;
    ResManOpenResource(RESFILE_EFFECT);
    ParticlesInit(1);
    FlameTrailInit();
    SkidInitSkids();
    ScuffInitScuffs();
    Mat_t world;
    MatMakeUnitMatrix(&world);
    Mat_t local;
    MatMakeUnitMatrix(&local);
    local.m[11] = 1.0f;
    for (s32 k = 0; k < s32(PARTICLETYPE_TOTAL); k++) {
        Particles_parm_t p = {ParticleTypeE(k), &world, &local, 0, nullptr, nullptr, nullptr};
        ParticleSysObjT* s = ParticleAdd(&p, 0, u8(k & 1));
        if (!s) continue;
        if (DistanceKind(k)) ParticlesInitDistEmit(s);
        if (FlameKind(k)) ParticlesInitEmitPos(s);
    }
    for (u32 t = 0; t < 120; t++) {
        world.m[3] += 0.1f * f32(t % 40); // slow, then fast: every branch of the behaviours
        world.m[7] += 0.5f;
        ParticlesUpdateAll(1);
    }
    Vec3_t eye = {0.0f, 0.0f, -50.0f};
    MatPushUnit();
    MatTranslate(&eye);
    ParticlesDrawAll(1);
    MatPop();
    ParticlesOwnerGone(&world);
    ParticlesUpdateAll(1);
    ParticlesResetAllDefault();
    SkidDestroySkids();
    ScuffDestroyScuffs();
    FlameTrailShutdown();
    ParticlesShutdown();
    ResManCloseResource(RESFILE_EFFECT);
    return 0;
}
#endif
