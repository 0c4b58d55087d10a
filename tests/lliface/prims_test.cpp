// The 2D queue: pools used as rings, the queue's bound, text state and the
// shared text ring, blending per alpha type, text that draws nothing, and a
// golden test card drawn through the flush.
#include "interface/ll2dprims.h"
#include "lliface_test.h"
#include "screen.h"

#include <cstdlib>
#include <string>

namespace {

// The queue and the text state are static and outlive a test, so SetUp flushes the one and sets
// every part of the other to a known value.
class Prims : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        ll2DPrims::render(); // whatever an earlier test left queued
        llPrim2D::SelectFont("HudDemi", 18);
        llPrim2D::SetColorText(0xFFFFFFFF);
        llPrim2D::SetScaleText(1.0f, 1.0f);
        llPrim2D::SetShadowText(0.0f, 0.0f, 0xFF000000);
        llPrim2D::SetFlagsText(0);
    }
};

// The squares are 4 texels wide and differ in alpha as well as colour, so the opaque and blended
// quads of the test card come out differently.
u32 Checker(u32 x, u32 y) {
    return ((x / 4 + y / 4) % 2) ? 0xFF2040E0u
                                 : 0x80F0C020u; // TexelPack order: r | g << 8 | b << 16 | a << 24
}
u32 Solid(u32, u32) {
    return 0x8000C8FFu; // r 255, g 200, b 0, a 128
}

TEST_F(Prims, SelectFontMatchesNameAnyCaseAndSize) {
    const struct {
        const char* name;
        u8 size;
        s32 want;
    } cases[] = {
        {"hudsans", 24, 3}, {"hudsans", 22, 3}, {"HUDDEMI", 18, 0}, {"HudSans", 17, 1}, {"Nothing", 18, 1}};
    // Starting from an entry that no case asks for shows that the selection really moves. The
    // cases then run in order on the same state: a size or name without an entry must leave the
    // previous choice, so "Nothing" keeps the 1 that HudSans 17 set.
    llPrim2D::s_font = 2;
    llPrim2D::SelectFont("hudsans", 24);
    EXPECT_EQ(llPrim2D::s_font, 3);
    llPrim2D::SelectFont("hudsans", 22);
    EXPECT_EQ(llPrim2D::s_font, 3) << "no entry of that size: unchanged";
    for (const auto& c : cases) {
        llPrim2D::SelectFont(c.name, c.size);
        EXPECT_EQ(llPrim2D::s_font, c.want) << c.name << " " << int(c.size);
    }
}

// The low two bits carry the alignment, 0x10 the shadow, and 0x40 is set when bit 4 of the given
// flags is clear. A shadow needs some alpha and at least one offset that is not zero: offsets (0,
// -1) with flags 1 give 0x40 + 0x10 + 1 = 0x51.
TEST_F(Prims, ShadowAndFlagsMapToTextFlags) {
    const struct {
        f32 xoff, yoff;
        u32 shadow;
        u32 flags;
        u32 want;
    } cases[] = {
        {2, 2, 0x00FFFFFF, 0, 0x40}, // no alpha: no shadow
        {0, 0, 0xFF000000, 0, 0x40}, // no offset: no shadow
        {2, 0, 0x01000000, 0, 0x50}, {0, -1, 0xFF000000, 1, 0x51}, {2, 2, 0xFF000000, 4, 0x10},
        {0, 0, 0xFF000000, 4, 0x00}, {0, 0, 0xFF000000, 3, 0x43},  {0, 0, 0xFF000000, 0xFF, 0x03},
    };
    for (const auto& c : cases) {
        llPrim2D::SetShadowText(c.xoff, c.yoff, c.shadow);
        llPrim2D::SetFlagsText(c.flags);
        EXPECT_EQ(llPrim2D::s_flagsText, c.want)
            << c.xoff << "," << c.yoff << " " << std::hex << c.shadow << " " << c.flags;
    }
    // The shadow call alone keeps the alignment bits.
    llPrim2D::SetShadowText(0, 0, 0);
    llPrim2D::SetFlagsText(1);
    llPrim2D::SetShadowText(3, 3, 0x80000000);
    EXPECT_EQ(llPrim2D::s_flagsText, 0x51u);
    llPrim2D::SetShadowText(3, 3, 0x00000000);
    EXPECT_EQ(llPrim2D::s_flagsText, 0x41u);
}

