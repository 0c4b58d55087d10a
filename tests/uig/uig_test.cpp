// Interface asset libraries over terf-packed fixtures made by the mktex and
// mkfont writers: reference counts, copies freed after the object is made,
// whole-library loads and unloads, asynchronous loads held in flight, font
// libraries, and the drawing set-up of plain and indexed textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Mem.h"
#include "Resource.h"
#include "TMRender.h"
#include "UIGraphics.h"
#include "dvd.h"
#include "mkfont.h"
#include "mktex.h"
#include "terflib.h"
#include "uigtest.h"

namespace {

// Packs two small asset files into the disc folder once per run, then loads and unloads their
// items through a library set and checks reference counts, flags and what is still resident. The
// environment writes tex.dat and fonts.dat before the first test runs. Each test then gets a new
// set in which entries 0 to 2 share tex.dat under different type flags and entry 3 is the font
// file. Holding reads is a global switch, so tear-down releases it before unloading.
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(terf::HostInit(UIGDiscRoot()));
        ASSERT_EQ(TexInit(MEM_HEAP_HI, 1, 1), 0u);
        FontInitParms_t p{10, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&p), 0u);
        // Textures: 0 and 1 images, 2 empty, 3 an 8-bit indexed image.
        std::vector<terf::Entry> e(4);
        std::string why;
        ASSERT_TRUE(terf::MakeEntry("a", Image(GLIB_TEXSTORAGETYPE_32BIT, 3), 0, &e[0], &why)) << why;
        ASSERT_TRUE(terf::MakeEntry("b", Image(GLIB_TEXSTORAGETYPE_32BIT, 3), 0, &e[1], &why)) << why;
        ASSERT_TRUE(terf::MakeEntry("c", {}, 0, &e[2], &why)) << why;
        ASSERT_TRUE(terf::MakeEntry("d", Image(GLIB_TEXSTORAGETYPE_C8, 1), 0, &e[3], &why)) << why;
        Write("tex.dat", e);
        mkfont::Font f;
        f.descent = 8;
        f.sheetWidth = f.sheetHeight = 8;
        f.pixels.assign(64, 15);
        // The 5 in this record is the width the font test expects back for 'A'.
        f.glyphs.push_back({'A', 4, 4, 0, 0, 5, 0, 0});
        mkfont::Bytes fb;
        ASSERT_TRUE(mkfont::Encode(f, &fb, &why)) << why;
        std::vector<terf::Entry> fe(2);
        ASSERT_TRUE(terf::MakeEntry("f0", fb, 0, &fe[0], &why)) << why;
        // The same font bytes go in twice, so the library has an item 1 and the font test can load
        // something other than the first item.
        ASSERT_TRUE(terf::MakeEntry("f1", fb, 0, &fe[1], &why)) << why;
        Write("fonts.dat", fe);
    }
    // Makes a one-frame 4x4 texture. At 32 bits a texel that is 4 * 4 * 4 = 64 bytes; the indexed
    // form takes 32 bytes, one whole 8x4 tile, plus 512 palette bytes for 256 two-byte entries.
    // palFormat counts for the indexed format alone.
    static mktex::Bytes Image(u16 format, u16 palFormat) {
        mktex::Raw1 r;
        r.width = r.height = 4;
        r.format = format;
        r.palFormat = format == GLIB_TEXSTORAGETYPE_C8 ? palFormat : 3;
        mktex::Frame fr;
        fr.texels.assign(format == GLIB_TEXSTORAGETYPE_C8 ? 32 : 64, 7);
        if (format == GLIB_TEXSTORAGETYPE_C8) fr.palette.assign(512, 0x33);
        r.frames.push_back(fr);
        return mktex::BuildRaw1(r);
    }
    // Must return void, because a failing ASSERT leaves by a plain return. That return ends Write
    // and not the SetUp that called it.
    static void Write(const std::string& name, const std::vector<terf::Entry>& e) {
        terf::Bytes out;
        std::string why;
        ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why)) << why;
        ASSERT_TRUE(terf::WriteFile(UIGDiscRoot() + "/" + name, out));
    }
};

// The variable exists so that the registration runs during static initialisation, ahead of the
// tests. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

class UIGLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // The 4 is the number of entries; SetUp fills 0 to 3 and the loop in TearDown must cover
        // the same range.
        set = UIGLibraryCreateSet(MEM_HEAP_HI, 4, 1, 2);
        ASSERT_NE(set, nullptr);
        Use(0, "tex.dat", UIGLIBRARY_TEXTURE);
        Use(1, "tex.dat", UIGLIBRARY_TEXTURE | UIGLIBRARY_UNLOADCOPY);
        Use(2, "tex.dat", UIGLIBRARY_TEXTURE | UIGLIBRARY_ASYNC);
        Use(3, "fonts.dat", UIGLIBRARY_FONT);
        UIGLibrarySetGlobal(UIGLIBRARY_GLOBAL_1, set);
    }
    void TearDown() override {
        // A test that ends with reads held would otherwise leave them held for the unloads below
        // and for the next test.
        DVDHostHoldReads(false);
        for (s32 lib = 0; lib < 4; lib++)
            UIGLibraryUnLoadItem(set, lib, -2);
        UIGLibraryDestroySet(set);
    }
    void Use(s32 lib, const char* file, u32 type) {
        set->pEntries[lib].Name.pFilename = file;
        set->pEntries[lib].eType = type;
        set->pEntries[lib].HeapID = MEM_HEAP_HI;
    }
    // Valid after a load has opened the library: pItems is null again once the whole library is
    // unloaded, and the indices are not checked here.
    UIGLibraryItem_t& ItemRec(s32 lib, s32 item) { return set->pEntries[lib].pItems[item]; }
    UIGLibraryInfo_t* set = nullptr;
};

