// The car render objects' game half: the race's decal list from the
// database, the environment scroll intervals, per-race car set-up and the
// visibility, ghost and forced-detail bits.
#include "render/carobj.h"

#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "render/carsdw.h"

#include <cstdio>

// Prepares car drawing in two stages and passes the drawing itself to the LLCarObj functions.
// CarObjInit builds the decal list and scroll setting and hands them over; CarObjLogicalRenderInit
// then matches each car to a decal entry, so it needs that list filled. Each stage has its own
// shutdown. The setters change single bits in a car's render flags.
s32 _CarDecalResIDList[CAROBJ_MAX_DECALS];
s16 _NumCarDecals;
u32 CarObj_uEnvScrollIntervals;
u32 _CarObj_uNumCars;

namespace {

// One skin per car of the race in database order, at most 13; a custom car
// gives the complement of its car id.
void _GetCarDecalsFromDB(void) {
    // Appends from the current _NumCarDecals, so CarObjInit zeroes it first. The loop ends when
    // the list is full or a fetch fails; a failed texture lookup ends it too, leaving later cars
    // out.
    VDbExprCursor_t cursor = {};
    const VDbErrorE open = VDbCompilePerformOp(
        nullptr,
        "declare \x8a cursor for select 'PMRC'.'DIRC' and 'SRAC'.'PYTC' and 'PMRC'.'NTSC' and 'PMRC'.'DILP' "
        "from 'SRAC' inner join 'PMRC' on 'SRAC'.'DIRC' = 'PMRC'.'DIRC' where 'PMRC'.'DILP' != \x82\n",
        &cursor, s32(-2));
    if (open != VDB_ERROR_NONE) return;
    while (_NumCarDecals < s16(CAROBJ_MAX_DECALS)) {
        s32 carId = -1, type = -1, player = -1;
        s8 scheme = 0;
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'PMRC'.'DIRC' into \x82 and 'SRAC'.'PYTC' into \x82 and "
                                "'PMRC'.'NTSC' into \x80 and 'PMRC'.'DILP' into \x82\n",
                                &cursor, &carId, &type, &scheme, &player) != VDB_ERROR_NONE)
            break;
        s16 texture = 0;
        if (VDbCompilePerformOp(nullptr,
                                "select 'DITC' into \x81 from 'KSRC' where 'DIRC' = \x82 and 'NXTC' = \x80\n",
                                &texture, carId, s32(scheme)) != VDB_ERROR_NONE)
            break;
        // The complement turns a car id of zero or more negative: car 7 is stored as -8.
        _CarDecalResIDList[_NumCarDecals++] = type == CARTYPE_CUSTOM ? ~carId : s32(texture);
    }
    VDbSQLDestroyCursor(&cursor);
}

// The race's track id.
u8 RaceTrack(void) {
    u8 track = 0;
    VDbCompilePerformOp(nullptr,
                        "select 'ECAR'.'DIRT' into \x83 from 'ECAR' inner join 'FNIG' on 'ECAR'.'DIAR' = "
                        "'FNIG'.'DIAR'\n",
                        &track);
    return track;
}

// One car's render state for the race: the first free decal entry holding
// its texture id, else entry 0.
void _CarObjInitCar(Car_t* car, bool taken[CAROBJ_MAX_DECALS]) {
    // Cars sharing a texture id claim separate entries: with decals 40, 40 and 52, two cars using
    // 40 get entries 0 and 1. A third falls back to entry 0 without claiming it.
    CarRender_t& r = car->render;
    r.iCarDecalTexture = 0;
    for (s32 i = 0; i < _NumCarDecals; i++)
        if (!taken[i] && _CarDecalResIDList[i] == car->db.carTextureId) {
            r.iCarDecalTexture = u32(i);
            taken[i] = true;
            break;
        }
    for (f32& a : r.wheelAng)
        a = 0.0f;
    r.shadowSpinAng = 0.0f;
    // The whole flag word is replaced, so ghost and forced-detail bits from an earlier race go
    // too. A pace car starts hidden.
    r.flags = car->pInfo && car->pInfo->carType == CARTYPE_PACE ? 0 : CAROBJ_FLAG_VISIBLE;
    LLCarObjInitCar(car);
}

} // namespace

bool CarObjFieldHasCustomCar(void) {
    // Stays zero if the query writes nothing, which reads as no custom car.
    s32 n = 0;
    VDbCompilePerformOp(
        nullptr,
        "select count('PMRC'.'DIRC') into \x82 from 'SRAC' inner join 'PMRC' on 'SRAC'.'DIRC' = "
        "'PMRC'.'DIRC' where 'PMRC'.'DILP' != \x82 and 'SRAC'.'PYTC' = \x82\n",
        &n, s32(-2), s32(CARTYPE_CUSTOM));
    return n > 0;
}

void CarObjInit(SeriesE series) {
    _NumCarDecals = 0;
    _GetCarDecalsFromDB();
    s32 n = 0;
    VDbCompilePerformOp(nullptr, "select 'IOSC' into \x82 from 'HSKT' where 'DIRT' = \x83\n", &n,
                        u32(RaceTrack()));
    // Twice the database value, with a floor of 5: 3 gives 10 and 8 gives 16. A query that writes
    // nothing also gives 10.
    CarObj_uEnvScrollIntervals = 2u * u32(n > 5 ? n : 5);
    LLCarObjConfig_t config = {_CarDecalResIDList, _NumCarDecals, series};
    LLCarObjInit(&config);
}

void CarObjShutdown(void) {
    LLCarObjShutdown();
    _NumCarDecals = 0;
}

void CarObjLogicalRenderInit(void) {
    const s32 n = GameGetNumCars();
    // Set before CarSdwLogicalInit, which reads it, and kept so that the shutdown covers the same
    // cars.
    _CarObj_uNumCars = u32(n < 0 ? 0 : n > CAR_MAX_CARS ? CAR_MAX_CARS : n);
    bool taken[CAROBJ_MAX_DECALS] = {};
    for (u32 i = 0; i < _CarObj_uNumCars; i++)
        _CarObjInitCar(&cars[i], taken);
    CarSdwLogicalInit();
}

void CarObjLogicalRenderShutdown(void) {
    // Undoes the set-up in reverse, shadows before cars.
    CarSdwLogicalShutdown();
    for (u32 i = 0; i < _CarObj_uNumCars; i++)
        LLCarObjShutdownCar(&cars[i]);
}

void CarObjRenderAll(void) {
    LLCarObjRenderAll();
}

void CarObjSetVisibility(Car_t* car, u8 on) {
    // Only the one bit changes; the other flags survive.
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_VISIBLE) : (car->render.flags & ~CAROBJ_FLAG_VISIBLE);
}

u8 CarObjGetVisibility(const Car_t* car) {
    return (car->render.flags & CAROBJ_FLAG_VISIBLE) ? 1 : 0;
}

void CarObjSetGhost(Car_t* car, u8 on) {
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_GHOST) : (car->render.flags & ~CAROBJ_FLAG_GHOST);
}

void CarObjSetForceHiLod(Car_t* car, u8 force) {
    car->render.flags =
        force ? (car->render.flags | CAROBJ_FLAG_FORCEHILOD) : (car->render.flags & ~CAROBJ_FLAG_FORCEHILOD);
}

TMSkeleton_t* CarObjGetSkeletonModel(const Car_t*) {
    return LLCarObjGetSkeletonModel();
}
