// The file module over the host disc: streams, the request queue, the disc
// file system and its read thread.
#include "support.h"

#include "System.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Checks the file module against a disc held on the host, from opening names and seeking to
// queued, cyclic and synchronous reads. Tests of queued transfers hand each request a tag, and the
// shared callback appends its outcome to a log that the test reads once the wait on the stream has
// returned. Where the drive's own requests matter, a test clears the drive's log, reads, and then
// compares what was asked with what was delivered. File contents are compared with Pattern, which
// gives the expected byte for an offset.
class FileIOTest : public FileTest {};

// Completion callbacks run on the read thread: record them under a lock.
struct Log {
    // Record holds this while appending. The tests read both vectors without it, which is sound
    // only after FileAsyncWaitStream.
    std::mutex m;
    std::vector<std::string> names;
    std::vector<std::pair<s32, u32>> results;
};

// Passed as a raw pointer, so both the tag and its log must outlive the request.
struct Tag {
    Log* log;
    std::string name;
};

// Both vectors grow under one lock, so entry i of names and entry i of results describe the same
// completion.
void Record(s32 bytes, u32 error, void* ud) {
    auto* t = static_cast<Tag*>(ud);
    std::lock_guard<std::mutex> lock(t->log->m);
    t->log->names.push_back(t->name);
    t->log->results.push_back({bytes, error});
}

// Fetches at most 64 records, then shrinks to the count the drive reports. Call
// DVDHostClearReadLog first, or earlier reads are counted too.
std::vector<DVDHostReadRecord> ReadLog() {
    std::vector<DVDHostReadRecord> log(64);
    log.resize(DVDHostGetReadLog(log.data(), u32(log.size())));
    return log;
}

TEST_F(FileIOTest, EqualPrioritiesInQueueOrderAndLowerNumbersFirst) {
    struct Case {
        const char* what;
        // Applied to C alone. With 10, C passes D at 50 and B at 100, but not A, which the drive
        // already has.
        s32 repriorityC; // 0: none
        std::vector<std::string> order;
    } cases[] = {
        {"queued", 0, {"A", "D", "B", "C"}},
        {"C moved up while pending", 10, {"A", "C", "D", "B"}},
    };
    for (const Case& c : cases) {
        s32 s = FileOpenFileDevice("DATA/Blob100K.bin", FILE_DEVICE_DEFAULT);
        ASSERT_GE(s, 0);
        Log log;
        Tag tags[4] = {{&log, "A"}, {&log, "B"}, {&log, "C"}, {&log, "D"}};
        std::vector<u8> buf[4];
        const s32 prio[4] = {100, 100, 100, 50};
        // A starts at once and is held in the drive while B, C and D queue.
        DVDHostHoldReads(true);
        FileRequest_t* req[4];
        for (int i = 0; i < 4; i++) {
            buf[i].resize(1000);
            req[i] = FileReadAsync(s, buf[i].data(), 1000, prio[i], Record, &tags[i]);
            ASSERT_NE(req[i], nullptr);
        }
        // Must happen while the drive is held: once released, C could start before its new
        // priority is set.
        if (c.repriorityC) {
            EXPECT_EQ(FileRePrioritizeAsync(req[2], c.repriorityC), req[2]);
        }
        DVDHostHoldReads(false);
        // Buffers, tags and log are local to this loop pass, so the requests have to finish before
        // it ends.
        FileAsyncWaitStream(s);
        EXPECT_EQ(log.names, c.order) << c.what;
        // Each transfer covers the part of the file that followed the one queued before it.
        for (int i = 0; i < 4; i++)
            for (u32 j = 0; j < 1000; j++)
                ASSERT_EQ(buf[i][j], Pattern(1000 * i + j)) << c.what << i << " " << j;
        EXPECT_EQ(FileClose(s), 0u);
    }
}

