// The manager: opening and closing, states, hand-outs, block loads, nested
// images, to-buffer loads, writes, stream information, the cache and the
// quickload index.
#include "support.h"

#include "dvd.h"
#include "resourceP.h"

#include <cstring>
#include <filesystem>

namespace {

using ResManagerTest = ResTest;

// Open handles are untyped, so the tests cast them to the manager's own record to check counts,
// state flags and load fields directly.
ResResourceFile_t* Rec(void* f) {
    return static_cast<ResResourceFile_t*>(f);
}

// A null pointer fails even when want is empty, because an empty resource must still load to an
// address. The empty test comes before memcmp, as an empty vector may give a null data pointer.
bool Same(const void* p, const Bytes& want) {
    return p && (want.empty() || std::memcmp(p, want.data(), want.size()) == 0);
}

// Two opens of one name share one record with a count of 2. With the keep-open flag the first
// close takes off one opener, the second closes the file, and a third meets a handle that is no
// longer valid.
TEST_F(ResManagerTest, SameNameSameHandleAndKeepOpenFlag) {
    WriteDisc("twice.dat", Pack({Entry(Text(10))}));
    void* a = ResOpenDevice("twice.dat", FILE_DEVICE_DEFAULT);
    void* b = ResOpenDevice("twice.dat", FILE_DEVICE_DEFAULT);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Rec(a)->uRefCount, 2u);
    // Flag 1 keeps the file open while an opener remains.
    ResSetFlags(a, RES_FILEFLAG_KEEPOPEN);
    // Resource 0 is loaded here so that the check after the first close shows that a close which
    // is not final keeps loaded resources too.
    ASSERT_NE(ResLoad(a, 0, MEM_HEAP_HI), nullptr);
    EXPECT_EQ(ResClose(a), 0u);
    EXPECT_TRUE(ResIsOpen("twice.dat"));
    EXPECT_TRUE(ResIsLoaded(a, 0));
    EXPECT_EQ(ResClose(a), 0u);
    EXPECT_FALSE(ResIsOpen("twice.dat"));
    EXPECT_EQ(ResClose(a), RES_ERROR_BADFILE);
    // Without it every close is final.
    a = ResOpenDevice("twice.dat", FILE_DEVICE_DEFAULT);
    // This open gives back the handle already in a, so its result is not kept. One close must then
    // end both opens.
    ResOpenDevice("twice.dat", FILE_DEVICE_DEFAULT);
    EXPECT_EQ(ResClose(a), 0u);
    EXPECT_FALSE(ResIsOpen("twice.dat"));
}

TEST_F(ResManagerTest, ArgumentErrors) {
    // The file holds one resource, so index 1 is the first past the end, and -1 checks the lower
    // bound of the signed index.
    void* f = OpenNew("args.dat", Pack({Entry(Text(10))}));
    EXPECT_EQ(ResLoad(f, 1, MEM_HEAP_HI), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_BADINDEX);
    EXPECT_EQ(ResLoad(f, -1, MEM_HEAP_HI), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_BADINDEX);
    EXPECT_EQ(ResLoad(nullptr, 0, MEM_HEAP_HI), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_BADFILE);
    EXPECT_EQ(ResOpenDevice("missing.dat", FILE_DEVICE_DEFAULT), nullptr);
    EXPECT_EQ(SysGetLastError(), FILE_ERROR_NOTFOUND);
    ResInitParmsT parms = {4, 0};
    // The test environment has already started the manager, so a second init must be refused.
    EXPECT_EQ(ResInit(&parms), RES_ERROR_ALREADYACTIVE);
    ResClose(f);
}

