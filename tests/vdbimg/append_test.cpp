// Loads into tables the database has: TABLEAPPEND's three ways of placing
// rows, its refusals, and TABLEREPLACE, which must leave a table as it was
// when the append cannot succeed.
#include <gmock/gmock.h>

#include "support.h"

namespace vdbimg {
namespace {

using ::testing::ElementsAre;

// Checks what a table holds after a second load into it, by its slots in order and by its unique
// index. Most tests go through Append, which first loads kSchema with some starting rows and then
// loads an image in append or replace mode. Rows gives the slots, with deleted ones shown as such,
// and KeyIndex gives the slot numbers in key order, so a row in the wrong place and a stale index
// entry both show. The refusal tests compare the table with its starting rows as well as checking
// the error.
constexpr u32 kProf = Ref("PROF");
const std::string kSchema =
    "table 'PROF' rows 6\n column 'KEY ' uint 8\n column 'VAL ' int 16\n index 'BYKY' unique 'KEY '\n";

class AppendTest : public ImgTest {
  protected:
    // The table as the database holds it, then an image appended to it.
    VDbErrorE Append(const std::string& tableRows, const std::string& imageText,
                     VDbLoadTypeE type = VDB_LOADTYPE_TABLEAPPEND) {
        // This load also puts the table back to its starting rows, which the tests that call
        // Append in a loop rely on.
        EXPECT_EQ(LoadText(kSchema + tableRows), VDB_ERROR_NONE);
        // Cleared between the two loads, so g_io holds the transfers of the second one alone.
        g_io = IoLog{};
        return Load(Image(imageText), type, {}, &kRecordingMem);
    }
    std::vector<u16> KeyIndex() { return Walk(Index(kProf, Ref("BYKY"))); }
};

TEST_F(AppendTest, EmptyTableTakesTheImagesSlotsAndDeletedRows) {
    ASSERT_EQ(Append("", kSchema + " row 1 10\n deleted\n row 3 30\n deleted\n"), VDB_ERROR_NONE);
    EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10", "deleted", "row 3 30", "deleted"));
    // Slots 1 and 3 are deleted, and the table's deleted-row list starts at slot 3, the later of
    // them.
    EXPECT_EQ(Table(kProf)->rowDeleted, 3u);
    EXPECT_EQ(Table(kProf)->deleteCount, 2u);
    // Deleted slots have no entry in the index, so just the slots of keys 1 and 3 remain.
    EXPECT_THAT(KeyIndex(), ElementsAre(0, 2));
}

TEST_F(AppendTest, CleanImageGoesBehindTheTablesRows) {
    ASSERT_EQ(Append(" row 1 10\n row 5 50\n", kSchema + " row 3 30\n row 4 40\n"), VDB_ERROR_NONE);
    EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10", "row 5 50", "row 3 30", "row 4 40"));
    // Slots 0 to 3 hold the keys 1, 5, 3 and 4. In key order that is slot 0, then 2 and 3, then 1.
    EXPECT_THAT(KeyIndex(), ElementsAre(0, 2, 3, 1));
}

TEST_F(AppendTest, ImageWithDeletedRowsGoesRowByRow) {
    // Unused slot 5 first, then the table's deleted slot 1; the image's
    // deleted row is skipped and its surplus slots discarded.
    ASSERT_EQ(Append(" row 1 10\n deleted\n row 2 20\n row 7 70\n row 8 80\n",
                     kSchema + " row 3 30\n deleted\n row 4 40\n"),
              VDB_ERROR_NONE);
    EXPECT_THAT(Rows(kProf),
                ElementsAre("row 1 10", "row 4 40", "row 2 20", "row 7 70", "row 8 80", "row 3 30"));
    // Slots 0 to 5 now hold the keys 1, 4, 2, 7, 8 and 3. Sorted by key they are 1 in slot 0, 2 in
    // slot 2, 3 in slot 5, 4 in slot 1, 7 in slot 3 and 8 in slot 4.
    EXPECT_THAT(KeyIndex(), ElementsAre(0, 2, 5, 1, 3, 4));
}

TEST_F(AppendTest, TooManyLiveRowsFailBeforeReadingThem) {
    // Three live rows in the table and five in the image make 8, more than the 6 it can hold.
    const std::string image = kSchema + " row 11 1\n row 12 2\n row 13 3\n row 14 4\n row 15 5\n";
    EXPECT_EQ(Append(" row 1 10\n row 2 20\n row 3 30\n", image), VDB_ERROR_MAXROWSEXCEEDED);
    // The last transfer ends with the 36-byte table record, so the refusal rests on the counts in
    // it and no row has been read.
    EXPECT_EQ(g_io.transfers.back().end, Map(Image(image)).sections[0].record + 36); // the record, no more
    EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10", "row 2 20", "row 3 30"));
}

TEST_F(AppendTest, DifferentColumnsAreRefused) {
    struct Case {
        const char* name;
        std::string image;
    } cases[] = {
        {"type", "table 'PROF' rows 6\n column 'KEY ' uint 8\n column 'VAL ' uint 16\n row 2 20\n"},
        {"width and position",
         "table 'PROF' rows 6\n column 'KEY ' uint 8\n column 'VAL ' int 15\n row 2 20\n"},
        {"reference", "table 'PROF' rows 6\n column 'KEY ' uint 8\n column 'VAM ' int 16\n row 2 20\n"},
        {"count", "table 'PROF' rows 6\n column 'KEY ' uint 8\n column 'VAL ' int 16\n column 'XTRA' uint 1\n"
                  " row 2 20 0\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Append(" row 1 10\n", c.image), VDB_ERROR_TABLEMISMATCH) << c.name;
        EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10")) << c.name;
    }
    // The stored position alone differs.
    ASSERT_EQ(LoadText(kSchema + " row 1 10\n"), VDB_ERROR_NONE);
    Bytes img = Image(kSchema + " row 2 20\n");
    const vdbtool::ImageMap m = Map(img);
    // Byte 7 of the first column entry is the low byte of its bit position, stored with the high
    // byte first. Flipping its lowest bit moves the column by one bit and leaves type, reference
    // and width alone.
    img[m.sections[0].columns + 7] ^= 1;
    // The check values must match the changed bytes again, or the load would stop at them before
    // it compares the columns.
    vdbtool::FixChecks(&img, m);
    EXPECT_EQ(Load(img, VDB_LOADTYPE_TABLEAPPEND), VDB_ERROR_TABLEMISMATCH);
    EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10"));
}

TEST_F(AppendTest, DuplicateKeyLeavesTheTableAsItWas) {
    // The image's first row, key 2, is acceptable and the second repeats key 1. With nextRow still
    // 1, neither of them has stayed.
    EXPECT_EQ(Append(" row 1 10\n", kSchema + " row 2 20\n row 1 11\n"), VDB_ERROR_NONUNIQUEVALUE);
    EXPECT_EQ(Table(kProf)->nextRow, 1u);
    EXPECT_EQ(Rows(kProf).at(0), "row 1 10");
    EXPECT_THAT(KeyIndex(), ElementsAre(0));
}

TEST_F(AppendTest, ReplaceSwapsTheRows) {
    ASSERT_EQ(Append(" row 1 10\n row 2 20\n row 3 30\n", kSchema + " row 5 50\n deleted\n row 6 60\n",
                     VDB_LOADTYPE_TABLEREPLACE),
              VDB_ERROR_NONE);
    EXPECT_THAT(Rows(kProf), ElementsAre("row 5 50", "deleted", "row 6 60"));
    // The image's deleted slot 1 is kept as a slot but not indexed, leaving keys 5 and 6 in slots
    // 0 and 2.
    EXPECT_THAT(KeyIndex(), ElementsAre(0, 2));
}

// A profile written by another schema, or one the table cannot hold, leaves
// the table's rows in place.
TEST_F(AppendTest, ReplaceThatCannotSucceedKeepsTheRows) {
    // Each image fails for another reason: a column is missing, 7 live rows do not fit 6 slots
    // even once the table is emptied, or the columns match but the image has a blob area.
    struct Case {
        const char* name;
        std::string image;
        VDbErrorE expect;
    } cases[] = {
        {"older schema", "table 'PROF' rows 6\n column 'KEY ' uint 8\n row 4\n", VDB_ERROR_TABLEMISMATCH},
        {"more rows than the table holds",
         "table 'PROF' rows 8\n column 'KEY ' uint 8\n column 'VAL ' int 16\n"
         " row 1 1\n row 2 2\n row 3 3\n row 4 4\n row 5 5\n row 6 6\n row 7 7\n",
         VDB_ERROR_MAXROWSEXCEEDED},
        {"blob table",
         "table 'PROF' rows 6 blob plain\n column 'KEY ' uint 8\n column 'VAL ' int 16\n row 4 4\n",
         VDB_ERROR_INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Append(" row 1 10\n row 2 20\n", c.image, VDB_LOADTYPE_TABLEREPLACE), c.expect) << c.name;
        EXPECT_THAT(Rows(kProf), ElementsAre("row 1 10", "row 2 20")) << c.name;
        EXPECT_THAT(KeyIndex(), ElementsAre(0, 1)) << c.name;
    }
}

TEST_F(AppendTest, BlobTablesTakeNoRows) {
    const std::string blob = "table 'PROF' rows 2 blob plain\n column 'T   ' varstring8\n row \"a\"\n";
    ASSERT_EQ(LoadText(blob), VDB_ERROR_NONE);
    // The image equals the table and one of its 2 slots is still free, so neither the columns nor
    // the room can be the reason for the refusal.
    EXPECT_EQ(Load(Image(blob), VDB_LOADTYPE_TABLEAPPEND), VDB_ERROR_INVALID);
    EXPECT_THAT(Rows(kProf), ElementsAre("row \"a\""));
}

} // namespace
} // namespace vdbimg
