// Chunk streams: routing, end chunks, requests, the ring, damaged data, and
// read-ahead from the disc through the file module.
#include "support.h"
#include "../wait.h"

#include "vi.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

constexpr s32 END = 0x454E4421; // "END!"

class StreamTest : public FileTest {};

STREAMHEADERtag* Header(STREAMHANDLE h) {
    return h->stream;
}

std::vector<int> Indexes(const std::vector<Got>& got, int tap = 0) {
    std::vector<int> out;
    for (const Got& g : got)
        if (!tap || g.tap == tap) out.push_back(g.index);
    return out;
}

TEST_F(StreamTest, CreateChecksCountsAndRoom) {
    struct Case {
        s32 requests, filters, taps, data;
        s32 blocksize; // 0: refused
    } cases[] = {
        {2, 1, 1, 6143, 0},      {2, 1, 1, 6144, 2048},    {2, 1, 1, 16384, 4096},    {2, 1, 1, 32768, 8192},
        {2, 1, 1, 65536, 16384}, {2, 1, 1, 131072, 32768}, {256, 16, 16, 8000, 2048}, {1, 1, 1, 8000, 0},
        {257, 1, 1, 8000, 0},    {2, 0, 1, 8000, 0},       {2, 17, 1, 8000, 0},       {2, 2, 0, 8000, 0},
        {2, 2, 3, 8000, 0},
    };
    for (const Case& c : cases) {
        StreamBuffer b(c.requests, c.filters, c.taps, c.data);
        ASSERT_EQ(b.handle != nullptr, c.blocksize != 0)
            << c.requests << "/" << c.filters << "/" << c.taps << "/" << c.data;
        if (!b.handle) continue;
        EXPECT_EQ(Header(b.handle)->readblocksize, c.blocksize) << c.data;
        EXPECT_GE(STREAM_buffersize(b.handle), c.data);
        EXPECT_EQ(uptr(Header(b.handle)->actualbufferstart) % 32, 0u);
        STREAM_destroy(b.handle);
    }
}

