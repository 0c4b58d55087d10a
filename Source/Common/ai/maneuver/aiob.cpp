// Obstacles and AI collision records: per updated car, the entities on the
// track ahead as lateral intervals between the two walls, the shortest time
// to impact and the free gap nearest the car's line; and the table of
// collision records between each player's car and the others.
#include <cmath>
#include <cstring>

#include "Mem.h"
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "track/ptrack.h"

namespace {

// Largest finite f32. As a bound it means no limit on that side, as a time it means no impact, and
// any real time passed to std::fmin beats it.
constexpr f32 kFarAway = 3.4028235e38f;
constexpr f32 kGapMargin = 13.12336f;
// The car's band across its line, and a gap narrower than it is no gap.
constexpr f32 kBand = 3.28084f;

// One list per update slot. AIOBProcess rebuilds a car's list from the walls inward, AIOBFindPath
// then merges it in place and picks a gap, and AIOBGetWorstTimeToImpact reads the time the last
// AIOBProcess left there.
AIObstacleList_t* _AIOB_Lists = nullptr;
GameEntity** _AIOB_ClosestEntities = nullptr;

} // namespace

// ---------------------------------------------------------------- lists

void AIOBAllocLists(void) {
    // Each array is tested on its own, so calling again keeps what exists and retries only an
    // allocation that failed.
    if (!_AIOB_Lists) {
        _AIOB_Lists =
            static_cast<AIObstacleList_t*>(MemAllocMem(sizeof(AIObstacleList_t) * AIOB_NUM_LISTS, 0, 0));
        if (_AIOB_Lists)
            std::memset(static_cast<void*>(_AIOB_Lists), 0, sizeof(AIObstacleList_t) * AIOB_NUM_LISTS);
    }
    if (!_AIOB_ClosestEntities) {
        _AIOB_ClosestEntities =
            static_cast<GameEntity**>(MemAllocMem(sizeof(GameEntity*) * AIOB_NUM_LISTS, 0, 0));
        if (_AIOB_ClosestEntities)
            std::memset(_AIOB_ClosestEntities, 0, sizeof(GameEntity*) * AIOB_NUM_LISTS);
    }
}

// Clearing the pointers makes AIOBGetList answer null from here on and lets AIOBAllocLists
// allocate afresh.
void AIOBFreeLists(void) {
    if (_AIOB_Lists) MemFree(_AIOB_Lists);
    if (_AIOB_ClosestEntities) MemFree(_AIOB_ClosestEntities);
    _AIOB_Lists = nullptr;
    _AIOB_ClosestEntities = nullptr;
}

// Null when the lists are not allocated or the car has no valid update slot, so callers must test
// the result. The list belongs to the slot, not to the car.
AIObstacleList_t* AIOBGetList(const Car_t* car) {
    const s32 slot = car->ai.iUpdateIndex;
    if (!_AIOB_Lists || slot < 0 || slot >= s32(AIOB_NUM_LISTS)) return nullptr;
    return &_AIOB_Lists[slot];
}

// The two walls: everything inside the inner one and outside the outer one.
void _AIOBListInit(AIObstacleList_t* list, f32 insideWall, Car_t*, f32 outsideWall, Car_t*) {
    list->fTimeToImpact = kFarAway;
    list->fSpeedDiff = 0.0f;
    // Entries 0 and 1 are the walls, recognised later by their null entity; entities are stored
    // from index 2 on.
    list->uCount = 2;
    list->Obstacles[0] = {nullptr, -kFarAway, insideWall, &list->Obstacles[1], nullptr};
    list->Obstacles[1] = {nullptr, outsideWall, kFarAway, nullptr, &list->Obstacles[0]};
    list->pFirst = &list->Obstacles[0];
    list->pLast = &list->Obstacles[1];
}

// Inserts an entity's interval in order of its inner bound, after those
// with an equal one.
void _AIOBListAddEntity(AIObstacleList_t* list, GameEntity* entity, f32 inside, f32 outside,
                        const f32 timeToImpact, const f32 speed) {
    // A full list drops the entity together with its time to impact.
    if (list->uCount >= AIOB_MAX_OBSTACLES) return;
    AIObstacle_t* o = &list->Obstacles[list->uCount++];
    *o = {entity, inside, outside, nullptr, nullptr};
    AIObstacle_t* at = list->pFirst;
    // Stops at the first interval that begins further out. With walls at -40 and 40, an entity
    // covering -6 to 10 passes the inner wall, whose bound is -kFarAway, and is linked before the
    // outer one.
    while (at && !(at->fInside > inside))
        at = at->pNext;
    if (at) {
        o->pNext = at;
        o->pPrev = at->pPrev;
        if (at->pPrev)
            at->pPrev->pNext = o;
        else
            list->pFirst = o;
        at->pPrev = o;
    } else {
        o->pPrev = list->pLast;
        if (list->pLast)
            list->pLast->pNext = o;
        else
            list->pFirst = o;
        list->pLast = o;
    }
    // The list keeps the shortest time and the highest speed over its entities, whatever their
    // order.
    list->fTimeToImpact = std::fmin(list->fTimeToImpact, timeToImpact);
    list->fSpeedDiff = std::fmax(list->fSpeedDiff, speed);
}