// Takes the count of one item from 1 to 2 and back to 0; the node and the resource must both
// outlast the first unload and both go with the second.
TEST_F(UIGLibrary, ReferenceCountsKeepTheObjectUntilTheLastUnload) {
    void* data = UIGLibraryLoadItem(set, 0, 1);
    ASSERT_NE(data, nullptr);
    // Fetched while the library is open, so that residency can still be asked for after the last
    // unload.
    void* file = UIGLibraryGetResFile(set, 0);
    auto* node = static_cast<UIGTexNode_t*>(UIGLibraryGetItemData(set, 0, 1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->LLTexNode.Texture.Width, 4);
    EXPECT_FLOAT_EQ(node->LLTexNode.ScaleU, 1.0f);
    EXPECT_EQ(UIGLibraryLoadItem(set, 0, 1), data); // resident: the same block
    EXPECT_EQ(ItemRec(0, 1).uRefs, 2);
    UIGLibraryUnLoadItem(set, 0, 1);
    EXPECT_EQ(UIGLibraryGetItemData(set, 0, 1), node);
    EXPECT_TRUE(ResIsLoaded(file, 1));
    UIGLibraryUnLoadItem(set, 0, 1);
    EXPECT_EQ(UIGLibraryGetItemData(set, 0, 1), nullptr);
    EXPECT_FALSE(ResIsLoaded(file, 1));
}

TEST_F(UIGLibrary, UnloadCopyFreesTheResourceOnceTheNodeIsMade) {
    // Null is the expected result and not a failure: the loaded copy is already gone, while the
    // node made from it exists, as the next line checks.
    EXPECT_EQ(UIGLibraryLoadItem(set, 1, 0), nullptr);
    EXPECT_NE(UIGLibraryGetItemData(set, 1, 0), nullptr);
    EXPECT_FALSE(ResIsLoaded(UIGLibraryGetResFile(set, 1), 0));
    UIGLibraryLoadItem(set, 1, 0);
    // The second load still counts as a reference although the resource itself is no longer
    // resident.
    EXPECT_EQ(ItemRec(1, 0).uRefs, 2);
}

TEST_F(UIGLibrary, WholeLibraryLoadGivesAZeroSizeItemNoObject) {
    // Item -1 stands for the whole library.
    UIGLibraryLoadItem(set, 0, -1);
    EXPECT_NE(UIGLibraryGetItemData(set, 0, 0), nullptr);
    EXPECT_NE(UIGLibraryGetItemData(set, 0, 1), nullptr);
    EXPECT_EQ(UIGLibraryGetItemData(set, 0, 2), nullptr); // not item 1's data again
    EXPECT_NE(UIGLibraryGetItemData(set, 0, 3), nullptr);
    // A load of all four items puts one element on the stack, not one for each item, and the
    // matching unload takes it off again.
    EXPECT_EQ(set->pStack->NumElements, 1);
    UIGLibraryUnLoadItem(set, 0, -1);
    EXPECT_EQ(set->pEntries[0].pItems, nullptr);
    EXPECT_EQ(set->pEntries[0].iRefs, 0);
    EXPECT_EQ(set->pStack->NumElements, 0);
    // Unloading with -1 drops the items but keeps the entry's type, unlike -2, which clears it in
    // the next test.
    EXPECT_EQ(UIGLibraryGetType(set, 0), u32(UIGLIBRARY_TEXTURE));
}

TEST_F(UIGLibrary, ForgottenAndOutOfRangeLibrariesLoadNothing) {
    UIGLibraryLoadItem(set, 0, 0);
    UIGLibraryUnLoadItem(set, 0, -2);
    EXPECT_EQ(UIGLibraryGetType(set, 0), 0u);
    // With the type cleared the entry is no longer a usable library, so the load returns null and
    // does not bring pItems back.
    EXPECT_EQ(UIGLibraryLoadItem(set, 0, 0), nullptr);
    EXPECT_EQ(set->pEntries[0].pItems, nullptr);
    struct Case {
        s32 lib, item;
    } cases[] = {{-1, 0}, {4, 0}, {70000, 0}, {1, 4}, {1, -3}, {1, 1000}};
    // Covers both sides of each range: library 4 is one past the last entry, item 4 one past the
    // last of tex.dat, and -3 one below the special values -1 and -2. The unload and the look-up
    // must cope with the same values.
    for (const Case& c : cases) {
        EXPECT_EQ(UIGLibraryLoadItem(set, c.lib, c.item), nullptr) << c.lib << "," << c.item;
        UIGLibraryUnLoadItem(set, c.lib, c.item);
        EXPECT_EQ(UIGLibraryGetItemData(set, c.lib, c.item), nullptr);
    }
    EXPECT_EQ(UIGLibraryLoadItem(nullptr, 0, 0), nullptr);
    UIGLibraryProcess(nullptr);
}

TEST_F(UIGLibrary, AnUnloadWhileTheLoadIsInFlightWaitsForTheProcessStep) {
    // The library opens (reading its directory) with the first load.
    UIGLibraryLoadItem(set, 2, 3);
    // Finishes item 3 completely, so that the async stack count of 1 seen later belongs to item 0
    // alone.
    ResSync(0);
    UIGLibraryProcess(set);
    DVDHostHoldReads(true);
    UIGLibraryLoadItem(set, 2, 0);
    UIGLibraryItem_t& it = ItemRec(2, 0);
    EXPECT_TRUE(it.uFlags & UIGITEM_LOADING);
    // The read cannot be dropped while it runs, so the unload sets a flag and leaves the count at
    // 1.
    UIGLibraryUnLoadItem(set, 2, 0);
    EXPECT_TRUE(it.uFlags & UIGITEM_UNLOAD_REQUESTED);
    EXPECT_EQ(it.uRefs, 1);
    // Loading it again cancels the request.
    UIGLibraryLoadItem(set, 2, 0);
    EXPECT_FALSE(it.uFlags & UIGITEM_UNLOAD_REQUESTED);
    UIGLibraryUnLoadItem(set, 2, 0);
    UIGLibraryProcess(set); // still in flight: nothing happens
    EXPECT_EQ(set->pAsyncStack->NumElements, 1);
    // The order matters: reads must run again before the sync can complete them, and the process
    // step acts on what has completed.
    DVDHostHoldReads(false);
    ResSync(0);
    UIGLibraryProcess(set);
    EXPECT_EQ(set->pAsyncStack->NumElements, 0);
    EXPECT_EQ(it.uRefs, 0);
    EXPECT_EQ(it.pData, nullptr);
    EXPECT_FALSE(ResIsLoaded(UIGLibraryGetResFile(set, 2), 0));
    // Without an unload, the process step makes the object.
    UIGLibraryLoadItem(set, 2, 1);
    // The sync completes the read; the node appears with the process step after it.
    ResSync(0);
    UIGLibraryProcess(set);
    EXPECT_NE(UIGLibraryGetItemData(set, 2, 1), nullptr);
}

TEST_F(UIGLibrary, FontLibrariesRegisterTheirFonts) {
    UIGLibraryLoadItem(set, 3, 1);
    auto* node = static_cast<UIGFontNode_T*>(UIGLibraryGetItemData(set, 3, 1));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Font, nullptr);
    EXPECT_EQ(node->bDirty, 1u);
    EXPECT_EQ(FontGetCharWidth(node->Font, 'A'), 5);
    UIGLibraryUnLoadItem(set, 3, 1);
    EXPECT_EQ(UIGLibraryGetItemData(set, 3, 1), nullptr);
    EXPECT_EQ(FontCreateFont(1), nullptr); // removed with the node
}

