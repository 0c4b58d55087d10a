// The codec table, whole jobs, bounded block access, the "NONE" and "RLE1"
// codecs, and what every codec does with damaged streams.
#include "gcmptest.h"

#include "Mem.h"
#include "System.h"

#include <cstring>

namespace {

const u32 kCodecs[] = {GCMP_NONE, GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM, GCMP_LZH};

TEST_F(GCmpTest, ModuleStartsOnceAndStopsOnce) {
    ASSERT_TRUE(GCmpIsActive());
    EXPECT_EQ(GCmpInit(0), 0x150001u);
    EXPECT_EQ(GCmpShutdown(), 0u);
    EXPECT_FALSE(GCmpIsActive());
    EXPECT_EQ(GCmpShutdown(), 0x150002u);
    // Without the module no job starts.
    JobResult r = Decompress(GCMP_NONE, {1, 2, 3}, 3);
    EXPECT_EQ(r.status, 0x150002u);
    EXPECT_EQ(GCmpInit(2), 0u);
    EXPECT_EQ(Decompress(GCMP_NONE, {1, 2, 3}, 3).status, 0u);
}

TEST_F(GCmpTest, TableHoldsTheBuiltinCodecs) {
    struct Case {
        u32 id;
        const char* name;
        bool block;
    } cases[] = {{0, "NONE", false},  {1, "RLE1", false}, {2, "HUFF", false},  {3, "LZM1", false},
                 {4, nullptr, false}, {5, "LZH1", true},  {6, nullptr, false}, {1000, nullptr, false}};
    for (const Case& c : cases) {
        const GCmpType_t* t = GCmpGetType(c.id);
        EXPECT_EQ(GCmpIsBlockCodec(c.id), c.block) << c.id;
        if (!c.name) {
            EXPECT_EQ(t, nullptr) << c.id;
            // Ids without a codec come from data too (texture chunks use 4): refused, not run.
            EXPECT_EQ(Decompress(c.id, {1, 2, 3}, 16).status, GCMP_ERR_NOCODEC) << c.id;
            continue;
        }
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->ID, FourCC(c.name[0], c.name[1], c.name[2], c.name[3]));
        EXPECT_EQ(t->Flags, c.block ? 3u : 1u);
    }
}

TEST_F(GCmpTest, ReadAndWriteStayWithinTheBlock) {
    u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    u8 got[8] = {};
    GCmpBlock_t b{};
    b.pData = data;
    b.Size = 8;
    b.Cursor = 5;
    EXPECT_FALSE(GCmpRead(&b, got, 4)); // 3 left
    EXPECT_EQ(b.Cursor, 5u);
    EXPECT_EQ(got[0], 0);
    EXPECT_TRUE(GCmpRead(&b, got, 0));
    EXPECT_TRUE(GCmpRead(&b, got, 3));
    EXPECT_EQ(got[2], 8);
    EXPECT_EQ(b.Cursor, 8u);
    b.Cursor = 6;
    const u8 src[3] = {9, 9, 9};
    EXPECT_FALSE(GCmpWrite(&b, src, 3));
    EXPECT_EQ(data[6], 7);
    EXPECT_TRUE(GCmpWrite(&b, src, 2));
    EXPECT_EQ(data[7], 9);
    b.Cursor = 0xFFFFFFF0u; // a cursor near the top does not wrap around
    EXPECT_FALSE(GCmpWrite(&b, src, 0x20));
}

