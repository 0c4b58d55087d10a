// "LZM1": LZ77 over the last 64 KB of output with no entropy coding. The
// decoder reads the four stream variants, the encoder writes variant 0.
#include "gcmppriv.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

enum : u8 { kVarBytes = 0, kVarBytesChunked = 1, kVarBits = 2, kVarBitsChunked = 3 };
constexpr u32 kChunkHeaderSize = 5;
constexpr u32 kMaxLiteralRun = 0x7F;
constexpr u32 kMinMatch = 3;
constexpr u32 kWindowSize = 65536;
constexpr u32 kEndZeros = 7;

struct Output {
    u8* base;
    u8* cur;
    u8* end;
    u32 Produced() const { return u32(cur - base); }
};

// Copies len bytes from dist bytes back, one byte at a time in effect, so a
// distance below the length repeats them. Distance and length are checked.
GCmpState_t _LzmCopyMatch(Output* o, u32 dist, u32 len) {
    if (dist == 0 || dist > o->Produced()) return _GCmpFail(GCMP_ERR_CORRUPT);
    if (u32(o->end - o->cur) < len) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
    const u8* src = o->cur - dist;
    if (dist >= 8) {
        while (len >= 8) {
            std::memcpy(o->cur, src, 8);
            o->cur += 8;
            src += 8;
            len -= 8;
        }
    }
    while (len--)
        *o->cur++ = *src++;
    return GCMP_STATE_CONTINUE;
}

// A checked match copied 16 or 8 bytes at a time, or as a repeated 8-byte
// pattern below a distance of 8, writing up to 31 bytes past its end (the fast
// loops keep that room). A match never reads bytes it has not written yet:
// chunks are no longer than the distance. Matches of up to 32 bytes (most of
// them) take two fixed copies, so no loop count is mispredicted.
[[gnu::always_inline]] inline void _LzmCopyMatchWide(u8* out, u32 dist, u32 len) {
    const u8* src = out - dist;
    if (dist >= 16) {
        std::memcpy(out, src, 16);
        std::memcpy(out + 16, src + 16, 16);
        for (u32 i = 32; i < len; i += 16)
            std::memcpy(out + i, src + i, 16);
    } else if (dist >= 8) {
        for (u32 i = 0; i < len; i += 8)
            std::memcpy(out + i, src + i, 8);
    } else {
        // A period below 8: its first eight bytes built once, then written
        // 8 at a time at multiples of the period, each write starting the
        // pattern afresh (at most 7 bytes past the end).
        u8 pattern[8];
        for (u32 i = 0; i < 8; ++i)
            pattern[i] = i < dist ? src[i] : pattern[i - dist];
        const u32 step = dist * (8 / dist);
        for (u32 i = 0; i < len; i += step)
            std::memcpy(out + i, pattern, 8);
    }
}

// The byte variant's fast loop, while the input and the output both have
// room for the longest item and a wide copy's overrun: literal runs move as
// one fixed 128-byte copy, matches by wide copies. Leaves the rest, and any
// error, to the checked loop.
constexpr u32 kFastIn = 2 + kMaxLiteralRun + 1;
constexpr u32 kFastOut = kMaxLiteralRun + 1 + 16;

[[gnu::always_inline]] inline const u8* _LzmDecodeBytesFast(const u8* in, const u8* end, Output* o) {
    u8* out = o->cur;
    const u8* const base = o->base;
    const u8* const outEnd = o->end;
    while (end - in >= s32(kFastIn) && outEnd - out >= s32(kFastOut)) {
        const u32 c = *in;
        if (c == (0x80 | kMaxLiteralRun)) {
            // The longest run (all of data that does not compress) moves on
            // by constants, so the next item's address need not wait for
            // this one's control byte.
            std::memcpy(out, in + 1, kMaxLiteralRun + 1);
            out += kMaxLiteralRun;
            in += 1 + kMaxLiteralRun;
            continue;
        }
        if (c & 0x80) {
            const u32 run = c & kMaxLiteralRun;
            std::memcpy(out, in + 1, kMaxLiteralRun + 1);
            out += run;
            in += 1 + run;
            continue;
        }
        const u32 dist = in[1] | (u32(in[2]) << 8);
        if (c == 0 || dist == 0 || dist > u32(out - base)) break;
        _LzmCopyMatchWide(out, dist, c);
        out += c;
        in += 3;
    }
    o->cur = out;
    return in;
}

using LzmBytesFn = const u8* (*)(const u8*, const u8*, Output*);

const u8* _LzmDecodeBytesBase(const u8* in, const u8* end, Output* o) {
    return _LzmDecodeBytesFast(in, end, o);
}

#if defined(__x86_64__)
// Literal runs in four 32-byte moves, chosen at run time with the bit loop.
[[gnu::target("avx2,bmi,bmi2,lzcnt")]] const u8* _LzmDecodeBytesWide(const u8* in, const u8* end, Output* o) {
    return _LzmDecodeBytesFast(in, end, o);
}

