// The axis-aligned line clipper: finite reciprocals on flat axes, strict
// clipping, padding.
#include <cmath>

#include <gtest/gtest.h>

#include "qk/collision/aalineclipper.h"

using qk::collision::AABBox;
using qk::collision::AALineClipper;
using qk::collision::Vector3;

namespace {

// Used both as the bounds a clipper is built with and as the box it is then asked to clip against.
const AABBox kUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));

// Resets the interval to the whole segment before clipping, because ClipToAABBox takes pa and pb
// as input as well as output; a caller that needs another starting interval must call it directly.
bool Clip(const AALineClipper& c, const AABBox& box, float& pa, float& pb) {
    pa = 0.0f;
    pb = 1.0f;
    return c.ClipToAABBox(pa, pb, box);
}

} // namespace

TEST(AALineClipper, FlatAxesStayFinite) {
    struct Case {
        const char* what;
        Vector3 pt1, pt2;
        // bbox goes to the constructor and box to the query; they differ only in the last row,
        // where the segment lies in z = 0 and the box starts at z = 1.
        AABBox bbox, box;
        bool hit;
    } cases[] = {
        {"constant y inside the slab", Vector3(-2, 0.5f, 0.25f), Vector3(2, 0.5f, 0.25f), kUnitBox, kUnitBox,
         true},
        {"constant y outside the slab", Vector3(-2, 1.5f, 0.25f), Vector3(2, 1.5f, 0.25f), kUnitBox, kUnitBox,
         false},
        {"point segment inside", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 0.5f), kUnitBox, kUnitBox,
         true},
        {"point segment outside", Vector3(0.5f, 3, 0.5f), Vector3(0.5f, 3, 0.5f), kUnitBox, kUnitBox, false},
        // Every coordinate zero on z, the box flat there too.
        {"all-zero axis, flat box", Vector3(-2, 0.5f, 0), Vector3(2, 0.5f, 0),
         AABBox(Vector3(-1, -1, 0), Vector3(1, 1, 0)), AABBox(Vector3(-1, -1, 0), Vector3(1, 1, 0)), true},
        {"all-zero axis, box above", Vector3(-2, 0.5f, 0), Vector3(2, 0.5f, 0),
         AABBox(Vector3(-1, -1, 0), Vector3(1, 1, 0)), AABBox(Vector3(-1, -1, 1), Vector3(1, 1, 2)), false},
    };
    for (const Case& c : cases) {
        const AALineClipper clipper(c.pt1, c.pt2, c.bbox);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(clipper.m_recip[i])) << c.what << " axis " << i;
            // Holds even where both end points share a coordinate, so a flat axis must not leave a
            // zero delta behind.
            EXPECT_NE(0.0f, clipper.m_delta[i]) << c.what << " axis " << i;
        }
        float pa, pb;
        EXPECT_EQ(c.hit, Clip(clipper, c.box, pa, pb)) << c.what;
        if (c.hit) {
            EXPECT_FALSE(std::isnan(pa) || std::isnan(pb)) << c.what;
            // Strict even for the point segment: its zero length must not collapse the parameter
            // interval.
            EXPECT_LT(pa, pb) << c.what;
        }
    }
}

TEST(AALineClipper, NarrowsToTheBoxAndRefusesGrazing) {
    // (-1, 3) -> (3, -1) passes the corner (1, 1) at t = 0.5. The padding
    // given cancels the clipper's own 1e-6 growth, so the arithmetic is exact.
    const float cancel = -(1e-6f * 3.0f);
    // x = -1 + 4t leaves the unit box at t = 0.5, just as y = 3 - 4t enters it. The interval
    // shrinks to a single point, which counts as a miss, yet pa and pb still receive the narrowed
    // values.
    const Vector3 pt1(-1, 3, 0), pt2(3, -1, 0);
    const AALineClipper clipper(pt1, pt2, Vector3(cancel, cancel, 0), kUnitBox);
    float pa, pb;
    EXPECT_FALSE(Clip(clipper, kUnitBox, pa, pb));
    EXPECT_EQ(0.5f, pa);
    EXPECT_EQ(0.5f, pb);

    // With the sides at 1.5, y enters at (3 - 1.5) / 4 = 0.375 and x leaves at (1.5 + 1) / 4 =
    // 0.625.
    const AABBox bigger(Vector3(-1, -1, -1), Vector3(1.5f, 1.5f, 1));
    ASSERT_TRUE(Clip(clipper, bigger, pa, pb));
    EXPECT_FLOAT_EQ(0.375f, pa);
    EXPECT_FLOAT_EQ(0.625f, pb);
}

TEST(AALineClipper, InsideSegmentKeepsItsInterval) {
    const AALineClipper clipper(Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, 0.25f, 0.5f), kUnitBox);
    float pa = 0.2f, pb = 0.7f;
    EXPECT_TRUE(clipper.ClipToAABBox(pa, pb, kUnitBox));
    EXPECT_EQ(0.2f, pa);
    EXPECT_EQ(0.7f, pb);
    // An interval that is empty on entry is refused although its point lies inside the box.
    pa = pb = 0.4f;
    EXPECT_FALSE(clipper.ClipToAABBox(pa, pb, kUnitBox));
}

TEST(AALineClipper, PaddingGrowsEveryBox) {
    // The segment runs 0.05 above the box's top at y = 1: a padding of 0.1 raises the top to 1.1
    // and reaches it, 0.01 does not.
    const Vector3 pt1(-3, 1.05f, 0), pt2(3, 1.05f, 0);
    float pa, pb;
    EXPECT_TRUE(Clip(AALineClipper(pt1, pt2, Vector3(0, 0.1f, 0), kUnitBox), kUnitBox, pa, pb));
    EXPECT_FALSE(Clip(AALineClipper(pt1, pt2, Vector3(0, 0.01f, 0), kUnitBox), kUnitBox, pa, pb));
    // Entry and exit on x move out by the padding too.
    ASSERT_TRUE(Clip(AALineClipper(pt1, pt2, Vector3(0.5f, 0.1f, 0), kUnitBox), kUnitBox, pa, pb));
    // x = -3 + 6t meets the padded sides at -1.5 and 1.5, giving 0.25 and 0.75 instead of 1/3 and
    // 2/3. The tolerance absorbs the clipper's own small growth, which is not cancelled here.
    EXPECT_NEAR(1.5f / 6.0f, pa, 1e-5f);
    EXPECT_NEAR(4.5f / 6.0f, pb, 1e-5f);
}
