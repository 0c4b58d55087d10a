// Host layer of the remote-speaker encoder: 16-bit PCM in, 4-bit ADPCM out
// (two samples a byte). The host has no remote speakers, so the encoder is a
// recorded stand-in whose output is silence.
#pragma once

#include "types.h"

enum : u32 { WENC_FLAG_FIRST = 1, WENC_FLAG_CONT = 0 };

// Encoder state kept between the packets of one stream.
struct WENCInfo {
    s32 state[8];
};

// Encodes `samples` samples into (samples + 1) / 2 bytes of `out` and returns
// that count; WENC_FLAG_FIRST starts a new stream. Recorded in the call log.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 samples, u8* out);
