// The container: compact directory, long lengths, chunk walks of disc files
// and images, the compression table's conversion, name hashes, the closing
// writer and damaged files.
#include "support.h"

#include "resourceP.h"

#include <cstring>
#include <functional>

namespace {

using ResFileTest = ResTest;

ResResourceFile_t* Rec(void* f) {
    return static_cast<ResResourceFile_t*>(f);
}

ResDirInfo_t Dir(void* f, s32 i) {
    ResDirInfo_t d;
    _ResGetDirInfo(Rec(f), i, &d);
    return d;
}

TEST_F(ResFileTest, CompactDirectoryKeepsEveryTwentiethOffset) {
    // Lengths repeat 100, 0, 37 at alignment 32.
    std::vector<terf::Entry> entries;
    std::vector<Bytes> data;
    // i % 3 picks the length, so entry 20 has 37 bytes, 21 has 100, 22 none and 23 has 37 again;
    // 44, the last, also has 37.
    for (u32 i = 0; i < 45; i++) {
        data.push_back(Text(i % 3 == 0 ? 100 : i % 3 == 1 ? 0 : 37, i));
        entries.push_back(Entry(data.back()));
    }
    void* f = OpenNew("compact.dat", Pack(entries, 32));
    ASSERT_NE(f, nullptr);
    ResResourceFile_t* r = Rec(f);
    EXPECT_TRUE(r->bSkipDirOffsets);
    EXPECT_TRUE(r->bHalfDirLengths);
    // Entries 0, 20 and 40 keep their offsets; 20 has length 37.
    EXPECT_EQ(r->pDirOffsets[1], Dir(f, 20).Offset);
    EXPECT_EQ(Dir(f, 20).Stored, 37u);
    // An unstored offset is the previous one plus the previous length rounded up to 32: 37 becomes
    // 64 and 100 becomes 128. An empty entry still takes up one unit of 32.
    EXPECT_EQ(Dir(f, 21).Offset, Dir(f, 20).Offset + 64);
    EXPECT_EQ(Dir(f, 22).Offset, Dir(f, 21).Offset + 128);
    EXPECT_EQ(Dir(f, 23).Offset, Dir(f, 22).Offset + 32); // entry 22 is empty
    for (s32 i : {20, 21, 22, 23, 44}) {
        auto* p = static_cast<u8*>(ResLoad(f, i, MEM_HEAP_HI));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(ResGetSize(f, i), data[size_t(i)].size());
        EXPECT_TRUE(std::equal(data[size_t(i)].begin(), data[size_t(i)].end(), p)) << i;
    }
    EXPECT_EQ(ResClose(f), 0u);
}

TEST_F(ResFileTest, ALengthOver0xFFFFKeepsThirtyTwoBitLengths) {
    // One more than 16 bits can hold, and a multiple of 32, so the next entry follows with no
    // padding.
    const Bytes big = Noise(0x10000);
    void* f = OpenNew("long.dat", Pack({Entry(Text(10)), Entry(big), Entry(Text(20))}));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(Rec(f)->bHalfDirLengths);
    EXPECT_EQ(Dir(f, 2).Offset, Dir(f, 1).Offset + 0x10000);
    auto* p = static_cast<u8*>(ResLoad(f, 1, MEM_HEAP_HI));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, big.data(), big.size()), 0);
    ResClose(f);
}

// A resource file with an unknown chunk before its data.
Bytes WithUnknownChunk(const Bytes& file) {
    const u32 data = ChunkAt(file, RES_ID_DATA);
    Bytes out(file.begin(), file.begin() + data);
    // The length at offset 4 counts the 8-byte header, and 32 keeps the data chunk's alignment
    // unchanged. Entry offsets need no edit, as they count from the data and not from the file's
    // start.
    Bytes extra(32, 0xEE);
    Put32(&extra, 0, FourCC('X', 'T', 'R', 'A'));
    Put32(&extra, 4, 32);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), file.begin() + data, file.end());
    return out;
}

