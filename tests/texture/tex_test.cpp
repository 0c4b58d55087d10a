/*
 * Exercises texture resources from raw bytes to usable texels, along two routes. One relocates a
 * block in place, after which accessors reach materials, textures, palettes and blind data, and
 * texels are decompressed into memory the caller frees. The other creates a texture with buffers
 * of its own from a file image and then updates it frame by frame. Much of the code feeds in cut,
 * patched or mislabelled blocks and expects null or an error with the existing state unchanged.
 * The texture module must be initialised first, and its state carries over from test to test.
 */
#include "GCmp.h"
#include "Mem.h"
#include "System.h"
#include "TMRender.h"
#include "gcmphost.h"
#include "textest.h"

#include <cstring>
#include <random>

namespace {

// The module stays active between tests, so in a full run the first SetUp starts it and later ones
// get TEX_ERR_ACTIVE. Both answers are accepted, which lets a test run alone or after others.
struct Tex : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(GCmpHostInit());
        const u32 s = TexInit(MEM_HEAP_HI, 1, 1);
        ASSERT_TRUE(s == 0 || s == TEX_ERR_ACTIVE);
    }
};

// True when the pointer falls within the block, end excluded. It shows that a resolved offset
// leads into this very block and not into the one it was copied from.
bool Inside(const void* p, const mktex::Bytes& b) {
    const u8* q = static_cast<const u8*>(p);
    return q >= b.data() && q < b.data() + b.size();
}

// Relocation reports success for these versions yet leaves no materials. A caller therefore has to
// look at the material count or test the accessors for null; the return code alone does not tell
// that the resource is empty.
TEST_F(Tex, OlderMmapVersionsRelocateToAnEmptyResource) {
    for (u16 version : {0, 1, 3}) {
        std::string text = kTwoMaterials;
        text.replace(text.find("version 2"), 9, "version " + std::to_string(version));
        if (version == 0) text.replace(text.find("blind hex 00112233\n"), 19, "");
        mktex::Bytes b = MakeResource(text);
        EXPECT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
        EXPECT_EQ(TexGetNumMaterials(Hdr(b)), 0);
        EXPECT_EQ(TexGetMaterialByIndex(Hdr(b), 0), nullptr);
        EXPECT_TRUE(Hdr(b)->Flags & TEX_FLAG_RELOCATED);
    }
}

TEST_F(Tex, AnotherFileTypeMarkedRelocatedReachesNoRecord) {
    // A relocated resource renamed: its offsets were checked for the old type,
    // but nothing checks them for this one.
    mktex::Bytes b = MakeResource(kTwoMaterials);
    ASSERT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
    std::memcpy(Hdr(b)->FileType, "AMMP", 4);
    // Following this offset would lead far outside the block. The null results below show that the
    // accessors look at the file type before they touch the offset, even with the relocated flag
    // set.
    Hdr(b)->pMaterials.SetRaw(0x7FFFFFF0);
    EXPECT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
    EXPECT_EQ(TexGetMaterialByIndex(Hdr(b), 0), nullptr);
    EXPECT_EQ(TexGetTextureByIndex(Hdr(b), 0), nullptr);
    // A null chunk gives null, so the result of a failed lookup can be passed straight on.
    EXPECT_EQ(TexDecompressTexture(nullptr, nullptr), nullptr);
    TMTexLib_t lib;
    TMTexLibLoad(&lib, Hdr(b), u32(b.size()));
    EXPECT_EQ(lib.nTexNodes, 0);
    EXPECT_EQ(lib.nCluts, 0);
    TMTexLibUnload(&lib);
}

