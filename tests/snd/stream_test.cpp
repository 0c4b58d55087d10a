// Sound streams end to end (chunk stream, packet player, unpackers, mixer),
// holds, format changes, volumes, azimuths, status and damaged stream data.
#include "support.h"
#include "../wait.h"

#include "sndcodeclib.h"
#include "sndstreamlib.h"
#include "sndstrm.h"
#include "terflib.h"

#include "FileIO.h"
#include "GCmp.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Each test gets a freshly started engine and one stream in m_Stream. Tests queue bytes with
// Queue, move time on with Run, and compare the samples Run returns with the decoded input.
class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mixer is linked before the engine starts. TearDown unlinks it after the engine has
        // stopped, so it does not carry over into the next test.
        SNDSYS_linkmaincpumixer();
        ASSERT_EQ(StartEngine(), 0);
        // The same 4 and 16 must go to SNDSTRM_overhead and SNDSTRM_create so that the size fits
        // the stream. Dividing by 8 rounds down to whole u64 words, which is why the size passed
        // on is taken from the vector.
        m_Memory.assign(size_t(SNDSTRM_overhead(4, 16) + 300000) / 8, 0);
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        m_Stream = SNDSTRM_create(&o, 4, 16, m_Memory.data(), s32(m_Memory.size() * 8));
        ASSERT_GE(m_Stream, 0);
    }
    void TearDown() override {
        // The stream goes before the engine it plays on. Both checks matter when SetUp stopped
        // early, as TearDown still runs then.
        if (m_Stream >= 0) SNDSTRM_destroy(m_Stream);
        if (sndgs.initialised) StopEngine();
        SNDSYS_setmixerfns(nullptr);
    }
    // Queues bytes [from, to) of a file held in memory.
    s32 Queue(const std::vector<u8>& file, size_t from, size_t to, s32 hold = 0) {
        // The bytes go to the chunk stream first, and the request id it returns is then queued on
        // the sound stream. The check is an EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        SNDSTREAMCHANNEL* c = SNDSTRMI_channel(m_Stream);
        s32 req = STREAM_queuemem(c->cs, file.data() + from, s32(to - from), SNDSTRM_SCEL);
        EXPECT_NE(req, 0);
        return SNDSTRM_queuerequestid(m_Stream, hold, req);
    }
    // Services and pumps frame by frame; returns the right channel.
    std::vector<s16> Run(u32 frames) {
        // One service call comes before each pumped frame. The capture is interleaved stereo, so
        // the odd indexes are the right channel.
        std::vector<s16> right;
        for (u32 f = 0; f < frames; f++) {
            SNDSYS_service();
            std::vector<s16> st = PumpCapture(1);
            for (size_t i = 1; i < st.size(); i += 2)
                right.push_back(st[i]);
        }
        return right;
    }
    // The stream lives inside this buffer, so it must not be resized while m_Stream exists. The
    // u64 elements keep it 8-byte aligned.
    std::vector<u64> m_Memory;
    s32 m_Stream = -1;
};

// A sine sweeping from f0 to f1 Hz at 32000 frames a second. Summing the phase keeps the wave free
// of jumps: for Chirp(3000, 200, 2000), frame 1500 is at 1100 Hz and adds about 0.216 radians. As
// the pitch keeps moving, Find can tell one place from the next.
std::vector<s16> Chirp(s32 n, f64 f0, f64 f1) {
    std::vector<s16> v(static_cast<size_t>(n));
    f64 phase = 0.0;
    for (s32 i = 0; i < n; i++) {
        v[size_t(i)] = s16(std::lround(11000.0 * std::sin(phase)));
        phase += 2 * 3.14159265 * (f0 + (f1 - f0) * i / n) / 32000.0;
    }
    return v;
}