TEST_F(UIGLibrary, DrawingSetUpOfPlainAndIndexedTextures) {
    UIGLibraryLoadItem(set, 0, -1);
    auto* plain = static_cast<UIGTexNode_t*>(UIGLibraryGetItemData(set, 0, 0));
    auto* indexed = static_cast<UIGTexNode_t*>(UIGLibraryGetItemData(set, 0, 3));
    ASSERT_TRUE(plain && indexed);
    static const u8 material[64] = {};
    // Set to a non-null pointer first, so that the null found after registering shows that the
    // call cleared it.
    TMRender_State.pMaterial = reinterpret_cast<const TMMaterial_t*>(material);
    // The two wrap modes differ, so a mix-up of the two directions would show in wrapT.
    LLUIGSetClamp(GX_CLAMP, GX_REPEAT, plain);
    EXPECT_EQ(LLUIGTexTexObj.format, u32(GX_TF_RGBA8));
    EXPECT_EQ(LLUIGTexTexObj.wrapT, GX_REPEAT);
    EXPECT_EQ(LLUIGTexNodeRegisterObj(plain), 0);
    EXPECT_EQ(TMRender_State.pMaterial, nullptr); // the renderer's cache emptied
    LLUIGSetClamp(GX_CLAMP, GX_CLAMP, indexed);
    EXPECT_EQ(LLUIGTexTexObj.format, u32(GX_TF_C8));
    EXPECT_EQ(LLUIGTexTexObj.tlut, u32(GX_TLUT15));
    // 512 palette bytes at two bytes an entry give 256.
    EXPECT_EQ(LLUIGTexTlutObj.numEntries, 256);
    EXPECT_EQ(LLUIGTexNodeRegisterObj(indexed), 0);
}

} // namespace
