// Car level of detail: the level chosen from the projected area and the
// camera, and the per-viewport budgets over the sorted render list.
#include "render/carobj.h"
#include "Viewport.h"
#include "support.h"
#include "vptmanager.h"

#include <vector>

namespace {

struct SelectCase {
    const char* name;
    u32 clip;
    f32 area;
    s32 flags;
    s32 camera; // type; -1 a player without a camera row
    bool followed;
    s32 level;
};

TEST(CarLod, LevelFromAreaCameraAndFlags) {
    const SelectCase cases[] = {
        {"not visible however close", 0, 1.0f, 0x20, 0, false, 4},
        {"forced high detail", 2, 0.001f, 0x220, 0, false, 0},
        {"large", 2, 0.2f, 0x20, 0, false, 0},
        {"medium", 2, 0.05f, 0x20, 1, false, 1},
        {"small", 2, 0.01f, 0x20, 3, false, 2},
        {"tiny is level 3, never 4 when visible", 2, 0.0f, 0x20, 4, false, 3},
        {"followed small car one level finer", 2, 0.01f, 0x20, 0, true, 1},
        {"followed tiny car never coarser than 2", 2, 0.0f, 0x20, 0, true, 2},
        {"followed medium car stays at 1", 2, 0.05f, 0x20, 0, true, 1},
        {"camera -1 reads the chase row", 2, 0.05f, 0x20, -1, false, 1},
        {"camera 7 reads the chase row", 2, 0.2f, 0x20, 7, false, 0},
    };
    for (const SelectCase& c : cases) {
        ResetCars(2);
        cars[0].render.ClipState[0] = c.clip;
        cars[0].render.projArea[0] = c.area;
        cars[0].render.flags = c.flags;
        _LLCarLodSelectVpt(0, c.camera, c.followed ? &cars[0] : nullptr);
        EXPECT_EQ(cars[0].render.lod[0], c.level) << c.name;
    }
}

// A render list of n visible cars, smallest area first.
std::vector<Car_t*> List(s32 n, s32 level) {
    ResetCars(n);
    std::vector<Car_t*> list;
    for (s32 i = 0; i < n; i++) {
        cars[i].render.ClipState[0] = 2;
        cars[i].render.projArea[0] = cars[i].render.BestProjArea = 0.2f + 0.01f * f32(i);
        cars[i].render.lod[0] = level;
        list.push_back(&cars[i]);
    }
    return list;
}

std::vector<s32> Levels(const std::vector<Car_t*>& list) {
    std::vector<s32> out;
    for (Car_t* c : list)
        out.push_back(c->render.lod[0]);
    return out;
}

TEST(CarLod, BudgetsPerViewportCount) {
    struct Case {
        const char* name;
        u32 viewports;
        s32 camera;
        s32 followed; // index in the list, -1 none
        std::vector<s32> levels;
    };
    const Case cases[] = {
        {"one viewport: followed and the two largest at 0", 1, 0, 0, {0, 1, 1, 0, 0}},
        {"one viewport, no followed car: the three largest", 1, 0, -1, {1, 1, 0, 0, 0}},
        {"two viewports: two at 0", 2, 1, 0, {0, 1, 1, 1, 0}},
        {"three viewports: none at 0, followed at 1", 3, 0, 0, {1, 1, 1, 1, 1}},
        {"four viewports, free camera", 4, 3, 2, {1, 1, 1, 1, 1}},
        {"animated camera: no budgets", 1, 2, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Car_t*> list = List(5, 0);
        _LLCarLodLimitVpt(list.data(), s32(list.size()), 0, c.viewports, c.camera,
                          c.followed >= 0 ? list[size_t(c.followed)] : nullptr);
        EXPECT_EQ(Levels(list), c.levels) << c.name;
    }
}

TEST(CarLod, ForcedHighDetailCountsAgainstTheBudget) {
    std::vector<Car_t*> list = List(4, 1);
    for (Car_t* car : list)
        car->render.flags |= CAROBJ_FLAG_FORCEHILOD;
    list[3]->render.lod[0] = list[2]->render.lod[0] = list[1]->render.lod[0] = list[0]->render.lod[0] = 0;
    _LLCarLodLimitVpt(list.data(), 4, 0, 1, 0, list[0]);
    // The followed car and the two largest take the three level-0 places.
    EXPECT_EQ(Levels(list), (std::vector<s32>{0, 1, 0, 0}));
}

TEST(CarLod, AnalyzeTakesTheBestOverTheViewportsAsked) {
    ResetCars(1);
    CarRender_t& r = cars[0].render;
    r.ClipState[0] = 0, r.ClipState[1] = 2, r.ClipState[2] = 2;
    r.projArea[0] = 0.0f, r.projArea[1] = 0.1f, r.projArea[2] = 0.4f;
    LLCarLODAnalyze(&cars[0], 2);
    EXPECT_EQ(r.BestClipState, 2u);
    EXPECT_FLOAT_EQ(r.BestProjArea, 0.1f);
    LLCarLODAnalyze(&cars[0], 0);
    EXPECT_EQ(r.BestClipState, 0u);
    EXPECT_EQ(r.BestProjArea, 0.0f);
}

// The clip and area step over the viewport list: a car whose box is in view
// gets the visible state and its box's projected area (normalised screen
// units, times the viewport's share of 640 x 480); a car out of view,
// hidden or without physics gets neither; the level follows from the area.
TEST(CarLod, UpdateClipsEachCarsBoxAndMeasuresItsArea) {
    VptViewportHdr_t view{};
    VptManagerStack_t stack{};
    stack.VptType = VIEWPORT_TYPE_FULL;
    stack.pViewport = &view;
    MatMakeUnitMatrix(&stack.camMat);
    VptFrustum(&stack.projMat, -0.4f, 0.4f, -0.3f, 0.3f, 1.0f, 1000.0f);
    VptManagerStack_t* list[1] = {&stack};
    VptManager.NumViewports = 1;
    VptManager.pViewportList = list;
    // The box (6.56 x 13.12 x 3.28 feet) straight ahead: its near face decides.
    const auto area = [](f32 distance, f32 share) {
        const f32 nearZ = distance - 3.2808399f;
        return share * (2.0f * 2.5f * 3.2808399f / nearZ) * (2.0f * (2.0f / 0.6f) * 6.5616798f / nearZ);
    };
    const struct {
        const char* what;
        f32 z, width, height;
        s32 flags;
        bool physics;
        u32 clip;
        f32 area;
        s32 level;
    } rows[] = {
        {"near", -50, 640, 480, 0x20, true, 2, area(50, 1.0f), 0},
        {"far", -150, 640, 480, 0x20, true, 2, area(150, 1.0f), 1},
        {"a quarter screen", -50, 320, 240, 0x20, true, 2, area(50, 0.25f), 1},
        {"behind the camera", 50, 640, 480, 0x20, true, 0, 0.0f, 4},
        {"hidden", -50, 640, 480, 0, true, 0, 0.0f, 4},
        {"no physics", -50, 640, 480, 0x20, false, 0, 0.0f, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ResetCars(1);
        PlaceCar(0, 0, 0, r.z);
        cars[0].render.flags = r.flags;
        if (!r.physics) cars[0].pPhysObj = nullptr;
        view.SizeX = r.width;
        view.SizeY = r.height;
        LLCarLODUpdate();
        EXPECT_EQ(cars[0].render.ClipState[0], r.clip);
        EXPECT_NEAR(cars[0].render.projArea[0], r.area, 1e-4f);
        EXPECT_EQ(cars[0].render.lod[0], r.level);
        EXPECT_EQ(cars[0].render.BestProjArea, cars[0].render.projArea[0]);
    }
    VptManager = VptManager_t{};
    ResetCars(1);
}

} // namespace
