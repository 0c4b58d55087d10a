// "HUFF": byte-wise prefix codes whose tree is built from the symbols' ranks
// by frequency, so the stream carries one byte per symbol in its header.
#include "gcmppriv.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kHeaderSize = 6;
constexpr u32 kMaxSymbols = 256;
constexpr u32 kMaxNodes = 2 * kMaxSymbols - 1;
constexpr u32 kNoNode = 0xFFFF;
// Decode table index width. The tree of k ranks is at most 15 deep for every
// k up to 256, so the rare codes longer than this end within a few steps.
constexpr u32 kTableBits = 12;

struct Tree_t {
    u16 Left[kMaxNodes];
    u16 Right[kMaxNodes];
    u8 Symbol[kMaxNodes];
    u32 NumNodes;
    u32 Root;
};

// Builds the tree from symbols listed in rank order (rank = weight). The list
// keeps ascending weights; a pair goes before the first one whose weight is
// greater or equal, so the newest comes first among equals.
void _BuildTree(Tree_t* t, const u8* symbols, u32 k) {
    u32 weight[kMaxSymbols];
    u16 node[kMaxSymbols];
    u32 count = k;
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
        t->Left[n] = node[0];
        t->Right[n] = node[1];
        t->Symbol[n] = 0;
        const u32 w = weight[0] + weight[1];
        std::memmove(weight, weight + 2, (count - 2) * sizeof(u32));
        std::memmove(node, node + 2, (count - 2) * sizeof(u16));
        count -= 2;
        u32 at = 0;
        while (at < count && weight[at] < w)
            at++;
        std::memmove(weight + at + 1, weight + at, (count - at) * sizeof(u32));
        std::memmove(node + at + 1, node + at, (count - at) * sizeof(u16));
        weight[at] = w;
        node[at] = u16(n);
        count++;
    }
    t->Root = count ? node[0] : kNoNode;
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
// A table indexed by the next 12 bits gives the one or two codes that end
// within them; a code longer than that finishes by walking the tree.

// Entry: first symbol in bits 0-7, second in 8-15, bits used in 16-19, the
// first code's length in 20-23, the number of symbols in 24-25. A code longer
// than the table: kLongCode with the tree node reached in bits 0-15.
constexpr u32 kLongCode = 0x80000000;

struct HuffInfo_t {
    u32 NumBytes;
    u32 NumSymbols;
    Tree_t Tree;
    u32 Table[1u << kTableBits];
};

// Follows the bits of v from a node until a leaf or `limit` bits are used.
u32 _HuffWalk(const Tree_t* t, u32 node, u32 v, u32 limit, u32* used) {
    u32 n = 0;
    while (!_IsLeaf(t, node) && n < limit)
        node = (v >> n++) & 1 ? t->Right[node] : t->Left[node];
    *used = n;
    return node;
}

void _HuffBuildTable(HuffInfo_t* info) {
    const Tree_t* t = &info->Tree;
    constexpr u32 kSize = 1u << kTableBits;
    // First every index's first code. A leaf up to 12 deep fills every index
    // that starts with its code, so each is walked to once; a longer code
    // leaves the inner node at depth 12 to walk on from.
    constexpr u32 kUnset = 0x40000000;
    for (u32& e : info->Table)
        e = kUnset;
    for (u32 i = 0; i < kSize; i++) {
        if (info->Table[i] != kUnset) continue;
        u32 used;
        const u32 node = _HuffWalk(t, t->Root, i, kTableBits, &used);
        if (!_IsLeaf(t, node)) {
            info->Table[i] = kLongCode | node;
            continue;
        }
        const u32 e = t->Symbol[node] | (used << 16) | (used << 20) | (1u << 24);
        for (u32 j = i; j < kSize; j += 1u << used)
            info->Table[j] = e;
    }
    // Then a second code wherever it ends within the same 12 bits.
    for (u32 i = 0; i < kSize; i++) {
        const u32 e = info->Table[i];
        if (e & kLongCode) continue;
        const u32 len1 = (e >> 20) & 0xF;
        const u32 next = info->Table[i >> len1];
        if (next & kLongCode) continue;
        const u32 len2 = (next >> 20) & 0xF;
        if (len1 + len2 <= kTableBits)
            info->Table[i] =
                (e & 0xFF) | ((next & 0xFF) << 8) | ((len1 + len2) << 16) | (len1 << 20) | (2u << 24);
    }
}

