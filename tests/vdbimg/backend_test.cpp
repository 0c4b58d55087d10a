// The three I/O back ends: a memory block, a file of the file module and an
// entry of a resource file.
#include <gmock/gmock.h>

#include <numeric>

#include "FileIO.h"
#include "support.h"

namespace vdbimg {
namespace {

using ::testing::ElementsAre;

// One back end's private state, as the engine's handle holds it.
struct IoData {
    // Aligned to 16 so that a back end can keep a structure of its own in these bytes. They start
    // uninitialised, so fOpen has to set up whatever the later calls look at.
    alignas(16) u8 bytes[VDB_IO_DATA_SIZE];
};

// Reads an image of 100 bytes at offset 2560 of a larger block, then writes to the same place.
// Requests that would leave those 100 bytes are refused whole and do not move the position, which
// the next call confirms.
TEST(MemoryBackEnd, ReadsAndWritesWithinItsImage) {
    const VDbIOCallback_t& io = vdbiomemCallback;
    Bytes block(4096);
    // The bytes count up and wrap at 256. As 2560 is a multiple of 256, the image starts with the
    // value 0.
    std::iota(block.begin(), block.end(), 0);
    VDbIOMemSpecT spec = {block.data(), 2560, 100, 0};
    IoData d;
    u8 buf[100];
    u32 n = 0;

    ASSERT_EQ(io.fOpen(d.bytes, 0, &spec, 1), VDB_ERROR_NONE);
    EXPECT_EQ(io.fRead(d.bytes, buf, 96, &n), VDB_ERROR_NONE);
    EXPECT_TRUE(std::equal(buf, buf + 96, block.begin() + 2560));
    buf[96] = 0xEE;
    // 96 + 8 is 104, beyond 100. The request is not cut to the 4 bytes that are left: the count is
    // 0 and the buffer keeps its 0xEE.
    EXPECT_EQ(io.fRead(d.bytes, buf + 96, 8, &n), VDB_ERROR_BADARGUMENT); // past the image's 100 bytes
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[96], 0xEE);
    // This succeeds because the refused read left the position at 96, and it ends at 99.
    EXPECT_EQ(io.fRead(d.bytes, buf + 96, 3, &n), VDB_ERROR_NONE);
    // Closing checks that the image was gone through to its end, so one byte short is an error.
    // The state is closed all the same, as the next line shows.
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_IO_FAILED);   // 99 of 100 bytes
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_BADARGUMENT); // not open any more

    ASSERT_EQ(io.fOpen(d.bytes, 100, &spec, 0), VDB_ERROR_NONE);
    EXPECT_EQ(io.fSeek(d.bytes, -1), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(io.fSeek(d.bytes, 101), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(io.fSeek(d.bytes, 98), VDB_ERROR_NONE);
    const u8 two[2] = {7, 9};
    EXPECT_EQ(io.fWrite(d.bytes, two, 2, &n), VDB_ERROR_NONE);
    // Position 98 of the image is byte 2560 + 98 = 2658 of the block.
    EXPECT_EQ(block[2658], 7);
    EXPECT_EQ(block[2659], 9);
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_NONE); // filled to its last byte

    // A missing spec is an I/O failure here, while the resource back end answers
    // VDB_ERROR_BADARGUMENT.
    EXPECT_EQ(io.fOpen(d.bytes, 0, nullptr, 1), VDB_ERROR_IO_FAILED);
    EXPECT_EQ(io.fPadding(1234), 0u);
}

class FileBackEndTest : public ImgTest {
  protected:
    void SetUp() override {
        ImgTest::SetUp();
        // The log is global and would otherwise carry the calls and settings of the test before.
        g_file = FileLog{};
    }
};

TEST_F(FileBackEndTest, LoadsThroughTheFileModule) {
    g_file.data = Image("table 'AAAA' rows 1\n column 'X   ' uint 8\n row 4\n"
                        "table 'BBBB' rows 1\n column 'Y   ' uint 8\n row 5\n");
    // The distance from the first section to the second. With 'BBBB' alone asked for, the loader
    // skips 'AAAA' by seeking this far from where the first section starts.
    const u32 second = u32(Map(g_file.data).sections[1].record - Map(g_file.data).sections[0].record);
    ASSERT_EQ(_VDbIOLoadDatabase(db, std::vector<u32>{Ref("BBBB"), VDB_LIST_END}.data(), "DB/game.db",
                                 VDB_LOADTYPE_REPLACE, &vdbiofioCallback),
              VDB_ERROR_NONE);
    EXPECT_THAT(Rows(Ref("BBBB")), ElementsAre("row 5"));
    EXPECT_EQ(g_file.calls.front(), "open DB/game.db 44");
    // The entry reads stream, offset, whence: stream 5 is the handle the open returned, and whence
    // 1 counts from the current position.
    EXPECT_NE(std::find(g_file.calls.begin(), g_file.calls.end(), "seek 5 " + std::to_string(second) + " 1"),
              g_file.calls.end());
    EXPECT_EQ(g_file.calls.back(), "close 5");
    // The double adds "async" to a read's entry when it is given a callback.
    for (const std::string& c : g_file.calls)
        EXPECT_EQ(c.find("async"), std::string::npos) << c; // every read synchronous
}

