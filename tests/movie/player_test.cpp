// The movie player over the raw back end: the chunk reader, codec choice,
// frame catching-up, the clock with and without audio, and failures.
#include <cstring>

#include "FileIO.h"
#include "Resource.h"
#include "dvd.h"
#include "movietest.h"
#include "terflib.h"
#include "vi.h"

namespace {

// The size field counts its own 8-byte header: a payload of 0x1000 - 8 is stored as 0x1000, bytes
// 00 10 00 00. In big-endian order the 0x10 would sit in byte 6.
TEST(MovieFile, ChunkSizesAreLittleEndian) {
    mkmovie::Bytes b = mkmovie::Write({{{'M', 'V', '0', 'F'}, mkmovie::Bytes(0x1000 - 8)}});
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ(b[5], 0x10);
    EXPECT_EQ(b[6], 0x00);
    EXPECT_EQ(b[7], 0x00);
    EXPECT_EQ(STREAM_chunktype(reinterpret_cast<STREAMCHUNKHDR*>(b.data())), MOVIE_ID_MV0F);
    EXPECT_EQ(MOVIE_ID_MV0F & 0xFFFF, 0x564D); // "MV": first character in the low byte
}

// An unknown chunk and a sound chunk come before the movie header, and the player must still find
// the header and start at frame 1.
TEST_F(MovieTest, FramesDecodeInOrderAfterSkippedChunks) {
    std::vector<mkmovie::Chunk> m{{{'x', 'x', 'x', 'x'}, {1, 2, 3}}, {{'S', 'C', 'h', 'd'}, {9}}};
    for (auto& c : Movie(4))
        m.push_back(c);
    Start(m);
    for (u32 t = 1; t <= 4; t++) {
        void* f = Get(t);
        ASSERT_NE(f, nullptr) << t;
        EXPECT_EQ(MovieRcmpGetCurFrame(&info), t);
        EXPECT_EQ(LumaOf(f), Pic(t).y) << t;
        s32 w, h;
        MovieRcmpGetSizeFromFrame(f, &w, &h);
        EXPECT_EQ(w, s32(kW));
        EXPECT_EQ(h, s32(kH));
        Release(f);
    }
    // The raw back end sits behind the VP6 codec, so this value is reported even though the header
    // names RAW.
    EXPECT_EQ(info.codec, VP6_CODEC);
    EXPECT_EQ(Get(5), nullptr);
    // A second request after the end must also return null, so reaching the end is a lasting
    // state.
    EXPECT_EQ(Get(6), nullptr);
}

// Goal 0 still delivers frame 1. The planes lie in one block without gaps: for 32 x 16, U starts
// 512 bytes after Y and V another 128 bytes on.
TEST_F(MovieTest, ChromaPlanesFollowTheLuma) {
    Start(Movie(2));
    void* f = Get(0);
    ASSERT_NE(f, nullptr);
    u8 *y, *u, *v;
    MovieRcmpGetDataFromFrame(f, &y, &u, &v);
    mkmovie::Picture p = Pic(1);
    EXPECT_EQ(u, y + kW * kH);
    EXPECT_EQ(v, u + (kW / 2) * (kH / 2));
    EXPECT_EQ(0, std::memcmp(u, p.u.data(), p.u.size()));
    EXPECT_EQ(0, std::memcmp(v, p.v.data(), p.v.size()));
    Release(f);
}

// Each stream must be refused before a codec exists, which is why Codec() is checked as well as
// the null frames.
TEST_F(MovieTest, StreamsThatGetNoCodec) {
    auto madFirst = Movie(2);
    madFirst.insert(madFirst.begin(), mkmovie::Chunk{{'M', 'A', 'D', 'k'}, {0, 0, 0, 0}});
    auto noHeader = Frames(3);
    auto shortHeader = Movie(2);
    shortHeader[0].payload.resize(10);
    auto zeroSize = Movie(2);
    zeroSize[0] = Header(0, kH);
    auto oddSize = Movie(2);
    oddSize[0] = Header(kW, 15);
    auto hugeSize = Movie(2);
    // Each side is 62194. The product, 3868093636, does not fit a signed 32-bit integer, and half
    // as much again for chroma does not fit an unsigned one, so a size check on the product alone
    // could be fooled.
    hugeSize[0] = Header(0xF2F2, 0xF2F2);
    auto overSide = Movie(2);
    // 4098 is even and nonzero, so the limit on the side is the rule that has to refuse it.
    overSide[0] = Header(4098, kH);
    struct Case {
        const char* name;
        std::vector<mkmovie::Chunk> movie;
    } cases[] = {
        {"MAD first", madFirst},       {"no header", noHeader}, {"short header", shortHeader},
        {"zero width", zeroSize},      {"odd height", oddSize}, {"sides whose product overflows", hugeSize},
        {"width over 4096", overSide},
    };
    for (Case& c : cases) {
        Start(c.movie);
        EXPECT_EQ(Get(0), nullptr) << c.name;
        EXPECT_EQ(Get(1), nullptr) << c.name;
        EXPECT_EQ(info.pVideoInfo->pDecoder->Codec(), nullptr) << c.name;
        // The player is shut down before its stream is destroyed, since it reads from that
        // stream's video tap.
        MovieRcmpShutdownVideo(&info);
        stream.reset();
    }
}

TEST_F(MovieTest, AFailedDecodeKeepsThePreviousPicture) {
    auto m = Movie(3);
    m[2].payload.clear(); // frame 2: empty payload
    // Frame 2 never decodes, so the last good picture is frame 1 and the difference for frame 3
    // has to be taken from there. Movie() would have built it on frame 2.
    m[3] = {{'M', 'V', '0', 'F'}, mkmovie::RawInter(Pic(1), Pic(3))};
    Start(m);
    void* f1 = Get(1);
    ASSERT_NE(f1, nullptr);
    Release(f1);
    // Frames are recycled in order: the one decoded into after the failure
    // still shows its earlier picture; the stream carries on.
    void* f2 = Get(2);
    ASSERT_NE(f2, nullptr);
    // Frame 2 gets a different buffer from frame 1, one that has not been decoded into yet, so its
    // earlier picture is all zeros.
    std::vector<u8> blank(kW * kH, 0);
    EXPECT_EQ(LumaOf(f2), blank);
    Release(f2);
    void* f3 = Get(3);
    ASSERT_NE(f3, nullptr);
    EXPECT_EQ(LumaOf(f3), Pic(3).y);
    Release(f3);
}

TEST_F(MovieTest, CatchingUp) {
    Start(Movie(30, {12, 25}));
    void* f = Get(0);
    ASSERT_NE(f, nullptr);
    Release(f);
    // Three ahead: frame 2 is decoded without output before frame 3, which
    // is only right because the inter frames build on it.
    f = Get(5);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MovieRcmpGetCurFrame(&info), 3u);
    EXPECT_EQ(LumaOf(f), Pic(3).y);
    Release(f);
    // More than 16 behind the chunk in hand (frame 4): the next key frame.
    f = Get(4 + 1 + 17);
    ASSERT_NE(f, nullptr);
    // Frames 4 to 11 are passed over. The player stops at the first key frame it meets, 12,
    // although the goal of 22 lies beyond it.
    EXPECT_EQ(MovieRcmpGetCurFrame(&info), 12u);
    EXPECT_EQ(LumaOf(f), Pic(12).y);
    Release(f);
}

