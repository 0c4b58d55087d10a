/*
 * Shared groundwork for the movie tests. One temporary folder is made before the first test and
 * serves as the host root for the whole process, while fake audio, drive status and decoder back
 * end are set afresh for each test. A stream is built from chunks or raw bytes, filled from memory
 * and given to the movie code as a bare pointer, so the fixture must shut the movie down before it
 * lets the stream go.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "DS.h"
#include "dvd.h"
#include "movietest.h"
#include "terflib.h"
#include "vi.h"

namespace {

std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/movie-disc-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array; the root
        // is taken from it afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
        VIInit();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(s_Root, ec);
    }
};

const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::string MovieDiscRoot() {
    return s_Root;
}

MovieStream::MovieStream(const std::vector<mkmovie::Chunk>& chunks) : MovieStream(mkmovie::Write(chunks)) {}

MovieStream::MovieStream(const mkmovie::Bytes& bytes) : file(bytes) {
    s32 size = STREAM_overhead(2, 2, 2) + 256 * 1024;
    ring.resize(size_t(size) / 8 + 1);
    video = STREAM_create(2, 2, 2, ring.data(), size);
    EXPECT_NE(video, nullptr);
    audio = STREAM_taphandle(video, 2);
    STREAM_setfilter(video, 1, 0xFFFF, 0x4353, 2);
    if (!file.empty()) {
        EXPECT_NE(STREAM_queuemem(video, file.data(), s32(file.size()), 0), 0);
    }
}

MovieStream::~MovieStream() {
    if (video) STREAM_destroy(video);
}

// Copies w * h bytes in one run, so it expects rows packed without padding.
std::vector<u8> LumaOf(void* frame) {
    u8 *y, *u, *v;
    s32 w, h;
    MovieRcmpGetDataFromFrame(frame, &y, &u, &v);
    MovieRcmpGetSizeFromFrame(frame, &w, &h);
    return std::vector<u8>(y, y + w * h);
}

void MovieTest::SetUp() {
    g_Audio = FakeAudio{};
    DVDHostSetDriveStatus(DVD_STATE_IDLE);
    VP6HostSetBackend(VP6HostRawBackend());
    MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
}

void MovieTest::TearDown() {
    MovieRcmpShutdownAudio(&info);
    MovieRcmpShutdownVideo(&info);
    stream.reset();
    VP6HostSetBackend(nullptr);
    DVDHostSetDriveStatus(DVD_STATE_IDLE);
}

void MovieTest::Start(const std::vector<mkmovie::Chunk>& chunks) {
    stream = std::make_unique<MovieStream>(chunks);
    ASSERT_TRUE(MovieRcmpInitVideo(&info, stream->video));
}
