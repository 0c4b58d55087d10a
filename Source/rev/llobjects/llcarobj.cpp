// The car renderer: the five model levels, the shared car textures and each
// car's skin, the materials, the per-frame render list and model-to-world
// matrices, and each viewport's draw of the listed cars.
#include "llobjects/llcarobj.h"

#include "Matrix.h"
#include "Mem.h"
#include "Resource.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "createacar/CustomCarMem.h"
#include "entities/gameentity.h"
#include "gx.h"
#include "llobjects/llcarcheck.h"
#include "llobjects/llcustomcar.h"
#include "lltrack/LLTrack.h"
#include "resourceman/resourceman.h"
#include "sound/music.h"
#include "track/ptrack.h"
#include "vptmanager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Keeps the car models, textures, materials and draw list in this one global record and draws the
// cars from it. LLCarObjInit fills it, models first, since building a material looks up its
// definition in them. Each frame LLCarObjPreSyncSetup rebuilds the list from the clip and area
// results already stored in the cars, caps their levels and updates the world matrices in
// _LLCarXform_Info. LLCarObjRenderAll then draws that list for the current viewport.
// LLCarObjShutdown repeats Init's walk over the decal entries to release what was loaded.
LLCarRenderInfo_t _LLCarObj_RenderInfo;

namespace {

// Slot by slot these ids match kCTexNames and CTexLibs. Names 1 to 4 also serve LLCarObjInit as
// material definition names, so the two tables must be reordered together.
const s32 kCTexRes[LLCAR_NUM_CTEXLIBS] = {13, 9, 10, 11, 12, 19, 14, 16};
const char* const kCTexNames[LLCAR_NUM_CTEXLIBS] = {
    "TireMark",        "Universal", "UniversalTire", "UniversalTireBlur",
    "UniversalWindow", "WinSpec",   "EnvMap",        "EnvMapWin"};

// Loads resource id of a file; null (with a line saying why) when absent.
void* Load(ResManFileT f, const char* fileName, s32 id, u32* size) {
    void* file = ResManGetResource(f);
    *size = 0;
    // A negative id and an empty resource count as missing. Every failure returns null with size
    // 0, so callers need to test only one of them.
    if (!file || id < 0 || u32(id) >= ResGetNumResources(file) || ResGetSize(file, id) == 0) {
        std::fprintf(stderr, "%s: resource %d is missing; it draws nothing\n", fileName, int(id));
        return nullptr;
    }
    void* p = ResLoad(file, id, 0x40000000);
    if (!p) std::fprintf(stderr, "%s: resource %d does not load; it draws nothing\n", fileName, int(id));
    *size = p ? ResGetSize(file, id) : 0;
    return p;
}

void Unload(ResManFileT f, s32 id, void** p) {
    void* file = ResManGetResource(f);
    // A null pointer marks an entry that was never loaded, and ResIsLoaded skips a resource that
    // is already gone. The pointer is cleared either way, so a repeated call does nothing.
    if (*p && file && ResIsLoaded(file, id)) ResUnLoad(file, id);
    *p = nullptr;
}

// A material definition of the finest model by name, or null.
TMMaterialDef_T* MatDef(const char* name) {
    // Levels run from finest to coarsest, so a coarser one supplies the definition only when the
    // finer ones lack it or did not load. The returned pointer leads into the model resource.
    for (const TMModel_T& m : _LLCarObj_RenderInfo.RaceModel) {
        if (!m.pMatDefList) continue;
        TMMaterialDef_T* d = m.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>();
        for (u32 i = 0; i < u32(m.pMatDefList->nMaterialDefs); i++)
            if (const char* n = d[i].pName.Get<const char>(); n && std::strcmp(n, name) == 0) return &d[i];
    }
    return nullptr;
}

// The setters work on the selected material, so it is selected for the definition and deselected
// after. LLCarObjInit registers the texture libraries by name before calling and unregisters them
// afterwards.
void Build(TMMaterial_t* m, const char* def) {
    TMMaterialReset(m);
    TMMaterialSelect(m);
    TMMaterialSetMatDef(MatDef(def));
    TMMaterialSelect(nullptr);
}

// The driver's two materials ("Suit_MAT", "Helmet_MAT") as a list from
// the material pool, as the driver render object reads them.
void DriverList(TMMaterialList_t* list) {
    list->nMaterials = 0;
    list->ppMaterials = static_cast<TMMaterial_t**>(TMMemAllocArray(2, sizeof(TMMaterial_t*)));
    if (!list->ppMaterials) return;
    list->nMaterials = 2;
    const char* const names[2] = {"Suit_MAT", "Helmet_MAT"};
    for (u32 k = 0; k < 2; k++) {
        TMMaterial_t* m = TMMaterialAlloc();
        list->ppMaterials[k] = m;
        if (!m) continue;
        m->RefCount = 1;
        TMMaterialSelect(m);
        TMMaterialSetMatDef(MatDef(names[k]));
    }
    TMMaterialSelect(nullptr);
}

void LoadModels(LLCarRenderInfo_t& r) {
    r.maxClusters = 1;
    for (s32 l = 0; l < s32(CAROBJ_NUM_LODS); l++) {
        MusicProcess();
        TMModelReset(&r.RaceModel[l]);
        u32 size = 0;
        auto* hdr = static_cast<TMHeader_t*>(Load(RESFILE_CARDAT, "cardata.dat", 1 + l, &size));
        r.pModelRes[l] = hdr;
        if (!hdr) continue;
        const char* why = "does not relocate";
        // The order matters: the size is tested before relocation reads the header, binding needs
        // relocated offsets, and the shape check needs the bound model. Only the last step
        // replaces the text in why.
        if (size < sizeof(TMHeader_t) || !TMModelResRelocate(hdr, size) ||
            (TMModelBindModelRes(&r.RaceModel[l], hdr), !LLCarObjCheckModel(&r.RaceModel[l], &why))) {
            std::fprintf(stderr, "cardata.dat: car level %d %s; it draws nothing\n", int(l), why);
            TMModelReset(&r.RaceModel[l]);
            Unload(RESFILE_CARDAT, 1 + l, reinterpret_cast<void**>(&r.pModelRes[l]));
            continue;
        }
        // The largest count of the loaded levels is kept, because Skin allocates one cluster
        // object per car that has to serve whichever level is drawn.
        if (r.RaceModel[l].pClusterList && s32(u32(r.RaceModel[l].pClusterList->nClusters)) > r.maxClusters)
            r.maxClusters = s32(u32(r.RaceModel[l].pClusterList->nClusters));
    }
    MusicProcess();
}

void LoadTexLib(TMTexLib_t* lib, void** res, ResManFileT f, const char* name, s32 id) {
    u32 size = 0;
    *res = Load(f, name, id, &size);
    std::memset(lib, 0, sizeof *lib);
    TMTexLibLoad(lib, static_cast<TexMatTypeHdr_t*>(*res), size);
}

} // namespace

