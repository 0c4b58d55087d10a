// "LZH1" decoder. One decoder serves whole buffers and input that arrives
// block by block: it stops between items when the input runs dry and keeps
// the bits it holds for the next call. With the complete output at hand it
// writes straight into it; otherwise through a window it drains into the
// output block as room allows.
#include "lzh.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace lzh;

namespace {

constexpr u32 kLitRootBits = 10;
constexpr u32 kDistRootBits = 8;
constexpr u32 kNumLengths = kNumLitLen + kNumDist;
constexpr u32 kItemBits = 48; // the longest item: 15 + 5 + 15 + 13 bits
constexpr u32 kChecksumBits = 32;
constexpr u32 kRingSize = 2 * kWindowSize;
// Room the fast loop wants in the output: a longest match and an 8-byte overrun.
constexpr u32 kFastRoom = kMaxMatch + 8;

enum LzhStage : u8 { kNewBlock, kLengths, kSymbols, kTrailer, kCheck, kDone };

// A decode table entry: code length in bits 0-7, what the symbol does in
// bits 8-15, its value in bits 16-31. Literals have op 0 (value: the byte);
// lengths and distances kOpExtra + extra bits (value: the base). The fast
// loop reads a copy of the literal root in which two short literal codes
// that fit the root bits together make one kOpPair entry.
enum : u32 {
    kOpPair = 0x01, // two literals (value: first | second << 8) within the root bits
    kOpExtra = 0x10,
    kOpInvalid = 0x20, // an unused code (length 0)
    kOpEndOfBlock = 0x40,
    kOpLink = 0x80, // value: the sub-table
};
constexpr u32 Entry(u32 op, u32 value, u32 len = 0) {
    return len | (op << 8) | (value << 16);
}
constexpr u32 kInvalidEntry = Entry(kOpInvalid, 0);
inline u32 EntryLen(u32 e) {
    return e & 0xFF;
}
inline u32 EntryOp(u32 e) {
    return (e >> 8) & 0xFF;
}
inline u32 EntryValue(u32 e) {
    return e >> 16;
}

// Per symbol: what its entries say, less the code length.
struct SymbolInfo {
    u32 lit[kNumLitLen];
    u32 dist[kNumDist];
    constexpr SymbolInfo() : lit(), dist() {
        for (u32 i = 0; i < kEndOfBlock; i++)
            lit[i] = Entry(0, i);
        lit[kEndOfBlock] = Entry(kOpEndOfBlock, 0);
        for (u32 i = 0; i < kNumLitLen - kFirstLength; i++)
            lit[kFirstLength + i] = Entry(kOpExtra | kLengthExtra[i], kLengthBase[i]);
        for (u32 i = 0; i < kNumDist; i++)
            dist[i] = Entry(kOpExtra | kDistExtra[i], kDistBase[i]);
    }
};
constexpr SymbolInfo kSymbolInfo;

// A root indexed by the code's first RootBits bits; longer codes go on
// through a sub-table of the remaining bits (codes are at most 15 bits).
template <u32 RootBits, u32 NumSymbols> struct Table {
    static constexpr u32 kSubBits = kMaxCodeLen - RootBits;
    u32 root[1u << RootBits];
    u32 sub[NumSymbols << kSubBits];
    u32 pairs[1u << RootBits]; // root with literal pairs, for the fast loop

    // Like Lookup, through the pairs.
    u32 LookupPair(u64 bits) const {
        const u32 e = pairs[bits >> (64 - RootBits)];
        if (EntryOp(e) != kOpLink) return e;
        return sub[(EntryValue(e) << kSubBits) | u32((bits >> (64 - kMaxCodeLen)) & ((1u << kSubBits) - 1))];
    }
    void BuildPairs();

    u32 Lookup(u64 bits) const {
        const u32 e = root[bits >> (64 - RootBits)];
        if (EntryOp(e) != kOpLink) return e;
        return sub[(EntryValue(e) << kSubBits) | u32((bits >> (64 - kMaxCodeLen)) & ((1u << kSubBits) - 1))];
    }
    bool Build(const u8* lengths, const u32* info);
};

template <u32 RootBits, u32 NumSymbols>
bool Table<RootBits, NumSymbols>::Build(const u8* lengths, const u32* info) {
    u32 count[kMaxCodeLen + 1] = {};
    for (u32 i = 0; i < NumSymbols; i++)
        count[lengths[i]]++;
    s32 left = 1;
    for (u32 len = 1; len <= kMaxCodeLen; len++) {
        left = left * 2 - s32(count[len]);
        if (left < 0) return false; // over-subscribed
    }
    u16 codes[NumSymbols];
    CanonicalCodes(lengths, NumSymbols, codes);
    for (u32& e : root)
        e = kInvalidEntry;
    u32 numSub = 0;
    for (u32 sym = 0; sym < NumSymbols; sym++) {
        const u32 len = lengths[sym], code = codes[sym];
        if (!len) continue;
        const u32 entry = info[sym] | len;
        if (len <= RootBits) {
            const u32 first = code << (RootBits - len);
            for (u32 i = 0; i < (1u << (RootBits - len)); i++)
                root[first + i] = entry;
            continue;
        }
        const u32 rest = len - RootBits;
        u32& link = root[code >> rest];
        if (EntryOp(link) != kOpLink) {
            link = Entry(kOpLink, numSub);
            for (u32 i = 0; i < (1u << kSubBits); i++)
                sub[(numSub << kSubBits) + i] = kInvalidEntry;
            numSub++;
        }
        u32* s = sub + (EntryValue(link) << kSubBits);
        const u32 first = (code & ((1u << rest) - 1)) << (kSubBits - rest);
        for (u32 i = 0; i < (1u << (kSubBits - rest)); i++)
            s[first + i] = entry;
    }
    return true;
}

template <u32 RootBits, u32 NumSymbols> void Table<RootBits, NumSymbols>::BuildPairs() {
    constexpr u32 kMask = (1u << RootBits) - 1;
    for (u32 i = 0; i <= kMask; i++) {
        const u32 e = root[i];
        pairs[i] = e;
        if (EntryOp(e) != 0) continue;
        // The bits after the first code; the second counts only if its code
        // lies wholly within them.
        const u32 len1 = EntryLen(e);
        const u32 next = root[(i << len1) & kMask];
        if (EntryOp(next) != 0 || len1 + EntryLen(next) > RootBits) continue;
        pairs[i] = Entry(kOpPair, EntryValue(e) | (EntryValue(next) << 8), len1 + EntryLen(next));
    }
}

typedef Table<kLitRootBits, kNumLitLen> LitTable;
typedef Table<kDistRootBits, kNumDist> DistTable;

struct LZHDecoder_t {
    u64 Bits;  // most significant first, left-aligned
    u32 Count; // bits held
    LzhStage Stage;
    u32 LenIndex;
    u32 StoredAdler;
    bool Direct;  // the output block is the whole output
    u32 RawBelow; // this block's bytes below it are their own 8-bit codes (0: none)
    u8* Ring;     // window mode only
    u64 Total;    // bytes produced
    u64 Flushed;  // window mode: bytes handed to the output
    u32 Adler;    // window mode: over the bytes handed out
    u8 Lengths[kNumLengths];
    LitTable Lit;
    DistTable Dist;

