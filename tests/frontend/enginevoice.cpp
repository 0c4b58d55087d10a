// The player's engine heard alone (enginevoice.h). Each field the first
// player's engine event is followed from its registry instance to the bank
// sounds its players play and the engine voices under them; those on the
// main-CPU mixer (where the engine's sounds play) are marked for the
// mixer's recording, which the sound thread's pass hands over after each
// audio frame (the engine's post-pass client): one frame of the recording
// per frame of the mix, so fields and samples keep the mix's relation.
#include "enginevoice.h"

#include "cars/car.h"
#include "cars/carphysics.h"
#include "race/racestate.h"
#include "sndi.h"
#include "sndmix.h"
#include "sound/nsndengine.h"
#include "sound/nsndevents.h"
#include "syorp.h"
#include "vi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace frontend {

namespace {

bool s_on = false;
std::string s_wavPath, s_logPath;
std::vector<s16> s_samples; // interleaved stereo, one frame a pass
std::vector<std::string> s_lines;
long long s_audioStartField = -1;
// Fields in which a voice of the engine was a DSP voice, which the
// mixer's recording does not hear.
unsigned s_dspFields = 0;

s16 Sample(f32 v) {
    if (!(v == v)) return 0;
    return s16(std::clamp(std::lround(v), -32768L, 32767L));
}

// After each pass, under the engine lock: the recording's frame.
void OnPass() {
    const bool quad = snddrv.outputchannels == 4;
    // The channels the driver sends to the left and right outputs.
    const f32* l = MIX_recorded(quad ? 3 : 1);
    const f32* r = MIX_recorded(0);
    for (s32 i = 0; i < SNDMIX_PASSFRAMES; i++) {
        s_samples.push_back(snddrv.mixeractive ? Sample(l[i]) : 0);
        s_samples.push_back(snddrv.mixeractive ? Sample(r[i]) : 0);
    }
}

// Marks the mixer voices under the engine event's sounds, unmarks the rest;
// the count marked. A DSP voice among them is noted.
u32 MarkEngineVoices(const NSndEventInstance* engine, bool* dsp) {
    bool marked[SND_MAXMIXVOICES] = {};
    u32 n = 0;
    SNDSYS_entercritical();
    s32 handles[32];
    const s32 count = engine && engine->mpClass ? SNDYORPI_classhandles(engine->mpClass, handles, 32) : 0;
    const s32 dspVoices = sndgs.opts.set.dspvoices;
    for (s32 i = 0; i < count; i++) {
        const s32 index = SNDVOICEI_get(handles[i]);
        if (index < 0) continue;
        s32 it = -1;
        for (s32 v = iSNDpatchkey(index, &it); v >= 0; v = iSNDpatchkey(index, &it)) {
            const CHANPUB& m = sndgs.chanpub[v];
            for (s32 k = 0; k < m.membercount && k < SND_MAXCHANNELS; k++) {
                const s32 w = m.members[k];
                if (w < 0) continue;
                if (w < dspVoices)
                    *dsp = true;
                else if (w - dspVoices < SND_MAXMIXVOICES && !marked[w - dspVoices])
                    marked[w - dspVoices] = true, n++;
            }
        }
    }
    for (s32 v = 0; v < sndmix.voices; v++)
        MIX_setrecorded(v, marked[v]);
    SNDSYS_leavecritical();
    return n;
}

void PutLE(std::string* out, u32 v, int bytes) {
    for (int i = 0; i < bytes; i++)
        out->push_back(char(u8(v >> (8 * i))));
}

bool WriteWav(const std::string& path) {
    const u32 data = u32(std::min<size_t>(s_samples.size() * 2, 0xFFFFFFD0u));
    std::string h = "RIFF";
    PutLE(&h, 36 + data, 4);
    h += "WAVEfmt ";
    PutLE(&h, 16, 4);
    PutLE(&h, 1, 2);         // PCM
    PutLE(&h, 2, 2);         // stereo
    PutLE(&h, 32000, 4);     // rate
    PutLE(&h, 32000 * 4, 4); // bytes a second
    PutLE(&h, 4, 2);
    PutLE(&h, 16, 2);
    h += "data";
    PutLE(&h, data, 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::string bytes;
    bytes.reserve(data);
    for (size_t i = 0; i < data / 2; i++)
        PutLE(&bytes, u16(s_samples[i]), 2);
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Refused at the start, not after the session.
bool Writable(const std::string& path, const char* option) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) std::fprintf(stderr, "frontend_session: %s: cannot write %s\n", option, path.c_str());
    return f && std::fclose(f) == 0;
}

} // namespace

