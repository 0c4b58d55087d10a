// Sound bank writer: builds bank images from a text description, dumps them
// back to text, and encodes DSP ADPCM. The format is in README.md.
#pragma once

#include "types.h"

#include <string>
#include <vector>

// One channel of DSP ADPCM: 8-byte frames, the 16 coefficients (4.11), the
// first frame's predictor-and-scale byte and the decoder's state at the loop
// start.
struct SndAdpcmChannel {
    std::vector<u8> frames;
    s16 coefs[16];
    u8 initialPs;
    u8 loopPs;
    s16 loopYn1, loopYn2;
};

// Encodes n samples; loopStart < 0 for none. The encoder decodes as it goes,
// so each frame's predictor and scale are the ones that decode closest.
void SndAdpcmEncode(const s16* pcm, u32 n, s32 loopStart, SndAdpcmChannel* out);
// Decodes n samples (the DSP's rule), for tests and the dump.
void SndAdpcmDecode(const SndAdpcmChannel& ch, u32 n, s16* out);

// Reads a PCM16 WAV file (1 to 6 channels), deinterleaved; false with the
// reason for anything else.
bool SndWavRead(const std::string& path, std::vector<std::vector<s16>>* chans, u32* rate, std::string* err);

// Builds a bank. Sample files are read relative to baseDir. false with err
// naming the line on a bad description.
bool SndBankBuild(const std::string& text, const std::string& baseDir, std::vector<u8>* out,
                  std::string* err);
// Text that builds the same bytes again.
std::string SndBankDump(const std::vector<u8>& image);
