// vdb: building, reading and checking database images.
#include "vdbimage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "vdbimageP.h"

namespace vdbtool {

// ---------------------------------------------------------------------------
// Bytes and bits

u32 Crc32Mpeg2(const u8* p, size_t n, u32 crc) {
    // Each entry is what remains after one byte, held in the top eight bits, is shifted through
    // the polynomial, so the loop below advances a byte per step instead of a bit. The table is
    // built once, on the first call.
    static const std::vector<u32> table = [] {
        std::vector<u32> t(256);
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    // Bits run most significant first and nothing is inverted at the end. A result can therefore
    // be passed back in as crc to continue over a following range, and an empty range returns crc
    // unchanged.
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[(crc >> 24) ^ p[i]];
    return crc;
}

u32 Get32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}
u16 Get16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
void Put32(Bytes* b, u32 v) {
    b->insert(b->end(), {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)});
}
void Put16(Bytes* b, u16 v) {
    b->insert(b->end(), {u8(v >> 8), u8(v)});
}
void Set32(u8* p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// A field may straddle bytes: offset 6 with count 4 takes the last two bits of byte 0 and the
// first two of byte 1. The field's last bit becomes bit 0 of the result, which has room for 32
// bits.
u32 GetBits(const u8* row, u32 offset, u32 count) {
    u64 v = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 bit = offset + i;
        v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return u32(v);
}

// Zeros are written as well as ones, so an earlier value of the field is fully replaced while its
// neighbours stay. Bits of value above count are dropped silently, which is why PackValue checks
// the range first.
void SetBits(u8* row, u32 offset, u32 count, u32 value) {
    for (u32 i = 0; i < count; ++i) {
        const u32 bit = offset + i;
        const u8 mask = u8(0x80 >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1)
            row[bit / 8] |= mask;
        else
            row[bit / 8] &= u8(~mask);
    }
}

std::string RefName(u32 ref) {
    std::string s = "'";
    for (int i = 3; i >= 0; --i) {
        const u8 c = u8(ref >> (8 * i));
        char buf[8];
        // The quote and the backslash are escaped too, so the closing quote cannot be confused
        // with a byte of the reference.
        if (c < 0x20 || c > 0x7E || c == '\'' || c == '\\') {
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            s += buf;
        } else {
            s += char(c);
        }
    }
    return s + "'";
}

// ---------------------------------------------------------------------------
// Layout: the engine's column placement

bool IsBlobType(u32 t) {
    return t == kVarString8 || t == kVarString16 || t == kVarString32;
}

// Other types also get 4 here, so the type has to be known as a variable-length one beforehand.
u32 BlobPrefix(u32 t) {
    return t == kVarString8 ? 1 : t == kVarString16 ? 2 : 4;
}

// Text and binary columns take whole bytes. A variable-length column is 32 bits wide because the
// row holds only its offset into the blob area. kTableColRef and kNull fall to the default: they
// serve filter operands, not columns.
bool ColumnDefValid(u32 type, u32 bits) {
    switch (type) {
    case kString:
    case kBinary:
        return bits % 8 == 0;
    case kInt:
    case kUInt:
        return bits >= 1 && bits <= 32;
    case kFloat:
    case kVarString8:
    case kVarString16:
    case kVarString32:
        return bits == 32;
    default:
        return false;
    }
}

// Rows are whole 32-bit words with at least one bit left behind the columns: 31 bits make 4 bytes,
// but 32 bits make 8. That last bit is the delete flag.
u32 RowSizeForBits(u64 bits) {
    if (bits < 16) bits = 16;
    const u64 size = 4 * (bits / 32 + 1);
    // The limit keeps the bit number of the delete flag, rowSize * 8 - 1, within a u32.
    return size > 0x1FFFFFFF ? 0 : u32(size);
}

bool PlaceColumns(std::vector<Column>* pCols, u32* pRowSize, std::string* pErr) {
    std::vector<Column>& cols = *pCols;
    // Sorting puts equal references side by side, so comparing neighbours finds every duplicate.
    std::stable_sort(cols.begin(), cols.end(),
                     [](const Column& a, const Column& b) { return a.ref < b.ref; });
    u64 bits = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i > 0 && cols[i - 1].ref == cols[i].ref)
            return Fail(pErr, "column " + RefName(cols[i].ref) + " twice");
        if (cols[i].ref < 255 || cols[i].ref == 0xFFFFFFFF)
            return Fail(pErr, "column reference " + RefName(cols[i].ref) + " is reserved");
        if (!ColumnDefValid(cols[i].type, cols[i].bits))
            return Fail(pErr, "column " + RefName(cols[i].ref) + ": its type does not take " +
                                  std::to_string(cols[i].bits) + " bits");
        bits += cols[i].bits;
    }
    if (cols.size() > 254) return Fail(pErr, "more than 254 columns");
    u32 offset = 0;
    // Columns of 32 bits go first, then 16, then other whole-byte widths, then the rest, in
    // reference order within a group. Widths 5, 32 and 8 land at bits 40, 0 and 32. Whole-byte
    // columns thus start on a byte boundary, which the byte copies in PackValue and DecodeValues
    // rely on.
    for (int group = 0; group < 4; ++group) {
        for (Column& c : cols) {
            const int g = c.bits == 32 ? 0 : c.bits == 16 ? 1 : c.bits % 8 == 0 ? 2 : 3;
            if (g != group) continue;
            c.offset = offset;
            offset += c.bits;
        }
    }
    *pRowSize = RowSizeForBits(bits);
    if (*pRowSize == 0) return Fail(pErr, "row too wide");
    return true;
}