// Where want (scaled by g) starts in got, matching the first 200 frames within tol.
s32 Find(const std::vector<s16>& got, const std::vector<f32>& want, f32 g, s32 tol, size_t from) {
    // The first match wins, and -1 means none. Want needs at least 200 frames. When got has 200
    // frames or fewer after from, the loop does not run, so nothing is read past its end.
    for (size_t d = from; d + 200 < got.size(); d++) {
        bool ok = true;
        for (size_t i = 0; i < 200 && ok; i++)
            ok = std::abs(got[d + i] - SFILTER_ft24_32value(want[i] * g)) <= tol;
        if (ok) return s32(d);
    }
    return -1;
}

// Each codec's section is a request of its own. Their decoded samples are searched for in queue
// order, each search starting where the section before it ended, so the order is tested along with
// the sound.
TEST_F(StreamTest, SectionsOfThreeCodecsPlayAsDecoded) {
    std::vector<s16> a = Chirp(3000, 200, 2000), b = Chirp(3024, 300, 3000), c = Chirp(3024, 150, 1500);
    std::vector<u8> file;
    std::vector<size_t> starts;
    sndstream::Section pcm;
    pcm.channels = {a};
    pcm.block = 1000;
    // Both xa and mt are copied from pcm and then changed, so mt does not pick up the generic
    // flag. The 3024 frames are no multiple of either block size: 3 * 1000 leaves 24, and 3 * 864
    // leaves 432.
    sndstream::Section xa = pcm;
    xa.codec = 10;
    xa.channels = {b};
    xa.generic = true; // "GSTR" form: XA, main-CPU voices, unpack 3
    sndstream::Section mt = pcm;
    mt.codec = 4;
    mt.channels = {c};
    mt.block = 864;
    // Starts takes the offset of each section and, after the loop, the end of the file. Request k
    // is then the range from starts[k] to starts[k + 1].
    for (const sndstream::Section* s : {&pcm, &xa, &mt}) {
        starts.push_back(file.size());
        sndstream::AppendSection(*s, &file);
        sndstream::AppendChunk("SCEl", {}, &file);
    }
    starts.push_back(file.size());
    for (size_t k = 0; k < 3; k++)
        ASSERT_GT(Queue(file, starts[k], starts[k + 1]), 0);
    // A few frames are run first so that the stream has a voice whose gain can be read. Their
    // output is kept, since the first section may begin in it.
    std::vector<s16> out = Run(3);
    SNDSTREAMCHANNEL* ch = SNDSTRMI_channel(m_Stream);
    ASSERT_GE(ch->handle, 0);
    // Voice numbers count the DSP voices first, so subtracting them gives the index into
    // sndmix.voice. With 96 DSP voices, number 98 is mixer voice 2, and a negative result would
    // mean a DSP voice.
    s32 mv = SNDVOICEI_get(ch->handle) - sndgs.opts.set.dspvoices;
    ASSERT_GE(mv, 0);
    // The expected samples are scaled by this gain. It must be above zero, or silence would match
    // everything.
    f32 g = sndmix.voice[mv].drytarget[0];
    ASSERT_GT(g, 0.0f);
    std::vector<s16> more = Run(400);
    out.insert(out.end(), more.begin(), more.end());
    SNDSTREAMSTATUS st;
    SNDSTRM_status(m_Stream, &st);
    EXPECT_EQ(st.outstandingrequests, 0);
    std::vector<f32> fa(a.begin(), a.end());
    s32 da = Find(out, fa, g, 0, 0);
    ASSERT_GE(da, 0) << g;
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_NEAR(out[size_t(da) + i], SFILTER_ft24_32value(fa[i] * g), 1) << i;
    // The codec loses detail, so the expected samples come from encoding and decoding the input
    // here, not from the input itself. The MT section below is treated the same way.
    std::vector<f32> xb = sndcodec::XaDecode(sndcodec::XaEncode(b, false), 3024);
    s32 db = Find(out, xb, g, 1, size_t(da) + a.size());
    ASSERT_GE(db, 0);
    for (size_t i = 0; i < b.size(); i++)
        ASSERT_NEAR(out[size_t(db) + i], SFILTER_ft24_32value(xb[i] * g), 1) << i;
    sndcodec::MtOptions o;
    s32 n = 0;
    std::vector<f32> mc = sndcodec::MtDecode(sndcodec::MtEncode(c, o, &n), 3024, 1);
    s32 dc = Find(out, mc, g, 1, size_t(db) + b.size());
    ASSERT_GE(dc, 0);
    for (size_t i = 0; i < c.size(); i++)
        ASSERT_NEAR(out[size_t(dc) + i], SFILTER_ft24_32value(mc[i] * g), 1) << i;
}