TMSkeleton_t* LLCarObjGetSkeletonModel(void) {
    return _LLCarObj_RenderInfo.RaceModel[0].pSkeleton;
}

void LLCarObjInit(const LLCarObjConfig_t* cfg) {
    LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    std::memset(&r, 0, sizeof r);
    LoadModels(r);
    for (TMClusterObj_t& c : r.ClusterObjs)
        TMClusterObjInitObj(&c);
    r.uDecalNum = u32(cfg->iNumDecals < 0                        ? 0
                      : cfg->iNumDecals > s32(CAROBJ_MAX_DECALS) ? s32(CAROBJ_MAX_DECALS)
                                                                 : cfg->iNumDecals);
    // Custom slots are handed out in list order. The material loop below and LLCarObjShutdown
    // count the same way, so entry and slot agree without a stored mapping.
    u32 custom = 0;
    for (u32 i = 0; i < r.uDecalNum; i++) {
        // Three kinds of entry: 0 and up is a skin resource, -1 is no skin, and anything lower is
        // a custom car whose index is ~id, so -2 is custom car 1.
        const s32 id = cfg->aDecalResIDList[i];
        r.aiDecalRes[i] = id;
        if (id >= -1) {
            r.DecalTexResNames[i] = u32(id);
            // A skin id of -1 loads nothing: the body draws unskinned.
            if (id >= 0) {
                LoadTexLib(&r.CDecalTexLibs[i], &r.pSkinRes[i], RESFILE_CARSKINS, "carskins.dat", id);
                LoadTexLib(&r.CDriverTexLibs[i], &r.pDriverRes[i], RESFILE_DRIVERSKINS, "driverskins.dat",
                           id);
            }
            r.DecalTextures[i] =
                r.CDecalTexLibs[i].nTextures > 0 ? &r.CDecalTexLibs[i].pTextures[0] : nullptr;
            r.DecalCluts[i] = r.CDecalTexLibs[i].nCluts > 0 ? &r.CDecalTexLibs[i].pCluts[0] : nullptr;
        } else {
            r.DecalTexResNames[i] = u32(-1);
            if (custom >= CAROBJ_MAX_CUSTOM) continue;
            // The custom car's body: a copy of the template with the bake patched in.
            const u32 k = custom++;
            u32 size = 0;
            void* tmpl = Load(RESFILE_CARDAT, "cardata.dat", 21, &size);
            if (tmpl) {
                // Each custom car owns its copy, because the bake is written into it; the template
                // itself can be unloaded straight after.
                r.CustomDecalRes[k] = static_cast<TexMatTypeHdr_t*>(MemAllocMem(size, 0, 0));
                if (r.CustomDecalRes[k]) {
                    std::memcpy(r.CustomDecalRes[k], tmpl, size);
                    if (TexMipmapRelocate(r.CustomDecalRes[k], size) == 0)
                        LLCarObjCustomBuildDecal(~id, r.CustomDecalRes[k], size);
                }
                Unload(RESFILE_CARDAT, 21, &tmpl);
            }
            TMTexLibLoad(&r.CustomDecalLib[k], r.CustomDecalRes[k], r.CustomDecalRes[k] ? size : 0);
        }
    }
    for (u32 c = 1; c < LLCAR_NUM_CTEXLIBS; c++)
        LoadTexLib(&r.CTexLibs[c], &r.pCTexRes[c], RESFILE_CARDAT, "cardata.dat", kCTexRes[c]);
    TMTexLibSetWrap(&r.CTexLibs[5], GX_CLAMP, GX_CLAMP);
    TMTexLibSetWrap(&r.CTexLibs[6], GX_CLAMP, GX_CLAMP);
    TMTexLibSetWrap(&r.CTexLibs[7], GX_CLAMP, GX_REPEAT);
    const TMTexFilter_t linear = {GX_LINEAR, GX_LINEAR, 0.0f, GX_ANISO_1, 0, 0};
    TMTexLibSetFilterParm(&r.CTexLibs[5], &linear);
    TMTexLibSetFilterParm(&r.CTexLibs[6], &linear);
    const TMTexFilter_t zero = {};
    TMTexLibSetFilterParm(&r.CTexLibs[1], &zero);
    LoadTexLib(&r.CTexLibs[0], &r.pCTexRes[0], RESFILE_CARDAT, "cardata.dat", kCTexRes[0]);

    // Body and driver materials per decal entry.
    for (u32 c : {0u, 5u, 6u, 7u})
        TMTexLibRegister(kCTexNames[c], &r.CTexLibs[c]);
    custom = 0;
    for (u32 i = 0; i < r.uDecalNum; i++) {
        if (r.aiDecalRes[i] < -1) {
            if (custom >= CAROBJ_MAX_CUSTOM) continue;
            TMTexLib_t* lib = &r.CustomDecalLib[custom++];
            // Every custom library takes the same name, so only one is registered at a time and
            // both builds pick up this car's texture.
            TMTexLibRegister("CarDecal", lib);
            Build(&r.DecalHiMats[i], "DecalHi");
            Build(&r.DecalLoMats[i], "DecalLo");
            TMTexLibUnregister(lib);
        } else {
            Build(&r.DecalHiMats[i], "DecalHi");
            Build(&r.DecalLoMats[i], "DecalLo");
            // Skins are bound by pointer to slot 0 in place of a name lookup; with no skin loaded
            // both pointers are null.
            TMMaterialSelect(&r.DecalHiMats[i]);
            TMMaterialStateBindTextureClut(0, r.DecalTextures[i], r.DecalCluts[i]);
            TMMaterialSelect(&r.DecalLoMats[i]);
            TMMaterialStateBindTextureClut(0, r.DecalTextures[i], r.DecalCluts[i]);
            TMMaterialSelect(nullptr);
            TMTexLibRegister("driverskin", &r.CDriverTexLibs[i]);
            DriverList(&r.DriverMaterialLists[i]);
            TMTexLibUnregister(&r.CDriverTexLibs[i]);
        }
        r.uWinAlpha[i] = 0;
    }
    for (u32 c : {0u, 5u, 6u, 7u})
        TMTexLibUnregister(&r.CTexLibs[c]);

    TMMaterial_t* shared[4] = {&r.UniversalMat, &r.UniversalTireMat, &r.UniversalTireBlurMat,
                               &r.UniversalWindowMat};
    for (u32 c = 1; c <= 4; c++) {
        TMTexLibRegister(kCTexNames[c], &r.CTexLibs[c]);
        // The window material is built with "EnvMap" registered as well, for this one build only.
        if (c == 4) TMTexLibRegister(kCTexNames[6], &r.CTexLibs[6]);
        Build(shared[c - 1], kCTexNames[c]);
        if (c == 4) TMTexLibUnregister(&r.CTexLibs[6]);
        TMTexLibUnregister(&r.CTexLibs[c]);
    }

    LLCarXformInfo_t& x = _LLCarXform_Info;
    MatPushUnit();
    // The arguments are the Z, Y and X angles, and 1 << 22 is a quarter turn, so this is half a
    // turn about Z and a quarter turn about X. LLCarObjPreSyncSetup multiplies it onto the right
    // of a car's orientation.
    MatRotZYX(1 << 23, 0, 1 << 22);
    x.ConstModelToLocal = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    x.uNumCars = CAROBJ_MAX_DECALS;
    x.pModelToWorld = static_cast<Mat_t*>(MemAllocMem(CAROBJ_MAX_DECALS * sizeof(Mat_t), 0, 0));
    if (x.pModelToWorld)
        for (u32 i = 0; i < CAROBJ_MAX_DECALS; i++)
            MatMakeUnitMatrix(&x.pModelToWorld[i]);
    // Without a loaded track there is no lap to scroll along.
    LLCarXformSetScrollLength(PTrack_pHdr ? PtkGetTrackLength() : 0.0f, CarObj_uEnvScrollIntervals);
    MatMakeUnitMatrix(&x.EnvScrollAlphaMtx);
    // Together with the unit matrix this sends (x, y, z) to (1.2y, 1, z): a y of 0.5 gives 0.6 in
    // the first coordinate, while the second stays at 1.
    x.EnvScrollAlphaMtx.m[0] = 0.0f, x.EnvScrollAlphaMtx.m[1] = 1.2f;
    x.EnvScrollAlphaMtx.m[4] = 0.0f, x.EnvScrollAlphaMtx.m[5] = 0.0f, x.EnvScrollAlphaMtx.m[7] = 1.0f;
    r.pTireShader = TMShaderLibGetShader("CarTireL");
    r.pCarList = static_cast<Car_t**>(MemAllocMem(CAROBJ_MAX_DECALS * sizeof(Car_t*), 0, 0));
    r.iCarListSize = 0;
}

