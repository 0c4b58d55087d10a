// Loading: the header and directory checks in their order, one damaged byte
// per region, table lists and the load types that act on whole tables.
#include <gmock/gmock.h>

#include <functional>

#include "support.h"

namespace vdbimg {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The order matters: loading only CCCC, the last table, still reads the image to its end, while
// loading only AAAA does not. BBBB brings a blob area and an index.
const char* const kThree =
    "table 'AAAA' rows 2\n column 'X   ' uint 8\n row 1\n row 2\n"
    "table 'BBBB' rows 2 blob plain\n column 'T   ' varstring8\n column 'N   ' uint 8\n index 'BYN ' 'N   '\n"
    " row \"hello\" 3\n row \"abc\" 4\n"
    "table 'CCCC' rows 3\n column 'Y   ' int 8\n row -1\n";

using LoadTest = ImgTest;

// Where the last read of a load ended.
u32 LastReadEnd() {
    // Walks back past trailing seeks, which move the position without reading; 0 means the load
    // read nothing.
    for (auto it = g_io.transfers.rbegin(); it != g_io.transfers.rend(); ++it)
        if (!it->seek) return it->end;
    return 0;
}

TEST_F(LoadTest, HeaderAndDirectoryChecksInOrder) {
    const Bytes good = Image(kThree);
    // The first case breaks signature and version together, and the expected error shows that the
    // signature is judged first. An empty table list loads all tables.
    struct Case {
        const char* name;
        std::function<void(Bytes*)> damage;
        VDbErrorE expect;
        std::vector<u32> tables = {};
        VDbLoadTypeE type = VDB_LOADTYPE_REPLACE;
    } cases[] = {
        {"signature and version both wrong",
         [](Bytes* b) {
             (*b)[0] = 'X';
             (*b)[3] = 7;
         },
         VDB_ERROR_IO_BADSTREAM},
        {"version 0.7", [](Bytes* b) { (*b)[3] = 7; }, VDB_ERROR_VERSION_MISMATCH},
        {"endian byte 0", [](Bytes* b) { (*b)[4] = 0; }, VDB_ERROR_VERSION_MISMATCH},
        {"image ends in the header", [](Bytes* b) { b->resize(10); }, VDB_ERROR_IO_FAILED},
        {"header check", [](Bytes* b) { FlipByte(b, 9); }, VDB_ERROR_IO_CRC},
        {"image ends in the directory", [](Bytes* b) { b->resize(30); }, VDB_ERROR_IO_FAILED},
        {"directory check", [](Bytes* b) { FlipByte(b, 25); }, VDB_ERROR_IO_CRC},
        {"a listed table the image lacks",
         [](Bytes*) {},
         VDB_ERROR_TABLENOTEXISTS,
         {Ref("CCCC"), Ref("ZZZZ")}},
        {"an unknown load type", [](Bytes*) {}, VDB_ERROR_BADARGUMENT, {}, VDbLoadTypeE(7)},
    };
    for (const Case& c : cases) {
        // Three tables are put in first, so that the count afterwards tells whether a failed load
        // had already emptied the database.
        ASSERT_EQ(LoadText(kThree), VDB_ERROR_NONE);
        Bytes img = good;
        c.damage(&img);
        g_io = IoLog{};
        // The plain memory back end refuses a read past the end. With short reads it hands over
        // what is left, and the engine has to notice the shortage itself: 10 bytes are too few for
        // the 24-byte header, and 30 end inside the directory.
        g_io.shortReads = true;
        EXPECT_EQ(Load(img, c.type, c.tables, &kRecordingMem), c.expect) << c.name;
        EXPECT_EQ(g_io.closes, 1u) << c.name;
        if (c.type == VDB_LOADTYPE_REPLACE && c.tables.empty())
            EXPECT_THAT(TableRefs(), IsEmpty()) << c.name; // emptied before the image was opened
        else
            EXPECT_EQ(TableRefs().size(), 3u) << c.name;
    }
    // The list is checked before any table is read.
    g_io = IoLog{};
    ASSERT_EQ(Load(good, VDB_LOADTYPE_REPLACE, {Ref("ZZZZ")}, &kRecordingMem), VDB_ERROR_TABLENOTEXISTS);
    // Three entries of 8 bytes follow the 24-byte header, so the directory's check ends at 52, and
    // the last read must end there too.
    EXPECT_EQ(LastReadEnd(), Map(good).directoryCheck + 4);
}

TEST_F(LoadTest, DamagedByteFailsAtItsRegionsCheck) {
    const Bytes good =
        Image("table 'TABL' rows 3 blob plain\n column 'N   ' uint 8\n column 'T   ' varstring8\n"
              " index 'BYN ' 'N   '\n row 1 \"one\"\n row 2 \"two\"\n");
    const vdbtool::ImageMap m = Map(good);
    const vdbtool::SectionMap s = m.sections.at(0);
    struct Case {
        const char* region;
        size_t at;
        // Header, directory and record have their own checks, the record's ending 36 bytes into
        // the section. Rows, blob and indexes share one at the section's end, so damage there is
        // found only after all of it is read.
        size_t caughtAt; // the end of the check that finds it
    } cases[] = {
        {"header", 9, 24},
        {"directory", m.directory + 1, m.directoryCheck + 4},
        {"record", s.record + 5, s.record + 36},
        {"rows", s.rows, s.end},
        {"blob", s.blob + 1, s.end},
        {"index", s.indexes + 1, s.end},
    };
    for (const Case& c : cases) {
        Bytes img = good;
        FlipByte(&img, c.at);
        g_io = IoLog{};
        EXPECT_EQ(Load(img, VDB_LOADTYPE_REPLACE, {}, &kRecordingMem), VDB_ERROR_IO_CRC) << c.region;
        EXPECT_EQ(LastReadEnd(), c.caughtAt) << c.region;
        EXPECT_EQ(Table(Ref("TABL")), nullptr) << c.region; // nothing of a damaged section is kept
    }
}

TEST_F(LoadTest, ThirdTableOfThreeReadsNothingOfTheOthers) {
    const Bytes img = Image(kThree);
    const vdbtool::ImageMap m = Map(img);
    ASSERT_EQ(Load(img, VDB_LOADTYPE_REPLACE, {Ref("CCCC")}, &kRecordingMem), VDB_ERROR_NONE);
    EXPECT_THAT(TableRefs(), ElementsAre(Ref("CCCC")));
    for (const Transfer& t : g_io.transfers) {
        // A half-open range touches the first two sections when it starts before the third and
        // ends after the first begins. Seeks may pass over them; reads may not.
        const bool inOthers = t.first < m.sections[2].record && t.end > m.sections[0].record;
        EXPECT_TRUE(!inOthers || t.seek) << "read " << t.first << "-" << t.end;
    }
    EXPECT_THAT(Rows(Ref("CCCC")), ElementsAre("row -1"));
}

TEST_F(LoadTest, MemoryImageMustBeReadToItsEnd) {
    // The first of three tables loads, but the image was not consumed.
    EXPECT_EQ(Load(Image(kThree), VDB_LOADTYPE_REPLACE, {Ref("AAAA")}), VDB_ERROR_IO_FAILED);
    // The error comes after AAAA is in place, so a failed load can still have changed the
    // database.
    EXPECT_THAT(TableRefs(), ElementsAre(Ref("AAAA")));
}

TEST_F(LoadTest, LoadTypesOnWholeTables) {
    // APPEND stops at a table the database has; the tables before it stay.
    ASSERT_EQ(LoadText("table 'BBBB' rows 1\n column 'Z   ' uint 8\n"), VDB_ERROR_NONE);
    EXPECT_EQ(Load(Image(kThree), VDB_LOADTYPE_APPEND), VDB_ERROR_TABLEEXISTS);
    // New tables go to the end of the list, so AAAA follows BBBB; CCCC was not reached.
    EXPECT_THAT(TableRefs(), ElementsAre(Ref("BBBB"), Ref("AAAA")));

    // REPLACE with a list replaces only the listed table; the others stay.
    ASSERT_EQ(LoadText(kThree), VDB_ERROR_NONE);
    EXPECT_EQ(Load(Image("table 'AAAA' rows 1\n column 'W   ' uint 4\n row 9\n"), VDB_LOADTYPE_REPLACE,
                   {Ref("AAAA")}),
              VDB_ERROR_NONE);
    // AAAA was removed and added again, which moves it from first to last.
    EXPECT_THAT(TableRefs(), ElementsAre(Ref("BBBB"), Ref("CCCC"), Ref("AAAA")));
    EXPECT_THAT(Rows(Ref("AAAA")), ElementsAre("row 9"));
    // kThree gives the text first; the rows read back from the image list N before T.
    EXPECT_THAT(Rows(Ref("BBBB")), ElementsAre("row 3 \"hello\"", "row 4 \"abc\""));
}

TEST_F(LoadTest, ReplaceStopsAtATableAQueryHolds) {
    ASSERT_EQ(LoadText(kThree), VDB_ERROR_NONE);
    const VDbJoinExpr_t joins[] = {{Ref("AAAA"), VDB_JOINTYPE_INNER, nullptr},
                                   {VDB_LIST_END, VDB_JOINTYPE_INNER, nullptr}};
    u32 query = 0;
    VDbReturn_t ret{};
    ASSERT_EQ(_VDbQrySelect(kDb, joins, nullptr, nullptr, &query, &ret), VDB_ERROR_NONE);
    g_io = IoLog{};
    EXPECT_EQ(Load(Image(kThree), VDB_LOADTYPE_REPLACE, {}, &kRecordingMem), VDB_ERROR_QUERYEXISTS);
    // The held table is noticed before the image is opened and before a table is dropped, so there
    // is no open and all three are still there.
    EXPECT_EQ(g_io.opens, 0u);
    EXPECT_EQ(TableRefs().size(), 3u);
    EXPECT_EQ(VDbQryDestroy(query), VDB_ERROR_NONE);
}

} // namespace
} // namespace vdbimg
