/*
 * Drives the codecs in two ways whose results tests can compare: a whole job in one call, or a
 * loop that feeds input and drains output as the job's state asks. Both pass the codec buffers
 * owned here and fold the outcome into a JobResult. The sample inputs are built on first use and
 * then shared.
 */
#include "gcmptest.h"

#include "System.h"

#include <algorithm>
#include <random>

namespace {

JobResult Run(bool compress, u32 id, const Bytes& in, size_t room) {
    // The spare byte keeps the vector non-empty, so data() is a real pointer even for room 0;
    // dst.Size leaves it out.
    Bytes out(room + 1);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(in.data());
    src.Size = u32(in.size());
    dst.pData = out.data();
    dst.Size = u32(room);
    const u32 status = compress ? GCmpCompress(id, &src, &dst) : GCmpDecompress(id, &src, &dst);
    // The codec leaves its output length in dst.Size.
    out.resize(dst.Size);
    return {status, out};
}

} // namespace

JobResult Compress(u32 id, const Bytes& in, size_t room) {
    return Run(true, id, in, room);
}
JobResult Decompress(u32 id, const Bytes& in, size_t room) {
    return Run(false, id, in, room);
}

Bytes MustCompress(u32 id, const Bytes& in) {
    JobResult r = Compress(id, in, in.size() * 3 + 4096);
    EXPECT_EQ(r.status, 0u) << "codec " << id;
    return r.data;
}

Bytes FromText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Tests pick samples by index (3 noise, 4 text, 5 mix), so the order must stay.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::mt19937 rng(12345);
        Bytes runs;
        // Run lengths go 1, 38, 75 and so on, and every third run is '!'.
        for (u32 i = 0; i < 40; i++)
            runs.insert(runs.end(), (i * 37) % 300 + 1, u8(i % 3 ? 'A' + i : '!'));
        Bytes noise(65536);
        for (u8& b : noise)
            b = u8(rng());
        std::string text;
        for (u32 i = 0; text.size() < 100000; i++)
            text += "Lap " + std::to_string(i % 61) + ": the pace car leaves the track, green flag, car " +
                    std::to_string((i * 7) % 13) + " takes the lead.\n";
        Bytes mix;
        while (mix.size() < (1u << 20)) {
            mix.insert(mix.end(), text.begin(), text.begin() + rng() % 5000);
            mix.insert(mix.end(), noise.begin(), noise.begin() + rng() % 3000);
            mix.insert(mix.end(), rng() % 600, u8(rng()));
        }
        // The last round usually overshoots, so cut to exactly 1 MB.
        mix.resize(1u << 20);
        return std::vector<Sample>{{"empty", {}},    {"one byte", {0x21}},     {"runs", runs},
                                   {"noise", noise}, {"text", FromText(text)}, {"1 MB mix", mix}};
    }();
    return samples;
}

JobResult RunBlocks(u32 id, GCmpDirection_t direction, const Bytes& in, size_t inBlock, size_t outSize,
                    size_t outBlock) {
    Bytes out(outBlock ? outBlock : outSize);
    GCmpBlock_t src{}, dst{};
    dst.pData = out.data();
    dst.Size = u32(out.size());
    dst.IsLast = outBlock == 0;
    GCmpInfo_t* job = GCmpBlockStart(id, direction, &src, &dst);
    if (!job) return {SysGetLastError(), {}};
    Bytes produced, block;
    size_t pos = 0;
    // Starting here makes the loop supply a block before the first process call.
    GCmpState_t state = GCMP_STATE_NEEDINPUT;
    for (;;) {
        if (state == GCMP_STATE_NEEDINPUT) {
            // Testing IsLast as well lets empty input through once, as an empty last block.
            if (pos == in.size() && src.IsLast) break; // asked for input after the last block
            const size_t n = std::min(inBlock, in.size() - pos);
            // Each block in a buffer of its own, as the disc's reads come:
            // nothing before it may be read.
            block.assign(in.begin() + pos, in.begin() + pos + n);
            src.pData = block.data();
            src.Size = u32(n);
            src.Cursor = 0;
            // Ten bytes in blocks of four arrive as 4, 4 and 2, the third marked last.
            src.IsLast = pos + n == in.size();
            pos += n;
        }
        state = GCmpBlockProcess(job);
        // The finishing call may leave a partly filled block, so it is drained too.
        if (outBlock && (state == GCMP_STATE_FLUSHOUTPUT || state == GCMP_STATE_FINISHED)) {
            produced.insert(produced.end(), out.begin(), out.begin() + dst.Cursor);
            dst.Cursor = 0;
        }
        if (state == GCMP_STATE_FINISHED || state == GCMP_STATE_ERROR) break;
        if (state == GCMP_STATE_FLUSHOUTPUT && !outBlock) break;
    }
    if (!outBlock) produced.assign(out.begin(), out.begin() + dst.Cursor);
    GCmpBlockStop(job);
    u32 status = 0;
    if (state == GCMP_STATE_ERROR)
        status = SysGetLastError();
    else if (state != GCMP_STATE_FINISHED)
        status = state == GCMP_STATE_FLUSHOUTPUT ? GCMP_ERR_OUTPUTFULL : GCMP_ERR_CORRUPT;
    return {status, produced};
}
