// "HUFF": header, rank-built tree, bit order, and the streams it refuses.
#include "gcmptest.h"

#include <algorithm>
#include <functional>
#include <random>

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
// bytes are the same whether the lanes are used (noise, the mix, blocks of
// noise and of a few bytes, records whose tags repeat), skipped (a code of
// one bit), or given up (bytes after the code bits), and a truncated stream
// is still refused.
TEST_F(GCmpTest, HuffLargeStreamsDecodeTheSameEveryWay) {
    Bytes skewed(300000, 'a');
    for (size_t i = 0; i < skewed.size(); i += 7)
        skewed[i] = u8('b' + i % 20);
    std::mt19937 rng(5);
    Bytes blocks(400000);
    for (size_t i = 0; i < blocks.size(); i++)
        blocks[i] = (i / 4096) % 4 == 3 ? u8('a' + rng() % 16) : u8(rng());
    Bytes records(400000);
    for (size_t i = 0; i < records.size(); i++)
        records[i] = i % 16 < 4 ? u8("REC1"[i % 16]) : u8(rng());
    const Bytes* const inputs[] = {&Samples()[3].data, &Samples().back().data, &skewed, &blocks, &records};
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
        for (size_t cut : {size_t(9), stream.size() / 3}) {
            const Bytes cutStream(stream.begin(), stream.end() - long(cut));
            EXPECT_EQ(Decompress(GCMP_HUFFMAN, cutStream, data->size()).status, GCMP_ERR_CORRUPT)
                << data->size() << " less " << cut;
        }
    }
}

struct Node {
    int left = -1, right = -1;
    u8 symbol = 0;
};

// The tree as the format describes it, from the rank list; answers the root.
int ReferenceTree(const Bytes& symbols, std::vector<Node>& nodes) {
    std::vector<std::pair<u32, int>> list; // (weight, node), ascending
    auto insert = [&list](u32 w, int n) {
        size_t at = 0;
        while (at < list.size() && list[at].first < w)
            at++;
        list.insert(list.begin() + long(at), {w, n});
    };
    for (size_t i = 0; i < symbols.size(); i++) {
        nodes.push_back({-1, -1, symbols[i]});
        insert(u32(i), int(i));
    }
    while (list.size() >= 2) {
        const auto a = list[0], b = list[1];
        list.erase(list.begin(), list.begin() + 2);
        nodes.push_back({a.second, b.second, 0});
        insert(a.first + b.first, int(nodes.size() - 1));
    }
    return list[0].second;
}

// The decoder as the format describes it: the tree, then one bit at a time
// from the low end of each byte. Answers every whole code the bits hold.
Bytes ReferenceDecode(const Bytes& symbols, const Bytes& bits) {
    std::vector<Node> nodes;
    const int root = ReferenceTree(symbols, nodes);
    Bytes out;
    int node = root;
    for (size_t i = 0; i < bits.size() * 8; i++) {
        const Node& n = nodes[size_t(node)];
        node = (bits[i / 8] >> (i % 8)) & 1 ? n.right : n.left;
        if (nodes[size_t(node)].left < 0) {
            out.push_back(nodes[size_t(node)].symbol);
            node = root;
        }
    }
    return out;
}

// Decodes the symbols' codes in `bits` as a stream of n bytes, against the
// reference's first n.
void ExpectAsReference(const Bytes& symbols, const Bytes& bits, size_t n, const char* what) {
    const Bytes expect = ReferenceDecode(symbols, bits);
    ASSERT_LE(n, expect.size()) << what;
    const size_t k = symbols.size();
    Bytes stream = {u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n), u8(k >> 8), u8(k)};
    stream.insert(stream.end(), symbols.begin(), symbols.end());
    stream.insert(stream.end(), bits.begin(), bits.end());
    const JobResult r = Decompress(GCMP_HUFFMAN, stream, n);
    EXPECT_EQ(r.status, 0u) << what << " k " << k << " bits " << bits.size() * 8 << " bytes " << n;
    EXPECT_TRUE(r.data == Bytes(expect.begin(), expect.begin() + long(n)))
        << what << " k " << k << " bits " << bits.size() * 8 << " bytes " << n;
}

// Any bits are a run of codes (the tree is complete), so random bits under
// every shape of tree, small and large enough for the lanes, decode as the
// reference does: all their codes, or fewer with bits left over.
TEST_F(GCmpTest, HuffRandomBitsDecodeAsTheReferenceDoes) {
    std::mt19937 rng(97);
    for (u32 k : {2u, 3u, 7u, 17u, 31u, 32u, 64u, 100u, 200u, 255u, 256u}) {
        Bytes symbols(256);
        for (u32 i = 0; i < 256; i++)
            symbols[i] = u8(i);
        std::shuffle(symbols.begin(), symbols.end(), rng);
        symbols.resize(k);
        for (size_t size : {size_t(40), size_t(150000)}) {
            Bytes bits(size);
            for (u8& b : bits)
                b = u8(rng());
            const size_t all = ReferenceDecode(symbols, bits).size();
            ExpectAsReference(symbols, bits, all, "random, all codes");
            ExpectAsReference(symbols, bits, all - all / 3, "random, bits left over");
        }
    }
    // 256 symbols take codes of 7 to 15 bits, the two longest a pair apart in
    // their last bit only: streams where every third code is one of them,
    // small and large, in runs and alone.
    Bytes symbols(256);
    for (u32 i = 0; i < 256; i++)
        symbols[i] = u8(i);
    std::shuffle(symbols.begin(), symbols.end(), rng);
    std::vector<Node> nodes;
    std::vector<std::pair<u32, u32>> codes(256); // (code, length) by symbol
    const std::function<void(int, u32, u32)> walk = [&](int n, u32 code, u32 len) {
        if (nodes[size_t(n)].left < 0) {
            codes[nodes[size_t(n)].symbol] = {code, len};
            return;
        }
        walk(nodes[size_t(n)].left, code, len + 1);
        walk(nodes[size_t(n)].right, code | (1u << len), len + 1);
    };
    walk(ReferenceTree(symbols, nodes), 0, 0);
    const u8 pair[2] = {symbols[0], symbols[1]};
    ASSERT_EQ(codes[pair[0]].second, 15u);
    ASSERT_EQ(codes[pair[1]].second, 15u);
    for (size_t size : {size_t(40), size_t(150000)}) {
        Bytes bits;
        u64 acc = 0;
        u32 count = 0;
        while (bits.size() < size) {
            const u32 r = rng() % 6;
            const u8 sym = r < 2 ? pair[r] : u8(rng());
            acc |= u64(codes[sym].first) << count;
            count += codes[sym].second;
            for (; count >= 8; count -= 8, acc >>= 8)
                bits.push_back(u8(acc));
        }
        const size_t all = ReferenceDecode(symbols, bits).size();
        ExpectAsReference(symbols, bits, all, "pair codes, all");
        ExpectAsReference(symbols, bits, all - all / 3, "pair codes, bits left over");
    }
    // Four symbols take codes of 1, 2, 3 and 3 bits (ones: the 1-bit code,
    // zeros: a 3-bit one). An eighth of ones then zeros: the first lane's
    // codes outnumber twice its share, and the lanes in the zeros keep off
    // step with the true codes for good.
    Bytes skewed(150000, 0);
    std::fill(skewed.begin(), skewed.begin() + long(skewed.size() / 8), u8(0xFF));
    ExpectAsReference({'a', 'b', 'c', 'd'}, skewed, ReferenceDecode({'a', 'b', 'c', 'd'}, skewed).size(),
                      "skewed");
}

} // namespace