    void RefillBytes(const u8*& in, const u8* end) {
        while (Count <= 56 && in < end) {
            Bits |= u64(*in++) << (56 - Count);
            Count += 8;
        }
    }
    // Takes n bits (up to 32); false when the stream holds fewer.
    bool Take(u32 n, u32* v) {
        if (n > Count) return false;
        *v = u32((Bits >> 32) >> (32 - n));
        Bits <<= n;
        Count -= n;
        return true;
    }
    // Takes a code; false for an unused code or a truncated stream.
    template <typename T> bool TakeSymbol(const T& t, u32* entry) {
        const u32 e = t.Lookup(Bits);
        const u32 len = EntryLen(e);
        if (!len || len > Count) return false;
        Bits <<= len;
        Count -= len;
        *entry = e;
        return true;
    }
};

// Where decoded bytes go. Both check distances against what this job produced.
struct DirectSink {
    u8* base;
    u8* op;
    u8* end;
    u32 Literal(u32 b) {
        if (op == end) return GCMP_ERR_OUTPUTFULL;
        *op++ = u8(b);
        return 0;
    }
    u32 Match(u32 dist, u32 len) {
        if (dist > u32(op - base)) return GCMP_ERR_CORRUPT;
        if (u32(end - op) < len) return GCMP_ERR_OUTPUTFULL;
        const u8* src = op - dist;
        while (len--)
            *op++ = *src++;
        return 0;
    }
};

struct WindowSink {
    LZHDecoder_t* d;
    u32 Literal(u32 b) {
        d->Ring[d->Total++ & (kRingSize - 1)] = u8(b);
        return 0;
    }
    u32 Match(u32 dist, u32 len) {
        if (dist > d->Total) return GCMP_ERR_CORRUPT;
        for (u64 src = d->Total - dist; len--; src++)
            d->Ring[d->Total++ & (kRingSize - 1)] = d->Ring[src & (kRingSize - 1)];
        return 0;
    }
};

constexpr u32 kItemEndOfBlock = 1;

// One literal, match or block end from the bits held, every step checked.
// Answers 0, kItemEndOfBlock or an error code.
template <typename Sink> u32 _LZHDecodeItem(LZHDecoder_t* d, Sink& sink) {
    u32 e, extra;
    if (!d->TakeSymbol(d->Lit, &e)) return GCMP_ERR_CORRUPT;
    if (EntryOp(e) == 0) return sink.Literal(EntryValue(e));
    if (EntryOp(e) == kOpEndOfBlock) return kItemEndOfBlock;
    if (!d->Take(EntryOp(e) - kOpExtra, &extra)) return GCMP_ERR_CORRUPT;
    const u32 len = EntryValue(e) + extra;
    if (!d->TakeSymbol(d->Dist, &e) || !d->Take(EntryOp(e) - kOpExtra, &extra)) return GCMP_ERR_CORRUPT;
    return sink.Match(EntryValue(e) + extra, len);
}

u64 _LoadBE64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// How many literals, from 0 up, are their own 8-bit codes: a literal code
// with no shorter codes whose 8-bit codes are exactly the bytes 0 to m - 1
// (canonical codes number them in that order from 0). Answers m, or 0.
u32 _LZHRawBelow(const u8* lengths) {
    u32 m = 0;
    while (m < kEndOfBlock && lengths[m] == kRawLiteralBits)
        m++;
    if (m == kEndOfBlock) return 0;
    for (u32 i = m; i < kNumLitLen; i++)
        if (lengths[i] == kRawLiteralBits) return 0;
    for (u32 i = 0; i < kNumLitLen; i++)
        if (lengths[i] && lengths[i] < kRawLiteralBits) return 0;
    return m;
}

#if defined(__SSE2__)
// In a block whose bytes below `below` are their own codes, copies the bytes
// up to the first 8-bit window of the stream that is not one of them (an
// escape or the block end, left to the table), 16 at a time, and takes the
// bits up again after them, when the bits held come from this input block.
// The caller keeps 32 bytes of input and 16 of
// output room.
[[gnu::always_inline]] inline void _LZHCopyRaw(const u8* inStart, const u8*& in, const u8* inEnd, u64& bits,
                                               u32& count, u8*& op, const u8* outEnd, u32 below) {
    const u8* src = in - ((count + 7) >> 3);
    if (src < inStart) return;      // bits held from an earlier input block
    const u32 s = (0u - count) & 7; // bits of *src already taken
    const u8* const start = src;
    // Each byte takes its own low bits and the next byte's high ones; 16-bit
    // shifts do the pairs at once, masks drop what crossed.
    const __m128i left = _mm_cvtsi32_si128(int(s)), right = _mm_cvtsi32_si128(int(8 - s));
    const __m128i keepHigh = _mm_set1_epi8(char((0xFF << s) & 0xFF)),
                  keepLow = _mm_set1_epi8(char(0xFF >> (8 - s)));
    const __m128i limit = _mm_set1_epi8(char(below));
    while (inEnd - src >= 32 && outEnd - op >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 1));
        const __m128i x = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(a, left), keepHigh),
                                       _mm_and_si128(_mm_srl_epi16(b, right), keepLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op), x);
        const u32 stop = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, limit), x)));
        if (stop) {
            const u32 n = u32(__builtin_ctz(stop));
            op += n;
            src += n;
            break;
        }
        op += 16;
        src += 16;
    }
    if (src == start) return;
    bits = _LoadBE64(src) << s;
    count = 64 - s;
    in = src + 8;
}
#endif