// Folds overlapping and touching intervals together.
void _AIOBListMerge(AIObstacleList_t* list) {
    for (AIObstacle_t* e = list->pFirst; e; e = e->pNext) {
        // The entry stays put while it swallows neighbours, because its outer bound may grow to
        // reach the next one too. An inner wall ending at -40 and an entity from -45 to -29 become
        // one interval ending at -29. Afterwards a real gap separates any two neighbours, and
        // merging again changes nothing.
        while (e->pNext && e->pNext->fInside <= e->fOutside) {
            AIObstacle_t* n = e->pNext;
            e->fOutside = std::fmax(e->fOutside, n->fOutside);
            // A wall that swallows an entity takes its pointer, so AIOBFindPath treats that edge
            // as an entity's and keeps the margin from it.
            if (!e->pEntity) e->pEntity = n->pEntity;
            e->pNext = n->pNext;
            if (n->pNext)
                n->pNext->pPrev = e;
            else
                list->pLast = e;
        }
    }
}

// Returns 1 only if at least one entity entered the list. The walls are set before the manager is
// tested, so without a manager the list still describes an empty track.
u8 AIOBProcess(Car_t* car) {
    AIObstacleList_t* list = AIOBGetList(car);
    GameEntityManager* mgr = GameEntityManager::GetInstance();
    if (!list || !car->pEntity || !car->ai.pCurLine) return 0;
    const s32 idx = AICarIndex(car);
    const f32 v = RMOGetCarTrackSpeed(idx);
    _AIOBListInit(list, car->ai.insideWallInOut, nullptr, car->ai.outsideWallInOut, nullptr);
    if (!mgr) return 0;
    // Old pointers must go first: the loop below ends at the first null entry.
    std::memset(_AIOB_ClosestEntities, 0, sizeof(GameEntity*) * AIOB_NUM_LISTS);
    mgr->GetClosestObstacles(car->pEntity, _AIOB_ClosestEntities, AIOB_NUM_LISTS);
    const Vec4_t me = car->pEntity->GetPos();
    bool added = false;
    for (u32 k = 0; k < AIOB_NUM_LISTS && _AIOB_ClosestEntities[k]; k++) {
        GameEntity* e = _AIOB_ClosestEntities[k];
        const Vec4_t at = e->GetPos();
        const f32 dx = at.vx - me.vx, dy = at.vy - me.vy, dz = at.vz - me.vz;
        const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > 275.0f) continue;
        AILine_t p{};
        p.locId.segId.lineId = car->ai.pCurLine->locId.segId.lineId;
        // Projects the entity onto the car's own line, which gives a lateral position comparable
        // with the walls and a segment to compare with the car's.
        AILineCalcNearestPoint(idx, AIMLineType(car), 0, &p, &at);
        if (p.inOut < car->ai.targetInnerCurbInOut || p.inOut > car->ai.targetOuterCurbInOut) continue;
        // An entity on a lower segment counts as behind; one on the car's own segment is kept.
        if (p.locId.segId.uSegIndex < car->ai.pCurLine->locId.segId.uSegIndex) continue;
        const f32 t = v == 0.0f ? kFarAway : d / v;
        // Beyond 196.8504 an entity counts only if reached within 0.75 s. At distance 250, a speed
        // of 200 gives 1.25 s and skips it, while 400 gives 0.625 s and keeps it.
        if (t > 0.75f && d > 196.8504f) continue;
        // Half the width of the interval: 40 across in all for an entity with flag 4 and without
        // flag 1, 16 for the others.
        const f32 h = (e->mFlags & 4) && !(e->mFlags & 1) ? 20.0f : 8.0f;
        _AIOBListAddEntity(list, e, p.inOut - h, p.inOut + h, t, v);
        added = true;
    }
    return added;
}

