// The headless race's sound: the race group's sound modules bring up the real
// sound layer over the flow; here the service the interface group gives each
// in-race frame (it does not run in the headless race) and the optional WAV
// file of the mix.
#include "headless.h"

#include "Sound.h"
#include "ai.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "race/racestate.h"
#include "sound/music.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "vi.h"

#include <cmath>
#include <string>
#include <vector>

namespace headless {

namespace {
bool s_wav = false;
std::FILE* s_log = nullptr;
std::vector<std::string> s_lines;
s64 s_audioStartField = -1;

s32 Live(const NSndEventInstance* inst) {
    return inst && inst->mpClass ? 1 : 0;
}

// One line: what the car sounds were sent this frame.
void LogFrame() {
    const u32 field = VIGetRetraceCount();
    const u64 wav = AIHostWavFrames();
    if (s_audioStartField < 0 && wav > 0)
        s_audioStartField = s64(field) - s64(std::llround(f64(wav) * 60.0 / 32000.0));
    const Car_t& car = cars[0];
    const f32 speed = car.pPhysics ? car.pPhysics->forwardSpeed : 0.0f;
    s32 rpm = 0, eng = 0, exh = 0, pause = 0;
    if (const NSndEventInstance* e = _Engine[0].pEngHandle) {
        rpm = e->mData[7].iVal;
        exh = e->mData[1].iVal;
        eng = e->mData[2].iVal;
        pause = e->mData[15].iVal;
    }
    s32 nEng = 0, nAI = 0, nTerrain = 0, nSkid = 0, nAISkid = 0, nScrape = 0;
    for (const SndEngineT& e : _Engine)
        nEng += Live(e.pEngHandle);
    for (const NSndAIEngineInfoT& c : _nsndAIEngine.CarInfo)
        nAI += Live(c.pCarHandle);
    for (const SndTiresT& t : _Tires) {
        nTerrain += Live(t.pTerHandle);
        if (t.car && t.car->db.playerId == -1)
            nAISkid += Live(t.skidHandle);
        else
            nSkid += Live(t.skidHandle);
    }
    for (const NSndScrapeInstanceT& i : _nsndScrapes.instance)
        nScrape += Live(i.scrapeHandle);
    char line[512];
    s32 n = std::snprintf(
        line, sizeof line,
        "field %u wav %llu stage %d mph %.1f rpm %d eng %d exh %d pause %d live engine %d ai %d "
        "pack %d terrain %d skid %d aiskid %d scrape %d wind %d crash",
        field, static_cast<unsigned long long>(wav), s32(RSGetRaceStageNotInline()), f64(0.681818f * speed),
        rpm, eng, exh, pause, nEng, nAI, Live(_nsndAIEngine.pAIPackHandle), nTerrain, nSkid, nAISkid, nScrape,
        Live(_nsndWind.pHandle));
    for (u32 k = 0; k < _nsndCrash.uNumVoicesUsed && k < u32(NSND_CRASH_VOICES) && n < s32(sizeof line) - 24;
         k++)
        n += std::snprintf(line + n, sizeof line - size_t(n), " %d:%d", _nsndCrash.Voice[k].iPatchNum,
                           _nsndCrash.Voice[k].iVolume);
    s_lines.emplace_back(line);
}
} // namespace

bool SoundStart(const Options& options, std::FILE* err) {
    s_lines.clear();
    s_audioStartField = -1;
    if (!options.soundLog.empty()) {
        s_log = std::fopen(options.soundLog.c_str(), "w");
        if (!s_log) {
            std::fprintf(err, "race_headless: --sound-log: cannot write %s\n", options.soundLog.c_str());
            return false;
        }
    }
    // With no file nobody hears the mix: the mixers skip its sums.
    AIHostSetOutputKept(!options.audioOut.empty());
    if (options.audioOut.empty()) return true;
    std::string why;
    if (!AIHostWavOpen(options.audioOut.c_str(), &why)) {
        std::fprintf(err, "race_headless: --audio-out: %s\n", why.c_str());
        return false;
    }
    s_wav = true;
    return true;
}

// As the interface group's in-game frame. Speech the frame queued (the
// finish's driver line) is read before the service looks for it, so it
// starts on the same frame every run.
void SoundFrame() {
    VIHostSettleReads();
    NSndProcess();
    MusicProcess();
    if (s_log) LogFrame();
}

bool SoundStop(std::FILE* out, std::FILE* err) {
    if (s_log) {
        std::fprintf(s_log, "audio-start-field %lld\n", static_cast<long long>(s_audioStartField));
        for (const std::string& l : s_lines)
            std::fprintf(s_log, "%s\n", l.c_str());
        const bool ok = std::fclose(s_log) == 0;
        s_log = nullptr;
        s_lines.clear();
        if (!ok) {
            std::fprintf(err, "race_headless: --sound-log: write failed\n");
            return false;
        }
    }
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