TEST_F(StreamTest, HoldWaitsForBufferedBytes) {
    // 32000 Hz stereo PCM16: 128000 bytes a second; 500 ms is 64000 bytes.
    sndstream::Section s;
    s.channels = {Chirp(8000, 100, 200), Chirp(8000, 100, 200)};
    s.block = 2000;
    // One copy holds 8000 frames of 4 bytes, 32000 bytes or 250 ms. That is below the 500 ms hold,
    // and a second copy reaches it exactly.
    std::vector<u8> quarter;
    sndstream::AppendSection(s, &quarter);
    sndstream::AppendChunk("SCEl", {}, &quarter);
    ASSERT_GT(Queue(quarter, 0, quarter.size(), 500), 0);
    Run(5);
    SNDSTREAMCHANNEL* c = SNDSTRMI_channel(m_Stream);
    // The header is read, but 32000 bytes buffered hold the data back.
    EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c->player), 0);
    ASSERT_GT(Queue(quarter, 0, quarter.size(), 500), 0);
    Run(5);
    EXPECT_GT(SNDPKTPLAY_framesoutstanding(c->player), 0); // 64000 bytes: released
}

TEST_F(StreamTest, VolumesFadesAndAzimuths) {
    SNDSTREAMCHANNEL* c = SNDSTRMI_channel(m_Stream);
    // A fade time of 0 sets the volume at once and puts nothing on the timer list.
    EXPECT_EQ(SNDSTRM_autovol(m_Stream, 0, 64), 0);
    EXPECT_FLOAT_EQ(c->roles[1].volume, 64.0f / 127.0f);
    EXPECT_EQ(Snd::gVariableTimerList, nullptr);
    EXPECT_EQ(SNDSTRM_autovol(m_Stream, 1000, 127), 0);
    // The step is for one 20 ms tick: 63/127 * 20 / 1000 is about 0.0099, so the 1000 ms fade
    // takes 50 ticks.
    EXPECT_FLOAT_EQ(c->roles[2].step, (1.0f - 64.0f / 127.0f) * 20.0f / 1000.0f);
    EXPECT_NE(Snd::gVariableTimerList, nullptr);
    // The fader is called by hand in place of the timer. Each of the six roles gets 60 calls where
    // 50 are needed, and the volume must still end at exactly 1.
    for (s32 k = 0; k < 6 * 60; k++)
        Snd::StreamFader(&c->roles[k % 6]);
    EXPECT_EQ(c->roles[0].volume, 1.0f);
    EXPECT_EQ(Snd::gVariableTimerList, nullptr); // finished fades unlink themselves
    // A stereo stream: roles 1 and 2 have voices, role 0 none.
    sndstream::Section s;
    s.channels = {Chirp(20000, 100, 200), Chirp(20000, 100, 200)};
    std::vector<u8> f;
    sndstream::AppendSection(s, &f);
    ASSERT_GT(Queue(f, 0, f.size()), 0);
    Run(3);
    ASSERT_GE(c->handle, 0);
    s32 master = SNDVOICEI_get(c->handle);
    s32 left = sndgs.chanpub[master].members[0], right = sndgs.chanpub[master].members[1];
    SNDSTRM_setazimuth(m_Stream, -1, 90.0f);
    // A full turn is 65536, so 90 degrees is 16384. The left voice adds 57344, which wraps to 8192
    // or 45 degrees, and the right adds 8192, giving 24576 or 135 degrees.
    EXPECT_EQ(sndgs.chanpub[left].azimuth, u16(16384 + 224 * 256));
    EXPECT_EQ(sndgs.chanpub[right].azimuth, u16(16384 + 32 * 256));
    // Role 0 has no voice in a stereo stream, so only its stored volume changes and the left voice
    // keeps its level.
    SNDSTRM_setvol(m_Stream, 0, 0.25f);
    EXPECT_FLOAT_EQ(c->roles[0].volume, 0.25f);
    EXPECT_FLOAT_EQ(sndgs.chanpub[left].fadelevel, 1.0f);
    SNDSTRM_setvol(m_Stream, 2, 0.5f);
    EXPECT_FLOAT_EQ(sndgs.chanpub[right].fadelevel, 0.5f);
}

