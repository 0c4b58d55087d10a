// The image as the engine writes it: layout, sizes, checks, and the writer
// and loader agreeing with the vdb tool byte for byte.
#include <gmock/gmock.h>

#include <random>

#include "support.h"

namespace vdbimg {
namespace {

using ::testing::IsEmpty;

// Puts the highest byte first, as the image stores it; the caller must keep at + 3 inside the
// image, since b[at] is not range-checked.
u32 At32(const Bytes& b, size_t at) {
    return (u32(b[at]) << 24) | (u32(b[at + 1]) << 16) | (u32(b[at + 2]) << 8) | b[at + 3];
}
u16 At16(const Bytes& b, size_t at) {
    return u16((b[at] << 8) | b[at + 1]);
}

class FormatTest : public ImgTest {
  protected:
    // The list is taken by value so that the closing VDB_LIST_END entry can be added here; callers
    // pass real columns only. A failed create is reported with EXPECT, because ASSERT cannot be
    // used in a function that returns a value.
    VDbTable_t* MakeTable(u32 ref, std::vector<VDbColDef_t> cols, u16 rows) {
        cols.push_back({VDB_COLTYPE_INT, 0, VDB_LIST_END, 0});
        VDbTable_t* t = nullptr;
        EXPECT_EQ(_VDbTblCreate(db, ref, cols.data(), rows, 0, &t), VDB_ERROR_NONE);
        return t;
    }
    // Values go in through uintData, so this suits unsigned columns. The reference is resolved
    // against t, which must already have its columns.
    static void Insert(VDbTable_t* t, std::vector<std::pair<u32, u32>> values) {
        std::vector<VDbColLiteral_t> lits;
        for (auto [ref, v] : values) {
            VDbColLiteral_t l{};
            l.uData.uintData = v;
            l.colRef = ref;
            l._colIdx = _VDbTblResolveColRef(t, ref);
            lits.push_back(l);
        }
        lits.push_back({});
        lits.back().colRef = VDB_LIST_END;
        ASSERT_EQ(_VDbTblInsertRow(t, lits.data(), nullptr), VDB_ERROR_NONE);
    }
    // The index covers one column in ascending order; the second sort entry only ends the list.
    static VDbIndex_t* MakeIndex(VDbTable_t* t, u32 ref, u32 col, const VDbExprNode_t* filter = nullptr) {
        const VDbColSort_t sort[] = {{0, col, VDB_SORTORDER_ASCEND, _VDbTblResolveColRef(t, col)},
                                     {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0}};
        VDbIndex_t* idx = nullptr;
        EXPECT_EQ(_VDbIndexCreate(t, ref, sort, filter, 0, &idx), VDB_ERROR_NONE);
        return idx;
    }
};

// 0x0376E6E7 is the well-known check value of CRC-32/MPEG-2 for these nine digits. That variant
// has no final inversion, so a result can go straight in as the start value for the next piece.
TEST(ImageCrc, CheckValueAndContinuation) {
    const char* s = "123456789";
    EXPECT_EQ(_VDbIOCRC32(s, 9, 0xFFFFFFFF), 0x0376E6E7u);
    EXPECT_EQ(_VDbIOCRC32(s, 0, 0x12345678), 0x12345678u);
    // Split off the four-byte steps: the same value.
    EXPECT_EQ(_VDbIOCRC32(s + 5, 4, _VDbIOCRC32(s, 5, 0xFFFFFFFF)), 0x0376E6E7u);
    EXPECT_EQ(vdbtool::Crc32Mpeg2(reinterpret_cast<const u8*>(s), 9), 0x0376E6E7u);
}

// The folding path against the byte tables: every length up to 300 (both
// sides of the folding threshold, the 64-byte step and the 16-byte tail) at
// every start within a 16-byte line, continued from a non-trivial CRC, then
// larger random buffers.
TEST(ImageCrc, FoldingMatchesTables) {
    if (!_VDbIOCRC32HasFolding()) GTEST_SKIP() << "host has no carry-less multiply";
    // The extra 16 bytes make room for the last start: from 15, a run of 300 ends at byte 315 of
    // 316.
    std::vector<u8> buf(300 + 16);
    u32 x = 7;
    for (u8& v : buf) {
        // A fixed generator makes a failure repeatable. Bits 16 to 23 are used because the low
        // bits of such a generator repeat after a few steps.
        x = x * 1103515245u + 12345u;
        v = u8(x >> 16);
    }
    for (u32 start = 0; start < 16; ++start)
        for (u32 len = 0; len <= 300; ++len)
            for (u32 init : {0xFFFFFFFFu, 0u, 0x89ABCDEFu})
                ASSERT_EQ(_VDbIOCRC32Folded(&buf[start], len, init),
                          _VDbIOCRC32Tables(&buf[start], len, init))
                    << "start " << start << " length " << len << " init " << std::hex << init;

    std::mt19937 rng(36);
    for (int round = 0; round < 20; ++round) {
        std::vector<u8> big(1 + rng() % 70000);
        for (u8& v : big)
            v = u8(rng());
        const u32 init = u32(rng());
        EXPECT_EQ(_VDbIOCRC32Folded(big.data(), u32(big.size()), init),
                  _VDbIOCRC32Tables(big.data(), u32(big.size()), init))
            << "length " << big.size();
    }
    // The dispatching entry point agrees too.
    std::vector<u8> ones(4096, 0xFF);
    EXPECT_EQ(_VDbIOCRC32(ones.data(), u32(ones.size()), 0xFFFFFFFF),
              _VDbIOCRC32Tables(ones.data(), u32(ones.size()), 0xFFFFFFFF));
}

// Moving a CRC past zero bytes matches feeding them, so two CRCs over the
// same data differ by their starting difference moved past it.
TEST(ImageCrc, ZerosAndTheDifferenceOfTwoRuns) {
    std::mt19937 rng(3636);
    for (u32 len : {0u, 1u, 3u, 16u, 2047u, 2048u, 4096u, 70001u}) {
        std::vector<u8> zeros(len, 0), data(len);
        for (u8& v : data)
            v = u8(rng());
        const u32 a = u32(rng()), b = u32(rng());
        EXPECT_EQ(_VDbIOCRC32Zeros(a, len), _VDbIOCRC32Tables(zeros.data(), len, a)) << len;
        // The CRC step is linear over XOR: the data's share cancels between the two runs and only
        // a ^ b, moved over len bytes, remains. So the result for start b follows from the one for
        // start a without reading the data again.
        EXPECT_EQ(_VDbIOCRC32Tables(data.data(), len, a) ^ _VDbIOCRC32Zeros(a ^ b, len),
                  _VDbIOCRC32Tables(data.data(), len, b))
            << len;
    }
}

TEST_F(FormatTest, OneTableImageOfTwoColumnsAndTenRows) {
    // A row is 32 + 16 bits, six bytes, stored in eight, so ten rows take 80 bytes. The section is
    // a 32-byte record and its check, two column definitions of 16 bytes, the rows and a second
    // check.
    VDbTable_t* t = MakeTable(
        Ref("TABL"), {{VDB_COLTYPE_UINT, 0, Ref("AAAA"), 32}, {VDB_COLTYPE_UINT, 0, Ref("BBBB"), 16}}, 10);
    Insert(t, {{Ref("AAAA"), 7}, {Ref("BBBB"), 8}});
    Insert(t, {{Ref("AAAA"), 9}, {Ref("BBBB"), 10}});
    const Bytes img = Save();
    ASSERT_EQ(img.size(), 188u); // 24 head, 12 directory, 32 + 4 + 32 + 80 + 4 section
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 8), Bytes({'D', 'B', 0, 8, 1, 0, 0, 0}));
    EXPECT_EQ(At32(img, 8), 188u);
    EXPECT_EQ(At32(img, 12), 0u);
    EXPECT_EQ(At32(img, 16), 1u);
    EXPECT_EQ(At32(img, 24), Ref("TABL"));
    // The entry's second word is 0 for the first table although its section begins at byte 36, so
    // it is not a position in the whole image.
    EXPECT_EQ(At32(img, 28), 0u);
    EXPECT_THAT(vdbtool::VerifyImage(img), IsEmpty());
    // The text names two of ten rows, so the tool has to fill the eight unused slots just as the
    // engine does for the bytes to agree.
    EXPECT_EQ(img, Image("table 'TABL' rows 10 flags 0x06\n column 'AAAA' uint 32\n column 'BBBB' uint 16\n"
                         " row 7 8\n row 9 10\n"));
}

