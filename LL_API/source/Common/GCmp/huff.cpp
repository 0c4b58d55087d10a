// "HUFF": byte-wise prefix codes whose tree is built from the symbols' ranks
// by frequency, so the stream carries one byte per symbol in its header.
#include "gcmppriv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr u32 kHeaderSize = 6;
constexpr u32 kMaxSymbols = 256;
constexpr u32 kMaxNodes = 2 * kMaxSymbols - 1;
constexpr u32 kNoNode = 0xFFFF;

struct Tree_t {
    u16 Left[kMaxNodes];
    u16 Right[kMaxNodes];
    u8 Symbol[kMaxNodes];
    u32 NumNodes;
    u32 Root;
};

// Builds the tree from symbols listed in rank order (rank = weight). The list
// keeps ascending weights; a pair goes before the first one whose weight is
// greater or equal, so the newest comes first among equals. The list lives
// in [head, head + count) of arrays with room on both sides: the front two
// pairs leave by moving the head, and an insertion moves the shorter side.
void _BuildTree(Tree_t* t, const u8* symbols, u32 k) {
    u32 weight[2 * kMaxSymbols + 2];
    u16 node[2 * kMaxSymbols + 2];
    u32 head = 0, count = k;
    t->NumNodes = 0;
    for (u32 i = 0; i < k; i++) {
        const u32 n = t->NumNodes++;
        t->Left[n] = t->Right[n] = kNoNode;
        t->Symbol[n] = symbols[i];
        weight[i] = i;
        node[i] = u16(n);
    }
    while (count >= 2) {
        const u32 n = t->NumNodes++;
        t->Left[n] = node[head];
        t->Right[n] = node[head + 1];
        t->Symbol[n] = 0;
        const u32 w = weight[head] + weight[head + 1];
        head += 2;
        count -= 2;
        u32 at = u32(std::lower_bound(weight + head, weight + head + count, w) - weight);
        if (at - head < head + count - at) {
            std::copy(weight + head, weight + at, weight + head - 1);
            std::copy(node + head, node + at, node + head - 1);
            head--;
            at--;
        } else {
            std::copy_backward(weight + at, weight + head + count, weight + head + count + 1);
            std::copy_backward(node + at, node + head + count, node + head + count + 1);
        }
        weight[at] = w;
        node[at] = u16(n);
        count++;
    }
    t->Root = count ? node[head] : kNoNode;
}

bool _IsLeaf(const Tree_t* t, u32 n) {
    return t->Left[n] == kNoNode;
}

// Calls leaf(symbol, code, length) for every leaf; the code's bit i is the
// i-th step from the root (1 = right).
template <typename Leaf> void _WalkTree(const Tree_t* t, Leaf leaf) {
    struct Item {
        u16 node;
        u8 depth;
        u32 code;
    } stack[kMaxNodes];
    u32 top = 0;
    stack[top++] = {u16(t->Root), 0, 0};
    while (top) {
        const Item it = stack[--top];
        if (_IsLeaf(t, it.node)) {
            leaf(t->Symbol[it.node], it.code, it.depth);
            continue;
        }
        stack[top++] = {t->Left[it.node], u8(it.depth + 1), it.code};
        stack[top++] = {t->Right[it.node], u8(it.depth + 1), it.code | (1u << it.depth)};
    }
}

// Compressor ------------------------------------------------------------------

struct HuffCoInfo_t {
    u32 Code[kMaxSymbols];
    u8 Length[kMaxSymbols];
};

void* _HuffCoStart(GCmpBlock_t* pIn, GCmpBlock_t* pOut) {
    if (!pIn->IsLast) return _GCmpStartFail(GCMP_ERR_WHOLEINPUT);
    // The counting list's order: ascending count; among equal counts the
    // symbol that reached its count last (its last occurrence) comes first.
    u32 count[kMaxSymbols] = {};
    u32 last[kMaxSymbols] = {};
    const u8* src = pIn->pData;
    for (u32 i = pIn->Cursor; i < pIn->Size; i++) {
        count[src[i]]++;
        last[src[i]] = i;
    }
    u8 order[kMaxSymbols];
    u32 k = 0;
    for (u32 s = 0; s < kMaxSymbols; s++) {
        if (!count[s]) continue;
        u32 at = k;
        while (at > 0) {
            const u32 p = order[at - 1];
            if (count[p] < count[s] || (count[p] == count[s] && last[p] > last[s])) break;
            order[at] = order[at - 1];
            at--;
        }
        order[at] = u8(s);
        k++;
    }

    const u32 size = pIn->Size - pIn->Cursor;
    const u8 header[kHeaderSize] = {u8(size >> 24), u8(size >> 16), u8(size >> 8),
                                    u8(size),       u8(k >> 8),     u8(k)};
    if (_GCmpLeft(pOut) < kHeaderSize + k) return _GCmpStartFail(GCMP_ERR_OUTPUTFULL);
    GCmpWrite(pOut, header, kHeaderSize);
    GCmpWrite(pOut, order, k);

    HuffCoInfo_t* info = static_cast<HuffCoInfo_t*>(_GCmpAlloc(sizeof(HuffCoInfo_t)));
    Tree_t* tree = static_cast<Tree_t*>(_GCmpAlloc(sizeof(Tree_t)));
    if (!info || !tree) {
        _GCmpFree(info);
        _GCmpFree(tree);
        return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    }
    std::memset(info, 0, sizeof(*info));
    _BuildTree(tree, order, k);
    if (k)
        _WalkTree(tree, [info](u8 sym, u32 code, u32 len) {
            info->Code[sym] = code;
            info->Length[sym] = u8(len);
        });
    _GCmpFree(tree);
    return info;
}

