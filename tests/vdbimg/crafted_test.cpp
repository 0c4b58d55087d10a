// Crafted images: sound checks over contents the engine never writes. Each
// is refused with an error, and nothing of the table stays behind.
#include <gmock/gmock.h>

#include <functional>

#include "support.h"

namespace vdbimg {
namespace {

// Turns valid images into broken ones and checks that the loader refuses them. An image is built
// from a text, a map of it gives the byte offset of each part, a patch overwrites a few bytes
// there, with numbers stored high byte first, and the check values are then made to match. Without
// that last step the load would stop at the checks and not reach the patched field. After each
// refusal of a new table, neither the table nor a heap block of it may be left.
void Put32(Bytes* b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = u8(v >> (24 - 8 * i));
}
// High byte first, so 60000, which is 0xEA60, is stored as EA 60.
void Put16(Bytes* b, size_t at, u16 v) {
    (*b)[at] = u8(v >> 8);
    (*b)[at + 1] = u8(v);
}

// Columns in image order: NAME (bits 0-31), TEXT (32-63), ID (64-79); rows of
// 12 bytes. The index record: header, one key, a filter node whose right
// operand is the text "x".
const char* const kPlain = "table 'CRFT' rows 4 blob plain\n column 'ID  ' uint 16\n column 'NAME' string "
                           "32\n column 'TEXT' varstring8\n"
                           " index 'BYID' unique 'ID  ' where 'NAME' ne string \"x\"\n"
                           " row 1 \"ab\" \"first\"\n deleted\n row 3 \"cd\" \"third\"\n";
// The texts of this table are coded, and the code tree stands at the start of the blob area, where
// the last two cases patch its root.
const char* const kHuff =
    "table 'CRFT' rows 2 blob huff\n column 'TEXT' varstring8\n row \"abcabc\"\n row \"cab\"\n";

// Byte offsets into the image of the table's record, column entries, rows, blob area and index
// record. The test loop fills them by position, so the order of the fields matters.
struct Where {
    size_t rec, col, row, blob, idx;
};

using CraftedTest = ImgTest;

TEST_F(CraftedTest, RefusedWithNothingHalfLoaded) {
    // A column entry takes 16 bytes: type at 0, bit position at 4, reference at 8 and width at 12.
    const auto col = [](const Where& w, int i) { return w.col + 16 * i; };
    const auto row = [](const Where& w, int r) { return w.row + 12 * r; };
    struct Case {
        const char* name;
        const char* text;
        std::function<void(Bytes*, const Where&)> patch;
        VDbErrorE expect;
    } cases[] = {
        {"row size other than the columns make", kPlain,
         [](Bytes* b, const Where& w) {
             // 3 rows of 16 bytes take 48 bytes, as do 4 rows of 12. The parts behind the rows
             // stay in place, and the row size itself is what has to be noticed.
             Put32(b, w.rec + 4, 16);
             Put16(b, w.rec + 16, 3); // the same row bytes
         },
         VDB_ERROR_IO_BADSTREAM},
        {"delete flag elsewhere", kPlain, [](Bytes* b, const Where& w) { Put32(b, w.rec + 8, 94); },
         VDB_ERROR_IO_BADSTREAM},
        {"column at another bit", kPlain, [&](Bytes* b, const Where& w) { Put32(b, col(w, 2) + 4, 72); },
         VDB_ERROR_IO_BADSTREAM},
        {"column of an expression type", kPlain, [&](Bytes* b, const Where& w) { Put32(b, col(w, 0), 10); },
         VDB_ERROR_IO_BADSTREAM},
        {"text column not whole bytes", kPlain,
         [&](Bytes* b, const Where& w) { Put32(b, col(w, 0) + 12, 33); }, VDB_ERROR_IO_BADSTREAM},
        {"columns out of order", kPlain,
         [&](Bytes* b, const Where& w) {
             // Entries 0 and 1 are both 32 bits wide, so swapping their references upsets the
             // order and no position.
             Put32(b, col(w, 0) + 8, FourCC('T', 'E', 'X', 'T'));
             Put32(b, col(w, 1) + 8, FourCC('N', 'A', 'M', 'E'));
         },
         VDB_ERROR_IO_BADSTREAM},
        {"more columns than a table holds", kPlain, [](Bytes* b, const Where& w) { (*b)[w.rec + 24] = 255; },
         VDB_ERROR_IO_BADSTREAM},
        {"more rows than the image holds", kPlain,
         [](Bytes* b, const Where& w) { Put16(b, w.rec + 16, 60000); }, VDB_ERROR_IO_BADSTREAM},
        {"next row beyond the slots", kPlain, [](Bytes* b, const Where& w) { Put16(b, w.rec + 18, 5); },
         VDB_ERROR_IO_BADSTREAM},
        {"more deleted rows than used ones", kPlain,
         [](Bytes* b, const Where& w) { Put16(b, w.rec + 20, 4); }, VDB_ERROR_IO_BADSTREAM},
        {"deleted-row list loops", kPlain, [&](Bytes* b, const Where& w) { Put16(b, row(w, 1), 1); },
         VDB_ERROR_IO_BADSTREAM},
        {"deleted-row list names a live row", kPlain,
         [](Bytes* b, const Where& w) { Put16(b, w.rec + 22, 0); }, VDB_ERROR_IO_BADSTREAM},
        {"index key column out of range", kPlain, [](Bytes* b, const Where& w) { Put32(b, w.idx + 8, 3); },
         VDB_ERROR_IO_BADSTREAM},
        {"index sort order out of range", kPlain, [](Bytes* b, const Where& w) { Put32(b, w.idx + 12, 2); },
         VDB_ERROR_IO_BADSTREAM},
        {"filter operation of no class", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 48, 0x7FFF0003); }, VDB_ERROR_IO_BADSTREAM},
        {"filter operation past the last", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 48, 0x1001C); }, VDB_ERROR_IO_BADSTREAM},
        {"filter operand of an unknown type", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 16, 99); }, VDB_ERROR_IO_BADSTREAM},
        {"filter operand naming a sub-expression", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 16, VDB_COLTYPE_UINTEXPR); }, VDB_ERROR_BADARGUMENT},
        {"filter naming another table", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 24, FourCC('Z', 'Z', 'Z', 'Z')); },
         VDB_ERROR_TABLENOTEXISTS},
        {"filter text longer than the image", kPlain,
         [](Bytes* b, const Where& w) { Put32(b, w.idx + 36, 0x7FFFFFF0); }, VDB_ERROR_IO_BADSTREAM},
        {"blob offset beyond the area", kPlain,
         [&](Bytes* b, const Where& w) { Put32(b, row(w, 0) + 4, 0x100); }, VDB_ERROR_IO_BADSTREAM},
        {"text longer than the area", kPlain, [](Bytes* b, const Where& w) { (*b)[w.blob] = 200; },
         VDB_ERROR_IO_BADSTREAM},
        {"code tree loops back to its root", kHuff,
         [](Bytes* b, const Where& w) {
             (*b)[w.blob] = 0;
             (*b)[w.blob + 1] = 0;
         },
         VDB_ERROR_IO_BADSTREAM},
        {"code tree leaves the area", kHuff,
         [](Bytes* b, const Where& w) {
             (*b)[w.blob] = 200;
             (*b)[w.blob + 1] = 0;
         },
         VDB_ERROR_IO_BADSTREAM},
    };
    for (const Case& c : cases) {
        Bytes img = Image(c.text);
        const vdbtool::ImageMap m = Map(img);
        const vdbtool::SectionMap& s = m.sections.at(0);
        c.patch(&img, {s.record, s.columns, s.rows, s.blob, s.indexes});
        vdbtool::FixChecks(&img, m);
        // Taken anew for each case, after the image is built, so a difference can come from this
        // load alone.
        const s64 live = g_mem.live;
        EXPECT_EQ(Load(img), c.expect) << c.name;
        EXPECT_EQ(Table(Ref("CRFT")), nullptr) << c.name;
        EXPECT_EQ(g_mem.live, live) << c.name;
    }
    // The base images themselves load.
    EXPECT_EQ(LoadText(kPlain), VDB_ERROR_NONE);
    EXPECT_EQ(LoadText(kHuff), VDB_ERROR_NONE);
}