TEST_F(FormatTest, OnDemandTableWithoutStorage) {
    VDbTable_t* t = MakeTable(Ref("ONDM"), {{VDB_COLTYPE_UINT, 0, Ref("AAAA"), 8}}, 10);
    // The flag goes on before the truncate, which must then leave the table without row storage;
    // the image below has to show that.
    t->tableFlags |= VDB_TBLFLAG_ONDEMAND;
    ASSERT_EQ(_VDbTblRowTruncate(t), VDB_ERROR_NONE);
    Bytes img = Save();
    const vdbtool::SectionMap s = Map(img).sections.at(0);
    EXPECT_EQ(At32(img, s.record) & 0x18u, 0x18u);
    EXPECT_EQ(At16(img, s.record + 16), 10u); // the capacity stands for the rows
    EXPECT_EQ(s.check - s.columns, 16u);      // no row images
    EXPECT_THAT(vdbtool::VerifyImage(img), IsEmpty());

    ASSERT_EQ(Load(img), VDB_ERROR_NONE);
    // Loading with the default REPLACE drops the old tables, so the earlier pointer is dead and
    // the table is looked up again.
    t = Table(Ref("ONDM"));
    ASSERT_NE(t, nullptr);
    // Without storage maxRows is 0 and the capacity waits in maxRowSave; the first insert takes
    // the storage and maxRows becomes 10 again.
    EXPECT_EQ(t->maxRows, 0u);
    EXPECT_EQ(t->maxRowSave, 10u);
    EXPECT_EQ(t->pRowData, nullptr);
    Insert(t, {{Ref("AAAA"), 1}});
    EXPECT_EQ(t->maxRows, 10u);
    img = Save();
    EXPECT_EQ(At32(img, Map(img).sections.at(0).record) & 0x10u, 0u); // storage now: bit 0x10 cleared
    EXPECT_EQ(Map(img).sections.at(0).check - Map(img).sections.at(0).columns, 16u + 10 * t->rowSize);
    // Storage taken on demand holds what the heap held before: the slots no
    // row has written are saved as zeros.
    const size_t unused = Map(img).sections.at(0).columns + 16 + t->rowSize;
    EXPECT_EQ(Bytes(img.begin() + unused, img.begin() + unused + 9 * t->rowSize), Bytes(9 * t->rowSize, 0));
}

