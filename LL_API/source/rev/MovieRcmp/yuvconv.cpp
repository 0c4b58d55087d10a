// Movie frame conversion: table-driven colour for textures, a plain byte
// shuffle for the frame buffer.
#include "YuvConv.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "yuvtables.h"

namespace {

// The three table sums of one pixel, before clamping.
struct Chroma {
    s32 r, g, b;
};

inline Chroma ChromaOf(u8 u, u8 v) {
    return {lutcb[u].r + lutcr[v].r, lutcb[u].g + lutcr[v].g, lutcb[u].b + lutcr[v].b};
}

inline void PutBGR(char* d, u8 y, const Chroma& c) {
    s32 l = luty[y].r;
    d[0] = char(YuvClamp(l + c.b));
    d[1] = char(YuvClamp(l + c.g));
    d[2] = char(YuvClamp(l + c.r));
}

} // namespace

void _yuvtoRGBA32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        Chroma c = ChromaOf(*u, *v);
        PutBGR(d, y[0], c);
        d[3] = char(255);
        PutBGR(d + 4, y[1], c);
        d[7] = char(255);
    }
}

void _yuvtoRGB32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        Chroma c = ChromaOf(*u, *v);
        PutBGR(d, y[0], c);
        PutBGR(d + 4, y[1], c);
    }
}

// An alpha movie's brightness becomes texture alpha: the pixel's red.
void _yuvtoA32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        s32 cr = lutcb[*u].r + lutcr[*v].r;
        d[3] = char(YuvClamp(luty[y[0]].r + cr));
        d[7] = char(YuvClamp(luty[y[1]].r + cr));
    }
}

s32 YUV_convert_RGBA(void* y, void* u, void* v, s32 ystride, s32 width, s32 height, void* dest,
                     s32 deststride, s32 iType) {
    if (ystride & 1) return 2;
    if (deststride % 8 != 0) return 3;
    uintptr_t addr = reinterpret_cast<uintptr_t>(dest);
    if (addr & 3) return 4;
    char* d = static_cast<char*>(dest);
    s32 n;
    if (addr & 7) {
        // Four past an 8-byte boundary: the first slot is skipped.
        d += 4;
        n = (width - 1) & ~1;
    } else {
        n = width & ~1;
    }
    if (n < 2 || height < 1) return 0;
    void (*row)(u8*, u8*, u8*, char*, char*) = iType == 0   ? _yuvtoRGBA32_C
                                               : iType == 1 ? _yuvtoRGB32_C
                                               : iType == 2 ? _yuvtoA32_C
                                                            : nullptr;
    u8* py = static_cast<u8*>(y);
    u8* pu = static_cast<u8*>(u);
    u8* pv = static_cast<u8*>(v);
    for (s32 r = 0; r < height; r++) {
        if (row) row(py, pu, pv, d, d + s64(n) * 4);
        py += ystride;
        if (r & 1) {
            pu += ystride / 2;
            pv += ystride / 2;
        }
        d += deststride;
    }
    return 0;
}

// The host's frame buffer is ordinary memory: written directly, two pixels
// per 32-bit word in the order Y0, U, Y1, V.
s32 YUV_convertFull(u8** buffer, s32 x, s32 y, s32 stride, s32 videowidth, s32 videoheight, void* fb) {
    if (videoheight < 1) return 0;
    const u8* yp = buffer[0];
    const u8* up = buffer[1];
    const u8* vp = buffer[2];
    s32 pairs = videowidth / 2;
    for (s32 r = 0; r < videoheight; r++) {
        u8* d = static_cast<u8*>(fb) + (s64(y + r) * stride + x) * 2;
        const u8* ly = yp + s64(r) * videowidth;
        const u8* lu = up + s64(r / 2) * pairs;
        const u8* lv = vp + s64(r / 2) * pairs;
        // Words assembled so their bytes land in memory as Y0, U, Y1, V;
        // two pairs a step on a little-endian host.
        s32 i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 1 < pairs; i += 2) {
                u64 w = u64(ly[2 * i]) | u64(lu[i]) << 8 | u64(ly[2 * i + 1]) << 16 | u64(lv[i]) << 24 |
                        u64(ly[2 * i + 2]) << 32 | u64(lu[i + 1]) << 40 | u64(ly[2 * i + 3]) << 48 |
                        u64(lv[i + 1]) << 56;
                std::memcpy(d + 4 * i, &w, 8);
            }
        }
        for (; i < pairs; i++) {
            u32 w = u32(ly[2 * i]) | u32(lu[i]) << 8 | u32(ly[2 * i + 1]) << 16 | u32(lv[i]) << 24;
            if constexpr (std::endian::native == std::endian::big)
                w = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
            std::memcpy(d + 4 * i, &w, 4);
        }
    }
    return 0;
}