TEST_F(StreamTest, FiltersRouteChunksToTaps) {
    StreamBuffer b(4, 3, 2, 16384);
    ASSERT_NE(b.handle, nullptr);
    EXPECT_EQ(STREAM_setfilter(b.handle, 1, 0xFF000000, 0x01000000, 2), 1);
    // Refused: a last filter that is not a catch-all, a tap out of range, a filter out of range.
    EXPECT_EQ(STREAM_setfilter(b.handle, 3, 0xFF, 5, 1), 0);
    EXPECT_EQ(STREAM_setfilter(b.handle, 2, 0xFF, 5, 3), 0);
    EXPECT_EQ(STREAM_setfilter(b.handle, 4, 0, 0, 1), 0);
    auto data = BuildChunks({{0x01000005, 40}, {5, 40}, {0x01000009, 64}, {7, 100}, {END, 16}});
    ASSERT_NE(STREAM_queuemem(b.handle, data.data(), s32(data.size()), END), 0);
    // Filters cannot change while the stream is busy.
    EXPECT_EQ(STREAM_setfilter(b.handle, 1, 0, 0, 1), STREAM_state(b.handle) == STREAM_IDLE ? 1 : 0);
    auto got = DrainStream(b.handle, 2);
    EXPECT_EQ(Indexes(got, 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(Indexes(got, 1), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(got[2].type, END);
    STREAM_destroy(b.handle);
}

TEST_F(StreamTest, DroppedChunksReachNoTapAndUseNoBuffer) {
    StreamBuffer b(4, 2, 2, 16384);
    ASSERT_NE(b.handle, nullptr);
    ASSERT_EQ(STREAM_setfilter(b.handle, 1, 0xFFFF0000, 0x44520000, -1), 1);
    auto data = BuildChunks({{0x4452AAAA, 100}, {1, 40}, {0x4452BBBB, 200}, {2, 64}, {END, 32}});
    ASSERT_NE(STREAM_queuemem(b.handle, data.data(), s32(data.size()), END), 0);
    STREAMHANDLE tap1 = b.handle;
    // The end chunk lies 404 bytes into the ring and is padded to 448.
    EXPECT_EQ(STREAM_gettable(tap1), 40 + 64 + 44);
    EXPECT_EQ(Header(b.handle)->bufferusage, 40 + 64 + 44);
    auto got = DrainStream(b.handle, 2);
    EXPECT_EQ(Indexes(got), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Header(b.handle)->bufferusage, 0);
    EXPECT_TRUE(STREAM_isendofstream(tap1));
    STREAM_destroy(b.handle);
}

// A request ends at a chunk of its end type, or at a chunk whose stored size
// has its top byte set; what follows is not delivered, and the next request's
// data starts on a 32-byte boundary.
TEST_F(StreamTest, EndChunkByTypeOrBySize) {
    struct Case {
        const char* what;
        std::vector<ChunkSpec> chunks;
    } cases[] = {
        {"by type", {{1, 40}, {END, 20}, {2, 40}}},
        {"by size", {{1, 40}, {0x33, 0x01000000}, {2, 40}}},
    };
    for (const Case& c : cases) {
        StreamBuffer b(4, 1, 1, 16384);
        ASSERT_NE(b.handle, nullptr);
        auto first = BuildChunks(c.chunks);
        auto second = BuildChunks({{3, 40}, {END, 8}});
        ASSERT_NE(STREAM_queuemem(b.handle, first.data(), s32(first.size()), END), 0);
        ASSERT_NE(STREAM_queuemem(b.handle, second.data(), s32(second.size()), END), 0);
        auto got = DrainStream(b.handle, 1);
        ASSERT_EQ(got.size(), 4u) << c.what;
        EXPECT_EQ(got[0].index, 0) << c.what;
        EXPECT_EQ(got[1].type, END) << c.what;
        EXPECT_EQ((got[1].at + uptr(got[1].size)) % 32, 0u) << c.what;
        EXPECT_EQ(got[2].type, 3) << c.what;
        EXPECT_EQ(got[2].at % 32, 0u) << c.what;
        EXPECT_EQ(got[3].type, END) << c.what;
        EXPECT_EQ(STREAM_geterror(b.handle), STREAM_ERROR_NONE) << c.what;
        STREAM_destroy(b.handle);
    }
}

// Many chunks through a small ring: it wraps again and again, with partial
// chunks moved to the front, and every chunk arrives whole and in order.
TEST_F(StreamTest, RingWrapsWithPartialTails) {
    std::vector<ChunkSpec> specs;
    const s32 sizes[] = {700, 1300, 260, 3000, 44, 2100, 900};
    for (int i = 0; i < 60; i++)
        specs.push_back({i + 1, sizes[i % 7]});
    specs.push_back({END, 8});
    auto data = BuildChunks(specs);
    StreamBuffer b(4, 1, 1, 6144);
    ASSERT_NE(b.handle, nullptr);
    ASSERT_NE(STREAM_queuemem(b.handle, data.data(), s32(data.size()), END), 0);
    EXPECT_EQ(STREAM_state(b.handle), STREAM_STOPPED);
    auto got = DrainStream(b.handle, 1);
    // Every chunk's payload checked out (the end chunk's is padding).
    std::vector<int> want(60);
    std::iota(want.begin(), want.end(), 0);
    want.push_back(-2);
    EXPECT_EQ(Indexes(got), want);
    EXPECT_EQ(STREAM_geterror(b.handle), STREAM_ERROR_NONE);
    STREAM_destroy(b.handle);
}

TEST_F(StreamTest, RequestsCancelAndIds) {
    StreamBuffer b(4, 1, 1, 6144);
    ASSERT_NE(b.handle, nullptr);
    std::vector<ChunkSpec> big;
    for (int i = 0; i < 20; i++)
        big.push_back({1, 1000});
    big.push_back({END, 8});
    auto a = BuildChunks(big);
    auto small = BuildChunks({{2, 40}, {END, 8}});
    EXPECT_EQ(STREAM_queuemem(b.handle, small.data(), 0, END), 0);

    s32 ida = STREAM_queuemem(b.handle, a.data(), s32(a.size()), END);
    ASSERT_NE(ida, 0);
    ASSERT_EQ(STREAM_state(b.handle), STREAM_STOPPED); // the ring is full, nothing released yet
    s32 idb = STREAM_queuemem(b.handle, small.data(), s32(small.size()), END);
    ASSERT_NE(idb, 0);
    REQUESTSTRUCTtag* rb = &Header(b.handle)->request[idb & 0xFF];
    EXPECT_EQ(rb->state, STREAMREQUEST_PENDING);

    // A pending request goes straight back to the free list; its id is spent.
    STREAM_cancelrequest(b.handle, idb);
    EXPECT_EQ(rb->state, STREAMREQUEST_FREE);
    EXPECT_EQ(Header(b.handle)->freereq, rb);
    s32 idc = STREAM_queuemem(b.handle, small.data(), s32(small.size()), END);
    EXPECT_EQ(idc & 0xFF, idb & 0xFF);
    EXPECT_NE(idc, idb);
    EXPECT_EQ((u32(idc) - u32(idb)) % 256, 0u);
    STREAM_cancelrequest(b.handle, idb); // stale: nothing happens
    EXPECT_EQ(rb->state, STREAMREQUEST_PENDING);

    // Cancelling the executing request drops its waiting chunks, and the
    // stream goes on with the next one at once.
    STREAM_cancelrequest(b.handle, ida);
    EXPECT_EQ(Header(b.handle)->request[ida & 0xFF].state, STREAMREQUEST_FREE); // its chunks are all gone
    auto got = DrainStream(b.handle, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 2);
    STREAM_destroy(b.handle);
}

TEST_F(StreamTest, DamagedDataEndsTheRequestWithAnError) {
    struct Case {
        const char* what;
        std::vector<ChunkSpec> chunks;
        s32 cut; // bytes missing at the end
        u32 error;
    } cases[] = {
        {"zero size", {{1, 40}, {2, 0}, {3, 40}}, 0, STREAM_ERROR_BADCHUNK},
        {"size below 8", {{1, 40}, {2, 4}, {3, 40}}, 0, STREAM_ERROR_BADCHUNK},
        {"ring marker type", {{1, 40}, {-1, 40}}, 0, STREAM_ERROR_BADCHUNK},
        {"ends inside a chunk", {{1, 40}, {2, 100}}, 30, STREAM_ERROR_TRUNCATED},
        {"larger than the ring", {{1, 40}, {2, 20000}, {3, 40}}, 0, STREAM_ERROR_TOOBIG},
    };
    for (const Case& c : cases) {
        StreamBuffer b(4, 1, 1, 6144);
        ASSERT_NE(b.handle, nullptr);
        auto bad = BuildChunks(c.chunks);
        auto good = BuildChunks({{9, 40}, {END, 8}});
        ASSERT_NE(STREAM_queuemem(b.handle, bad.data(), s32(bad.size()) - c.cut, END), 0) << c.what;
        ASSERT_NE(STREAM_queuemem(b.handle, good.data(), s32(good.size()), END), 0) << c.what;
        auto got = DrainStream(b.handle, 1);
        // What came before the damage, then the next request.
        ASSERT_GE(got.size(), 3u) << c.what;
        EXPECT_EQ(got.front().index, 0) << c.what;
        EXPECT_EQ(got[got.size() - 2].type, 9) << c.what;
        EXPECT_EQ(STREAM_geterror(b.handle), c.error) << c.what;
        EXPECT_EQ(STREAM_state(b.handle), STREAM_IDLE) << c.what;
        STREAM_destroy(b.handle);
    }
}

// From the disc: a resource inside a file, read ahead in blocks through the
// file module while the reader takes and releases, by descriptor and by
// sound-module slot name.
class StreamDiscTest : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        std::vector<ChunkSpec> specs;
        const s32 sizes[] = {700, 1300, 260, 3000, 44, 2100, 900, 5000};
        for (int i = 0; i < 40; i++)
            specs.push_back({i + 1, sizes[i % 8]});
        specs.push_back({END, 8});
        auto chunks = BuildChunks(specs);
        std::vector<u8> file(100 + chunks.size(), 0xAB); // something before the resource
        std::copy(chunks.begin(), chunks.end(), file.begin() + 100);
        WriteDiscFile("CHUNKS/music.dat", file);
        res.stream = FileOpenFileDevice("chunks/music.dat", FILE_DEVICE_DEFAULT);
        ASSERT_GE(res.stream, 0);
        res.entries = {{100, u32(chunks.size())}, {100, u32(chunks.size()), true}};
    }
    void TearDown() override {
        FileClose(res.stream);
        StreamTest::TearDown();
    }
    TestResFile res;
};

TEST_F(StreamDiscTest, ReadsAheadFromTheDisc) {
    TestYorpSlot(2) = {&res, 0};
    StreamFile_t direct = {&res, 0};
    StreamFile_t compressed = {&res, 1};
    const void* descriptors[] = {&direct, "YORP02"};
    for (const void* d : descriptors) {
        StreamBuffer b(4, 1, 1, 8192);
        ASSERT_NE(b.handle, nullptr);
        EXPECT_EQ(STREAM_queuefile(b.handle, &compressed, 0, END), 0);
        ASSERT_NE(STREAM_queuefile(b.handle, d, 0, END), 0);
        auto got = DrainStream(b.handle, 1);
        ASSERT_EQ(got.size(), 41u);
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(got[size_t(i)].index, i);
        EXPECT_EQ(got.back().type, END);
        EXPECT_EQ(STREAM_geterror(b.handle), STREAM_ERROR_NONE);
        STREAM_destroy(b.handle);
    }
}

TEST_F(StreamDiscTest, FailedReadEndsTheRequest) {
    StreamBuffer b(4, 1, 1, 8192);
    ASSERT_NE(b.handle, nullptr);
    StreamFile_t sf = {&res, 0};
    DVDHostHoldReads(true);
    ASSERT_NE(STREAM_queuefile(b.handle, &sf, 0, END), 0);
    DVDHostFailNextRead(DVD_STATE_IDLE);
    DVDHostHoldReads(false);
    DrainStream(b.handle, 1);
    EXPECT_EQ(STREAM_geterror(b.handle), STREAM_ERROR_READ);
    EXPECT_EQ(STREAM_state(b.handle), STREAM_IDLE);
    STREAM_destroy(b.handle);
}

TEST_F(StreamDiscTest, DestroyWaitsOnlyForTheReadInFlight) {
    StreamBuffer b(4, 1, 1, 8192);
    ASSERT_NE(b.handle, nullptr);
    StreamFile_t sf = {&res, 0};
    ASSERT_NE(STREAM_queuefile(b.handle, &sf, 0, END), 0);
    STREAM_destroy(b.handle);
    EXPECT_EQ(Header(b.handle)->id, 0);
    EXPECT_EQ(Header(b.handle)->readinflight, 0u);
    EXPECT_EQ(STREAM_get(b.handle), nullptr);
    // Nothing of the stream is left in the file queue.
    FileAsyncWaitStream(res.stream);
}

// A stream destroyed (and its memory given back) just as its read arrives on
// the read thread, at a spread of moments: the arrival never runs on a freed
// stream. Meant for the sanitizers, which see the freed lock and header.
TEST_F(StreamDiscTest, DestroyedAsItsReadArrives) {
    StreamFile_t sf = {&res, 0};
    // The drive reads on its own, as in a window.
    struct Live {
        Live() { VIHostSetRealTime(true); }
        ~Live() { VIHostSetRealTime(false); }
    } live;
    u32 spin = 1;
    for (int round = 0; round < 400; round++) {
        auto b = std::make_unique<StreamBuffer>(4, 1, 1, 8192);
        ASSERT_NE(b->handle, nullptr);
        DVDHostHoldReads(true);
        ASSERT_NE(STREAM_queuefile(b->handle, &sf, 0, END), 0);
        ASSERT_TRUE(testwait::Until([] { return DVDHostQueuedReads() >= 1; }, "the drive to hold the read"));
        DVDHostHoldReads(false);
        spin = spin * 1664525u + 1013904223u;
        // Asking the state takes the stream's lock: the read thread meets it
        // taken as it hands the arrival over.
        for (u32 i = 0, n = (spin >> 16) % 2000; i < n; i++)
            STREAM_state(b->handle);
        STREAM_destroy(b->handle);
        b.reset();
        FileAsyncWaitStream(res.stream);
    }
}

} // namespace
