// Sound synthesiser: deterministic PCM16 sounds from a text description
// (partials, filtered noise, envelopes, sweeps, note sequences, pan and
// mixing). The format is in README.md. The same text gives the same
// samples on every machine: double arithmetic in a fixed order, a seeded
// integer noise generator, no clock.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace sndsynth {

struct Sound {
    u32 rate = 32000;
    std::vector<std::vector<s16>> channels; // 1 or 2
};

// Renders a description; false with a reason naming the line.
bool Render(const std::string& text, Sound* out, std::string* err);
// The frequency of a note: "A4", "Cs5" (sharp), "Eb3" (flat) or a MIDI
// number; -1 for a rest ("-"). False for anything else.
bool NoteHz(const std::string& note, f64* hz);
// A PCM16 WAV file of the sound.
std::vector<u8> WavBytes(const Sound& s);

} // namespace sndsynth