TEST_F(StreamTest, StatusOfIdleStreamsAndUnknownRequests) {
    // The fields start at -1 so that zeros read back must have been written by the call.
    SNDSTREAMSTATUS st = {-1, -1, -1, -1};
    EXPECT_EQ(SNDSTRM_status(m_Stream, &st), 0);
    EXPECT_EQ(st.outstandingrequests, 0);
    EXPECT_EQ(st.damagedrequests, 0);
    EXPECT_EQ(st.timebuffered, 0);
    SNDREQUESTSTATUS rs;
    // An id that was not handed out is no error: the call returns 0 and reports state 3, while the
    // waiting request below reports state 0.
    EXPECT_EQ(SNDSTRM_requeststatus(12345 << 8, &rs), 0);
    EXPECT_EQ(rs.state, 3);
    // A request before its header: rate 0 answers 0, not a division.
    std::vector<u8> f;
    sndstream::AppendChunk("XXXX", {1, 2, 3, 4}, &f);
    // No frame is run in this test, so the request stays just as it was queued.
    s32 id = Queue(f, 0, f.size(), 100);
    ASSERT_GT(id, 0);
    EXPECT_EQ(SNDSTRM_requeststatus(id, &rs), 0);
    EXPECT_EQ(rs.state, 0);
    EXPECT_EQ(rs.timebuffered, 0);
    EXPECT_EQ(SNDSTRM_status(m_Stream, &st), 0);
    EXPECT_EQ(st.timebuffered, 0);
    EXPECT_EQ(SNDSTRM_status(7, &st), SND_ERR_INVALID);
}

TEST_F(StreamTest, DamagedStreamsEndCleanly) {
    sndstream::Section good;
    good.channels = {Chirp(2000, 200, 400)};
    good.block = 500;
    std::vector<u8> header;
    sndstream::AppendSection(good, &header);
    header.resize(8 + (header[4] | header[5] << 8)); // the header chunk alone
    // Builds the body of a mono data chunk: the frame count and one offset, both high byte first,
    // then filler bytes. A count of 500 becomes 00 00 01 F4.
    auto data = [](u32 frames, u32 offset, size_t bytes) {
        std::vector<u8> p = {u8(frames >> 24), u8(frames >> 16), u8(frames >> 8), u8(frames),
                             u8(offset >> 24), u8(offset >> 16), u8(offset >> 8), u8(offset)};
        p.resize(8 + bytes, 0x11);
        return p;
    };
    struct Case {
        const char* what;
        std::vector<u8> file;
    };
    std::vector<Case> cases;
    {
        std::vector<u8> f = header;
        sndstream::AppendChunk("SCDl", data(500, 0x7FFFFFF0, 100), &f); // offset outside the chunk
        sndstream::AppendChunk("SCDl", data(0xFFFFFFFF, 0, 64), &f);    // frames beyond the data
        sndstream::AppendChunk("SCDl", {1, 2}, &f);                     // shorter than its table
        sndstream::AppendChunk("SCEl", {}, &f);
        cases.push_back({"data", f});
    }
    {
        std::vector<u8> f;
        sndstream::AppendChunk("SCHl", {'P', 'T', 0, 0, 0x82, 9, 1}, &f); // runs past its end
        sndstream::AppendChunk("SCDl", data(500, 0, 1000), &f);
        sndstream::AppendChunk("SCEl", {}, &f);
        cases.push_back({"header", f});
    }
    {
        std::vector<u8> f = header;
        sndstream::AppendChunk("SCDl", data(500, 0, 1000), &f);
        // The chunk's size field still counts the 300 bytes cut off, and no SCEl chunk follows to
        // end the stream.
        f.resize(f.size() - 300); // truncated inside a chunk
        cases.push_back({"truncated", f});
    }
    for (const Case& c : cases) {
        // All cases share one stream, so whatever the case before left unfinished is dropped
        // first.
        SNDSTRM_purge(m_Stream);
        ASSERT_GT(Queue(c.file, 0, c.file.size()), 0) << c.what;
        Run(200);
        SNDSTREAMSTATUS st;
        SNDSTRM_status(m_Stream, &st);
        SNDSTREAMCHANNEL* ch = SNDSTRMI_channel(m_Stream);
        bool quiet = SNDPKTPLAY_framesoutstanding(ch->player) <= 0;
        EXPECT_TRUE(quiet) << c.what;
    }
}

} // namespace