TEST_F(ResManagerTest, LoadedResourceReturnsSamePointerWithoutReading) {
    const Bytes data = Text(3000);
    void* f = OpenNew("again.dat", Pack({Entry(data)}));
    void* p = ResLoad(f, 0, MEM_HEAP_HI);
    ASSERT_TRUE(Same(p, data));
    // A plain load sets all three states. A load into the caller's buffer, tested further down,
    // lacks RES_STATE_OWNED.
    EXPECT_EQ(Rec(f)->ResourceFlags[0], RES_STATE_OWNED | RES_STATE_LOADED | RES_STATE_HANDEDOUT);
    // The log still holds the reads of the first load. Clearing it makes the zero below speak for
    // the second load only, and the null buffer there asks just for the count.
    DVDHostClearReadLog();
    EXPECT_EQ(ResLoad(f, 0, MEM_HEAP_HI), p);
    EXPECT_EQ(DVDHostGetReadLog(nullptr, 0), 0u);
    EXPECT_EQ(ResUnLoad(f, 0), 0u);
    EXPECT_FALSE(ResIsLoaded(f, 0));
    ResClose(f);
}

TEST_F(ResManagerTest, EveryCodecLoadsOneByOne) {
    for (u32 codec : {GCMP_NONE, GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM, GCMP_LZH}) {
        const Bytes a = Text(70000, codec), b = Noise(5000, codec);
        // The empty resource sits between two that have data, so a wrong size or offset for it
        // would show up in resource 2.
        void* f = OpenNew("codec.dat", Pack({Entry(a, codec), Entry({}, codec), Entry(b, codec)}));
        ASSERT_NE(f, nullptr) << codec;
        EXPECT_TRUE(Same(ResLoad(f, 0, MEM_HEAP_HI), a)) << codec;
        EXPECT_NE(ResLoad(f, 1, MEM_HEAP_HI), nullptr) << codec;
        EXPECT_EQ(ResGetSize(f, 1), 0u);
        EXPECT_TRUE(Same(ResLoad(f, 2, MEM_HEAP_HI), b)) << codec;
        // The close must come before the next round, which rewrites the same name: a file still
        // open would answer the next open with its old handle.
        ResClose(f);
    }
}

TEST_F(ResManagerTest, BlockLoadHandsOutOfTheBlockWithLockCounts) {
    // Noise grows under RLE1 and an empty resource takes a unit of the data
    // chunk but none of the block: the chunk must still fit the block.
    const std::vector<Bytes> data = {Text(4000), {}, Noise(3000), Text(33, 1), {}, Noise(100, 2)};
    for (u32 codec : {GCMP_NONE, GCMP_RLE, GCMP_LZH}) {
        std::vector<terf::Entry> entries;
        // Under LZH the 3000 bytes of noise are stored plain, so that block mixes compressed and
        // uncompressed resources.
        for (const Bytes& d : data)
            entries.push_back(Entry(d, codec == GCMP_LZH && d.size() == 3000 ? GCMP_NONE : codec));
        void* f = OpenNew("block.dat", Pack(entries, 32));
        ResResourceFile_t* r = Rec(f);
        ASSERT_EQ(ResLoadAll(f, MEM_HEAP_HI, 1), 0u) << codec;
        EXPECT_EQ(r->Load.Type, RES_LOADTYPE_BLOCK);
        EXPECT_GE(r->Load.BlockSize, r->FileInfo.DataSize);
        // The block load marks resources as loaded and in the block but not as handed out. That
        // state comes with the first ResLoad of each.
        EXPECT_EQ(r->ResourceFlags[2], RES_STATE_OWNED | RES_STATE_LOADED | RES_STATE_INBLOCK);
        for (size_t i = 0; i < data.size(); i++) {
            void* p = ResLoad(f, s32(i), MEM_HEAP_HI);
            EXPECT_EQ(p, r->Load.BlockData + r->Load.pBlockOffset[i]) << codec << " " << i;
            EXPECT_TRUE(Same(p, data[i])) << codec << " " << i;
            // Each resource's first hand-out adds one lock, so the count is 6 after the loop.
            // Asking for resource 0 again returns the same address and leaves it at 6, and one
            // unload brings it to 5.
            EXPECT_EQ(r->Load.LockCount, i + 1);
        }
        EXPECT_EQ(ResLoad(f, 0, MEM_HEAP_HI), r->Load.BlockData + r->Load.pBlockOffset[0]);
        EXPECT_EQ(r->Load.LockCount, data.size());
        ResUnLoad(f, 0);
        EXPECT_EQ(r->Load.LockCount, data.size() - 1);
        EXPECT_FALSE(ResIsLoaded(f, 0));
        // Loaded again from the block on the same heap.
        EXPECT_EQ(ResLoad(f, 0, MEM_HEAP_HI), r->Load.BlockData + r->Load.pBlockOffset[0]);
        // This frees the block although resources are still handed out and locked. The load type
        // stays RES_LOADTYPE_BLOCK, so the type alone does not tell that a block exists; BlockData
        // does.
        ResUnLoadAll(f);
        EXPECT_EQ(r->Load.BlockData, nullptr);
        EXPECT_EQ(r->Load.Type, RES_LOADTYPE_BLOCK);
        EXPECT_TRUE(Same(ResLoad(f, 2, MEM_HEAP_HI), data[2])); // per resource again
        ResClose(f);
    }
}

