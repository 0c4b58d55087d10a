// "nsound.dat" as the game meets it: the input is the disc's file, then the
// sound comes up in full (minimal, then the game's files and resident
// banks), the data module loads its two event banks and stream room, one
// race frame runs with a pause, menu effects and the engine's mix, and
// everything shuts down again. The neighbours are the game sound tests'
// doubles; the database is the sample data set's.
// With FUZZ_SEED_WRITER: sounddata_fuzz_seeds OUTDIR DISCDIR writes the
// disc's "nsound.dat" and damaged copies of it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terflib.h"

#ifndef FUZZ_SEED_WRITER

#include <unistd.h>

#include <filesystem>

#include "Sound.h"
#include "ax.h"
#include "fuzz_sampledb.h"
#include "nflowman/gsflowman.h"
#include "sound/nsnd.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "support.h"

namespace {

std::string s_Disc;

void Check(bool ok) {
    if (!ok) std::abort();
}

// A disc folder of our own, the host on it, the sample database loaded.
bool Setup() {
    char tmpl[] = "/tmp/sounddata-fuzz-XXXXXX";
    Check(mkdtemp(tmpl) != nullptr);
    s_Disc = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(s_Disc, ec);
    });
    Check(terf::HostInit(s_Disc));
    FuzzLoadSampleDb();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool up = Setup();
    (void)up;
    if (size > 4u << 20) return 0;
    Check(terf::WriteFile(s_Disc + "/nsound.dat", terf::Bytes(data, data + size)));
    gstest::W() = gstest::World();
    gstest::SetGroup(FLOW_GROUP_INTERFACE, false);
    gstest::SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    for (s32 i = 0; i < 3; i++)
        gstest::PlaceCar(i, 30.0f * f32(i), 10.0f, 0.0f, 1.0f, 0.0f, 0.0f);

    // The full start and the data module.
    NSndInitMinimal(NSND_MODE_STEREO);
    NSndInit();
    if (SndEnabled()) {
        SndYorpCreateStreams(102400, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    }
    NSndFXInit();
    NSndGameInit();

    // A race frame: effects, a pause and its end, the mix.
    NSndPlayMenuFX(30);
    NSndPlayMenuFX(42);
    NSndFXPlayOneShot(NSndFXSoundE(0));
    for (s32 frame = 0; frame < 4; frame++) {
        if (frame == 1) NSndGamePause();
        if (frame == 2) NSndGameResume();
        NSndGameUpdate(1.0f);
        NSndProcess();
        AXHostPump(4);
    }

    // Shut-down, in the flow's order.
    NSndFXStopAll();
    NSndGameShutdown();
    NSndFXShutdown();
    for (s32 bank = NSND_YORP_BANK_PRIMARY; bank < NSND_YORP_BANK_MAX; bank++)
        NSndUnloadYorpBank(NSndYorpBankE(bank));
    SndYorpDestroyStreams();
    NSndShutdown();
    NSndShutdownMinimal();
    Check(!SndIsActive());
    return 0;
}

#else

namespace {

void Put(const std::string& path, const terf::Bytes& b) {
    if (!terf::WriteFile(path, b)) {
        std::fprintf(stderr, "sounddata_fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sounddata_fuzz_seeds OUTDIR DISCDIR\n");
        return 1;
    }
    const std::string out = argv[1];
    terf::Bytes file;
    if (!terf::ReadFile(std::string(argv[2]) + "/nsound.dat", &file) || file.size() < 64) {
        std::fprintf(stderr, "sounddata_fuzz_seeds: %s/nsound.dat: not a built disc's file\n", argv[2]);
        return 1;
    }
    Put(out + "/disc", file);
    Put(out + "/half", terf::Bytes(file.begin(), file.begin() + file.size() / 2));
    Put(out + "/header", terf::Bytes(file.begin(), file.begin() + 64));
    terf::Bytes flipped = file;
    for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 64; i++)
        flipped[i] = u8(~flipped[i]);
    Put(out + "/flipped", flipped);
    // Each resource emptied in turn, and the event system where a bank goes.
    terf::Listing listing;
    std::string err;
    std::vector<terf::Bytes> entries;
    if (!terf::List(file, &listing, &err))
        return std::fprintf(stderr, "sounddata_fuzz_seeds: %s\n", err.c_str()), 1;
    for (u32 i = 0; i < listing.entries.size(); i++) {
        entries.emplace_back();
        if (!terf::Extract(file, i, &entries.back(), &err))
            return std::fprintf(stderr, "sounddata_fuzz_seeds: %s\n", err.c_str()), 1;
    }
    auto pack = [&](const std::vector<terf::Bytes>& e, const std::string& name) {
        std::vector<terf::Entry> list(e.size());
        terf::Bytes b;
        for (size_t i = 0; i < e.size(); i++)
            if (!terf::MakeEntry("r" + std::to_string(i), e[i], 0, &list[i], &err)) std::exit(1);
        if (!terf::Build(list, terf::PackOptions{}, &b, &err)) std::exit(1);
        Put(out + "/" + name, b);
    };
    for (size_t i = 1; i < entries.size(); i++) {
        std::vector<terf::Bytes> e = entries;
        e[i].clear();
        pack(e, "empty" + std::to_string(i));
    }
    if (entries.size() > 3) {
        std::vector<terf::Bytes> e = entries;
        std::swap(e[1], e[3]);
        pack(e, "swapped");
    }
    return 0;
}

#endif