TEST_F(FileIOTest, LargeReadGoesInBlocksWithOneCompletion) {
    s32 s = FileOpenFileDevice("DATA/Blob100K.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    EXPECT_EQ(FileGetLength(s), 100000);
    std::vector<u8> buf(100000);
    Log log;
    Tag tag = {&log, "big"};
    DVDHostClearReadLog();
    ASSERT_NE(FileReadAsync(s, buf.data(), 100000, 100, Record, &tag), nullptr);
    FileAsyncWaitStream(s);
    auto reads = ReadLog();
    ASSERT_EQ(reads.size(), 4u);
    // Three full blocks cover 98304 bytes, which leaves 100000 - 98304 = 1696 for the last.
    const s32 lengths[4] = {32768, 32768, 32768, 1696};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(reads[i].length, lengths[i]);
        EXPECT_EQ(reads[i].offset, 32768 * i);
    }
    // Four drive reads still give a single callback, carrying the total length.
    ASSERT_EQ(log.results.size(), 1u);
    EXPECT_EQ(log.results[0], std::make_pair(s32(100000), 0u));
    for (u32 i = 0; i < buf.size(); i++)
        ASSERT_EQ(buf[i], Pattern(i)) << i;
    FileClose(s);
}

TEST_F(FileIOTest, CyclicReadLandsEveryBlockAtTheStart) {
    s32 s = FileOpenFileDevice("DATA/Blob100K.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    // Exactly one block long, so a block written after the previous one instead of over it would
    // run past the end.
    std::vector<u8> ring(4096, 0);
    struct Blocks {
        std::vector<s32> sizes;
        bool intact = true;
        u32 pos = 0;
    } blocks;
    // Each block has to be checked here, because the next one overwrites it. The running pos turns
    // an index in the block into a file offset: the second block is compared from 4096 on.
    auto onBlock = [](s32 bytes, char* buffer, u32, void* ud) {
        auto* b = static_cast<Blocks*>(ud);
        b->sizes.push_back(bytes);
        for (s32 i = 0; i < bytes; i++)
            b->intact = b->intact && u8(buffer[i]) == Pattern(b->pos + u32(i));
        b->pos += u32(bytes);
    };
    ASSERT_NE(FileReadAsyncCyclic(s, ring.data(), 10000, 100, nullptr, &blocks, onBlock, 4096), nullptr);
    FileAsyncWaitStream(s);
    // 10000 bytes make two blocks of 4096 and a rest of 1808.
    EXPECT_EQ(blocks.sizes, (std::vector<s32>{4096, 4096, 1808}));
    EXPECT_TRUE(blocks.intact);
    FileClose(s);
}

TEST_F(FileIOTest, SeekClampsToTheFile) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    // The rows share one stream and depend on their order, since a relative seek starts where the
    // row before ended. Offsets from the end count backwards: 10 gives 100 - 10 = 90, then -5 from
    // there gives 85. A target outside 0 to 100 reports an error but still moves to the nearer
    // end, so 200 from the end lands on 0; 100 itself is allowed.
    struct Case {
        s32 offset, whence, position;
        u32 result;
    } cases[] = {
        {10, 2, 90, 0},
        {-5, 1, 85, 0},
        {200, 2, 0, FILE_ERROR_SEEK},
        {150, 0, 100, FILE_ERROR_SEEK},
        {-1, 0, 0, FILE_ERROR_SEEK},
        {100, 0, 100, 0},
        {7, 1, 100, FILE_ERROR_SEEK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSeek(s, c.offset, c.whence), c.result) << c.offset << "," << c.whence;
        EXPECT_EQ(FileGetPosition(s), c.position) << c.offset << "," << c.whence;
    }
    FileClose(s);
}

TEST_F(FileIOTest, NullDeviceOpensWithoutAStreamSlot) {
    // A non-zero value beforehand, so that the zero read below shows the open cleared it.
    SysSetLastErrorFunc(0xDEAD);
    EXPECT_EQ(FileOpenFileDevice("anything", FILE_DEVICE_NULL), 0);
    EXPECT_EQ(SysGetLastError(), 0u);
    // Slot 0 is still free for the next real file.
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    EXPECT_EQ(s, 0);
    FileClose(s);
}

