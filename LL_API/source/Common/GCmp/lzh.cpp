// "LZH1": the codec descriptor, its start-up and shut-down, and the helpers
// its encoder and decoder share. Each job keeps its whole state in its own
// record, so jobs on the main and the disc thread run side by side.
#include "lzh.h"

#include "System.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool _LZHActive = false;
std::atomic<u32> _LZHJobs{0};

u32 _LZHInit(void) {
    if (_LZHActive) return SysSetLastErrorFunc(SYS_ERRCODE(SYS_MODULE_GCMP, SYS_ERR_ALREADYACTIVE));
    _LZHActive = true;
    return 0;
}

u32 _LZHShutdown(void) {
    if (!_LZHActive || _LZHJobs.load())
        return SysSetLastErrorFunc(SYS_ERRCODE(SYS_MODULE_GCMP, SYS_ERR_NOTACTIVE));
    _LZHActive = false;
    return 0;
}

} // namespace

void _LZHJobStarted(void) {
    _LZHJobs.fetch_add(1);
}
void _LZHJobStopped(void) {
    _LZHJobs.fetch_sub(1);
}

const GCmpType_t _GCmpLzhType = {FourCC('L', 'Z', 'H', '1'),
                                 GCMP_FLAG_BUILTIN | GCMP_FLAG_BLOCK,
                                 _LZHCoStart,
                                 _LZHCoProcess,
                                 _LZHCoStop,
                                 _LZHDecStart,
                                 _LZHDecProcess,
                                 _LZHDecStop,
                                 _LZHInit,
                                 _LZHShutdown};

namespace lzh {

u32 Adler32(u32 adler, const u8* p, u32 n) {
    // In runs of 32 bytes, b grows by 32 a plus the bytes weighted 32 down
    // to 1, and a by their sum.
    constexpr u32 kRun = 32;
    u32 a = adler & 0xFFFF, b = adler >> 16;
    while (n) {
        u32 k = n < kAdlerChunk ? n : kAdlerChunk / kRun * kRun;
        n -= k;
#if defined(__SSE2__)
        if (k >= kRun) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i hiWeights = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
            const __m128i hiWeights2 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
            const __m128i loWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i loWeights2 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            // prefix sums, over the runs, the byte sum of the runs before each.
            __m128i sums = zero, weighted = zero, prefix = zero;
            u32 runs = 0;
            for (; k >= kRun; k -= kRun, p += kRun, runs++) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                prefix = _mm_add_epi32(prefix, sums);
                sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), hiWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), hiWeights2));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(y, zero), loWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(y, zero), loWeights2));
            }
            auto total = [](__m128i v) {
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
                v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
                return u32(_mm_cvtsi128_si32(v));
            };
            // Wrapping sums: the true total fits, as the chunk length is bounded.
            b += kRun * runs * a + kRun * total(prefix) + total(weighted);
            a += total(sums);
        }
#endif
        for (; k >= kRun; k -= kRun, p += kRun) {
            u32 sum = 0, weighted = 0;
            for (u32 i = 0; i < kRun; i++) {
                sum += p[i];
                weighted += (kRun - i) * p[i];
            }
            b += a * kRun + weighted;
            a += sum;
        }
        while (k--) {
            a += *p++;
            b += a;
        }
        a %= kAdlerMod;
        b %= kAdlerMod;
    }
    return (b << 16) | a;
}

void RawLiteralCode(u8* litLengths, u8* distLengths) {
    for (u32 i = 0; i < kNumLitLen; i++)
        litLengths[i] = i < kRawEscape ? kRawLiteralBits : i <= kEndOfBlock ? kRawLiteralBits + 1 : 0;
    for (u32 i = 0; i < kNumDist; i++)
        distLengths[i] = i < 2 ? 1 : 0;
}

void CanonicalCodes(const u8* lengths, u32 n, u16* codes) {
    u32 count[kMaxCodeLen + 1] = {};
    for (u32 i = 0; i < n; i++)
        count[lengths[i]]++;
    count[0] = 0;
    u32 next[kMaxCodeLen + 1] = {};
    for (u32 len = 2; len <= kMaxCodeLen; len++)
        next[len] = (next[len - 1] + count[len - 1]) << 1;
    for (u32 i = 0; i < n; i++)
        codes[i] = lengths[i] ? u16(next[lengths[i]]++) : 0;
}

} // namespace lzh