TEST_F(ResManagerTest, BlockLoadRefusesSizesThatDoNotFit) {
    // Uncompressed sizes whose rounding up to the alignment would wrap 32
    // bits: more than the stored bytes can hold, so the file is damaged.
    for (u32 claim : {0xFFFFFFF0u, 0xFFFFFFE1u, 0x80000000u}) {
        Bytes file = Pack({Entry(Text(4000), GCMP_LZH), Entry(Text(10))}, 32);
        // The compression entries follow the chunk header. The second word of an entry, at +4, is
        // the uncompressed size; the first is the codec.
        Put32(&file, ChunkAt(file, RES_ID_COMP) + RES_CHUNK_HEADER_SIZE + 4, claim);
        void* f = OpenNew("wrap.dat", file);
        ASSERT_NE(f, nullptr) << claim;
        // One bad entry fails the whole block load: no block is left behind, and the sound
        // resource 1 is not loaded either.
        EXPECT_EQ(ResLoadAll(f, MEM_HEAP_HI, 1), RES_ERROR_BADFILE) << claim;
        EXPECT_EQ(Rec(f)->Load.BlockData, nullptr);
        EXPECT_FALSE(ResIsLoaded(f, 1));
        ResClose(f);
    }
}

// A compression entry whose claim its stored bytes cannot produce, or whose
// codec does not decode, is a damaged file on every road, refused before
// the claim is allocated (a 1.4 GB allocation would not fail on this heap).
TEST_F(ResManagerTest, ImpossibleUncompressedSizesAreRefusedBeforeAllocating) {
    using Claim = u32 (*)(u32 stored);
    // One way to damage the entry of resource 1. A claim is computed from the stored size, which
    // is known only after packing, so it is a function and not a number.
    struct Case {
        const char* what;
        Bytes data;
        u32 codec;
        Claim claim;  // null: as packed
        u32 rawCodec; // ~0: as packed
        bool ok;
    };
    // A run of one symbol shrinks far below one bit per byte, so a true claim of 100000 breaks the
    // 8-a-byte limit and must still load, while 100001 contradicts the size in the stream's
    // header.
    const Bytes zeros(100000, 0);
    // For 100 stored bytes the RLE1 row claims 33 * 255 + 1 + 1 = 8417, one more than 33 triples
    // of 255 bytes and a single left over. The LZH1 row claims 100 * 908 + 228 = 91028.
    const Case cases[] = {
        {"12 bytes claiming 1.4 GB", Text(12), GCMP_LZM, [](u32) { return 1400000000u; }, ~0u, false},
        {"LZH1 one past its bound", Text(4000), GCMP_LZH, [](u32 n) { return n * 4 * 227 + 228; }, ~0u,
         false},
        {"RLE1 over 85 a byte", Text(300), GCMP_RLE, [](u32 n) { return n / 3 * 255 + n % 3 + 1; }, ~0u,
         false},
        {"HUFF over 8 a byte", Text(3000), GCMP_HUFFMAN, [](u32 n) { return n * 8 + 1; }, ~0u, false},
        {"HUFF of one symbol, as its header states", zeros, GCMP_HUFFMAN, nullptr, ~0u, true},
        {"HUFF of one symbol claiming more", zeros, GCMP_HUFFMAN, [](u32) { return 100001u; }, ~0u, false},
        {"codec without a decoder", Text(500), GCMP_LZM, nullptr, GCMP_IPU, false},
        {"codec not registered", Text(500), GCMP_LZM, nullptr, 200, false},
    };
    for (const Case& c : cases) {
        const terf::Entry e = Entry(c.data, c.codec);
        Bytes file = Pack({Entry(Text(10)), e});
        // Entry 0 belongs to the plain 10-byte resource, so one entry size is skipped to reach the
        // entry under test.
        const u32 entry1 = ChunkAt(file, RES_ID_COMP) + RES_CHUNK_HEADER_SIZE + RES_COMP_ENTRY_SIZE;
        if (c.claim) Put32(&file, entry1 + 4, c.claim(u32(e.stored.size())));
        if (c.rawCodec != ~0u) Put32(&file, entry1, c.rawCodec);
        // Roads: one load, a block load, an asynchronous load, an image in
        // memory (whose compressed resource gets memory of its own).
        for (int road = 0; road < 4; road++) {
            // On road 3 the damaged file becomes resource 0 of a sound parent and is opened as an
            // image from there. The damage must not stop the open itself, only the load.
            void* parent = road == 3 ? OpenNew("claimparent.dat", Pack({Entry(file)})) : nullptr;
            void* f = parent ? ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI) : OpenNew("claim.dat", file);
            ASSERT_NE(f, nullptr) << c.what << ", road " << road;
            // Clearing the last error first means that a code read after a null result comes from
            // this load and not from the case before.
            SysSetLastErrorFunc(0);
            u32 err = road == 1 ? ResLoadAll(f, MEM_HEAP_HI, 1) : 0;
            void* p = nullptr;
            // A failed block load is already the answer. When it succeeds, the ResLoad below hands
            // resource 1 out of the block, so the data can be compared.
            if (!err) {
                p = road == 2 ? ResLoadAsync(f, 1, MEM_HEAP_HI, 100, nullptr, nullptr)
                              : ResLoad(f, 1, MEM_HEAP_HI);
                // An asynchronous load returns its address before the data has to be there. The
                // sync completes it, so the state and bytes can be checked the same way on every
                // road.
                ResSync(0);
                if (!p) err = SysGetLastError();
            }
            EXPECT_EQ(err, c.ok ? 0u : RES_ERROR_BADFILE) << c.what << ", road " << road;
            EXPECT_EQ(ResIsLoaded(f, 1), c.ok) << c.what << ", road " << road;
            if (c.ok) {
                EXPECT_TRUE(Same(p, c.data)) << c.what << ", road " << road;
            }
            ResUnLoadAll(f);
            ResClose(f);
            // The parent is closed after its image, whose bytes lie in the parent's resource 0.
            if (parent) ResClose(parent);
        }
    }
}