TEST_F(Prims, The129thQuadReusesTheFirstWhichDrawsOnceWithItsNewestContent) {
    // This quad and the loop's 127 use up the pool of 128, so the next request gets the first
    // object back. It is still queued, so it takes no second entry and only its new content is
    // drawn, while the others keep the corner red.
    ll2DColQuad* first = llPrim2D::quad(0, 0xFFFF0000, 0, 0, 8, 8);
    for (s32 i = 1; i < ll2DPrims::kNumColQuads; i++)
        llPrim2D::quad(0, 0xFFFF0000, 0, 0, 8, 8);
    ll2DColQuad* again = llPrim2D::quad(5, 0xFF00FF00, 100, 100, 10, 10);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ll2DPrims::GetQueueCount(), ll2DPrims::kNumColQuads);
    EXPECT_EQ(again->m_priority, 5);
    ll2DPrims::render();
    EXPECT_EQ(Peek(105, 105), (GXColor{0, 255, 0, 255}));
    EXPECT_EQ(Peek(4, 4), (GXColor{255, 0, 0, 255}));
    EXPECT_EQ(ll2DPrims::GetQueueCount(), 0);
}

TEST_F(Prims, AHiddenQuadIsNotDrawnButLeavesTheQueueReset) {
    // Quads are reused from a pool, so the flush has to put back the defaults even for one it
    // skips. Otherwise the next caller to get this object would inherit its hidden state, blend
    // type and layer.
    ll2DColQuad* q = llPrim2D::quad(3, 0xFFFFFFFF, 10, 10, 20, 20);
    q->m_bVisible = 0;
    q->m_alphaType = 3;
    q->m_layer = 7;
    ll2DPrims::render();
    EXPECT_EQ(Peek(20, 20), Q({40, 60, 80, 255}));
    EXPECT_EQ(ll2DPrims::GetQueueCount(), 0);
    EXPECT_EQ(q->m_bInList, 0);
    EXPECT_EQ(q->m_bVisible, 1);
    EXPECT_EQ(q->m_alphaType, 1);
    EXPECT_EQ(q->m_layer, 2);
    EXPECT_EQ(q->m_priority, 0);
}

TEST_F(Prims, AFullQueueDropsFurtherPrimitivesAndCountsThem) {
    // The counter is not reset between tests, so only the difference is checked.
    const u32 before = ll2DPrims::GetDroppedCount();
    for (s32 i = 0; i < ll2DPrims::kNumColQuads; i++)
        llPrim2D::quad(0, 0xFFFF0000, 0, 0, 4, 4);
    for (s32 i = 0; i < ll2DPrims::kNumTexQuads; i++)
        llPrim2D::quad(0, nullptr, nullptr, 0xFF0000FF, 0, 0, 4, 4, 0, 0, 1, 1);
    // An empty text still takes a queue entry. Together the three pools fill the queue exactly.
    for (s32 i = 0; i < ll2DPrims::kNumTexts; i++)
        llPrim2D::DrawTextf(0, 0, 0, "%s", "");
    EXPECT_EQ(ll2DPrims::GetQueueCount(), ll2DPrims::kQueueSize);
    // The triangle pool has not been touched, so a usable object comes back although the queue has
    // no room. The caller can write to it as usual; only m_bInList shows that it was not queued.
    ll2DColTri* dropped = llPrim2D::tri(0, 0xFF00FF00, 300, 300, 340, 300, 300, 340);
    EXPECT_EQ(ll2DPrims::GetQueueCount(), ll2DPrims::kQueueSize);
    EXPECT_EQ(ll2DPrims::GetDroppedCount(), before + 1);
    EXPECT_EQ(dropped->m_bInList, 0);
    ll2DPrims::render();
    EXPECT_EQ(Peek(305, 305), Q({40, 60, 80, 255})) << "the dropped triangle is not drawn";
    // Once flushed, the pool's triangle draws.
    llPrim2D::tri(0, 0xFF00FF00, 300, 300, 340, 300, 300, 340);
    ll2DPrims::render();
    EXPECT_EQ(Peek(305, 305), (GXColor{0, 255, 0, 255}));
}

