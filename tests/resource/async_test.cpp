// Asynchronous loads: callbacks, failures, block-by-block decompression on
// the read thread, interleaved block loads and timed delivery.
#include "support.h"
#include "../wait.h"

#include "dvd.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using ResAsyncTest = ResTest;

struct Done {
    // Counted up last in OnDone, and atomic, so a thread that sees the first call also sees the
    // plain fields written before it.
    std::atomic<int> calls{0};
    void* file = nullptr;
    s32 index = -1;
    void* data = nullptr;
    // Starts at a value other than 0, so a check for success fails unless the callback ran.
    u32 error = 0xFFFFFFFF;
};

void OnDone(void* file, s32 index, void* data, u32 error, void* user) {
    auto* d = static_cast<Done*>(user);
    d->file = file;
    d->index = index;
    d->data = data;
    d->error = error;
    d->calls++;
}

// Null fails even when nothing is wanted; for an empty want any other pointer passes. Otherwise p
// must have want.size() readable bytes.
bool Same(const void* p, const Bytes& want) {
    return p && (want.empty() || std::memcmp(p, want.data(), want.size()) == 0);
}

// Waits until the drive has started `reads` reads and holds the next.
void WaitForHeldRead(u32 reads) {
    EXPECT_TRUE(
        testwait::Until([&] { return DVDHostGetReadLog(nullptr, 0) >= reads && DVDHostQueuedReads() >= 1; },
                        "the drive to hold a read"));
}

TEST_F(ResAsyncTest, CallbackRunsOnceWithTheData) {
    for (u32 codec : {GCMP_NONE, GCMP_HUFFMAN, GCMP_LZH}) {
        const Bytes data = Text(100000, codec);
        // A small resource in front puts the one under test at index 1, so a callback given a
        // wrong index of 0 shows up.
        void* f = OpenNew("async.dat", Pack({Entry(Text(10)), Entry(data, codec)}));
        Done done;
        void* p = ResLoadAsync(f, 1, MEM_HEAP_HI, 100, OnDone, &done);
        ASSERT_NE(p, nullptr) << codec;
        ResSync(0);
        EXPECT_EQ(done.calls, 1) << codec;
        EXPECT_EQ(done.error, 0u);
        EXPECT_EQ(done.data, p);
        EXPECT_EQ(done.file, f);
        EXPECT_EQ(done.index, 1);
        EXPECT_TRUE(Same(p, data)) << codec;
        EXPECT_TRUE(ResIsLoaded(f, 1));
        EXPECT_FALSE(ResIsLoading(f, 1));
        // Loaded: the callback runs at once, with 0; to a buffer, with 0xF0007.
        Done again;
        EXPECT_EQ(ResLoadAsync(f, 1, MEM_HEAP_HI, 100, OnDone, &again), p);
        EXPECT_EQ(again.calls, 1);
        EXPECT_EQ(again.error, 0u);
        // Far smaller than the 100000-byte resource: a copy into it would overrun, and the 0x11
        // fill shows that nothing was written.
        Bytes buffer(8, 0x11);
        Done toBuffer;
        EXPECT_EQ(ResLoadAsyncToBuffer(f, 1, MEM_HEAP_HI, buffer.data(), 100, OnDone, &toBuffer), p);
        EXPECT_EQ(toBuffer.error, RES_ERROR_LOADED);
        EXPECT_EQ(buffer, Bytes(8, 0x11));
        ResClose(f);
    }
}

TEST_F(ResAsyncTest, ToBufferLoadLeavesTheResourceUnowned) {
    const Bytes data = Noise(40000);
    void* f = OpenNew("asyncbuf.dat", Pack({Entry(data, GCMP_LZM)}));
    Bytes buffer(data.size());
    Done done;
    EXPECT_EQ(ResLoadAsyncToBuffer(f, 0, MEM_HEAP_HI, buffer.data(), 100, OnDone, &done), buffer.data());
    ResSync(0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.error, 0u);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(static_cast<ResResourceFile_t*>(f)->ResourceFlags[0], RES_STATE_LOADED | RES_STATE_HANDEDOUT);
    ResClose(f);
}

