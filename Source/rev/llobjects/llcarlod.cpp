// Car level of detail: per car and viewport, whether a box around the car
// is in view, its projected area and from that the level it is drawn at;
// then per viewport a cap on how many cars draw at each level.
#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "render/carobj.h"
#include "vptmanager.h"

#include <cmath>

namespace {

// A 2 x 4 x 1 metre box standing on the ground, in feet.
const Vec3_t _LLCarLod_LocalVtx[8] = {
    {-3.2808399f, -6.5616798f, 0.0f},       {3.2808399f, -6.5616798f, 0.0f},
    {-3.2808399f, 6.5616798f, 0.0f},        {3.2808399f, 6.5616798f, 0.0f},
    {-3.2808399f, -6.5616798f, 3.2808399f}, {3.2808399f, -6.5616798f, 3.2808399f},
    {-3.2808399f, 6.5616798f, 3.2808399f},  {3.2808399f, 6.5616798f, 3.2808399f}};

// The thresholds' row of a camera type; a type outside 0-4 (a player
// without a camera row) reads the chase row.
const f32* Row(s32 cameraType) {
    return _LLCarLod_fRanges[cameraType >= 0 && cameraType < 5 ? cameraType : 0];
}

// The viewport list's entry v, or null.
VptManagerStack_t* Stack(u32 v) {
    auto* const* list = static_cast<VptManagerStack_t* const*>(VptManager.pViewportList);
    return list && v < VptManager.NumViewports ? list[v] : nullptr;
}

// The camera of viewport index v: its type and followed car; a viewport
// with no camera follows no car.
void CameraOf(u32 v, s32* type, const Car_t** follow) {
    *type = CAMERATYPE_INVALID;
    *follow = nullptr;
    VptManagerStack_t* s = Stack(v);
    CamMain_t* cam = s ? CamGameGetCamera(s->VptType) : nullptr;
    if (!cam) return;
    *type = cam->Type;
    *follow = cam->FollowRef;
}

u32 NumVpts(void) {
    const u32 n = VptManager.NumViewports;
    return n < CAROBJ_MAX_VPTS ? n : CAROBJ_MAX_VPTS;
}

} // namespace

const f32 _LLCarLod_fRanges[5][5] = {{0.10546f, 0.03255f, 0.005f, 0, 0},
                                     {0.10546f, 0.03255f, 0.005f, 0, 0},
                                     {0.10546f, 0.03255f, 0.005f, 0, 0},
                                     {0.10546f, 0.03255f, 0.005f, 0, 0},
                                     {0.10546f, 0.03255f, 0.005f, 0, 0}};
const s32 LLCarLod_iMaxLimits[5][5] = {
    {3, 13, 13, 13, 13}, {2, 13, 13, 13, 13}, {0, 13, 13, 13, 13}, {0, 13, 13, 13, 13}, {0, 13, 13, 13, 13}};

void LLCarLODAnalyze(Car_t* car, s32 numVpts) {
    CarRender_t& r = car->render;
    r.BestClipState = 0;
    r.BestProjArea = 0.0f;
    for (s32 v = 0; v < numVpts && v < s32(CAROBJ_MAX_VPTS); v++) {
        if (r.ClipState[v] > r.BestClipState) r.BestClipState = r.ClipState[v];
        if (r.projArea[v] > r.BestProjArea) r.BestProjArea = r.projArea[v];
    }
}

void _LLCarLodSelectVpt(u32 v, s32 cameraType, const Car_t* follow) {
    const f32* R = Row(cameraType);
    const s32 n = GameGetNumCars();
    for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++) {
        CarRender_t& r = cars[i].render;
        s32 level;
        if (r.ClipState[v] == 0)
            level = 4;
        else if (r.flags & CAROBJ_FLAG_FORCEHILOD)
            level = 0;
        else {
            const f32 a = r.projArea[v];
            level = a >= R[0] ? 0 : a >= R[1] ? 1 : a >= R[2] ? 2 : a >= R[3] ? 3 : 4;
            if (&cars[i] == follow && level > 1) level--;
        }
        r.lod[v] = level;
    }
}

void LLCarLODUpdate(void) {
    const u32 nv = NumVpts();
    const s32 n = GameGetNumCars();
    for (u32 v = 0; v < nv; v++) {
        VptManagerStack_t* s = Stack(v);
        if (!s || !s->pViewport) continue;
        const f32 scale = f32(s->pViewport->SizeX) * f32(s->pViewport->SizeY) / 307200.0f;
        TMClipProjection(&s->projMat);
        for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++) {
            Car_t* car = &cars[i];
            CarRender_t& r = car->render;
            u32 code = 0x3F;
            TMClipScreenBox_t box = {};
            if (car->pPhysObj) {
                TMClipMatrixWorld(&s->camMat, nullptr, &car->pPhysObj->OrientPos);
                code = TMClipVertexList(_LLCarLod_LocalVtx, 8, &box);
            }
            if ((code & 0x3F) == 0 && (r.flags & CAROBJ_FLAG_VISIBLE)) {
                r.ClipState[v] = CAROBJ_CLIP_VISIBLE;
                r.projArea[v] = scale * std::fabs((box.Max[0] - box.Min[0]) * (box.Max[1] - box.Min[1]));
            } else {
                r.ClipState[v] = 0;
                r.projArea[v] = 0.0f;
            }
        }
    }
    for (u32 v = 0; v < nv; v++) {
        s32 type;
        const Car_t* follow;
        CameraOf(v, &type, &follow);
        _LLCarLodSelectVpt(v, type, follow);
    }
    for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++)
        LLCarLODAnalyze(&cars[i], s32(nv));
}

void _LLCarLodLimitVpt(Car_t** list, s32 size, u32 v, u32 nv, s32 cameraType, const Car_t* follow) {
    if (cameraType == CAMERATYPE_ANIMCAM || nv == 0) return;
    s32 budget[CAROBJ_NUM_LODS];
    const u32 row = nv > 5 ? 4 : nv - 1;
    for (u32 k = 0; k < CAROBJ_NUM_LODS; k++)
        budget[k] = LLCarLod_iMaxLimits[row][k];
    // The followed car first takes the finest level left, whatever its own.
    for (s32 i = size - 1; i >= 0; i--) {
        CarRender_t& r = list[i]->render;
        if (list[i] != follow || r.ClipState[v] == 0) continue;
        s32 k = 0;
        while (k < 4 && budget[k] <= 0)
            k++;
        r.lod[v] = k;
        budget[k]--;
    }
    // Then the others, largest first: kept, or pushed to a coarser level with room.
    for (s32 i = size - 1; i >= 0; i--) {
        CarRender_t& r = list[i]->render;
        if (list[i] == follow || r.ClipState[v] == 0) continue;
        s32 k = r.lod[v] < 0 ? 0 : r.lod[v] > 4 ? 4 : r.lod[v];
        while (k < 4 && budget[k] <= 0)
            k++;
        r.lod[v] = k;
        budget[k]--;
    }
}

void CarLodLimAdjust(Car_t** list, s32 size) {
    if (!list || size <= 0) return;
    const u32 nv = NumVpts();
    for (u32 v = 0; v < nv; v++) {
        s32 type;
        const Car_t* follow;
        CameraOf(v, &type, &follow);
        _LLCarLodLimitVpt(list, size, v, nv, type, follow);
    }
    for (s32 i = 0; i < size; i++)
        LLCarLODAnalyze(list[i], s32(nv));
}
