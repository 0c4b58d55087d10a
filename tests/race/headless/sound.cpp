// The headless race's sound: the race group's sound modules bring up the real
// sound layer over the flow; here the service the interface group gives each
// in-race frame (it does not run in the headless race) and the optional WAV
// file of the mix.
#include "headless.h"

#include "Sound.h"
#include "ai.h"
#include "sound/music.h"
#include "sound/nsndgame.h"

#include <string>

namespace headless {

namespace {
bool s_wav = false;
}

bool SoundStart(const Options& options, std::FILE* err) {
    if (options.audioOut.empty()) return true;
    std::string why;
    if (!AIHostWavOpen(options.audioOut.c_str(), &why)) {
        std::fprintf(err, "race_headless: --audio-out: %s\n", why.c_str());
        return false;
    }
    s_wav = true;
    return true;
}

// As the interface group's in-game frame.
void SoundFrame() {
    NSndProcess();
    MusicProcess();
}

bool SoundStop(std::FILE* out, std::FILE* err) {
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