TEST_F(Tex, RelocatedRecordsResolveTheirOwnOffsets) {
    mktex::Bytes b = MakeResource(kTwoMaterials);
    TexMatTypeHdr_t* h = Hdr(b);
    ASSERT_EQ(TexMipmapRelocate(h, u32(b.size())), 0u);
    // The flag set by the first call makes the second do nothing. Without it, offsets that were
    // already converted would be converted again and point elsewhere.
    ASSERT_EQ(TexMipmapRelocate(h, u32(b.size())), 0u); // twice: no effect
    ASSERT_EQ(TexGetNumMaterials(h), 2);
    EXPECT_STREQ(TexGetMaterialNameByIndex(h, 1), "indexed");
    EXPECT_EQ(TexGetMaterialNameByIndex(h, 2), nullptr);
    const TexPaletteChunk_t* pal = TexGetPaletteByIndex(h, 0);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(u32(pal->DataSize), 512u);
    EXPECT_TRUE(Inside(pal->pData.Get(), b));
    const TexBlindData_t* blind = h->pBlindData.Get<TexBlindData_t>();
    ASSERT_NE(blind, nullptr);
    EXPECT_EQ(u32(blind->Size), 4u);
    EXPECT_EQ(BEGet32(blind->Data.Get()), 0x00112233u);
}

// Materials are counted and reachable here while their names are null, so code that prints or
// compares a name must test it first. The type is changed to cmmp because an mmap of version 0 is
// emptied, and null names would then prove nothing.
TEST_F(Tex, NamesAreNullOnVersionZero) {
    std::string text = kTwoMaterials;
    text.replace(text.find("version 2"), 9, "version 0");
    text.replace(text.find("blind hex 00112233\n"), 19, "");
    text.replace(0, 4, "cmmp"); // a version-0 layout that still relocates
    mktex::Bytes b = MakeResource(text);
    ASSERT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
    ASSERT_EQ(TexGetNumMaterials(Hdr(b)), 2);
    EXPECT_EQ(TexGetMaterialNameByIndex(Hdr(b), 0), nullptr);
}

TEST_F(Tex, DuplicatePointsIntoTheCopy) {
    mktex::Bytes a = MakeResource(kTwoMaterials);
    ASSERT_EQ(TexMipmapRelocate(Hdr(a), u32(a.size())), 0u);
    mktex::Bytes b(a.size());
    ASSERT_EQ(TexMipmapDuplicate(Hdr(b), Hdr(a), u32(a.size())), 0u);
    // Wiping the source makes a leftover pointer into it show up, beside the range checks that
    // follow.
    std::memset(a.data(), 0xEE, a.size());
    TexMatTypeHdr_t* h = Hdr(b);
    ASSERT_EQ(TexGetNumMaterials(h), 2);
    for (u16 i = 0; i < 2; i++) {
        EXPECT_TRUE(Inside(TexGetMaterialByIndex(h, i), b));
        EXPECT_TRUE(Inside(TexGetMaterialNameByIndex(h, i), b));
        EXPECT_TRUE(Inside(TexGetTextureByIndex(h, i), b));
        EXPECT_TRUE(Inside(TexGetTextureByIndex(h, i)->pData.Get(), b));
    }
    EXPECT_TRUE(Inside(TexGetPaletteByIndex(h, 0)->pData.Get(), b));
    EXPECT_TRUE(Inside(h->pBlindData.Get<TexBlindData_t>()->Data.Get(), b));
    // A copy cut short is checked again and left empty.
    mktex::Bytes c(b.size() / 2);
    EXPECT_EQ(TexMipmapDuplicate(Hdr(c), h, u32(c.size())), TEX_ERR_MISSING);
    EXPECT_EQ(TexGetNumMaterials(Hdr(c)), 0);
}

