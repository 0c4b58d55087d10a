// vdb: following an image's structure, checking it region by region, and
// turning it back into the description it was built from.
#include <algorithm>
#include <cstring>
#include <set>

#include "vdbimage.h"
#include "vdbimageP.h"

namespace vdbtool {
namespace {

constexpr size_t kHeadBytes = 24; // header, table count, header check

// An index as stored, before it is judged: dupes is 0 for a unique index, and keys name columns by
// position. DecodeTable turns it into an Index once IndexProblem has found nothing.
struct RawIndex {
    u32 ref = 0;
    u8 colCount = 0, dupes = 0, bFilter = 0;
    std::vector<std::pair<u32, u32>> keys; // colIdx, ascending
    Operand left, right;
    u32 op = 0;
    u16 freePointers = 0, pad = 0;
};

// One section as stored. ParseSection fills it without judging the values; the *Problem functions
// compare them with each other, and DecodeTable reads it last.
struct RawSection {
    u32 ref = 0;
    SectionMap map;
    bool recordOk = false, contentOk = false, complete = false;
    u32 flags = 0, rowSize = 0, delBit = 0, blobSize = 0;
    u16 maxRows = 0, nextRow = 0, delCount = 0, rowDeleted = 0;
    u8 colCount = 0, idxCount = 0;
    std::vector<Column> cols; // as stored
    Bytes rows, blob;
    bool blobPadZero = true;
    std::vector<RawIndex> idx;

    // Both flags are needed; a table with only one of them has its rows in the image.
    bool NoRows() const {
        return (flags & (kFlagOnDemand | kFlagNoRowsSaved)) == (kFlagOnDemand | kFlagNoRowsSaved);
    }
    // A blob table without any text has size 0 and no area in the image, not even padding.
    bool HasBlob() const { return (flags & (kFlagBlobPlain | kFlagBlobHuff)) && blobSize != 0; }
    std::string Name() const { return "table " + RefName(ref); }
};

struct RawImage {
    u32 sizeField = 0, padding = 0, numTables = 0;
    std::vector<std::pair<u32, u32>> dir;
    size_t sectionsStart = 0;
    std::vector<RawSection> sections;
    ImageMap map;
    bool followed = false; // every section's structure was followed
};

// Collects findings without stopping, so one pass can name several damaged regions. Whether to go
// on after a finding is up to the caller.
class Problems {
  public:
    explicit Problems(std::vector<std::string>* p) : m_p(p) {}
    void Add(const std::string& region, const std::string& what) { m_p->push_back(region + ": " + what); }