bool EngineVoiceStart(const std::string& wav, const std::string& log) {
    s_samples.clear();
    s_lines.clear();
    s_audioStartField = -1;
    s_dspFields = 0;
    s_wavPath = wav;
    s_logPath = log;
    if (!wav.empty() && !Writable(wav, "--engine-out")) return false;
    if (!log.empty() && !Writable(log, "--engine-log")) return false;
    s_on = !wav.empty() || !log.empty();
    return true;
}

void EngineVoiceField() {
    if (!s_on) return;
    // The engine keeps no other post-pass client; it is ours while we run.
    SNDSYS_entercritical();
    if (!sndgs.postpass) sndgs.postpass = OnPass;
    const bool passing = sndgs.postpass == OnPass;
    SNDSYS_leavecritical();
    const SndEngineT& e = _Engine[0];
    bool dsp = false;
    const u32 n = MarkEngineVoices(e.pEngHandle, &dsp);
    if (dsp) s_dspFields++;
    if (!e.pEngHandle || !passing) return;
    // The field and the frames recorded so far fix where the recording
    // started, in fields.
    const u32 field = VIGetRetraceCount();
    SNDSYS_entercritical();
    const u64 frames = s_samples.size() / 2;
    SNDSYS_leavecritical();
    if (s_audioStartField < 0 && frames > 0)
        s_audioStartField = (long long)field - std::llround(double(frames) * 60.0 / 32000.0);
    const f32 speed = e.car && e.car->pPhysics ? e.car->pPhysics->forwardSpeed : 0.0f;
    const Pelm::Parameter* d = e.pEngHandle->mData;
    char line[192];
    std::snprintf(line, sizeof line,
                  "field %u wav %llu stage %d mph %.1f rpm %d eng %d exh %d pause %d voices %u", field,
                  (unsigned long long)frames, s32(RSGetRaceStageNotInline()), f64(0.681818f * speed),
                  d[7].iVal, d[2].iVal, d[1].iVal, d[15].iVal, n);
    s_lines.emplace_back(line);
}

bool EngineVoiceStop() {
    if (!s_on) return true;
    s_on = false;
    SNDSYS_entercritical();
    if (sndgs.postpass == OnPass) sndgs.postpass = nullptr;
    for (s32 v = 0; v < sndmix.voices; v++)
        MIX_setrecorded(v, false);
    SNDSYS_leavecritical();
    bool ok = true;
    if (s_dspFields)
        std::fprintf(
            stderr,
            "frontend_session: --engine-out: in %u fields an engine voice was a DSP voice, not heard\n",
            s_dspFields);
    if (!s_logPath.empty()) {
        std::FILE* f = std::fopen(s_logPath.c_str(), "w");
        if (f) {
            std::fprintf(f, "audio-start-field %lld\n", s_audioStartField);
            for (const std::string& l : s_lines)
                std::fprintf(f, "%s\n", l.c_str());
        }
        if (!f || std::fclose(f) != 0) {
            std::fprintf(stderr, "frontend_session: --engine-log: cannot write %s\n", s_logPath.c_str());
            ok = false;
        }
    }
    if (!s_wavPath.empty() && !WriteWav(s_wavPath)) {
        std::fprintf(stderr, "frontend_session: --engine-out: cannot write %s\n", s_wavPath.c_str());
        ok = false;
    }
    s_lines.clear();
    s_samples.clear();
    return ok;
}

} // namespace frontend