// And in two 64-byte moves where the CPU has them (clang takes no vector
// width in a target list; it moves a 64-byte copy whole with AVX-512 on).
#if defined(__clang__)
#define LZM_WIDEST_TARGET "avx512f,avx512bw,avx2,bmi,bmi2,lzcnt"
#else
#define LZM_WIDEST_TARGET "avx512f,avx512bw,avx2,bmi,bmi2,lzcnt,prefer-vector-width=512"
#endif
[[gnu::target(LZM_WIDEST_TARGET)]] const u8* _LzmDecodeBytesWidest(const u8* in, const u8* end, Output* o) {
    return _LzmDecodeBytesFast(in, end, o);
}
#endif

LzmBytesFn _LzmBytesPick();

GCmpState_t _LzmDecodeBytes(const u8* in, const u8* end, Output* o) {
    in = _LzmBytesPick()(in, end, o);
    for (;;) {
        if (in == end) return _GCmpFail(GCMP_ERR_CORRUPT);
        const u32 c = *in++;
        if (c == 0) return GCMP_STATE_FINISHED;
        if (c & 0x80) {
            const u32 run = c & kMaxLiteralRun;
            if (u32(end - in) < run) return _GCmpFail(GCMP_ERR_CORRUPT);
            if (u32(o->end - o->cur) < run) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
            std::memcpy(o->cur, in, run);
            o->cur += run;
            in += run;
            continue;
        }
        if (end - in < 2) return _GCmpFail(GCMP_ERR_CORRUPT);
        const u32 dist = in[0] | (u32(in[1]) << 8);
        in += 2;
        if (_LzmCopyMatch(o, dist, c) == GCMP_STATE_ERROR) return GCMP_STATE_ERROR;
    }
}

// Bit variants: a value of n bits is n consecutive bits, most significant
// first, and so is the stream as a whole.
struct BitReader {
    const u8* data;
    u64 pos; // in bits
    u64 limit;
    bool Read(u32 n, u32* value) {
        if (limit - pos < n) return false;
        u32 v = 0;
        for (u32 i = 0; i < n; i++, pos++)
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        *value = v;
        return true;
    }
};

// The distance code over the output produced so far: a truncated binary
// code of b - 1 or b bits over the m + 1 values up to the window, whose
// first u values take the shorter form; u < 0 (a full window) means 16 bits.
struct DistanceCode {
    u32 b;
    s64 u;
};
DistanceCode _LzmDistanceCode(u32 produced) {
    u32 b = produced ? 32 - u32(__builtin_clz(produced)) : 1;
    if (b > 16) b = 16;
    const u32 m = produced < kWindowSize ? produced : kWindowSize;
    return {b, (s64(1) << b) - (s64(m) + 1)};
}

bool _LzmReadDistance(BitReader* r, u32 produced, u32* dist) {
    const DistanceCode code = _LzmDistanceCode(produced);
    if (code.u < 0) return r->Read(16, dist);
    u32 d, bit;
    if (!r->Read(code.b - 1, &d)) return false;
    if (d >= code.u) {
        if (!r->Read(1, &bit)) return false;
        d = u32(d * 2 + bit - code.u);
    }
    *dist = d;
    return true;
}

// The bit variants' fast path, one item at a time while the input holds the
// longest item plus a 32-byte read past it and the output the longest match
// plus a wide copy's overrun (checked once per item by the caller). Bits are
// taken 57 or more at a time from an unaligned 8-byte read, enough for a
// whole match item; the length code's zeros are counted in one instruction;
// literals are shifted into place 32 bytes at a time.
constexpr u32 kMaxBitMatch = (1u << (kEndZeros - 1)) * 2 + 1; // 129
constexpr u32 kBitFastIn = (1 + 7 + 8 * kMaxLiteralRun) / 8 + 1 + 8 + 8;
constexpr u32 kBitFastOut = kMaxBitMatch + 16;

// The 64 bits from bit pos on, most significant first; the low pos % 8 bits
// are zeros.
[[gnu::always_inline]] inline u64 _LzmPeek(const u8* data, u64 pos) {
    u64 x;
    std::memcpy(&x, data + (pos >> 3), 8);
    return __builtin_bswap64(x) << (pos & 7);
}

// Sixteen 16-bit lanes: one AVX2 register, or two SSE2 ones.
typedef u16 LzmLanes __attribute__((vector_size(32)));