TEST_F(ResManagerTest, BlockLoadWithALoadedResourceLoadsOneByOne) {
    const Bytes a = Text(100), b = Text(200, 1);
    void* f = OpenNew("partial.dat", Pack({Entry(a), Entry(b, GCMP_LZH)}));
    ResResourceFile_t* r = Rec(f);
    // Loading one resource first rules out the block: the pointer p0 is already handed out and has
    // to stay valid, so resource 1 is loaded into memory of its own.
    void* p0 = ResLoad(f, 0, MEM_HEAP_HI);
    ASSERT_EQ(ResLoadAll(f, MEM_HEAP_HI, 1), 0u);
    EXPECT_EQ(r->Load.Type, RES_LOADTYPE_FILE);
    EXPECT_EQ(r->Load.BlockData, nullptr);
    // Without RES_STATE_INBLOCK the resource stands alone, and it is not handed out until the
    // ResLoad below.
    EXPECT_EQ(r->ResourceFlags[1], RES_STATE_OWNED | RES_STATE_LOADED);
    EXPECT_EQ(ResLoad(f, 0, MEM_HEAP_HI), p0);
    EXPECT_TRUE(Same(ResLoad(f, 1, MEM_HEAP_HI), b));
    ResClose(f);
}

TEST_F(ResManagerTest, NestedImageIsNamedAfterItsParentAndIndex) {
    std::vector<terf::Entry> entries(150, Entry(Text(8)));
    const Bytes inner = Pack({Entry(Text(40)), Entry(Text(900, 1), GCMP_LZH)});
    // The image sits at index 7, which the name shows as three digits: "parent.dat" and 7 give
    // "parent.dat007".
    entries[7] = Entry(inner);
    void* parent = OpenNew("parent.dat", Pack(entries));
    void* image = ResOpenRam(parent, 7, MEM_HEAP_HI, MEM_HEAP_HI);
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(Rec(image)->Filename, "parent.dat007");
    EXPECT_TRUE(ResIsLoaded(parent, 7));
    // Opening the same index again finds the image by that name and returns the same handle, not a
    // second image.
    EXPECT_EQ(ResOpenRam(parent, 7, MEM_HEAP_HI, MEM_HEAP_HI), image);
    // A plain resource lies in place; a compressed one gets its own memory.
    auto* plain = static_cast<u8*>(ResLoad(image, 0, MEM_HEAP_HI));
    EXPECT_EQ(Rec(image)->ResourceFlags[0] & RES_STATE_INPLACE, RES_STATE_INPLACE);
    // In place means inside the parent's copy of the image, from Load.Data up to but not including
    // Load.Data + inner.size().
    EXPECT_TRUE(plain >= Rec(image)->Load.Data && plain < Rec(image)->Load.Data + inner.size());
    EXPECT_TRUE(Same(plain, Text(40)));
    EXPECT_TRUE(Same(ResLoad(image, 1, MEM_HEAP_HI), Text(900, 1)));
    ResUnLoadAll(image);
    EXPECT_EQ(ResClose(image), 0u);
    EXPECT_FALSE(ResIsOpen("parent.dat007"));
    EXPECT_FALSE(ResIsLoaded(parent, 7)); // the image went with it
    ResClose(parent);
}

