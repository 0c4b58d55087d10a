// Textures, image library slots and the two custom controls: ids read
// once, the first free node, the fade counter, the video control's items
// and coordinates, and script values outside their ranges.
#include "Kyt/KytValue.h"
#include "UIGraphics.h"
#include "adapttest.h"
#include "fixtures.h"
#include "kytasm.h"

namespace {

// Drives the image and video controls as a script would, through the extern-variable and command
// hooks in gKytFuncs, and checks the answers as text or in the controls' own fields. Setting an
// id, an item or a vertex selects what later sets and commands act on, so the order of calls
// within a test matters. SetUp writes the fixture files and the slot counts before it starts the
// host, then gives the video control a known state. TearDown drops the video item while the host
// is still up.
class Controls : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        MakeImages();
        MakeFmvLibrary();
        // Set before Start, which builds the host over this interface. Library slots 0 and 1 and
        // image nodes 0 to 2 are then the valid ones.
        rec.m_uMaxLibraries = 2;
        rec.m_uMaxSwappables = 3;
        Start(&rec);
        Set("adaptFmvItem", "-1");
        Set("adaptFmvNextItem", "0");
        Set("adaptFmvVtxId", "0");
    }
    void TearDown() override {
        Set("adaptFmvItem", "-1");
        HostTest::TearDown();
    }
    static void Set(const char* name, const char* value) { gKytFuncs.pfnSetExternVariable(name, value); }
    // Tests for undefined first, so an unclaimed name reads as "undefined". Reading can change
    // state: a read of adaptImageID also sets it back to -1.
    static std::string Get(const char* name) {
        KytValue* v = gKytFuncs.pfnGetExternVariable(name);
        if (v->isUndefined()) return "undefined";
        char buf[32];
        v->toString(buf, sizeof buf);
        return buf;
    }
    static void Command(const char* c, const char* p) { gKytFuncs.pfnCommand(c, p); }
    // Bound when the fixture is constructed, before SetUp starts the host, so the instance must
    // keep its address across Start.
    AdaptSwappableC& sw = *AdaptSwappableC::GetInstance();
};

// Each init takes the first free node and publishes its id for a single read. The second and third
// init take nodes 1 and 2, and only the last id, 2, is left to read.
TEST_F(Controls, NodeIdsAreReadOnceAndNodesAreReused) {
    EXPECT_EQ(sw.m_uFirstFreeNode, 0u);
    EXPECT_EQ(sw.m_uUniqueID, AdaptSwappableC::kNone);
    Command("adaptImage", "init");
    EXPECT_EQ(Get("adaptImageID"), "0");
    EXPECT_EQ(Get("adaptImageID"), "-1") << "read once";
    Command("adaptImage", "init");
    Command("adaptImage", "init");
    EXPECT_EQ(Get("adaptImageID"), "2");
    Command("adaptImage", "init"); // no free node: addresses none
    EXPECT_EQ(Get("adaptImageID"), "-1");
    // Addresses node 1 by hand, so shutdown frees the middle node and the next init must pick 1
    // again.
    Set("adaptImageID", "1");
    Command("adaptImage", "shutdown");
    EXPECT_EQ(sw.m_uFirstFreeNode, 1u);
    Command("adaptImage", "init");
    EXPECT_EQ(Get("adaptImageID"), "1");
    EXPECT_EQ(Get("adaptImageIDs"), "undefined");
}

TEST_F(Controls, ScriptValuesOutOfRangeChangeNothing) {
    Set("adaptImageID", "1");
    Set("adaptImageID", "7"); // past the nodes
    EXPECT_EQ(sw.m_uUniqueID, 1u);
    Set("adaptImageVtxId", "2");
    Set("adaptImageVtxId", "9");
    EXPECT_EQ(sw.m_uCurrentVtx, 2);
    Set("adaptImageU", "0.25");
    // A coordinate goes to the node and vertex last accepted, here node 1 and vertex 2; the
    // rejected 7 and 9 left both in place.
    EXPECT_EQ(sw.m_pNodes[1].m_UVs[2].u, 0.25f);
    Set("adaptImageFadeFrames", "4");
    EXPECT_EQ(sw.m_pNodes[1].m_uFadeFrames, 4);
    sw.m_uUniqueID = AdaptSwappableC::kNone;
    Set("adaptImageV", "0.5"); // no node addressed
    Command("adaptImage", "shutdown");
    EXPECT_EQ(adapt->GetOpaque()->GetLibrary(2), nullptr);
    Set("adaptFmvVtxId", "3");
    Set("adaptFmvVtxId", "4");
    EXPECT_EQ(AdaptFmv::GetInstance()->m_uCurrentVtx, 3);
    // A control naming a library past the slots, or no node, draws nothing.
    kytasm::RenderUnit u(1);
    const std::vector<u8> d = kytasm::WriteRenderUnit(u);
    AdaptRenderUnitConsole unit(1, d.data(), u32(d.size()));
    sw.CustomRender({}, &unit, "adaptImage", "", "_nID=0&_nLib=9&_nItem=0");
    sw.CustomRender({}, &unit, "adaptImage", "", "_nID=44&_nLib=0&_nItem=0");
    // The library number is stored in the node before the slot is found missing, so 9 stays there
    // although nothing was drawn.
    EXPECT_EQ(sw.m_pNodes[0].m_uLibrary, 9);
}