GCmpState_t _HuffCoProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    const HuffCoInfo_t* info = static_cast<const HuffCoInfo_t*>(pState);
    u64 bits = 0;
    u32 count = 0;
    u8* out = pOut->pData + pOut->Cursor;
    u8* const outEnd = pOut->pData + pOut->Size;
    for (u32 i = pIn->Cursor; i < pIn->Size; i++) {
        const u8 b = pIn->pData[i];
        bits |= u64(info->Code[b]) << count;
        count += info->Length[b];
        while (count >= 8) {
            if (out == outEnd) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
            *out++ = u8(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count) {
        if (out == outEnd) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
        *out++ = u8(bits);
    }
    pIn->Cursor = pIn->Size;
    pOut->Cursor = u32(out - pOut->pData);
    return GCMP_STATE_FINISHED;
}

void _HuffStop(GCmpBlock_t*, GCmpBlock_t*, void* pState) {
    _GCmpFree(pState);
}

// Decompressor ----------------------------------------------------------------
// The tree of k symbols is at most 15 deep for every k up to 256, so a table
// indexed by the next `Depth` bits (as deep as the longest code) gives any
// code in one lookup. The tree is complete, so every bit string is a run of
// codes: readers may start anywhere.

constexpr u32 kMaxDepth = 15;
constexpr u32 kLaneMinBytes = 1u << 16; // streams shorter decode by one reader

struct HuffInfo_t {
    u32 NumBytes;
    u32 NumSymbols;
    u32 Depth;    // the longest code; 0 for a single leaf
    u32 Shortest; // the shortest code
    u8 Only;      // the single leaf's symbol
    // Decoding by prefix and comb (Comb set; no table then): per prefix of
    // Shortest bits, repeated to 128 entries, its comb's depth (0 for a
    // leaf) and its first leaf's index; and each leaf's byte by index.
    bool Comb;
    u8 CombM[128];
    u8 CombBase[128];
    u8 CombSym[256];
    // The code the next Depth bits start with: its length in bits 0-7 (so a
    // shift can take the entry whole), its byte in bits 8-15. 1 << Depth
    // entries, allocated with the record.
    u16* Table;
};

struct HuffCode {
    u16 code, entry;
};

void _HuffBuildTable(u16* table, const HuffCode* codes, u32 n, u32 depth) {
    // The table for l + 1 bits is two copies of the one for l bits with the
    // codes of exactly l + 1 bits set at their own index: any other index
    // starts with a shorter code, or with the prefix of a longer one that a
    // later round sets.
    table[0] = 0;
    for (u32 l = 1, size = 1; l <= depth; l++, size *= 2) {
        std::memcpy(table + size, table, size * sizeof(u16));
        for (u32 i = 0; i < n; i++)
            if ((codes[i].entry & 0xFF) == l) table[codes[i].code] = codes[i].entry;
    }
}

// Bit positions count from the first code bit. The bits from pos on, 57 or
// more of them; 8 bytes must be readable at pos / 8.
[[gnu::always_inline]] inline u64 _HuffBitsAt(const u8* base, u64 pos) {
    u64 w;
    std::memcpy(&w, base + (pos >> 3), 8);
    return w >> (pos & 7); // the host is little-endian, as the stream's bit order is
}

// One code at pos by prefix and comb (8 bytes readable there): its byte;
// pos moves past it. A comb is never deeper than 9, so a one at bit 40 of
// the bits after the prefix stops the count of zeros in time.
[[gnu::always_inline]] inline u8 _HuffCombOne(const HuffInfo_t* info, const u8* base, u64& pos) {
    const u64 w = _HuffBitsAt(base, pos);
    const u32 s = info->Shortest;
    const u32 p = u32(w) & 127;
    const u32 m = info->CombM[p];
    const u32 z = u32(__builtin_ctzll((w >> s) | (u64(1) << 40)));
    pos += s + std::min(z + 1, m);
    return info->CombSym[info->CombBase[p] + std::min(z, m)];
}

// Every tree of ranks has one shape below its shortest codes (s bits): each
// s-bit prefix is a leaf or a comb of depth m, whose leaves are z zeros and
// a one for z below m, and m zeros. After the prefix's bits, a code's z is
// its count of zeros, so it is min(z + 1, m) bits longer than the prefix and
// its leaf is the prefix's first plus min(z, m): per-prefix bytes tell any
// code, with no table as deep as the tree. Answers whether the tree has that
// shape (every code, followed by zeros or by ones, decodes to itself).
bool _HuffBuildComb(HuffInfo_t* info, const HuffCode* codes, u32 n) {
    const u32 s = info->Shortest;
    if (n < 2 || s > 7) return false;
    const u32 prefixes = 1u << s;
    u8 m[128] = {};
    bool seen[128] = {};
    for (u32 i = 0; i < n; i++) {
        const u32 len = codes[i].entry & 0xFF, p = codes[i].code & (prefixes - 1);
        seen[p] = true;
        m[p] = u8(std::max<u32>(m[p], len - s));
    }
    u32 next = 0;
    for (u32 p = 0; p < prefixes; p++) {
        if (!seen[p] || m[p] > 9) return false;
        info->CombBase[p] = u8(next);
        info->CombM[p] = m[p];
        next += m[p] + 1u;
        if (next > 256) return false;
    }
    for (u32 p = prefixes; p < 128; p++) {
        info->CombBase[p] = info->CombBase[p & (prefixes - 1)];
        info->CombM[p] = info->CombM[p & (prefixes - 1)];
    }
    std::memset(info->CombSym, 0, sizeof(info->CombSym));
    for (u32 i = 0; i < n; i++) {
        const u32 len = codes[i].entry & 0xFF, p = codes[i].code & (prefixes - 1);
        const u32 rest = codes[i].code >> s, r = len - s;
        const u32 id = r < m[p] ? (r ? r - 1 : 0) : rest ? m[p] - 1u : m[p];
        info->CombSym[info->CombBase[p] + id] = u8(codes[i].entry >> 8);
    }
    for (u32 i = 0; i < n; i++) {
        const u32 len = codes[i].entry & 0xFF;
        for (const u64 pad : {u64(0), ~u64(0) << len}) {
            u8 bytes[8];
            const u64 w = codes[i].code | pad;
            std::memcpy(bytes, &w, 8); // the host is little-endian
            u64 pos = 0;
            if (_HuffCombOne(info, bytes, pos) != u8(codes[i].entry >> 8) || pos != len) return false;
        }
    }
    return true;
}

bool _HuffCanComb();

void* _HuffDecStart(GCmpBlock_t* pIn, GCmpBlock_t*) {
    if (!pIn->IsLast) return _GCmpStartFail(GCMP_ERR_WHOLEINPUT);
    u8 header[kHeaderSize];
    if (!GCmpRead(pIn, header, kHeaderSize)) return _GCmpStartFail(GCMP_ERR_CORRUPT);
    const u32 numBytes = (u32(header[0]) << 24) | (u32(header[1]) << 16) | (u32(header[2]) << 8) | header[3];
    const u32 k = (u32(header[4]) << 8) | header[5];
    if (k > kMaxSymbols || (k == 0 && numBytes) || _GCmpLeft(pIn) < k)
        return _GCmpStartFail(GCMP_ERR_CORRUPT);
    Tree_t* tree = static_cast<Tree_t*>(_GCmpAlloc(sizeof(Tree_t)));
    if (!tree) return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    _BuildTree(tree, pIn->pData + pIn->Cursor, k);
    HuffCode codes[kMaxSymbols];
    u32 n = 0, depth = 0, shortest = kMaxDepth;
    if (k > 1)
        _WalkTree(tree, [&](u8 sym, u32 code, u32 len) {
            codes[n++] = {u16(code), u16(len | (u32(sym) << 8))};
            depth = std::max(depth, len);
            shortest = std::min(shortest, len);
        });
    _GCmpFree(tree);
    HuffInfo_t head = {};
    head.NumBytes = numBytes;
    head.NumSymbols = k;
    head.Depth = depth;
    head.Shortest = shortest;
    head.Only = k ? pIn->pData[pIn->Cursor] : 0;
    // Large streams decode by prefix and comb where the CPU has the vector
    // steps for it and need no table; the others by a table only as large
    // as the tree is deep.
    head.Comb = numBytes >= kLaneMinBytes && _HuffCanComb() && _HuffBuildComb(&head, codes, n);
    const u32 tableBytes = head.Comb ? 0 : u32(sizeof(u16) << depth);
    HuffInfo_t* info = static_cast<HuffInfo_t*>(_GCmpAlloc(u32(sizeof(HuffInfo_t)) + tableBytes));
    if (!info) return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    *info = head;
    info->Table = reinterpret_cast<u16*>(info + 1);
    if (!info->Comb) _HuffBuildTable(info->Table, codes, n, depth);
    pIn->Cursor += k;
    return info;
}

// The low d bits of w; BMI2's form takes no mask register and leaves w.
template <bool Bmi2> [[gnu::always_inline]] inline u64 _HuffLow(u64 w, u64 d) {
#if defined(__x86_64__)
    if constexpr (Bmi2) {
        u64 r;
        asm("bzhi %2, %1, %0" : "=r"(r) : "r"(w), "r"(d));
        return r;
    }
#endif
    return w & ((u64(1) << d) - 1);
}

// N codes from the bits of w (N times the depth fits in 57 bits) written to
// out; answers the bits they take. The bytes go out as whole entries from
// the last one back, each entry's length byte landing where the byte before
// it goes next, and the first byte alone.
template <u32 N, bool Bmi2>
[[gnu::always_inline]] inline u32 _HuffCodes(const u16* table, u64 depth, u64 w, u8* out) {
    u32 e[N];
    u32 used = 0;
#pragma GCC unroll 8
    for (u32 i = 0; i < N; i++) {
        e[i] = table[_HuffLow<Bmi2>(w, depth)];
        w >>= e[i] & 0xFF;
        used += e[i];
    }
#pragma GCC unroll 8
    for (u32 i = N - 1; i > 0; i--)
        std::memcpy(out + i - 1, &e[i], 2); // the host is little-endian
    out[0] = u8(e[0] >> 8);
    return used & 0xFF; // the bytes' bits above the lengths' sum (at most 57) are dropped
}

// One code at pos (8 bytes readable there): its byte; pos moves past it.
[[gnu::always_inline]] inline u8 _HuffOne(const HuffInfo_t* info, const u8* base, u64& pos) {
    const u32 e = info->Table[_HuffBitsAt(base, pos) & ((1u << info->Depth) - 1)];
    pos += e & 0xFF;
    return u8(e >> 8);
}

// N codes at a time from pos while they cannot pass limit and fit out.
template <u32 N, bool Bmi2>
[[gnu::always_inline]] inline void _HuffWalk(const HuffInfo_t* info, const u8* base, u64 limit, u64& pos,
                                             u8*& out, const u8* outEnd) {
    // Copies, as the bytes written could alias the record.
    const u16* const table = info->Table;
    const u64 depth = info->Depth;
    const u64 mostBits = N * depth;
    u64 p = pos;
    u8* o = out;
    while (p + mostBits <= limit && size_t(outEnd - o) >= N) {
        p += _HuffCodes<N, Bmi2>(table, depth, _HuffBitsAt(base, p), o);
        o += N;
    }
    pos = p;
    out = o;
}

// Large streams decode in windows of eight lanes whose dependency chains
// interleave: lane j starts at the j-th eighth of the window's bits, a
// guess at a code boundary, and notes where its first codes start. Prefix
// codes fall into step within a few codes, so once the true stream, run past
// the end of lane j - 1, reaches one of those starts, lane j's bytes from
// there on are the stream's own; a lane that never falls into step is
// decoded again from where its predecessor really ended. Every lane writes
// N bytes a step, so they all write at one offset into buffers a fixed
// stride apart: an offset in the instruction, not a register, which leaves
// the registers to the lanes' positions.
constexpr u32 kLanes = 8;
constexpr u32 kLaneMarks = 96;                            // codes decoded one at a time, each start noted
constexpr u32 kLaneCodes = 32768;                         // the most codes a lane's buffer holds
constexpr u32 kLaneStride = kLaneCodes + kLaneMarks + 64; // room for a step past them

struct HuffLanes {
    u64 mark[kLanes][kLaneMarks];
    u64 pos[kLanes];
    u64 end[kLanes];    // bit where each lane stops
    size_t len[kLanes]; // bytes in each lane's buffer
    u8 temp[kLanes * kLaneStride];
};

// Decodes one window of lanes from the code boundary pos, span bits a lane;
// answers the next bit of the true stream and moves out past the bytes
// written, or answers ~0 when the lanes cannot be used. 16 bytes must be
// readable past the window.
template <u32 N, bool Bmi2>
[[gnu::always_inline]] inline u64 _HuffDecodeWindow(const HuffInfo_t* info, HuffLanes* ls, const u8* base,
                                                    u64 pos, u64 span, u8*& out, const u8* outEnd) {
    u8* const temp = ls->temp;
    constexpr size_t stride = kLaneStride;
    const u16* const table = info->Table;
    const u64 depth = info->Depth;
    constexpr size_t cap = stride - 8; // each step writes N bytes
    for (u32 j = 0; j < kLanes; j++) {
        ls->pos[j] = pos + span * j;
        ls->end[j] = pos + span * (j + 1);
    }
    // Every lane's first codes one at a time, noting where each starts (the
    // lanes interleaved, as their chains are independent).
    for (u32 m = 0; m < kLaneMarks; m++)
        for (u32 j = 0; j < kLanes; j++) {
            ls->mark[j][m] = ls->pos[j];
            temp[j * stride + m] = _HuffOne(info, base, ls->pos[j]);
        }
    size_t off = kLaneMarks;
    // Then N codes a step from every lane, in runs of steps that no lane
    // can end within (a step takes at most N times the depth).
    const u64 mostBits = N * depth;
    for (;;) {
        u64 steps = (cap - off) / N;
        for (u32 j = 0; j < kLanes; j++)
            steps = std::min(steps, ls->pos[j] < ls->end[j] ? (ls->end[j] - ls->pos[j]) / mostBits : 0);
        if (!steps) break;
        // Copies whose addresses never escape, so they stay in registers.
        u64 p[kLanes];
#pragma GCC unroll 16
        for (u32 j = 0; j < kLanes; j++)
            p[j] = ls->pos[j];
        u8* o = temp + off;
        for (u64 s = 0; s < steps; s++, o += N)
#pragma GCC unroll 16
            for (u32 j = 0; j < kLanes; j++)
                p[j] += _HuffCodes<N, Bmi2>(table, depth, _HuffBitsAt(base, p[j]), o + j * stride);
#pragma GCC unroll 16
        for (u32 j = 0; j < kLanes; j++)
            ls->pos[j] = p[j];
        off = size_t(o - temp);
    }
    // Each lane on its own to its end.
    for (u32 j = 0; j < kLanes; j++) {
        u64 p = ls->pos[j];
        u8* const buf = temp + j * stride;
        size_t o = off;
        for (; p < ls->end[j] && o + N <= cap; o += N)
            p += _HuffCodes<N, Bmi2>(table, depth, _HuffBitsAt(base, p), buf + o);
        ls->pos[j] = p;
        ls->len[j] = o;
    }

    // Lane 0 starts on a boundary, so its bytes are the stream's; each next
    // lane joins where they meet. A lane that filled its buffer early stops
    // there, and the true stream is walked on from it.
    pos = ls->pos[0];
    if (ls->len[0] > size_t(outEnd - out)) return ~u64(0);
    std::memcpy(out, temp, ls->len[0]);
    out += ls->len[0];
    for (u32 j = 1; j < kLanes; j++) {
        u32 m = 0;
        const u8* joined = nullptr;
        // Walk the true stream forwards until it lands on one of lane j's
        // starts; N codes at a time while they cannot reach the first.
        _HuffWalk<N, Bmi2>(info, base, ls->mark[j][0], pos, out, outEnd);
        while (out < outEnd) {
            while (m < kLaneMarks && ls->mark[j][m] < pos)
                m++;
            if (m == kLaneMarks) break;
            if (ls->mark[j][m] == pos) {
                joined = temp + j * stride + m;
                break;
            }
            *out++ = _HuffOne(info, base, pos);
        }
        if (!joined) {
            // It passed them all: lane j's bytes are the walk's.
            _HuffWalk<N, Bmi2>(info, base, ls->end[j], pos, out, outEnd);
            while (out < outEnd && pos < ls->end[j])
                *out++ = _HuffOne(info, base, pos);
            if (pos < ls->end[j]) return ~u64(0);
            continue;
        }
        const size_t n = size_t(temp + j * stride + ls->len[j] - joined);
        if (n > size_t(outEnd - out)) return ~u64(0);
        std::memcpy(out, joined, n);
        out += n;
        pos = ls->pos[j];
    }
    return pos;
}

// Decodes windows of lanes from the start; answers the next bit of the true
// stream and moves out past the bytes written. What the lanes cannot decode
// is left to the caller's one reader.
template <u32 N, bool Bmi2>
[[gnu::always_inline]] inline u64 _HuffDecodeLanes(const HuffInfo_t* info, const u8* base, u64 totalBits,
                                                   u8*& out, const u8* outEnd) {
    HuffLanes* ls = static_cast<HuffLanes*>(_GCmpAlloc(sizeof(HuffLanes)));
    if (!ls) return 0;
    // Lanes end 16 bytes before the stream does, so their loads stay inside.
    const u64 lastBit = totalBits - 128;
    // Lanes whose buffers hold a third more codes than their bits hold at
    // the stream's mean length, or every code at the shortest; where codes
    // run shorter still, a lane fills its buffer early and the true stream
    // is walked on from there.
    const u64 span = std::max<u64>(u64(kLaneCodes - N) * info->Shortest,
                                   totalBits * (kLaneCodes / 4 * 3) / info->NumBytes);
    u64 pos = 0;
    while (pos < lastBit && out < outEnd) {
        // The last few codes are left to one reader.
        const u64 s = std::min(span, (lastBit - pos) / kLanes);
        if (s < 16 * kLaneMarks) break;
        u8* o = out;
        const u64 next = _HuffDecodeWindow<N, Bmi2>(info, ls, base, pos, s, o, outEnd);
        if (next == ~u64(0)) break;
        pos = next;
        out = o;
    }
    _GCmpFree(ls);
    return pos;
}

// The whole decode, N codes at a time; false when the code bits end early.
// Answers the bit after the last code in *endBit.
template <u32 N, bool Bmi2>
[[gnu::always_inline]] inline bool _HuffDecodeBody(const HuffInfo_t* info, const u8* base, u64 inBytes,
                                                   u8* out, u64* endBit) {
    u8* const outEnd = out + info->NumBytes;
    const u64 totalBits = inBytes * 8;
    u64 pos = 0;
    if (info->NumBytes >= kLaneMinBytes && inBytes >= kLaneMinBytes / 8)
        pos = _HuffDecodeLanes<N, Bmi2>(info, base, totalBits, out, outEnd);
    // One reader, N codes from a 64-bit load.
    if (inBytes >= 8) _HuffWalk<N, Bmi2>(info, base, (inBytes - 8) * 8 + N * info->Depth, pos, out, outEnd);
    // The tail: one code at a time, and every code must end within the input.
    while (out < outEnd) {
        u8 tail[8] = {};
        const u64 at = pos >> 3;
        std::memcpy(tail, base + at, size_t(std::min<u64>(8, inBytes - std::min(at, inBytes))));
        u64 p = pos & 7;
        const u8 b = _HuffOne(info, tail, p);
        pos += p - (pos & 7);
        if (pos > totalBits) return false;
        *out++ = b;
    }
    *endBit = pos;
    return true;
}

using HuffDecodeFn = bool (*)(const HuffInfo_t*, const u8*, u64, u8*, u64*);

template <u32 N>
bool _HuffDecodeBase(const HuffInfo_t* info, const u8* base, u64 inBytes, u8* out, u64* endBit) {
    return _HuffDecodeBody<N, false>(info, base, inBytes, out, endBit);
}

#if defined(__x86_64__)
// The same loops with BMI2's shifts by any register, chosen at run time.
template <u32 N>
[[gnu::target("bmi,bmi2")]] bool _HuffDecodeBmi2(const HuffInfo_t* info, const u8* base, u64 inBytes, u8* out,
                                                 u64* endBit) {
    return _HuffDecodeBody<N, true>(info, base, inBytes, out, endBit);
}
#endif

// TORVIK_CPU_BASELINE=1 keeps the baseline loops, so tests can run them on
// any CPU.
bool _HuffUseBmi2() {
#if defined(__x86_64__)
    static const bool s_Bmi2 = [] {
        if (const char* e = std::getenv("TORVIK_CPU_BASELINE"); e && *e && *e != '0') return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return s_Bmi2;
#else
    return false;
#endif
}

// Whether large streams can decode by prefix and comb, eight lanes to a
// vector.
bool _HuffCanComb() {
#if defined(__x86_64__)
    static const bool s_Comb = _HuffUseBmi2() && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                               __builtin_cpu_supports("avx512vbmi2") &&
                               __builtin_cpu_supports("avx512vpopcntdq");
    return s_Comb;
#else
    return false;
#endif
}

#if defined(__x86_64__)
// Decoding by prefix and comb, in lanes as above but eight to a vector: a
// lane's prefix picks its comb's depth and first leaf (byte lookups across
// two registers) and its zeros are counted by a population count, so a step
// loads nothing. Each vector of lanes gathers 64 bits a lane for R steps (R
// codes of at most 57 / R bits) and writes a lane's leaf indexes eight steps
// to a 64-bit word, its lanes' words side by side; they become bytes as
// they are written out.
#define HUFF_COMB_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx512vpopcntdq,bmi,bmi2"
#if !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12's AVX-512 shuffles start from an undefined vector it then warns of.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

constexpr u32 kCombGroups = 4; // vectors of eight lanes, their chains interleaved
constexpr u32 kCombLanes = 8 * kCombGroups;
constexpr u32 kCombMarks = 96;   // a lane's first steps, each start noted
constexpr u32 kCombCodes = 4096; // the most steps a window takes (its buffer in the second-level cache)

struct HuffCombLanes {
    u64 mark[kCombMarks][kCombLanes]; // where each lane's first steps start
    u64 pos[kCombLanes];
    u64 end[kCombLanes];
    u64 count[kCombLanes]; // each lane's steps
    // Step i of lane 8g + l at (i / 8) * 8 * kCombLanes + 64g + 8l + i % 8.
    u8 steps[kCombCodes * kCombLanes];
};

// 64 bits from each live lane's position on (none from the others).
[[gnu::target(HUFF_COMB_TARGET), gnu::always_inline]] inline __m512i _HuffCombRefill(const u8* base, __m512i pos,
                                                                                   __mmask8 live) {
    const __m512i w = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), live, _mm512_srli_epi64(pos, 3), base, 1);
    return _mm512_srlv_epi64(w, _mm512_and_si512(pos, _mm512_set1_epi64(7)));
}