TEST_F(GCmpTest, RunLengthItems) {
    struct Case {
        const char* name;
        Bytes in, stream;
    } cases[] = {
        {"three A stay literal", {0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
        {"four A make a run", {0x41, 0x41, 0x41, 0x41}, {0x21, 0x41, 0x04}},
        {"a lone ! is escaped", {0x21}, {0x21, 0x21, 0x01}},
        {"300 A: 255 then 45", Bytes(300, 0x41), {0x21, 0x41, 0xFF, 0x21, 0x41, 0x2D}},
        {"mixed", {1, 2, 2, 2, 2, 2, 0x21, 0x21, 3}, {1, 0x21, 2, 5, 0x21, 0x21, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MustCompress(GCMP_RLE, c.in), c.stream) << c.name;
        JobResult r = Decompress(GCMP_RLE, c.stream, c.in.size());
        EXPECT_EQ(r.status, 0u) << c.name;
        EXPECT_EQ(r.data, c.in) << c.name;
    }
    // A count of 0 stands for nothing.
    EXPECT_EQ(Decompress(GCMP_RLE, {0x21, 0x41, 0x00, 0x42}, 4).data, Bytes{0x42});
}

TEST_F(GCmpTest, EveryCodecRoundTrips) {
    for (u32 id : kCodecs) {
        for (const Sample& s : Samples()) {
            const Bytes stream = MustCompress(id, s.data);
            // An output of exactly the uncompressed size is enough and ends full.
            JobResult r = Decompress(id, stream, s.data.size());
            EXPECT_EQ(r.status, 0u) << GCmpGetType(id)->ID << " " << s.name;
            EXPECT_TRUE(r.data == s.data) << GCmpGetType(id)->ID << " " << s.name;
        }
    }
}

TEST_F(GCmpTest, TooSmallOutputFailsWithoutWritingPastIt) {
    const Bytes& text = Samples()[4].data;
    for (u32 id : kCodecs) {
        const Bytes stream = MustCompress(id, text);
        const u32 room = u32(text.size() - 1);
        Bytes out(text.size() + 64, 0xEE);
        GCmpBlock_t src{}, dst{};
        src.pData = const_cast<u8*>(stream.data());
        src.Size = u32(stream.size());
        dst.pData = out.data();
        dst.Size = room;
        EXPECT_EQ(GCmpDecompress(id, &src, &dst), GCMP_ERR_OUTPUTFULL) << id;
        EXPECT_EQ(SysGetLastError(), GCMP_ERR_OUTPUTFULL);
        EXPECT_EQ(dst.Size, 0u);
        for (size_t i = room; i < out.size(); i++)
            ASSERT_EQ(out[i], 0xEE) << id << " wrote at " << i;
        // Compressing into too little room fails the same way.
        EXPECT_EQ(Compress(id, text, 40).status, GCMP_ERR_OUTPUTFULL) << id;
    }
}

TEST_F(GCmpTest, OutputWithoutBufferIsAllocated) {
    const Bytes in = FromText("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabcd");
    const Bytes stream = MustCompress(GCMP_RLE, in);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(stream.data());
    src.Size = u32(stream.size());
    dst.Size = u32(in.size()); // buffer of this size
    ASSERT_EQ(GCmpDecompress(GCMP_RLE, &src, &dst), 0u);
    ASSERT_NE(dst.pData, nullptr);
    EXPECT_EQ(Bytes(dst.pData, dst.pData + dst.Size), in);
    MemFree(dst.pData);
    // Twice the input is too little here: the job fails and keeps no buffer.
    dst = GCmpBlock_t{};
    EXPECT_EQ(GCmpDecompress(GCMP_RLE, &src, &dst), GCMP_ERR_OUTPUTFULL);
    EXPECT_EQ(dst.pData, nullptr);
}

TEST_F(GCmpTest, WholeInputCodecsRefusePartialInput) {
    for (u32 id : {GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM}) {
        const Bytes stream = MustCompress(id, Samples()[4].data);
        JobResult r = RunBlocks(id, GCMP_DECOMPRESS, stream, 100, Samples()[4].data.size(), 0);
        EXPECT_EQ(r.status, GCMP_ERR_WHOLEINPUT) << id;
    }
    // "NONE" copies block by block.
    const Bytes& text = Samples()[4].data;
    EXPECT_EQ(RunBlocks(GCMP_NONE, GCMP_DECOMPRESS, text, 777, text.size(), 0).data, text);
    EXPECT_EQ(RunBlocks(GCMP_NONE, GCMP_DECOMPRESS, text, 777, 0, 1000).data, text);
}

// Damaged streams: every decoder answers an error or a bounded output, never
// reads or writes out of bounds (the sanitizers watch), and never hangs.
TEST_F(GCmpTest, DamagedStreamsNeverOverrun) {
    const Bytes in = Bytes(Samples()[4].data.begin(), Samples()[4].data.begin() + 3000);
    for (u32 id : kCodecs) {
        const Bytes stream = MustCompress(id, in);
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
            const Bytes shortStream(stream.begin(), stream.begin() + cut);
            JobResult r = Decompress(id, shortStream, in.size());
            if (id != GCMP_NONE && id != GCMP_RLE) {
                EXPECT_NE(r.status, 0u) << id << " cut at " << cut;
            }
        }
        for (size_t bit = 0; bit < stream.size() * 8; bit += 7) {
            Bytes flipped = stream;
            flipped[bit / 8] ^= u8(1 << (bit % 8));
            JobResult r = Decompress(id, flipped, in.size());
            if (id == GCMP_LZH) {
                EXPECT_NE(r.status, 0u) << "flipped bit " << bit;
            }
        }
    }
}

} // namespace