// Case and slash direction don't matter in a name, but a ".." part is refused even where the path
// would lead back to a real file. The existence check answers not found for a bad device too,
// unlike the open.
TEST_F(FileIOTest, OpenOutcomes) {
    std::string longName(80, 'A');
    struct Case {
        const char* name;
        s32 device;
        u32 error; // 0: opens
    } cases[] = {
        {"/data\\blob100k.bin", FILE_DEVICE_DEFAULT, 0},
        {"data/Blob100K.BIN", FILE_DEVICE_CD, 0},
        {"missing.bin", FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {"empty.bin", FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {"../small.bin", FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {"data\\..\\small.bin", FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {"LINK.BIN", FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {longName.c_str(), FILE_DEVICE_DEFAULT, FILE_ERROR_NOTFOUND},
        {"small.bin", FILE_DEVICE_HOST, FILE_ERROR_NOTFOUND},
        {"small.bin", FILE_DEVICE_MC0, FILE_ERROR_NOTFOUND},
        {"small.bin", 5, FILE_ERROR_BADDEVICE},
        {"small.bin", -3, FILE_ERROR_BADDEVICE},
    };
    for (const Case& c : cases) {
        s32 s = FileOpenFileDevice(c.name, c.device);
        EXPECT_EQ(s >= 0, c.error == 0) << c.name;
        EXPECT_EQ(SysGetLastError(), c.error) << c.name;
        EXPECT_EQ(FileExistsFileDevice(c.name, c.device), c.error ? FILE_ERROR_NOTFOUND : 0u) << c.name;
        if (s >= 0) {
            // Holds for both rows that open because they name the same 100000-byte file; a new row
            // with another file needs its own length.
            EXPECT_EQ(FileGetLength(s), 100000) << c.name;
            FileClose(s);
        }
    }
}

// "P/small.bin" takes 12 bytes with its terminator. "P/DATA/small.bin" has 16 characters, so only
// the terminator fails to fit in the 16 bytes.
TEST_F(FileIOTest, AbsoluteNamesThatDoNotFitAreRefused) {
    char out[16];
    EXPECT_TRUE(FileCreateAbsoluteFileName(out, sizeof(out), "small.bin", FILE_DEVICE_CD, "P/"));
    EXPECT_STREQ(out, "P/small.bin");
    EXPECT_FALSE(FileCreateAbsoluteFileName(out, sizeof(out), "DATA/small.bin", FILE_DEVICE_CD, "P/"));
}

TEST_F(FileIOTest, FiftyFilesAtOnce) {
    std::vector<s32> streams;
    for (int i = 0; i < 50; i++) {
        streams.push_back(FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT));
        ASSERT_GE(streams.back(), 0) << i;
    }
    // With all 50 slots taken, the open fails with the same error as a missing file.
    EXPECT_EQ(FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT), -1);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_NOTFOUND);
    FileClose(streams[17]);
    streams[17] = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    // The closed slot is the only free one, so the new stream must get its number back.
    EXPECT_EQ(streams[17], 17);
    for (s32 s : streams)
        FileClose(s);
}

TEST_F(FileIOTest, ShortReadAsksWholeUnitsAndCopiesOnlyTheFile) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    std::vector<u8> buf(200, 0xEE);
    DVDHostClearReadLog();
    EXPECT_EQ(FileReadCallback(s, buf.data(), 100, nullptr), 100);
    auto reads = ReadLog();
    ASSERT_EQ(reads.size(), 1u);
    // The drive is asked for 128 bytes to serve 100. The 28 extra must not reach the caller, hence
    // the marker check on buf[100].
    EXPECT_EQ(reads[0].length, 128);
    for (u32 i = 0; i < 100; i++)
        ASSERT_EQ(buf[i], Pattern(i));
    EXPECT_EQ(buf[100], 0xEE);
    FileClose(s);
}

// A transfer that runs past the end of the file fails with 0xA0007 and the
// bytes it did deliver, and so does every transfer queued behind it.
TEST_F(FileIOTest, ReadsPastTheEndFail) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    std::vector<u8> buf(300, 0xEE);
    Log log;
    Tag tags[2] = {{&log, "over"}, {&log, "after"}};
    ASSERT_NE(FileReadAsync(s, buf.data(), 150, 100, Record, &tags[0]), nullptr);
    ASSERT_NE(FileReadAsync(s, buf.data() + 150, 10, 100, Record, &tags[1]), nullptr);
    FileAsyncWaitStream(s);
    ASSERT_EQ(log.results.size(), 2u);
    // The first transfer asks for 150 of 100 bytes and delivers 100. The second would start at
    // 150, beyond the end, and delivers none.
    EXPECT_EQ(log.results[0], std::make_pair(s32(100), FILE_ERROR_READ));
    EXPECT_EQ(log.results[1], std::make_pair(s32(0), FILE_ERROR_READ));
    EXPECT_EQ(buf[100], 0xEE);
    EXPECT_EQ(buf[150], 0xEE);

    // Synchronously: -1, the last error, and the callback told the truth.
    FileSeek(s, 0, 0);
    Log sync;
    // The callback gets no user pointer from this call and a lambda with captures can't become a
    // plain function pointer, so it finds the log through a static.
    static Log* syncLog;
    syncLog = &sync;
    auto cb = [](s32 bytes, u32 error, void*) { syncLog->results.push_back({bytes, error}); };
    EXPECT_EQ(FileReadCallback(s, buf.data(), 200, cb), -1);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_READ);
    ASSERT_EQ(sync.results.size(), 1u);
    EXPECT_EQ(sync.results[0], std::make_pair(s32(100), FILE_ERROR_READ));
    FileClose(s);
}