// The vector lanes' state: a lane's position counts its prefixes' bits only
// at each refill.
struct HuffCombState {
    __m512i pos[kCombGroups], end[kCombGroups], bits[kCombGroups], acc[kCombGroups], count[kCombGroups];
    __mmask8 live[kCombGroups];
};

// One block of steps (a count both R and 8 divide) of every vector of lanes
// into o; with Mark, each step's start first goes to mark.
template <u32 R, bool Mark>
[[gnu::target(HUFF_COMB_TARGET), gnu::always_inline]] inline void
_HuffCombBlock(const HuffInfo_t* info, HuffCombState& st, const u8* base, u8* o, u64 (*mark)[kCombLanes]) {
    constexpr u32 kBlock = R % 2 ? 8 * R : R % 4 ? 4 * R : R % 8 ? 2 * R : R;
    const __m512i mLo = _mm512_loadu_si512(info->CombM), mHi = _mm512_loadu_si512(info->CombM + 64);
    const __m512i bLo = _mm512_loadu_si512(info->CombBase), bHi = _mm512_loadu_si512(info->CombBase + 64);
    const __mmask64 low = 0x0101010101010101ull; // each lane's low byte
    const __m128i s = _mm_cvtsi32_si128(int(info->Shortest));
    const __m512i one = _mm512_set1_epi64(1), ones = _mm512_set1_epi64(-1);
#pragma GCC unroll 64
    for (u32 i = 0; i < kBlock; i++) {
#pragma GCC unroll 4
        for (u32 g = 0; g < kCombGroups; g++) {
            if constexpr (Mark)
                _mm512_storeu_si512(mark[i] + 8 * g,
                                    _mm512_add_epi64(st.pos[g], _mm512_set1_epi64(static_cast<long long>(
                                                                    (i % R) * info->Shortest))));
            const __m512i bits = st.bits[g];
            const __m512i m = _mm512_maskz_permutex2var_epi8(low, mLo, bits, mHi);
            const __m512i first = _mm512_maskz_permutex2var_epi8(low, bLo, bits, bHi);
            const __m512i x = _mm512_srl_epi64(bits, s);
            const __m512i z = _mm512_popcnt_epi64(_mm512_andnot_si512(x, _mm512_add_epi64(x, ones)));
            const __m512i t = _mm512_min_epu64(_mm512_add_epi64(z, one), m);
            st.bits[g] = _mm512_srlv_epi64(x, t);
            st.pos[g] = _mm512_mask_add_epi64(st.pos[g], st.live[g], st.pos[g], t);
            st.acc[g] = _mm512_shrdi_epi64(st.acc[g], _mm512_add_epi64(first, _mm512_min_epu64(z, m)), 8);
        }
        if ((i + 1) % 8 == 0)
#pragma GCC unroll 4
            for (u32 g = 0; g < kCombGroups; g++)
                _mm512_storeu_si512(o + (i / 8) * 8 * kCombLanes + 64 * g, st.acc[g]);
        if ((i + 1) % R == 0) {
            const __m512i stepBits = _mm512_set1_epi64(static_cast<long long>(R * info->Shortest));
#pragma GCC unroll 4
            for (u32 g = 0; g < kCombGroups; g++) {
                st.pos[g] = _mm512_mask_add_epi64(st.pos[g], st.live[g], st.pos[g], stepBits);
                st.count[g] = _mm512_mask_add_epi64(st.count[g], st.live[g], st.count[g], _mm512_set1_epi64(R));
                st.live[g] = _mm512_mask_cmplt_epu64_mask(st.live[g], st.pos[g], st.end[g]);
                st.bits[g] = _HuffCombRefill(base, st.pos[g], st.live[g]);
            }
        }
    }
}

