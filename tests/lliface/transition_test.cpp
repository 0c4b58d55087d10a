// Buffer transitions: every kind lasts 21 draws from its set-up, and each
// kind's boxes.
#include "lliface_test.h"
#include "render/lltrans.h"

#include <gtest/gtest.h>

namespace {

// Checks buffer transitions from one table: both tests walk kKinds, call each row's set-up
// function, then read what it leaves in the module's globals or in the log of the recording
// doubles. One test draws until the transition reports its end; the other compares the geometry
// straight after set-up, without drawing. Rows are filled by position, so their columns must keep
// the order of the fields.
struct Kind {
    const char* name;
    void (*init)(void);
    u8 boxes;
    f32 startAlpha;
    // Box 0 at the start and box 1 (or box 0) at the end: x0, y0, x1, y1.
    f32 start[4], end[4];
};

const Kind kKinds[] = {
    {"fade", LLTransFadeInit, 1, 0.0f, {0, 0, 1, 1}, {0, 0, 1, 1}},
    {"wipe LR", LLTransWipeLRInit, 1, 1.0f, {0, 0, 0, 1}, {0, 0, 1, 1}},
    {"wipe RL", LLTransWipeRLInit, 1, 1.0f, {1, 0, 1, 1}, {0, 0, 1, 1}},
    {"wipe TB", LLTransWipeTBInit, 1, 1.0f, {0, 0, 1, 0}, {0, 0, 1, 1}},
    {"wipe BT", LLTransWipeBTInit, 1, 1.0f, {0, 1, 1, 1}, {0, 0, 1, 1}},
    {"shrink centre", LLTransShrinkCenterInit, 1, 1.0f, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"shrink BL", LLTransShrinkBLInit, 1, 1.0f, {0, 0, 1, 1}, {0, 1, 0, 1}},
    {"shrink BR", LLTransShrinkBRInit, 1, 1.0f, {0, 0, 1, 1}, {1, 1, 1, 1}},
    {"shrink TR", LLTransShrinkTRInit, 1, 1.0f, {0, 0, 1, 1}, {1, 0, 1, 0}},
    {"shrink TL", LLTransShrinkTLInit, 1, 1.0f, {0, 0, 1, 1}, {0, 0, 0, 0}},
    {"expand centre", LLTransExpandCenterInit, 2, 1.0f, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {"expand BL", LLTransExpandBLInit, 2, 1.0f, {0, 1, 0, 1}, {0, 0, 1, 1}},
    {"expand BR", LLTransExpandBRInit, 2, 1.0f, {1, 1, 1, 1}, {0, 0, 1, 1}},
    {"expand TR", LLTransExpandTRInit, 2, 1.0f, {1, 0, 1, 0}, {0, 0, 1, 1}},
    {"expand TL", LLTransExpandTLInit, 2, 1.0f, {0, 0, 0, 0}, {0, 0, 1, 1}},
};

// Spreads x0, y0, x1, y1 into four corners going round the box: (x0, y0), (x1, y0), (x1, y1), (x0,
// y1). {1, 0, 1, 1} gives (1, 0), (1, 0), (1, 1), (1, 1), a box of no width at x = 1. Exact
// comparison works because 0, 0.5 and 1 have no rounding in a float.
void ExpectBox(const Vec2_t* c, const f32 (&box)[4], const char* what) {
    const Vec2_t want[4] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(c[i].vx, want[i].vx) << what << " corner " << i;
        EXPECT_EQ(c[i].vy, want[i].vy) << what << " corner " << i;
    }
}

TEST(Transitions, EveryKindEndsOnThe21stDraw) {
    for (const Kind& k : kKinds) {
        ResetDoubles();
        k.init();
        // Time starts at 0 and steps by 0.05, so twenty steps come to about 1 and the end falls on
        // the draw after them.
        for (int draw = 1; draw <= 20; draw++)
            LLTransDraw();
        EXPECT_TRUE(D().log.empty()) << k.name << ": still in progress after 20 draws";
        LLTransDraw();
        // Comparing the whole log also catches a second end call or any other recorded call.
        EXPECT_EQ(D().log, std::vector<std::string>{"TransitionEnd"}) << k.name;
    }
}

TEST(Transitions, EachKindSetsItsBoxes) {
    for (const Kind& k : kKinds) {
        k.init();
        const LLTransGeometry_t& g = _LLTrans_Geometry;
        EXPECT_EQ(g.NumBoxes, k.boxes) << k.name;
        EXPECT_EQ(g.StartAlpha, k.startAlpha) << k.name;
        EXPECT_EQ(g.EndAlpha, 1.0f) << k.name;
        EXPECT_EQ(_LLTrans_fTime, 0.0f) << k.name;
        EXPECT_EQ(_LLTrans_fIncrement, 0.05f) << k.name;
        // Each box takes four corners, so box 1 begins at index 4. In the two-box kinds only that
        // box is compared.
        const Vec2_t* moving = k.boxes == 2 ? g.Start + 4 : g.Start;
        const Vec2_t* moved = k.boxes == 2 ? g.End + 4 : g.End;
        ExpectBox(moving, k.start, k.name);
        ExpectBox(moved, k.end, k.name);
    }
}

} // namespace