TEST_F(FileIOTest, WholeFileReadChecksTheBuffer) {
    std::vector<u8> buf(100, 0xEE);
    s32 size = 0;
    // One byte too small: nothing is copied, yet size still reports the 100 bytes needed.
    EXPECT_EQ(FileReadFileDeviceToBuf("small.bin", FILE_DEVICE_DEFAULT, buf.data(), 99, &size),
              FILE_ERROR_READ);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(FileReadFileDeviceToBuf("small.bin", FILE_DEVICE_DEFAULT, buf.data(), 100, &size), 0u);
    for (u32 i = 0; i < 100; i++)
        ASSERT_EQ(buf[i], Pattern(i));
    EXPECT_EQ(FileReadFileDeviceToBuf("missing.bin", FILE_DEVICE_DEFAULT, buf.data(), 100, &size),
              FILE_ERROR_NOTFOUND);
}

TEST_F(FileIOTest, FailedDriveReadEndsItsRequestAndFreesTheDrive) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    std::vector<u8> buf(100, 0xEE);
    DVDHostFailNextRead(DVD_STATE_IDLE);
    EXPECT_EQ(FileReadCallback(s, buf.data(), 100, nullptr), -1);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_READ);
    EXPECT_EQ(buf[0], 0xEE);
    // The retry has to start at offset 0, wherever the failed read left the position.
    FileSeek(s, 0, 0);
    // Success here shows that the failure hit one read only and that the drive accepts new work.
    EXPECT_EQ(FileReadCallback(s, buf.data(), 100, nullptr), 100);
    EXPECT_EQ(buf[99], Pattern(99));
    FileClose(s);
}

TEST_F(FileIOTest, WritesToTheDiscFail) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    u8 data[16] = {};
    EXPECT_EQ(FilePerformWrite(s, 0, data, 16), -1);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_WRITE);
    EXPECT_EQ(FileWriteCallback(s, data, 16, nullptr), -1);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_WRITE);
    FileClose(s);
}

// A completion callback runs on the read thread under the queue lock: when it
// asks for more transfers than the pools hold, the extra ones fail at once.
TEST_F(FileIOTest, FullPoolsFailOnTheReadThreadInsteadOfWaiting) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    struct Burst {
        s32 stream;
        u8 buf[8];
        int queued = 0, refused = 0;
        u32 error = 0;
    };
    // Static so that the captureless callback can reach it, and reset on the next line so that a
    // repeated run starts from zero counts.
    static Burst burst;
    burst = Burst{};
    burst.stream = s;
    auto onDone = [](s32, u32, void*) {
        // Each transfer takes one byte: with the first read that is at most 81 of the file's 100,
        // so a refusal can't come from the end of the file.
        for (int i = 0; i < 80; i++) {
            if (FileReadAsync(burst.stream, burst.buf, 1, 100, nullptr, nullptr)) {
                burst.queued++;
            } else {
                burst.refused++;
                burst.error = SysGetLastError();
            }
        }
    };
    u8 first[8];
    ASSERT_NE(FileReadAsync(s, first, 1, 100, onDone, nullptr), nullptr);
    FileAsyncWaitStream(s);
    EXPECT_GT(burst.queued, 0);
    // At most 64 can be queued, so at least 16 of the 80 are refused and the error is certain to
    // be set.
    EXPECT_LE(burst.queued, 64);
    EXPECT_EQ(burst.queued + burst.refused, 80);
    EXPECT_EQ(burst.error, FILE_ERROR_READ);
    FileClose(s);
}

} // namespace
