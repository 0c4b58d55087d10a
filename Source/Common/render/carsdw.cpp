// Car shadows, game half: the shadow model's set-up, the daylight light
// vector, each car's per-frame opacity and the draw of every shadow.
#include "render/carsdw.h"

#include "Matrix.h"
#include "Mem.h"
#include "Resource.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "race/racestate.h"
#include "render/carobj.h"
#include "resourceman/resourceman.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Draws a soft shadow under each car by placing a shared shadow model on the surface plane below
// it. CarSdwInit loads and decodes the model and derives the light vector; if that fails, bModelOk
// stays false and CarSdwDrawAll draws nothing. Each frame CarSdwDrawAll fills one packed record
// per drawn car, fading its opacity, then draws the records. It expects the camera matrix on top
// of the matrix stack.
CarSdw_t CarSdw_Info;

namespace {

void* s_pShadowRes; // the loaded model resource

f32 Clamp01(f32 v) {
    if (!(v > 0.0f)) return 0.0f; // NaN too
    return v > 1.0f ? 1.0f : v;
}

// The shadow's opacity scaled by f in 0-1, truncated.
u8 Scale(u8 a, f32 f) {
    return u8(f32(a) * Clamp01(f));
}

// Points template entry n's vertices at the working positions.
bool InitDrawInfo(CarSdwDraw_t& d) {
    // On failure the arrays made so far stay in d for Release to free, which relies on d having
    // been zeroed beforehand.
    CarSdwModel_t* m = d.pSdwModel;
    d.pLitVtxArray = static_cast<Vec3_t*>(MemAllocMem(m->uNumPos * sizeof(Vec3_t), 0, 0));
    if (!d.pLitVtxArray) return false;
    for (u32 n = 0; n < CARSDW_NUM_TEMPLATES; n++) {
        CarSdwTemplate_t& t = d.CarTmpl[n];
        t.pTmpl = &m->aTmpl[n];
        const u32 verts = t.pTmpl->uNumVerts;
        if (!verts) continue;
        t.pVtxArray = static_cast<Vec3_t**>(MemAllocMem(verts * sizeof(Vec3_t*), 0, 0));
        t.VtxIndexArray = static_cast<s32*>(MemAllocMem(verts * sizeof(s32), 0, 0));
        if (!t.pVtxArray || !t.VtxIndexArray) return false;
        for (u32 j = 0; j < verts; j++) {
            const s32 p = t.pTmpl->pPosIdx[j];
            // Vertices with the same position index share one working position, so moving it moves
            // them all. A negative index has no position and gets null.
            t.pVtxArray[j] = p >= 0 ? &d.pLitVtxArray[p] : nullptr;
            t.VtxIndexArray[j] = p;
        }
    }
    return true;
}

void FreeDrawInfo(CarSdwDraw_t& d) {
    // Clearing each entry and pointer after freeing lets this run on a half-built or already
    // released set-up.
    for (CarSdwTemplate_t& t : d.CarTmpl) {
        if (t.pVtxArray) MemFree(t.pVtxArray);
        if (t.VtxIndexArray) MemFree(t.VtxIndexArray);
        t = CarSdwTemplate_t{};
    }
    if (d.pLitVtxArray) MemFree(d.pLitVtxArray);
    d.pLitVtxArray = nullptr;
    if (d.pSdwModel) {
        // The model's contents go before the struct that holds them.
        CarSdwModelFree(d.pSdwModel);
        MemFree(d.pSdwModel);
        d.pSdwModel = nullptr;
    }
}

f32 DayLightHeight(void) {
    u8 track = 0;
    VDbCompilePerformOp(nullptr,
                        "select 'ECAR'.'DIRT' into \x83 from 'ECAR' inner join 'FNIG' on 'ECAR'.'DIAR' = "
                        "'FNIG'.'DIAR'\n",
                        &track);
    f32 h = 0.0f;
    VDbCompilePerformOp(nullptr, "select 'HOSC' into \x86 from 'HSKT' where 'DIRT' = \x83\n", &h, u32(track));
    // The clamp keeps 1 - h * h from going negative where CarSdwInit takes its square root.
    return Clamp01(h);
}

// Releases whatever the set-up got so far.
void Release(void) {
    CarSdw_t& s = CarSdw_Info;
    FreeDrawInfo(s.DrawInfo);
    if (s.pDayCarInfo) MemFree(s.pDayCarInfo);
    s.pDayCarInfo = nullptr;
    void* file = ResManGetResource(RESFILE_CARDAT);
    if (s_pShadowRes && file && ResIsLoaded(file, s.iShadowTemplateResId))
        ResUnLoad(file, s.iShadowTemplateResId);
    s_pShadowRes = nullptr;
    s.bModelOk = false;
}

} // namespace