// The gap nearest the car's band, the innermost on equal cost, and where
// in it to drive; gaps narrower than the band are skipped.
void AIOBFindPath(Car_t* car, AIOBPath_t* path) {
    // Without a list or a wide enough gap the path is left untouched, so the caller must have set
    // it beforehand.
    AIObstacleList_t* list = AIOBGetList(car);
    if (!list) return;
    // The walk below takes the space between neighbours as free, which holds only once overlapping
    // intervals are merged.
    _AIOBListMerge(list);
    const f32 L = AIMCurInOut(car);
    const f32 lo = L - kBand, hi = L + kBand;
    const AIObstacle_t* best = nullptr;
    f32 bestCost = 0.0f;
    for (const AIObstacle_t* e = list->pFirst; e && e->pNext; e = e->pNext) {
        const f32 a = e->fOutside, b = e->pNext->fInside;
        if (b - a < 2.0f * kBand) continue;
        f32 cost;
        // A gap that overlaps the band costs nothing, and the car's random line offset is then
        // pinned to its present line.
        if (hi >= a && lo <= b) {
            cost = 0.0f;
            car->ai.randLineOffset.fBase = car->ai.randLineOffset.fCurrent = L;
        } else {
            // The cost is the space between band and gap. With the line at 0, walls at -40 and 40
            // and an entity from -6 to 10, the inner gap costs 6 - 3.28 = 2.72 and the outer one
            // 10 - 3.28 = 6.72, so the inner one wins.
            cost = lo > b ? lo - b : a - hi;
        }
        if (!best || cost < bestCost) {
            best = e;
            bestCost = cost;
        }
    }
    if (!best) return;
    const f32 a = best->fOutside, b = best->pNext->fInside;
    // A null entity means a bare wall on that side of the gap.
    const bool insideEntity = best->pEntity != nullptr, outsideEntity = best->pNext->pEntity != nullptr;
    f32 w;
    AIOBPathSurfE surf = AIOB_PATHSURF_TRACK;
    if (insideEntity && !outsideEntity) {
        w = std::fmax(a + kGapMargin, L);
        surf = AIOB_PATHSURF_INFIELD;
    } else if (!insideEntity && outsideEntity) {
        // The car keeps its line unless that comes within the margin of the entity. In the example
        // above the inner gap ends at -6, so the target is -6 - 13.12 = -19.12.
        w = std::fmin(b - kGapMargin, L);
        surf = AIOB_PATHSURF_INFIELD;
    } else if (a > L) {
        // A gap beyond the car's line on the outside: into it, past its
        // inner edge, not back to the line inside the obstacle.
        w = std::fmax(a + kGapMargin, L);
    } else {
        w = std::fmin(b - kGapMargin, L);
    }
    // A negative index means no target segment yet, and the first one stands in.
    const s32 seg = car->ai.targetBezierIndex < 0 ? 0 : car->ai.targetBezierIndex;
    const f32 r =
        PtkGetLineInOut(AIMLineType(car), AIMLineIndex(car), u32(seg), car->ai.targetBezierFraction);
    path->eStatus = AIOB_PATH_OPEN;
    path->fInOut = w;
    path->fInsideExtent = a;
    path->fOutsideExtent = b;
    // Measured from the line's lateral position at the target point, not from the car: to the
    // gap's inner edge when moving outwards, otherwise to its outer edge.
    path->fDistance = w > L ? std::fabs(a - r) : std::fabs(b - r);
    path->eSurface = surf;
}

// Without a list the answer is kFarAway, which reads as no impact in sight.
f32 AIOBGetWorstTimeToImpact(const Car_t* car) {
    const AIObstacleList_t* list = AIOBGetList(car);
    return list ? list->fTimeToImpact : kFarAway;
}

// ---------------------------------------------------------------- collision records

enum AICLColEvTypeE : s32 {
    // Some names share a value. The AI grades run from 0 to 2 and index both _AICL_aColEvMap and
    // aDetectedEvents.
    AICL_COLLISION_EVENT_AIMINOR = 0,
    AICL_COLLISION_EVENT_AIFIRST = 0,
    AICL_COLLISION_EVENT_AIMAJOR = 1,
    AICL_COLLISION_EVENT_AIEXTREME = 2,
    AICL_COLLISION_EVENT_PLAYER = 3,
    AICL_COLLISION_EVENT_AIMAX = 3,
    AICL_COLLISION_EVENT_TOTAL = 4,
    AICL_COLLISION_EVENT_INVALID = 5,
};

struct AICLColData_t {
    Car_t* pPlayerCar;
    Car_t* pOtherCar;
    f32 fColStartTime;
    s16 iColStartLap;
    f32 fLastUpdateTime;
    f32 fTotalImpulse;
    u8 aDetectedEvents[AICL_COLLISION_EVENT_TOTAL];
};

// The list of open collisions runs through pNext inside the table itself, so unlinking a record
// frees nothing.
struct AICLColRec_t {
    AICLColData_t Data;
    u8 bInProgress;
    AICLColRec_t* pNext;
};

struct AICLColEvDef_t {
    f32 fImpulse;
    u8 uMaxPerLap;
};

