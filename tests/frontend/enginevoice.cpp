// The player's engine, or the race without its music, heard alone
// (enginevoice.h). Each field the voices to record are found: for the
// engine, the first player's engine event is followed from its registry
// instance to the bank sounds its players play and the engine voices under
// them; for the race, every voice but the music stream's. Those on the
// main-CPU mixer (where the game's sounds play) are marked for the mixer's
// recording, which the sound thread's pass hands over after each audio
// frame (the engine's post-pass client): one frame of the recording per
// frame of the mix, so fields and samples keep the mix's relation.
#include "enginevoice.h"

#include "cars/car.h"
#include "cars/carphysics.h"
#include "race/racestate.h"
#include "Sound.h"
#include "sndi.h"
#include "sndmix.h"
#include "sound/nsndengine.h"
#include "sound/nsndevents.h"
#include "sound/nsndstream.h"
#include "sndstrm.h"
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
bool s_race = false; // the race without its music, else the engine
std::string s_wavPath, s_logPath;
std::vector<s16> s_samples; // interleaved stereo, one frame a pass
std::vector<std::string> s_lines;
long long s_audioStartField = -1;
// Fields in which a voice recorded was a DSP voice, which the mixer's
// recording does not hear.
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

constexpr s32 kMaxVoices = SND_MAXDSPVOICES + SND_MAXMIXVOICES;

// The voices (sound-engine indexes) under the sound handles into `in`.
void VoicesOf(const s32* handles, s32 count, bool* in) {
    for (s32 i = 0; i < count; i++) {
        const s32 index = SNDVOICEI_get(handles[i]);
        if (index < 0) continue;
        s32 it = -1;
        for (s32 v = iSNDpatchkey(index, &it); v >= 0; v = iSNDpatchkey(index, &it)) {
            const CHANPUB& m = sndgs.chanpub[v];
            for (s32 k = 0; k < m.membercount && k < SND_MAXCHANNELS; k++)
                if (m.members[k] >= 0 && m.members[k] < kMaxVoices) in[m.members[k]] = true;
        }
    }
}

// The sound handle the music stream plays on, or -1.
s32 MusicHandle() {
    const PhysicalSoundStreamC* s = _NSndStream_Info.pSoundStream;
    if (!s || !s->m_pStream || s->m_eStreamType != NSND_STREAMLOGICAL_MUSIC) return -1;
    const SNDSTREAMCHANNEL* c = SNDSTRMI_channel(s->m_pStream->StreamHandle);
    if (!c) return -1;
    const SNDPKTPLAYER* p = SNDPKTPLAYI_player(c->player);
    return p ? p->handle : -1;
}

// Marks the mixer voices to record (the engine event's, or all but the
// music's), unmarks the rest; the count marked. A DSP voice among them is
// noted.
u32 MarkVoices(const NSndEventInstance* engine, bool* dsp) {
    bool chosen[kMaxVoices] = {};
    bool marked[SND_MAXMIXVOICES] = {};
    u32 n = 0;
    SNDSYS_entercritical();
    const s32 dspVoices = sndgs.opts.set.dspvoices;
    if (!sndgs.initialised || !sndgs.chanpub) {
        // Before the engine starts: nothing to record.
    } else if (s_race) {
        bool music[kMaxVoices] = {};
        const s32 handle = MusicHandle();
        VoicesOf(&handle, handle < 0 ? 0 : 1, music);
        for (s32 w = 0; w < sndgs.voicecount && w < kMaxVoices; w++)
            chosen[w] = !music[w] && (w >= dspVoices || sndgs.chanpub[w].state != SNDVOICE_FREE);
    } else {
        s32 handles[32];
        const s32 count = engine && engine->mpClass ? SNDYORPI_classhandles(engine->mpClass, handles, 32) : 0;
        VoicesOf(handles, count, chosen);
    }
    for (s32 w = 0; w < sndgs.voicecount && w < kMaxVoices; w++) {
        if (!chosen[w]) continue;
        if (w < dspVoices)
            *dsp = true;
        else if (w - dspVoices < SND_MAXMIXVOICES)
            marked[w - dspVoices] = true, n++;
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

bool EngineVoiceStart(const std::string& wav, const std::string& log, const std::string& raceWav) {
    s_samples.clear();
    s_lines.clear();
    s_audioStartField = -1;
    s_dspFields = 0;
    if (!raceWav.empty() && !(wav.empty() && log.empty())) {
        std::fprintf(stderr, "frontend_session: --race-out and --engine-out/--engine-log share the mixer's "
                             "one recording: give one of them\n");
        return false;
    }
    s_race = !raceWav.empty();
    s_wavPath = s_race ? raceWav : wav;
    s_logPath = log;
    if (!s_wavPath.empty() && !Writable(s_wavPath, s_race ? "--race-out" : "--engine-out")) return false;
    if (!log.empty() && !Writable(log, "--engine-log")) return false;
    s_on = !s_wavPath.empty() || !log.empty();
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
    const u32 n = MarkVoices(e.pEngHandle, &dsp);
    if (dsp) s_dspFields++;
    if (!passing || (!s_race && !e.pEngHandle)) return;
    // The field and the frames recorded so far fix where the recording
    // started, in fields.
    const u32 field = VIGetRetraceCount();
    SNDSYS_entercritical();
    // The race's recording keeps to the field clock from power-on, as the
    // mix does: silence for the fields the mixer made no frames for (before
    // it started, and the audio frames that found no pass).
    if (s_race && s_samples.size() / 2 < u64(field) * 32000 / 60)
        s_samples.resize(size_t(field) * 32000 / 60 * 2);
    const u64 frames = s_samples.size() / 2;
    SNDSYS_leavecritical();
    if (s_race) return;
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
    const char* option = s_race ? "--race-out" : "--engine-out";
    if (s_dspFields)
        std::fprintf(stderr, "frontend_session: %s: in %u fields a voice was a DSP voice, not heard\n",
                     option, s_dspFields);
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
        std::fprintf(stderr, "frontend_session: %s: cannot write %s\n", option, s_wavPath.c_str());
        ok = false;
    }
    s_lines.clear();
    s_samples.clear();
    return ok;
}

} // namespace frontend
