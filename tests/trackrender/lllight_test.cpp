// The scene lights from a light chunk and the specular row, light 0's
// binding, the lens-flare conversions and the pit-banner materials.
#include "lllight.h"
#include "lltrack/LLTrack.h"
#include "optics/optics.h"
#include "render/light.h"
#include "render/lloptics.h"
#include "support.h"

#include <cmath>
#include <memory>

namespace {

// The fixture owns the one model image its tests read lights from. Chunk returns a pointer into
// that image, so the pointer stays good only until the next Chunk call or the end of the test.
class Lights : public TrackRenderTest {
  protected:
    // Light definitions as mkmodel lines: type, colour, direction.
    TMLightChunk_t* Chunk(const std::string& lines) {
        // Relocation works in place on the stored bytes and has to come before the chunk lookup,
        // which takes the relocated header.
        bytes = BuildModel("model fileid 0x544D646C\nchunk Lite\n" + lines);
        auto* hdr = reinterpret_cast<TMHeader_t*>(bytes.data());
        EXPECT_TRUE(TMModelResRelocate(hdr, u32(bytes.size())));
        return static_cast<TMLightChunk_t*>(TMModelResGetChunk(hdr, TMChunkId("Lite"), nullptr));
    }
    mkmodel::Bytes bytes;
};

// Formats one definition line. The colour follows the "l", and the direction comes after nine
// further numbers that no test here varies. The closing newline lets several results be joined
// into one chunk body.
std::string Light(u32 type, f32 r, f32 g, f32 b, f32 dx, f32 dy, f32 dz) {
    char s[256];
    std::snprintf(s, sizeof(s), "light %u l %g %g %g 1 0 0 0 0 0 0 0 0 %g %g %g 0 0 0 0 0 0\n", type, r, g, b,
                  dx, dy, dz);
    return s;
}

// Alpha is left out of the comparison, so a test that cares about it has to check it separately.
bool Same(const GXColor& a, u8 r, u8 g, u8 b) {
    return a.r == r && a.g == g && a.b == b;
}

} // namespace

TEST_F(Lights, InitFromTheChunk) {
    // No chunk or no definitions: the defaults, light 0's specular from the
    // (here absent) row.
    LightInit(nullptr);
    EXPECT_TRUE(_Light_bCurParmsInit);
    for (const LightParms_t& l : Light_CurParms) {
        EXPECT_TRUE(Same(l.Ambient, 60, 60, 70));
        EXPECT_TRUE(Same(l.Diffuse, 140, 140, 120));
        EXPECT_EQ(l.LightDir.vz, 1.0f);
    }
    EXPECT_TRUE(Same(Light_CurParms[0].Specular, 0, 0, 0));
    EXPECT_TRUE(Same(Light_CurParms[1].Specular, 210, 205, 180));
    EXPECT_EQ(Light_CurParms[1].fShininess, 150.0f);

    // Five definitions in file order: one ambient, two suns of type 1, then types 2 and 3, which
    // share a colour but carry a zero and a NaN direction. NaN is also placed in a colour, to show
    // that it cannot reach the byte conversion unchecked.
    LightInit(Chunk(Light(0, 0.2f, 1.2f, -0.1f, 0, 0, 0) + Light(1, 0.5f, 0.5f, 0.5f, 9, 9, 9) +
                    Light(1, 1.0f, 0.5f, NAN, 1, 2, 3) + Light(2, 0.1f, 0.2f, 0.3f, 0, 0, 0) +
                    Light(3, 0.1f, 0.2f, 0.3f, NAN, 0, 1)));
    const LightParms_t& l0 = Light_CurParms[0];
    const LightParms_t& l1 = Light_CurParms[1];
    EXPECT_TRUE(Same(l0.Ambient, 51, 255, 0)); // 1.2 gives 255, -0.1 gives 0
    EXPECT_TRUE(Same(l1.Ambient, 51, 255, 0));
    // Scaling by 255 cuts the fraction off: 0.5 gives 127.5 and is stored as 127. The first sun
    // would have left 127 in red as well, so 255 shows that the second replaced it.
    EXPECT_TRUE(Same(l0.Diffuse, 255, 127, 0)); // the later sun wins; NaN gives 0
    // The length of the second sun's direction (1, 2, 3): 1 + 4 + 9 = 14. The stored vector is
    // therefore both reordered and normalised.
    const f32 n = std::sqrt(14.0f);
    EXPECT_FLOAT_EQ(l0.LightDir.vx, 1.0f / n); // (x, -z, y)
    EXPECT_FLOAT_EQ(l0.LightDir.vy, -3.0f / n);
    EXPECT_FLOAT_EQ(l0.LightDir.vz, 2.0f / n);
    // Again cut, not rounded: 0.1 gives 25.5 and so 25, 0.2 gives 51, 0.3 gives 76.5 and so 76.
    EXPECT_TRUE(Same(l1.Diffuse, 25, 51, 76));
    // A zero or broken direction keeps the default.
    EXPECT_EQ(l1.LightDir.vx, 0.0f);
    EXPECT_EQ(l1.LightDir.vy, 0.0f);
    EXPECT_EQ(l1.LightDir.vz, 1.0f);
    EXPECT_EQ(l0.Ambient.a, 0);
    EXPECT_EQ(l0.Diffuse.a, 255);
}

