// Car shadows: the shadow model's checks, each car's opacity, the near Z
// range and the light running along the ground.
#include "mkcar.h"
#include "render/carobj.h"
#include "render/carsdw.h"
#include "support.h"
#include "terflib.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Bytes = std::vector<u8>;

// Stores v with its high byte first, the order Get32 reads back: 0x7FC00000 becomes 7F C0 00 00.
// The range is not checked, so at + 4 must not pass the end of b.
void Put32(Bytes& b, size_t at, u32 v) {
    for (s32 k = 0; k < 4; k++)
        b[at + size_t(k)] = u8(v >> (24 - 8 * k));
}
u32 Get32(const Bytes& b, size_t at) {
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
}

TEST(CarShadowModel, TheSampleModelDecodes) {
    const Bytes m = mkcar::ShadowModel(mkcar::CarDesc{});
    CarSdwModel_t model;
    const char* why = nullptr;
    ASSERT_TRUE(CarSdwModelDecode(m.data(), u32(m.size()), &model, &why)) << why;
    EXPECT_EQ(model.aTmpl[CARSDW_TEMPLATE_BOT].uNumVerts, 6u);
    EXPECT_STREQ(model.aTmpl[CARSDW_TEMPLATE_BOT].strName, "carSdwBot");
    EXPECT_EQ(model.aTmpl[4].pPosIdx[3], -1) << "a fade vertex without a position";
    CarSdwModelFree(&model);
}