// A literal run of up to 127 bytes starting k bits into src, written at out
// 32 bytes at a time (up to 128 bytes written, 129 read).
[[gnu::always_inline]] inline void _LzmShiftLiterals(u8* out, const u8* src, u32 k, u32 run) {
    if (k == 0) {
        // Byte-aligned (runs of 127 keep the alignment they start with).
        std::memcpy(out, src, kMaxLiteralRun + 1);
        return;
    }
    // Each byte takes its own high bits and the next byte's low ones;
    // 16-bit shifts do the pairs at once, masks drop what crossed.
    const u16 high = u16(0xFF << k) & 0xFF, low = u16(0xFF >> (8 - k));
    const LzmLanes keepHigh = LzmLanes{} + u16(high | high << 8), keepLow = LzmLanes{} + u16(low | low << 8);
    for (u32 i = 0; i < run; i += 32) {
        LzmLanes a, b;
        std::memcpy(&a, src + i, 32);
        std::memcpy(&b, src + i + 1, 32);
        const LzmLanes x = ((a << k) & keepHigh) | ((b >> (8 - k)) & keepLow);
        std::memcpy(out + i, &x, 32);
    }
}

// One item from bit pos, written at out; base is the start of the output.
// Position and output live in the caller's locals (the bytes written could
// alias a record's fields), and the item is inlined so they stay in registers.
// With fullWindow the caller knows the output already fills the window, so
// every distance is 16 bits and none reaches before the start.
template <bool fullWindow = false>
[[gnu::always_inline]] inline GCmpState_t _LzmBitItemFast(const u8* data, u64& pos, u8*& out,
                                                          const u8* base) {
    u64 w = _LzmPeek(data, pos);
    if (w >> 63) {
        const u32 run = u32(w >> 56) & kMaxLiteralRun;
        if (run <= 6) {
            // Short runs (most of them in structured data) already sit in
            // the peeked word: at least 57 bits, the header's 8 and 49 more.
            const u64 x = __builtin_bswap64(w << 8);
            std::memcpy(out, &x, 8);
            out += run;
            pos += 8 + 8 * u64(run);
            return GCMP_STATE_CONTINUE;
        }
        pos += 8;
        _LzmShiftLiterals(out, data + (pos >> 3), u32(pos & 7), run);
        out += run;
        pos += 8 * u64(run);
        return GCMP_STATE_CONTINUE;
    }
    w <<= 1;
    if ((w >> (64 - kEndZeros)) == 0) {
        pos += 1 + kEndZeros + 1;
        return GCMP_STATE_FINISHED;
    }
    const u32 zeros = u32(__builtin_clzll(w));
    // The length code's zeros, its 1 and as many value bits read together
    // are 2^zeros + value; no branch on the common zeros == 0.
    const u32 len = u32(w >> (63 - 2 * zeros)) + 2;
    pos += 1 + zeros + 1 + zeros;
    const u64 d = w << (zeros + 1 + zeros); // 43 bits or more left
    if constexpr (fullWindow) {
        const u32 dist = u32(d >> 48);
        pos += 16;
        if (dist == 0) return _GCmpFail(GCMP_ERR_CORRUPT);
        _LzmCopyMatchWide(out, dist, len);
        out += len;
        return GCMP_STATE_CONTINUE;
    }
    const u32 produced = u32(out - base);
    u32 dist;
    if (const DistanceCode code = _LzmDistanceCode(produced); code.u < 0) {
        dist = u32(d >> 48);
        pos += 16;
    } else {
        dist = code.b > 1 ? u32(d >> (65 - code.b)) : 0;
        pos += code.b - 1;
        if (dist >= code.u) {
            dist = u32(dist * 2 + ((d << (code.b - 1)) >> 63) - code.u);
            pos += 1;
        }
    }
    if (dist == 0 || dist > produced) return _GCmpFail(GCMP_ERR_CORRUPT);
    _LzmCopyMatchWide(out, dist, len);
    out += len;
    return GCMP_STATE_CONTINUE;
}

// Whether the fast path may take the item at pos.
inline bool _LzmBitFastRoom(u64 pos, u64 bytes, const u8* out, const u8* end) {
    return (pos >> 3) + kBitFastIn <= bytes && u32(end - out) >= kBitFastOut;
}

// After a full run: full byte-aligned runs (data that does not compress)
// follow each other at fixed strides, so the next one's address need not
// wait for this one's header. Runs are taken while they start before bit
// posEnd and the output is below outLimit.
[[gnu::always_inline]] inline void _LzmBitFullRuns(const u8* data, u64& pos, u8*& out, u64 posEnd,
                                                   const u8* outLimit) {
    if (pos & 7) return;
    while (pos < posEnd && out < outLimit && data[pos >> 3] == (0x80 | kMaxLiteralRun)) {
        std::memcpy(out, data + (pos >> 3) + 1, kMaxLiteralRun + 1);
        out += kMaxLiteralRun;
        pos += 8 * (1 + kMaxLiteralRun);
    }
}

// ifNegative when s is negative, otherwise the other, by a conditional move:
// s is an item's first bits, and the compiler would make the choice between
// a literal run and a match a branch, mispredicted about as often as taken.
[[gnu::always_inline]] inline u32 _LzmPickBySign(u64 s, u32 ifNegative, u32 otherwise) {
#if defined(__x86_64__)
    asm("test %[s], %[s]\n\tcmovs %[n], %[o]" : [o] "+r"(otherwise) : [s] "r"(s), [n] "r"(ifNegative) : "cc");
    return otherwise;
#else
    return s64(s) < 0 ? ifNegative : otherwise;
#endif
}