TEST_F(FormatTest, TemporaryIndexesAreNotWritten) {
    VDbTable_t* t = MakeTable(Ref("TABL"), {{VDB_COLTYPE_UINT, 0, Ref("AAAA"), 8}}, 4);
    Insert(t, {{Ref("AAAA"), 3}});
    MakeIndex(t, Ref("KEEP"), Ref("AAAA"));
    VDbIndex_t* temp = MakeIndex(t, Ref("TEMP"), Ref("AAAA"));
    VDbIOTblOff_t dir[1];
    // Measured while both indexes count, so the next size shows what marking one as temporary
    // takes away: 16 bytes, an index record with its single key.
    const u32 withBoth = _VDbIODatabaseSaveSize(db, dir);
    temp->bIsTemp = 1;
    EXPECT_EQ(_VDbIODatabaseSaveSize(db, dir), withBoth - 16);
    const Bytes img = Save();
    // Byte 25 of the table record counts the indexes written. The temporary one must be missing
    // there too, or a reader would take the bytes after KEEP for a second index.
    EXPECT_EQ(img[Map(img).sections.at(0).record + 25], 1u);
    EXPECT_EQ(Rows(Ref("TABL")).size(), 1u);
    vdbtool::Database d;
    std::string err;
    ASSERT_TRUE(vdbtool::ReadImage(img, &d, &err)) << err;
    ASSERT_EQ(d.tables.at(0).indexes.size(), 1u);
    EXPECT_EQ(d.tables[0].indexes[0].ref, Ref("KEEP"));
}

TEST_F(FormatTest, FilterWithTextOperandAddsNodeAndBytes) {
    VDbTable_t* t = MakeTable(
        Ref("TABL"), {{VDB_COLTYPE_STRING, 0, Ref("NAME"), 64}, {VDB_COLTYPE_UINT, 0, Ref("NUMB"), 8}}, 4);
    MakeIndex(t, Ref("PLAN"), Ref("NUMB"));
    VDbIOTblOff_t dir[1];
    // PLAN is already counted here, so the growth after FILT is that of the filtered index alone:
    // 16 bytes for record and key, 40 for the filter node and 5 for the text with its ending zero,
    // 61 in all and not rounded up.
    const u32 before = _VDbIODatabaseSaveSize(db, dir);
    char text[] = "abcd";
    VDbExprNode_t filter{};
    filter.leftVal.type = VDB_COLTYPE_TABLECOLREF;
    filter.leftVal.d.tableColRef = {Ref("TABL"), Ref("NAME")};
    filter.operation = VDB_OPRELAT_EQ;
    filter.rightVal.type = VDB_COLTYPE_STRING;
    filter.rightVal.d.stringData = text;
    MakeIndex(t, Ref("FILT"), Ref("NUMB"), &filter);
    EXPECT_EQ(_VDbIODatabaseSaveSize(db, dir), before + 16 + 45); // record and key, node and "abcd\0"
    const Bytes img = Save();
    ASSERT_EQ(Load(img), VDB_ERROR_NONE);
    // This save works from what the load rebuilt, so equal bytes show that the filter and its text
    // survived the round trip.
    EXPECT_EQ(Save(), img);
}