void LLCarObjShutdown(void) {
    LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    LLCarXformInfo_t& x = _LLCarXform_Info;
    if (r.pCarList) MemFree(r.pCarList);
    r.pCarList = nullptr;
    r.iCarListSize = 0;
    if (x.pModelToWorld) MemFree(x.pModelToWorld);
    x.pModelToWorld = nullptr;
    // Goes by the pointer over every slot, since custom entries and failed allocations have no
    // list.
    for (u32 i = 0; i < CAROBJ_MAX_DECALS; i++)
        if (r.DriverMaterialLists[i].ppMaterials) TMMaterialListFree(&r.DriverMaterialLists[i]);
    for (u32 l = 0; l < CAROBJ_NUM_LODS; l++) {
        Unload(RESFILE_CARDAT, s32(1 + l), reinterpret_cast<void**>(&r.pModelRes[l]));
        TMModelReset(&r.RaceModel[l]);
    }
    for (u32 c = 0; c < LLCAR_NUM_CTEXLIBS; c++) {
        // The library is unloaded while the resource it was built from is still in memory.
        TMTexLibUnload(&r.CTexLibs[c]);
        Unload(RESFILE_CARDAT, kCTexRes[c], &r.pCTexRes[c]);
    }
    u32 custom = 0;
    for (u32 i = 0; i < r.uDecalNum; i++) {
        if (r.aiDecalRes[i] < -1) {
            if (custom >= CAROBJ_MAX_CUSTOM) continue;
            TMTexLibUnload(&r.CustomDecalLib[custom]);
            if (r.CustomDecalRes[custom]) MemFree(r.CustomDecalRes[custom]);
            r.CustomDecalRes[custom++] = nullptr;
        } else {
            TMTexLibUnload(&r.CDecalTexLibs[i]);
            TMTexLibUnload(&r.CDriverTexLibs[i]);
            // For an entry of -1 the pointer is null, so Unload never passes that id on.
            Unload(RESFILE_CARSKINS, r.aiDecalRes[i], &r.pSkinRes[i]);
            Unload(RESFILE_DRIVERSKINS, r.aiDecalRes[i], &r.pDriverRes[i]);
        }
    }
    for (u32 i = 0; i < CAROBJ_MAX_DECALS; i++) {
        TMMaterialReset(&r.DecalHiMats[i]);
        TMMaterialReset(&r.DecalLoMats[i]);
    }
    for (TMMaterial_t* m :
         {&r.UniversalMat, &r.UniversalTireMat, &r.UniversalTireBlurMat, &r.UniversalWindowMat})
        TMMaterialReset(m);
    r.uDecalNum = 0;
}