// What an item's first 12 bits tell (they hold the header of every literal
// run and of every match up to 65 bytes), a byte each, so each is one load:
// the item's size in bits when its distance takes 16, the bits before the
// distance, the bytes it writes (0 for an item the loop below leaves to the
// item-at-a-time path: runs of 6 bytes and more, and of none, matches over 64
// bytes, the end and bad codes) and where its 8 literal bytes go (a run's at
// its start, a match's past its end, where the items after it write). A
// literal run's "distance" is its header's first 16 bits, 32768 or more:
// within a full window, so it needs no mask.
constexpr u32 kItemIndexBits = 12;
constexpr u32 kItemMaxRun = 5;   // 8 + 40 bits, with 16 more bits read ahead
constexpr u32 kItemMaxZeros = 5; // 12 bits of length code: matches of 3 to 65
struct LzmItem {
    u8 bits;
    u8 distShift;
    u8 len;
    u8 literalsAt;
};
struct LzmItemTable {
    LzmItem e[1u << kItemIndexBits];
    constexpr LzmItemTable() : e() {
        for (u32 i = 0; i < (1u << kItemIndexBits); i++) {
            if (i >> (kItemIndexBits - 1)) {
                const u32 run = (i >> (kItemIndexBits - 8)) & kMaxLiteralRun;
                e[i] = run > kItemMaxRun ? LzmItem{} : LzmItem{u8(8 + 8 * run), 0, u8(run), 0};
                continue;
            }
            u32 z = 0;
            while (z < kItemIndexBits - 1 && !((i >> (kItemIndexBits - 2 - z)) & 1))
                z++;
            if (z > kItemMaxZeros) {
                e[i] = LzmItem{};
                continue;
            }
            const u32 head = 2 + 2 * z;
            const u32 value = (i >> (kItemIndexBits - head)) & ((1u << z) - 1);
            const u32 len = z ? (1u << z) + value + 2 : kMinMatch;
            e[i] = len > 64 ? LzmItem{} : LzmItem{u8(head + 16), u8(head), u8(len), 64};
        }
    }
};
constexpr LzmItemTable kLzmItems;

