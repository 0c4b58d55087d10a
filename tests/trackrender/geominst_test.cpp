// The region-tree clip walk, its checks at bind, the per-node draw with its
// dropout and fade, and the back-to-front draw of the fading geometries.
#include "support.h"

#include <cmath>
#include <memory>

namespace {

class GeomInst : public TrackRenderTest {};

// Geometries 0-4 in front of the camera; region 1 holds 0, 1 and 4 (whose
// LOD box lies behind the camera), region 2 lies behind the camera though
// its LODs (2, 3) are in view; LOD 0's box crosses the near plane.
TestModel WalkModel() {
    TestModel m;
    m.geoms = {{-20, 0, -100, 1}, {-10, 0, -100, 1}, {10, 0, -100, 1}, {20, 0, -100, 1}, {0, 0, -100, 1}};
    m.lods = {{TestBox{{-21, -1, -101}, {-19, 1, 5}}, {{0, 0}}},
              {Around(-10, 0, -100, 1), {{1, 0}}},
              {Around(10, 0, -100, 1), {{2, 0}}},
              {Around(20, 0, -100, 1), {{3, 0}}},
              {Around(0, 0, 500, 1), {{4, 0}}}};
    m.regions = {{TestBox{{-30, -5, -110}, {30, 5, 60}}, {{1, -1}, {2, -1}}},
                 {TestBox{{-25, -5, -110}, {5, 5, 5}}, {{0, 0}, {1, 1}, {0, 4}}},
                 {TestBox{{5, -5, 50}, {25, 5, 60}}, {{2, 2}, {3, 3}}}};
    return m;
}

} // namespace

TEST_F(GeomInst, WalkLinksWhatIsInViewWithItsClipFlags) {
    std::unique_ptr<BoundTestModel> b(BindTestModel(WalkModel()));
    ASSERT_TRUE(b->bound);
    b->Walk();
    const struct {
        u32 geom;
        std::vector<s32> list;
        bool nearCrossing;
    } rows[] = {
        {0, {0}, true},                  // its LOD box crosses the near plane
        {1, {1}, false},                 // wholly in view
        {2, {}, false},                  // region out of view: its LODs are never reached
        {3, {}, false},  {4, {}, false}, // LOD box out of view
    };
    for (const auto& r : rows) {
        EXPECT_EQ(b->List(r.geom), r.list) << "geometry " << r.geom;
        if (!r.list.empty()) {
            EXPECT_EQ((b->lists.pClipFlags[r.list[0]] & 0x2000) != 0, r.nearCrossing)
                << "geometry " << r.geom;
        }
    }
    // A root wholly in view links every definition untested, with flags 0.
    TestModel inside = WalkModel();
    inside.regions = {{TestBox{{-30, -5, -110}, {30, 5, -90}}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}}};
    std::unique_ptr<BoundTestModel> all(BindTestModel(inside));
    all->Walk();
    for (u32 g = 0; g < 5; g++) {
        EXPECT_EQ(all->List(g), std::vector<s32>{s32(g)}) << g;
        EXPECT_EQ(all->lists.pClipFlags[g], 0u) << g;
    }
}