// In the last case all the data arrives and the close alone reports an error, and the load must
// still fail.
TEST_F(FileBackEndTest, FailuresOfTheFileModule) {
    const Bytes img = Image("table 'AAAA' rows 1\n column 'X   ' uint 8\n row 4\n");
    struct Case {
        const char* name;
        bool exists, failReads;
        u32 closeResult;
    } cases[] = {
        {"no such file", false, false, 0},
        {"a read fails", true, true, 0},
        {"the close fails", true, false, FILE_ERROR_NOTACTIVE},
    };
    for (const Case& c : cases) {
        g_file = FileLog{};
        g_file.data = img;
        g_file.exists = c.exists;
        g_file.failReads = c.failReads;
        g_file.closeResult = c.closeResult;
        EXPECT_EQ(_VDbIOLoadDatabase(db, nullptr, "x.db", VDB_LOADTYPE_REPLACE, &vdbiofioCallback),
                  VDB_ERROR_IO_FAILED)
            << c.name;
    }
}

TEST_F(FileBackEndTest, SavingFailsAtOpenAndWritesNothing) {
    ASSERT_EQ(LoadText("table 'AAAA' rows 1\n column 'X   ' uint 8\n row 4\n"), VDB_ERROR_NONE);
    EXPECT_EQ(_VDbIOSaveDatabase(db, "x.db", &vdbiofioCallback), VDB_ERROR_IO_FAILED);
    // Not even an open is logged, so a save through this back end is refused before the file
    // module is called and an existing file is not touched.
    EXPECT_TRUE(g_file.calls.empty());
}

class ResBackEndTest : public ImgTest {
  protected:
    void SetUp() override {
        ImgTest::SetUp();
        g_res = ResLog{};
    }
    // The address of the log serves as the resource file's handle. The double accepts this pair of
    // file and index and no other.
    VDbIOResSpecT spec = {&g_res, u32(kResIndex)};
};

TEST_F(ResBackEndTest, LoadOfAnEntryNobodyHoldsUnloadsIt) {
    g_res.entry = Image("table 'AAAA' rows 1\n column 'X   ' uint 8\n row 4\n");
    const s64 live = g_mem.live;
    ASSERT_EQ(_VDbIOLoadDatabase(db, nullptr, &spec, VDB_LOADTYPE_REPLACE, &vdbioresCallback),
              VDB_ERROR_NONE);
    EXPECT_THAT(g_res.calls, ElementsAre("loadtobuffer", "unload"));
    // The entry was loaded into a buffer that the back end frees, so the manager must have
    // forgotten that address by then.
    EXPECT_EQ(g_res.loadedAt, nullptr);
    EXPECT_EQ(g_mem.live, live + 2); // the table record and its rows: the buffer is gone
    EXPECT_THAT(Rows(Ref("AAAA")), ElementsAre("row 4"));
}

TEST_F(ResBackEndTest, EntryAnotherOwnerLoadedStaysLoaded) {
    g_res.entry = Image("table 'AAAA' rows 1\n column 'X   ' uint 8\n row 4\n");
    g_res.owned = g_res.entry;
    // Taken after the copy above, because assigning to owned may move its bytes.
    g_res.loadedAt = g_res.owned.data();
    ASSERT_EQ(_VDbIOLoadDatabase(db, nullptr, &spec, VDB_LOADTYPE_REPLACE, &vdbioresCallback),
              VDB_ERROR_NONE);
    EXPECT_THAT(g_res.calls, ElementsAre("load 1")); // used in place, not unloaded
    EXPECT_EQ(g_res.loadedAt, g_res.owned.data());
    EXPECT_THAT(Rows(Ref("AAAA")), ElementsAre("row 4"));
}