// The result is false in every case, so a caller can report and leave with one return statement. A
// null pErr drops the message.
bool Fail(std::string* pErr, const std::string& message) {
    if (pErr) *pErr = message;
    return false;
}

// ---------------------------------------------------------------------------
// Huffman-coded blob text

namespace {

struct HuffNode {
    u32 weight;
    // Breaks ties between equal weights, so that the same texts give the same tree each time.
    u32 seq;
    int child[2]; // -1 for a leaf
    u8 ch;
};

} // namespace

// Repeatedly joins the two lightest nodes, then writes the inner nodes as four bytes each: a pair
// per branch, either (child number, 0) or (0, character). For "aab" and "c" the codes are a=0,
// b=10, c=11, and the tree is the root (0,a)(1,0) followed by node 1 (0,b)(0,c).
bool BuildHuffman(const std::vector<std::string>& texts, Bytes* pTree, std::map<u8, std::string>* pCodes) {
    u32 freq[256] = {};
    for (const std::string& t : texts)
        for (char c : t)
            freq[u8(c)]++;
    std::vector<HuffNode> nodes;
    for (u32 c = 1; c < 256; ++c)
        if (freq[c]) nodes.push_back({freq[c], 0, {-1, -1}, u8(c)});
    // A zero second byte marks a branch to another node, so a zero character could not be told
    // from one.
    if (freq[0]) return false;
    pTree->clear();
    pCodes->clear();
    if (nodes.empty()) return true;
    // The nodes were pushed in byte order and the sort is stable, so characters of equal weight
    // keep that order when seq is handed out.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const HuffNode& a, const HuffNode& b) { return a.weight < b.weight; });
    for (u32 i = 0; i < nodes.size(); ++i)
        nodes[i].seq = i;
    int root;
    if (nodes.size() == 1) {
        // A lone character still needs a root to branch from. Both branches lead to the same leaf,
        // and its code is the first one found, "0".
        nodes.push_back({nodes[0].weight, 1, {0, 0}, 0});
        root = 1;
    } else {
        std::set<std::pair<std::pair<u32, u32>, int>> queue;
        for (int i = 0; i < int(nodes.size()); ++i)
            queue.insert({{nodes[i].weight, nodes[i].seq}, i});
        u32 seq = u32(nodes.size());
        while (queue.size() > 1) {
            const int a = queue.begin()->second;
            queue.erase(queue.begin());
            const int b = queue.begin()->second;
            queue.erase(queue.begin());
            // A joined node gets a higher seq than any node before it, so on equal weight the
            // older node leaves the queue first. The first node taken becomes branch 0.
            nodes.push_back({nodes[a].weight + nodes[b].weight, seq++, {a, b}, 0});
            queue.insert({{nodes.back().weight, nodes.back().seq}, int(nodes.size()) - 1});
        }
        root = queue.begin()->second;
    }
    // Internal nodes numbered breadth first from the root.
    std::vector<int> order = {root};
    std::map<int, u32> index = {{root, 0}};
    std::map<int, std::string> path = {{root, ""}};
    for (size_t k = 0; k < order.size(); ++k) {
        const HuffNode& n = nodes[order[k]];
        for (int b = 0; b < 2; ++b) {
            const int c = n.child[b];
            const std::string p = path[order[k]] + char('0' + b);
            if (nodes[c].child[0] < 0) {
                if (!pCodes->count(nodes[c].ch)) (*pCodes)[nodes[c].ch] = p;
                continue;
            }
            // The number is the node's place in order, which is also its place in the written
            // tree. At most 255 characters make at most 254 inner nodes, so it fits the byte
            // written below.
            index[c] = u32(order.size());
            path[c] = p;
            order.push_back(c);
        }
    }
    for (int k : order) {
        for (int b = 0; b < 2; ++b) {
            const HuffNode& c = nodes[nodes[k].child[b]];
            pTree->push_back(c.child[0] < 0 ? 0 : u8(index[nodes[k].child[b]]));
            pTree->push_back(c.child[0] < 0 ? c.ch : 0);
        }
    }
    return true;
}