// The hot loop of a direct job: while 8 input bytes and room for a longest
// match remain, items decode without per-step bounds checks on the input.
// Answers 0 (leave the fast path), kItemEndOfBlock or an error code.
u32 _LZHDecodeFast(LZHDecoder_t* d, const u8* inStart, const u8*& in, const u8* inEnd, DirectSink& o) {
    const LitTable& lit = d->Lit;
    const DistTable& dist = d->Dist;
    u64 bits = d->Bits;
    u32 count = d->Count;
    u8* op = o.op;
    u32 result = 0;
    auto take = [&](u32 n) {
        const u32 v = u32((bits >> 32) >> (32 - n));
        bits <<= n;
        count -= n;
        return v;
    };
    const u32 rawBelow = d->RawBelow;
    while (inEnd - in >= 8 && o.end - op >= kFastRoom) {
#if defined(__SSE2__)
        if (rawBelow) _LZHCopyRaw(inStart, in, inEnd, bits, count, op, o.end, rawBelow);
#endif
        if (count < 56) {
            bits |= _LoadBE64(in) >> count;
            in += (63 - count) >> 3;
            count |= 56;
        }
        u32 e = lit.LookupPair(bits);
        if (EntryOp(e) <= kOpPair) {
            // Up to three literal entries (one or two literals each, 15 bits
            // at most) on one refill; a symbol that is not a literal waits for
            // the next refill. Two bytes are stored either way.
            for (int i = 0; i < 3 && EntryOp(e) <= kOpPair; i++) {
                take(EntryLen(e));
                op[0] = u8(EntryValue(e));
                op[1] = u8(EntryValue(e) >> 8);
                op += 1 + EntryOp(e);
                e = lit.LookupPair(bits);
            }
            continue;
        }
        if (EntryOp(e) & (kOpInvalid | kOpEndOfBlock)) {
            result = EntryOp(e) == kOpEndOfBlock ? kItemEndOfBlock : GCMP_ERR_CORRUPT;
            if (result == kItemEndOfBlock) take(EntryLen(e));
            break;
        }
        take(EntryLen(e));
        const u32 len = EntryValue(e) + take(EntryOp(e) - kOpExtra);
        e = dist.Lookup(bits);
        if (EntryOp(e) == kOpInvalid) {
            result = GCMP_ERR_CORRUPT;
            break;
        }
        take(EntryLen(e));
        const u32 distance = EntryValue(e) + take(EntryOp(e) - kOpExtra);
        if (distance > u32(op - o.base)) {
            result = GCMP_ERR_CORRUPT;
            break;
        }
        const u8* src = op - distance;
        if (distance >= 8) {
            for (u32 i = 0; i < len; i += 8)
                std::memcpy(op + i, src + i, 8);
        } else if (distance == 1) {
            std::memset(op, src[0], len);
        } else {
            for (u32 i = 0; i < len; i++)
                op[i] = src[i];
        }
        op += len;
    }
    d->Bits = bits;
    d->Count = count;
    o.op = op;
    return result;
}