  private:
    std::vector<std::string>* m_p;
};

// The position is tested first so that the subtraction cannot wrap, and n is 64 bits wide so that
// products of stored counts arrive whole. Adding pos and n instead could overflow on a damaged
// image.
bool Fits(const Bytes& img, size_t pos, u64 n) {
    return pos <= img.size() && n <= img.size() - pos;
}

void DecodeOperand(const u8* p, Operand* o) {
    o->type = Get32(p);
    o->size = Get32(p + 4);
    o->d0 = Get32(p + 8);
    o->d1 = Get32(p + 12);
}

// Follows one section; false when its bytes run past the image.
bool ParseSection(const Bytes& img, size_t pos, bool bIgnoreChecks, RawSection* s, Problems* pr) {
    const std::string name = s->Name();
    s->map.ref = s->ref;
    s->map.record = pos;
    if (!Fits(img, pos, 36)) {
        pr->Add(name + " record", "image ends inside it");
        return false;
    }
    const u8* r = &img[pos];
    s->flags = Get32(r);
    s->rowSize = Get32(r + 4);
    s->delBit = Get32(r + 8);
    s->blobSize = Get32(r + 12);
    s->maxRows = Get16(r + 16);
    s->nextRow = Get16(r + 18);
    s->delCount = Get16(r + 20);
    s->rowDeleted = Get16(r + 22);
    s->colCount = r[24];
    s->idxCount = r[25];
    s->recordOk = Crc32Mpeg2(r, 32) == Get32(r + 32);
    // The counts and sizes that steer everything below come from this record, so after a failed
    // check they are followed only when checks are ignored, as MapImage asks.
    if (!s->recordOk) {
        pr->Add(name + " record", "check fails");
        if (!bIgnoreChecks) return false;
    }
    size_t p = pos + 36;
    s->map.columns = p;
    // Add returns nothing; the comma operator makes false the value of the return statement.
    if (!Fits(img, p, u64(s->colCount) * 16))
        return pr->Add(name + " content", "image ends in the columns"), false;
    // The stored order is type, offset, reference, width, while Column lists reference, type,
    // width, offset, hence the mixed positions.
    for (u32 c = 0; c < s->colCount; ++c, p += 16)
        s->cols.push_back({Get32(&img[p + 8]), Get32(&img[p]), Get32(&img[p + 12]), Get32(&img[p + 4])});
    s->map.rows = p;
    // Computed in 64 bits, as 65535 slots of a wide row go beyond 32.
    const u64 rowBytes = s->NoRows() ? 0 : u64(s->maxRows) * s->rowSize;
    if (!Fits(img, p, rowBytes)) return pr->Add(name + " content", "image ends in the rows"), false;
    s->rows.assign(img.begin() + p, img.begin() + p + rowBytes);
    p += rowBytes;
    s->map.blob = p;
    if (s->HasBlob()) {
        const u64 pad = (8 - s->blobSize % 8) % 8;
        if (!Fits(img, p, s->blobSize + pad))
            return pr->Add(name + " content", "image ends in the blob area"), false;
        s->blob.assign(img.begin() + p, img.begin() + p + s->blobSize);
        p += s->blobSize;
        // Non-zero padding is only noted here and reported by BlobProblem, so that the section can
        // still be followed to its end.
        for (u64 i = 0; i < pad; ++i)
            s->blobPadZero = s->blobPadZero && img[p + i] == 0;
        p += pad;
    }
    s->map.indexes = p;
    for (u32 i = 0; i < s->idxCount; ++i) {
        RawIndex x;
        if (!Fits(img, p, 8)) return pr->Add(name + " content", "image ends in the indexes"), false;
        x.ref = Get32(&img[p]);
        x.colCount = img[p + 4];
        x.dupes = img[p + 5];
        x.bFilter = img[p + 6];
        p += 8;
        if (!Fits(img, p, u64(x.colCount) * 8))
            return pr->Add(name + " content", "image ends in the indexes"), false;
        for (u32 k = 0; k < x.colCount; ++k, p += 8)
            x.keys.push_back({Get32(&img[p]), Get32(&img[p + 4])});
        // Another non-zero value is followed as if there were no filter; IndexProblem then reports
        // the flag byte.
        if (x.bFilter == 1) {
            if (!Fits(img, p, 40)) return pr->Add(name + " content", "image ends in a filter"), false;
            DecodeOperand(&img[p], &x.left);
            DecodeOperand(&img[p + 16], &x.right);
            x.op = Get32(&img[p + 32]);
            x.freePointers = Get16(&img[p + 36]);
            x.pad = Get16(&img[p + 38]);
            p += 40;
            // The data of both operands comes after the whole fixed part, left before right, each
            // as long as its size field says.
            for (Operand* o : {&x.left, &x.right}) {
                if (o->type != kString && o->type != kBinary) continue;
                if (!Fits(img, p, o->size))
                    return pr->Add(name + " content", "image ends in a filter"), false;
                o->data.assign(img.begin() + p, img.begin() + p + o->size);
                p += o->size;
            }
        }
        s->idx.push_back(std::move(x));
    }
    s->map.check = p;
    if (!Fits(img, p, 4)) return pr->Add(name + " content", "image ends before its check"), false;
    // The content check runs from the first column up to the check itself; the record has its own
    // and is left out.
    s->contentOk = Crc32Mpeg2(&img[s->map.columns], p - s->map.columns) == Get32(&img[p]);
    s->map.end = p + 4;
    s->complete = true;
    if (!s->contentOk) pr->Add(name + " content", "check fails");
    return true;
}

// ---------------------------------------------------------------------------
// What the engine's loader refuses besides a failed check

std::string LayoutProblem(const RawSection& s) {
    // Works on a copy because PlaceColumns sorts it and overwrites the offsets; the stored ones
    // are then compared with the computed ones.
    std::vector<Column> cols = s.cols;
    for (size_t c = 0; c < cols.size(); ++c) {
        // References must rise strictly, so the sort in PlaceColumns changes nothing and the two
        // lists can be compared position by position.
        if (c > 0 && cols[c - 1].ref >= cols[c].ref) return "columns not in reference order";
        if (!ColumnDefValid(cols[c].type, cols[c].bits))
            return "column " + RefName(cols[c].ref) + ": type " + std::to_string(cols[c].type) + " with " +
                   std::to_string(cols[c].bits) + " bits";
    }
    u32 rowSize;
    std::string err;
    if (s.colCount > 254 || !PlaceColumns(&cols, &rowSize, &err))
        return err.empty() ? "too many columns" : err;
    for (size_t c = 0; c < cols.size(); ++c)
        if (cols[c].offset != s.cols[c].offset)
            return "column " + RefName(cols[c].ref) + " stored at bit " + std::to_string(s.cols[c].offset) +
                   ", its place is bit " + std::to_string(cols[c].offset);
    if (rowSize != s.rowSize)
        return "row size " + std::to_string(s.rowSize) + ", the columns make " + std::to_string(rowSize);
    // Rows are read through this bit number and the column offsets, so both must lie within the
    // row before RowsProblem or BlobProblem looks at one.
    if (s.delBit != rowSize * 8 - 1) return "delete flag at bit " + std::to_string(s.delBit);
    return "";
}

// The layout must have been found in order and row must be below maxRows, as neither is tested
// here.
bool RowDeleted(const RawSection& s, u32 row) {
    return GetBits(&s.rows[size_t(row) * s.rowSize], s.delBit, 1) != 0;
}

std::string RowsProblem(const RawSection& s) {
    const u32 rows = s.NoRows() ? 0 : s.maxRows;
    if (s.nextRow > rows)
        return "next row " + std::to_string(s.nextRow) + " beyond " + std::to_string(rows) + " slots";
    if (s.delCount > s.nextRow) return "more deleted rows than used ones";
    u32 row = s.rowDeleted;
    // Follows exactly delCount links, each of which must lead to a used row with its flag set.
    // With count 2 and head 6, row 6 may link to 4 and row 4 must hold 0xFFFF.
    for (u32 k = 0; k < s.delCount; ++k) {
        if (row >= s.nextRow || !RowDeleted(s, row))
            return "deleted-row list reaches row " + std::to_string(row) + ", which is not a deleted row";
        row = Get16(&s.rows[size_t(row) * s.rowSize]);
    }
    // This also rules out loops: a list that came back to an earlier row would not reach 0xFFFF.
    // With no deleted rows the head itself must be 0xFFFF.
    if (row != 0xFFFF) return "deleted-row list does not end after " + std::to_string(s.delCount) + " rows";
    return "";
}

// Walks the tree depth first from node 0 with its own stack. The tree's length is not stored, so
// nodes are only held to the bounds of the area. HuffDecode can then follow any code without going
// in circles.
bool HuffTreeSound(const Bytes& area) {
    if (area.size() < 4) return false;
    std::vector<u8> state(256, 0); // 0 unseen, 1 on the path, 2 done
    std::vector<std::pair<u32, int>> path = {{0, 0}};
    state[0] = 1;
    while (!path.empty()) {
        auto& [node, branch] = path.back();
        if (branch == 2) {
            state[node] = 2;
            path.pop_back();
            continue;
        }
        // The branch is advanced before push_back below, which may move the stack's storage and
        // leave node and branch dangling.
        const u8* b = &area[node * 4 + 2 * branch++];
        if (b[1]) continue;
        const u32 child = b[0];
        // A child that is still on the path closes a loop. One that is done may be reached again,
        // since two branches sharing a node do no harm to decoding.
        if ((child + 1) * 4 > area.size() || state[child] == 1) return false;
        if (state[child] == 0) {
            state[child] = 1;
            path.push_back({child, 0});
        }
    }
    return true;
}

std::string BlobProblem(const RawSection& s) {
    if (!(s.flags & (kFlagBlobPlain | kFlagBlobHuff))) return "";
    const bool huff = s.flags & kFlagBlobHuff;
    if (!s.blobPadZero) return "padding not zero";
    if (huff && s.HasBlob() && !HuffTreeSound(s.blob)) return "code tree leaves the area or loops";
    for (u32 r = 0; r < s.nextRow && !s.NoRows(); ++r) {
        // The text offsets of deleted rows are not followed, just as DecodeValues leaves them as
        // numbers.
        if (RowDeleted(s, r)) continue;
        for (const Column& c : s.cols) {
            if (!IsBlobType(c.type)) continue;
            const u32 off = GetBits(&s.rows[size_t(r) * s.rowSize], c.offset, 32);
            if (off == 0xFFFFFFFF) continue;
            const u32 prefix = BlobPrefix(c.type);
            const u64 size = s.HasBlob() ? s.blob.size() : 0;
            // The order matters: once off is within the area, size - off cannot wrap. An empty
            // area fails for any offset except the empty-text mark.
            bool ok = off <= size && size - off >= prefix;
            if (ok) {
                u32 len = 0;
                for (u32 i = 0; i < prefix; ++i)
                    len = (len << 8) | s.blob[off + i];
                const u64 avail = size - off - prefix;
                // Each coded character takes at least one bit, so 3 remaining bytes can hold up to
                // 24 characters. This is only an upper bound; the exact end shows when the text is
                // decoded.
                ok = u64(len) <= (huff ? avail * 8 : avail);
            }
            if (!ok)
                return "row " + std::to_string(r) + " column " + RefName(c.ref) + ": text at " +
                       std::to_string(off) + " leaves the area";
        }
    }
    return "";
}

std::string IndexProblem(const RawSection& s, const RawIndex& x) {
    if (x.colCount == 0) return "no key columns";
    if (x.dupes > 1 || x.bFilter > 1) return "flag bytes out of range";
    // DecodeTable uses col to index the columns directly, so it must be in range here.
    for (auto [col, asc] : x.keys)
        if (col >= s.colCount || asc > 1) return "key column " + std::to_string(col) + " out of range";
    if (x.bFilter != 1) return "";
    if (!OpValid(x.op)) return "filter operation " + std::to_string(x.op) + " unknown";
    const auto subExpr = [](u32 t) { return t >= 10 && t <= 12; };
    if (x.left.type > kNull || x.right.type > kNull || subExpr(x.left.type) ||
        (x.op != 0 && subExpr(x.right.type)))
        return "filter operand of a type the image cannot hold";
    return "";
}

// Goes from header to directory to sections, as each gives the place of the next. Problems are
// added in that order, and followed is set only when every section was read to its end.
void ParseImage(const Bytes& img, bool bIgnoreChecks, RawImage* pRaw, std::vector<std::string>* pProblems) {
    Problems pr(pProblems);
    RawImage& raw = *pRaw;
    if (img.size() < kHeadBytes) return pr.Add("header", "image of " + std::to_string(img.size()) + " bytes");
    if (img[0] != 'D' || img[1] != 'B') return pr.Add("header", "not a database image");
    if (img[2] != 0 || img[3] != 8 || img[4] != 1)
        return pr.Add("header", "version " + std::to_string(img[2]) + "." + std::to_string(img[3]) +
                                    ", endian byte " + std::to_string(img[4]));
    raw.sizeField = Get32(&img[8]);
    raw.padding = Get32(&img[12]);
    raw.numTables = Get32(&img[16]);
    if (Crc32Mpeg2(img.data(), 20) != Get32(&img[20])) {
        pr.Add("header", "check fails");
        if (!bIgnoreChecks) return;
    }
    raw.map.directory = kHeadBytes;
    if (!Fits(img, kHeadBytes, u64(raw.numTables) * 8 + 4))
        return pr.Add("directory", "image ends inside it");
    const size_t dirBytes = size_t(raw.numTables) * 8;
    raw.map.directoryCheck = kHeadBytes + dirBytes;
    if (Crc32Mpeg2(&img[kHeadBytes], dirBytes) != Get32(&img[kHeadBytes + dirBytes])) {
        pr.Add("directory", "check fails");
        if (!bIgnoreChecks) return;
    }
    raw.sectionsStart = kHeadBytes + dirBytes + 4;
    // Sections must follow one another without gaps. A wrong offset is reported, but the section
    // is still read where the directory puts it.
    size_t expect = raw.sectionsStart;
    for (u32 i = 0; i < raw.numTables; ++i) {
        RawSection s;
        s.ref = Get32(&img[kHeadBytes + 8 * i]);
        const u32 offset = Get32(&img[kHeadBytes + 8 * i + 4]);
        if (raw.sectionsStart + offset != expect)
            pr.Add("directory", s.Name() + " at offset " + std::to_string(offset) +
                                    ", its section starts at " + std::to_string(expect - raw.sectionsStart));
        const bool ok = ParseSection(img, raw.sectionsStart + offset, bIgnoreChecks, &s, &pr);
        // An incomplete section is entered in the map too, but MapImage hands the map out only
        // when followed is set.
        raw.map.sections.push_back(s.map);
        if (!ok) return;
        // Damaged content would only produce follow-on messages, so it is examined just when its
        // check holds or checks are ignored.
        if (s.contentOk || bIgnoreChecks) {
            // Rows are only looked into once the layout is the engine's own.
            if (std::string p = LayoutProblem(s); !p.empty()) {
                pr.Add(s.Name() + " layout", p);
            } else {
                // Rows come before the blob area: BlobProblem goes through the rows up to nextRow,
                // which RowsProblem has by then found to be within the slots.
                if (std::string q = RowsProblem(s); !q.empty())
                    pr.Add(s.Name() + " rows", q);
                else if (std::string b = BlobProblem(s); !b.empty())
                    pr.Add(s.Name() + " blob", b);
            }
            for (const RawIndex& x : s.idx)
                if (std::string p = IndexProblem(s, x); !p.empty())
                    pr.Add(s.Name() + " index " + RefName(x.ref), p);
        }
        expect = s.map.end;
        raw.sections.push_back(std::move(s));
    }
    raw.followed = true;
    if (expect != img.size())
        pr.Add("image",
               std::to_string(img.size() - std::min(expect, img.size())) + " bytes after the last section");
    // Padding counts towards the size field but is not part of the image: an image of 200 bytes
    // with padding 56 must state 256.
    if (u64(raw.sizeField) != u64(img.size()) + raw.padding)
        pr.Add("header", "size field " + std::to_string(raw.sizeField) + ", the image has " +
                             std::to_string(img.size()) + " bytes and " + std::to_string(raw.padding) +
                             " of padding");
}

// ---------------------------------------------------------------------------
// Back to the description

bool DecodeText(const RawSection& s, const Column& c, u32 off, std::string* pText) {
    const u32 prefix = BlobPrefix(c.type);
    if (!s.HasBlob() || off > s.blob.size() || s.blob.size() - off < prefix) return false;
    u32 len = 0;
    for (u32 i = 0; i < prefix; ++i)
        len = (len << 8) | s.blob[off + i];
    const size_t start = off + prefix;
    // A length of 0 is refused in both forms. Empty text is written as the all-ones offset, so a
    // stored empty entry could not be rebuilt from text.
    if (s.flags & kFlagBlobHuff) return len > 0 && HuffDecode(s.blob, start, len, pText);
    if (len == 0 || s.blob.size() - start < len) return false;
    pText->assign(s.blob.begin() + start, s.blob.begin() + start + len);
    return true;
}

// Turns row bytes into values without judging whether they lead back to the same bytes;
// DecodeTable tests that with PackSlot. In text mode only live rows have their offsets replaced by
// text.
bool DecodeValues(const RawSection& s, const u8* row, Slot::Kind kind, bool textMode,
                  std::vector<Value>* pVals) {
    pVals->clear();
    for (const Column& c : s.cols) {
        Value v;
        switch (c.type) {
        case kString: {
            const u8* p = row + c.offset / 8;
            // Bytes behind the first zero are lost here. If any of them is not zero, the repacked
            // row differs and the slot is kept raw.
            const size_t n = std::find(p, p + c.bits / 8, 0) - p;
            v.kind = Value::kText;
            v.text.assign(reinterpret_cast<const char*>(p), n);
            break;
        }
        case kBinary:
            v.kind = Value::kBytes;
            v.bytes.assign(row + c.offset / 8, row + c.offset / 8 + c.bits / 8);
            break;
        case kVarString8:
        case kVarString16:
        case kVarString32:
            v.num = GetBits(row, c.offset, 32);
            v.kind = v.num == 0xFFFFFFFF ? Value::kText : Value::kBlobOffset;
            if (v.kind == Value::kBlobOffset && textMode && kind == Slot::kRow) {
                if (!DecodeText(s, c, v.num, &v.text)) return false;
                v.kind = Value::kText;
            }
            break;
        default:
            v.num = GetBits(row, c.offset, c.bits);
            // Extends the sign: 11111 in a 5-bit column becomes 0xFFFFFFFF, which is -1 and passes
            // the range test in PackValue. A full 32-bit value needs no extension, and the shift
            // by 32 would be undefined.
            if (c.type == kInt && c.bits < 32 && (v.num >> (c.bits - 1)) & 1)
                v.num |= ~((u32(1) << c.bits) - 1);
            break;
        }
        pVals->push_back(std::move(v));
    }
    return true;
}

// Tells whether the operand can be rebuilt from its type and values; otherwise it is kept raw.
// Text and binary have no raw form, and EncodeOperand writes zeros for their value bytes, so other
// stored bytes surface in ReadImage's comparison.
bool OperandHasForm(const RawSection& s, const Operand& o) {
    switch (o.type) {
    case kString:
    case kBinary:
        return true;
    case kTableColRef:
        return o.size == 0 && o.d0 == s.ref &&
               std::any_of(s.cols.begin(), s.cols.end(), [&](const Column& c) { return c.ref == o.d1; });
    case kInt:
    case kUInt:
    case kFloat:
        return o.size == 0 && o.d1 == 0;
    case 7:
    case 8:
    case 9:
        return o.size == 0;
    case kNull:
        return o.size == 0 && o.d0 == 0 && o.d1 == 0;
    default:
        return false;
    }
}

// Decodes each slot, then packs it again and keeps its exact bytes only where the values do not
// reproduce them. With textMode false the blob area is carried as bytes and rows name offsets. The
// section must have passed the checks in ParseImage.
bool DecodeTable(const RawSection& s, bool textMode, Table* pT, std::string* pErr) {
    Table& t = *pT;
    t = Table{};
    t.ref = s.ref;
    t.flags = s.flags;
    t.capacity = s.maxRows;
    t.columns = s.cols;
    for (const RawIndex& x : s.idx) {
        Index i;
        i.ref = x.ref;
        i.unique = x.dupes == 0;
        for (auto [col, asc] : x.keys)
            i.keys.push_back({s.cols[col].ref, asc == 0});
        if (x.bFilter == 1) {
            Filter f{x.left, x.right, x.op};
            f.left.raw = !OperandHasForm(s, f.left);
            f.right.raw = !OperandHasForm(s, f.right);
            i.filter = f;
        }
        t.indexes.push_back(std::move(i));
    }
    const bool blob = s.flags & (kFlagBlobPlain | kFlagBlobHuff);
    if (blob && !textMode) t.blobData = s.blob;
    const u32 slots = s.NoRows() ? 0 : s.maxRows;
    u32 lastUsed = s.nextRow;
    // Spare slots are listed up to the last one with a non-zero byte, as BuildSection fills the
    // rest with zeros. With next row 5 and a stray byte in row 7, slots 5 to 7 are listed as
    // spare.
    for (u32 r = s.nextRow; r < slots; ++r) {
        const u8* row = &s.rows[size_t(r) * s.rowSize];
        if (std::any_of(row, row + s.rowSize, [](u8 b) { return b != 0; })) lastUsed = r + 1;
    }
    for (u32 r = 0; r < lastUsed; ++r) {
        const u8* row = &s.rows[size_t(r) * s.rowSize];
        Slot slot;
        slot.kind = r >= s.nextRow ? Slot::kSpare : RowDeleted(s, r) ? Slot::kDeleted : Slot::kRow;
        slot.bytes.assign(row, row + s.rowSize);
        // A deleted row's list link and flag are written anew from the list.
        Bytes shown = slot.bytes;
        if (slot.kind == Slot::kDeleted) {
            shown[0] = shown[1] = 0;
            SetBits(shown.data(), s.delBit, 1, 0);
        }
        // A deleted row with nothing left besides link and flag gets no values, and PackSlot
        // builds it from zeros.
        if (slot.kind == Slot::kRow || std::any_of(shown.begin(), shown.end(), [](u8 b) { return b != 0; })) {
            if (!DecodeValues(s, shown.data(), slot.kind, textMode, &slot.values))
                return Fail(pErr, "text not readable");
        } else if (slot.kind == Slot::kSpare) {
            slot.bytes.clear(); // a spare slot of zeros
        }
        t.slots.push_back(std::move(slot));
    }
    // The deleted-row list as stored, when it is not the default order.
    std::vector<u16> stored, dflt;
    for (u32 k = 0, row = s.rowDeleted; k < s.delCount; ++k, row = Get16(&s.rows[size_t(row) * s.rowSize]))
        stored.push_back(u16(row));
    // No chain is set on t yet, so this yields the default order to compare with.
    if (!DeletedChain(t, &dflt, pErr)) return false;
    if (stored != dflt) t.chain = stored;
    std::vector<u16> chain = stored;

    // Each slot in its value form when that form gives its bytes back.
    BlobArea area;
    // Has to wait until all slots are decoded, because the offsets depend on the texts of every
    // live row before them.
    if (textMode && blob && !BuildBlobArea(t, &area, pErr)) return false;
    Bytes row(s.rowSize);
    for (size_t i = 0; i < t.slots.size(); ++i) {
        Slot& slot = t.slots[i];
        // Empty bytes mark a spare slot of zeros, which needs neither values nor a raw form.
        if (slot.bytes.empty()) continue;
        const auto it = std::find(chain.begin(), chain.end(), u16(i));
        const u16 link = it == chain.end() || it + 1 == chain.end() ? 0xFFFF : *(it + 1);
        std::string err;
        // A live row whose stored offsets differ from those of the newly built area ends up raw in
        // text mode. Its text then drops out of the area BuildSection makes, and ReadImage's
        // comparison decides whether the result still matches.
        if (!PackSlot(t, slot, s.rowSize, textMode && blob ? &area : nullptr, link, row.data(), &err) ||
            row != slot.bytes) {
            slot.raw = true;
            slot.values.clear();
        } else {
            slot.bytes.clear();
        }
    }
    return true;
}

} // namespace

std::vector<std::string> VerifyImage(const Bytes& image) {
    std::vector<std::string> problems;
    RawImage raw;
    ParseImage(image, false, &raw, &problems);
    return problems;
}

bool MapImage(const Bytes& image, ImageMap* pMap, std::string* pErr) {
    std::vector<std::string> problems;
    RawImage raw;
    ParseImage(image, true, &raw, &problems);
    // When following stops early, the problem added last is the one that stopped it.
    if (!raw.followed) return Fail(pErr, problems.empty() ? "not followed" : problems.back());
    *pMap = raw.map;
    return true;
}

// No check lies in a range covered by another, so their order does not matter. The image must have
// kept its size and the places of its parts since the map was taken; positions are used without a
// bounds test.
void FixChecks(Bytes* pImage, const ImageMap& map) {
    Bytes& img = *pImage;
    Set32(&img[20], Crc32Mpeg2(img.data(), 20));
    Set32(&img[map.directoryCheck], Crc32Mpeg2(&img[map.directory], map.directoryCheck - map.directory));
    for (const SectionMap& s : map.sections) {
        Set32(&img[s.record + 32], Crc32Mpeg2(&img[s.record], 32));
        Set32(&img[s.check], Crc32Mpeg2(&img[s.columns], s.check - s.columns));
    }
}

bool ReadImage(const Bytes& image, Database* pDb, std::string* pErr) {
    std::vector<std::string> problems;
    RawImage raw;
    ParseImage(image, false, &raw, &problems);
    if (!problems.empty()) return Fail(pErr, problems[0]);
    Database db;
    for (const RawSection& s : raw.sections) {
        const Bytes stored(image.begin() + s.map.record, image.begin() + s.map.end);
        Table t;
        Bytes built;
        std::string err;
        bool same = false;
        // Readable text is tried first. If the area was not laid out the way BuildBlobArea does
        // it, the second attempt carries it as bytes. DecodeTable resets t, so nothing of the
        // first attempt remains.
        for (bool textMode : {true, false}) {
            if (DecodeTable(s, textMode, &t, &err) && BuildSection(t, &built, &err) && built == stored) {
                same = true;
                break;
            }
        }
        if (!same) return Fail(pErr, s.Name() + ": the text form cannot give this section back");
        db.tables.push_back(std::move(t));
    }
    Bytes built;
    if (!BuildImage(db, &built, pErr)) return false;
    // The sections already match at this point, so a difference can only lie around them, for
    // example in a non-zero padding field, which BuildImage writes as 0. pDb is left untouched on
    // any failure.
    if (built != image) return Fail(pErr, "the text form cannot give this image back (header or padding)");
    *pDb = std::move(db);
    return true;
}

} // namespace vdbtool