namespace {

constexpr s32 kRecordsPerRow = 13;
// Thresholds must rise with the grade, since AICLProcess searches from the top and takes the first
// one reached.
const AICLColEvDef_t _AICL_aColEvMap[3] = {{50.0f, 1}, {100.0f, 1}, {200.0f, 1}};

AICLColRec_t* _AICL_aColRecords = nullptr;
s32 _AICL_iRows = 0;
AICLColRec_t* _AICL_pEventListHead = nullptr;
AICLColRec_t* _AICL_pEventListTail = nullptr;
u8 _AICL_bInit = 0;
f32 fLastCollisionTime = 0.0f;

} // namespace

void AICLConstructor(void) {
    if (GameIsOnlineClient()) return;
    // Drops an earlier table first, so this can be called again without leaking it.
    AICLFree();
    const s32 rows = GameGetNumPlayers();
    if (rows <= 0) return;
    const u32 bytes = u32(sizeof(AICLColRec_t)) * u32(rows * kRecordsPerRow);
    _AICL_aColRecords = static_cast<AICLColRec_t*>(MemAllocMem(bytes, 0, 0));
    if (!_AICL_aColRecords) return;
    std::memset(static_cast<void*>(_AICL_aColRecords), 0, bytes);
    _AICL_iRows = rows;
    const bool online = GameIsOnline();
    const s32 racers = GameGetNumRacers();
    for (s32 p = 0; p < rows; p++)
        for (s32 j = 0; j < racers && j < kRecordsPerRow; j++) {
            AICLColData_t& d = _AICL_aColRecords[p * kRecordsPerRow + j].Data;
            // Offline, rows past the local players get no player car. AICLGetImpulseSubTotal must
            // index rows the same way: by car index online, by player id offline.
            d.pPlayerCar = online || p < GameGetNumPlayersLocal() ? &cars[p] : nullptr;
            d.pOtherCar = &cars[j];
            d.iColStartLap = -1;
        }
    _AICL_pEventListHead = _AICL_pEventListTail = nullptr;
    _AICL_bInit = 1;
    fLastCollisionTime = 0.0f;
}

void AICLFree(void) {
    if (_AICL_aColRecords) MemFree(_AICL_aColRecords);
    _AICL_aColRecords = nullptr;
    _AICL_iRows = 0;
    // Both pointers lead into the table just released, so they must go with it.
    _AICL_pEventListHead = _AICL_pEventListTail = nullptr;
    _AICL_bInit = 0;
}

f32 AICLGetImpulseSubTotal(const Car_t* pPlayerCar, const Car_t* pOtherCar) {
    if (!_AICL_aColRecords || !pPlayerCar || !pOtherCar || !AIIsPlayerId(pPlayerCar)) return 0.0f;
    const s32 row = GameIsOnline() ? AICarIndex(pPlayerCar) : pPlayerCar->db.playerId;
    const s32 col = AICarIndex(pOtherCar);
    if (row < 0 || row >= _AICL_iRows || col < 0 || col >= kRecordsPerRow) return 0.0f;
    const AICLColRec_t& r = _AICL_aColRecords[row * kRecordsPerRow + col];
    // Closing a collision leaves its total in place, so only the progress flag tells a live sum
    // from an old one.
    return r.bInProgress ? r.Data.fTotalImpulse : 0.0f;
}

// Closes collisions a second quiet or five seconds long, grading those
// with AI cars by their impulse.
void AICLProcess(void) {
    if (!_AICL_bInit) return;
    const f32 now = AIGameSeconds();
    AICLColRec_t* prev = nullptr;
    AICLColRec_t* r = _AICL_pEventListHead;
    // Looks at no more than five records from the head in one call.
    for (s32 k = 0; k < 5 && r; k++) {
        // Saved first, because unlinking clears pNext.
        AICLColRec_t* next = r->pNext;
        if (now - r->Data.fLastUpdateTime > 1.0f || now - r->Data.fColStartTime >= 5.0f) {
            if (prev)
                prev->pNext = next;
            else
                _AICL_pEventListHead = next;
            if (_AICL_pEventListTail == r) _AICL_pEventListTail = prev;
            r->pNext = nullptr;
            if (r->Data.pOtherCar && r->Data.pOtherCar->db.playerId == -1)
                for (s32 t = AICL_COLLISION_EVENT_AIEXTREME; t >= AICL_COLLISION_EVENT_AIMINOR; t--) {
                    if (_AICL_aColEvMap[t].fImpulse > r->Data.fTotalImpulse) continue;
                    if (r->Data.aDetectedEvents[t] < _AICL_aColEvMap[t].uMaxPerLap)
                        r->Data.aDetectedEvents[t]++;
                    // Leaves even when the grade's quota is used up, so a hard hit is not counted
                    // as a lighter one instead.
                    break;
                }
            r->bInProgress = 0;
        } else {
            prev = r;
        }
        r = next;
    }
}