namespace {
// Returns the exit code, or -1 when the tool did not exit normally, as after a crash. The
// arguments reach the shell unquoted, so paths must not contain spaces.
int RunTool(const std::string& args) {
    std::string cmd = std::string(SNDSTREAM_TOOL) + " " + args + " 2>/dev/null";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

std::vector<u8> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), {});
}

TEST(SndstreamTool, BuildDumpBuildKeepsTheBytes) {
    // A folder of this process's own: other runs may share the temp folder.
    std::string dir = testing::TempDir() + "sndstream_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which writes the text out
    // before the tool reads it.
    std::ofstream(dir + "desc.txt")
        << "section pt pcm16\n  channels 2\n  length 3000\n  sample sine 440\n"
           "  block 1000\nend\nsection gstr xa\n  length 2000\n  sample chirp 100 4000\n"
           "section pt mt\n  unpack 2\n  length 1000\n  sample sine 300\nend\n"
           "chunk ABCD 0102\nbytes 53434400\n";
    ASSERT_EQ(RunTool("build " + dir + "desc.txt -o " + dir + "a.str"), 0);
    ASSERT_EQ(RunTool("dump " + dir + "a.str -o " + dir + "a.txt"), 0);
    ASSERT_EQ(RunTool("build " + dir + "a.txt -o " + dir + "b.str"), 0);
    std::vector<u8> a = ReadAll(dir + "a.str"), b = ReadAll(dir + "b.str");
    // ReadAll returns nothing for a missing file, and two empty files would compare equal. The
    // PCM16 section alone has 3000 * 2 * 2 = 12000 bytes, well over this limit.
    EXPECT_GT(a.size(), 6000u);
    EXPECT_EQ(a, b);
    std::ofstream(dir + "bad.txt") << "section pt pcm16\n  length 0\n";
    // Exit code 1 means the tool itself refused the input: a crash gives -1 here, and a shell that
    // cannot find the tool gives 127.
    for (const std::string& args :
         {"build " + dir + "missing.txt -o " + dir + "x", "build " + dir + " -o " + dir + "x",
          "build " + dir + "bad.txt -o " + dir + "x", "dump " + dir + "missing.str", std::string("frob x")})
        EXPECT_EQ(RunTool(args), 1) << args;
    std::filesystem::remove_all(dir);
}
} // namespace

// The folder is made by the global test environment, which runs before the first test. Until then
// the name is empty.
std::string SndDiscRoot();

