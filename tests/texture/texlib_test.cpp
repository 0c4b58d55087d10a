/*
 * Covers the step from a texture resource to graphics objects: a library turns textures into
 * texture objects and palettes into lookup tables or small textures, then hands them out by name
 * or handle. Libraries can also be registered under a name, after which a lookup with a null
 * library searches them by path in registration order. Entries that the resource cannot back
 * become a placeholder texture or a null palette. The resource bytes are kept beside the library
 * until it has been unloaded.
 */
#include "TMRender.h"
#include "gcmphost.h"
#include "textest.h"

namespace {

// TearDown unloads even when a test loaded nothing or has already unloaded, so TMTexLibUnload has
// to accept a zeroed and an emptied library. Keeping res as a member makes the bytes outlive that
// call.
struct TexLib : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(GCmpHostInit()); }
    void Load(const std::string& text) {
        res = MakeResource(text);
        TMTexLibLoad(&lib, Hdr(res), u32(res.size()));
    }
    void TearDown() override { TMTexLibUnload(&lib); }
    mktex::Bytes res;
    TMTexLib_t lib{};
};

TEST_F(TexLib, PalettesBecomeObjectsByFormatAndSize) {
    Load("mmap\n"
         "material c4\ntexture C4 8 8\ntexels fill 1\npalette RGB5A3 colours 0xff0000ff\n"
         "material c8\ntexture C8 8 8\ntexels fill 1\npalette RGB5A3 colours 0xff0000ff\n"
         "material c4wide\ntexture C4 8 8\ntexels fill 1\npalette RGBA8 colours 0xff0000ff\n"
         "material c8wide\ntexture C8 8 8\ntexels fill 1\npalette RGBA8 colours 0xff0000ff\n");
    ASSERT_EQ(lib.nCluts, 4);
    struct Case {
        const char* name;
        u32 type;
        u32 size;
        // Only one of the two is checked per row. A 16-bit palette is a lookup table of 16 or 256
        // entries, 32 or 512 bytes. An RGBA8 palette becomes a square texture with one texel per
        // entry: 4 x 4 texels of 4 bytes are 64 bytes, and 16 x 16 are 1024.
        u16 entries, side;
    } cases[] = {
        {"c4", TM_CLUT_16, 32, 16, 0},
        {"c8", TM_CLUT_16, 512, 256, 0},
        {"c4wide", TM_CLUT_32, 64, 0, 4},
        {"c8wide", TM_CLUT_32, 1024, 0, 16},
    };
    for (const Case& c : cases) {
        TMClut_t* clut = TMTexLibGetClut(&lib, c.name, 0);
        ASSERT_NE(clut, nullptr) << c.name;
        EXPECT_EQ(clut->Type, c.type) << c.name;
        EXPECT_EQ(clut->uDataSize, c.size) << c.name;
        if (c.type == TM_CLUT_16) {
            EXPECT_EQ(clut->Clut16Obj.numEntries, c.entries) << c.name;
        }
        if (c.type == TM_CLUT_32) {
            EXPECT_EQ(GXGetTexObjWidth(&clut->Clut32Obj), c.side) << c.name;
            EXPECT_EQ(GXGetTexObjFmt(&clut->Clut32Obj), u32(GX_TF_RGBA8)) << c.name;
            EXPECT_EQ(clut->Clut32Obj.wrapS, GX_CLAMP) << c.name;
        }
        // These materials have one palette each, so index 1 is past the end and gives null, not
        // the next material's palette.
        EXPECT_EQ(TMTexLibGetClut(&lib, c.name, 1), nullptr) << c.name;
    }
    EXPECT_EQ(lib.pTexNodes[1].iClut, 1);
    EXPECT_EQ(lib.pTexNodes[1].iTexXform, -1);
}