void LLCarObjInitCar(Car_t* car) {
    _LLCarObj_RenderInfo.iCarListSize = 0;
    car->render.TkShadowParm.iQuadTex = -1;
    car->render.TkShadowParm.iCurveTex = -1;
}

void LLCarObjShutdownCar(Car_t* car) {
    car->render.flags = 0;
}

void LLCarObjPreSyncSetup(void) {
    LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    if (!r.pCarList) return;
    // Seeded with the last frame's order, so the insertion sort is nearly done.
    Car_t* order[CAR_MAX_CARS];
    s32 n = 0;
    // Copied out first because the list is rebuilt in place below. Cars with the in-list flag come
    // from here and the others are added after, so the flag must match the list or a car is lost
    // or doubled.
    for (s32 i = 0; i < r.iCarListSize; i++)
        order[n++] = r.pCarList[i];
    for (u32 i = 0; i < _CarObj_uNumCars && i < u32(CAR_MAX_CARS); i++)
        if (!(cars[i].render.flags & CAROBJ_FLAG_INLIST)) order[n++] = &cars[i];
    s32 size = 0;
    for (s32 k = 0; k < n; k++) {
        Car_t* car = order[k];
        // Out of view in every viewport: the car leaves the list and its flag is cleared, so next
        // frame it is picked up again from cars.
        if (car->render.BestClipState == 0) {
            car->render.flags &= ~CAROBJ_FLAG_INLIST;
            continue;
        }
        car->render.flags |= CAROBJ_FLAG_INLIST;
        s32 j = size++;
        // Insertion sort by ascending area. With 5 and 9 listed, a 7 shifts 9 up one place and
        // lands between them; equal areas keep their order.
        while (j > 0 && r.pCarList[j - 1]->render.BestProjArea > car->render.BestProjArea) {
            r.pCarList[j] = r.pCarList[j - 1];
            j--;
        }
        r.pCarList[j] = car;
    }
    r.iCarListSize = size;
    // Needs the sorted list: it hands out level budgets from the end, where the largest cars are.
    CarLodLimAdjust(r.pCarList, size);
    LLCarXformInfo_t& x = _LLCarXform_Info;
    for (s32 i = 0; i < size && x.pModelToWorld; i++) {
        Car_t* car = r.pCarList[i];
        if (car->pPhysObj && car->carIndex < CAROBJ_MAX_DECALS)
            MatMulMatrices4x4(&x.pModelToWorld[car->carIndex], &car->pPhysObj->OrientPos,
                              &x.ConstModelToLocal);
    }
}

