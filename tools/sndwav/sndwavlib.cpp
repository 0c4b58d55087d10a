/*
 * Measures samples held as doubles: pitch and level window by window, the RMS level of a stretch,
 * and the strength of one frequency. Track compares each window with shifted copies of itself,
 * while Level correlates the samples with a cosine and a sine. The functions share no state and
 * need no order of calls.
 */
#include "sndwavlib.h"

#include <cmath>

namespace sndwav {

namespace {
constexpr f64 kPi = 3.14159265358979323846;
constexpr f64 kVoiced = 0.6; // a correlation below this is no pitch
} // namespace

std::vector<Frame> Track(const std::vector<f64>& x, u32 rate, u32 window, u32 hop, f64 lo, f64 hi) {
    std::vector<Frame> out;
    const u32 minLag = u32(std::max(1.0, std::floor(rate / hi)));
    const u32 maxLag = u32(std::ceil(rate / lo));
    // Only whole windows are measured, so a shorter input gives no frames. hop must not be 0, or
    // the loop would not end.
    for (size_t at = 0; at + window <= x.size(); at += hop) {
        const f64* w = x.data() + at;
        f64 energy = 0;
        for (u32 i = 0; i < window; i++)
            energy += w[i] * w[i];
        Frame f = {f64(at) / rate, 0, std::sqrt(energy / window)};
        if (maxLag + 1 < window && energy > 0) {
            std::vector<f64> r(maxLag + 2, 0);
            // One more lag at each end gives the peak test its neighbours.
            for (u32 k = minLag - 1 > 0 ? minLag - 1 : 1; k <= maxLag + 1; k++) {
                f64 num = 0, a = 0, b = 0;
                for (u32 i = 0; i + k < window; i++) {
                    num += w[i] * w[i + k];
                    a += w[i] * w[i];
                    b += w[i + k] * w[i + k];
                }
                r[k] = a > 0 && b > 0 ? num / std::sqrt(a * b) : 0;
            }
            f64 best = 0;
            for (u32 k = minLag; k <= maxLag; k++)
                best = std::max(best, r[k]);
            // The shortest lag near the best peak: no octave below the pitch.
            for (u32 k = minLag; k <= maxLag && best >= kVoiced; k++) {
                if (r[k] < 0.95 * best || r[k] < r[k - 1] || r[k] < r[k + 1]) continue;
                // For 0.8, 1.0 and 0.9 den is -0.3 and the peak moves 0.167 towards the larger
                // neighbour.
                const f64 den = r[k - 1] - 2 * r[k] + r[k + 1];
                const f64 shift = den != 0 ? 0.5 * (r[k - 1] - r[k + 1]) / den : 0;
                f.hz = rate / (k + shift);
                break;
            }
        }
        out.push_back(f);
    }
    return out;
}

f64 Rms(const std::vector<f64>& x) {
    f64 sum = 0;
    for (f64 v : x)
        sum += v * v;
    return x.empty() ? 0 : std::sqrt(sum / f64(x.size()));
}

f64 Level(const std::vector<f64>& x, u32 rate, f64 hz) {
    if (x.empty()) return 0;
    f64 re = 0, im = 0;
    for (size_t i = 0; i < x.size(); i++) {
        const f64 ph = 2 * kPi * hz * f64(i) / rate;
        re += x[i] * std::cos(ph);
        im -= x[i] * std::sin(ph);
    }
    // A sine of amplitude A sums to about A * n / 2, hence the factor 2.
    return 2 * std::sqrt(re * re + im * im) / f64(x.size());
}

} // namespace sndwav