TEST_F(ResManagerTest, ToBufferLoadsAndCopies) {
    const Bytes data = Text(500);
    void* f = OpenNew("tobuffer.dat", Pack({Entry(data, GCMP_HUFFMAN), Entry(Text(64, 1))}));
    Bytes buffer(data.size(), 0xAB);
    EXPECT_EQ(ResLoadToBuffer(f, 0, buffer.data()), buffer.data());
    EXPECT_EQ(buffer, data);
    // RES_STATE_OWNED is absent because the memory is the caller's, yet the resource counts as
    // loaded until it is unloaded.
    EXPECT_EQ(Rec(f)->ResourceFlags[0], RES_STATE_LOADED | RES_STATE_HANDEDOUT);
    ResUnLoad(f, 0);
    // A loaded resource: the existing pointer, 0xF0007, the buffer untouched.
    void* p = ResLoad(f, 0, MEM_HEAP_HI);
    // The 0xCD fill does not occur in Text, so any byte written by the refused load would show.
    Bytes untouched(data.size(), 0xCD);
    EXPECT_EQ(ResLoadToBuffer(f, 0, untouched.data()), p);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_LOADED);
    EXPECT_EQ(untouched, Bytes(data.size(), 0xCD));
    // Copies leave the state as it was.
    Bytes copy(data.size());
    // Resource 0 is loaded at this point and resource 1 is not, so the two copies cover both
    // cases. The second must not mark its resource as loaded.
    EXPECT_EQ(ResCopyToBuffer(f, 0, copy.data()), 0u);
    EXPECT_EQ(copy, data);
    Bytes copy1(64);
    EXPECT_EQ(ResCopyToBuffer(f, 1, copy1.data()), 0u);
    EXPECT_EQ(copy1, Text(64, 1));
    EXPECT_FALSE(ResIsLoaded(f, 1));
    ResClose(f);
}

