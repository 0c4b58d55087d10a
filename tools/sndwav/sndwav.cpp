// sndwav track IN.wav [--window N] [--hop N] [--band LO HI]
//     time, fundamental (0 unvoiced) and RMS per window
// sndwav tone IN.wav [--from S] [--to S] HZ...
//     the level at each frequency, over the whole file or a stretch of it
// sndwav level IN.wav [--from S] [--to S]
//     the RMS level of the whole file or a stretch of it
#include "sndbanklib.h"
#include "sndwavlib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: sndwav track IN.wav [--window N] [--hop N] [--band LO HI]\n"
                         "       sndwav tone IN.wav [--from S] [--to S] HZ...\n"
                         "       sndwav level IN.wav [--from S] [--to S]\n");
    return 1;
}

// The whole argument must be a finite number, so "3s" is refused. Testing *s catches the empty
// string, for which strtod stops at once on the terminator.
bool Number(const char* s, f64* v) {
    char* end = nullptr;
    *v = std::strtod(s, &end);
    return *s && end && *end == 0 && std::isfinite(*v);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    if (cmd != "track" && cmd != "tone" && cmd != "level") return Usage();
    std::vector<std::vector<s16>> chans;
    u32 rate = 0;
    std::string why;
    if (!SndWavRead(argv[2], &chans, &rate, &why)) {
        std::fprintf(stderr, "sndwav: %s\n", why.c_str());
        return 1;
    }
    // The code below divides by the rate and reads chans[0], so both are needed first.
    if (rate == 0 || chans.empty()) {
        std::fprintf(stderr, "sndwav: %s: no samples\n", argv[2]);
        return 1;
    }
    // The channels are averaged: two equal ones keep their level and two opposite ones cancel.
    // None may be longer than the first, which sets the size.
    std::vector<f64> mono(chans[0].size(), 0);
    for (const auto& c : chans)
        for (size_t i = 0; i < c.size(); i++)
            mono[i] += c[i] / 32768.0 / f64(chans.size());
    // window and hop are in samples, lo and hi in Hz, from and to in seconds; a negative to means
    // the end of the file.
    f64 window = 2048, hop = 1024, lo = 50, hi = 2000, from = 0, to = -1;
    std::vector<f64> tones;
    for (int i = 3; i < argc; i++) {
        const std::string a = argv[i];
        f64 v = 0, w = 0;
        // An option counts only for a command that uses it, and a missing or out-of-range value
        // falls through to the error at the end of the chain.
        if (cmd == "track" && (a == "--window" || a == "--hop") && i + 1 < argc && Number(argv[i + 1], &v) &&
            v >= 16 && v <= 1 << 20) {
            (a == "--window" ? window : hop) = std::floor(v);
            i++;
        } else if (cmd == "track" && a == "--band" && i + 2 < argc && Number(argv[i + 1], &v) &&
                   Number(argv[i + 2], &w) && v > 0 && w > v && w < rate / 2.0) {
            lo = v;
            hi = w;
            i += 2;
        } else if (cmd != "track" && (a == "--from" || a == "--to") && i + 1 < argc &&
                   Number(argv[i + 1], &v) && v >= 0) {
            (a == "--from" ? from : to) = v;
            i++;
        } else if (cmd == "tone" && Number(a.c_str(), &v) && v > 0 && v < rate / 2.0) {
            tones.push_back(v);
        } else {
            std::fprintf(stderr, "sndwav: bad argument %s\n", a.c_str());
            return Usage();
        }
    }
    if (cmd == "track") {
        for (const sndwav::Frame& f : sndwav::Track(mono, rate, u32(window), u32(hop), lo, hi))
            std::printf("%.4f %.2f %.5f\n", f.time, f.hz, f.rms);
        return 0;
    }
    if (cmd == "tone" && tones.empty()) return Usage();
    // Clamped as a double before the cast, since converting a value too large for size_t is
    // undefined. At 32000 Hz, --from 0.5 starts at sample 16000.
    const size_t a = std::min(mono.size(), size_t(std::min(from * rate, f64(mono.size()))));
    const size_t b =
        to < 0 ? mono.size() : std::min(mono.size(), size_t(std::min(to * rate, f64(mono.size()))));
    // An end before the start gives an empty stretch instead of a reversed range.
    const std::vector<f64> part(mono.begin() + a, mono.begin() + std::max(a, b));
    if (cmd == "level") {
        if (part.empty()) {
            std::fprintf(stderr, "sndwav: %s: no samples between %g and %g s\n", argv[2], from,
                         to < 0 ? f64(mono.size()) / rate : to);
            return 1;
        }
        const f64 rms = sndwav::Rms(part);
        // Silence has no finite level in decibels, so it prints -999.0; an RMS of 0.5 prints -6.0.
        std::printf("%.6f %.1f\n", rms, rms > 0 ? 20 * std::log10(rms) : -999.0);
        return 0;
    }
    // An empty stretch is no error here: Level returns 0 for it.
    for (f64 hz : tones) {
        const f64 level = sndwav::Level(part, rate, hz);
        std::printf("%.2f %.6f %.1f\n", hz, level, level > 0 ? 20 * std::log10(level) : -999.0);
    }
    return 0;
}