void _LZHFlushRing(LZHDecoder_t* d, GCmpBlock_t* pOut) {
    while (d->Flushed < d->Total && _GCmpLeft(pOut)) {
        const u32 at = u32(d->Flushed & (kRingSize - 1));
        u64 n = d->Total - d->Flushed;
        if (n > kRingSize - at) n = kRingSize - at;
        if (n > _GCmpLeft(pOut)) n = _GCmpLeft(pOut);
        std::memcpy(pOut->pData + pOut->Cursor, d->Ring + at, n);
        d->Adler = Adler32(d->Adler, d->Ring + at, u32(n));
        pOut->Cursor += u32(n);
        d->Flushed += n;
    }
}

// Runs the stages until the job finishes, fails, needs input or (window mode)
// must drain. Answers the state; errors are recorded by the caller.
GCmpState_t _LZHRun(LZHDecoder_t* d, const u8*& in, const u8* inEnd, bool last, GCmpBlock_t* pOut,
                    u32* error) {
    const u8* const inStart = in; // bytes before it may belong to an input block gone by
    DirectSink direct{pOut->pData, pOut->pData + pOut->Cursor, pOut->pData + pOut->Size};
    WindowSink window{d};
    auto fail = [error](u32 code) {
        *error = code;
        return GCMP_STATE_ERROR;
    };
    // Bits run short: wait for the next block, or the stream is truncated.
    auto starved = [&]() { return last ? fail(GCMP_ERR_CORRUPT) : GCMP_STATE_NEEDINPUT; };
    GCmpState_t state = GCMP_STATE_CONTINUE;
    while (state == GCMP_STATE_CONTINUE) {
        if (!d->Direct) {
            _LZHFlushRing(d, pOut);
            const u64 held = d->Total - d->Flushed;
            if (held >= kWindowSize || (held && d->Stage >= kCheck)) return GCMP_STATE_FLUSHOUTPUT;
        }
        switch (d->Stage) {
        case kNewBlock: {
            u32 flag;
            d->RefillBytes(in, inEnd);
            if (!d->Take(1, &flag)) return starved();
            d->Stage = flag ? kTrailer : kLengths;
            d->LenIndex = 0;
            break;
        }
        case kLengths: {
            while (d->LenIndex < kNumLengths) {
                u32 v;
                d->RefillBytes(in, inEnd);
                if (!d->Take(kCodeLenBits, &v)) return starved();
                d->Lengths[d->LenIndex++] = u8(v);
            }
            if (!d->Lit.Build(d->Lengths, kSymbolInfo.lit) ||
                !d->Dist.Build(d->Lengths + kNumLitLen, kSymbolInfo.dist))
                return fail(GCMP_ERR_CORRUPT);
            if (d->Direct) d->Lit.BuildPairs();
            d->RawBelow = _LZHRawBelow(d->Lengths);
            d->Stage = kSymbols;
            break;
        }
        case kSymbols: {
            u32 r = d->Direct ? _LZHDecodeFast(d, inStart, in, inEnd, direct) : 0;
            if (!r) {
                d->RefillBytes(in, inEnd);
                if (d->Count < kItemBits && in == inEnd && !last) {
                    state = GCMP_STATE_NEEDINPUT;
                    break;
                }
                r = d->Direct ? _LZHDecodeItem(d, direct) : _LZHDecodeItem(d, window);
            }
            if (r == kItemEndOfBlock)
                d->Stage = kNewBlock;
            else if (r)
                state = fail(r);
            break;
        }
        case kTrailer: {
            d->RefillBytes(in, inEnd);
            if (!d->Take(kChecksumBits, &d->StoredAdler)) return starved();
            d->Bits <<= d->Count & 7; // zero bits up to the byte boundary
            d->Count &= ~7u;
            d->Stage = kCheck;
            break;
        }
        case kCheck: {
            const u32 adler = d->Direct ? Adler32(1, direct.base, u32(direct.op - direct.base)) : d->Adler;
            if (adler != d->StoredAdler) return fail(GCMP_ERR_CHECKSUM);
            d->Stage = kDone;
            break;
        }
        case kDone:
            state = GCMP_STATE_FINISHED;
            break;
        }
        if (d->Direct) d->Total = u64(direct.op - direct.base);
        pOut->Cursor = d->Direct ? u32(direct.op - pOut->pData) : pOut->Cursor;
    }
    return state;
}

} // namespace