TEST_F(MovieTest, ACallerHoldsAtMostTwoFramesPlusTheOneDecoded) {
    Start(Movie(6));
    void* a = Get(1);
    void* b = Get(2);
    void* c = Get(3);
    ASSERT_TRUE(a && b && c);
    // Three frames are out at once, so this request fails instead of overwriting a picture the
    // caller still holds.
    EXPECT_EQ(Get(4), nullptr); // no free frame left
    Release(a);
    void* d = Get(5);
    ASSERT_NE(d, nullptr);
    // The frame just released is the one free buffer, so it comes back at the same address.
    EXPECT_EQ(d, a);
    Release(b);
    Release(c);
    Release(d);
}

TEST_F(MovieTest, FrameTwoBecomesDueOnTheThirdFieldStep) {
    Start(Movie(5));
    void* f = Get(0);
    ASSERT_NE(f, nullptr);
    Release(f);
    EXPECT_EQ(MovieRcmpGetCurFrame(&info), 1u);
    std::vector<bool> due;
    for (int field = 0; field < 4; field++) {
        // The check comes before the step, so entry i sees i fields elapsed: about 0, 17, 33 and
        // 50 ms. A frame lasts 1001 / 30000 s, or 33.4 ms, so two fields fall just short and the
        // third passes it.
        due.push_back(MovieRcmpIsDecodeTime(&info));
        VIHostStepField();
    }
    EXPECT_EQ(due, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(MovieRcmpGetGoalFrame(&info), 2u);
}

TEST_F(MovieTest, ALateClockIsPulledBackWithoutAudio) {
    Start(Movie(5));
    Release(Get(0));
    for (int i = 0; i < 20; i++)
        VIHostStepField(); // 333 ms: frame 10
    // Time is measured from iRefWinTick, so raising it turns the clock back. Without that the goal
    // would stay at 10 while the picture is still frame 1.
    s32 before = info.pAudioInfo->iRefWinTick;
    EXPECT_TRUE(MovieRcmpIsDecodeTime(&info));
    // Pulled back to about two frames past the current one (the clock
    // moves in whole fields, so within a frame of it).
    EXPECT_GT(info.pAudioInfo->iRefWinTick, before);
    EXPECT_LE(MovieRcmpGetGoalFrame(&info), 4u);
    EXPECT_GE(MovieRcmpGetGoalFrame(&info), 2u);
}

// No fields are stepped, so the movie clock moves only through the rebase. Each later sample is
// added to the old filtered error less an eighth of it; once the sum passes the threshold, an
// eighth of the sum goes into the clock and the filter restarts at 0.
TEST_F(MovieTest, AudioTrackedClockFiltersAndRebases) {
    Start(Movie(3));
    ASSERT_EQ(MovieRcmpInitAudio(&info, stream->audio, 5), 7);
    EXPECT_EQ(g_Audio.queuedRequestId, 5);
    MovieRcmpAudioInfo_t* a = info.pAudioInfo;
    ASSERT_TRUE(a->bTrackingAudio);
    s32 ref = a->iRefWinTick;
    g_Audio.currentTime = 100;
    EXPECT_EQ(MovieRcmpGetTime(&info), 0u);
    EXPECT_EQ(a->iFilteredError, 100);
    EXPECT_EQ(a->iRefWinTick, ref);
    g_Audio.currentTime = 90; // not later: nothing changes
    MovieRcmpGetTime(&info);
    EXPECT_EQ(a->iFilteredError, 100);
    g_Audio.currentTime = 200; // 200 + (100 - 12) = 288: past 264
    EXPECT_EQ(MovieRcmpGetTime(&info), 2u);
    EXPECT_EQ(a->iFilteredError, 0);
    // An eighth of 288 is 36; lowering the reference by that much moves the clock forward towards
    // the audio.
    EXPECT_EQ(a->iRefWinTick, ref - 36);
    EXPECT_EQ(g_Audio.criticalDepth, 0);
    // Three time queries so far, one critical section each, and a depth of 0 shows that each was
    // left again, including the query that changed nothing.
    EXPECT_EQ(g_Audio.criticalEntries, 3);
    g_Audio.latency = 50;
    g_Audio.currentTime = 300; // 250 - 36 = 214
    MovieRcmpGetTime(&info);
    EXPECT_EQ(a->iFilteredError, 214);
    MovieRcmpShutdownAudio(&info);
    // The handle destroyed is the stream channel, 3, not the request ID, 7, that
    // MovieRcmpInitAudio returned.
    EXPECT_EQ(g_Audio.destroyed, std::vector<s32>{3});
}

TEST_F(MovieTest, AFailedAudioRequestDrainsTheTap) {
    std::vector<mkmovie::Chunk> m = Movie(3);
    // The two sound chunks go between frames 1 and 2, so the video cannot get past them without
    // the sound tap being involved.
    m.insert(m.begin() + 2, mkmovie::Chunk{{'S', 'C', 'd', 'l'}, {1, 2, 3, 4}});
    m.insert(m.begin() + 3, mkmovie::Chunk{{'S', 'C', 'd', 'l'}, {5, 6, 7, 8}});
    struct Case {
        s32 request;
        bool drained;
    } cases[] = {{-1, true}, {7, false}};
    for (const Case& c : cases) {
        // The fake's counters add up across calls, so they are reset for each case before the
        // player starts.
        g_Audio = FakeAudio{};
        g_Audio.requestResult = c.request;
        Start(m);
        EXPECT_EQ(MovieRcmpInitAudio(&info, stream->audio, 1), c.request);
        EXPECT_EQ(bool(info.pAudioInfo->bTrackingAudio), c.request >= 0);
        for (u32 t = 1; t <= 3; t++)
            Release(Get(t));
        // Nothing in the fake reads chunks, so an accepted request leaves them in the tap and the
        // engine is serviced instead. After a refusal the player has to empty the tap itself.
        EXPECT_EQ(STREAM_gettable(stream->audio) == 0, c.drained) << c.request;
        EXPECT_EQ(g_Audio.services > 0, !c.drained);
        MovieRcmpShutdownAudio(&info);
        MovieRcmpShutdownVideo(&info);
        stream.reset();
    }
}

TEST_F(MovieTest, DriveErrorWhileWaitingEndsTheMovie) {
    ASSERT_TRUE(terf::WriteFile(MovieDiscRoot() + "/movie.dat", [] {
        std::vector<terf::Entry> e(1);
        std::string why;
        EXPECT_TRUE(terf::MakeEntry("m", mkmovie::Write(Movie(3)), 0, &e[0], &why)) << why;
        terf::Bytes out;
        EXPECT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why)) << why;
        return out;
    }()));
    void* res = ResOpenDevice("movie.dat", 44);
    ASSERT_NE(res, nullptr);
    // The stream starts with no data, so the queued file is its one source of chunks.
    stream = std::make_unique<MovieStream>(mkmovie::Bytes{});
    // Reads are held before the file is queued; otherwise the header might arrive and the player
    // would not have to wait.
    DVDHostHoldReads(true);
    StreamFile_t desc{res, 0};
    ASSERT_GT(STREAM_queuefile(stream->video, &desc, 0, 0), 0);
    ASSERT_TRUE(MovieRcmpInitVideo(&info, stream->video));
    DVDHostSetDriveStatus(DVD_STATE_COVER_OPEN);
    EXPECT_EQ(Get(0), nullptr);
    // The drive state and the reads are restored before the teardown, and the resource is closed
    // last because the stream has its file queued.
    DVDHostSetDriveStatus(DVD_STATE_IDLE);
    DVDHostHoldReads(false);
    MovieRcmpShutdownVideo(&info);
    stream.reset();
    ResClose(res);
}

// The position is half the space left in a 608 x 456 buffer, with the row rounded down to even:
// for 100 x 62, x is 508 / 2 = 254 and y is 394 / 2 = 197, lowered to 196. A 640 x 480 picture
// would give negative offsets, which become 0.
TEST(MovieRender, FullScreenFramesAreCentredOnAnEvenRow) {
    struct Case {
        s16 w, h;
        s32 x, y;
    } cases[] = {
        {320, 240, 144, 108}, {100, 62, 254, 196}, {100, 58, 254, 198}, {640, 480, 0, 0}, {608, 456, 0, 0},
    };
    for (const Case& c : cases) {
        SHAPE s{};
        s.width = c.w;
        s.height = c.h;
        MovieRcmpRenderInit(&s);
        EXPECT_EQ(screenx, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(screeny, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(screeny % 2, 0);
        EXPECT_EQ(videowidth, c.w);
    }
}

} // namespace