void LLCarObjPostSyncSetup(void) {}
void LLCarObjPostDraw(void) {}

// Expects the camera's view matrix on top of the stack, because GX takes light positions in view
// space and toView reads that matrix.
void _LLCarObjBindCarSpecifcLights(const Car_t* car) {
    const s32 w = car->pPhysics ? car->pPhysics->mShadowWeight : 0;
    auto byte = [](s32 v) { return u8(v < 0 ? 0 : v > 255 ? 255 : v); };
    // Shadow weight raises the ambient alpha and darkens the material. A weight of 10 gives alpha
    // 144 and grey 175; from 24 the alpha stays at 255, and from 32 the grey stays at 0.
    GXSetChanAmbColor(GX_COLOR1A1, GXColor{175, 167, 159, byte(8 * w + 64)});
    GXSetChanMatColor(GX_COLOR1A1, GXColor{byte(255 - 8 * w), byte(255 - 8 * w), byte(255 - 8 * w), 255});
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    const f32* v = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m;
    auto toView = [v](f32 x, f32 y, f32 z, f32 out[3]) {
        for (s32 r = 0; r < 3; r++)
            out[r] = v[4 * r] * x + v[4 * r + 1] * y + v[4 * r + 2] * z + v[4 * r + 3];
    };
    GXLightObj l;
    std::memset(&l, 0, sizeof l);
    GXInitLightColor(&l, GXColor{79, 55, 31, 255});
    f32 p[3];
    toView(0, 0, 40000, p);
    GXInitLightPos(&l, p[0], p[1], p[2]);
    // The same object goes on to light 2, which keeps this colour and, without a physics object,
    // this position too.
    GXLoadLightObjImm(&l, GX_LIGHT1);
    // Light 2 from the camera's direction, far beyond the car.
    if (car->pPhysObj) {
        const f32* o = car->pPhysObj->OrientPos.m;
        const u32 vpt = u32(VptParmGetVpt());
        const TMViewportCamInfo_t* cam = vpt < TM_RENDER_VIEWPORTS ? TMRender_State.pCamInfos[vpt] : nullptr;
        f32 d[3] = {0, 0, 1};
        if (cam) {
            d[0] = cam->Pos[0] - o[3], d[1] = cam->Pos[1] - o[7], d[2] = cam->Pos[2] - o[11];
            // A zero length, with camera and car at one point, skips the division that would give
            // NaN.
            const f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len > 0.0f) d[0] /= len, d[1] /= len, d[2] /= len;
        }
        // At 1e13 the direction to the light is practically the same over the whole car, so it
        // acts as a directional light.
        toView(o[3] + 1e13f * d[0], o[7] + 1e13f * d[1], o[11] + 1e13f * d[2], p);
        GXInitLightPos(&l, p[0], p[1], p[2]);
    }
    GXLoadLightObjImm(&l, GX_LIGHT2);
}

