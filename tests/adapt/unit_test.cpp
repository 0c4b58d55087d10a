// Render units: parsing of the stored form, bounds, texture-coordinate
// synthesis, the colour arithmetic and the mask sequence.
#include <cmath>

#include "Adapt/AdaptRenderUnit.h"
#include "adapttest.h"
#include "kytasm.h"

namespace {

// A unit that records its drawing instead of issuing it.
class RecUnit : public AdaptRenderUnit {
  public:
    using AdaptRenderUnit::AdaptRenderUnit;
    // The words end in a blank and are appended in call order, so the log reads as one sequence
    // such as "mask draw ".
    void OnDraw(ClipTransform_t*, u8 bMask) override { log += bMask ? "mask " : "draw "; }
    void OnClearMask() override { log += "clear "; }
    std::string log;
};

// A texture with nothing but a size, which is what the coordinate synthesis divides by.
struct FakeTexture : AdaptTexture {
    FakeTexture(u32 w, u32 h) : AdaptTexture(2, nullptr), w(w), h(h) {}
    void BindTexture() override {}
    void* GetData() override { return nullptr; }
    void FinishLibraryLoad(u32, u16) override {}
    u32 Width() const override { return w; }
    u32 Height() const override { return h; }
    void Bind(bool) override {}
    u32 w, h;
};

// Takes six floats per triangle, as three x, y pairs. The fields not set here, such as the texture
// id and matrix, keep their defaults.
kytasm::RenderStyle Style(u32 type, u32 rgba, std::vector<float> tris) {
    kytasm::RenderStyle s;
    s.type = type;
    s.rgba = rgba;
    s.tris = tris;
    return s;
}

std::vector<u8> Data(const kytasm::RenderUnit& u) {
    return kytasm::WriteRenderUnit(u);
}

TEST(AdaptUnits, ParsingPacksColoursAndBoundsEveryPoint) {
    kytasm::RenderUnit u(2);
    // The colour is given as RGBA and stored as ARGB: 0x11223344 becomes 0x44112233.
    u[0].push_back(Style(2, 0x11223344, {1, 2, 3, 4, 5, 6}));
    u[1].push_back(Style(3, 0xFF0000FF, {-7, 1, 0, 0, 2, 9})); // a line: bounds it, never drawn
    std::vector<u8> d = Data(u);
    d.insert(d.begin(), 3, 0xEE); // any address: the data is read byte by byte
    RecUnit r(9, d.data() + 3, u32(d.size() - 3));
    ASSERT_TRUE(r.IsValid());
    EXPECT_EQ(r.m_iID, 9);
    EXPECT_EQ(r.m_uNumChunks, 2);
    EXPECT_EQ(r.m_pChunks[0].m_pStyles[0].Color, 0x44112233u);
    AdaptRenderUnitColor c;
    ASSERT_TRUE(r.GetStyleColor(0, 0, &c));
    EXPECT_EQ(c.m_uRed, 0x11);
    EXPECT_EQ(c.m_uAlpha, 0x44);
    // Chunk 0 has one style, so index 1 is past its end and must be refused.
    EXPECT_FALSE(r.GetStyleColor(0, 1, &c));
    // The six points are (1,2), (3,4), (5,6), (-7,1), (0,0) and (2,9). Left and bottom come from
    // the line style, right from the solid one.
    EXPECT_EQ(r.m_LocalBounds.m_fLeft, -7.0f);
    EXPECT_EQ(r.m_LocalBounds.m_fTop, 0.0f);
    EXPECT_EQ(r.m_LocalBounds.m_fRight, 5.0f);
    EXPECT_EQ(r.m_LocalBounds.m_fBottom, 9.0f);
    // A chunk count of zero in two bytes is a whole unit. The bytes belong to a temporary that
    // dies with this statement, so the checks below read parsed members.
    RecUnit empty(1, Data({}).data(), 2);
    EXPECT_EQ(empty.m_uNumChunks, 0);
    EXPECT_EQ(empty.m_LocalBounds.m_fRight, 0.0f);
}

TEST(AdaptUnits, DamagedDataGivesAnEmptyUnit) {
    kytasm::RenderUnit u(1);
    u[0].push_back(Style(2, 0, {1, 2, 3, 4, 5, 6}));
    const std::vector<u8> good = Data(u);
    const struct {
        const char* what;
        size_t size;
        size_t at;
        u8 value;
    } rows[] = {
        {"empty", 0, 0, 0},
        {"cut in a header", 20, 0, 0},
        {"cut in a triangle", good.size() - 1, 0, 0},
        {"style type 9", 0, 11, 9},
        {"chunk count 2", 0, 1, 2},
        {"triangle count 200", 0, 5, 200},
    };
    for (const auto& r : rows) {
        std::vector<u8> d = good;
        if (r.size || r.at == 0) d.resize(r.size);
        if (r.at) d[r.at] = r.value;
        RecUnit unit(1, d.data(), u32(d.size()));
        EXPECT_FALSE(unit.IsValid()) << r.what;
        EXPECT_EQ(unit.m_uNumChunks, 0) << r.what;
        // A refused unit can still be asked to draw, and must do so without harm even with a null
        // transform.
        unit.Draw({}, KytMaskRender_None, nullptr);
    }
}

TEST(AdaptUnits, TextureCoordinatesFromTheStyleMatrix) {
    kytasm::RenderUnit u(1);
    kytasm::RenderStyle s = Style(0, 0xFFFFFFFF, {0, 0, 8, 0, 0, 16});
    s.texId = 2;
    const float m[6] = {2, 1, 0.5f, 4, 8, -16}; // a b c d x y
    std::copy(m, m + 6, s.tex);
    u[0].push_back(s);
    u[0].push_back(Style(0, 0xFFFFFFFF, {1, 1, 1, 1, 1, 1})); // texture id 0: not bound
    const std::vector<u8> d = Data(u);
    RecUnit r(1, d.data(), u32(d.size()));
    FakeTexture t(16, 32), none(0, 0);
    // Binding goes by id: the style with id 2 takes the texture and gets its coordinates computed,
    // the other keeps a null pointer.
    r.BindTexture(&t, 2);
    const AdaptRenderUnit::Style& st = r.m_pChunks[0].m_pStyles[0];
    EXPECT_EQ(st.m_pTexture, &t);
    EXPECT_EQ(r.m_pChunks[0].m_pStyles[1].m_pTexture, nullptr);
    // u = (x + a px - b py) / W, v = (y + d py - c px) / H
    const float want[3][2] = {{8.0f / 16, -16.0f / 32},
                              {(8 + 16.0f) / 16, (-16 - 4.0f) / 32},
                              {(8 - 16.0f) / 16, (-16 + 64.0f) / 32}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(st.m_pTris[0].m_aPoints[k].m_Uv.vx, want[k][0]) << k;
        EXPECT_EQ(st.m_pTris[0].m_aPoints[k].m_Uv.vy, want[k][1]) << k;
    }
    // Binding again recomputes the coordinates in place, which st sees as it is a reference. Both
    // values checked were 1.5 before. A size of 0 must not be divided by.
    r.BindTexture(&none, 2); // no image: every point at (0, 0)
    EXPECT_EQ(st.m_pTris[0].m_aPoints[1].m_Uv.vx, 0.0f);
    EXPECT_EQ(st.m_pTris[0].m_aPoints[2].m_Uv.vy, 0.0f);
}

TEST(AdaptUnits, ColourRows) {
    const u32 argb = 0xC0804020; // alpha C0, red 80, green 40, blue 20
    // The factors come with alpha first, the result with alpha last. Alpha adds follow a rule of
    // their own: 0 and 1 both leave 192 * 0.5 = 96, while 0.5 brings 192 down to 64. A colour add
    // of 0.5 gives 127.5, cut to 127. In the clamped row red reaches 512 and becomes 255, and
    // green goes negative and becomes 0.
    const struct {
        const char* what;
        f32 mul[4], add[4]; // alpha, red, green, blue
        u8 rgba[4];
    } rows[] = {
        {"identity", {1, 1, 1, 1}, {0, 0, 0, 0}, {0x80, 0x40, 0x20, 0xC0}},
        {"add 0 keeps A x mul", {0.5f, 1, 1, 1}, {0, 0, 0, 0}, {0x80, 0x40, 0x20, 96}},
        {"alpha add 1 adds nothing", {0.5f, 1, 1, 1}, {1, 0, 0, 0}, {0x80, 0x40, 0x20, 96}},
        {"alpha add 0.5 takes half", {1, 1, 1, 1}, {0.5f, 0, 0, 0}, {0x80, 0x40, 0x20, 64}},
        {"colour adds scale by 255", {1, 0, 1, 2}, {0, 0.5f, 0, 0}, {127, 0x40, 0x40, 0xC0}},
        {"clamped", {1, 4, -1, 1}, {0, 0, 0, 2}, {255, 0, 255, 0xC0}},
        {"NaN as 0", {1, NAN, 1, 1}, {0, 0, 0, 0}, {0, 0x40, 0x20, 0xC0}},
    };
    for (const auto& r : rows) {
        u8 out[4];
        AdaptRenderUnit::TransformColor(argb, r.mul, r.add, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], r.rgba[i]) << r.what << " channel " << i;
    }
}