// Unchunked items without a branch between a literal run and a match: one
// lookup of the item's first 12 bits gives its kind, its size and the bytes
// it writes. A match of up to 64 bytes from 16 or more back moves as 16-byte
// copies; a literal run of up to 5 bytes as one 8-byte store from the bits,
// over a copy it does not need (made so that no branch picks between them).
// Any other item, the end and errors go through the item-at-a-time path.
// Items are read while they start before bit posEnd and the output is below
// outLimit.
template <bool fullWindow>
[[gnu::always_inline]] inline GCmpState_t _LzmBitItems(const u8* data, u64& rPos, u8*& rOut, const u8* base,
                                                       u64 posEnd, const u8* outLimit) {
    // The bits ahead sit most significant first in buf, count of them valid
    // (the bits after those are the stream's too, or zeros); next is the
    // first byte not yet loaded. Each item starts with a refill that takes
    // whole bytes up to 56 or more valid bits, from a load whose address
    // depends on the item two before, so an item's bits are ready a shift
    // and an OR after the one before knows its size.
    u8* out = rOut;
    const u8* next;
    u64 buf;
    u32 count;
    auto refill = [&] {
        u64 load;
        std::memcpy(&load, next, 8);
        buf |= __builtin_bswap64(load) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    // Starts at bit pos: the bits before it in its byte are dropped.
    auto start = [&](u64 pos) {
        next = data + (pos >> 3);
        buf = 0;
        count = 0;
        refill();
        buf <<= pos & 7;
        count -= u32(pos & 7);
    };
    start(rPos);
    const u8* const nextEnd = data + (posEnd >> 3);
    // Items are taken in rounds of as many as surely start before nextEnd
    // and outLimit (each moves next on by at most 7 bytes and out by at
    // most 64), so an item checks neither.
    for (;;) {
        // Below a full window the distance code's width b is that of the
        // output so far, so a round ends where it grows (at the next power of
        // two) and b stays fixed through it: last - out is the number u of
        // shorter codes, and the code's bits end 64 - b bits into the word.
        const u8* roundLimit = outLimit;
        u32 b = 16;
        if constexpr (!fullWindow) {
            const u32 produced = u32(out - base);
            if (produced < 32 && out < outLimit && next < nextEnd) {
                // The first few items of a stream go the item-at-a-time way
                // (see below for why 32).
                u64 pos = u64(next - data) * 8 - count;
                const GCmpState_t state = _LzmBitItemFast<false>(data, pos, out, base);
                if (state != GCMP_STATE_CONTINUE) {
                    rPos = pos;
                    rOut = out;
                    return state;
                }
                start(pos);
                continue;
            }
            b = 32 - u32(__builtin_clz(produced | 1));
            if (base + (1u << b) < roundLimit) roundLimit = base + (1u << b);
        }
        const u64 last = u64(base) + (1u << b) - 1;
        const u32 widthShift = 64 - b;
        const u32 lengthAdjust = b - 17;
        const u64 inRoom = next < nextEnd ? u64(nextEnd - next) / 7 : 0;
        const u64 outRoom = out < roundLimit ? u64(roundLimit - out) / 64 : 0;
        u64 items = inRoom < outRoom ? inRoom : outRoom;
        if (!items && next < nextEnd && out < roundLimit) items = 1;
        if (!items) break;
        do {
            // The item's first 12 bits come from before the refill: the
            // last refill left 64 right bits and a fast item takes at most
            // 48, so the lookup does not wait for the refill's OR.
            const u64 head = buf;
            const LzmItem& e = kLzmItems.e[head >> (64 - kItemIndexBits)];
            refill();
            // A literal run's header starts with a 1, a match's with a 0.
            const u64 runMask = u64(s64(head) >> 63);
            u32 used = e.bits;
            u32 dist;
            if constexpr (fullWindow) {
                dist = u32((buf << e.distShift) >> 48);
                // The size in bits is worked out from head, so the next
                // item's bits need not wait for the table: a run's header
                // and bytes, or a match's header of 2 + 2 * zeros bits and
                // its distance. (Below a full window the loop's other work
                // hides the lookup.)
                const u32 runBits = (u32(head >> 53) & (kMaxLiteralRun << 3)) + 8;
                const u32 matchBits = 2 * u32(std::countl_zero(head)) + 16;
                used = _LzmPickBySign(head, runBits, matchBits);
            } else {
                // The distance starts after the match header's 2 + 2 * zeros
                // bits, and the zeros are counted in head itself, so the
                // choice between b - 1 and b bits does not wait for the
                // table. It compares the bits in place; literal runs compare
                // below it, as no fast run's bits are all ones. A run's
                // code, from its header's bits, lies in [2^(b-2), 2^(b-1)):
                // 16 or more and within the output, so it needs no mask.
                const u64 d = buf << ((2 * u32(std::countl_zero(head))) & 63);
                const u64 u = last - u64(out);
                const u64 shorterEnd = (u << (widthShift + 1)) | runMask;
                const u32 longer = u32(d >= shorterEnd);
                const u64 top = d >> widthShift;
                dist = u32(longer ? top - u : top >> 1);
                used += (~u32(runMask) & lengthAdjust) + longer;
            }
            // Below 16 a match is copied by the item-at-a-time path; a code
            // never exceeds the output so far.
            if (!e.len || dist < 16) [[unlikely]] {
                u64 pos = u64(next - data) * 8 - count;
                const GCmpState_t state = _LzmBitItemFast<fullWindow>(data, pos, out, base);
                if (state != GCMP_STATE_CONTINUE) {
                    rPos = pos;
                    rOut = out;
                    return state;
                }
                if (runMask && ((head >> 56) & kMaxLiteralRun) == kMaxLiteralRun)
                    _LzmBitFullRuns(data, pos, out, posEnd, outLimit);
                start(pos);
                break;
            }
            const u32 len = e.len;
            const u8* src = out - dist;
            u8 chunk[16];
            std::memcpy(chunk, src, 16);
            std::memcpy(out, chunk, 16);
            std::memcpy(chunk, src + 16, 16);
            std::memcpy(out + 16, chunk, 16);
            if (len > 32) {
                std::memcpy(chunk, src + 32, 16);
                std::memcpy(out + 32, chunk, 16);
                std::memcpy(chunk, src + 48, 16);
                std::memcpy(out + 48, chunk, 16);
            }
            const u64 literals = __builtin_bswap64(buf << 8);
            std::memcpy(out + e.literalsAt, &literals, 8);
            out += len;
            buf <<= used;
            count -= used;
        } while (--items);
    }
    rPos = u64(next - data) * 8 - count;
    rOut = out;
    return GCMP_STATE_CONTINUE;
}

// The fast path over an unchunked stream: first below a full window, then
// with 16-bit distances.
// Position and output are copied into locals: the bytes written could alias
// the caller's.
[[gnu::always_inline]] inline GCmpState_t _LzmBitRun(const u8* data, u64& rPos, u8*& rOut, const u8* base,
                                                     u64 posEnd, const u8* outEnd) {
    u64 pos = rPos;
    u8* out = rOut;
    const u8* const windowEnd = base + kWindowSize < outEnd ? base + kWindowSize : outEnd;
    GCmpState_t state = _LzmBitItems<false>(data, pos, out, base, posEnd, windowEnd);
    if (state == GCMP_STATE_CONTINUE && out - base >= s64(kWindowSize))
        state = _LzmBitItems<true>(data, pos, out, base, posEnd, outEnd);
    rPos = pos;
    rOut = out;
    return state;
}

using LzmBitRunFn = GCmpState_t (*)(const u8*, u64&, u8*&, const u8*, u64, const u8*);

GCmpState_t _LzmBitRunBase(const u8* data, u64& pos, u8*& out, const u8* base, u64 posEnd, const u8* outEnd) {
    return _LzmBitRun(data, pos, out, base, posEnd, outEnd);
}

#if defined(__x86_64__)
// The same loop built for CPUs with AVX2 (literals 32 bytes per register),
// BMI2 (shifts by a register without flags) and LZCNT, chosen at run time.
[[gnu::target("avx2,bmi,bmi2,lzcnt")]] GCmpState_t
_LzmBitRunWide(const u8* data, u64& pos, u8*& out, const u8* base, u64 posEnd, const u8* outEnd) {
    return _LzmBitRun(data, pos, out, base, posEnd, outEnd);
}
#endif

// TORVIK_CPU_BASELINE=1 keeps the baseline loop, so tests can run it on any
// CPU.
LzmBitRunFn _LzmBitRunChoose() {
#if defined(__x86_64__)
    if (const char* e = std::getenv("TORVIK_CPU_BASELINE"); e && *e && *e != '0') return _LzmBitRunBase;
    __builtin_cpu_init();
    // LZCNT is bit 5 of extended leaf 0x80000001's ecx.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5));
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && lzcnt) return _LzmBitRunWide;
#endif
    return _LzmBitRunBase;
}