// Starts at byte pos, behind the length field, and walks from node 0 at the start of the area once
// per character. Count is in characters, not in coded bytes. After a failure pOut may hold the
// part decoded so far.
bool HuffDecode(const Bytes& area, size_t pos, u32 count, std::string* pOut) {
    pOut->clear();
    u64 bit = u64(pos) * 8;
    const u64 end = u64(area.size()) * 8;
    for (u32 i = 0; i < count; ++i) {
        u32 node = 0;
        for (u32 steps = 0;; ++steps) {
            // A tree without loops has at most 256 nodes on a path, because child numbers are
            // single bytes. More steps than that mean the walk is going in circles.
            if (bit >= end || steps > 256 || (node + 1) * 4 > area.size()) return false;
            const u32 b = (area[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            const u8* br = &area[node * 4 + 2 * b];
            if (br[1]) {
                *pOut += char(br[1]);
                break;
            }
            node = br[0];
        }
    }
    return true;
}

// Canonical blob area: the texts of live rows in slot and column order, each
// once, behind the code tree when coded.
bool BuildBlobArea(const Table& t, BlobArea* pArea, std::string* pErr) {
    pArea->bytes.clear();
    pArea->offsets.clear();
    std::vector<std::pair<u32, std::string>> texts;
    std::set<std::pair<u32, std::string>> seen;
    for (const Slot& s : t.slots) {
        // Raw rows carry ready offsets instead of text, so they add nothing to the area.
        if (s.kind != Slot::kRow || s.raw) continue;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const Value& v = s.values[c];
            if (!IsBlobType(t.columns[c].type) || v.kind != Value::kText || v.text.empty()) continue;
            const std::pair<u32, std::string> key = {t.columns[c].type, v.text};
            // Type and text form the key together, since the type decides the width of the length
            // field: the same text in a kVarString8 and a kVarString16 column is stored twice.
            if (seen.insert(key).second) texts.push_back(key);
        }
    }
    const bool huff = t.flags & kFlagBlobHuff;
    std::map<u8, std::string> codes;
    if (huff) {
        std::vector<std::string> plain;
        for (auto& [type, text] : texts)
            plain.push_back(text);
        // The tree has to be written before the texts, as it sits at offset 0 and the offsets
        // taken below count from there.
        if (!BuildHuffman(plain, &pArea->bytes, &codes))
            return Fail(pErr, "coded text cannot hold a zero byte");
    }
    for (auto& [type, text] : texts) {
        const u32 prefix = BlobPrefix(type);
        // One length byte reaches up to 255, so a text of 256 characters is refused for
        // kVarString8. With coding, the length still counts characters before coding.
        if (prefix < 4 && text.size() >= (size_t(1) << (8 * prefix)))
            return Fail(pErr, "text too long for its column: \"" + text.substr(0, 20) + "...\"");
        pArea->offsets[{type, text}] = u32(pArea->bytes.size());
        for (int i = int(prefix) - 1; i >= 0; --i)
            pArea->bytes.push_back(u8(text.size() >> (8 * i)));
        if (!huff) {
            pArea->bytes.insert(pArea->bytes.end(), text.begin(), text.end());
            continue;
        }
        u8 acc = 0;
        int n = 0;
        for (char c : text) {
            for (char b : codes[u8(c)]) {
                acc = u8((acc << 1) | (b - '0'));
                if (++n == 8) {
                    pArea->bytes.push_back(acc);
                    acc = 0;
                    n = 0;
                }
            }
        }
        // Each text starts on a fresh byte, so the last one is filled with zero bits on the right.
        // With codes a=0 and b=10, "aab" gives 0010 and is stored as 0x20.
        if (n) pArea->bytes.push_back(u8(acc << (8 - n)));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building

namespace {

bool PackValue(const Column& c, const Value& v, const BlobArea* pArea, u8* row, std::string* pErr) {
    const std::string where = "column " + RefName(c.ref) + ": ";
    switch (c.type) {
    case kString:
    case kBinary: {
        const size_t width = c.bits / 8;
        const bool text = c.type == kString;
        if (v.kind != (text ? Value::kText : Value::kBytes))
            return Fail(pErr, where + (text ? "wants text" : "wants bytes (0x...)"));
        const size_t n = text ? v.text.size() : v.bytes.size();
        // A shorter value leaves the remaining bytes as PackSlot cleared them, so text ends at the
        // first zero byte or at the full width.
        if (n > width) return Fail(pErr, where + "value longer than " + std::to_string(width) + " bytes");
        if (text && v.text.find('\0') != std::string::npos)
            return Fail(pErr, where + "text holds a zero byte");
        const u8* src = text ? reinterpret_cast<const u8*>(v.text.data()) : v.bytes.data();
        std::copy(src, src + n, row + c.offset / 8);
        return true;
    }
    case kVarString8:
    case kVarString16:
    case kVarString32: {
        u32 offset;
        if (v.kind == Value::kBlobOffset) {
            offset = v.num;
        } else if (v.kind == Value::kText && v.text.empty()) {
            // Empty text has no entry in the area; an offset of all ones stands for it.
            offset = 0xFFFFFFFF;
        } else if (v.kind == Value::kText && pArea) {
            // The lookup finds its key because BuildBlobArea collected the non-empty texts of the
            // same live rows under the same column types.
            offset = pArea->offsets.at({c.type, v.text});
        } else {
            return Fail(pErr, where + (v.kind == Value::kText
                                           ? "text needs a table with a blob area built from text"
                                           : "wants text or @offset"));
        }
        SetBits(row, c.offset, 32, offset);
        return true;
    }
    default:
        if (v.kind != Value::kNum) return Fail(pErr, where + "wants a number");
        // The number is kept as 32 bits and read as signed here. Five bits take -16 to 15, and -1
        // is then stored as 11111. At 32 bits every value fits, and the shifts would be out of
        // range.
        if (c.type == kInt && c.bits < 32) {
            const s32 s = s32(v.num);
            if (s < -(s32(1) << (c.bits - 1)) || s >= (s32(1) << (c.bits - 1)))
                return Fail(pErr, where + "value does not fit " + std::to_string(c.bits) + " bits");
        } else if (c.type == kUInt && c.bits < 32 && v.num >> c.bits) {
            return Fail(pErr, where + "value does not fit " + std::to_string(c.bits) + " bits");
        }
        SetBits(row, c.offset, c.bits, v.num);
        return true;
    }
}

} // namespace

bool PackSlot(const Table& t, const Slot& s, u32 rowSize, const BlobArea* pArea, u16 link, u8* row,
              std::string* pErr) {
    const u32 delBit = rowSize * 8 - 1;
    if (s.raw) {
        if (s.bytes.size() != rowSize)
            return Fail(pErr, "raw row of " + std::to_string(s.bytes.size()) + " bytes, rows are " +
                                  std::to_string(rowSize));
        std::copy(s.bytes.begin(), s.bytes.end(), row);
        // The slot's kind and the flag inside its exact bytes must agree, since readers of the
        // image see only the flag. Spare slots may hold anything.
        if (s.kind != Slot::kSpare && bool(GetBits(row, delBit, 1)) != (s.kind == Slot::kDeleted))
            return Fail(pErr, s.kind == Slot::kDeleted ? "raw deleted row without its delete flag"
                                                       : "raw row with its delete flag set");
        return true;
    }
    std::fill(row, row + rowSize, 0);
    if (!s.values.empty() && s.values.size() != t.columns.size())
        return Fail(pErr, std::to_string(s.values.size()) + " values for " +
                              std::to_string(t.columns.size()) + " columns");
    // Deleted and spare rows name no blob text of their own.
    const BlobArea* pTextArea = s.kind == Slot::kRow ? pArea : nullptr;
    for (size_t c = 0; c < s.values.size(); ++c)
        if (!PackValue(t.columns[c], s.values[c], pTextArea, row, pErr)) return false;
    // The link goes in after the values because it takes the row's first two bytes, whichever
    // column lies there. Rows have at least four bytes, so link and flag do not overlap.
    if (s.kind == Slot::kDeleted) {
        SetBits(row, delBit, 1, 1);
        row[0] = u8(link >> 8);
        row[1] = u8(link);
    }
    return true;
}

namespace {

bool EncodeOperand(const Table& t, const Operand& o, Bytes* pOut, std::string* pErr) {
    Put32(pOut, o.type);
    Put32(pOut, o.size);
    // The value bytes are zero for text and binary; the data itself follows behind the filter's
    // fixed part, written by EncodeIndex.
    if (o.type == kString || o.type == kBinary) {
        if (o.raw) return Fail(pErr, "a text or binary operand has no raw form");
        Put32(pOut, 0);
        Put32(pOut, 0);
        return true;
    }
    if (o.type == kTableColRef && !o.raw) {
        const bool known =
            std::any_of(t.columns.begin(), t.columns.end(), [&](const Column& c) { return c.ref == o.d1; });
        if (!known)
            return Fail(pErr, "filter names column " + RefName(o.d1) + ", which the table does not have");
    }
    Put32(pOut, o.d0);
    Put32(pOut, o.d1);
    return true;
}

bool EncodeIndex(const Table& t, const Index& idx, Bytes* pOut, std::string* pErr) {
    if (idx.keys.empty() || idx.keys.size() > 255)
        return Fail(pErr, "index " + RefName(idx.ref) + ": 1 to 255 keys");
    Put32(pOut, idx.ref);
    pOut->push_back(u8(idx.keys.size()));
    // The stored byte says whether duplicates are allowed, so it is the reverse of unique. The
    // direction below is likewise stored as 1 for ascending.
    pOut->push_back(idx.unique ? 0 : 1);
    pOut->push_back(idx.filter ? 1 : 0);
    pOut->push_back(0);
    for (const IndexKey& k : idx.keys) {
        const auto it = std::find_if(t.columns.begin(), t.columns.end(),
                                     [&](const Column& c) { return c.ref == k.colRef; });
        if (it == t.columns.end())
            return Fail(pErr, "index " + RefName(idx.ref) + ": no column " + RefName(k.colRef));
        // Keys are stored as positions, not references. The columns must already be sorted, or the
        // number would point at another column.
        Put32(pOut, u32(it - t.columns.begin()));
        Put32(pOut, k.descending ? 0 : 1);
    }
    if (!idx.filter) return true;
    const Filter& f = *idx.filter;
    if (!EncodeOperand(t, f.left, pOut, pErr) || !EncodeOperand(t, f.right, pOut, pErr)) return false;
    Put32(pOut, f.op);
    Put32(pOut, 0); // _bFreePointers, _iPad
    for (const Operand* o : {&f.left, &f.right})
        if (o->type == kString || o->type == kBinary)
            pOut->insert(pOut->end(), o->data.begin(), o->data.end());
    return true;
}

} // namespace

// Deleted rows in list order, head first.
bool DeletedChain(const Table& t, std::vector<u16>* pChain, std::string* pErr) {
    std::vector<u16> deleted;
    for (size_t i = 0; i < t.slots.size(); ++i)
        if (t.slots[i].kind == Slot::kDeleted) deleted.push_back(u16(i));
    // By default the highest row heads the list: deleted rows 1, 4 and 6 give 6, 4, 1.
    if (!t.chain) {
        *pChain = std::vector<u16>(deleted.rbegin(), deleted.rend());
        return true;
    }
    // Comparing the sorted copy with the ascending deleted rows catches missing, foreign and
    // repeated entries at once.
    std::vector<u16> sorted = *t.chain;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != deleted) return Fail(pErr, "chain must list exactly the deleted rows");
    *pChain = *t.chain;
    return true;
}

bool BuildSection(const Table& tIn, Bytes* pOut, std::string* pErr) {
    Table t = tIn;
    u32 rowSize;
    // Values follow the columns as listed: sort them together.
    std::vector<size_t> order(t.columns.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // PlaceColumns sorts the columns later with the same stable order, so this permutation puts
    // every value under its own column. It has to be computed while the columns still stand as
    // listed.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return t.columns[a].ref < t.columns[b].ref; });
    for (Slot& s : t.slots) {
        if (s.raw || s.values.empty()) continue;
        if (s.values.size() != t.columns.size())
            return Fail(pErr, std::to_string(s.values.size()) + " values for " +
                                  std::to_string(t.columns.size()) + " columns");
        std::vector<Value> v;
        for (size_t i : order)
            v.push_back(s.values[i]);
        s.values = v;
    }
    if (!PlaceColumns(&t.columns, &rowSize, pErr)) return false;

    const bool noRows = (t.flags & (kFlagOnDemand | kFlagNoRowsSaved)) == (kFlagOnDemand | kFlagNoRowsSaved);
    if ((t.flags & kFlagNoRowsSaved) && !(t.flags & kFlagOnDemand))
        return Fail(pErr, "nostorage needs ondemand");
    // The count is stored in 16 bits. The highest row is then 65534, which leaves 0xFFFF free to
    // mark the end of the deleted-row list.
    if (t.capacity > 0xFFFF) return Fail(pErr, "more than 65535 rows");
    size_t used = 0;
    // The number of slots before the first spare one becomes the table's next row.
    while (used < t.slots.size() && t.slots[used].kind != Slot::kSpare)
        ++used;
    for (size_t i = used; i < t.slots.size(); ++i)
        if (t.slots[i].kind != Slot::kSpare) return Fail(pErr, "spare rows come after the used ones");
    if (t.slots.size() > t.capacity)
        return Fail(pErr, "more rows than the table's " + std::to_string(t.capacity));
    if (noRows && !t.slots.empty()) return Fail(pErr, "a table saved without rows lists no rows");

    std::vector<u16> chain;
    if (!DeletedChain(t, &chain, pErr)) return false;
    std::map<u16, u16> link;
    for (size_t i = 0; i < chain.size(); ++i)
        link[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : 0xFFFF;

    BlobArea area;
    const bool blob = t.flags & (kFlagBlobPlain | kFlagBlobHuff);
    if (t.blobData) {
        if (!blob) return Fail(pErr, "blobdata needs a blob table");
        area.bytes = *t.blobData;
    } else if (blob && !BuildBlobArea(t, &area, pErr)) {
        return false;
    }
    // An area given as bytes has no text offsets, so its rows must name offsets themselves or hold
    // empty text.
    const bool textArea = blob && !t.blobData;

    Bytes content;
    for (const Column& c : t.columns) {
        Put32(&content, c.type);
        Put32(&content, c.offset);
        Put32(&content, c.ref);
        Put32(&content, c.bits);
    }
    if (!noRows) {
        const size_t start = content.size();
        // All slots up to the capacity are laid out as zeros first, so unlisted ones need no
        // further work.
        content.resize(start + size_t(t.capacity) * rowSize, 0);
        for (size_t i = 0; i < t.slots.size(); ++i) {
            const u16 l = link.count(u16(i)) ? link[u16(i)] : 0xFFFF;
            std::string err;
            if (!PackSlot(t, t.slots[i], rowSize, textArea ? &area : nullptr, l,
                          &content[start + i * rowSize], &err))
                return Fail(pErr, "row " + std::to_string(i) + ": " + err);
        }
    }
    if (blob && !area.bytes.empty()) {
        content.insert(content.end(), area.bytes.begin(), area.bytes.end());
        // Padding depends on the area's own length: 13 bytes get 3 zeros, 16 get none. The record
        // keeps the length without padding.
        content.resize(content.size() + (8 - area.bytes.size() % 8) % 8, 0);
    }
    for (const Index& idx : t.indexes)
        if (!EncodeIndex(t, idx, &content, pErr)) return false;

    Bytes rec;
    Put32(&rec, t.flags);
    Put32(&rec, rowSize);
    Put32(&rec, rowSize * 8 - 1);
    Put32(&rec, u32(area.bytes.size()));
    Put16(&rec, u16(t.capacity));
    Put16(&rec, u16(used));
    Put16(&rec, u16(chain.size()));
    Put16(&rec, chain.empty() ? 0xFFFF : chain[0]);
    rec.push_back(u8(t.columns.size()));
    if (t.indexes.size() > 255) return Fail(pErr, "more than 255 indexes");
    rec.push_back(u8(t.indexes.size()));
    // The fields fill 26 bytes; the rest of the 32-byte record stays zero but is covered by its
    // check.
    rec.resize(32, 0);

    pOut->clear();
    pOut->insert(pOut->end(), rec.begin(), rec.end());
    Put32(pOut, Crc32Mpeg2(rec.data(), rec.size()));
    pOut->insert(pOut->end(), content.begin(), content.end());
    Put32(pOut, Crc32Mpeg2(content.data(), content.size()));
    return true;
}

bool BuildImage(const Database& db, Bytes* pOut, std::string* pErr) {
    std::vector<Bytes> sections;
    Bytes dir;
    u32 offset = 0;
    std::set<u32> refs;
    for (const Table& t : db.tables) {
        if (!refs.insert(t.ref).second) return Fail(pErr, "table " + RefName(t.ref) + " twice");
        Bytes s;
        std::string err;
        if (!BuildSection(t, &s, &err)) return Fail(pErr, "table " + RefName(t.ref) + ": " + err);
        Put32(&dir, t.ref);
        // Offsets count from the first section, behind the directory's check, so they do not
        // depend on the number of tables.
        Put32(&dir, offset);
        offset += u32(s.size());
        sections.push_back(std::move(s));
    }
    Bytes& out = *pOut;
    out = {'D', 'B', 0, 8, 1, 0, 0, 0};
    Put32(&out, u32(24 + dir.size() + 4 + offset));
    Put32(&out, 0);
    Put32(&out, u32(db.tables.size()));
    // The first 20 bytes are in place at this point, and the check covers exactly those.
    Put32(&out, Crc32Mpeg2(out.data(), out.size()));
    out.insert(out.end(), dir.begin(), dir.end());
    Put32(&out, Crc32Mpeg2(dir.data(), dir.size()));
    for (const Bytes& s : sections)
        out.insert(out.end(), s.begin(), s.end());
    return true;
}

} // namespace vdbtool
