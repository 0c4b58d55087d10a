// "HUFF": byte-wise prefix codes whose tree is built from the symbols' ranks
// by frequency, so the stream carries one byte per symbol in its header.
#include "gcmppriv.h"

#include <cstring>

namespace {

constexpr u32 kHeaderSize = 6;
constexpr u32 kMaxSymbols = 256;
constexpr u32 kMaxNodes = 2 * kMaxSymbols - 1;
constexpr u32 kNoNode = 0xFFFF;
// Decode table index width. The tree of k ranks is at most 15 deep for every
// k up to 256, so the rare codes longer than this end within a few steps.
constexpr u32 kTableBits = 14;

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
// A table indexed by the next 14 bits gives the one or two codes that end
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
    // First every index's first code. A leaf up to 14 deep fills every index
    // that starts with its code, so each is walked to once; a longer code
    // leaves the inner node at depth 14 to walk on from.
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
    // Then a second code wherever it ends within the same 14 bits.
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

GCmpState_t _HuffDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState) {
    const HuffInfo_t* info = static_cast<const HuffInfo_t*>(pState);
    const Tree_t* tree = &info->Tree;
    if (_GCmpLeft(pOut) < info->NumBytes) return _GCmpFail(GCMP_ERR_OUTPUTFULL);
    u8* out = pOut->pData + pOut->Cursor;
    u8* const outEnd = out + info->NumBytes;
    if (info->NumSymbols == 1) {
        // A single leaf: no bits at all.
        std::memset(out, tree->Symbol[tree->Root], info->NumBytes);
        pOut->Cursor += info->NumBytes;
        return GCMP_STATE_FINISHED;
    }

    const u8* in = pIn->pData + pIn->Cursor;
    const u8* const inEnd = pIn->pData + pIn->Size;
    u64 bits = 0;
    u32 count = 0;
    constexpr u32 kMask = (1u << kTableBits) - 1;
    // Fast path: a 64-bit load gives at least 56 bits, three lookups' worth
    // (14 bits each, or 15 for a long code); each lookup writes two bytes.
    while (inEnd - in >= 8 && outEnd - out >= 6) {
        u64 word;
        std::memcpy(&word, in, 8);
        bits |= word << count; // the host is little-endian, as the stream's bit order is
        in += (63 - count) >> 3;
        count |= 56;
        for (int i = 0; i < 3; i++) {
            const u32 e = info->Table[bits & kMask];
            if (e & kLongCode) {
                u32 used;
                const u32 leaf = _HuffWalk(tree, e & 0xFFFF, u32(bits >> kTableBits), 8, &used);
                *out++ = tree->Symbol[leaf];
                bits >>= kTableBits + used;
                count -= kTableBits + used;
                continue;
            }
            out[0] = u8(e);
            out[1] = u8(e >> 8);
            out += (e >> 24) & 3;
            bits >>= (e >> 16) & 0xF;
            count -= (e >> 16) & 0xF;
        }
    }
    // The tail: one code at a time, and every code must end within the input.
    while (out < outEnd) {
        while (count <= 56 && in < inEnd) {
            bits |= u64(*in++) << count;
            count += 8;
        }
        const u32 e = info->Table[bits & kMask];
        u32 len = (e >> 20) & 0xF;
        u8 sym = u8(e);
        if (e & kLongCode) {
            u32 used;
            sym = tree->Symbol[_HuffWalk(tree, e & 0xFFFF, u32(bits >> kTableBits), 8, &used)];
            len = kTableBits + used;
        }
        if (len > count) return _GCmpFail(GCMP_ERR_CORRUPT);
        *out++ = sym;
        bits >>= len;
        count -= len;
    }
    // Bytes loaded ahead but not used are handed back.
    pIn->Cursor = u32(in - pIn->pData) - count / 8;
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