// Chosen once, by the first decoder on any thread.
LzmBitRunFn _LzmBitRunPick() {
    static const LzmBitRunFn s_Run = _LzmBitRunChoose();
    return s_Run;
}

LzmBytesFn _LzmBytesPick() {
#if defined(__x86_64__)
    static const LzmBytesFn s_Run = _LzmBitRunPick() != _LzmBitRunWide   ? _LzmDecodeBytesBase
                                    : __builtin_cpu_supports("avx512bw") ? _LzmDecodeBytesWidest
                                                                         : _LzmDecodeBytesWide;
    return s_Run;
#else
    return _LzmDecodeBytesBase;
#endif
}

GCmpState_t _LzmDecodeBits(BitReader* r, u64 chunkBits, Output* o) {
    u64 chunkStart = 0;
    const u64 bytes = r->limit / 8;
    u64 pos = r->pos;
    u8* out = o->cur;
    GCmpState_t state = GCMP_STATE_CONTINUE;
    if (!chunkBits && bytes >= kBitFastIn && u32(o->end - out) >= kBitFastOut)
        state = _LzmBitRunPick()(r->data, pos, out, o->base, (bytes - kBitFastIn + 1) * 8,
                                 o->end - kBitFastOut + 1);
    r->pos = pos;
    o->cur = out;
    if (state != GCMP_STATE_CONTINUE) return state;
    for (;;) {
        u32 flag, v;
        if (_LzmBitFastRoom(r->pos, bytes, o->cur, o->end)) {
            state = _LzmBitItemFast(r->data, r->pos, o->cur, o->base);
            if (state != GCMP_STATE_CONTINUE) return state;
        } else if (!r->Read(1, &flag)) {
            return _GCmpFail(GCMP_ERR_CORRUPT);
        } else if (flag) {
            u32 run;
            if (!r->Read(7, &run)) return _GCmpFail(GCMP_ERR_CORRUPT);
            if (u32(o->end - o->cur) < run) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
            for (u32 i = 0; i < run; i++) {
                if (!r->Read(8, &v)) return _GCmpFail(GCMP_ERR_CORRUPT);
                *o->cur++ = u8(v);
            }
        } else {
            u32 zeros = 0;
            for (;;) {
                if (!r->Read(1, &v)) return _GCmpFail(GCMP_ERR_CORRUPT);
                if (v) break;
                if (++zeros == kEndZeros) {
                    if (!r->Read(1, &v)) return _GCmpFail(GCMP_ERR_CORRUPT);
                    break;
                }
            }
            if (zeros == kEndZeros) return GCMP_STATE_FINISHED;
            u32 len = kMinMatch;
            if (zeros) {
                if (!r->Read(zeros, &v)) return _GCmpFail(GCMP_ERR_CORRUPT);
                len = (1u << zeros) + v + 2;
            }
            u32 dist;
            if (!_LzmReadDistance(r, o->Produced(), &dist)) return _GCmpFail(GCMP_ERR_CORRUPT);
            if (_LzmCopyMatch(o, dist, len) == GCMP_STATE_ERROR) return GCMP_STATE_ERROR;
        }
        if (chunkBits) {
            // No item crosses a chunk; fewer than 8 bits left in it are padding.
            const u64 used = r->pos - chunkStart;
            if (used > chunkBits) return _GCmpFail(GCMP_ERR_CORRUPT);
            if (chunkBits - used < 8) {
                chunkStart += chunkBits;
                r->pos = chunkStart;
            }
        }
    }
}

