// Writers of the mixer's codec data: the XA encoder, the MT encoder and the
// MT frame packer (fields as given), splice maps for the time stretch, and
// mono 16-bit WAV files. Decoding goes through the engine's own decoders.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace sndcodec {

// ---------------------------------------------------------------- WAV
bool ReadWav(const std::vector<u8>& file, std::vector<s16>* pcm, u32* rate, std::string* err);
std::vector<u8> WriteWav(const std::vector<s16>& pcm, u32 rate);

// ---------------------------------------------------------------- XA
// 15-byte ADPCM blocks of 28 samples (filters 0-3 and shifts 0-12 searched
// per block with the decoder in the loop), or 61-byte raw blocks.
// h1, h2: the history the decoder starts from.
std::vector<u8> XaEncode(const std::vector<s16>& pcm, bool raw, f32 h1 = 0.0f, f32 h2 = 0.0f);
std::vector<f32> XaDecode(const std::vector<u8>& data, s32 samples);

// ---------------------------------------------------------------- MT
struct MtHeader {
    u32 reduced = 0;
    u32 thresholdCode = 0; // threshold = 32 - code
    u32 gainBase = 0;      // gain[0] = 8 x (base + 1)
    u32 gainStep = 63;     // ratio = 1.04 + 0.001 x step
};
struct MtSubframe {
    u32 lag = 0;       // lag - 108
    u32 pitchGain = 0; // x / 15
    u32 gain = 0;      // index into the gain table
    u32 phase = 0, fill = 1;
    std::vector<s32> pulses; // 108 values (54 in reduced streams); ternary: -2, 0, 2
};
struct MtFrame {
    u32 refl[12] = {0, 0, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32}; // table indices: every coefficient 0
    MtSubframe sub[4];
    bool hasPatch = false;
    s16 patchOffset = 0;
    std::vector<s16> patch;
    u8 marker = 0; // the marker byte written before the frame (0xEE when it has a patch)
};
// Version 1: marker, frame, [patch], marker, frame, ...; version 0: bare
// frames bit after bit. The first frame carries the stream header.
std::vector<u8> MtPack(const MtHeader& header, const std::vector<MtFrame>& frames, s32 version,
                       bool withHeader = true);
// Parses the mtpack text; false with a reason naming the line.
bool MtPackText(const std::string& text, std::vector<u8>* out, s32* samples, std::string* err);

struct MtOptions {
    s32 version = 1;
};
// Whole frames: the input is padded with silence to a multiple of 432.
std::vector<u8> MtEncode(const std::vector<s16>& pcm, const MtOptions& options, s32* samples);
// The frames MtEncode packs, with their stream header.
std::vector<MtFrame> MtEncodeFrames(const std::vector<s16>& pcm, MtHeader* header);
std::vector<f32> MtDecode(const std::vector<u8>& data, s32 samples, s32 version);

// ---------------------------------------------------------------- splice maps
// Units of L frames (L even, 2 to 510): byte 1 = L / 2, frame count, then one
// offset per unit, chosen at the best correlation of the unit with itself
// shifted by L/2 to L frames.
std::vector<u8> SpliceMap(const std::vector<s16>& pcm, s32 unit);

f64 SnrDb(const std::vector<s16>& ref, const std::vector<f32>& got);

} // namespace sndcodec