TEST(AdaptUnits, TheMaskSequence) {
    const std::vector<u8> d = Data({{Style(2, 0xFFFFFFFF, {0, 0, 1, 0, 0, 1})}});
    RecUnit r(1, d.data(), u32(d.size()));
    // The mask flags are static, shared by every unit, so they are cleared of what earlier drawing
    // left.
    AdaptRenderUnit::s_bMaskOn = AdaptRenderUnit::s_bMaskDrawn = false;
    const KytCXForm cx = {};
    r.Draw(cx, KytMaskRender_Add, nullptr);
    r.Draw(cx, KytMaskRender_Add, nullptr); // twice: drawn once
    r.Draw(cx, KytMaskRender_None, nullptr);
    r.Draw(cx, KytMaskRender_Subtract, nullptr);
    EXPECT_EQ(r.log, "mask draw ");
    // Subtract ends the masking without a call of its own, but the drawn flag stays set. That flag
    // is what makes the next Add clear first.
    EXPECT_FALSE(AdaptRenderUnit::s_bMaskOn);
    EXPECT_TRUE(AdaptRenderUnit::s_bMaskDrawn);
    // A new mask after an earlier one clears the depth first.
    r.log.clear();
    r.Draw(cx, KytMaskRender_Add, nullptr);
    EXPECT_EQ(r.log, "clear mask ");
    r.Draw(cx, KytMaskRender_Subtract, nullptr);
    r.log.clear();
    r.FlushMask();
    // The first flush clears and resets the drawn flag, so the second finds nothing to do.
    r.FlushMask();
    EXPECT_EQ(r.log, "clear ");
    EXPECT_FALSE(AdaptRenderUnit::s_bMaskDrawn);
}

} // namespace