TEST_F(Tex, EveryCodecGivesBackItsTexels) {
    // The fixed seed gives the same 1024 bytes, two for each of 32 x 16 texels, on each run. Every
    // seventh byte is random and the rest change only every 64 bytes, so coders meet both short
    // runs and literal bytes.
    std::mt19937 rng(7);
    mktex::Bytes source(32 * 16 * 2);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = u8(i % 7 == 0 ? rng() : i / 64);
    for (const char* type : {"MMAP", "CMMP"})
        for (u16 codec : {0, 1, 2, 3, 5}) {
            mktex::Resource r;
            r.type = type;
            mktex::Material m;
            m.name = "t";
            m.format = GLIB_TEXSTORAGETYPE_16BIT565;
            m.width = 32;
            m.height = 16;
            m.codec = codec;
            m.texels = source;
            r.materials.push_back(m);
            mktex::Bytes b;
            std::string why;
            ASSERT_TRUE(mktex::Build(r, &b, &why)) << why;
            ASSERT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
            TexTextureChunk_t* c = TexGetTextureByIndex(Hdr(b), 0);
            ASSERT_NE(c, nullptr);
            // The texels come back in a new block for each codec tried, and the caller must
            // release it with MemFree.
            u8* out = TexDecompressTexture(c, nullptr);
            ASSERT_NE(out, nullptr) << type << " codec " << codec;
            EXPECT_EQ(mktex::Bytes(out, out + source.size()), source) << type << " codec " << codec;
            MemFree(out);
        }
}

TEST_F(Tex, BlockCompressedAndBlockListTexturesDoNotDecompress) {
    mktex::Bytes b = MakeResource("mmap\nmaterial a\ntexture RGB565 8 8\ntexels fill 0x102030ff\n");
    // The word at byte 24 holds the texture chunk's offset from the start of the file, and the
    // compression field sits 6 bytes into the chunk. This has to happen before relocation, which
    // rewrites the offset relative to its own field.
    BEPut16(b.data() + BEGet32(b.data() + 24) + 6, TEX_COMPRESSION_BLOCK);
    ASSERT_EQ(TexMipmapRelocate(Hdr(b), u32(b.size())), 0u);
    EXPECT_EQ(TexDecompressTexture(TexGetTextureByIndex(Hdr(b), 0), nullptr), nullptr);
    EXPECT_EQ(SysGetLastError(), u32(GCMP_ERR_NOCODEC));

    // A texture stored as a list of blocks has no single stream to decode, so it gives null too,
    // though its material and chunk are found.
    mktex::Bytes c = MakeResource("cmmp\nmaterial a\ntexture RGB565 8 8 blocks 2\ntexels fill 0x102030ff\n");
    ASSERT_EQ(TexMipmapRelocate(Hdr(c), u32(c.size())), 0u);
    EXPECT_EQ(TexDecompressTexture(TexGetTextureByIndex(Hdr(c), 0), nullptr), nullptr);
}

TEST_F(Tex, CreateEmptySizesBuffersByStorageType) {
    // Sizes follow from the format: 16 x 8 texels of one byte are 128 bytes, and 256 palette
    // entries of two bytes are 512. Both buffers start zeroed, and Dirty is already set.
    GlibTexture_t t{};
    ASSERT_EQ(TexCreateEmpty(&t, 16, 8, GLIB_TEXSTORAGETYPE_C8, GLIB_PALSTORAGETYPE_16BIT_RGB5A3), 0u);
    ASSERT_NE(t.pPaletteData, nullptr);
    ASSERT_NE(t.pTexData, nullptr);
    EXPECT_EQ(mktex::Bytes(t.pPaletteData, t.pPaletteData + 512), mktex::Bytes(512, 0));
    EXPECT_EQ(mktex::Bytes(t.pTexData, t.pTexData + 128), mktex::Bytes(128, 0));
    EXPECT_EQ(t.Dirty, 1);
    EXPECT_EQ(t.ChannelOrder[3], 3);
    TexDelete(&t);
    ASSERT_EQ(TexCreateEmpty(&t, 4, 4, GLIB_TEXSTORAGETYPE_32BIT, GLIB_PALSTORAGETYPE_16BIT_RGB5A3), 0u);
    EXPECT_EQ(t.pPaletteData, nullptr); // no palette for a direct format
    TexDelete(&t);
    EXPECT_EQ(t.pTexData, nullptr);
}