TEST_F(GeomInst, TreesThatBreakTheWalkAreRefusedAtBind) {
    const TestBox box = Around(0, 0, -100, 50);
    const struct {
        const char* what;
        std::vector<TestRegion> regions;
        std::vector<TestLod> lods;
        std::vector<s16> defGeoms;
    } rows[] = {
        {"child out of range", {{box, {{3, -1}}}}, {}, {}},
        {"negative child", {{box, {{-2, -1}}}}, {}, {}},
        {"LOD out of range", {{box, {{0, 1}}}}, {{box, {{0, 0}}}}, {}},
        {"negative LOD", {{box, {{0, -2}}}}, {{box, {{0, 0}}}}, {}},
        {"definition node out of range", {{box, {{0, 0}}}}, {{box, {{2, 0}}}}, {}},
        {"instance outside its node", {{box, {{0, 0}}}}, {{box, {{0, 1}}}}, {}},
        {"region reached twice", {{box, {{1, -1}, {1, -1}}}, {box, {}}}, {}, {}},
        {"cycle", {{box, {{1, -1}}}, {box, {{0, -1}}}}, {}, {}},
        {"self-link", {{box, {{0, -1}}}}, {}, {}},
        {"definition of a missing geometry", {{box, {}}}, {}, {0, 5}},
        {"negative geometry", {{box, {}}}, {}, {-1, 1}},
    };
    for (const auto& r : rows) {
        TestModel m;
        m.geoms = {{0, 0, -100, 1}, {5, 0, -100, 1}};
        m.regions = r.regions;
        m.lods = r.lods;
        m.defGeoms = r.defGeoms;
        std::unique_ptr<BoundTestModel> b(BindTestModel(m));
        EXPECT_FALSE(b->bound) << r.what;
        EXPECT_EQ(b->lists.pHeads, nullptr) << r.what;
    }
}

TEST_F(GeomInst, ADefinitionMetTwiceInOneWalkIsLinkedAndDrawnOnce) {
    TestModel m;
    m.geoms = {{0, 0, -100, 1}};
    const TestBox box = Around(0, 0, -100, 2);
    m.lods = {{box, {{0, 0}}}, {box, {{0, 0}}}};
    m.regions = {{Around(0, 0, -100, 20), {{0, 0}, {0, 1}}}};
    std::unique_ptr<BoundTestModel> b(BindTestModel(m));
    ASSERT_TRUE(b->bound);
    for (int walk = 0; walk < 2; walk++) { // a second walk links it again
        b->Walk();
        EXPECT_EQ(b->List(0), std::vector<s32>{0});
        SetViewport(6000, 6000);
        GeomInstRenderByNode(0, nullptr, 0, 0, 1, nullptr);
        EXPECT_EQ(TakeDraws().size(), 1u);
    }
}

namespace {

// One geometry of radius 1 at 100 ft, and the viewport width that puts its
// projected area at `ratio` times the dropout size (the smallest such).
class Dropout : public GeomInst {
  protected:
    void SetUp() override {
        GeomInst::SetUp();
        TestModel m;
        m.geoms = {{0, 0, -100, 1}};
        m.lods = {{Around(0, 0, -100, 1), {{0, 0}}}};
        m.regions = {{Around(0, 0, -100, 5), {{0, 0}}}};
        b.reset(BindTestModel(m));
        b->Walk();
    }
    void TearDown() override {
        b.reset();
        GeomInst::TearDown();
    }
    f32 Ratio(f32 width, u32 vpts) {
        TMClipBSphere_t s{};
        s.Center[0] = 0.0f;
        s.Center[1] = 0.0f;
        s.Center[2] = -100.0f;
        s.Center[3] = 1.0f;
        s.Radius = 1.0f;
        f32 v = 0, h = 0, z = 0;
        TMClipBSphere(&s, &v, &h, &z);
        return ((v * 1.0f) * (width * h * 1.0f)) / GeomInstDropoutSize(vpts);
    }
    void At(f32 ratio, u32 vpts) {
        f32 w = 1.0f;
        while (Ratio(w, vpts) < ratio)
            w *= 2.0f;
        f32 lo = w / 2.0f;
        for (int i = 0; i < 200 && std::nextafter(lo, w) < w; i++) {
            const f32 mid = lo + (w - lo) / 2.0f;
            (Ratio(mid, vpts) >= ratio ? w : lo) = mid;
        }
        SetViewport(w, 1.0f);
    }
    std::unique_ptr<BoundTestModel> b;
};

} // namespace

