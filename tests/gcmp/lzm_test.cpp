// "LZM1": the byte and bit variants, chunking, and checked matches.
#include "gcmptest.h"

namespace {

// Bit items of variants 2 and 3.
void PutLiterals(BitWriter* w, const char* text) {
    const u32 n = u32(std::char_traits<char>::length(text));
    w->Put(1, 1);
    w->Put(n, 7);
    for (u32 i = 0; i < n; i++)
        w->Put(u8(text[i]), 8);
}
void PutLength(BitWriter* w, u32 zeros, u32 extra) {
    w->Put(0, 1);
    w->Put(1, zeros + 1); // zeros, then the ending 1
    w->Put(extra, zeros);
}
void PutEnd(BitWriter* w) {
    w->Put(0, 1);
    w->Put(0, 7);
    w->Put(1, 1); // read after seven zeros, whatever it is
}

TEST_F(GCmpTest, LzmByteItems) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* text;
    } cases[] = {
        {"literals then a match", {0x00, 0x83, 'A', 'B', 'C', 0x02, 0x03, 0x00, 0x00}, "ABCAB"},
        {"distance 1 repeats", {0x00, 0x81, 'x', 0x05, 0x01, 0x00, 0x00}, "xxxxxx"},
        {"empty literal runs", {0x00, 0x80, 0x82, 'h', 'i', 0x80, 0x00}, "hi"},
        {"chunked, padded with empty runs", {0x01, 0, 0, 0, 8, 0x81, 'q', 0x80, 0x81, 'r', 0x00}, "qr"},
    };
    for (const Case& c : cases) {
        const Bytes want = FromText(c.text);
        JobResult r = Decompress(GCMP_LZM, c.stream, want.size());
        EXPECT_EQ(r.status, 0u) << c.name;
        EXPECT_EQ(r.data, want) << c.name;
    }
    EXPECT_EQ(MustCompress(GCMP_LZM, {}), (Bytes{0x00, 0x00}));
    // The encoder takes a match where it saves bytes; a 3-byte match between
    // literals would cost as much as they do and split their run.
    EXPECT_EQ(MustCompress(GCMP_LZM, FromText("abcabcabc")),
              (Bytes{0x00, 0x83, 'a', 'b', 'c', 0x06, 0x03, 0x00, 0x00}));
    EXPECT_EQ(MustCompress(GCMP_LZM, FromText("abcXabcY")),
              (Bytes{0x00, 0x88, 'a', 'b', 'c', 'X', 'a', 'b', 'c', 'Y', 0x00}));
}

TEST_F(GCmpTest, LzmBitItems) {
    // Variant 2: "AB", a length-3 match (bits 0 1) at distance 2, a length-5
    // match (bits 0 0 1 1) at distance 1, then the end.
    BitWriter w;
    w.Put(2, 8);
    PutLiterals(&w, "AB");
    PutLength(&w, 0, 0);
    // p = 2: b = 2, u = 4 - 3 = 1; d = 1 bit, and as d >= u one more:
    // (1 * 2 + 1) - 1 = 2.
    w.Put(0x3, 2);
    PutLength(&w, 1, 1);
    // p = 5: b = 3, u = 8 - 6 = 2; d = 2 bits = 1, below u.
    w.Put(1, 2);
    PutEnd(&w);
    JobResult r = Decompress(GCMP_LZM, w.Data(), 10);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, FromText("ABABAAAAAA"));
}

TEST_F(GCmpTest, LzmChunkedBitStream) {
    // Variant 3 with 7-byte (56-bit) chunks; the header counts toward the
    // first. Once an item leaves fewer than 8 bits of its chunk, the reader
    // skips them and goes on at the next chunk.
    BitWriter w;
    w.Put(3, 8);
    w.Put(7, 32);
    PutLiterals(&w, "Z"); // bits 40-56: chunk 0 is full
    PutLiterals(&w, "Y"); // chunk 1: 40 bits left
    PutLiterals(&w, "X"); // 24 left
    PutLength(&w, 0, 0);  // length 3; p = 3: b = 2, u = 0, so d = 2 bits: 0 1 is distance 1
    w.Put(1, 2);          // 20 left
    PutLiterals(&w, "W"); // 4 left: padding
    w.Put(0xA, 4);
    PutEnd(&w); // chunk 2
    JobResult r = Decompress(GCMP_LZM, w.Data(), 7);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, FromText("ZYXXXXW"));
    // An item that runs over its chunk's end is refused.
    BitWriter bad;
    bad.Put(3, 8);
    bad.Put(6, 32);
    PutLiterals(&bad, "Z"); // 56 bits, past a 48-bit chunk
    PutEnd(&bad);
    EXPECT_EQ(Decompress(GCMP_LZM, bad.Data(), 7).status, GCMP_ERR_CORRUPT);
}