// The vector steps of every lane from ls->pos while it is short of ls->end,
// R codes a refill, the first kCombMarks steps' starts noted; a lane stops at
// the first refill past its end. Answers the steps taken (a lane's own count
// in ls->count).
template <u32 R>
[[gnu::target(HUFF_COMB_TARGET)]] u64 _HuffCombSteps(const HuffInfo_t* info, HuffCombLanes* ls, const u8* base) {
    constexpr u32 kBlock = R % 2 ? 8 * R : R % 4 ? 4 * R : R % 8 ? 2 * R : R;
    static_assert(kCombMarks % kBlock == 0 && kCombMarks < kCombCodes);
    HuffCombState st;
#pragma GCC unroll 4
    for (u32 g = 0; g < kCombGroups; g++) {
        st.pos[g] = _mm512_loadu_si512(ls->pos + 8 * g);
        st.end[g] = _mm512_loadu_si512(ls->end + 8 * g);
        st.count[g] = st.acc[g] = _mm512_setzero_si512();
        st.live[g] = _mm512_cmplt_epu64_mask(st.pos[g], st.end[g]);
        st.bits[g] = _HuffCombRefill(base, st.pos[g], st.live[g]);
    }
    u64 steps = 0;
    for (; steps < kCombMarks; steps += kBlock)
        _HuffCombBlock<R, true>(info, st, base, ls->steps + steps * kCombLanes, ls->mark + steps);
    while (steps + kBlock <= kCombCodes && (st.live[0] | st.live[1] | st.live[2] | st.live[3])) {
        _HuffCombBlock<R, false>(info, st, base, ls->steps + steps * kCombLanes, nullptr);
        steps += kBlock;
    }
#pragma GCC unroll 4
    for (u32 g = 0; g < kCombGroups; g++) {
        _mm512_storeu_si512(ls->pos + 8 * g, st.pos[g]);
        _mm512_storeu_si512(ls->count + 8 * g, st.count[g]);
    }
    return steps;
}