// The byte is colour times intensity held to 0..255, with NaN taken as 0: 200 x 2 = 400 becomes
// 255, 100 x 0.5 = 50. Shininess is six times the exponent, so 25 gives 150 and 1 gives 6.
TEST_F(Lights, SpecularFromTheRowsBytesAndIntensity) {
    const struct {
        u8 colour;
        f32 intensity, exponent;
        u8 byte;
        f32 shininess;
    } rows[] = {
        {200, 2.0f, 25.0f, 255, 150.0f}, // limited
        {200, 1.0f, 0.0f, 200, 0.0f},    // a byte above 127 read unsigned
        {100, 0.5f, 1.0f, 50, 6.0f},     {100, -1.0f, 1.0f, 0, 6.0f}, {100, NAN, 1.0f, 0, 6.0f},
    };
    for (const auto& r : rows) {
        const u8 c[3] = {r.colour, r.colour, 0};
        LightSetSpecular(c, r.intensity, r.exponent);
        EXPECT_TRUE(Same(Light_CurParms[0].Specular, r.byte, r.byte, 0))
            << int(r.colour) << " x " << r.intensity;
        EXPECT_EQ(Light_CurParms[0].fShininess, r.shininess);
    }
}

// For a shininess s the distance terms are k0 = s / 2 and k2 = 1 - s / 2, so 4 gives 2 and -1. A
// negative s selects the light's own shininess, here 25 x 6 = 150, which gives 75 and -74.
TEST_F(Lights, BindLoadsLightZero) {
    LightInit(nullptr);
    const u8 c[3] = {10, 20, 30};
    LightSetSpecular(c, 1.0f, 25.0f);
    Light_CurParms[0].LightDirView = Vec3_t{0.0f, 0.6f, 0.8f};
    Light_CurParms[1].Diffuse = GXColor{1, 2, 3, 4}; // never bound
    const struct {
        f32 shininess;
        f32 k0, k2;
    } rows[] = {{0.0f, 0.0f, 1.0f}, {-1.0f, 75.0f, -74.0f}, {4.0f, 2.0f, -1.0f}};
    for (const auto& r : rows) {
        LightBind(r.shininess);
        const GXHostState& gx = *GXHostGetState();
        const GXLightObj& l = gx.lights[0];
        EXPECT_EQ(l.a[0], 0.0f);
        EXPECT_EQ(l.a[2], 1.0f);
        EXPECT_EQ(l.k[0], r.k0) << r.shininess;
        EXPECT_EQ(l.k[1], 0.0f);
        EXPECT_EQ(l.k[2], r.k2) << r.shininess;
        // The three colours travel by different routes: diffuse in the light object, specular in
        // the first constant colour, ambient in the channel register.
        EXPECT_TRUE(Same(l.color, 140, 140, 120));
        EXPECT_TRUE(Same(gx.tevKColor[0], 10, 20, 30));
        EXPECT_TRUE(Same(gx.chanAmb[0], 60, 60, 70));
    }
}

// The flicker value is scaled by 128, so 1.5 gives 192 and 0.5 gives 64. The second byte does not
// scale: it is 128 for both positive rows and 0 for zero and NaN.
TEST_F(Lights, LensFlareValuesForDrawing) {
    OpticalEffect_T e{};
    const struct {
        f32 flicker;
        u8 value, range;
    } rows[] = {{1.5f, 192, 128}, {0.5f, 64, 128}, {0.0f, 0, 0}, {NAN, 0, 0}};
    for (const auto& r : rows) {
        e.FlickerVal = r.flicker;
        LLOpticsSetEffectParms(&e);
        EXPECT_EQ(e.LLOpticsParms[0], r.value) << r.flicker;
        EXPECT_EQ(e.LLOpticsParms[1], r.range) << r.flicker;
        EXPECT_EQ(e.LLOpticsParms[2], 128);
    }
    OpticsElement_T el{};
    el.Color = Vec4_t{1.0f, 0.5f, 0.25f, 0.0f};
    LLOpticsSetElementParms(&el);
    EXPECT_EQ(el.LLElementParms[0], 128);
    EXPECT_EQ(el.LLElementParms[1], 64);
    EXPECT_EQ(el.LLElementParms[2], 32);
    // The colour's fourth component is 0 and would scale to 0, so this 128 is a fixed value and
    // not a conversion.
    EXPECT_EQ(el.LLElementParms[3], 128);
}

// The patch and custom banner calls take a null list with a count of 0 and must leave the
// materials fit for shutdown, which clears the pointers again.
TEST_F(Lights, PitBannerMaterialsLiveFromInitToShutdown) {
    LLPitBnrInit();
    ASSERT_NE(_PitBnr_pGenMat, nullptr);
    ASSERT_NE(_PitBnr_pGenBoxMat, nullptr);
    for (u32 i = 0; i < PITBNR_MATERIALS; i++) {
        EXPECT_NE(_PitBnr_pMats[i], nullptr);
        EXPECT_NE(_PitBnr_pBoxMats[i], _PitBnr_pMats[i]);
    }
    LLPitBnrPatch(nullptr, 0);
    LLPitBnrSetupCustomBanners(nullptr, 0);
    LLPitBnrShutdown();
    EXPECT_EQ(_PitBnr_pGenMat, nullptr);
    EXPECT_EQ(_PitBnr_pMats[PITBNR_MATERIALS - 1], nullptr);
}
