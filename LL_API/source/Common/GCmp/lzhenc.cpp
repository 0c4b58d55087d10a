// "LZH1" encoder: greedy LZ77 over hash chains, blocks of up to 16384
// symbols, each coded with two Huffman codes of at most 15 bits. It works
// block by block in both directions: it waits for 229 bytes of look-ahead
// (or the last input) before coding a position, so the stream does not
// depend on how the input was split.
#include "lzh.h"

#include <cstring>

using namespace lzh;

namespace {

constexpr u32 kHashSize = 16381;
constexpr u32 kNil = 0xFFFFFFFF;
constexpr u32 kLookAhead = 229;
constexpr u32 kMaxChain = 16;
constexpr u32 kNearDistance = 4096; // a 3-byte match is worth it only this close
constexpr u32 kSlideStep = 16384;
constexpr u32 kBufSize = 2 * kWindowSize + 512;
constexpr u32 kMaxItemBits = 48;
constexpr u32 kEndBits = 1 + 32 + 7;
constexpr u32 kOutSize =
    (1 + (kNumLitLen + kNumDist) * kCodeLenBits + kMaxBlockSymbols * kMaxItemBits + kMaxCodeLen + kEndBits) /
        8 +
    16;

struct LZHEncoder_t {
    u8 Buf[kBufSize];
    u32 Base; // stream position of Buf[0]
    u32 Fill; // stream position after the last byte taken in
    u32 Cur;  // next position to code
    u32 Head[kHashSize];
    u32 Prev[kWindowSize];
    u8 Sym[kMaxBlockSymbols];   // literal, or match length - 3
    u16 Dist[kMaxBlockSymbols]; // 0 for a literal
    u32 NumSyms;
    u32 BlockStart; // stream position of the block's first byte
    u32 LitFreq[kNumLitLen];
    u32 DistFreq[kNumDist];
    u32 Adler;
    u64 Acc;
    u32 AccBits;
    u32 OutLen, OutPos;
    bool Done;
    u8 Out[kOutSize];