TEST_F(Dropout, SizeDecidesDropFadeOrDraw) {
    const struct {
        f32 ratio;
        u32 vpts;
        bool collect;
        std::vector<Draw> drawn;
        std::vector<u32> collected; // alphas
    } rows[] = {
        {0.99f, 1, true, {}, {}},                     // below the dropout size
        {1.0f, 1, true, {}, {0}},                     // at it: alpha 0, drawn later
        {1.125f, 1, true, {}, {127}},                 // fading: to the alpha list
        {1.25f, 1, true, {{0, 255, 1}}, {}},          // 1.25 D on: drawn at once
        {1.125f, 1, false, {{0, 127, 1}}, {}},        // nothing collects: drawn with its alpha
        {0.99f * 3500.0f / 1500.0f, 2, true, {}, {}}, // two viewports drop at 3500
        {1.5f, 3, true, {{0, 255, 1}}, {}},
        {1.5f, 4, true, {{0, 255, 1}}, {}},
    };
    for (const auto& r : rows) {
        At(r.ratio, r.vpts == 2 ? 1 : r.vpts);
        AlphaGeometryVector_t alpha{};
        GeomInstRenderByNode(0, nullptr, 0, 0, r.vpts, r.collect ? &alpha : nullptr);
        EXPECT_EQ(TakeDraws(), r.drawn) << "ratio " << r.ratio << ", " << r.vpts << " viewports";
        std::vector<u32> got;
        for (u32 i = 0; i < alpha.count; i++)
            got.push_back(alpha.items[i].uAlpha);
        EXPECT_EQ(got, r.collected) << "ratio " << r.ratio << ", " << r.vpts << " viewports";
        EXPECT_EQ(GXHostGetState()->clipMode, GX_CLIP_ENABLE);
    }
}

TEST_F(GeomInst, FadingGeometriesDrawBackToFrontWithTheirClipModes) {
    TestModel m;
    // Radii grow with distance: every sphere projects to the same size.
    m.geoms = {{0, 0, -50, 0.5f}, {0, 0, -200, 2}, {0, 0, -100, 1}};
    m.lods = {{TestBox{{-1, -1, -51}, {1, 1, 0}}, {{0, 0}}},
              {Around(0, 0, -200, 2), {{1, 0}}},
              {Around(0, 0, -100, 1), {{2, 0}}}};
    m.regions = {{TestBox{{-5, -5, -210}, {5, 5, 5}}, {{0, 0}, {0, 1}, {0, 2}}}};
    m.nodes = {{0, 1, 2}};
    std::unique_ptr<BoundTestModel> b(BindTestModel(m));
    b->Walk();
    // A width where each is about 1.1 times the dropout size.
    TMClipBSphere_t s{};
    s.Center[2] = -100.0f;
    s.Radius = 1.0f;
    f32 v = 0, h = 0, z = 0;
    TMClipBSphere(&s, &v, &h, &z);
    SetViewport(1.1f * 1500.0f / (v * h), 1.0f);
    AlphaGeometryVector_t alpha{};
    GeomInstRenderByNode(0, nullptr, 0, 0, 1, &alpha);
    EXPECT_TRUE(TakeDraws().empty());
    ASSERT_EQ(alpha.count, 3u);
    GeomInstRenderAlphaGeometry(&alpha);
    const std::vector<Draw> d = TakeDraws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].material, 1); // -200 first
    EXPECT_EQ(d[1].material, 2);
    EXPECT_EQ(d[2].material, 0);
    EXPECT_EQ(d[0].clipMode, GX_CLIP_DISABLE);
    EXPECT_EQ(d[2].clipMode, GX_CLIP_ENABLE); // its box crosses the near plane
    for (const Draw& x : d)
        EXPECT_GT(x.alpha, 0u);
    EXPECT_EQ(GXHostGetState()->clipMode, GX_CLIP_ENABLE);
    GeomInstRenderAlphaGeometry(nullptr); // nothing to draw
    EXPECT_TRUE(TakeDraws().empty());
}