TEST_F(TexLib, WrapAndFilterFollowTheTexture) {
    Load("mmap\n"
         "material odd\ntexture RGB565 100 64\ntexels fill 0x808080ff\n"
         "material mipped\ntexture RGB565 16 16 mips 3\ntexels fill 0x808080ff\n"
         "material ci\ntexture C8 16 16 mips 2\ntexels fill 1\npalette IA8 colours 0xffffffff\n");
    TMTexture_t* odd = TMTexLibGetTexture(&lib, "odd");
    ASSERT_NE(odd, nullptr);
    // A width of 100 is no power of two and cannot repeat, so S is clamped; the height of 64 can,
    // so T repeats.
    EXPECT_EQ(odd->TexObj.wrapS, GX_CLAMP);
    EXPECT_EQ(odd->TexObj.wrapT, GX_REPEAT);
    EXPECT_EQ(odd->TexObj.minFilter, GX_LINEAR); // one level: no mipmapping
    EXPECT_EQ(odd->TexObj.magFilter, GX_LINEAR);
    TMTexture_t* mipped = TMTexLibGetTexture(&lib, "mipped");
    EXPECT_EQ(mipped->TexObj.minFilter, GX_LIN_MIP_LIN);
    // Three levels are numbered 0 to 2, so the highest level of detail is 2.
    EXPECT_EQ(mipped->TexObj.maxLod, 2.0f);
    TMTexture_t* ci = TMTexLibGetTexture(&lib, "ci");
    EXPECT_TRUE(ci->TexObj.isIndexed);
    // The filter asked for is lowered to what the texture allows. With one level the mipmap part
    // is dropped and anisotropy kept. An indexed texture cannot blend between levels, so its
    // MIP_LIN becomes MIP_NEAR and anisotropy falls to 1.
    struct Case {
        TMTexture_t* tex;
        GXTexFilter asked;
        GXAnisotropy aniso;
        GXTexFilter got;
        u8 gotAniso;
    } cases[] = {
        {odd, GX_LIN_MIP_LIN, GX_ANISO_4, GX_LINEAR, GX_ANISO_4},
        {odd, GX_NEAR_MIP_LIN, GX_ANISO_1, GX_NEAR, GX_ANISO_1},
        {odd, GX_LIN_MIP_NEAR, GX_ANISO_1, GX_LINEAR, GX_ANISO_1},
        {mipped, GX_NEAR_MIP_LIN, GX_ANISO_2, GX_NEAR_MIP_LIN, GX_ANISO_2},
        {ci, GX_LIN_MIP_LIN, GX_ANISO_4, GX_LIN_MIP_NEAR, GX_ANISO_1},
        {ci, GX_NEAR_MIP_LIN, GX_ANISO_2, GX_NEAR_MIP_NEAR, GX_ANISO_1},
    };
    for (const Case& c : cases) {
        TMTextureSetFilter(c.tex, c.asked, GX_NEAR, 0.5f, 1, 0, c.aniso);
        EXPECT_EQ(c.tex->TexObj.minFilter, c.got) << int(c.asked);
        EXPECT_EQ(c.tex->TexObj.maxAniso, c.gotAniso) << int(c.asked);
        EXPECT_EQ(c.tex->TexObj.lodBias, 0.5f);
    }
    TMTextureSetFilter(nullptr, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_ANISO_1);
    // An explicit wrap mode is taken as given: T changes from repeat to clamp, and the
    // library-wide call below sets S to repeat even though the width is 100.
    TMTextureSetWrapMode(odd, TM_TEXADDR_MIRROR, TM_TEXADDR_CLAMP);
    EXPECT_EQ(odd->TexObj.wrapS, GX_MIRROR);
    EXPECT_EQ(odd->TexObj.wrapT, GX_CLAMP);
    TMTexLibSetWrap(&lib, GX_REPEAT, GX_REPEAT);
    EXPECT_EQ(odd->TexObj.wrapS, GX_REPEAT);
}

TEST_F(TexLib, HandlesAndMissingNames) {
    Load(kTwoMaterials);
    // Handle n names texture n directly, which spares the text search; index 1 and "indexed" meet
    // at the same object.
    EXPECT_EQ(TMTexLibGetTexture(&lib, TMNameHandle(0)), &lib.pTextures[0]);
    EXPECT_EQ(TMTexLibGetTexture(&lib, TMNameHandle(1)), &lib.pTextures[1]);
    EXPECT_EQ(TMTexLibGetTexture(&lib, "indexed"), &lib.pTextures[1]);
    EXPECT_EQ(TMTexLibGetTexture(&lib, "nothing"), nullptr);
    EXPECT_EQ(TMTexLibGetClut(&lib, "small", 0), nullptr);
}