TEST_F(CraftedTest, SectionBehindItsDirectoryPlace) {
    Bytes img =
        Image("table 'AAAA' rows 1\n column 'X   ' uint 8\ntable 'BBBB' rows 1\n column 'Y   ' uint 8\n");
    const vdbtool::ImageMap m = Map(img);
    Put32(&img, m.directory + 12, 0); // 'BBBB' said to start where 'AAAA' does
    vdbtool::FixChecks(&img, m);
    EXPECT_EQ(Load(img), VDB_ERROR_IO_BADSTREAM);
    // 'AAAA' was complete before the fault was met and stays, so a failed load can leave the
    // tables in front of the bad section in the database.
    EXPECT_THAT(TableRefs(), ::testing::ElementsAre(Ref("AAAA")));
}

TEST_F(CraftedTest, RowsWiderThanTheDiscardScratchAreRefused) {
    // 8752-byte rows; the image carries a slot more than its live row.
    const std::string wide = "table 'WIDE' rows 3\n column 'BIG ' string 70000\n";
    ASSERT_EQ(LoadText(wide + " row \"kept\"\n"), VDB_ERROR_NONE);
    EXPECT_EQ(Load(Image(wide + " row \"x\"\n"), VDB_LOADTYPE_TABLEAPPEND), VDB_ERROR_EXCEEDED);
    EXPECT_EQ(Table(Ref("WIDE"))->nextRow, 1u);
    // The refusal must come before the table is emptied, so the kept row is still counted below.
    EXPECT_EQ(Load(Image(wide + " row \"x\"\n"), VDB_LOADTYPE_TABLEREPLACE), VDB_ERROR_EXCEEDED);
    EXPECT_EQ(Table(Ref("WIDE"))->nextRow, 1u);
}

} // namespace
} // namespace vdbimg