TEST_F(ResAsyncTest, AFailedLoadCallsBackWithTheError) {
    // A stream cut short fails in its codec; cut by half, its claim is out
    // of reach and the file is refused before the load starts.
    struct Case {
        u32 codec;
        Bytes data;
        bool bHalf;
        u32 module;
    } cases[] = {
        {GCMP_LZH, Text(50000), false, SYS_MODULE_GCMP},
        {GCMP_RLE, Noise(50000), false, SYS_MODULE_GCMP},
        {GCMP_RLE, Bytes(50000, 0x33), true, SYS_MODULE_RESOURCE},
    };
    for (const Case& c : cases) {
        const u32 codec = c.codec;
        terf::Entry e = Entry(c.data, codec);
        // Both cuts are applied to the stored bytes after the entry is made, so its recorded size
        // still claims the full data.
        e.stored.resize(c.bHalf ? e.stored.size() / 2 : e.stored.size() - 16);
        void* f = OpenNew("asyncbad.dat", Pack({e}));
        Done done;
        ResLoadAsync(f, 0, MEM_HEAP_HI, 100, OnDone, &done);
        ResSync(0);
        EXPECT_EQ(done.calls, 1) << codec;
        EXPECT_EQ(done.data, nullptr);
        EXPECT_EQ(done.error >> 16, u32(c.module)) << std::hex << done.error;
        EXPECT_FALSE(ResIsLoaded(f, 0));
        EXPECT_FALSE(ResIsLoading(f, 0));
        ResClose(f);
    }
    // A read the drive fails.
    void* f = OpenNew("asyncfail.dat", Pack({Entry(Text(5000))}));
    // Set after the file is open, because opening reads the disc too and would use up the failure.
    DVDHostFailNextRead(DVD_STATE_IDLE);
    Done done;
    ResLoadAsync(f, 0, MEM_HEAP_HI, 100, OnDone, &done);
    ResSync(0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.error, FILE_ERROR_READ);
    EXPECT_FALSE(ResIsLoaded(f, 0));
    ResClose(f);
}

TEST_F(ResAsyncTest, Lzh1LoadsBlockByBlockThroughTheSmallBuffer) {
    const Bytes data = Noise(150000); // stored larger than 32 KB: several blocks
    void* f = OpenNew("blocks.dat", Pack({Entry(data, GCMP_LZH)}));
    // Cleared after opening, so the log holds just the reads of this load.
    DVDHostClearReadLog();
    EXPECT_TRUE(Same(ResLoad(f, 0, MEM_HEAP_HI), data));
    DVDHostReadRecord reads[16];
    const u32 n = DVDHostGetReadLog(reads, 16);
    // At no more than 32768 bytes a read, 150000 bytes need five reads, since four bring 131072.
    EXPECT_GE(n, 5u);
    for (u32 i = 0; i < n; i++)
        EXPECT_LE(reads[i].length, 32768);
    ResClose(f);
}