TEST_F(Prims, TextsShareOneRingThatWrapsAndLongFormatsAreCut) {
    llPrim2D::s_fbi = 0;
    const std::string long2000(2000, 'x');
    // A text entry holds an offset into the shared buffer, not a pointer. The 2000 characters are
    // cut to 1023 plus a terminator, so the next text starts at 1024.
    HUDFont* cut = llPrim2D::DrawTextf(0, 0, 0, "%s", long2000.c_str());
    EXPECT_EQ(cut->i, 0);
    EXPECT_EQ(std::string(llPrim2D::drawBuf + cut->i).size(), 1023u);
    EXPECT_EQ(llPrim2D::s_fbi, 1024);
    HUDFont* second = llPrim2D::DrawTextf(0, 0, 0, "%s", std::string(1000, 'y').c_str());
    // A thousand characters and a terminator move the write offset on to 2025, which leaves 23
    // bytes in the ring.
    EXPECT_EQ(second->i, 1024);
    // 2024 + 30 + 1 > 2048: back to the start, over the first text.
    HUDFont* wrapped = llPrim2D::DrawTextf(0, 0, 0, "lap %d of %d %s", 3, 5, "--------------------");
    EXPECT_EQ(wrapped->i, 0);
    EXPECT_STREQ(llPrim2D::drawBuf, "lap 3 of 5 --------------------");
    EXPECT_EQ(llPrim2D::s_fbi, 32);
    ll2DPrims::render();
    EXPECT_EQ(llPrim2D::s_fbi, 32) << "the write offset carries over between flushes";
    // The exact boundary: a text whose terminator takes the ring's last byte
    // stays; one byte longer starts over at the front.
    const struct {
        s32 at;
        s32 want;
    } edges[] = {{2048 - 11, 2048 - 11}, {2048 - 10, 0}, {2048, 0}};
    // Ten characters and a terminator need 11 bytes. From 2037 they end exactly at 2048 and stay;
    // from 2038 they would end at 2049 and start over. An offset of 2048 is a valid state left by
    // the first case, and the next text must wrap from it.
    for (const auto& e : edges) {
        llPrim2D::s_fbi = e.at;
        HUDFont* t = llPrim2D::DrawTextf(0, 0, 0, "%s", "0123456789");
        EXPECT_EQ(t->i, e.want) << e.at;
        EXPECT_STREQ(llPrim2D::drawBuf + t->i, "0123456789") << e.at;
        EXPECT_EQ(llPrim2D::s_fbi, e.want + 11) << e.at;
        ll2DPrims::render();
    }
}

TEST_F(Prims, TextDrawsWithTheLentFontOnlyAndUnder355Characters) {
    const struct {
        const char* what;
        bool lend;
        size_t length;
        bool draws;
    } cases[] = {{"lent", true, 10, true},
                 {"not lent", false, 10, false},
                 {"354", true, 354, true},
                 {"355", true, 355, false}};
    for (const auto& c : cases) {
        Fill({0, 0, 0, 255});
        PrFont_t* font = D().font;
        // The font stays withdrawn until the flush is over. The text is queued all the same, so a
        // missing font shows only in what is drawn.
        if (!c.lend) D().font = nullptr;
        llPrim2D::DrawTextf(0, 8, 8, "%s", std::string(c.length, 'H').c_str());
        EXPECT_EQ(ll2DPrims::GetQueueCount(), 1) << c.what;
        ll2DPrims::render();
        D().font = font;
        // The screen was filled black and the text is white, so a red value above 128 near the top
        // left can come only from glyphs.
        u32 lit = 0;
        for (u32 y = 0; y < 40; y++)
            for (u32 x = 0; x < 120; x++)
                lit += Peek(x, y).r > 128;
        EXPECT_EQ(lit > 0, c.draws) << c.what;
    }
}