namespace {
TEST_F(StreamTest, FilesOfAResourceFileStream) {
    // Two stream files in one resource file, queued one after the other.
    std::vector<s16> a = Chirp(4000, 300, 900), b = Chirp(3000, 500, 1500);
    std::vector<u8> fa, fb;
    for (auto [pcm, file] : {std::pair{&a, &fa}, std::pair{&b, &fb}}) {
        sndstream::Section s;
        s.channels = {*pcm};
        s.block = 1200;
        sndstream::AppendSection(s, file);
        sndstream::AppendChunk("SCEl", {}, file);
    }
    std::vector<terf::Entry> entries(2);
    std::string err;
    ASSERT_TRUE(terf::MakeEntry("a.str", fa, GCMP_NONE, &entries[0], &err)) << err;
    ASSERT_TRUE(terf::MakeEntry("b.str", fb, GCMP_NONE, &entries[1], &err)) << err;
    std::vector<u8> res;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions(), &res, &err)) << err;
    {
        // The inner scope closes the file, so all its bytes are written before ResOpenDevice opens
        // it.
        std::ofstream out(SndDiscRoot() + "/streams.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(res.data()), std::streamsize(res.size()));
    }
    void* file = ResOpenDevice("streams.dat", FILE_DEVICE_DEFAULT);
    ASSERT_NE(file, nullptr);
    StreamFile_t first = {file, 0}, second = {file, 1};
    ASSERT_GT(SNDSTRM_queuefile(m_Stream, 0, &first, 0), 0);
    ASSERT_GT(SNDSTRM_queuefile(m_Stream, 0, &second, 0), 0);
    // The resource file has entries 0 and 1 only, so index 7 must be refused when it is queued.
    StreamFile_t missing = {file, 7};
    EXPECT_EQ(SNDSTRM_queuefile(m_Stream, 0, &missing, 0), SND_ERR_NOOBJECT);
    // The disc thread answers in its own time, which a loaded machine
    // stretches: play on until `done` (the checks after each say what failed).
    std::vector<s16> out;
    // Tests done before each batch of frames and gives up after testwait::kBound. The short sleep
    // lets the disc thread work between batches.
    auto playUntil = [&](u32 frames, auto done) {
        auto end = std::chrono::steady_clock::now() + testwait::kBound;
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::vector<s16> more = Run(frames);
            out.insert(out.end(), more.begin(), more.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    f32 g = 0.0f;
    // Runs single frames so that the gain is read soon after the voice starts. While there is no
    // voice, g stays 0 and the loop goes on.
    playUntil(1, [&] {
        SNDSTREAMCHANNEL* ch = SNDSTRMI_channel(m_Stream);
        if (ch->handle >= 0)
            g = sndmix.voice[SNDVOICEI_get(ch->handle) - sndgs.opts.set.dspvoices].drytarget[0];
        return g != 0.0f;
    });
    ASSERT_GT(g, 0.0f);
    std::vector<s16> more = Run(300);
    out.insert(out.end(), more.begin(), more.end());
    std::vector<f32> wa(a.begin(), a.end()), wb(b.begin(), b.end());
    s32 da = Find(out, wa, g, 0, 0);
    ASSERT_GE(da, 0);
    // Same format: the second file follows the first without a restart; a
    // late delivery leaves a gap of silence.
    s32 db = -1;
    // Each try searches all the output after the first file again, as the match may lie across two
    // batches. On a timeout db stays -1 and the next check fails.
    playUntil(100, [&] { return (db = Find(out, wb, g, 0, size_t(da) + a.size())) >= 0; });
    ASSERT_GE(db, da + s32(a.size()));
    for (s32 i = da + s32(a.size()); i < db; i++)
        ASSERT_EQ(out[size_t(i)], 0) << i;
    // Every request is answered: the last may still be on the disc thread
    // of a loaded machine when the second file is heard.
    SNDSTREAMSTATUS st;
    playUntil(10, [&] {
        SNDSTRM_status(m_Stream, &st);
        return st.outstandingrequests == 0;
    });
    EXPECT_EQ(st.outstandingrequests, 0);
    // Closed after the wait above, since a request still being read needs the open file.
    ResClose(file);
}
} // namespace
