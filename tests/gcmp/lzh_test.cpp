// "LZH1": hand-made streams, block-by-block jobs in both directions, jobs on
// two threads, and the streams it refuses.
#include "gcmptest.h"

#include "System.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

u32 Adler(const Bytes& data) {
    u32 a = 1, b = 0;
    for (u8 c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Writes a block header with the given code lengths and answers each used
// symbol's canonical code as {code, length}.
struct Codes {
    std::map<u32, std::pair<u32, u32>> lit, dist;
};
Codes PutBlockHeader(BitWriter* w, const std::map<u32, u32>& litLens, const std::map<u32, u32>& distLens) {
    Codes codes;
    auto put = [w](const std::map<u32, u32>& lens, u32 n, std::map<u32, std::pair<u32, u32>>* out) {
        u32 count[16] = {}, next[16] = {};
        for (auto& [sym, len] : lens)
            count[len]++;
        for (u32 len = 2; len < 16; len++)
            next[len] = (next[len - 1] + count[len - 1]) << 1;
        for (u32 sym = 0; sym < n; sym++) {
            auto it = lens.find(sym);
            const u32 len = it == lens.end() ? 0 : it->second;
            w->Put(len, 4);
            if (len) (*out)[sym] = {next[len]++, len};
        }
    };
    w->Put(0, 1);
    put(litLens, 285, &codes.lit);
    put(distLens, 30, &codes.dist);
    return codes;
}

void PutEnd(BitWriter* w, u32 adler) {
    w->Put(1, 1);
    w->Put(adler, 32);
    w->PadToByte();
}

// "x", then symbol `lengthSym` (no extra bits) at distance 1, then the block end.
Bytes RepeatStream(u32 lengthSym, bool leadingLiteral, u32 adler) {
    BitWriter w;
    Codes c = PutBlockHeader(&w, {{'x', 2}, {256, 2}, {lengthSym, 1}}, {{0, 1}, {1, 1}});
    auto put = [&w](std::pair<u32, u32> code) { w.Put(code.first, code.second); };
    if (leadingLiteral) put(c.lit['x']);
    put(c.lit[lengthSym]);
    put(c.dist[0]);
    put(c.lit[256]);
    PutEnd(&w, adler);
    return w.Data();
}

TEST_F(GCmpTest, LzhHandMadeStreams) {
    // The end flag alone: the checksum of nothing, then padding.
    const Bytes endOnly = {0x80, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(MustCompress(GCMP_LZH, {}), endOnly);
    JobResult r = Decompress(GCMP_LZH, endOnly, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(r.data.empty());

    struct Case {
        const char* name;
        u32 lengthSym;
        size_t repeats;
    } cases[] = {{"length 10 (symbol 264)", 264, 11}, {"symbol 284 is 227 bytes, no extra bits", 284, 228}};
    for (const Case& c : cases) {
        const Bytes want(c.repeats, 'x');
        r = Decompress(GCMP_LZH, RepeatStream(c.lengthSym, true, Adler(want)), want.size());
        EXPECT_EQ(r.status, 0u) << c.name;
        EXPECT_EQ(r.data, want) << c.name;
    }
}

// Bytes that do not compress go out as blocks whose 8-bit literal codes are
// the bytes themselves (the byte 0xFF and the block end take 9 bits), and
// such a block decodes at any bit offset, 0xFF bytes and all.
TEST_F(GCmpTest, LzhNoiseTravelsAsItsOwnCode) {
    const Sample& noise = Samples()[3];
    ASSERT_EQ(std::string(noise.name), "noise");
    const Bytes stream = MustCompress(GCMP_LZH, noise.data);
    EXPECT_LE(stream.size(), noise.data.size() + noise.data.size() / 64);
    size_t bit = 0;
    auto get = [&](u32 n) {
        u32 v = 0;
        for (; n--; bit++)
            v = (v << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    EXPECT_EQ(get(1), 0u);
    for (u32 sym = 0; sym < 285; sym++)
        EXPECT_EQ(get(4), sym < 255 ? 8u : sym <= 256 ? 9u : 0u) << "symbol " << sym;

    std::mt19937 rng(7);
    Bytes want(3000);
    for (u8& b : want)
        b = rng() % 4 ? u8(rng()) : 0xFF;
    std::map<u32, u32> raw;
    for (u32 sym = 0; sym <= 256; sym++)
        raw[sym] = sym < 255 ? 8 : 9;
    for (u32 shift = 0; shift < 8; shift++) {
        // A first block of `shift` one-bit literals "x" moves the second off the byte.
        BitWriter w;
        Codes c = PutBlockHeader(&w, {{'x', 1}, {256, 1}}, {{0, 1}, {1, 1}});
        Bytes full(shift, 'x');
        for (u32 i = 0; i < shift; i++)
            w.Put(c.lit['x'].first, 1);
        w.Put(c.lit[256].first, 1);
        c = PutBlockHeader(&w, raw, {{0, 1}, {1, 1}});
        for (u8 b : want)
            w.Put(c.lit[b].first, c.lit[b].second);
        w.Put(c.lit[256].first, c.lit[256].second);
        full.insert(full.end(), want.begin(), want.end());
        PutEnd(&w, Adler(full));
        const JobResult r = Decompress(GCMP_LZH, w.Data(), full.size());
        EXPECT_EQ(r.status, 0u) << "shift " << shift;
        EXPECT_TRUE(r.data == full) << "shift " << shift;
    }
}

TEST_F(GCmpTest, LzhRefusesDamagedStreams) {
    const Bytes want(11, 'x');
    BitWriter unused, oversubscribed;
    PutBlockHeader(&unused, {{'x', 2}, {256, 2}}, {{0, 1}});
    unused.Put(0, 2); // no symbol has the code 00
    PutBlockHeader(&oversubscribed, {{'x', 1}, {256, 1}, {264, 1}}, {{0, 1}});
    Bytes endOnly = {0x80, 0x00, 0x00, 0x00, 0x80};
    const Bytes whole = RepeatStream(264, true, Adler(want));
    const Bytes truncated(whole.begin(), whole.end() - 3);
    struct Case {
        const char* name;
        Bytes stream;
        size_t room;
        u32 status;
    } cases[] = {
        {"checksum of other data", RepeatStream(264, true, Adler(want) ^ 1), 11, GCMP_ERR_CHECKSUM},
        {"match before the output starts", RepeatStream(264, false, 1), 11, GCMP_ERR_CORRUPT},
        {"more data than the output holds", RepeatStream(264, true, Adler(want)), 10, GCMP_ERR_OUTPUTFULL},
        {"unused code", unused.Data(), 11, GCMP_ERR_CORRUPT},
        {"over-subscribed code", oversubscribed.Data(), 11, GCMP_ERR_CORRUPT},
        {"truncated trailer", truncated, 11, GCMP_ERR_CORRUPT},
        {"nothing at all", {}, 11, GCMP_ERR_CORRUPT},
        {"end flag without checksum", {0x80}, 11, GCMP_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decompress(GCMP_LZH, c.stream, c.room).status, c.status) << c.name;
        // Fed byte by byte the resumable path comes to the same answer.
        EXPECT_EQ(RunBlocks(GCMP_LZH, GCMP_DECOMPRESS, c.stream, 1, c.room, 0).status, c.status) << c.name;
    }
}

// Every split of the input, into whole or drained output, gives the same
// result, and the encoder writes the same stream however its input comes.
TEST_F(GCmpTest, LzhBlockSplitsDoNotMatter) {
    for (const Sample& s : Samples()) {
        if (s.data.size() > 200000) continue; // the 1 MB mix is covered by the larger splits below
        const Bytes stream = MustCompress(GCMP_LZH, s.data);
        for (size_t split :
             {size_t(1), size_t(2), size_t(3), size_t(5), size_t(64), size_t(4097), stream.size()}) {
            JobResult direct = RunBlocks(GCMP_LZH, GCMP_DECOMPRESS, stream, split, s.data.size(), 0);
            EXPECT_EQ(direct.status, 0u) << s.name << " split " << split;
            EXPECT_TRUE(direct.data == s.data) << s.name << " split " << split;
            JobResult drained = RunBlocks(GCMP_LZH, GCMP_DECOMPRESS, stream, split, 0, 1000);
            EXPECT_EQ(drained.status, 0u) << s.name << " split " << split;
            EXPECT_TRUE(drained.data == s.data) << s.name << " split " << split;
        }
        for (size_t split : {size_t(1), size_t(100), size_t(4096), s.data.size() + 1}) {
            JobResult enc = RunBlocks(GCMP_LZH, GCMP_COMPRESS, s.data, split, 0, 333);
            EXPECT_EQ(enc.status, 0u) << s.name << " split " << split;
            EXPECT_TRUE(enc.data == stream) << s.name << " split " << split;
        }
    }
    const Sample& mix = Samples().back();
    const Bytes stream = MustCompress(GCMP_LZH, mix.data);
    EXPECT_TRUE(RunBlocks(GCMP_LZH, GCMP_DECOMPRESS, stream, 32768, mix.data.size(), 0).data == mix.data);
    EXPECT_TRUE(RunBlocks(GCMP_LZH, GCMP_DECOMPRESS, stream, 32768, 0, 40000).data == mix.data);
    EXPECT_TRUE(RunBlocks(GCMP_LZH, GCMP_COMPRESS, mix.data, 32768, 0, 32768).data == stream);
}

// The disc thread decompresses block by block while the main thread starts
// jobs of its own: two jobs whose blocks alternate strictly, one on each thread.
TEST_F(GCmpTest, LzhJobsOnTwoThreadsInterleave) {
    const Bytes& a = Samples()[4].data;
    const Bytes& b = Samples()[5].data;
    const Bytes streams[2] = {MustCompress(GCMP_LZH, a), MustCompress(GCMP_LZH, b)};
    const size_t sizes[2] = {a.size(), b.size()};
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    bool done[2] = {false, false};
    Bytes out[2];
    GCmpState_t last[2] = {};
    auto run = [&](int me) {
        Bytes buffer(sizes[me]);
        GCmpBlock_t src{}, dst{};
        dst.pData = buffer.data();
        dst.Size = u32(buffer.size());
        dst.IsLast = 1;
        GCmpInfo_t* job = nullptr;
        size_t pos = 0;
        GCmpState_t state = GCMP_STATE_NEEDINPUT;
        for (;;) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return turn == me || done[1 - me]; });
            lock.unlock();
            if (!job) job = GCmpBlockStart(GCMP_LZH, GCMP_DECOMPRESS, &src, &dst);
            const size_t n = std::min<size_t>(1000, streams[me].size() - pos);
            src.pData = const_cast<u8*>(streams[me].data()) + pos;
            src.Size = u32(n);
            src.Cursor = 0;
            src.IsLast = pos + n == streams[me].size();
            pos += n;
            state = GCmpBlockProcess(job);
            const bool finished = state != GCMP_STATE_NEEDINPUT;
            lock.lock();
            turn = 1 - me;
            if (finished) done[me] = true;
            cv.notify_all();
            if (finished) break;
        }
        GCmpBlockStop(job);
        out[me] = buffer;
        last[me] = state;
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(last[0], GCMP_STATE_FINISHED);
    EXPECT_EQ(last[1], GCMP_STATE_FINISHED);
    EXPECT_TRUE(out[0] == a);
    EXPECT_TRUE(out[1] == b);
}

TEST_F(GCmpTest, LzhJobOutlivesModuleShutdown) {
    const Bytes& text = Samples()[4].data;
    const Bytes stream = MustCompress(GCMP_LZH, text);
    Bytes buffer(text.size());
    GCmpBlock_t src{}, dst{};
    dst.pData = buffer.data();
    dst.Size = u32(buffer.size());
    dst.IsLast = 1;
    GCmpInfo_t* job = GCmpBlockStart(GCMP_LZH, GCMP_DECOMPRESS, &src, &dst);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(GCmpShutdown(), 0x150002u); // the codec refuses while its job runs
    src.pData = const_cast<u8*>(stream.data());
    src.Size = u32(stream.size());
    src.IsLast = 1;
    EXPECT_EQ(GCmpBlockProcess(job), GCMP_STATE_FINISHED);
    GCmpBlockStop(job);
    EXPECT_TRUE(buffer == text);
    EXPECT_EQ(GCmpInit(0), 0x150001u); // the codec itself never stopped
    EXPECT_TRUE(GCmpIsActive());
}

} // namespace