TEST_F(ResFileTest, UnknownChunkRefusedOnDiscIgnoredInMemory) {
    const Bytes inner = WithUnknownChunk(Pack({Entry(Text(300)), Entry(Text(50, 1))}));
    WriteDisc("unknown.dat", inner);
    EXPECT_EQ(ResOpenDevice("unknown.dat", FILE_DEVICE_DEFAULT), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_BADFILE);
    EXPECT_FALSE(ResIsOpen("unknown.dat"));

    // The same bytes, now wrapped as resource 0 of a well-formed file, open from memory and give
    // their second resource, so the walk steps over the extra chunk there.
    void* parent = OpenNew("unknownparent.dat", Pack({Entry(inner)}));
    void* image = ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI);
    ASSERT_NE(image, nullptr);
    auto* p = static_cast<u8*>(ResLoad(image, 1, MEM_HEAP_HI));
    ASSERT_NE(p, nullptr);
    const Bytes want = Text(50, 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), p));
    ResClose(image);
    ResClose(parent);
}

TEST_F(ResFileTest, ImageCompressionTableIsConvertedOnce) {
    const Bytes a = Text(5000), b = Text(700, 3);
    const Bytes inner = Pack({Entry(a, GCMP_LZH), Entry(b, GCMP_RLE)});
    void* parent = OpenNew("convert.dat", Pack({Entry(inner)}));
    // A block load keeps the image in the block across the nested closes.
    ASSERT_EQ(ResLoadAll(parent, MEM_HEAP_HI, 1), 0u);
    for (int round = 0; round < 2; round++) {
        void* image = ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI);
        ASSERT_NE(image, nullptr) << round;
        // The first open rewrites the chunk id from COMP to CMPX in the loaded bytes. The second
        // round opens those same bytes, and the new id marks the table as already converted. The
        // position is looked up in inner, which keeps the old id.
        const u8* base = Rec(image)->Load.Data;
        EXPECT_EQ(Get32(Bytes(base, base + inner.size()), ChunkAt(inner, RES_ID_COMP)), RES_ID_CMPX);
        EXPECT_EQ(ResGetSize(image, 0), a.size());
        auto* p = static_cast<u8*>(ResLoad(image, 1, MEM_HEAP_HI));
        ASSERT_NE(p, nullptr) << round;
        EXPECT_TRUE(std::equal(b.begin(), b.end(), p)) << round;
        ResUnLoadAll(image);
        ResClose(image);
    }
    ResClose(parent);
}

TEST(ResHash, Hsh2AndHsh1MultiplierSearch) {
    EXPECT_EQ(ResHashHSH2("abc"), 0xF26Du);
    EXPECT_EQ(ResHashHSH2(""), 0u);
    u32 values[3];
    u32 multiplier = 0;
    // "AK" and "BA" collide under 10 (65 * 10 + 75 = 66 * 10 + 65), not 11.
    const char* names[] = {"ak", "ba", "car"};
    // HSH1 upper-cases a name, multiplies the running value by the multiplier and adds the next
    // character. With 11, "ak" gives 65 * 11 + 75 = 790 and "ba" gives 791, so they part.
    ASSERT_TRUE(ProcBuildHashTable(RES_HASHTYPE_HSH1, names, 3, values, &multiplier));
    EXPECT_EQ(multiplier, 11u);
    EXPECT_EQ(values[1], 66u * 11 + 65);

    const char* same[] = {"car", "CAR"}; // upper-cased alike under every multiplier
    EXPECT_FALSE(ProcBuildHashTable(RES_HASHTYPE_HSH1, same, 2, values, &multiplier));
    // HSH2 has no multiplier to vary, so equal names cannot be told apart, and null is passed in
    // its place.
    const char* twins[] = {"abc", "abc"};
    EXPECT_FALSE(ProcBuildHashTable(RES_HASHTYPE_HSH2, twins, 2, values, nullptr));
    const char* missing[] = {"abc", nullptr};
    EXPECT_FALSE(ProcBuildHashTable(RES_HASHTYPE_HSH2, missing, 2, values, nullptr));
    EXPECT_TRUE(ProcBuildHashTable(RES_HASHTYPE_HSH2, twins, 1, values, nullptr));
}