// Where a lane's steps go: steps from..to of lane j to dst on.
struct HuffCombPlace {
    u32 j, from, to;
    u8* dst;
};

// Writes the placed lanes' steps as bytes. A lane's 64 steps in a row lie in
// eight words 256 bytes apart, so eight vectors of a group's words turn
// into each lane's 64 bytes (a transpose of 8 by 8 words) and go out whole;
// the leaf indexes become bytes on the way. A lane's steps outside such
// runs go one at a time.
[[gnu::target(HUFF_COMB_TARGET)]] void _HuffCombPlaceSteps(const HuffInfo_t* info, const HuffCombLanes* ls,
                                                            u64 steps, const HuffCombPlace* place, u32 placed) {
    const __m512i s0 = _mm512_loadu_si512(info->CombSym), s1 = _mm512_loadu_si512(info->CombSym + 64);
    const __m512i s2 = _mm512_loadu_si512(info->CombSym + 128), s3 = _mm512_loadu_si512(info->CombSym + 192);
    const __m512i even = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0), odd = _mm512_set_epi64(15, 7, 13, 5, 11, 3, 9, 1);
    const __m512i pairs0 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), pairs1 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    const __m512i halves0 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), halves1 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
    // Each lane's runs of 64 steps that are all placed: [w0, w1).
    u64 w0[kCombLanes] = {}, w1[kCombLanes] = {};
    u8* dst[kCombLanes] = {}; // where a lane's step 0 would go
    for (u32 p = 0; p < placed; p++) {
        const HuffCombPlace& pl = place[p];
        dst[pl.j] = reinterpret_cast<u8*>(uintptr_t(pl.dst) - pl.from);
        w0[pl.j] = (pl.from + 63u) / 64;
        w1[pl.j] = std::max<u64>(w0[pl.j], pl.to / 64);
    }
    for (u64 t = 0; t < steps / 64; t++)
        for (u32 g = 0; g < kCombGroups; g++) {
            u32 whole = 0;
            for (u32 l = 0; l < 8; l++)
                whole |= u32(t >= w0[8 * g + l] && t < w1[8 * g + l]) << l;
            if (!whole) continue;
            __m512i r[8];
            const u8* src = ls->steps + t * 64 * kCombLanes + 64 * g;
#pragma GCC unroll 8
            for (u32 k = 0; k < 8; k++) {
                const __m512i v = _mm512_loadu_si512(src + k * 8 * kCombLanes);
                const __m512i lo = _mm512_permutex2var_epi8(s0, v, s1), hi = _mm512_permutex2var_epi8(s2, v, s3);
                r[k] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
            }
            __m512i a[8], c[8];
#pragma GCC unroll 4
            for (u32 k = 0; k < 8; k += 2) {
                a[k] = _mm512_permutex2var_epi64(r[k], even, r[k + 1]);
                a[k + 1] = _mm512_permutex2var_epi64(r[k], odd, r[k + 1]);
            }
#pragma GCC unroll 2
            for (u32 k = 0; k < 8; k += 4) {
                c[k] = _mm512_permutex2var_epi64(a[k], pairs0, a[k + 2]);
                c[k + 2] = _mm512_permutex2var_epi64(a[k], pairs1, a[k + 2]);
                c[k + 1] = _mm512_permutex2var_epi64(a[k + 1], pairs0, a[k + 3]);
                c[k + 3] = _mm512_permutex2var_epi64(a[k + 1], pairs1, a[k + 3]);
            }
            // c[k] holds lanes k and k + 4 of rows 0-3, c[k + 4] the same of rows 4-7.
#pragma GCC unroll 4
            for (u32 k = 0; k < 4; k++) {
                r[k] = _mm512_permutex2var_epi64(c[k], halves0, c[k + 4]);
                r[k + 4] = _mm512_permutex2var_epi64(c[k], halves1, c[k + 4]);
            }
#pragma GCC unroll 8
            for (u32 l = 0; l < 8; l++)
                if (whole >> l & 1) _mm512_storeu_si512(dst[8 * g + l] + 64 * t, r[l]);
        }
    for (u32 p = 0; p < placed; p++) {
        const HuffCombPlace& pl = place[p];
        auto one = [&](u64 i) {
            pl.dst[i - pl.from] = info->CombSym[ls->steps[i / 8 * 8 * kCombLanes + 8 * pl.j + i % 8]];
        };
        const u64 head = w1[pl.j] > w0[pl.j] ? 64 * w0[pl.j] : pl.to;
        for (u64 i = pl.from; i < head; i++)
            one(i);
        for (u64 i = std::max<u64>(head, 64 * w1[pl.j]); i < pl.to; i++)
            one(i);
    }
}