TEST_F(Controls, PropertiesMatchByPrefixAndFadesCount) {
    adapt->SetLibrary(0, "IMAGES.DAT", ADAPT_LIBTYPE_PREOPEN);
    kytasm::RenderUnit u(1);
    kytasm::RenderStyle s;
    s.tris = {0, 0, 8, 0, 0, 8};
    u[0].push_back(s);
    const std::vector<u8> d = kytasm::WriteRenderUnit(u);
    AdaptRenderUnitConsole unit(1, d.data(), u32(d.size()));
    sw.m_pNodes[2].m_uFadeFrames = 4;
    std::vector<u16> frames;
    for (int i = 0; i < 6; ++i) {
        // _nI and _nL are enough to name the id and the library. _nItem comes twice and the later
        // value counts, so item 1 is shown; x matches no property.
        sw.CustomRender({}, &unit, "adaptImage", "", "_nI=2&_nL=0&_nItem=1234567890123456789&_nItem=1&x=5");
        frames.push_back(sw.m_pNodes[2].m_uFramesLoaded);
    }
    // The counter rises by one per draw and stops at m_uFadeFrames: with 4, six draws give 1, 2,
    // 3, 4, 4, 4.
    EXPECT_EQ(frames, (std::vector<u16>{1, 2, 3, 4, 4, 4}));
    AdaptLibraryC* lib = adapt->GetOpaque()->GetLibrary(0);
    // Six draws hold one reference, because the item is loaded when it changes and not at each
    // draw.
    EXPECT_EQ(lib->m_pItemData[1].uRefCount, 1);
    EXPECT_NE(lib->Get(1), nullptr);
    EXPECT_EQ(lib->Get(1)->Width(), 4u);
    // Another item: the old one is released and the fade starts again.
    sw.CustomRender({}, &unit, "adaptImage", "", "_nID=2&_nLib=0&_nItem=0");
    EXPECT_EQ(lib->m_pItemData[1].uRefCount, 0);
    EXPECT_EQ(lib->Get(1), nullptr);
    EXPECT_EQ(sw.m_pNodes[2].m_uFramesLoaded, 1);
}

TEST_F(Controls, LibraryTypes) {
    adapt->SetLibrary(0, "IMAGES.DAT", ADAPT_LIBTYPE_PRELOAD);
    adapt->SetLibrary(1, "NOWHERE.DAT", ADAPT_LIBTYPE_PREOPEN);
    AdaptLibraryC* pre = adapt->GetOpaque()->GetLibrary(0);
    AdaptLibraryC* none = adapt->GetOpaque()->GetLibrary(1);
    EXPECT_EQ(pre->m_pItemData[0].uRefCount, 1);
    EXPECT_EQ(pre->m_pItemData[1].uRefCount, 1);
    // Preloading holds a reference of its own, so this pair takes the count from 1 to 2 and back,
    // never to 0. The library whose file is absent still exists, with no items.
    pre->Load(0);
    pre->Unload(0);
    EXPECT_NE(pre->Get(0), nullptr) << "a preloaded item stays";
    EXPECT_EQ(pre->Get(0)->Width(), 8u);
    EXPECT_EQ(none->NumItems(), 0u);
    none->Load(0);
    none->Unload(0);
    EXPECT_EQ(none->Get(0), nullptr);
    pre->Load(7);
    EXPECT_EQ(pre->Get(7), nullptr);
}

TEST_F(Controls, VideoItemsAndCoordinates) {
    AdaptFmv& f = *AdaptFmv::GetInstance();
    EXPECT_EQ(Get("adaptFmvHasNext"), "true") << "library 0, item 0 before any NextItem";
    for (int v = 0; v < 4; ++v) {
        Set("adaptFmvVtxId", std::to_string(v).c_str());
        EXPECT_EQ(Get("adaptFmvU"), "0");
        EXPECT_EQ(Get("adaptFmvV"), "0");
    }
    UIGLibraryInfo_t* set = AdaptGetFmvLibrarySet();
    ASSERT_NE(set, nullptr);
    Set("adaptFmvItem", "1");
    EXPECT_EQ(Get("adaptFmvItem"), "1");
    ASSERT_NE(UIGLibraryIsItemDataAvailable(set, 0, 1), nullptr);
    // Remembers the present count instead of assuming one, since only the lack of a change matters
    // below.
    const u16 refs = set->pEntries[0].pItems[1].uRefs;
    Set("adaptFmvItem", "1"); // itself: not reloaded
    EXPECT_EQ(set->pEntries[0].pItems[1].uRefs, refs);
    // The value packs the library above the low 16 bits and the item within them: 65536 is library
    // 1, item 0. Setting -1 means there is no next item.
    Set("adaptFmvNextItem", "65536");
    EXPECT_EQ(Get("adaptFmvNextItem"), "65536");
    EXPECT_EQ(f.m_uFmvNextLibrary, 1);
    Set("adaptFmvNextItem", "-1");
    EXPECT_EQ(Get("adaptFmvHasNext"), "false");
    Set("adaptFmvItem", "-1");
    EXPECT_EQ(UIGLibraryIsItemDataAvailable(set, 0, 1), nullptr);
    EXPECT_EQ(Get("adaptFmvOther"), "undefined");
}

TEST_F(Controls, OtherCustomControlsGoToTheGame) {
    kytasm::RenderUnit u(1);
    kytasm::RenderStyle s;
    s.tris = {1, 2, 8, 2, 1, 9};
    u[0].push_back(s);
    const std::vector<u8> d = kytasm::WriteRenderUnit(u);
    AdaptRenderUnitConsole unit(1, d.data(), u32(d.size()));
    gKytFuncs.pfnCustomControlRender("gauge", "_level0.g", &unit, "_a=1");
    // The four numbers are the bounds of the triangle (1,2), (8,2), (1,9): left 1, top 2, right 8,
    // bottom 9.
    EXPECT_EQ(rec.log.back(), "custom gauge _level0.g [_a=1] 1 2 8 9");
    EXPECT_EQ(AdaptRenderState::m_eCurrentConfig, 3u);
}

} // namespace