TEST_F(ResManagerTest, WritesAndStreamInformation) {
    const Bytes plain = Text(96);
    const Bytes inner = Pack({Entry(plain), Entry(Bytes(300, 0x41), GCMP_RLE)});
    void* parent = OpenNew("write.dat", Pack({Entry(inner), Entry(plain)}));
    u32 size = 0, offset = 0;
    s32 stream = -1;
    ASSERT_EQ(ResGetStreamInfo(parent, 1, &size, &offset, &stream), 0u);
    EXPECT_EQ(size, plain.size());
    EXPECT_EQ(stream, Rec(parent)->FileID);
    // Packing the same entries again gives the same bytes as the file on the disc, which lets the
    // check below treat offset as a position from the start of the file.
    const Bytes file = Pack({Entry(inner), Entry(plain)});
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), file.begin() + offset));
    // The disc is read-only.
    EXPECT_EQ(ResWriteFromBuffer(parent, 1, plain.data()), -1);

    void* image = ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI);
    ASSERT_NE(image, nullptr);
    // A compressed resource cannot be streamed as it lies, so no stream information is given for
    // it.
    EXPECT_EQ(ResGetStreamInfo(image, 1, &size, &offset, &stream), RES_ERROR_STREAMCOMPRESSED);
    EXPECT_EQ(ResWriteFromBuffer(image, 1, plain.data()), -1);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_WRITECOMPRESSED);
    const Bytes other = Noise(96);
    // The image lies in memory and resource 0 is stored plain, so the write succeeds and the load
    // after it finds the new bytes. The order matters: once loaded, the resource refuses writes.
    EXPECT_EQ(ResWriteFromBuffer(image, 0, other.data()), 0);
    EXPECT_TRUE(Same(ResLoad(image, 0, MEM_HEAP_HI), other));
    EXPECT_EQ(ResWriteFromBuffer(image, 0, plain.data()), -1);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_WRITELOADED);
    ResUnLoadAll(image);
    ResClose(image);
    ResClose(parent);
}

TEST_F(ResManagerTest, DamagedCompressedDataFailsAndLeavesNothingLoaded) {
    for (u32 codec : {GCMP_LZH, GCMP_HUFFMAN, GCMP_LZM}) {
        terf::Entry e = Entry(Text(80000), codec);
        e.stored.resize(e.stored.size() - 16); // the stream ends early, its claim still within reach
        // Resource 0 is sound, so its state after the failed block load shows whether everything
        // was undone.
        void* f = OpenNew("badcomp.dat", Pack({Entry(Text(10)), e}));
        EXPECT_EQ(ResLoad(f, 1, MEM_HEAP_HI), nullptr) << codec;
        // The upper 16 bits of an error name the module. The decoder's module here means that the
        // size check let the entry through and the failure came while decoding.
        EXPECT_EQ(SysGetLastError() >> 16, u32(SYS_MODULE_GCMP)) << codec;
        EXPECT_FALSE(ResIsLoaded(f, 1)) << codec;
        Bytes buffer(80000);
        EXPECT_EQ(ResLoadToBuffer(f, 1, buffer.data()), nullptr) << codec;
        EXPECT_FALSE(ResIsLoaded(f, 1)) << codec;
        // The damaged resource fails the block as a whole, so resource 0 is not left loaded
        // either.
        EXPECT_NE(ResLoadAll(f, MEM_HEAP_HI, 1), 0u) << codec;
        EXPECT_EQ(Rec(f)->Load.BlockData, nullptr) << codec;
        EXPECT_FALSE(ResIsLoaded(f, 0)) << codec;
        ResClose(f);
    }
}