void* _LZHDecStart(GCmpBlock_t*, GCmpBlock_t* pOut) {
    LZHDecoder_t* d = static_cast<LZHDecoder_t*>(_GCmpAlloc(sizeof(LZHDecoder_t)));
    if (!d) return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    std::memset(static_cast<void*>(d), 0, offsetof(LZHDecoder_t, Lengths));
    d->Stage = kNewBlock;
    d->Direct = pOut->IsLast;
    d->Adler = 1;
    if (!d->Direct && !(d->Ring = static_cast<u8*>(_GCmpAlloc(kRingSize)))) {
        _GCmpFree(d);
        return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    }
    _LZHJobStarted();
    return d;
}

GCmpState_t _LZHDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    LZHDecoder_t* d = static_cast<LZHDecoder_t*>(pState);
    const u8* in = pIn->pData + pIn->Cursor;
    u32 error = 0;
    GCmpState_t state = _LZHRun(d, in, pIn->pData + pIn->Size, pIn->IsLast, pOut, &error);
    pIn->Cursor = u32(in - pIn->pData);
    if (state == GCMP_STATE_FINISHED) pIn->Cursor -= d->Count / 8; // whole bytes read ahead
    return error ? _GCmpFail(error) : state;
}

void _LZHDecStop(GCmpBlock_t*, GCmpBlock_t*, void* pState) {
    LZHDecoder_t* d = static_cast<LZHDecoder_t*>(pState);
    _GCmpFree(d->Ring);
    _GCmpFree(d);
    _LZHJobStopped();
}