// One window of lanes from the code boundary pos, span bits a lane, joined
// as _HuffDecodeWindow joins its own: answers the next bit of the true
// stream and moves out past the bytes written; full is set when out has no
// room for a lane's bytes (what came before them is written). 16 bytes must
// be readable past the window.
[[gnu::target(HUFF_COMB_TARGET)]] u64 _HuffCombWindow(const HuffInfo_t* info, HuffCombLanes* ls,
                                                       const u8* base, u64 pos, u64 span, u8*& out,
                                                       const u8* outEnd, bool& full) {
    for (u32 j = 0; j < kCombLanes; j++) {
        ls->pos[j] = pos + span * j;
        ls->end[j] = pos + span * (j + 1);
    }
    const u64 steps =
        info->Depth * 4 <= 57 ? _HuffCombSteps<4>(info, ls, base) : _HuffCombSteps<3>(info, ls, base);
    // Lane 0 starts on a boundary; each next lane joins where the true
    // stream lands on one of its marks, walked on from the lane before.
    HuffCombPlace place[kCombLanes];
    u32 placed = 0;
    full = false;
    for (u32 j = 0; j < kCombLanes && !full; j++) {
        u32 m = 0;
        bool joined = j == 0;
        while (!joined && out < outEnd) {
            while (m < kCombMarks && ls->mark[m][j] < pos)
                m++;
            if (m == kCombMarks) break;
            if (ls->mark[m][j] == pos) {
                joined = true;
                break;
            }
            *out++ = _HuffCombOne(info, base, pos);
        }
        if (!joined)
            while (out < outEnd && pos < ls->end[j])
                *out++ = _HuffCombOne(info, base, pos);
        full = out == outEnd || (joined && ls->count[j] - m > size_t(outEnd - out));
        if (full || !joined) continue;
        place[placed++] = {j, m, u32(ls->count[j]), out};
        out += ls->count[j] - m;
        pos = ls->pos[j];
    }
    _HuffCombPlaceSteps(info, ls, steps, place, placed);
    return pos;
}