TEST_F(ResManagerTest, ShutdownClosesEverythingAndInactiveCallsFail) {
    void* parent = OpenNew("shut.dat", Pack({Entry(Pack({Entry(Text(5))})), Entry(Text(7))}));
    // An open image, the keep-open flag and a second opener would each keep something open.
    // Shutdown has to override all three.
    ASSERT_NE(ResOpenRam(parent, 0, MEM_HEAP_HI, MEM_HEAP_HI), nullptr);
    ResSetFlags(parent, RES_FILEFLAG_KEEPOPEN);
    ResOpenDevice("shut.dat", FILE_DEVICE_DEFAULT);
    ASSERT_EQ(ResShutdown(), 0u);
    EXPECT_EQ(ResShutdown(), RES_ERROR_NOTACTIVE);
    EXPECT_EQ(ResOpenDevice("shut.dat", FILE_DEVICE_DEFAULT), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_NOTACTIVE);
    // The parent handle is stale after the shutdown. The call must fail on the inactive state
    // before it looks at the handle.
    EXPECT_EQ(ResLoad(parent, 1, MEM_HEAP_HI), nullptr);
    EXPECT_EQ(SysGetLastError(), RES_ERROR_NOTACTIVE);
    // Later tests need the engine running, and TearDown compares the heap with the figure taken
    // before the shutdown, so the engine is brought up again over the same folder.
    ASSERT_TRUE(terf::HostInit(DiscRoot()));
    EXPECT_FALSE(ResIsOpen("shut.dat"));
}

TEST_F(ResManagerTest, QuickloadWithoutIndexFilesAnswersFalse) {
    // Odd starting values prove that the outputs are left alone when the answer is false.
    s32 stream = 1234;
    u32 offset = 5678;
    EXPECT_FALSE(ResQuickloadIsInFile(RES_QUICKLOAD_HEADER, "any.dat", 0, &stream, &offset));
    EXPECT_EQ(stream, 1234);
    EXPECT_EQ(offset, 5678u);
}

TEST_F(ResManagerTest, AFileOverTheCacheLimitGetsNoMirror) {
    // A valid file of 280000001 bytes: its data chunk runs to the end.
    Bytes file = Pack({Entry(Text(100))});
    const u32 big = RES_CACHE_MAX_FILE_SIZE + 1;
    // A chunk's length word counts from the chunk's own start, header included, so taking the
    // chunk's offset from big makes it end exactly at the new file size.
    Put32(&file, ChunkAt(file, RES_ID_DATA) + 4, big - ChunkAt(file, RES_ID_DATA));
    WriteDisc("huge.dat", file);
    // Growing the file fills the rest with zeros, so the 280 MB never have to be built in memory.
    std::filesystem::resize_file(DiscRoot() + "/huge.dat", big);
    _Res_bCaching = true;
    void* f = ResOpenDevice("huge.dat", FILE_DEVICE_DEFAULT);
    // The flag is global. It is cleared before the ASSERT, which would leave the test and keep
    // caching on for the tests that follow.
    _Res_bCaching = false;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Rec(f)->CacheFileID, -1);
    EXPECT_EQ(Rec(f)->pCacheInfo, nullptr);
    DVDHostClearReadLog();
    EXPECT_TRUE(Same(ResLoad(f, 0, MEM_HEAP_HI), Text(100)));
    DVDHostReadRecord reads[4];
    // One read, from a file of the full length, shows that the data came straight from the disc
    // file and not from a copy.
    ASSERT_EQ(DVDHostGetReadLog(reads, 4), 1u);
    EXPECT_EQ(reads[0].fileLength, big);
    ResClose(f);
    std::filesystem::remove(DiscRoot() + "/huge.dat");
}

} // namespace