void* _HuffDecStart(GCmpBlock_t* pIn, GCmpBlock_t*) {
    if (!pIn->IsLast) return _GCmpStartFail(GCMP_ERR_WHOLEINPUT);
    u8 header[kHeaderSize];
    if (!GCmpRead(pIn, header, kHeaderSize)) return _GCmpStartFail(GCMP_ERR_CORRUPT);
    const u32 numBytes = (u32(header[0]) << 24) | (u32(header[1]) << 16) | (u32(header[2]) << 8) | header[3];
    const u32 k = (u32(header[4]) << 8) | header[5];
    if (k > kMaxSymbols || (k == 0 && numBytes) || _GCmpLeft(pIn) < k)
        return _GCmpStartFail(GCMP_ERR_CORRUPT);
    HuffInfo_t* info = static_cast<HuffInfo_t*>(_GCmpAlloc(sizeof(HuffInfo_t)));
    if (!info) return _GCmpStartFail(GCMP_ERR_NOMEMORY);
    info->NumBytes = numBytes;
    info->NumSymbols = k;
    _BuildTree(&info->Tree, pIn->pData + pIn->Cursor, k);
    pIn->Cursor += k;
    if (k > 1) _HuffBuildTable(info);
    return info;
}

// A reader of the code bits: the byte it loads next, the bits held from the
// low end and their number, and where its bytes go. Bits past the count are
// the stream's next ones, loaded ahead.
struct HuffLane {
    const u8* in;
    u64 bits;
    u32 count;
    u8* out;
    u64 BitPos(const u8* base) const { return u64(in - base) * 8 - count; }
};

constexpr u32 kMask = (1u << kTableBits) - 1;
constexpr u32 kLongestCode = kTableBits + 8;

// Tops the bits up to 56 or more from an 8-byte load.
[[gnu::always_inline]] inline void _HuffRefill(HuffLane& l) {
    u64 word;
    std::memcpy(&word, l.in, 8);
    l.bits |= word << l.count; // the host is little-endian, as the stream's bit order is
    l.in += (63 - l.count) >> 3;
    l.count |= 56;
}

// One code from the bits held (at least kLongestCode of them): its byte, and
// its length in *len.
[[gnu::always_inline]] inline u8 _HuffOne(const HuffInfo_t* info, u64 bits, u32* len) {
    const u32 e = info->Table[bits & kMask];
    if (!(e & kLongCode)) {
        *len = (e >> 20) & 0xF;
        return u8(e);
    }
    u32 used;
    const u32 leaf = _HuffWalk(&info->Tree, e & 0xFFFF, u32(bits >> kTableBits), 8, &used);
    *len = kTableBits + used;
    return info->Tree.Symbol[leaf];
}

// A refill and three lookups (codes are at most 15 bits, so 56 bits hold three), each
// writing two bytes: up to six bytes written, eight read.
[[gnu::always_inline]] inline void _HuffStep(const HuffInfo_t* info, HuffLane& l) {
    _HuffRefill(l);
    for (int i = 0; i < 3; i++) {
        const u32 e = info->Table[l.bits & kMask];
        if (e & kLongCode) {
            u32 len;
            *l.out++ = _HuffOne(info, l.bits, &len);
            l.bits >>= len;
            l.count -= len;
            continue;
        }
        l.out[0] = u8(e);
        l.out[1] = u8(e >> 8);
        l.out += (e >> 24) & 3;
        l.bits >>= (e >> 16) & 0xF;
        l.count -= (e >> 16) & 0xF;
    }
}