// The whole decode by prefix and comb; false when the code bits end early.
// Answers the bit after the last code in *endBit.
[[gnu::target(HUFF_COMB_TARGET)]] bool _HuffDecodeComb(const HuffInfo_t* info, const u8* base, u64 inBytes,
                                                        u8* out, u64* endBit) {
    u8* const outEnd = out + info->NumBytes;
    const u64 totalBits = inBytes * 8;
    u64 pos = 0;
    HuffCombLanes* ls = inBytes >= kLaneMinBytes / 8
                            ? static_cast<HuffCombLanes*>(_GCmpAlloc(sizeof(HuffCombLanes)))
                            : nullptr;
    if (ls) {
        // Lanes end 16 bytes before the stream does, so their loads stay
        // inside; windows of equal lanes, whose buffers hold a third more
        // codes than their bits do at the stream's mean length, or every
        // code at the shortest.
        const u64 lastBit = totalBits - 128;
        const u64 span = std::max<u64>(u64(kCombCodes) * info->Shortest,
                                       totalBits * (kCombCodes / 4 * 3) / info->NumBytes);
        bool full = false;
        while (pos < lastBit && out < outEnd && !full) {
            const u64 rest = lastBit - pos;
            const u64 windows = (rest + kCombLanes * span - 1) / (kCombLanes * span);
            const u64 s = rest / (kCombLanes * windows);
            if (s < 16 * kCombMarks) break;
            pos = _HuffCombWindow(info, ls, base, pos, s, out, outEnd, full);
        }
        _GCmpFree(ls);
    }
    // The rest by one reader; every code must end within the input.
    while (out < outEnd) {
        const u64 at = pos >> 3;
        u8 b;
        if (at + 8 <= inBytes) {
            b = _HuffCombOne(info, base, pos);
        } else {
            u8 tail[8] = {};
            std::memcpy(tail, base + at, size_t(std::min<u64>(8, inBytes - std::min(at, inBytes))));
            u64 p = pos & 7;
            b = _HuffCombOne(info, tail, p);
            pos += p - (pos & 7);
        }
        if (pos > totalBits) return false;
        *out++ = b;
    }
    *endBit = pos;
    return true;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The most codes a 57-bit load holds, of the counts built.
HuffDecodeFn _HuffPick(u32 depth) {
    const u32 fits = 57 / depth;
    const u32 n = fits >= 7 ? 7 : fits >= 5 ? 5 : fits >= 4 ? 4 : 3;
#if defined(__x86_64__)
    if (_HuffUseBmi2())
        return n == 7   ? _HuffDecodeBmi2<7>
               : n == 5 ? _HuffDecodeBmi2<5>
               : n == 4 ? _HuffDecodeBmi2<4>
                        : _HuffDecodeBmi2<3>;
#endif
    return n == 7   ? _HuffDecodeBase<7>
           : n == 5 ? _HuffDecodeBase<5>
           : n == 4 ? _HuffDecodeBase<4>
                    : _HuffDecodeBase<3>;
}

GCmpState_t _HuffDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    const HuffInfo_t* info = static_cast<const HuffInfo_t*>(pState);
    if (_GCmpLeft(pOut) < info->NumBytes) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
    u8* const out = pOut->pData + pOut->Cursor;
    if (info->NumSymbols <= 1) {
        // A single leaf: no bits at all.
        std::memset(out, info->Only, info->NumBytes);
        pOut->Cursor += info->NumBytes;
        return GCMP_STATE_FINISHED;
    }
    const u8* const base = pIn->pData + pIn->Cursor;
    u64 endBit = 0;
#if defined(__x86_64__)
    const HuffDecodeFn decode = info->Comb ? _HuffDecodeComb : _HuffPick(info->Depth);
#else
    const HuffDecodeFn decode = _HuffPick(info->Depth);
#endif
    if (!decode(info, base, _GCmpLeft(pIn), out, &endBit)) return _GCmpFail(GCMP_ERR_CORRUPT);
    // Bytes loaded ahead but not used are handed back.
    pIn->Cursor += u32((endBit + 7) / 8);
    pOut->Cursor += info->NumBytes;
    return GCMP_STATE_FINISHED;
}

} // namespace

const GCmpType_t _GCmpHuffType = {FourCC('H', 'U', 'F', 'F'),
                                  GCMP_FLAG_BUILTIN,
                                  _HuffCoStart,
                                  _HuffCoProcess,
                                  _HuffStop,
                                  _HuffDecStart,
                                  _HuffDecProcess,
                                  _HuffStop,
                                  nullptr,
                                  nullptr};