// Frame f has texels of f + 1 and palette bytes of 0x10 + f, so frame 2 reads 3 and 0x12 and a mix
// of two frames is noticed. A 4 x 4 C8 image takes 32 bytes, not 16, since texels are stored in
// whole 8 x 4 tiles.
mktex::Raw1 ThreeFrames() {
    mktex::Raw1 r;
    r.width = 4;
    r.height = 4;
    r.format = GLIB_TEXSTORAGETYPE_C8;
    r.palFormat = GLIB_PALSTORAGETYPE_16BIT_RGB565;
    for (u8 f = 0; f < 3; f++)
        r.frames.push_back(mktex::Frame{mktex::Bytes(32, u8(f + 1)), mktex::Bytes(512, u8(0x10 + f))});
    return r;
}

TEST_F(Tex, Raw1FramesAndTheFrameAfterTheLast) {
    mktex::Bytes b = mktex::BuildRaw1(ThreeFrames());
    GlibTexture_t t{};
    ASSERT_EQ(TexCreate(b.data(), u32(b.size()), &t), 0u);
    EXPECT_EQ(t.pTexData[0], 1);
    EXPECT_EQ(t.pPaletteData[511], 0x10);
    // Cleared by hand so that the check after the update sees the flag set by the update and not
    // the one left by creation.
    t.Dirty = 0;
    ASSERT_EQ(TexUpdateFrame(b.data(), u32(b.size()), &t, 2), 0u);
    EXPECT_EQ(t.pTexData[15], 3);
    EXPECT_EQ(t.pPaletteData[0], 0x12);
    EXPECT_EQ(t.Dirty, 1);
    t.Dirty = 0;
    // There is no frame 3. The request is refused before a byte is written: texels and palette
    // still show frame 2, and Dirty stays 0, so nothing is uploaded again for it.
    EXPECT_EQ(TexUpdateFrame(b.data(), u32(b.size()), &t, 3), TEX_ERR_MISSING);
    EXPECT_EQ(t.pTexData[15], 3);
    EXPECT_EQ(t.pPaletteData[0], 0x12);
    EXPECT_EQ(t.Dirty, 0);
    TexDelete(&t);
}

TEST_F(Tex, DamagedRaw1IsRefused) {
    const mktex::Bytes good = mktex::BuildRaw1(ThreeFrames());
    // For a change, at is the start of a chunk, whose length field lies 4 bytes further on and
    // counts the 8-byte chunk header. The first chunk starts at 20, so a cut at 19 ends inside the
    // file header, and a length of 8 + 16 leaves 16 bytes for an image that needs 32.
    struct Case {
        const char* what;
        size_t at; // where the length field is changed (or the file cut)
        u32 value;
        bool cut;
    } cases[] = {
        {"no ENDD", good.size() - 8, 0, true},
        {"chunk shorter than 8 bytes", 20, 4, false},
        {"chunk past the end", 20, 0x7FFFFFF0, false},
        {"header only", 19, 0, true},
        {"IMGD shorter than the image", 20, 8 + 16, false},
    };
    for (const Case& c : cases) {
        mktex::Bytes b = good;
        if (c.cut)
            b.resize(c.at);
        else
            BEPut32(b.data() + c.at + 4, c.value);
        // A shortened vector keeps its old capacity, so a read past the end would still hit owned
        // memory. The fresh copy is made to size, which lets a memory checker notice such a read.
        mktex::Bytes exact(b.begin(), b.end());
        GlibTexture_t t{};
        EXPECT_NE(TexCreate(exact.data(), u32(exact.size()), &t), 0u) << c.what;
        EXPECT_EQ(t.pTexData, nullptr) << c.what;
        EXPECT_EQ(t.pPaletteData, nullptr) << c.what;
    }
}