TEST_F(FormatTest, SaveRefusesFilterItCannotHold) {
    VDbTable_t* t = MakeTable(Ref("TABL"), {{VDB_COLTYPE_UINT, 0, Ref("NUMB"), 8}}, 4);
    VDbExprNode_t gt{}, lt{}, both{};
    for (VDbExprNode_t* n : {&gt, &lt}) {
        n->leftVal.type = VDB_COLTYPE_TABLECOLREF;
        n->leftVal.d.tableColRef = {Ref("TABL"), Ref("NUMB")};
        n->rightVal.type = VDB_COLTYPE_UINT;
    }
    gt.operation = VDB_OPRELAT_GT;
    gt.rightVal.d.uintData = 2;
    lt.operation = VDB_OPRELAT_LT;
    lt.rightVal.d.uintData = 9;
    // The filter reads NUMB > 2 AND NUMB < 9. Both operands of the outer node are nodes
    // themselves, unlike the single comparison of a column with a constant in the test above,
    // which can be saved.
    both.leftVal = {VDB_COLTYPE_UINTEXPR, 0, {}};
    both.leftVal.d.expression = &gt;
    both.rightVal = {VDB_COLTYPE_UINTEXPR, 0, {}};
    both.rightVal.d.expression = &lt;
    both.operation = VDB_OPLOGIC_AND;
    MakeIndex(t, Ref("FILT"), Ref("NUMB"), &both);
    // 1024 bytes are more than this small table needs, so the refusal cannot come from a full
    // buffer.
    Bytes out(1024);
    VDbIOMemSpecT spec = {out.data(), 0, u32(out.size()), 0};
    EXPECT_EQ(_VDbIOSaveDatabase(db, &spec, &kRecordingMem), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(g_io.opens, 0u);
}

TEST_F(FormatTest, SaveFailures) {
    VDbTable_t* t = MakeTable(Ref("TABL"), {{VDB_COLTYPE_UINT, 0, Ref("AAAA"), 8}}, 4);
    Insert(t, {{Ref("AAAA"), 1}});
    const size_t size = Save().size();
    // The allocations value goes to failAfter: 0 refuses the very first one, -1 sets no limit. The
    // opens value tells how far the save got: missing memory is found before the store is opened,
    // a wrong buffer size only afterwards.
    struct Case {
        const char* name;
        size_t bufferSize;
        s32 allocations;
        VDbErrorE expect;
        u32 opens;
    } cases[] = {
        {"no memory for the directory", size, 0, VDB_ERROR_NOMEM, 0},
        {"the store takes one byte less", size - 1, -1, VDB_ERROR_BADARGUMENT, 1},
        {"the store wants one byte more", size + 1, -1, VDB_ERROR_IO_FAILED, 1},
    };
    for (const Case& c : cases) {
        g_io = IoLog{};
        Bytes out(c.bufferSize);
        VDbIOMemSpecT spec = {out.data(), 0, u32(out.size()), 0};
        g_mem.failAfter = c.allocations;
        EXPECT_EQ(_VDbIOSaveDatabase(db, &spec, &kRecordingMem), c.expect) << c.name;
        g_mem.failAfter = -1;
        EXPECT_EQ(g_io.opens, c.opens) << c.name;
        EXPECT_EQ(g_io.closes, c.opens) << c.name; // closed whenever opened
    }
}

// Loaded by the engine and saved again, each image comes back byte for byte.
TEST_F(FormatTest, EngineGivesTheToolsImagesBack) {
    // The texts aim at edges: in NUMS the 7-bit int column takes both its ends, -64 and 63, TEXT
    // gives its deleted rows a chain of their own, and HUFF repeats one string and stores an empty
    // one.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"numbers, deleted rows and a spare slot",
         "table 'NUMS' rows 8 flags 0x06\n column 'BBBB' int 7\n column 'AAAA' uint 32\n column 'CCCC' "
         "float\n"
         " row -5 1 1.5\n deleted 3 2 0\n row 63 3 -2\n deleted\n row -64 5 1e-3\n spare 1 2 3\n"},
        {"text, binary and a deleted-row list of its own order",
         "table 'TEXT' rows 5 chain 0 2\n column 'NAME' string 48\n column 'DATA' binary 24\n column 'FLAG' "
         "uint 1\n"
         " deleted\n row \"Dale\" 0x010203 1\n deleted \"x\" 0x00ff00 0\n row \"\" 0x000000 0\n"},
        {"plain blob text",
         "table 'BLOB' rows 3 blob plain\n column 'ID  ' uint 8\n column 'TEXT' varstring8\n"
         " column 'LONG' varstring16\n row 1 \"abc\" \"a longer text\"\n row 2 \"\" \"abc\"\n row 3 \"abc\" "
         "\"\"\n"},
        {"coded blob text",
         "table 'HUFF' rows 4 blob huff\n column 'NAME' varstring8\n column 'NOTE' varstring32\n"
         " row \"Bobby Joe\" \"The quick brown fox\"\n row \"Dale\" \"jumps over the lazy dog\"\n deleted\n"
         " row \"Bobby Joe\" \"\"\n"},
        {"indexes and filters",
         "table 'IDXS' rows 6\n column 'KEY ' uint 16\n column 'NAME' string 32\n column 'SCOR' int 16\n"
         " index 'BYKY' unique 'KEY '\n index 'BYNM' 'NAME' desc 'SCOR'\n"
         " index 'HIGH' 'SCOR' where 'SCOR' gt int 10\n index 'NAMD' 'KEY ' where 'NAME' eq string \"Dale\"\n"
         " row 1 \"Bob\" 5\n row 2 \"Dale\" 20\n deleted\n row 4 \"Ann\" 15\n"},
        {"an on-demand table saved without rows",
         "table 'ONDM' rows 12 ondemand nostorage\n column 'A   ' uint 8\n"},
        {"several tables, one without rows",
         "table 'AAAA' rows 0\n column 'X   ' uint 8\ntable 'BBBB' rows 2\n column 'Y   ' float\n row 0.5\n"},
    };
    for (const Case& c : cases) {
        const Bytes img = Image(c.text);
        ASSERT_EQ(Load(img), VDB_ERROR_NONE) << c.name;
        EXPECT_EQ(Save(), img) << c.name;
    }
}