TEST_F(ResFileTest, HashChunksAreReadInTheirLayout) {
    for (ResHashTypeE type : {RES_HASHTYPE_HSH1, RES_HASHTYPE_HSH2}) {
        const Bytes file = Pack({Entry(Text(10), GCMP_NONE, "ak"), Entry(Text(20), GCMP_NONE, "ba"),
                                 Entry(Text(30), GCMP_NONE, "abc")},
                                32, type);
        terf::Listing listing;
        std::string error;
        ASSERT_TRUE(terf::List(file, &listing, &error)) << error;
        void* f = OpenNew("hash.dat", file);
        ASSERT_NE(f, nullptr);
        ResResourceFile_t* r = Rec(f);
        if (type == RES_HASHTYPE_HSH1) {
            EXPECT_EQ(r->FileInfo.TerfHashType, RES_ID_HSH1);
            EXPECT_EQ(BEGet32(r->pHashInfo), 11u);
            // HSH1 values are four bytes wide, so + 4 is entry 1.
            EXPECT_EQ(BEGet32(r->pHashData + 4), listing.entries[1].hash);
        } else {
            EXPECT_EQ(r->FileInfo.TerfHashType, RES_ID_HSH2);
            // HSH2 values are two bytes wide, so the same + 4 is entry 2, "abc".
            EXPECT_EQ(BEGet16(r->pHashData + 4), 0xF26Du);
            EXPECT_EQ(listing.entries[2].hash, 0xF26Du);
        }
        ResClose(f);
    }
}

TEST_F(ResFileTest, ClosingWriterChecksBeforeWriting) {
    // A record filled in by hand, with no file behind it: FileID is -1, so both errors must be
    // found before anything is written.
    ResResourceFile_t r{};
    r.FileID = -1;
    r.FileInfo.NumResources = 2;
    r.FileInfo.NumResourcesWritten = 1;
    EXPECT_EQ(_ResCloseWrite(&r), RES_ERROR_WRITECOUNT);
    char a[] = "abc";
    char* labels[] = {a, a};
    r.FileInfo.NumResourcesWritten = 2;
    r.FileInfo.TerfHashType = RES_ID_HSH2;
    r.pHashLabels = labels;
    EXPECT_EQ(_ResCloseWrite(&r), RES_ERROR_HASH);
}

// Damaged files ---------------------------------------------------------------

struct Damage {
    const char* what;
    std::function<void(Bytes*)> apply;
    // What opening the file from disc reports; the same damage in a memory image gives
    // RES_ERROR_BADFILE in each case.
    u32 error;
};

const Bytes& GoodFile() {
    // Built once and shared by const reference; a test copies it before applying damage. It
    // carries compression and hash chunks as well, so those have something to break.
    static const Bytes file = Pack({Entry(Text(200), GCMP_NONE, "a"), Entry(Text(1000, 1), GCMP_LZH, "b"),
                                    Entry(Text(64, 2), GCMP_NONE, "c")},
                                   32, RES_HASHTYPE_HSH2);
    return file;
}

const std::vector<Damage>& Damages() {
    // Chunks start with a four-byte id and a four-byte length that includes both. In DIR1, pairs
    // of offset and length follow: + 8 is the first offset and + 28, which is 8 + 2 * 8 + 4, the
    // third length. In COMP, + 12 is the first resource's size, really 200. Byte 15 is the low
    // byte of the big-endian resource count, so setting it to 200 claims far more than the three
    // entries.
    static const std::vector<Damage> table = {
        {"truncated inside the data", [](Bytes* f) { f->erase(f->end() - 40, f->end()); }, RES_ERROR_BADFILE},
        {"truncated inside the header", [](Bytes* f) { f->resize(12); }, FILE_ERROR_READ},
        {"truncated after a chunk", [](Bytes* f) { f->resize(ChunkAt(*f, RES_ID_DATA) + 4); },
         RES_ERROR_BADFILE},
        {"zero-length chunk", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_DIR1) + 4, 0); }, RES_ERROR_BADFILE},
        {"chunk length below its header", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_COMP) + 4, 4); },
         RES_ERROR_BADFILE},
        {"TERF length below its fields", [](Bytes* f) { Put32(f, 4, 12); }, RES_ERROR_BADFILE},
        {"wrong id", [](Bytes* f) { Put32(f, 0, FourCC('F', 'R', 'E', 'T')); }, RES_ERROR_BADFILE},
        {"no DIR1", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_DIR1), RES_ID_TERF); }, RES_ERROR_BADFILE},
        {"offset out of range", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_DIR1) + 8, 0x7FFFFF00); },
         RES_ERROR_BADFILE},
        {"length out of range", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_DIR1) + 28, 100000); },
         RES_ERROR_BADFILE},
        {"more resources than entries", [](Bytes* f) { (*f)[15] = 200; }, RES_ERROR_BADFILE},
        {"plain resource whose size differs", [](Bytes* f) { Put32(f, ChunkAt(*f, RES_ID_COMP) + 12, 5000); },
         RES_ERROR_BADFILE},
        {"hash shorter than its values",
         [](Bytes* f) {
             const u32 at = ChunkAt(*f, RES_ID_HSH2);
             Put32(f, at + 4, 16); // the rest becomes an unknown chunk too
         },
         RES_ERROR_BADFILE},
    };
    return table;
}