TEST_F(ResBackEndTest, SaveRewritesTheEntryWholeAtTheClose) {
    ASSERT_EQ(LoadText("table 'AAAA' rows 3\n column 'X   ' uint 8\n row 4\n"), VDB_ERROR_NONE);
    const Bytes image = Save();
    // The entry must be exactly as long as the image. One byte too many fails the save before the
    // manager is asked to write.
    g_res.entry.assign(image.size() + 1, 0xAA); // one byte more than the image
    EXPECT_EQ(_VDbIOSaveDatabase(db, &spec, &vdbioresCallback), VDB_ERROR_IO_FAILED);
    EXPECT_TRUE(g_res.calls.empty());

    g_res.entry.assign(image.size(), 0xAA);
    ASSERT_EQ(_VDbIOSaveDatabase(db, &spec, &vdbioresCallback), VDB_ERROR_NONE);
    EXPECT_THAT(g_res.calls, ElementsAre("write"));
    // The entry was filled with 0xAA, so equality shows that the one write at the close carried
    // the whole image.
    EXPECT_EQ(g_res.entry, image);
}

TEST_F(ResBackEndTest, StatesAndFailures) {
    const VDbIOCallback_t& io = vdbioresCallback;
    IoData d;
    u8 buf[8] = {};
    u32 n = 0;
    g_res.entry.assign(64, 1);
    const s64 live = g_mem.live;

    VDbIOResSpecT unknown = {&g_res, 9};
    // ResGetSize answers 0 for an unknown entry and sets the last error. The open has to look at
    // that error, since an empty entry has size 0 too.
    EXPECT_EQ(io.fOpen(d.bytes, 0, &unknown, 1), VDB_ERROR_IO_FAILED); // its size is an error
    EXPECT_EQ(io.fOpen(d.bytes, 0, nullptr, 1), VDB_ERROR_BADARGUMENT);

    // Writes then a read: the state fails for good; nothing is written.
    ASSERT_EQ(io.fOpen(d.bytes, 64, &spec, 0), VDB_ERROR_NONE);
    EXPECT_EQ(io.fWrite(d.bytes, buf, 8, &n), VDB_ERROR_NONE);
    EXPECT_EQ(io.fRead(d.bytes, buf, 8, &n), VDB_ERROR_IO_FAILED);
    // The same write succeeded two calls before. It fails now because the read in between spoiled
    // the state, and the close then drops the collected bytes without a write.
    EXPECT_EQ(io.fWrite(d.bytes, buf, 8, &n), VDB_ERROR_IO_FAILED);
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_NONE);
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_BADARGUMENT);
    EXPECT_TRUE(g_res.calls.empty());

    // A read past the entry.
    ASSERT_EQ(io.fOpen(d.bytes, 0, &spec, 1), VDB_ERROR_NONE);
    EXPECT_EQ(io.fSeek(d.bytes, 60), VDB_ERROR_NONE);
    // 60 + 8 is 68, past the 64 bytes. Unlike the mixed calls above, this leaves the state usable:
    // the position stays at 60 and the next 4 bytes can be read.
    EXPECT_EQ(io.fRead(d.bytes, buf, 8, &n), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(io.fRead(d.bytes, buf, 4, &n), VDB_ERROR_NONE);
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_NONE);

    // The entry cannot be loaded: nothing to unload, the buffer is freed.
    g_res = ResLog{};
    g_res.entry.assign(64, 1);
    g_res.failLoad = true;
    // The open does not report the failing load. It comes out at the first read.
    ASSERT_EQ(io.fOpen(d.bytes, 0, &spec, 1), VDB_ERROR_NONE);
    EXPECT_EQ(io.fRead(d.bytes, buf, 8, &n), VDB_ERROR_IO_FAILED);
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_NONE);
    EXPECT_THAT(g_res.calls, ElementsAre("loadtobuffer"));

    // The resource manager refuses the write.
    g_res = ResLog{};
    g_res.entry.assign(64, 1);
    ASSERT_EQ(io.fOpen(d.bytes, 64, &spec, 0), VDB_ERROR_NONE);
    EXPECT_EQ(io.fWrite(d.bytes, buf, 8, &n), VDB_ERROR_NONE);
    // The double refuses to write an entry while loadedAt is set.
    g_res.loadedAt = g_res.entry.data(); // someone loaded it meanwhile
    EXPECT_EQ(io.fClose(d.bytes), VDB_ERROR_IO_FAILED);
    // Covers all the sessions above, so the failed ones have freed their buffers too.
    EXPECT_EQ(g_mem.live, live);
}

} // namespace
} // namespace vdbimg
