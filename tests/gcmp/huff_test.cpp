// "HUFF": header, rank-built tree, bit order, and the streams it refuses.
#include "gcmptest.h"

namespace {

TEST_F(GCmpTest, HuffCodesByRank) {
    // b (one occurrence) ranks before a (two): b left, a right, so a a b is
    // the bits 1 1 0, packed from the low bit.
    const Bytes stream = MustCompress(GCMP_HUFFMAN, FromText("aab"));
    EXPECT_EQ(stream, (Bytes{0, 0, 0, 3, 0, 2, 'b', 'a', 0x03}));
    EXPECT_EQ(Decompress(GCMP_HUFFMAN, stream, 3).data, FromText("aab"));
    // Equal counts: the symbol that reached its count last comes first.
    EXPECT_EQ(MustCompress(GCMP_HUFFMAN, FromText("abab")), (Bytes{0, 0, 0, 4, 0, 2, 'b', 'a', 0x05}));
}

TEST_F(GCmpTest, HuffSingleSymbolAndEmptyInput) {
    const Bytes stream = MustCompress(GCMP_HUFFMAN, Bytes(1000, 'z'));
    EXPECT_EQ(stream, (Bytes{0, 0, 0x03, 0xE8, 0, 1, 'z'})); // no code bits at all
    EXPECT_EQ(Decompress(GCMP_HUFFMAN, stream, 1000).data, Bytes(1000, 'z'));
    const Bytes empty = MustCompress(GCMP_HUFFMAN, {});
    EXPECT_EQ(empty, (Bytes{0, 0, 0, 0, 0, 0}));
    JobResult r = Decompress(GCMP_HUFFMAN, empty, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(r.data.empty());
}

TEST_F(GCmpTest, HuffRefusesBadHeaders) {
    struct Case {
        const char* name;
        Bytes stream;
        u32 room, status;
    } cases[] = {
        {"short header", {0, 0, 0, 1, 0}, 16, GCMP_ERR_CORRUPT},
        {"symbols missing", {0, 0, 0, 1, 0, 3, 'a', 'b'}, 16, GCMP_ERR_CORRUPT},
        {"more than 256 symbols", {0, 0, 0, 1, 1, 1, 'a'}, 16, GCMP_ERR_CORRUPT},
        {"bytes but no symbols", {0, 0, 0, 1, 0, 0}, 16, GCMP_ERR_CORRUPT},
        {"code bits missing", {0, 0, 0, 9, 0, 2, 'a', 'b', 0xFF}, 16, GCMP_ERR_CORRUPT},
        {"size beyond the output", {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 'a'}, 4096, GCMP_ERR_OUTPUTFULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decompress(GCMP_HUFFMAN, c.stream, c.room).status, c.status) << c.name;
}

// Large streams decode in lanes that start at guessed code boundaries; the
// bytes are the same whether the lanes are used (noise, the mix), skipped
// (a code of one bit), or given up (bytes after the code bits), and a
// truncated stream is still refused.
TEST_F(GCmpTest, HuffLargeStreamsDecodeTheSameEveryWay) {
    Bytes skewed(300000, 'a');
    for (size_t i = 0; i < skewed.size(); i += 7)
        skewed[i] = u8('b' + i % 20);
    const Bytes* const inputs[] = {&Samples()[3].data, &Samples().back().data, &skewed};
    for (const Bytes* data : inputs) {
        Bytes stream = MustCompress(GCMP_HUFFMAN, *data);
        JobResult r = Decompress(GCMP_HUFFMAN, stream, data->size());
        EXPECT_EQ(r.status, 0u) << data->size();
        EXPECT_TRUE(r.data == *data) << data->size();
        Bytes padded = stream;
        padded.insert(padded.end(), stream.size() / 2, 0xA5);
        r = Decompress(GCMP_HUFFMAN, padded, data->size());
        EXPECT_EQ(r.status, 0u) << data->size();
        EXPECT_TRUE(r.data == *data) << data->size();
        stream.resize(stream.size() - stream.size() / 3);
        EXPECT_EQ(Decompress(GCMP_HUFFMAN, stream, data->size()).status, GCMP_ERR_CORRUPT) << data->size();
    }
}

} // namespace