void CarSdwInit(SeriesE) {
    CarSdw_t& s = CarSdw_Info;
    // This drops old pointers without freeing them, so an earlier set-up has to be shut down
    // first.
    std::memset(&s, 0, sizeof s);
    s.iShadowTemplateResId = 6;
    void* file = ResManGetResource(RESFILE_CARDAT);
    if (file && u32(s.iShadowTemplateResId) < ResGetNumResources(file))
        s_pShadowRes = ResLoad(file, s.iShadowTemplateResId, 0x40000000);
    const char* why = "is not in the car data";
    auto* model = static_cast<CarSdwModel_t*>(MemAllocMem(sizeof(CarSdwModel_t), 0, 0));
    if (model) std::memset(model, 0, sizeof *model);
    // The order of the tests matters: the size is asked for only once a resource was loaded, and
    // so the file is known to exist. The model is not yet in DrawInfo, so the failure path frees
    // it here rather than through Release.
    if (!s_pShadowRes || !model ||
        !CarSdwModelDecode(s_pShadowRes, ResGetSize(file, s.iShadowTemplateResId), model, &why)) {
        if (!model) why = "out of memory";
        std::fprintf(stderr, "cardata.dat: shadow model 6 %s; no car shadows are drawn\n", why);
        if (model) MemFree(model);
        Release();
        return;
    }
    s.DrawInfo.pSdwModel = model;
    s.pDayCarInfo = static_cast<CarSdwCarInfo_t*>(MemAllocMem(CAR_MAX_CARS * sizeof(CarSdwCarInfo_t), 0, 0));
    if (!InitDrawInfo(s.DrawInfo) || !s.pDayCarInfo) {
        std::fprintf(stderr, "cardata.dat: shadow model 6: out of memory; no car shadows are drawn\n");
        Release();
        return;
    }
    const f32 h = DayLightHeight();
    s.DbConst.fDayLightHeight = h;
    // Light 0 is read once here, so its direction has to be set before this call.
    f32 lx = Light_CurParms[0].LightDir.vx, ly = Light_CurParms[0].LightDir.vy;
    const f32 l = std::sqrt(lx * lx + ly * ly);
    if (l > 0.0f) lx /= l, ly /= l;
    s.DrawInfo.LightVecXY = Vec2_t{lx, ly};
    // h is the vertical part of a unit vector, so the horizontal part gets the rest: a height of
    // 0.6 leaves 0.8. A light with no horizontal direction ends up straight overhead if h is above
    // zero.
    const f32 sxy = std::sqrt(1.0f - h * h);
    Vec3_t v = {sxy * lx, sxy * ly, h};
    const f32 vl = std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    if (vl > 0.0f) v.vx /= vl, v.vy /= vl, v.vz /= vl;
    s.DrawInfo.LightVec = v;
    llCShadowInit();
    s.bModelOk = true;
}

void CarSdwShutdown(void) {
    llCShadowShutdown();
    Release();
}

void CarSdwLogicalInit(void) {
    // The count comes from CarObjLogicalRenderInit, which sets it before calling this.
    llCShadowLogicalInit(_CarObj_uNumCars);
}
void CarSdwLogicalShutdown(void) {
    llCShadowLogicalShutdown();
}

void SdwCalcDayDBParms(f32* pDayLightHeight) {
    if (pDayLightHeight) *pDayLightHeight = DayLightHeight();
}