TEST_F(ResFileTest, DamagedDiscFilesAreRefusedAndLeaveNothingOpen) {
    for (const Damage& d : Damages()) {
        Bytes file = GoodFile();
        d.apply(&file);
        WriteDisc("damaged.dat", file);
        // Cleared so that an error left by the previous case cannot pass for this one's.
        SysSetLastErrorFunc(0);
        EXPECT_EQ(ResOpenDevice("damaged.dat", FILE_DEVICE_DEFAULT), nullptr) << d.what;
        EXPECT_EQ(SysGetLastError(), d.error) << d.what;
        EXPECT_FALSE(ResIsOpen("damaged.dat")) << d.what;
    }
}

TEST_F(ResFileTest, DamagedImagesAreRefusedAndReleaseTheirParentResource) {
    for (const Damage& d : Damages()) {
        Bytes image = GoodFile();
        d.apply(&image);
        void* parent = OpenNew("damagedparent.dat", Pack({Entry(image)}));
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI), nullptr) << d.what;
        // Even the 12-byte cut, which is a read error on disc, is a bad file here: the bytes are
        // all in memory and no read fails.
        EXPECT_EQ(SysGetLastError(), RES_ERROR_BADFILE) << d.what;
        EXPECT_FALSE(ResIsOpen("damagedparent.dat0")) << d.what;
        // The failed open loaded resource 0 and has to give it back, or the parent would keep it.
        EXPECT_FALSE(ResIsLoaded(parent, 0)) << d.what;
        ResClose(parent);
    }
}

} // namespace

namespace {

// What terf pack writes, terf verify reads back through the manager, for
// every codec.
TEST_F(ResFileTest, PackedFilesOfEveryCodecVerify) {
    for (u32 codec : {GCMP_NONE, GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM, GCMP_LZH}) {
        // An empty resource and one of 3 bytes put each codec at sizes where it has nothing or
        // next to nothing to shrink.
        const std::vector<Bytes> data = {Text(50000, codec), {}, Noise(40000, codec), Text(3, codec)};
        std::vector<terf::Entry> entries;
        for (size_t i = 0; i < data.size(); i++)
            entries.push_back(Entry(data[i], codec, "res" + std::to_string(i)));
        const Bytes file = Pack(entries, 32, RES_HASHTYPE_HSH1);
        WriteDisc("verify.dat", file);
        std::string report;
        EXPECT_TRUE(terf::Verify(DiscRoot() + "/verify.dat", &report)) << codec << ": " << report;
        for (u32 i = 0; i < data.size(); i++) {
            Bytes out;
            std::string error;
            ASSERT_TRUE(terf::Extract(file, i, &out, &error)) << error;
            EXPECT_EQ(out, data[i]) << codec << " " << i;
        }
    }
}

// Every alignment the writer accepts gives a file that loads, whatever the
// sizes: near the file's end a read's 32-byte units must stay inside it.
TEST_F(ResFileTest, PackedFilesLoadAtEveryAlignment) {
    // Sizes sit on and around the 32-byte unit and the largest alignment: 32 fits exactly, 33
    // spills by one and 4095 falls one short of 4096.
    const std::vector<std::vector<u32>> layouts = {{1000}, {1}, {3, 1001}, {33, 4095, 7}, {32, 64}};
    // 12, 20, 36 and 100 are not powers of two, so rounding up with a bit mask would fail here. At
    // 4, sizes 3 and 1001 put the second resource 4 bytes after the first, off a 32-byte boundary.
    for (u32 align : {4u, 8u, 12u, 20u, 32u, 36u, 100u, 4096u}) {
        for (u32 codec : {GCMP_NONE, GCMP_LZH}) {
            for (const std::vector<u32>& sizes : layouts) {
                std::vector<terf::Entry> entries;
                for (u32 size : sizes)
                    entries.push_back(Entry(Noise(size, size + align), codec));
                WriteDisc("aligned.dat", Pack(entries, align));
                std::string report;
                EXPECT_TRUE(terf::Verify(DiscRoot() + "/aligned.dat", &report))
                    << "align " << align << " codec " << codec << " first size " << sizes[0] << ": "
                    << report;
            }
        }
    }
}

} // namespace