// One damaged model per check: each is refused and leaves nothing allocated.
TEST(CarShadowModel, DamagedModelsAreRefusedWithNothingAllocated) {
    const Bytes good = mkcar::ShadowModel(mkcar::CarDesc{});
    // Both offsets come from the undamaged model, so the damages that capture them hit the
    // template table and the position map wherever the sample puts them. A template record takes
    // 24 bytes, so 5 * 24 is the start of the sixth.
    const u32 tmpls = Get32(good, 28), pmap = Get32(good, 20);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // b[6] and b[7] hold the position count, high byte first, so 0x7F in b[6] asks for at least
    // 32512 positions. As an f32, 0x7FC00000 is a NaN.
    const Case cases[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(20); }},
        {"wrong id", [](Bytes& b) { b[0] = 'X'; }},
        {"already relocated id", [](Bytes& b) { b[0] = 'R'; }},
        {"position count past the file", [](Bytes& b) { b[6] = 0x7F; }},
        {"no positions", [](Bytes& b) { b[6] = 0, b[7] = 0; }},
        {"template count past the file", [](Bytes& b) { b[4] = 0x40; }},
        {"position offset past the end", [](Bytes& b) { Put32(b, 8, u32(b.size()) + 4); }},
        {"texture coordinates absent", [](Bytes& b) { Put32(b, 12, 0); }},
        {"position map past the end", [](Bytes& b) { Put32(b, 20, u32(b.size()) + 1); }},
        {"a name missing", [tmpls](Bytes& b) { b[tmpls + 5 * 24 + 3] = 'x'; }},
        {"template vertices past the texture coordinates",
         [tmpls](Bytes& b) { b[tmpls + 5 * 24 + 17] = 250; }},
        {"template vertices past the position map",
         [tmpls](Bytes& b) {
             b[tmpls + 5 * 24 + 19] = 255;
             b[tmpls + 5 * 24 + 16] = 255;
         }},
        {"a position index outside", [pmap](Bytes& b) { b[pmap + 2] = 40; }},
        {"a position index below -1", [pmap](Bytes& b) { b[pmap + 2] = 0xF0; }},
        {"a position not finite", [](Bytes& b) { Put32(b, 32, 0x7FC00000u); }},
        {"cut inside the templates", [](Bytes& b) { b.resize(b.size() - 10); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        // Read after the copy is made and damaged, so a difference at the second reading comes
        // from the decoder. The refused model is not freed here: the decoder must have released
        // whatever it took.
        const u64 before = terf::HostHeapInUse();
        CarSdwModel_t model;
        // Starts at null for each case, so a reason given for an earlier one cannot satisfy the
        // check below.
        const char* why = nullptr;
        EXPECT_FALSE(CarSdwModelDecode(b.data(), u32(b.size()), &model, &why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        EXPECT_EQ(terf::HostHeapInUse(), before) << c.name;
    }
}

// The opacity of a car at height h above a level plane, at (0, d, 0) seen
// from a camera at the origin (the current matrix is the unit matrix).
u8 Alpha(f32 height, f32 distance, const Vec4_t& plane = {0, 0, 1, 0}) {
    ResetCars(1);
    PlaceCar(0, 0.0f, distance, height);
    cars[0].surfPlane = plane;
    CarSdwCarInfo_t info[1];
    // _CarSdwSetDayCarInfo leaves its result in the array this global points to, here at index 0.
    // The array is on the stack, so the pointer has to be cleared again before returning.
    CarSdw_Info.pDayCarInfo = info;
    MatResetStack();
    MatMakeUnit();
    _CarSdwSetDayCarInfo(&cars[0], 0);
    CarSdw_Info.pDayCarInfo = nullptr;
    return info[0].uBotAlpha;
}

TEST(CarShadow, OpacityFadesWithHeightDistanceAndSlope) {
    const f32 s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        f32 height, distance;
        Vec4_t plane;
        u8 alpha;
    };
    // The rows fit straight fades cut to a whole number. Height goes from full at 20 to none at
    // 60, so 40 gives 200 * 20 / 40 = 100. Distance goes from full at 120 to none at 300, so 200
    // gives 200 * 100 / 180 = 111.
    const Case cases[] = {
        {"on the ground nearby", 0, 0, {0, 0, 1, 0}, 200},
        {"20 ft up: full", 20, 0, {0, 0, 1, 0}, 200},
        {"40 ft up: half", 40, 0, {0, 0, 1, 0}, 100},
        {"60 ft up: none", 60, 0, {0, 0, 1, 0}, 0},
        {"120 ft away", 0, 120, {0, 0, 1, 0}, 200},
        {"200 ft away", 0, 200, {0, 0, 1, 0}, 111},
        {"300 ft away", 0, 300, {0, 0, 1, 0}, 0},
        // A 45-degree ground under an upright car: steepness 0.5, tilt 0.5
        // (the normal's f32 components square to just under 0.5).
        {"45-degree slope", 0, 0, {0, s, s, 0}, 49},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Alpha(c.height, c.distance, c.plane), c.alpha) << c.name;
}

TEST(CarShadow, NearShadowsUseTheSmallerFarZ) {
    EXPECT_FLOAT_EQ(llCShadowFarZ(-10.0f), 0.9977f);
    EXPECT_FLOAT_EQ(llCShadowFarZ(-30.0f), 0.9977f + 0.0011f);
    EXPECT_FLOAT_EQ(llCShadowFarZ(-100.0f), 0.9977f + 0.0022f);
}

TEST(CarShadow, ALightAlongTheGroundCastsNoShadow) {
    const Bytes m = mkcar::ShadowModel(mkcar::CarDesc{});
    CarSdwModel_t model;
    ASSERT_TRUE(CarSdwModelDecode(m.data(), u32(m.size()), &model, nullptr));
    CarSdwDraw_t draw = {};
    draw.pSdwModel = &model;
    Vec3_t lit[16];
    draw.pLitVtxArray = lit;
    Vec3_t* ptr[8] = {};
    s32 idx[8] = {};
    draw.CarTmpl[CARSDW_TEMPLATE_BOT] = {&model.aTmpl[CARSDW_TEMPLATE_BOT], ptr, idx};
    const Vec4_t plane = {0, 0, 1, 0};
    // The direction has no part along the plane's normal (0, 0, 1): the dot product is 0, so a ray
    // from a car vertex never meets the ground and there is no point to project it to.
    const Vec3_t flat = {1, 0, 0};
    Mat_t o;
    MatMakeUnitMatrix(&o);
    CarSdwParm_t p = {{2, 2, 20, 200}, &plane, &flat, &o, -50.0f, CARSDW_TEMPLATE_BOT};
    // EXPECT rather than ASSERT, so the model is still freed when the check fails. It must outlive
    // this call because draw points into it.
    EXPECT_FALSE(llCShadowDraw(&draw, &p));
    CarSdwModelFree(&model);
}

} // namespace