TEST_F(Prims, TexturedQuadsBlendByAlphaType) {
    TestTexture t(8, 8, Solid); // (255, 200, 0) at alpha 128 over (40, 60, 80)
    const struct {
        u8 type;
        GXColor want;
    } cases[] = {
        {0, {255, 200, 0, 255}},  // none
        {1, {148, 130, 40, 255}}, // alpha
        {2, {40, 47, 0, 255}},    // colour multiply
        {3, {255, 255, 80, 255}}, // add
        {9, {148, 130, 40, 255}}, // any other: alpha
    };
    for (const auto& c : cases) {
        // Refilled for each type, as blending over the previous result would change the sums. For
        // alpha, red is 255 * 128/255 + 40 * 127/255, about 148. For multiply, green is 60 *
        // 200/255, about 47. For add, the alpha is ignored and 200 + 60 stops at 255.
        Fill({40, 60, 80, 255});
        ll2DTexQuad* q = llPrim2D::quad(0, t.tex, nullptr, 0xFFFFFFFF, 10, 10, 20, 20, 0, 0, 1, 1);
        q->m_alphaType = c.type;
        ll2DPrims::render();
        const GXColor got = Peek(20, 20);
        EXPECT_NEAR(got.r, c.want.r, 3) << int(c.type);
        EXPECT_NEAR(got.g, c.want.g, 3) << int(c.type);
        EXPECT_NEAR(got.b, c.want.b, 3) << int(c.type);
    }
}

// Coloured and textured quads of each alpha type, a free four-corner quad,
// a coloured triangle and the five table fonts (here all the system font),
// with shadow, centred and right-aligned.
TEST_F(Prims, TestCard) {
    TestTexture checker(16, 16, Checker);
    llPrim2D::quad(0, 0xFF202020, 0, 0, 608, 40);
    llPrim2D::quad(0, 0x80FF0000, 20, 60, 120, 60);
    llPrim2D::quad(0, 0xC000FF00, 80, 90, 120, 60);
    for (u8 type = 0; type < 4; type++) {
        ll2DTexQuad* q =
            llPrim2D::quad(0, checker.tex, nullptr, 0xFFFFFFFF, 260 + 80 * type, 60, 64, 64, 0, 0, 1, 1);
        q->m_alphaType = type;
    }
    // The corners form an uneven shape and the texture coordinates run to 2. The test texture
    // clamps, so the part beyond 1 repeats its edge texels.
    llPrim2D::quad(0, checker.tex, nullptr, 0xFFFFC080, 40, 200, 200, 180, 220, 330, 30, 300, 0, 0, 2, 0, 2,
                   2, 0, 2);
    llPrim2D::quad(0, nullptr, nullptr, 0xFF8040C0, 260, 160, 60, 30, 0, 0, 1, 1);
    llPrim2D::tri(0, 0xFFFFFF00, 360, 160, 420, 160, 360, 200);
    const char* names[] = {"HudDemi", "HudSans", "HudSans", "HudSans", "HudSans"};
    const u8 sizes[] = {18, 17, 20, 24, 26};
    const u32 flags[] = {0, 1, 2, 0, 1};
    for (s32 f = 0; f < 5; f++) {
        llPrim2D::SelectFont(names[f], sizes[f]);
        // Each step takes 0x20 from red and 0x30 from green. Even at the fifth font neither byte
        // borrows from its neighbour, so blue and alpha stay full.
        llPrim2D::SetColorText(0xFFFFFFFF - 0x00203000 * u32(f));
        llPrim2D::SetShadowText(f % 2 ? 2.0f : 0.0f, f % 2 ? 2.0f : 0.0f, 0xC0000000);
        llPrim2D::SetFlagsText(flags[f]);
        llPrim2D::SetScaleText(1.0f + 0.25f * f32(f), 1.0f);
        llPrim2D::DrawTextf(0, 440, 220 + 40 * f32(f), "Lap %d/%d %s", f + 1, 5, "HUD");
    }
    ll2DPrims::render();
    Golden("test_card");
}

} // namespace