TEST_F(Tex, MmapImagesAndMaterialsThatDoNotFit) {
    mktex::Bytes b = MakeResource(kTwoMaterials);
    GlibTexture_t t{};
    ASSERT_EQ(TexCreate(b.data(), u32(b.size()), &t), 0u);
    EXPECT_EQ(t.Width, 8);
    EXPECT_EQ(t.TexStorageType, GLIB_TEXSTORAGETYPE_16BIT5A3);
    EXPECT_EQ(t.PalStorageType, GLIB_PALSTORAGETYPE_NONE);
    // 8 x 8 texels of 16 bits make 128 bytes, the whole buffer. An update writes into the buffers
    // made at creation and does not enlarge them, so a refusal must leave all of it as it was.
    const mktex::Bytes before(t.pTexData, t.pTexData + 128);
    // Material 1 is 16 x 16: larger than the buffers made for material 0.
    EXPECT_EQ(TexUpdateFrame(b.data(), u32(b.size()), &t, 1), TEX_ERR_MISSING);
    EXPECT_EQ(mktex::Bytes(t.pTexData, t.pTexData + 128), before);
    EXPECT_EQ(TexUpdateFrame(b.data(), u32(b.size()), &t, 2), TEX_ERR_MISSING);
    TexDelete(&t);

    // Two indexed materials of one size: frame 1 brings its texels and palette.
    mktex::Bytes c =
        MakeResource("mmap\nmaterial a\ntexture C4 8 8\ntexels fill 1\npalette RGB565 colours 0xff0000ff\n"
                     "material b\ntexture C4 8 8\ntexels fill 2\npalette RGB565 colours 0x00ff00ff\n");
    ASSERT_EQ(TexCreate(c.data(), u32(c.size()), &t), 0u);
    // C4 packs two indices into a byte, so a fill of 1 reads 0x11 and a fill of 2 reads 0x22. The
    // first palette entry moves from red, 0xF800, to green, 0x07E0, which shows that the palette
    // was replaced along with the texels.
    EXPECT_EQ(t.pTexData[0], 0x11);
    EXPECT_EQ(BEGet16(t.pPaletteData), 0xF800);
    ASSERT_EQ(TexUpdateFrame(c.data(), u32(c.size()), &t, 1), 0u);
    EXPECT_EQ(t.pTexData[0], 0x22);
    EXPECT_EQ(BEGet16(t.pPaletteData), 0x07E0);
    TexDelete(&t);
}

TEST_F(Tex, UnknownFileTypesCreateNothing) {
    // A cmmp resource is valid for relocation but is not a type that TexCreate takes. The error
    // differs from TEX_ERR_MISSING, so a caller can tell a wrong type from damaged or absent data.
    mktex::Bytes b = MakeResource("cmmp\nmaterial a\ntexture RGB565 8 8\ntexels fill 0x102030ff\n");
    GlibTexture_t t{};
    EXPECT_EQ(TexCreate(b.data(), u32(b.size()), &t), TEX_ERR_NOTYPE);
    EXPECT_EQ(t.pTexData, nullptr);
    EXPECT_EQ(TexUpdateFrame(b.data(), u32(b.size()), &t, 0), TEX_ERR_NOTYPE);
}

TEST_F(Tex, ModuleStates) {
    EXPECT_EQ(TexInit(MEM_HEAP_HI, 1, 1), TEX_ERR_ACTIVE);
    EXPECT_EQ(TexShutdown(), 0u);
    EXPECT_EQ(TexShutdown(), TEX_ERR_INACTIVE);
    // Started again after the two shutdowns, so the heap call below runs on an active module.
    EXPECT_EQ(TexInit(MEM_HEAP_HI, 1, 1), 0u);
    EXPECT_EQ(TexSetHeapID(MEM_HEAP_HI), u32(MEM_HEAP_HI));
}

