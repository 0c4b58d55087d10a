// Clipping outcodes and projected sphere extents against a perspective
// view: 90 degrees both ways, near 1, far 100, camera looking down -z.
#include "Matrix.h"
#include "Viewport.h"
#include "mtx.h"
#include "rendertest.h"

namespace {

// SetUp runs before each test, so a test may change the matrix or the field of view without
// putting it back for the next one here.
class Clip : public ::testing::Test {
  protected:
    void SetUp() override {
        Mtx44 p;
        // Edges at 1 and -1 on a near plane at distance 1 put the side planes at 45 degrees: at
        // depth d the view spans -d to d.
        C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
        Mat_t m;
        for (u32 i = 0; i < 16; i++)
            m.m[i] = p[i / 4][i % 4];
        TMClipProjection(&m);
        TMClipMatrix(&kUnit);
        // Kept in step with the frustum by hand: tan 45 is 1.
        _TMClip_TanHalfFovX = _TMClip_TanHalfFovY = 1;
        _TMClip_Near = 1;
        _TMClip_Far = 100;
    }
    static TMClipBBox_t Box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
        TMClipBBox_t b{};
        b.Min[0] = x0, b.Min[1] = y0, b.Min[2] = z0;
        b.Max[0] = x1, b.Max[1] = y1, b.Max[2] = z1;
        return b;
    }
    static TMClipBSphere_t Sphere(f32 x, f32 y, f32 z, f32 r) {
        TMClipBSphere_t s{};
        s.Center[0] = x, s.Center[1] = y, s.Center[2] = z;
        s.Radius = r;
        return s;
    }
    static constexpr Mat_t kUnit = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};

