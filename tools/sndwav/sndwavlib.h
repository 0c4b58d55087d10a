// Measures of a sound: the fundamental and level over time, and the level
// at given frequencies.
#pragma once

#include "types.h"

#include <vector>

namespace sndwav {

struct Frame {
    f64 time; // seconds, the window's start
    f64 hz;   // 0: unvoiced
    f64 rms;  // 0..1 of full scale
};

// Windows of `window` samples every `hop`, the fundamental searched between
// lo and hi Hz by normalised autocorrelation with a parabolic peak.
std::vector<Frame> Track(const std::vector<f64>& mono, u32 rate, u32 window, u32 hop, f64 lo, f64 hi);
// The RMS level (0..1 of full scale) of the samples; 0 when there are none.
f64 Rms(const std::vector<f64>& mono);
// The amplitude (0..1 of full scale) of a sine at hz in the samples.
f64 Level(const std::vector<f64>& mono, u32 rate, f64 hz);

} // namespace sndwav
