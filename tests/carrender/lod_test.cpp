// Car level of detail: the level chosen from the projected area and the
// camera, and the per-viewport budgets over the sorted render list.
#include "render/carobj.h"
#include "support.h"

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

} // namespace