TEST_F(Clip, BoxOutcodes) {
    struct Case {
        const char* name;
        TMClipBBox_t box;
        // low has the planes the whole box is beyond, high those that any part is beyond. At depth
        // 11 the left edge is x = -11, so a box from -30 to 0 sets left in high alone.
        u32 low, high;
    };
    const Case cases[] = {
        {"inside", Box(-1, -1, -11, 1, 1, -9), 0, 0},
        {"left", Box(-30, -1, -11, -20, 1, -9), TMCLIP_LEFT, TMCLIP_LEFT},
        {"crossing the left edge", Box(-30, -1, -11, 0, 1, -9), 0, TMCLIP_LEFT},
        {"right and above", Box(20, 20, -11, 30, 30, -9), TMCLIP_RIGHT | TMCLIP_TOP,
         TMCLIP_RIGHT | TMCLIP_TOP},
        {"below", Box(-1, -30, -11, 1, -20, -9), TMCLIP_BOTTOM, TMCLIP_BOTTOM},
        {"beyond far", Box(-1, -1, -300, 1, 1, -200), TMCLIP_FAR, TMCLIP_FAR},
        {"nearer than near", Box(-0.1f, -0.1f, -0.5f, 0.1f, 0.1f, -0.2f), TMCLIP_NEAR, TMCLIP_NEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 code = TMClipBBox(&c.box, nullptr);
        EXPECT_EQ(code & 0xFF, c.low);
        // Shifted without a mask, so a stray bit above the second byte fails as well.
        EXPECT_EQ(code >> 8, c.high);
    }
}

TEST_F(Clip, FieldOfViewComesFromTheCurrentViewport) {
    VptViewportHdr_t v{};
    v.Fovy = 60;
    v.AspectRatio = 2;
    v.NearPlane = 0.5f;
    v.FarPlane = 500;
    VptSetCurrentViewport(&v);
    TMClipUpdatePerViewport();
    // v is a local, so it is withdrawn while still alive; the values checked below must already
    // have been stored by the update.
    VptSetCurrentViewport(nullptr);
    EXPECT_EQ(_TMClip_FovY, 60);
    EXPECT_NEAR(_TMClip_TanHalfFovY, 0.57735f, 1e-3f);
    // tan(half x) = aspect x tan(half y).
    EXPECT_NEAR(_TMClip_TanHalfFovX, 2 * 0.57735f, 2e-3f);
    EXPECT_NEAR(_TMClip_FovX, 98.21f, 0.05f);
    // Half of 60 degrees with 0x1000000 to the turn: 16777216 / 12 = 1398101.33, cut to 0x155555.
    EXPECT_EQ(_TMClip_AngHalfFovY, 0x155555);
    EXPECT_EQ(_TMClip_Near, 0.5f);
    EXPECT_EQ(_TMClip_Far, 500);
}

TEST_F(Clip, EmptyListAndScreenBox) {
    TMClipScreenBox_t s;
    EXPECT_EQ(TMClipVertexList(nullptr, 0, &s), u32(TMCLIP_ALL));
    EXPECT_GT(s.Min[0], s.Max[0]) << "an empty box";
    // Flat at depth 10, so each corner is simply divided by 10: x -1 gives -0.1 and y 2 gives 0.2.
    const TMClipBBox_t b = Box(-1, -2, -10, 1, 2, -10);
    EXPECT_EQ(TMClipBBox(&b, &s), 0u);
    EXPECT_FLOAT_EQ(s.Min[0], -0.1f);
    EXPECT_FLOAT_EQ(s.Max[1], 0.2f);
}

TEST_F(Clip, LocalToCameraMovesTheVolume) {
    Mat_t shift = kUnit;
    // Element 3 is the x translation of a row-major matrix. The box moves to x -51 to -49, wholly
    // past the left edge at -11.
    shift.m[3] = -50; // 50 to the left
    TMClipMatrixWorld(&kUnit, nullptr, &shift);
    const TMClipBBox_t b = Box(-1, -1, -11, 1, 1, -9);
    EXPECT_EQ(TMClipBBox(&b, nullptr) & 0xFF, u32(TMCLIP_LEFT));
}

TEST_F(Clip, SphereOutcodesAndExtents) {
    struct Case {
        const char* name;
        TMClipBSphere_t s;
        u32 code;
        f32 h, v; // extents; 0: not checked
    };
    const Case cases[] = {
        {"ahead", Sphere(0, 0, -10, 1), 0, 0.2010f, 0.2010f},
        {"at the eye's depth", Sphere(5, 0, 0, 1), TMCLIP_NEAR_STRADDLE, 2e7f, 2e7f},
        {"straddles the near plane", Sphere(0, 0, -1, 0.5f), TMCLIP_NEAR_STRADDLE, 0, 0},
        {"left", Sphere(-50, 0, -10, 1), TMCLIP_LEFT, 0, 0},
        {"beyond far", Sphere(0, 0, -200, 1), TMCLIP_FAR, 0, 0},
        // Holds the eye: D < 0.01 on both axes, unbounded whatever its depth.
        {"around the eye", Sphere(0, 0, -2, 5), TMCLIP_NEAR_STRADDLE, 2e7f, 2e7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting values that no row expects, so an extent left unwritten fails where it is
        // checked. The call takes v before h.
        f32 v = -1, h = -1, z = 0;
        EXPECT_EQ(TMClipBSphere(&c.s, &v, &h, &z), c.code);
        EXPECT_EQ(z, f32(c.s.Center[2]));
        if (c.h) {
            // The extent is the full width: 2 x 1 / sqrt(10 x 10 - 1 x 1) = 0.2010 for the first
            // row. The tolerance is relative because the unbounded rows reach 2e7.
            EXPECT_NEAR(h, c.h, c.h * 1e-3f);
        }
        if (c.v) {
            EXPECT_NEAR(v, c.v, c.v * 1e-3f);
        }
    }
}

TEST_F(Clip, SphereRadiusScalesWithTheMatrix) {
    Mat_t twice = kUnit;
    twice.m[0] = twice.m[5] = twice.m[10] = 2;
    TMClipMatrix(&twice);
    const TMClipBSphere_t s = Sphere(0, 0, -10, 0.6f); // at -20 with radius 1.2
    f32 v, h, z;
    EXPECT_EQ(TMClipBSphereWithScale(&s, &v, &h, &z), 0u);
    EXPECT_FLOAT_EQ(z, -20);
    f32 v1, h1, z1;
    const TMClipBSphere_t unscaled = Sphere(0, 0, -10, 0.6f);
    TMClipBSphere(&unscaled, &v1, &h1, &z1);
    // With both centres at depth 20, radius 1.2 gives about 0.120 and radius 0.6 about 0.060.
    EXPECT_GT(h, h1) << "the scaled radius is the larger";
}

} // namespace
