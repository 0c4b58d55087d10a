/*
 * Turns the text of a sound description into PCM16 samples and wraps such samples as a WAV file.
 * Render reads the text line by line into voices and note sequences, expands each sequence into
 * one voice a note and fixes the length of the sound. Mix then adds each voice to a bus of
 * doubles, which Render scales, rounds and clips to 16 bits at the end. Statements act on the
 * block opened last, so their order in the text matters.
 */
#include "sndsynthlib.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sndsynth {

namespace {

constexpr f64 kPi = 3.14159265358979323846;
// Bounds the bus: at the top rate of 96000 Hz this is 57.6 million doubles a channel, before any
// rounding to whole loop cycles.
constexpr f64 kMaxSeconds = 600.0;

// A sine at mult times the voice's frequency; a negative amp inverts it.
struct Partial {
    f64 mult, amp;
};

// One sounding voice: where it starts, how long it sounds, what it is made of.
struct Voice {
    f64 at = 0, dur = 0;
    f64 freq = 440, to = 0; // to > 0: an exponential sweep over the duration
    std::vector<Partial> partials;
    // The two cutoffs, in Hz, shape only the noise; 0 leaves that filter out.
    f64 noiseAmp = 0, lowpass = 0, highpass = 0;
    // Times are in seconds and sustain is a level from 0 to 1. The release ends at dur, inside the
    // voice, and does not ring on after it.
    f64 attack = 0.005, decay = 0, sustain = 1, release = 0.01;
    f64 pan = 0, amp = 1;
    u32 seed = 1;
    f64 wobble = 0; // depth of a slow amplitude wobble, whole cycles over the voice
};

// A note sequence: voices made from the template, one per note.
struct Sequence {
    // Note i starts at at + step * i, so notes overlap when dur is longer than step.
    f64 at = 0, step = 0.25, dur = 0.2;
    std::vector<std::string> notes;
    Voice tmpl;
};

// Returns false in every case, so a caller can report and leave in one statement; err must not be
// null.
bool Fail(std::string* err, s32 line, const std::string& why) {
    *err = "line " + std::to_string(line) + ": " + why;
    return false;
}

// The whole word must be a finite number: "12x", "inf" and "nan" are refused. The empty word needs
// its own test, since strtod stops at once on its terminator.
bool Num(const std::string& w, f64* v) {
    char* end = nullptr;
    *v = std::strtod(w.c_str(), &end);
    return !w.empty() && end && *end == 0 && std::isfinite(*v);
}

// "A4", "Cs5" (sharp), "Eb3" (flat) or a MIDI number; "-" is a rest (-1).
bool NoteFreq(const std::string& n, f64* hz) {
    if (n == "-") {
        *hz = -1;
        return true;
    }
    f64 midi;
    // A number may be fractional: 69.5 is a quarter tone above A4.
    if (Num(n, &midi)) {
        if (midi < 0 || midi > 127) return false;
    } else {
        // A letter's position is its distance from C in semitones: D is at 2, F at 5, B at 11. The
        // spaces are the black keys, so a space must be refused as a name.
        static const char* kNames = "C D EF G A B";
        if (n.size() < 2) return false;
        const char* p = std::strchr(kNames, n[0]);
        if (!p || n[0] == ' ') return false;
        s32 semis = s32(p - kNames);
        size_t i = 1;
        if (n[i] == 's')
            semis++, i++;
        else if (n[i] == 'b')
            semis--, i++;
        f64 octave;
        if (!Num(n.substr(i), &octave) || octave < -1 || octave > 9) return false;
        // A4 is (4 + 1) * 12 + 9 = 69, which gives 440 Hz. A flat may cross the octave: Cb4 is 59,
        // the same as B3.
        midi = (octave + 1) * 12 + semis;
    }
    *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

// The release is a factor counted back from the voice's end, so it scales whatever stage it
// overlaps. With attack 0.1, decay 0, sustain 1, release 0.1 and dur 0.15, t = 0.075 gives 0.75 *
// 0.75 = 0.5625.
f64 Envelope(const Voice& v, f64 t) {
    f64 e;
    // A decay of 0 cannot divide by zero: its branch needs t at or past attack yet below attack +
    // decay.
    if (t < v.attack)
        e = v.attack > 0 ? t / v.attack : 1;
    else if (t < v.attack + v.decay)
        e = 1 - (1 - v.sustain) * (t - v.attack) / v.decay;
    else
        e = v.sustain;
    const f64 left = v.dur - t;
    if (v.release > 0 && left < v.release) e *= left > 0 ? left / v.release : 0;
    return e;
}

// Adds one voice to a bus of one or two equally long channels and drops what runs past the end.
// Phase, filter and noise state start afresh here, so a voice's samples do not depend on the other
// voices.
void Mix(const Voice& v, u32 rate, std::vector<std::vector<f64>>* bus) {
    const size_t first = size_t(std::llround(v.at * rate));
    const size_t n = size_t(std::llround(v.dur * rate));
    const size_t len = (*bus)[0].size();
    // Equal-power panning: the squares of left and right add up to 1, so the middle gives each
    // side 0.707. Mono ignores pan.
    const f64 left = bus->size() == 2 ? std::sqrt((1 - v.pan) / 2) : 1;
    const f64 right = std::sqrt((1 + v.pan) / 2);
    f64 phase = 0, lp = 0, hpIn = 0, hpOut = 0;
    u32 state = v.seed ? v.seed : 1;
    // The wobble: about 3 Hz, whole cycles over the voice so a loop joins,
    // its phase from the seed.
    const f64 wobbleHz = std::max(1.0, std::round(v.dur * 3.0)) / v.dur;
    // The product wraps modulo 2^32; its top 24 bits over 2^24 give a phase from 0 to just below
    // 1.
    const f64 wobblePhase = f64((v.seed * 2654435761u) >> 8) / f64(1u << 24);
    // One-pole coefficients. A low-pass of 4000 Hz at a rate of 32000 gives 0.544; with no
    // low-pass the 1 makes lp equal the white noise.
    const f64 aLow = v.lowpass > 0 ? 1 - std::exp(-2 * kPi * v.lowpass / rate) : 1;
    const f64 aHigh = v.highpass > 0 ? std::exp(-2 * kPi * v.highpass / rate) : 0;
    for (size_t i = 0; i < n && first + i < len; i++) {
        const f64 t = f64(i) / rate;
        // The sweep keeps equal ratios over equal times: from 200 to 800 Hz it passes 400 Hz
        // halfway.
        const f64 f = v.to > 0 ? v.freq * std::pow(v.to / v.freq, t / v.dur) : v.freq;
        f64 s = 0;
        for (const Partial& p : v.partials)
            s += p.amp * std::sin(2 * kPi * p.mult * phase);
        // Adding up the momentary frequency gives a sweep its right pitch, which f * t would not.
        phase += f / rate;
        phase -= std::floor(phase);
        if (v.noiseAmp > 0) {
            // A linear congruential step modulo 2^32; the state read as signed and divided by 2^31
            // lies from -1 to just below 1.
            state = state * 1664525u + 1013904223u;
            const f64 white = f64(s32(state)) / 2147483648.0;
            lp += aLow * (white - lp);
            f64 out = lp;
            if (v.highpass > 0) {
                hpOut = aHigh * (hpOut + out - hpIn);
                hpIn = out;
                out = hpOut;
            }
            s += v.noiseAmp * out;
        }
        if (v.wobble > 0) s *= 1 + v.wobble * std::sin(2 * kPi * (wobbleHz * t + wobblePhase));
        s *= v.amp * Envelope(v, t);
        (*bus)[0][first + i] += s * left;
        if (bus->size() == 2) (*bus)[1][first + i] += s * right;
    }
}

} // namespace

// On failure out's rate may already have changed, but its channels are assigned only on success.
// Errors found after parsing carry the number of the last line.
bool Render(const std::string& text, Sound* out, std::string* err) {
    u32 channels = 2;
    f64 length = -1, gain = 1, loopHz = 0, engineHz = 0;
    std::vector<Voice> voices;
    std::vector<Sequence> seqs;
    // At most one of cur and seq is set. Each points at the last element of its vector, which a
    // push_back may move, so a statement that adds an element must set both again.
    Voice* cur = nullptr;
    Sequence* seq = nullptr;
    std::istringstream in(text);
    std::string raw;
    s32 lineNo = 0;
    while (std::getline(in, raw)) {
        lineNo++;
        if (size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream ls(raw);
        std::vector<std::string> w;
        for (std::string t; ls >> t;)
            w.push_back(t);
        if (w.empty()) continue;
        std::vector<f64> v(w.size(), 0);
        // True if lo to hi words follow the keyword and all are numbers. Values keep the index of
        // their word, so v[1] is the first argument.
        auto nums = [&](size_t lo, size_t hi) {
            if (w.size() - 1 < lo || w.size() - 1 > hi) return false;
            for (size_t i = 1; i < w.size(); i++)
                if (!Num(w[i], &v[i])) return false;
            return true;
        };
        const std::string& k = w[0];
        Voice* target = seq ? &seq->tmpl : cur;
        // Handled before the general number check, since note names are not numbers. Several seq
        // lines in one block append to the same list.
        if (k == "seq") {
            if (!seq) return Fail(err, lineNo, "seq outside a notes block");
            for (size_t i = 1; i < w.size(); i++) {
                f64 hz;
                if (!NoteFreq(w[i], &hz)) return Fail(err, lineNo, "bad note " + w[i]);
                seq->notes.push_back(w[i]);
            }
            continue;
        }
        if (k == "seed") {
            if (!nums(1, 1) || !target || v[1] < 0 || v[1] > 4294967295.0)
                return Fail(err, lineNo, "seed N in a voice");
            target->seed = u32(v[1]);
            continue;
        }
        // Past this check all arguments are parsed, and the branches test only count and range,
        // the count first so that v is not indexed past its end.
        if (!nums(0, 4)) return Fail(err, lineNo, "bad number in '" + raw + "'");
        if (k == "rate" && w.size() == 2 && v[1] >= 8000 && v[1] <= 96000) {
            out->rate = u32(v[1]);
        } else if (k == "channels" && w.size() == 2 && (v[1] == 1 || v[1] == 2)) {
            channels = u32(v[1]);
        } else if (k == "length" && w.size() == 2 && v[1] > 0 && v[1] <= kMaxSeconds) {
            length = v[1];
        } else if (k == "gain" && w.size() == 2 && v[1] >= 0 && v[1] <= 16) {
            gain = v[1];
        } else if (k == "loopcycles" && w.size() == 2 && v[1] > 0 && v[1] < 20000) {
            loopHz = v[1];
        } else if (k == "tone" && w.size() == 3 && v[1] >= 0 && v[2] > 0 && v[1] + v[2] <= kMaxSeconds) {
            voices.push_back({});
            cur = &voices.back();
            cur->at = v[1];
            cur->dur = v[2];
            seq = nullptr;
        } else if (k == "engine" && (w.size() == 2 || w.size() == 3) && v[1] >= 300 && v[1] <= 15000 &&
                   (w.size() == 2 || (v[2] > 0 && v[2] <= kMaxSeconds))) {
            // A firing tone: four firings a turn, harmonics 2-8 falling off,
            // no subharmonic, a slow wobble and a little noise; the sound is
            // cut to whole cycles so it loops.
            voices.push_back({});
            cur = &voices.back();
            cur->dur = w.size() == 3 ? v[2] : 1.0;
            // Turns a minute over 60, times four firings, is a division by 15: 3000 gives 200 Hz.
            cur->freq = v[1] / 15.0;
            for (s32 h = 1; h <= 8; h++)
                cur->partials.push_back({f64(h), 0.5 / std::pow(f64(h), 1.2)});
            cur->noiseAmp = 0.03;
            cur->lowpass = 4000;
            // A fade at either end would be heard where the loop joins.
            cur->attack = cur->release = 0;
            cur->wobble = 0.08;
            engineHz = cur->freq;
            // An earlier length line is kept, and a later one replaces this value.
            if (length < 0) length = cur->dur;
            seq = nullptr;
        } else if (k == "notes" && w.size() == 4 && v[1] >= 0 && v[2] > 0 && v[3] > 0 &&
                   v[3] <= kMaxSeconds) {
            seqs.push_back({});
            seq = &seqs.back();
            seq->at = v[1];
            seq->step = v[2];
            seq->dur = v[3];
            cur = nullptr;
        } else if (!target) {
            return Fail(err, lineNo, "'" + k + "' outside a tone or notes block, or bad values");
        } else if (k == "freq" && (w.size() == 2 || w.size() == 3) && v[1] > 0 && v[1] < 20000 &&
                   (w.size() == 2 || (v[2] > 0 && v[2] < 20000))) {
            target->freq = v[1];
            target->to = w.size() == 3 ? v[2] : 0;
        } else if (k == "partial" && w.size() == 3 && v[1] > 0 && v[1] <= 64 && std::fabs(v[2]) <= 1) {
            target->partials.push_back({v[1], v[2]});
        } else if (k == "noise" && w.size() >= 3 && w.size() <= 4 && v[1] >= 0 && v[1] <= 1 && v[2] >= 0 &&
                   v[2] < out->rate / 2.0 && (w.size() == 3 || (v[3] >= 0 && v[3] < out->rate / 2.0))) {
            target->noiseAmp = v[1];
            target->lowpass = v[2];
            target->highpass = w.size() == 4 ? v[3] : 0;
        } else if (k == "env" && w.size() == 5 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 && v[3] <= 1 &&
                   v[4] >= 0) {
            target->attack = v[1];
            target->decay = v[2];
            target->sustain = v[3];
            target->release = v[4];
        } else if (k == "pan" && w.size() == 2 && v[1] >= -1 && v[1] <= 1) {
            target->pan = v[1];
        } else if (k == "amp" && w.size() == 2 && v[1] >= 0 && v[1] <= 1) {
            target->amp = v[1];
        } else {
            return Fail(err, lineNo, "unknown statement or bad values: '" + raw + "'");
        }
    }
    for (const Sequence& s : seqs)
        for (size_t i = 0; i < s.notes.size(); i++) {
            f64 hz;
            NoteFreq(s.notes[i], &hz);
            // A rest adds no voice, but i still advances, so the next note keeps its place.
            if (hz < 0) continue;
            Voice n = s.tmpl;
            n.at = s.at + s.step * f64(i);
            n.dur = s.dur;
            n.freq = hz;
            n.to = 0;
            // A different seed for each note varies the noise between notes while the result stays
            // repeatable.
            n.seed = s.tmpl.seed + u32(i);
            if (n.at + n.dur > kMaxSeconds) return Fail(err, lineNo, "the notes run past ten minutes");
            voices.push_back(n);
        }
    if (voices.empty()) return Fail(err, lineNo, "nothing sounds: no tone or note");
    for (Voice& v : voices)
        if (v.partials.empty() && v.noiseAmp == 0) v.partials.push_back({1, 1});
    if (length < 0) {
        length = 0;
        for (const Voice& v : voices)
            length = std::max(length, v.at + v.dur);
    }
    size_t frames = size_t(std::llround(length * out->rate));
    if (loopHz <= 0) loopHz = engineHz;
    if (loopHz > 0) {
        // A whole number of cycles of loopHz, so a loop of the whole sound
        // joins: of the counts near the length, the one whose cycles end
        // nearest a whole sample.
        const f64 near = std::max(1.0, std::round(length * loopHz));
        // At 32000 Hz, loopHz 440 and length 0.09, the search starts at 40 cycles, or 2909.09
        // samples, and settles on 44, exactly 3200. The starting error of 2 lets the first count
        // win, and the 1e-9 margin keeps the shorter count on a tie.
        f64 cycles = near, bestErr = 2;
        for (f64 c = near; c < near + 64; c++) {
            const f64 x = c * out->rate / loopHz;
            const f64 e = std::fabs(x - std::round(x));
            if (e < bestErr - 1e-9) {
                bestErr = e;
                cycles = c;
            }
        }
        frames = size_t(std::llround(cycles * out->rate / loopHz));
        // The wobble fits whole cycles into dur, so dur must match the final length or the swing
        // would not join at the loop.
        for (Voice& v : voices)
            if (v.wobble > 0) v.dur = f64(frames) / out->rate;
    }
    if (frames == 0) return Fail(err, lineNo, "the sound is shorter than one sample");
    std::vector<std::vector<f64>> bus(channels, std::vector<f64>(frames, 0.0));
    for (const Voice& v : voices)
        Mix(v, out->rate, &bus);
    out->channels.assign(channels, std::vector<s16>(frames));
    for (u32 c = 0; c < channels; c++)
        for (size_t i = 0; i < frames; i++) {
            // Clipping waits until all voices are summed, so a gain below 1 can bring a bus above
            // full scale back into range.
            const f64 s = std::round(bus[c][i] * gain * 32767.0);
            out->channels[c][i] = s16(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
        }
    return true;
}

bool NoteHz(const std::string& note, f64* hz) {
    return NoteFreq(note, hz);
}

// Writes byte by byte, so the little-endian result does not depend on the host. The other channels
// must be at least as long as the first.
std::vector<u8> WavBytes(const Sound& s) {
    const u32 ch = u32(s.channels.size()), frames = ch ? u32(s.channels[0].size()) : 0;
    const u32 data = frames * ch * 2;
    std::vector<u8> b;
    b.reserve(44 + size_t(data));
    auto put32 = [&](u32 v) {
        for (s32 i = 0; i < 4; i++)
            b.push_back(u8(v >> (8 * i)));
    };
    auto put16 = [&](u32 v) {
        b.push_back(u8(v));
        b.push_back(u8(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (s32 i = 0; i < 4; i++)
            b.push_back(u8(t[i]));
    };
    tag("RIFF");
    // The size leaves out the RIFF tag and itself: 44 + data - 8.
    put32(36 + data);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(ch);
    put32(s.rate);
    put32(s.rate * ch * 2);
    put16(ch * 2);
    put16(16);
    tag("data");
    put32(data);
    for (u32 i = 0; i < frames; i++)
        for (u32 c = 0; c < ch; c++)
            put16(u16(s.channels[c][i]));
    return b;
}

} // namespace sndsynth