TEST_F(GeomInst, PastTheVectorsEndFadingGeometriesDrawAtOnce) {
    TestModel m;
    m.geoms = {{-4, 0, -100, 1}, {0, 0, -100, 1}, {4, 0, -100, 1}};
    m.lods = {{Around(0, 0, -100, 6), {{0, 0}, {1, 0}, {2, 0}}}};
    m.regions = {{Around(0, 0, -100, 8), {{0, 0}}}};
    m.nodes = {{0, 1, 2}};
    std::unique_ptr<BoundTestModel> b(BindTestModel(m));
    b->Walk();
    TMClipBSphere_t s{};
    s.Center[2] = -100.0f;
    s.Radius = 1.0f;
    f32 v = 0, h = 0, z = 0;
    TMClipBSphere(&s, &v, &h, &z);
    SetViewport(1.1f * 1500.0f / (v * h), 1.0f);
    auto alpha = std::make_unique<AlphaGeometryVector_t>();
    alpha->count = ALPHA_GEOMETRY_MAX - 1;
    GeomInstRenderByNode(0, nullptr, 0, 0, 1, alpha.get());
    EXPECT_EQ(alpha->count, ALPHA_GEOMETRY_MAX);
    const std::vector<Draw> d = TakeDraws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].material, 1);
    EXPECT_EQ(d[1].material, 2);
    for (const Draw& x : d) { // with the alpha they faded to
        EXPECT_GT(x.alpha, 0u);
        EXPECT_LT(x.alpha, 255u);
    }
}

TEST_F(GeomInst, NoDrawWithoutListsNodeOrInstances) {
    std::unique_ptr<BoundTestModel> b(BindTestModel(WalkModel()));
    b->Walk();
    SetViewport(6000, 6000);
    GeomInstRenderByNode(9, nullptr, 0, 0, 1, nullptr); // past the swap graph
    GeomInstRenderByNode(-1, nullptr, 0, 0, 1, nullptr);
    GeomInstRenderSetDefLists(nullptr);
    GeomInstRenderByNode(0, nullptr, 0, 0, 1, nullptr);
    EXPECT_TRUE(TakeDraws().empty());
    GeomInstRenderSetDefLists(&b->lists);
    GeomInstRenderByNode(0, nullptr, 0, 0, 1, nullptr);
    EXPECT_EQ(TakeDraws().size(), 1u);
}

// Definitions on an identity transform are marked -1; an offset, a turn, a
// scale or a matrix outside the skeleton keeps the index.
TEST_F(GeomInst, IdentityInstanceTransformsAreMarkedWithoutMatrix) {
    TestModel m;
    m.geoms = {{0, 0, -100, 1}, {1, 0, -100, 1}, {2, 0, -100, 1}, {3, 0, -100, 1},
               {4, 0, -100, 1}, {5, 0, -100, 1}, {6, 0, -100, 1}};
    m.bones = {"0 0 0 0 0 0 0 0 scale 1 1 1", "0 0 2 0 0 0 0 0", "0 0 0 0 0 0 64 0",
               "0 0 0 0 0 0 0 0 scale 1 2 1", "-0 0 0 0 0 0 0 0 scale 1 1 1"};
    m.defMatrices = {0, 1, 2, 3, 4, 5, -1};
    const s16 want[] = {-1, 1, 2, 3, -1, 5, -1};
    std::unique_ptr<BoundTestModel> b(BindTestModel(m));
    ASSERT_TRUE(b->bound);
    ASSERT_TRUE(GeomInstPatchXform(&b->lists));
    for (u32 d = 0; d < 7; d++)
        EXPECT_EQ(b->lists.pMatrixRef[d], want[d]) << "definition " << d;
    // Without a skeleton nothing is the identity.
    m.bones.clear();
    std::unique_ptr<BoundTestModel> bare(BindTestModel(m));
    ASSERT_TRUE(GeomInstPatchXform(&bare->lists));
    EXPECT_EQ(bare->lists.pMatrixRef[0], 0);
}