// The two texts sit on either side of the rule: 13 bytes grow by three, while 16 are already a
// multiple of eight and get nothing added.
TEST_F(FormatTest, BlobAreaIsPaddedToEightBytes) {
    // "abcdefghijkl" with its length byte is 13 bytes, "abcdefghijklmno" 16.
    for (auto [text, padded] :
         {std::pair<const char*, size_t>{"abcdefghijkl", 16}, {"abcdefghijklmno", 16}}) {
        const Bytes img =
            Image(std::string("table 'BLOB' rows 1 blob plain\n column 'TEXT' varstring8\n row \"") + text +
                  "\"\n");
        const vdbtool::SectionMap s = Map(img).sections.at(0);
        EXPECT_EQ(s.indexes - s.blob, padded) << text;
        // Starts after the length byte and the text. For the 12-letter text these are the last
        // three bytes of the area; for the 15-letter one the loop does not run.
        for (size_t i = s.blob + strlen(text) + 1; i < s.indexes; ++i)
            EXPECT_EQ(img[i], 0u) << text;
        ASSERT_EQ(Load(img), VDB_ERROR_NONE);
        // The loaded table keeps the used size, 13 or 16, not the padded one, so the save has to
        // pad again to give the same bytes.
        EXPECT_EQ(Table(Ref("BLOB"))->uBlobSize, strlen(text) + 1);
        EXPECT_EQ(Save(), img) << text;
    }
}

TEST_F(FormatTest, IndexesOfALoadedTableHoldItsLiveRows) {
    ASSERT_EQ(LoadText("table 'IDXS' rows 6\n column 'KEY ' uint 16\n column 'SCOR' int 16\n"
                       " index 'BYKY' unique 'KEY '\n index 'HIGH' 'SCOR' desc where 'SCOR' gt int 10\n"
                       " row 4 5\n row 2 20\n deleted\n row 1 15\n"),
              VDB_ERROR_NONE);
    // Rows 0, 1 and 3 hold keys 4, 2 and 1, so ascending order is 3, 1, 0; the deleted row 2 must
    // not appear.
    EXPECT_THAT(Walk(Index(Ref("IDXS"), Ref("BYKY"))), ::testing::ElementsAre(3, 1, 0));
    // Rows 0, 1 and 3 score 5, 20 and 15. The filter drops 5, and descending order puts row 1
    // before row 3.
    EXPECT_THAT(Walk(Index(Ref("IDXS"), Ref("HIGH"))), ::testing::ElementsAre(1, 3));
}

} // namespace
} // namespace vdbimg