TEST_F(GCmpTest, LzmBitVariantsDecodeAsTheByteStream) {
    // The encoder's items rewritten as bits: long streams go through the
    // bit variants' fast path, chunked ones (the smallest chunk and an odd
    // one) through its item-by-item chunk checks, and the stream's end
    // through the checked reader.
    for (const Sample& s : Samples()) {
        const Bytes bytes = MustCompress(GCMP_LZM, s.data);
        for (u32 chunk : {0u, 134u, 4099u}) {
            const Bytes bits = GCmpHostLzmToBits(bytes.data(), u32(bytes.size()), chunk);
            ASSERT_FALSE(bits.empty()) << s.name << ", chunk " << chunk;
            const JobResult r = Decompress(GCMP_LZM, bits, s.data.size());
            EXPECT_EQ(r.status, 0u) << s.name << ", chunk " << chunk;
            EXPECT_TRUE(r.data == s.data) << s.name << ", chunk " << chunk;
            if (s.data.size() < 1000) continue;
            const Bytes cut(bits.begin(), bits.begin() + bits.size() / 2);
            EXPECT_EQ(Decompress(GCMP_LZM, cut, s.data.size()).status, GCMP_ERR_CORRUPT) << s.name;
            EXPECT_EQ(Decompress(GCMP_LZM, bits, s.data.size() - 1).status, GCMP_ERR_OUTPUTFULL) << s.name;
        }
    }
}

TEST_F(GCmpTest, LzmBitFastPathRefusesBadItems) {
    // Bad items with a long stream after them, where the fast path reads.
    const std::string run(127, 'x');
    auto longTail = [&](BitWriter* w) {
        for (int i = 0; i < 4; i++)
            PutLiterals(w, run.c_str());
        PutEnd(w);
    };
    BitWriter zeroDistance;
    zeroDistance.Put(2, 8);
    PutLiterals(&zeroDistance, "A");
    PutLength(&zeroDistance, 0, 0);
    zeroDistance.Put(0, 1); // one byte produced: a distance of one bit, here 0
    longTail(&zeroDistance);
    // The same past the first items, where the loop over the first 64 KB
    // reads it: after 127 bytes the code has 7 bits, all of them here.
    BitWriter zeroInWindow;
    zeroInWindow.Put(2, 8);
    PutLiterals(&zeroInWindow, run.c_str());
    PutLength(&zeroInWindow, 0, 0);
    zeroInWindow.Put(0, 7);
    longTail(&zeroInWindow);
    // The same after a full window, where every distance is 16 bits.
    BitWriter zeroAfterWindow;
    zeroAfterWindow.Put(2, 8);
    for (int i = 0; i < 65536 / 127 + 1; i++)
        PutLiterals(&zeroAfterWindow, run.c_str());
    PutLength(&zeroAfterWindow, 0, 0);
    zeroAfterWindow.Put(0, 16);
    longTail(&zeroAfterWindow);
    BitWriter acrossChunk;
    acrossChunk.Put(3, 8);
    acrossChunk.Put(200, 32);
    PutLiterals(&acrossChunk, run.c_str()); // 1064 bits of the chunk's 1600
    longTail(&acrossChunk);                 // the next run ends at bit 2088
    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {{"distance 0", zeroDistance.Data()},
                 {"distance 0 within the first 64 KB", zeroInWindow.Data()},
                 {"distance 0 after a full window", zeroAfterWindow.Data()},
                 {"item across its chunk", acrossChunk.Data()}};
    for (const Case& c : cases)
        EXPECT_EQ(Decompress(GCMP_LZM, c.stream, 70000).status, GCMP_ERR_CORRUPT) << c.name;
}

TEST_F(GCmpTest, LzmRefusesBadStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        u32 status;
    } cases[] = {
        {"empty", {}, GCMP_ERR_CORRUPT},
        {"unknown variant", {0x04, 0x00}, GCMP_ERR_CORRUPT},
        {"no end item", {0x00, 0x81, 'a'}, GCMP_ERR_CORRUPT},
        {"literal run past the input", {0x00, 0x85, 'a', 'b'}, GCMP_ERR_CORRUPT},
        {"distance 0", {0x00, 0x81, 'a', 0x03, 0x00, 0x00, 0x00}, GCMP_ERR_CORRUPT},
        {"distance before the output", {0x00, 0x81, 'a', 0x03, 0x02, 0x00, 0x00}, GCMP_ERR_CORRUPT},
        {"match cut short", {0x00, 0x81, 'a', 0x03, 0x01}, GCMP_ERR_CORRUPT},
        {"match past the output", {0x00, 0x81, 'a', 0x7F, 0x01, 0x00, 0x00}, GCMP_ERR_OUTPUTFULL},
        {"chunk header cut short", {0x01, 0, 0}, GCMP_ERR_CORRUPT},
        {"bit chunk smaller than its header", {0x03, 0, 0, 0, 5, 0}, GCMP_ERR_CORRUPT},
        {"bit stream without end", {0x02, 0x80, 0x00}, GCMP_ERR_CORRUPT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decompress(GCMP_LZM, c.stream, 16).status, c.status) << c.name;
}

} // namespace
