// The headless race's sound: the real sound layer as the interface group
// brings it up (minimal, then full), the race's event banks, effects and
// in-race sound as the race group's sound modules start them, each frame's
// sound service, and the optional WAV file of the mix.
#include "headless.h"

#include "Sound.h"
#include "ai.h"
#include "race/racemanager.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

#include <string>

namespace headless {

namespace {
bool s_wav = false;
}

bool SoundStart(const Options& options, std::FILE* err) {
    NSndInitMinimal(NSND_MODE_STEREO);
    NSndInit();
    if (options.audioOut.empty()) return true;
    std::string why;
    if (!AIHostWavOpen(options.audioOut.c_str(), &why)) {
        std::fprintf(err, "race_headless: --audio-out: %s\n", why.c_str());
        return false;
    }
    s_wav = true;
    return true;
}

u8 SoundRaceStart() {
    if (SndEnabled()) {
        SndYorpCreateStreams(102400, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    }
    NSndFXInit();
    NSndGameInit();
    return 1;
}

u8 SoundRaceStop() {
    NSndGameShutdown();
    NSndFXShutdown();
    for (s32 bank = NSND_YORP_BANK_PRIMARY; bank < NSND_YORP_BANK_MAX; bank++)
        NSndUnloadYorpBank(NSndYorpBankE(bank));
    SndYorpDestroyStreams();
    return 1;
}

// As the race group's frame and the interface group's in-game frame.
void SoundFrame() {
    if (NSndGameIsActive()) NSndGameUpdate(f32(RaceManagerGetProcessedTicks(0)));
    NSndProcess();
    MusicProcess();
}

bool SoundStop(std::FILE* out, std::FILE* err) {
    NSndShutdown();
    NSndShutdownMinimal();
    if (!s_wav) return true;
    s_wav = false;
    const u64 frames = AIHostWavFrames();
    std::string why;
    if (!AIHostWavClose(&why)) {
        std::fprintf(err, "race_headless: --audio-out: %s\n", why.c_str());
        return false;
    }
    std::fprintf(out, "audio-frames %llu\n", static_cast<unsigned long long>(frames));
    return true;
}

} // namespace headless