GCmpState_t _LzmDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void*) {
    const u8* in = pIn->pData + pIn->Cursor;
    const u8* const end = pIn->pData + pIn->Size;
    // Distances reach back only into this job's output.
    Output o{pOut->pData + pOut->Cursor, pOut->pData + pOut->Cursor, pOut->pData + pOut->Size};
    GCmpState_t state;
    if (in == end) {
        state = _GCmpFail(GCMP_ERR_CORRUPT);
    } else if (in[0] == kVarBytes) {
        state = _LzmDecodeBytes(in + 1, end, &o);
    } else if (in[0] == kVarBytesChunked) {
        // The writer pads each chunk with empty literal runs, so the items
        // simply follow each other.
        state = u32(end - in) < kChunkHeaderSize ? _GCmpFail(GCMP_ERR_CORRUPT)
                                                 : _LzmDecodeBytes(in + kChunkHeaderSize, end, &o);
    } else if (in[0] == kVarBits || in[0] == kVarBitsChunked) {
        BitReader r{in, 8, u64(end - in) * 8};
        u32 chunkSize = 0;
        if (in[0] == kVarBitsChunked) {
            if (!r.Read(32, &chunkSize) || chunkSize <= kChunkHeaderSize) return _GCmpFail(GCMP_ERR_CORRUPT);
        }
        state = _LzmDecodeBits(&r, u64(chunkSize) * 8, &o);
    } else {
        state = _GCmpFail(GCMP_ERR_CORRUPT);
    }
    pIn->Cursor = pIn->Size;
    pOut->Cursor = u32(o.cur - pOut->pData);
    return state;
}

// Encoder -----------------------------------------------------------------
// Positions of the last 64 KB sit in a binary search tree ordered by the
// look-ahead bytes that follow them. Each new position is put at the root,
// the walk splitting the old tree around it; the nodes met on the way include
// its neighbours in that order, so the longest common prefix met is the
// longest match in the window.

constexpr u32 kNil = 0xFFFFFFFF;
constexpr u32 kMaxLookAhead = 127;
constexpr u32 kMaxWalk = 32; // about the path of a balanced tree over the window

struct LzmTree {
    u32* son; // two children per window slot
    u32 root;
};

// Inserts pos and answers the longest match met (length, distance).
u32 _LzmInsert(LzmTree* t, const u8* data, u32 pos, u32 lookAhead, u32* bestDist) {
    const u8* cur = data + pos;
    u32* left = &t->son[2 * (pos & (kWindowSize - 1))];
    u32* right = left + 1;
    u32 lenLeft = 0, lenRight = 0, best = 0;
    u32 match = t->root;
    t->root = pos;
    for (u32 walk = 0;; walk++) {
        if (match == kNil || pos - match >= kWindowSize || walk == kMaxWalk) {
            *left = *right = kNil;
            return best;
        }
        u32* pair = &t->son[2 * (match & (kWindowSize - 1))];
        const u8* cand = data + match;
        u32 len = lenLeft < lenRight ? lenLeft : lenRight;
        while (len < lookAhead && cand[len] == cur[len])
            len++;
        if (len > best) {
            best = len;
            *bestDist = pos - match;
        }
        if (len == lookAhead) {
            // Same look-ahead: the new position takes the old one's place.
            *left = pair[0];
            *right = pair[1];
            return best;
        }
        if (cand[len] < cur[len]) {
            *left = match;
            left = &pair[1];
            match = *left;
            lenLeft = len;
        } else {
            *right = match;
            right = &pair[0];
            match = *right;
            lenRight = len;
        }
    }
}

struct LzmWriter {
    GCmpBlock_t* out;
    bool ok = true;
    void Put(const void* p, u32 n) { ok = ok && GCmpWrite(out, p, n); }
};

void _LzmFlushLiterals(LzmWriter* w, const u8* src, u32* pending, u32 pos) {
    if (!*pending) return;
    const u8 c = u8(0x80 | *pending);
    w->Put(&c, 1);
    w->Put(src + pos - *pending, *pending);
    *pending = 0;
}

// The parse: every position's longest match is found first (the tree takes
// every position in order either way), then, a segment at a time, the items
// are chosen backwards for the fewest bytes and, among parses of about the
// same size, the fewest items: a short match between literals costs as much
// as the literals and splits their run, and every item is a branch for the
// decoder. Any decoder reads the result.
constexpr u32 kSegment = 32768;
constexpr u32 kSlots = kSegment + kMaxLookAhead + 1;
// Costs in items: a byte weighs 64, so the size comes first.
constexpr u32 kByteCost = 64;
constexpr u32 kCostMax = 0xFFFFFFFF;

