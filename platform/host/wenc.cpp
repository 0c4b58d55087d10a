// Host remote-speaker encoder: recorded, silent.
#include "wenc.h"

#include "hostlog.h"

#include <cstring>
#include <string>

// Ignores the input sound and writes zeros, one byte per two samples rounded up: 5 samples give 3
// bytes. No samples or no output gives 0.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16*, s32 samples, u8* out) {
    PlatformHostLogCall("WENCGetEncodeData(" + std::to_string(flag) + ", " + std::to_string(samples) + ")");
    if (samples <= 0 || !out) return 0;
    if (info && flag == WENC_FLAG_FIRST) std::memset(info, 0, sizeof *info);
    s32 bytes = (samples + 1) / 2;
    std::memset(out, 0, size_t(bytes));
    return bytes;
}