// Opacity starts at 200 and is multiplied down by four factors, each result truncated to a whole
// number. idx is the packed shadow slot, not the car index.
void _CarSdwSetDayCarInfo(Car_t* car, u32 idx) {
    CarSdwCarInfo_t& c = CarSdw_Info.pDayCarInfo[idx];
    const Mat_t& o = car->pPhysObj->OrientPos;
    const Vec3_t up = {o.m[2], o.m[6], o.m[10]};
    const Vec3_t pos = {o.m[3], o.m[7], o.m[11]};
    // The orientation turned about the car's up axis by the spin angle.
    MatPush();
    MatLoad(&o);
    // The matrix code takes 16777216 units per turn, so 90 degrees becomes 4194304. Values that
    // are not finite or would not fit an s32 give no spin.
    const f32 turns = car->render.shadowSpinAng / 360.0f * 16777216.0f;
    const s32 angle = std::isfinite(turns) && std::fabs(turns) < 2.1e9f ? s32(turns) : 0;
    if (angle) {
        const Vec3_t axis = {0.0f, 0.0f, 1.0f}; // the car's own up
        MatRotAxis(&axis, angle);
    }
    c.CarOrientPos = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    // Popping brings the camera matrix back to the top, where the distance calculation below reads
    // it.
    MatPop();
    c.SurfPlane = car->surfPlane;
    c.uBotTmpl = CARSDW_TEMPLATE_BOT;
    c.uBotAlpha = 200;
    const Vec4_t& n = c.SurfPlane;
    f32 d = n.vz;
    // Fades on steep ground: a normal with vz 0.5 leaves a quarter, taking 200 to 50.
    c.uBotAlpha = Scale(c.uBotAlpha, d * d);
    // Fades as the car tilts away from the surface. Squaring makes a car on its roof count like an
    // upright one.
    d = n.vx * up.vx + n.vy * up.vy + n.vz * up.vz;
    c.uBotAlpha = Scale(c.uBotAlpha, d * d);
    // Height of the car above the surface plane. Up to 20 there is no fade, at 40 half is left and
    // from 60 nothing; below the plane counts as no height.
    const f32 e = n.vx * pos.vx + n.vy * pos.vy + n.vz * pos.vz + n.vw;
    f32 f = (e - 20.0f > 0.0f ? e - 20.0f : 0.0f) / 40.0f;
    c.uBotAlpha = Scale(c.uBotAlpha, 1.0f - (f > 1.0f ? 1.0f : f));
    // Distance from the camera (the current matrix).
    const f32* m = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m;
    const f32 cx = m[0] * pos.vx + m[1] * pos.vy + m[2] * pos.vz + m[3];
    const f32 cy = m[4] * pos.vx + m[5] * pos.vy + m[6] * pos.vz + m[7];
    const f32 cz = m[8] * pos.vx + m[9] * pos.vy + m[10] * pos.vz + m[11];
    c.fViewSpaceZ = cz;
    const f32 q = cx * cx + cy * cy + cz * cz;
    // Works on the squared distance, sparing a square root: no fade within 120 units, half left at
    // a squared distance of 43200, nothing from 72000.
    f = (q - 14400.0f > 0.0f ? q - 14400.0f : 0.0f) / 57600.0f;
    c.uBotAlpha = Scale(c.uBotAlpha, 1.0f - (f > 1.0f ? 1.0f : f));
}

void CarSdwDrawAll(void) {
    CarSdw_t& s = CarSdw_Info;
    if (!s.bModelOk || !s.pDayCarInfo) return;
    // Before the race cars are drawn whether or not a viewport sees them; in other stages
    // BestClipState must be non-zero.
    const bool all = g_eCurrentRaceStage == RS_STAGE_PRERACE;
    s.uNumShadows = 0;
    Car_t* list[CAR_MAX_CARS];
    for (u32 i = 0; i < _CarObj_uNumCars && i < u32(CAR_MAX_CARS); i++) {
        Car_t* car = &cars[i];
        if (!car->pPhysObj || (!all && car->render.BestClipState == 0)) continue;
        list[s.uNumShadows] = car;
        // Skipped cars use no slot, so the records stay packed and the draw loop needs no further
        // test.
        _CarSdwSetDayCarInfo(car, s.uNumShadows++);
    }
    // With no shadows the pre-draw and post-draw calls are both left out, so they stay paired.
    if (!s.uNumShadows) return;
    llCShadowPreDraw();
    for (u32 k = 0; k < s.uNumShadows; k++) {
        const CarSdwCarInfo_t& c = s.pDayCarInfo[k];
        CarSdwParm_t p = {{2, 2, 20, c.uBotAlpha}, &c.SurfPlane,  &s.DrawInfo.LightVec,
                          &c.CarOrientPos,         c.fViewSpaceZ, c.uBotTmpl};
        llCShadowDraw(&s.DrawInfo, &p);
    }
    (void)list;
    llCShadowPostDraw();
}