// Two block-codec loads whose blocks interleave on the read thread: the more
// urgent one starts between the first one's blocks.
TEST_F(ResAsyncTest, InterleavedBlockLoadsDoNotClobberEachOther) {
    const Bytes a = Noise(200000, 1), b = Text(300000, 2) /* compresses well */, c = Noise(120000, 3);
    void* f = OpenNew("interleave.dat", Pack({Entry(a, GCMP_LZH), Entry(b, GCMP_LZH), Entry(c, GCMP_LZH)}));
    const u32 dataStart = static_cast<ResResourceFile_t*>(f)->FileInfo.DataOffset;
    u32 bStart = 0;
    {
        // Entry offsets count from the start of the data, so the file position is dataStart plus
        // the offset. Resources lie in order, which makes a read below bStart A's and one at or
        // beyond it B's or C's.
        terf::Listing l;
        std::string error;
        Bytes file;
        ASSERT_TRUE(terf::ReadFile(DiscRoot() + "/interleave.dat", &file));
        ASSERT_TRUE(terf::List(file, &l, &error));
        bStart = dataStart + l.entries[1].offset;
    }
    DVDHostHoldReads(true);
    DVDHostClearReadLog();
    Done doneA, doneB;
    void* pa = ResLoadAsync(f, 0, MEM_HEAP_HI, 200, OnDone, &doneA);
    DVDHostAllowReads(1);
    WaitForHeldRead(1); // A's first block is in and its second is waiting
    // The lower number is the more urgent: 50 passes A's 200.
    void* pb = ResLoadAsync(f, 1, MEM_HEAP_HI, 50, OnDone, &doneB);
    // And a synchronous load meanwhile, more urgent than A.
    std::thread releaser([] {
        // ResLoad blocks the test's thread while the drive is held, so the hold has to be lifted
        // from this one.
        WaitForHeldRead(1);
        DVDHostHoldReads(false);
    });
    void* pc = ResLoad(f, 2, MEM_HEAP_HI);
    releaser.join();
    ResSync(0);
    EXPECT_EQ(doneA.calls, 1);
    EXPECT_EQ(doneB.calls, 1);
    EXPECT_EQ(doneA.error, 0u);
    EXPECT_EQ(doneB.error, 0u);
    EXPECT_TRUE(Same(pa, a));
    EXPECT_TRUE(Same(pb, b));
    EXPECT_TRUE(Same(pc, c));
    // A's blocks came before and after B's.
    DVDHostReadRecord reads[64];
    const u32 n = DVDHostGetReadLog(reads, 64);
    ASSERT_GE(n, 4u);
    EXPECT_LT(u32(reads[0].offset), bStart);
    // firstB starts at n as a mark for not found, which makes the final comparison fail if there
    // was no such read; lastA is overwritten until the last match.
    u32 firstB = n, lastA = 0;
    for (u32 i = 0; i < n; i++) {
        if (u32(reads[i].offset) >= bStart && firstB == n) firstB = i;
        if (u32(reads[i].offset) < bStart) lastA = i;
    }
    EXPECT_LT(firstB, lastA);
    ResClose(f);
}

TEST_F(ResAsyncTest, TimedLoadsAreDeliveredWhenTheirTickComes) {
    void* f = OpenNew("timed.dat", Pack({Entry(Text(100)), Entry(Text(10000, 1))}));
    auto* r = static_cast<ResResourceFile_t*>(f);
    // The delay grows in a straight line between two points: 10 ticks at 100 bytes and 110 at
    // 10100. For 10000 bytes that is 10 + 99 = 109.
    r->uTimedMinTick = 10;
    r->uTimedMinSize = 100;
    r->uTimedMaxTick = 110;
    r->uTimedMaxSize = 10100;
    // Sets the current tick that both loads' delays are counted from, so it must come before them.
    ResCallTimedAsync(1000);
    Done small, large;
    ResLoadAsync(f, 0, MEM_HEAP_HI, 100, OnDone, &small);
    ResLoadAsync(f, 1, MEM_HEAP_HI, 100, OnDone, &large);
    ResSync(0); // read, not yet delivered
    EXPECT_EQ(small.calls + large.calls, 0);
    EXPECT_TRUE(ResIsLoaded(f, 1));
    ResCallTimedAsync(1010); // 1000 + 10 for 100 bytes
    EXPECT_EQ(small.calls, 1);
    EXPECT_EQ(large.calls, 0);
    ResCallTimedAsync(1109); // 1000 + 10 + 100 * 9900 / 10000
    EXPECT_EQ(large.calls, 1);
    r->uTimedMinTick = 0;
    ResCallTimedAsync(0);
    ResClose(f);
}

} // namespace