// A reader starting at bit pos of base (8 bytes readable there).
HuffLane _HuffLaneAt(const u8* base, u64 pos, u8* out) {
    HuffLane l{base + pos / 8, 0, 0, out};
    _HuffRefill(l);
    l.bits >>= pos % 8;
    l.count -= pos % 8;
    return l;
}

// Large streams decode in four lanes whose dependency chains interleave: lane
// j starts at the j-th quarter of the code bits, a guess at a code boundary,
// and notes where its first codes start. Prefix codes fall into step within
// a few codes, so once lane j - 1, run past the end of its quarter, reaches
// one of those starts, lane j's bytes from there on are the stream's own;
// a lane that never falls into step is decoded again from where its
// predecessor really ended.
constexpr u32 kLanes = 4;
constexpr u32 kLaneMinBytes = 1u << 16;
constexpr u32 kLaneMarks = 256;

struct HuffLanes {
    u8* buf[kLanes];
    u8* cap[kLanes];
    u64 mark[kLanes][kLaneMarks];
    u32 marks[kLanes];
    u64 end[kLanes]; // bit where each lane stops
};

// Decodes lanes until their ends; answers the next bit of the true stream
// and moves out past the bytes written, or answers ~0 when the lanes cannot
// be used.
u64 _HuffDecodeLanes(const HuffInfo_t* info, const u8* base, u64 totalBits, u8*& out, const u8* outEnd) {
    u32 shortest = 15;
    for (u32 i = 0; i <= kMask; i++)
        if (!(info->Table[i] & kLongCode)) shortest = std::min(shortest, (info->Table[i] >> 20) & 0xF);
    if (shortest < 4) return ~u64(0); // the lanes' buffers would outgrow the output
    HuffLanes* ls = static_cast<HuffLanes*>(_GCmpAlloc(sizeof(HuffLanes)));
    if (!ls) return ~u64(0);
    // Lanes end 16 bytes before the stream does, so their loads stay inside.
    const u64 span = (totalBits - 128) / kLanes;
    u64 room = 0;
    for (u32 j = 0; j < kLanes; j++) {
        ls->end[j] = span * (j + 1);
        room += span / shortest + kLaneMarks + 64;
    }
    u8* temp = room <= 0xFFFFFFFFu ? static_cast<u8*>(_GCmpAlloc(u32(room))) : nullptr;
    if (!temp) {
        _GCmpFree(ls);
        return ~u64(0);
    }
    HuffLane lane[kLanes];
    for (u32 j = 0; j < kLanes; j++) {
        ls->buf[j] = temp;
        temp += span / shortest + kLaneMarks + 64;
        ls->cap[j] = temp - 8;
        lane[j] = _HuffLaneAt(base, span * j, ls->buf[j]);
        // Lane 0 starts on a boundary; the others note their first starts.
        ls->marks[j] = 0;
        if (!j) continue;
        HuffLane& l = lane[j];
        for (u32& m = ls->marks[j]; m < kLaneMarks; m++) {
            if (l.count < kLongestCode) _HuffRefill(l);
            ls->mark[j][m] = l.BitPos(base);
            u32 len;
            *l.out++ = _HuffOne(info, l.bits, &len);
            l.bits >>= len;
            l.count -= len;
        }
    }
    auto running = [base, ls](const HuffLane& l, u32 j) {
        return l.BitPos(base) < ls->end[j] && l.out < ls->cap[j];
    };
    {
        // Copies whose addresses never escape, so their fields stay in
        // registers across the byte stores.
        HuffLane l0 = lane[0], l1 = lane[1], l2 = lane[2], l3 = lane[3];
        while (running(l0, 0) && running(l1, 1) && running(l2, 2) && running(l3, 3)) {
            _HuffStep(info, l0);
            _HuffStep(info, l1);
            _HuffStep(info, l2);
            _HuffStep(info, l3);
        }
        lane[0] = l0;
        lane[1] = l1;
        lane[2] = l2;
        lane[3] = l3;
    }
    for (u32 j = 0; j < kLanes; j++)
        while (running(lane[j], j))
            _HuffStep(info, lane[j]);

    // Lane 0's bytes are the stream's; each next lane joins where they meet.
    u64 pos = lane[0].BitPos(base);
    bool ok = pos >= ls->end[0] && u64(lane[0].out - ls->buf[0]) <= u64(outEnd - out);
    if (ok) {
        std::memcpy(out, ls->buf[0], size_t(lane[0].out - ls->buf[0]));
        out += lane[0].out - ls->buf[0];
    }
    for (u32 j = 1; j < kLanes && ok; j++) {
        HuffLane truth = _HuffLaneAt(base, pos, out);
        u32 m = 0;
        const u8* joined = nullptr;
        // Walk the true stream forwards until it lands on one of lane j's
        // starts, or passes them all, or lane j's end.
        while (truth.out < outEnd) {
            pos = truth.BitPos(base);
            while (m < ls->marks[j] && ls->mark[j][m] < pos)
                m++;
            if (m < ls->marks[j] && ls->mark[j][m] == pos) {
                joined = ls->buf[j] + m;
                break;
            }
            if (pos >= ls->end[j]) break;
            if (truth.count < kLongestCode) _HuffRefill(truth);
            u32 len;
            *truth.out++ = _HuffOne(info, truth.bits, &len);
            truth.bits >>= len;
            truth.count -= len;
        }
        out = truth.out;
        if (!joined) {
            ok = pos >= ls->end[j];
            continue;
        }
        const size_t n = size_t(lane[j].out - joined);
        if (n > size_t(outEnd - out)) {
            ok = false;
            break;
        }
        std::memcpy(out, joined, n);
        out += n;
        pos = lane[j].BitPos(base);
    }
    _GCmpFree(ls->buf[0]);
    _GCmpFree(ls);
    return ok ? pos : ~u64(0);
}