TEST_F(TexLib, ResourcesThatCannotBackTheirObjects) {
    // A 256-entry palette holding 300 bytes, and a texture whose second level is missing.
    Load("mmap\n"
         "material shortpal\ntexture C8 8 8\ntexels fill 1\npalette RGB565 hex " +
         std::string(600, 'a') +
         "\n"
         "material shortlevels\ntexture RGB565 8 8\ntexels fill 0x808080ff\n");
    // 600 hex digits are 300 bytes, while 256 entries of two bytes need 512. No palette object is
    // given out, since using it would read past the stored colours.
    EXPECT_EQ(TMTexLibGetClut(&lib, "shortpal", 0), nullptr);
    TMTexLibUnload(&lib);
    // Claim two levels for the one-level texture (offsets are relative to their field once relocated).
    BEPut16(res.data() + 20 + BEGet32(res.data() + 20) + 12 + 2, 2);
    TMTexLibLoad(&lib, Hdr(res), u32(res.size()));
    TMTexture_t* t = TMTexLibGetTexture(&lib, "shortlevels");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->uDataSize, 0u); // the null texture
    EXPECT_EQ(GXGetTexObjFmt(&t->TexObj), u32(GX_TF_I8));
    EXPECT_EQ(GXGetTexObjWidth(&t->TexObj), 8);
}

TEST_F(TexLib, NullOrShortResourceGivesAnEmptyLibrary) {
    TMTexLibLoad(&lib, nullptr, 0);
    EXPECT_EQ(lib.nTextures, 0);
    EXPECT_EQ(TMTexLibGetTexture(&lib, "x"), nullptr);
    // A relocated resource given fewer bytes than its header (a short "Text" chunk).
    mktex::Bytes res = MakeResource(kTwoMaterials);
    ASSERT_EQ(TexMipmapRelocate(Hdr(res), u32(res.size())), 0u);
    // Four bytes less than a header. The relocated flag is already set, so the size given has to
    // be checked before the header is relied on.
    TMTexLibLoad(&lib, Hdr(res), sizeof(TexMatTypeHdr_t) - 4);
    EXPECT_EQ(lib.nTextures, 0);
    EXPECT_EQ(TMTexLibGetTexture(&lib, "small"), nullptr);
}

TEST_F(TexLib, GlobalRegistryFindsLibrariesByPath) {
    Load(kTwoMaterials);
    mktex::Bytes other = MakeResource("mmap\nmaterial small\ntexture I8 8 8\ntexels fill 0xffffffff\n");
    TMTexLib_t second{};
    TMTexLibLoad(&second, Hdr(other), u32(other.size()));
    TMTexLibRegistryInit(8);
    // Both libraries have a texture called "small". The one registered as "track" comes first and
    // wins a bare name, whatever the order of loading; a library part in the path overrides that.
    TMTexLibRegister("track", &second);
    TMTexLibRegister("car", &lib);
    TMTexLibRegister("ignored", nullptr);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "small"), &second.pTextures[0]); // registration order
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "car/small"), &lib.pTextures[0]);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "c*/indexed"), &lib.pTextures[1]);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "boat/small"), nullptr);
    TMTexLibUnregister(&second);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "small"), &lib.pTextures[0]);
    // Eight libraries at most: a ninth is not registered.
    TMTexLib_t more[7]{};
    const char* names[7] = {"l1", "l2", "l3", "l4", "l5", "l6", "l7"};
    // With "car" still registered, these seven fill the table of eight. The next call for "track"
    // then has no effect and reports nothing, so the lookup stays null until "l1" gives up its
    // place.
    for (u32 i = 0; i < 7; i++)
        TMTexLibRegister(names[i], &more[i]);
    TMTexLibRegister("track", &second);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "track/small"), nullptr);
    TMTexLibUnregister(&more[0]);
    TMTexLibRegister("track", &second);
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "track/small"), &second.pTextures[0]);
    TMTexLibRegistryReset();
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "indexed"), nullptr);
    TMTexLibRegistryShutdown();
    // Lookups are still allowed after the shutdown and give null.
    EXPECT_EQ(TMTexLibGetTexture(nullptr, "indexed"), nullptr);
    // Unregistering or shutting down the registry does not unload a library. The fixture unloads
    // only its own, so this one is released here.
    TMTexLibUnload(&second);
}

TEST_F(TexLib, NullTexture) {
    TMTexture_t t{};
    TMTextureMakeNullTexture(&t);
    EXPECT_EQ(GXGetTexObjWidth(&t.TexObj), 8);
    EXPECT_EQ(GXGetTexObjHeight(&t.TexObj), 8);
    EXPECT_EQ(t.TexObj.wrapS, GX_REPEAT);
    EXPECT_EQ(t.uDataSize, 0u);
    // Byte 255 is white, although 8 x 8 texels of one byte would need only 64. The placeholder's
    // data reaches at least 256 bytes.
    EXPECT_EQ(static_cast<const u8*>(GXGetTexObjData(&t.TexObj))[255], 0xFF);
}

} // namespace