namespace {

// The car's skinning matrices from its entity's joint angles, about the
// car's own model-to-view so tyres and body share one frame; without a
// transform, or with fewer joints than bones, the reference pose.
void Skin(LLCarRenderInfo_t& r, Car_t* car, const TMModel_T& model, const Mat_t& modelToView) {
    TMClusterObj_t& c = r.ClusterObjs[car->carIndex];
    // Sized for the level with the most clusters, so the car may change level without outgrowing
    // its object.
    TMClusterObjAllocMatrices(&c, r.maxClusters);
    const u32 bones = model.pSkeleton ? u32(model.pSkeleton->NumBones) : 0;
    u32 joints = 0;
    const CharOrient3_t* pose =
        car->pEntity ? car->pEntity->m_renderObjectTransform.GetEulersXYZ(joints) : nullptr;
    if (joints < bones) pose = nullptr;
    MatPush();
    // Loaded because the synthesis builds on the stack's top, and popped afterwards to give
    // LLCarObjRenderAll its camera matrix back.
    MatLoad(&modelToView);
    TMClusterObjSynthesizeMatrices(&c, model.pSkeleton, model.pClusterList, pose);
    MatPop();
}

} // namespace

void LLCarObjRenderAll(void) {
    LLCarRenderInfo_t& r = _LLCarObj_RenderInfo;
    LLCarXformInfo_t& x = _LLCarXform_Info;
    if (!r.pCarList || !x.pModelToWorld) return;
    TMRenderBindMaterialList(nullptr);
    const LightParms_t& light = Light_CurParms[0];
    GXLightObj l0;
    std::memset(&l0, 0, sizeof l0);
    // The usual GX shininess form, with s / 2, 0 and 1 - s / 2 as the distance terms: 75 and -74
    // mean a shininess of 150.
    GXInitLightAttn(&l0, 0, 0, 1, 75, 0, -74);
    GXInitLightColor(&l0, light.Diffuse);
    GXInitSpecularDir(&l0, -light.LightDirView.vx, -light.LightDirView.vy, -light.LightDirView.vz);
    GXLoadLightObjImm(&l0, GX_LIGHT0);
    GXSetTevKColor(GX_KCOLOR0, light.Specular);
    GXSetChanAmbColor(GX_COLOR0A0, light.Ambient);
    GXSetTevKColor(GX_KCOLOR2, GXColor{45, 90, 25, 160});
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    GXSetCullMode(GX_CULL_FRONT);
    const s32 v = VptParmGetVpt();
    const Mat_t cam = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    for (s32 i = 0; i < r.iCarListSize; i++) {
        Car_t* car = r.pCarList[i];
        // Checked here because a listed car is in view of at least one viewport, not necessarily
        // this one.
        if (v < 0 || v >= s32(CAROBJ_MAX_VPTS) || car->render.ClipState[v] == 0) continue;
        const s32 lod = car->render.lod[v] < 0 ? 0 : car->render.lod[v] > 4 ? 4 : car->render.lod[v];
        const TMModel_T& model = r.RaceModel[lod];
        // A level that did not load has no geometry, and a car index past the limit has no matrix
        // or cluster object.
        if (!model.pGeometry || car->carIndex >= CAROBJ_MAX_DECALS) continue;
        LLCarXformBindTex(car, lod);
        Mat_t mv;
        MatMulMatrices4x4(&mv, &cam, &x.pModelToWorld[car->carIndex]);
        TMXform(0, &mv);
        _LLCarObjBindCarSpecifcLights(car);
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
        GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, 0, u8((car->render.flags & CAROBJ_FLAG_GHOST) ? 96 : 255)});
        const TMClusterObj_t* cluster = nullptr;
        if (model.pClusterList) {
            // Skinned again in each viewport, because the matrices include the camera.
            Skin(r, car, model, mv);
            cluster = &r.ClusterObjs[car->carIndex];
        }
        TMRenderBindModel(&model);
        TMRenderBindClusterObj(cluster);
        GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_GREATER, 0);
        // With the depth test moved behind texturing, pixels dropped by the alpha test leave no
        // depth behind.
        GXSetZCompLoc(GX_FALSE);
        TMRenderBindMaterial(&r.UniversalMat);
        for (s32 n : {7, 5, 9, 6})
            TMRenderGeomNode(n, 0);
        TMRenderBindMaterial(&r.UniversalTireMat);
        TMRenderBindShader(r.pTireShader);
        for (s32 n = 0; n < 4; n++)
            TMRenderGeomNode(n, 0);
        // Unbound before the body, so the decal material draws without the tyre shader.
        TMRenderBindShader(nullptr);
        GXSetCurrentMtx(0);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_TRUE);
        // An index outside the decal slots falls back to entry 0.
        const u32 d = car->render.iCarDecalTexture < CAROBJ_MAX_DECALS ? car->render.iCarDecalTexture : 0;
        TMRenderBindMaterial(lod <= 2 ? &r.DecalHiMats[d] : &r.DecalLoMats[d]);
        TMRenderGeomNode(4, 0);
        TMRenderBindClusterObj(nullptr);
    }
    GXSetCullMode(GX_CULL_NONE);
    GXSetCurrentMtx(0);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}