struct LzmParse {
    u32* found;   // per position: longest match length | distance << 8
    u32* inRun;   // cost of the rest from a position inside a literal run
    u32* free;    // cost of the rest from a position between items
    u32* matched; // cost of the rest when a match starts at the position
    u8* take;     // the match length taken there (0: none)
};

// Chooses the items of positions [0, count) of a segment (found[] known up
// to count + kMaxLookAhead or the input's end); the rest after count costs 0.
void _LzmChoose(const LzmParse& p, u32 count) {
    const u32 w = kByteCost;
    for (u32 r = count; r <= count + kMaxLookAhead; r++)
        p.inRun[r] = p.free[r] = 0;
    for (u32 r = count; r-- > 0;) {
        const u32 len = p.found[r] & 0xFF;
        u32 best = kCostMax, take = 0;
        for (u32 l = len; l >= kMinMatch; l--) {
            const u32 c = 3 * w + 1 + p.free[r + l];
            if (c < best) {
                best = c;
                take = l;
            }
        }
        p.matched[r] = best;
        p.take[r] = u8(take);
        const u32 lit = w + p.inRun[r + 1];
        p.inRun[r] = lit < best ? lit : best;
        p.free[r] = lit + w + 1 < best ? lit + w + 1 : best;
    }
}

GCmpState_t _LzmCoProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void*) {
    const u8* src = pIn->pData + pIn->Cursor;
    const u32 n = pIn->Size - pIn->Cursor;
    LzmWriter w{pOut};
    const u8 zero = kVarBytes;
    w.Put(&zero, 1);

    LzmTree t{static_cast<u32*>(_GCmpAlloc(2 * kWindowSize * sizeof(u32))), kNil};
    u8* work = static_cast<u8*>(_GCmpAlloc(kSlots * (4 * sizeof(u32) + 1)));
    if (!t.son || !work) {
        _GCmpFree(t.son);
        _GCmpFree(work);
        return _GCmpFail(GCMP_ERR_NOMEMORY);
    }
    const LzmParse p{reinterpret_cast<u32*>(work), reinterpret_cast<u32*>(work) + kSlots,
                     reinterpret_cast<u32*>(work) + 2 * kSlots, reinterpret_cast<u32*>(work) + 3 * kSlots,
                     work + 4 * kSlots * sizeof(u32)};
    u32 pending = 0;
    u32 pos = 0;      // the segment's start
    u32 inserted = 0; // positions in the tree, found[] holding them from pos
    bool run = false; // inside a literal run (pending, or just flushed at 127)
    while (pos < n && w.ok) {
        const u32 count = n - pos < kSegment ? n - pos : kSegment;
        const u32 known = n - pos < count + kMaxLookAhead ? n - pos : count + kMaxLookAhead;
        for (; inserted < pos + known; inserted++) {
            const u32 lookAhead = n - inserted < kMaxLookAhead ? n - inserted : kMaxLookAhead;
            u32 dist = 0;
            const u32 len = _LzmInsert(&t, src, inserted, lookAhead, &dist);
            p.found[inserted - pos] = len >= kMinMatch ? len | dist << 8 : 0;
        }
        _LzmChoose(p, count);
        u32 r = 0;
        while (r < count) {
            const u32 lit = (run ? kByteCost : 2 * kByteCost + 1) + p.inRun[r + 1];
            if (p.take[r] && p.matched[r] <= lit) {
                _LzmFlushLiterals(&w, src, &pending, pos + r);
                const u32 len = p.take[r], dist = p.found[r] >> 8;
                const u8 item[3] = {u8(len), u8(dist), u8(dist >> 8)};
                w.Put(item, 3);
                r += len;
                run = false;
            } else {
                r++;
                run = true;
                if (++pending == kMaxLiteralRun) _LzmFlushLiterals(&w, src, &pending, pos + r);
            }
        }
        // The next segment starts where the last item ended.
        std::memmove(p.found, p.found + r, (inserted - pos - r) * sizeof(u32));
        pos += r;
    }
    _GCmpFree(work);
    _GCmpFree(t.son);
    _LzmFlushLiterals(&w, src, &pending, pos);
    w.Put(&zero, 1);
    if (!w.ok) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
    pIn->Cursor = pIn->Size;
    return GCMP_STATE_FINISHED;
}

void* _LzmStart(GCmpBlock_t* pIn, GCmpBlock_t*) {
    return pIn->IsLast ? nullptr : _GCmpStartFail(GCMP_ERR_WHOLEINPUT);
}

} // namespace

const GCmpType_t _GCmpLzmType = {FourCC('L', 'Z', 'M', '1'),
                                 GCMP_FLAG_BUILTIN,
                                 _LzmStart,
                                 _LzmCoProcess,
                                 nullptr,
                                 _LzmStart,
                                 _LzmDecProcess,
                                 nullptr,
                                 nullptr,
                                 nullptr};