    void Put(u32 v, u32 n) {
        Acc = (Acc << n) | v;
        AccBits += n;
        while (AccBits >= 8) {
            AccBits -= 8;
            Out[OutLen++] = u8(Acc >> AccBits);
        }
    }
};

u32 _LZHLengthSymbol(u32 len) {
    u32 i = 27;
    while (kLengthBase[i] > len)
        i--;
    return i;
}

u32 _LZHDistSymbol(u32 dist) {
    u32 lo = 0, hi = kNumDist - 1;
    while (lo < hi) {
        const u32 mid = (lo + hi + 1) / 2;
        if (kDistBase[mid] <= dist)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

u32 _LZHHash(const u8* p) {
    return ((u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2]) % kHashSize;
}

void _LZHInsert(LZHEncoder_t* e, u32 pos) {
    if (e->Fill - pos < 3) return; // too near the end to hash; nothing will look for it
    const u32 h = _LZHHash(e->Buf + (pos - e->Base));
    e->Prev[pos & (kWindowSize - 1)] = e->Head[h];
    e->Head[h] = pos;
}

// Takes input into the window, sliding it by whole steps when full.
void _LZHAbsorb(LZHEncoder_t* e, GCmpBlock_t* pIn) {
    while (_GCmpLeft(pIn)) {
        u32 space = kBufSize - (e->Fill - e->Base);
        if (!space) {
            const u32 history = e->Cur - e->Base;
            if (history < kWindowSize + kSlideStep) return; // look-ahead is plentiful
            const u32 shift = history - kWindowSize;
            std::memmove(e->Buf, e->Buf + shift, e->Fill - e->Base - shift);
            e->Base += shift;
            continue;
        }
        if (space > _GCmpLeft(pIn)) space = _GCmpLeft(pIn);
        const u8* src = pIn->pData + pIn->Cursor;
        std::memcpy(e->Buf + (e->Fill - e->Base), src, space);
        e->Adler = Adler32(e->Adler, src, space);
        e->Fill += space;
        pIn->Cursor += space;
    }
}

// Codes positions into the symbol buffers until it is full or the look-ahead
// runs short (all of it may be used once the input is complete).
void _LZHCollect(LZHEncoder_t* e, bool inputDone) {
    while (e->NumSyms < kMaxBlockSymbols && e->Cur < e->Fill &&
           (inputDone || e->Fill - e->Cur >= kLookAhead)) {
        const u32 cur = e->Cur;
        const u32 avail = e->Fill - cur;
        const u8* p = e->Buf + (cur - e->Base);
        u32 bestLen = 0, bestDist = 0;
        if (avail >= kMinMatch) {
            const u32 maxLen = avail < kMaxMatch ? avail : kMaxMatch;
            u32 cand = e->Head[_LZHHash(p)];
            for (u32 tries = 0; cand != kNil && tries < kMaxChain && cur - cand <= kWindowSize; tries++) {
                const u8* q = e->Buf + (cand - e->Base);
                u32 len = 0;
                while (len < maxLen && q[len] == p[len])
                    len++;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = cur - cand;
                    if (len == kMaxMatch) break;
                }
                cand = e->Prev[cand & (kWindowSize - 1)];
            }
        }
        const u32 n = e->NumSyms++;
        if (bestLen >= kMinMatch + 1 || (bestLen == kMinMatch && bestDist <= kNearDistance)) {
            e->Sym[n] = u8(bestLen - kMinMatch);
            e->Dist[n] = u16(bestDist);
            e->LitFreq[kFirstLength + _LZHLengthSymbol(bestLen)]++;
            e->DistFreq[_LZHDistSymbol(bestDist)]++;
            for (u32 i = 0; i < bestLen; i++)
                _LZHInsert(e, cur + i);
            e->Cur += bestLen;
        } else {
            e->Sym[n] = *p;
            e->Dist[n] = 0;
            e->LitFreq[*p]++;
            _LZHInsert(e, cur);
            e->Cur++;
        }
    }
}

// Huffman code lengths of at most 15 bits for the given frequencies. A code
// with fewer than two used symbols gets the first unused ones, frequency 1.
void _LZHBuildLengths(const u32* freqIn, u32 n, u8* lengths) {
    constexpr u32 kMaxNodes = 2 * kNumLitLen;
    u32 freq[kMaxNodes], parent[kMaxNodes], depth[kMaxNodes];
    u32 heap[kNumLitLen];
    u32 used = 0;
    for (u32 i = 0; i < n; i++)
        used += freqIn[i] != 0;
    for (u32 i = 0; i < n; i++) {
        freq[i] = freqIn[i];
        if (!freq[i] && used < 2) {
            freq[i] = 1;
            used++;
        }
    }
    // Binary min-heap on frequency; an entry rises only past strictly greater ones.
    u32 size = 0;
    auto push = [&](u32 node) {
        u32 at = size++;
        while (at && freq[heap[(at - 1) / 2]] > freq[node]) {
            heap[at] = heap[(at - 1) / 2];
            at = (at - 1) / 2;
        }
        heap[at] = node;
    };
    auto pop = [&]() {
        const u32 top = heap[0];
        const u32 last = heap[--size];
        u32 at = 0;
        for (;;) {
            u32 c = 2 * at + 1;
            if (c >= size) break;
            if (c + 1 < size && freq[heap[c + 1]] < freq[heap[c]]) c++;
            if (freq[heap[c]] >= freq[last]) break;
            heap[at] = heap[c];
            at = c;
        }
        heap[at] = last;
        return top;
    };
    for (u32 i = 0; i < n; i++)
        if (freq[i]) push(i);
    u32 next = n;
    while (size > 1) {
        const u32 a = pop(), b = pop();
        freq[next] = freq[a] + freq[b];
        parent[a] = parent[b] = next;
        push(next++);
    }
    const u32 root = next - 1;

    // Depths from the root down, held to 15; the classic repair then makes
    // the clamped counts a complete code again.
    u32 count[kMaxCodeLen + 1] = {};
    u32 overflow = 0;
    depth[root] = 0;
    auto place = [&](u32 node) {
        u32 d = depth[parent[node]] + 1;
        if (d > kMaxCodeLen) {
            d = kMaxCodeLen;
            overflow++;
        }
        depth[node] = d;
    };
    for (u32 node = root; node-- > n;)
        place(node);
    std::memset(lengths, 0, n);
    for (u32 i = 0; i < n; i++) {
        if (!freq[i]) continue;
        place(i);
        count[depth[i]]++;
        lengths[i] = u8(depth[i]);
    }
    if (!overflow) return;
    do {
        u32 bits = kMaxCodeLen - 1;
        while (!count[bits])
            bits--;
        count[bits]--;
        count[bits + 1] += 2;
        count[kMaxCodeLen]--;
        overflow = overflow >= 2 ? overflow - 2 : 0;
    } while (overflow);
    // Hand the lengths back: the least frequent symbols take the longest.
    u32 order[kNumLitLen];
    u32 k = 0;
    for (u32 i = 0; i < n; i++) {
        if (!freq[i]) continue;
        u32 at = k++;
        while (at && freq[order[at - 1]] > freq[i]) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = i;
    }
    u32 at = 0;
    for (u32 len = kMaxCodeLen; len >= 1; len--)
        for (u32 c = 0; c < count[len]; c++)
            lengths[order[at++]] = u8(len);
}

// Data that does not compress is sent as a block of literals whose codes are
// the bytes themselves (see RawLiteralCode), when that costs at most 1/128
// more than the block's own codes: decoders copy such a block.
bool _LZHWriteRawBlock(LZHEncoder_t* e, const u8* litLen, const u8* distLen) {
    const u32 n = e->Cur - e->BlockStart;
    if (e->BlockStart < e->Base || n > 2 * kMaxBlockSymbols) return false; // bytes gone, or many matches
    u64 codedBits = 0; // the end of block is among the frequencies
    for (u32 i = 0; i < kNumLitLen; i++)
        codedBits += u64(e->LitFreq[i]) * litLen[i];
    for (u32 i = 0; i < kNumDist; i++)
        codedBits += u64(e->DistFreq[i]) * (distLen[i] + kDistExtra[i]);
    for (u32 i = 0; i < kNumLitLen - kFirstLength; i++)
        codedBits += u64(e->LitFreq[kFirstLength + i]) * kLengthExtra[i];
    const u8* p = e->Buf + (e->BlockStart - e->Base);
    u64 rawBits = 8 * u64(n) + kRawLiteralBits + 1;
    for (u32 i = 0; i < n; i++)
        rawBits += p[i] == kRawEscape;
    if (rawBits > codedBits + codedBits / 128) return false;
    u8 rawLit[kNumLitLen], rawDist[kNumDist];
    RawLiteralCode(rawLit, rawDist);
    e->Put(0, 1);
    for (u32 i = 0; i < kNumLitLen; i++)
        e->Put(rawLit[i], kCodeLenBits);
    for (u32 i = 0; i < kNumDist; i++)
        e->Put(rawDist[i], kCodeLenBits);
    // Canonical codes: bytes below the escape are themselves in 8 bits; the
    // escape byte and the block end follow in 9.
    for (u32 i = 0; i < n; i++) {
        if (p[i] == kRawEscape)
            e->Put(u32(kRawEscape) << 1, kRawLiteralBits + 1);
        else
            e->Put(p[i], kRawLiteralBits);
    }
    e->Put((u32(kRawEscape) << 1) | 1, kRawLiteralBits + 1);
    return true;
}

void _LZHWriteCodedBlock(LZHEncoder_t* e, const u8* litLen, const u8* distLen) {
    u16 litCode[kNumLitLen], distCode[kNumDist];
    CanonicalCodes(litLen, kNumLitLen, litCode);
    CanonicalCodes(distLen, kNumDist, distCode);
    e->Put(0, 1);
    for (u32 i = 0; i < kNumLitLen; i++)
        e->Put(litLen[i], kCodeLenBits);
    for (u32 i = 0; i < kNumDist; i++)
        e->Put(distLen[i], kCodeLenBits);
    for (u32 i = 0; i < e->NumSyms; i++) {
        if (!e->Dist[i]) {
            e->Put(litCode[e->Sym[i]], litLen[e->Sym[i]]);
            continue;
        }
        const u32 len = e->Sym[i] + kMinMatch, dist = e->Dist[i];
        const u32 l = _LZHLengthSymbol(len), d = _LZHDistSymbol(dist);
        e->Put(litCode[kFirstLength + l], litLen[kFirstLength + l]);
        e->Put(len - kLengthBase[l], kLengthExtra[l]);
        e->Put(distCode[d], distLen[d]);
        e->Put(dist - kDistBase[d], kDistExtra[d]);
    }
    e->Put(litCode[kEndOfBlock], litLen[kEndOfBlock]);
}

void _LZHWriteBlock(LZHEncoder_t* e) {
    u8 litLen[kNumLitLen], distLen[kNumDist];
    e->LitFreq[kEndOfBlock] = 1;
    _LZHBuildLengths(e->LitFreq, kNumLitLen, litLen);
    _LZHBuildLengths(e->DistFreq, kNumDist, distLen);
    if (!_LZHWriteRawBlock(e, litLen, distLen)) _LZHWriteCodedBlock(e, litLen, distLen);
    e->BlockStart = e->Cur;
    e->NumSyms = 0;
    std::memset(e->LitFreq, 0, sizeof(e->LitFreq));
    std::memset(e->DistFreq, 0, sizeof(e->DistFreq));
}

} // namespace

void* _LZHCoStart(GCmpBlock_t*, GCmpBlock_t*) {
    LZHEncoder_t* e = static_cast<LZHEncoder_t*>(_GCmpAlloc(sizeof(LZHEncoder_t)));
    if (!e) return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    std::memset(static_cast<void*>(e), 0, offsetof(LZHEncoder_t, Out));
    std::memset(e->Head, 0xFF, sizeof(e->Head));
    e->Adler = 1;
    _LZHJobStarted();
    return e;
}

GCmpState_t _LZHCoProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    LZHEncoder_t* e = static_cast<LZHEncoder_t*>(pState);
    for (;;) {
        if (e->OutPos < e->OutLen) {
            u32 n = e->OutLen - e->OutPos;
            if (n > _GCmpLeft(pOut)) n = _GCmpLeft(pOut);
            GCmpWrite(pOut, e->Out + e->OutPos, n);
            e->OutPos += n;
            if (e->OutPos < e->OutLen) return GCMP_STATE_FLUSHOUTPUT;
        }
        e->OutLen = e->OutPos = 0;
        if (e->Done) return GCMP_STATE_FINISHED;
        if (e->NumSyms == kMaxBlockSymbols) {
            _LZHWriteBlock(e);
            continue;
        }
        _LZHAbsorb(e, pIn);
        const bool inputDone = !_GCmpLeft(pIn) && pIn->IsLast;
        if (e->Cur == e->Fill && inputDone) {
            if (e->NumSyms) _LZHWriteBlock(e);
            e->Put(1, 1);
            e->Put(e->Adler, 32);
            if (e->AccBits) e->Put(0, 8 - e->AccBits);
            e->Done = true;
            continue;
        }
        if (!inputDone && e->Fill - e->Cur < kLookAhead) return GCMP_STATE_NEEDINPUT;
        _LZHCollect(e, inputDone);
    }
}

void _LZHCoStop(GCmpBlock_t*, GCmpBlock_t*, void* pState) {
    _GCmpFree(pState);
    _LZHJobStopped();
}