// Cut and flipped resources: whatever relocation accepts must be safe to use.
// Texels a chunk cannot deliver (none stored, or more than its stream can
// decode to) are refused before an image of the claimed size is made.
TEST_F(Tex, TexelClaimsBeyondTheStoredDataAreRefused) {
    struct Case {
        const char* what;
        const char* text;
        bool bNoTexels;
    } cases[] = {
        {"no texels stored", "mmap\nmaterial a\ntexture RGB565 8 8\ntexels fill 0x102030ff\n", true},
        {"LZM1 stream of 8 x 8", "mmap\nmaterial a\ntexture RGB565 8 8 codec lzm1\ntexels fill 0x102030ff\n",
         false},
        {"RLE1 stream of 8 x 8", "mmap\nmaterial a\ntexture RGB565 8 8 codec rle1\ntexels fill 0x102030ff\n",
         false},
    };
    for (const Case& c : cases) {
        mktex::Bytes b = MakeResource(c.text);
        u8* chunk = b.data() + BEGet32(b.data() + 24);
        // At two bytes a texel, 33160 x 48129 claims about 3.19 GB, while the original image is
        // 128 bytes. The product still fits in 32 bits, so the refusal cannot come from a size
        // that wrapped.
        BEPut16(chunk, 33160); // width
        BEPut16(chunk + 2, 48129);
        if (c.bNoTexels) BEPut32(chunk + 8, 0);
        // Relocation writes into its block, so it gets a copy and TexCreate below sees the bytes
        // as they were patched.
        mktex::Bytes copy = b;
        // Relocation sees a stream too short for its claim; no texels at all is a
        // resource of names only, which loads.
        EXPECT_EQ(TexMipmapRelocate(Hdr(copy), u32(copy.size())) == 0, c.bNoTexels) << c.what;
        GlibTexture_t t{};
        EXPECT_EQ(TexCreate(b.data(), u32(b.size()), &t), TEX_ERR_MISSING) << c.what;
        EXPECT_EQ(t.pTexData, nullptr) << c.what;
        TexDelete(&t);
    }
}

TEST_F(Tex, DamagedResourcesNeverReadOutsideTheBlock) {
    const mktex::Bytes good[] = {
        MakeResource(kTwoMaterials),
        MakeResource(
            "cmmp\nmaterial a\ntexture RGB565 8 8 codec lzh1 blocks 3\ntexels fill 0x102030ff\n"
            "material b\ntexture C8 8 4 codec rle1\ntexels fill 5\npalette RGBA8 colours 0x10203040\n"),
    };
    std::mt19937 rng(99);
    for (const mktex::Bytes& g : good)
        for (u32 trial = 0; trial < 600; trial++) {
            mktex::Bytes b = g;
            if (trial < 200) {
                b.resize(rng() % g.size());
            } else {
                // The highest index is 63 + (size - 1) / 2, so a resource used here must be at
                // least 126 bytes long for the flips to stay inside it.
                for (u32 k = 0; k < 1 + trial % 4; k++)
                    b[rng() % 64 + (trial % 3 == 0 ? rng() % b.size() / 2 : 0)] ^= u8(1 << (rng() % 8));
            }
            mktex::Bytes exact(b.begin(), b.end());
            if (exact.size() < sizeof(TexMatTypeHdr_t)) continue;
            TexMatTypeHdr_t* h = Hdr(exact);
            // The result is ignored on purpose: whether relocation accepts or refuses the block,
            // the accessors below must cope with what it left behind.
            TexMipmapRelocate(h, u32(exact.size()));
            for (u16 i = 0; i < TexGetNumMaterials(h); i++) {
                TexMaterial_t* m = TexGetMaterialByIndex(h, i);
                if (!m) break; // not a texture resource any more: left alone
                // The chunk is found through the material's own index, which may have been
                // damaged. A material that can still be reached must name an existing texture.
                TexTextureChunk_t* c = TexGetTextureByIndex(h, m->MipMapID);
                ASSERT_NE(c, nullptr);
                if (u8* out = TexDecompressTexture(c, nullptr)) MemFree(out);
            }
            GlibTexture_t t{};
            // The block has been through relocation by now, so creation meets converted offsets as
            // well as damaged ones. Frames 0 to 2 are tried whatever the block holds, so requests
            // past the last frame are covered too.
            if (TexCreate(exact.data(), u32(exact.size()), &t) == 0) {
                for (u32 f = 0; f < 3; f++)
                    TexUpdateFrame(exact.data(), u32(exact.size()), &t, f);
            }
            TexDelete(&t);
        }
}

} // namespace