GCmpState_t _HuffDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    const HuffInfo_t* info = static_cast<const HuffInfo_t*>(pState);
    const Tree_t* tree = &info->Tree;
    if (_GCmpLeft(pOut) < info->NumBytes) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
    u8* const outStart = pOut->pData + pOut->Cursor;
    u8* const outEnd = outStart + info->NumBytes;
    if (info->NumSymbols == 1) {
        // A single leaf: no bits at all.
        std::memset(outStart, tree->Symbol[tree->Root], info->NumBytes);
        pOut->Cursor += info->NumBytes;
        return GCMP_STATE_FINISHED;
    }

    const u8* const base = pIn->pData + pIn->Cursor;
    const u8* const inEnd = pIn->pData + pIn->Size;
    HuffLane l{base, 0, 0, outStart};
    if (info->NumBytes >= kLaneMinBytes && inEnd - base >= s32(kLaneMinBytes / 8)) {
        u8* out = outStart;
        const u64 pos = _HuffDecodeLanes(info, base, u64(inEnd - base) * 8, out, outEnd);
        // Lanes that could not be used leave it all to one reader.
        if (pos != ~u64(0)) l = _HuffLaneAt(base, pos, out);
    }
    // One reader: a 64-bit load gives at least 56 bits, three lookups' worth.
    while (inEnd - l.in >= 8 && outEnd - l.out >= 6)
        _HuffStep(info, l);
    // The tail: one code at a time, and every code must end within the input.
    while (l.out < outEnd) {
        while (l.count <= 56 && l.in < inEnd) {
            l.bits |= u64(*l.in++) << l.count;
            l.count += 8;
        }
        u32 len;
        const u8 sym = _HuffOne(info, l.bits, &len);
        if (len > l.count) return _GCmpFail(GCMP_ERR_CORRUPT);
        *l.out++ = sym;
        l.bits >>= len;
        l.count -= len;
    }
    // Bytes loaded ahead but not used are handed back.
    pIn->Cursor = u32(l.in - pIn->pData) - l.count / 8;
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
