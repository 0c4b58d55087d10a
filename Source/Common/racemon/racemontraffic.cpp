// Traffic: each car's neighbours (ahead, behind, inside and outside flanks)
// rebuilt per AI update in double-buffered nodes, the relative distances
// along the lap, the ring of cars by lap fraction; and the two race-order
// lists, the leaderboard and the scoring tower.
#include <cmath>
#include <cstring>

#include "Mem.h"
#include "Vector.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

// Works out who is racing around each car. RMOTrafficUpdate takes a list of cars, rebuilds each
// one's node from lap positions, racing-line points and lateral offsets, then sorts the field to
// relink the ring. The getters read the current nodes, so a car missing from the list keeps the
// result of its earlier pass. Most getters need a successful RMOTrafficInit first; the leaderboard
// and tower arrays are fixed storage.
RMOTrafficBuffers_t* pDataBuffers = nullptr;
RMOTraffic_t* pTraffic = nullptr;
RMOTraffic_t* pCurTraffic = nullptr;
RMOTraffic_t* pPrevTraffic = nullptr;
// One entry per pair of cars, written from the lower index; positive means the higher-indexed car
// is ahead.
RMORelative_t* pRelative = nullptr;
// Car indices in ring order, kept between updates so that each sort starts from the last result.
s8* _RMOTraffic_aCarIdx = nullptr;
s8* _RMOTraffic_aMapCarIdx = nullptr;

Car_t* _RMOLeaderboard[RMO_LEADERBOARD_SIZE];
Car_t* _RMO_apScoringTowerLeaderboard[RMO_LEADERBOARD_SIZE];

namespace {

constexpr f32 RMO_NEIGHBOUR_DIST_SQR = 258.334f; // about 16.07 feet
constexpr f32 RMO_LEVEL_INOUT = 6.56168f;        // closer across: in line
constexpr u32 RMO_MAX_TRAFFIC_CARS = 12;
s32 s_numTrafficCars = 0;

// The game's count can differ from the one the nodes were built for; the smaller is used, so
// indices below the result have a node in both sets.
s32 NumCars() {
    const s32 n = GameGetNumCars();
    return n < 0 ? 0 : (n > s_numTrafficCars ? s_numTrafficCars : n);
}

// Triangular index, smaller car index first: (0,1) gives 0, (0,2) gives 1, (1,2) gives 2 and (0,3)
// gives 3.
u32 RelIndex(u32 i, u32 j) {
    return i + j * (j - 1) / 2;
}

void EmptyList(RMOTrafficFlankers_t* l) {
    l->uCount = 0;
    l->uWidth = 0;
}

// The extents start at the far ends so that the first flanker found replaces them. pInsideCar,
// pOutsideCar and their extents are not cleared and keep the last neighbour written to this node.
void ResetNode(RMOTrafficNode_t* node) {
    node->pInsideFlank = node->pOutsideFlank = nullptr;
    node->iInsideFlankInOut = -RMO_FLOAT_MAX;
    node->iOutsideFlankInOut = RMO_FLOAT_MAX;
    EmptyList(&node->InsideFlankers);
    EmptyList(&node->OutsideFlankers);
    EmptyList(&node->Ahead);
    EmptyList(&node->Behind);
}

void Append(RMOTrafficFlankers_t* l, Car_t* car) {
    if (l->uCount < RMO_MAX_CARS) l->hCars[l->uCount++] = car;
}

bool InList(const RMOTrafficFlankers_t& l, const Car_t* car) {
    for (u32 k = 0; k < l.uCount; k++)
        if (l.hCars[k] == car) return true;
    return false;
}

bool IsPitting(AICarStateE s) {
    return s == AI_STATE_PIT_DRIVING || s == AI_STATE_QC_PITTING;
}

// A local player's car bump-drafting the other car does not count it.
bool DraftsOn(s32 a, s32 b) {
    const Car_t& c = cars[a];
    return c.db.playerId >= PLAYER_ID_ONE && c.db.playerId <= PLAYER_ID_FOUR && c.pPhysics &&
           c.pPhysics->uBumpDraftCount != 0 && c.pPhysics->iDraftCarIndex == b;
}

// The widest of the flankers' own same-side depths, plus one.
u32 Width(const RMOTrafficFlankers_t& l, bool inside) {
    // A flanker with nobody beyond it gives 1, one whose own width is 1 gives 2. Stored widths are
    // read without recursion, so a flanker not yet processed in this update contributes its
    // earlier width.
    u32 w = 0;
    for (u32 k = 0; k < l.uCount; k++) {
        const RMOTrafficNode_t* f = pCurTraffic->nodes[l.hCars[k]->carIndex];
        const u32 d = (inside ? f->InsideFlankers.uWidth : f->OutsideFlankers.uWidth) + 1;
        if (d > w) w = d;
    }
    return w;
}

void _RMOTrafficProcess(s32 i) {
    const s32 n = NumCars();
    // The swap keeps this car's last result as the previous one and reuses the older node for the
    // new result.
    RMOTrafficNode_t* node = pPrevTraffic->nodes[i];
    pPrevTraffic->nodes[i] = pCurTraffic->nodes[i];
    pCurTraffic->nodes[i] = node;
    ResetNode(node);
    Car_t* me = &cars[i];
    const f32 trackLen = PtkGetTrackLength();
    // Pairs with a lower-indexed car belong to that car's own pass, so they are not touched here.
    for (s32 j = i + 1; j < n; j++) {
        if (!_RMO_pCars[j].bIsActive) continue;
        // fmod leaves a value between -1 and 1, and one correction picks the shorter way round: a
        // difference of 2.9 laps becomes 0.9, then -0.1, so car j is a tenth of a lap behind.
        f32 r = std::fmod(_RMO_pCars[j].fAILap - _RMO_pCars[i].fAILap, 1.0f);
        if (r > 0.5f) r -= 1.0f;
        if (r < -0.5f) r += 1.0f;
        const Vec2_t a{me->pPhysObj->ObjPositionCopy.vx, me->pPhysObj->ObjPositionCopy.vy};
        const Vec2_t b{cars[j].pPhysObj->ObjPositionCopy.vx, cars[j].pPhysObj->ObjPositionCopy.vy};
        // The straight-line gap as a fraction of the lap caps the size of the difference but keeps
        // its sign: on a track 10000 long, 0.02 between cars 150 apart becomes 0.015.
        const f32 s = Vec2Distance(&a, &b) / trackLen;
        if (r > 0.0f && s < r) r = s;
        if (r <= 0.0f && -s > r) r = -s;
        pRelative->node[RelIndex(u32(i), u32(j))].dist = r;
    }
    const f32 L = AI_Globals.fAICarLapLength;
    const AILine_t* myLine = me->ai.pCurLine;
    for (s32 k = 0; k < n && myLine; k++) {
        const f32 r = RMOTrafficGetRelativeDist(u8(i), u8(k));
        if (r < -2.0f * L || r > 2.0f * L || !RMOShouldCheckFlank(i, k)) continue;
        const AILine_t* other = cars[k].ai.pCurLine;
        if (!other) continue;
        const Vec3_t pa{myLine->bezierPos.vx, myLine->bezierPos.vy, myLine->bezierPos.vz};
        const Vec3_t pb{other->bezierPos.vx, other->bezierPos.vy, other->bezierPos.vz};
        if (!(Vec3DistanceSqr(&pa, &pb) < RMO_NEIGHBOUR_DIST_SQR)) continue;
        // Positive when the other car has the smaller inOut and so lies inside. Offsets 20 and 12
        // differ by 8, past the in-line limit, giving an inside flanker; 20 and 15 give a car
        // ahead or behind.
        const f32 d = myLine->inOut - other->inOut;
        // A car on the road lists only others on the road; one off the road lists both. The
        // nearest-flank fields below ignore this test, so they can name a car that is in neither
        // list.
        const bool listed = !_RMO_pCars[i].bIsOnRoad || _RMO_pCars[k].bIsOnRoad;
        Car_t* car = &cars[k];
        if (std::fabs(d) < RMO_LEVEL_INOUT) {
            // Goes by race completed, not by relative distance, so a lapped car just in front is
            // listed as behind, as is one with an equal value.
            if (listed)
                Append(_RMO_pCars[k].fAmtRaceCompleted > _RMO_pCars[i].fAmtRaceCompleted ? &node->Ahead
                                                                                         : &node->Behind,
                       car);
        } else if (d > 0.0f) {
            if (listed) Append(&node->InsideFlankers, car);
            // The inside car whose outer edge reaches furthest out is the nearest flank; the
            // outside branch mirrors this with the smallest inner edge.
            if (_RMO_pCars[k].fOutExtent > node->iInsideFlankInOut) {
                node->pInsideFlank = node->pInsideCar = car;
                node->iInsideFlankInOut = node->iInsideCarInOut = _RMO_pCars[k].fOutExtent;
            }
        } else {
            if (listed) Append(&node->OutsideFlankers, car);
            if (_RMO_pCars[k].fInExtent < node->iOutsideFlankInOut) {
                node->pOutsideFlank = node->pOutsideCar = car;
                node->iOutsideFlankInOut = node->iOutsideCarInOut = _RMO_pCars[k].fInExtent;
            }
        }
    }
    // Width walks the finished lists, so it follows the loop; RMOPUpdate comes last, when the node
    // is complete.
    node->InsideFlankers.uWidth = Width(node->InsideFlankers, true);
    node->OutsideFlankers.uWidth = Width(node->OutsideFlankers, false);
    RMOPUpdate(me);
}

// Orders the cars by lap fraction (ties keep their order) and links the
// current nodes into a ring in that order.
void _RMOTrafficSort() {
    const s32 n = NumCars();
    s8* idx = _RMOTraffic_aCarIdx;
    for (s32 k = 1; k < n; k++) {
        const s8 c = idx[k];
        const f32 v = _RMO_pCars[c].fLapPctComplete;
        s32 m = k - 1;
        while (m >= 0 && _RMO_pCars[idx[m]].fLapPctComplete > v) {
            idx[m + 1] = idx[m];
            m--;
        }
        idx[m + 1] = c;
    }
    // Processing swaps in nodes whose links date from an older order, so the whole ring is
    // relinked. With lap fractions 0.2, 0.9 and 0.5 for cars 0, 1 and 2 it runs 0, 2, 1 and back
    // to 0.
    for (s32 k = 0; k < n; k++) {
        _RMOTraffic_aMapCarIdx[idx[k]] = s8(k);
        RMOTrafficNode_t* node = pCurTraffic->nodes[idx[k]];
        node->pPrev = pCurTraffic->nodes[idx[k > 0 ? k - 1 : n - 1]];
        node->pNext = pCurTraffic->nodes[idx[k + 1 < n ? k + 1 : 0]];
    }
}

template <class T> T* AllocZeroed(u32 count) {
    const u32 bytes = u32(sizeof(T)) * count;
    void* p = MemAllocMem(bytes, 0, 0);
    if (p) std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

RMOTrafficNode_t* CurNode(s32 car) {
    return pCurTraffic && car >= 0 && car < RMO_MAX_CARS ? pCurTraffic->nodes[car] : nullptr;
}

// Picks the lowest relative distance, which is the car furthest back. The first listed wins a tie;
// an empty list gives null.
Car_t* RearFlanker(s32 car, const RMOTrafficFlankers_t& l) {
    Car_t* best = nullptr;
    f32 bestDist = 0.0f;
    for (u32 k = 0; k < l.uCount; k++) {
        const f32 d = RMOTrafficGetRelativeDist(u8(car), u8(l.hCars[k]->carIndex));
        if (!best || d < bestDist) {
            best = l.hCars[k];
            bestDist = d;
        }
    }
    return best;
}

} // namespace

// ---------------------------------------------------------------- life cycle

void RMOTrafficInit(void) {
    RMOTrafficFree();
    s32 n = GameGetNumCars();
    if (n < 0) n = 0;
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    pDataBuffers = AllocZeroed<RMOTrafficBuffers_t>(1);
    pTraffic = AllocZeroed<RMOTraffic_t>(2);
    pRelative = AllocZeroed<RMORelative_t>(1);
    _RMOTraffic_aCarIdx = AllocZeroed<s8>(RMO_MAX_CARS);
    _RMOTraffic_aMapCarIdx = AllocZeroed<s8>(RMO_MAX_CARS);
    // One failed allocation undoes them all and leaves pCurTraffic null, which RMOTrafficUpdate
    // and CurNode test for.
    if (!pDataBuffers || !pTraffic || !pRelative || !_RMOTraffic_aCarIdx || !_RMOTraffic_aMapCarIdx) {
        RMOTrafficFree();
        return;
    }
    s_numTrafficCars = n;
    pCurTraffic = &pTraffic[0];
    pPrevTraffic = &pTraffic[1];
    for (s32 set = 0; set < 2; set++) {
        RMOTraffic_t* t = &pTraffic[set];
        for (s32 i = 0; i < n; i++) {
            RMOTrafficNode_t* node = &pDataBuffers->Buffer[set][i];
            node->pCar = &cars[i];
            ResetNode(node);
            t->nodes[i] = node;
        }
        // The links need every node of the set in place, hence a second loop. Until the first sort
        // the ring follows car index.
        for (s32 i = 0; i < n; i++) {
            t->nodes[i]->pNext = t->nodes[i + 1 < n ? i + 1 : 0];
            t->nodes[i]->pPrev = t->nodes[i > 0 ? i - 1 : n - 1];
        }
    }
    for (s32 i = 0; i < n; i++)
        _RMOTraffic_aCarIdx[i] = _RMOTraffic_aMapCarIdx[i] = s8(i);
    RMOInitLeaderboard();
    for (Car_t*& c : _RMO_apScoringTowerLeaderboard)
        c = nullptr;
    RMOPInit();
}

void RMOTrafficFree(void) {
    if (pDataBuffers) MemFree(pDataBuffers);
    if (pTraffic) MemFree(pTraffic);
    if (pRelative) MemFree(pRelative);
    if (_RMOTraffic_aCarIdx) MemFree(_RMOTraffic_aCarIdx);
    if (_RMOTraffic_aMapCarIdx) MemFree(_RMOTraffic_aMapCarIdx);
    pDataBuffers = nullptr;
    pTraffic = pCurTraffic = pPrevTraffic = nullptr;
    pRelative = nullptr;
    _RMOTraffic_aCarIdx = _RMOTraffic_aMapCarIdx = nullptr;
    s_numTrafficCars = 0;
}

// The list ends at a null entry or after 12 cars, and cars beyond the built count are skipped. The
// sort must come after the node swaps and covers the field even when the list is empty.
void RMOTrafficUpdate(Car_t** list) {
    if (!pCurTraffic || !list) return;
    for (u32 k = 0; k < RMO_MAX_TRAFFIC_CARS && list[k]; k++)
        if (s32(list[k]->carIndex) < NumCars()) _RMOTrafficProcess(s32(list[k]->carIndex));
    _RMOTrafficSort();
}

void RMOTrafficCheckFlankInit(void) {
    if (!pCurTraffic) return;
    for (s32 i = 0; i < s_numTrafficCars; i++) {
        RMOTrafficNode_t* node = pCurTraffic->nodes[i];
        node->pInsideFlank = node->pOutsideFlank = nullptr;
        node->iInsideFlankInOut = -RMO_FLOAT_MAX;
        node->iOutsideFlankInOut = RMO_FLOAT_MAX;
    }
}

// ---------------------------------------------------------------- queries

f32 RMOTrafficGetRelativeDist(u8 a, u8 b) {
    // Positive when b is ahead of a. Zero also covers the same car, a bad index or a missing
    // table. If the pair 2 and 5 stores -0.01, asking for (5, 2) gives 0.01.
    if (a == b || !pRelative || a >= RMO_MAX_CARS || b >= RMO_MAX_CARS) return 0.0f;
    return a < b ? pRelative->node[RelIndex(a, b)].dist : -pRelative->node[RelIndex(b, a)].dist;
}

// Goes by lap fraction whatever the lap count, so the last car in the ring gets the first, and a
// lone car gets itself.
Car_t* RMOTrafficGetCarAhead(s32 car) {
    return pCurTraffic->nodes[car]->pNext->pCar;
}
Car_t* RMOTrafficGetCarBehind(s32 car) {
    return pCurTraffic->nodes[car]->pPrev->pCar;
}
Car_t* RMOTrafficGetInsideFlank(s32 car) {
    return pCurTraffic->nodes[car]->pInsideFlank;
}
Car_t* RMOTrafficGetOutsideFlank(s32 car) {
    return pCurTraffic->nodes[car]->pOutsideFlank;
}
f32 RMOTrafficGetInsideFlankInOut(s32 car) {
    return pCurTraffic->nodes[car]->iInsideFlankInOut;
}
f32 RMOTrafficGetOutsideFlankInOut(s32 car) {
    return pCurTraffic->nodes[car]->iOutsideFlankInOut;
}
// Gives the depth of cars on that side, not the number of entries in the list.
u32 RMOTrafficGetNumInsideFlankers(s32 car) {
    return pCurTraffic->nodes[car]->InsideFlankers.uWidth;
}
u32 RMOTrafficGetNumOutsideFlankers(s32 car) {
    return pCurTraffic->nodes[car]->OutsideFlankers.uWidth;
}
// A car the traffic was not built for (none yet, or past its count) has no
// node: the list getters then give null.
void RMOTrafficGetCurFlankers(s32 car, RMOTrafficFlankers_t** inside, RMOTrafficFlankers_t** outside) {
    RMOTrafficNode_t* node = CurNode(car);
    *inside = node ? &node->InsideFlankers : nullptr;
    *outside = node ? &node->OutsideFlankers : nullptr;
}
void RMOTrafficGetCurAheadOrBehind(s32 car, RMOTrafficFlankers_t** ahead, RMOTrafficFlankers_t** behind) {
    RMOTrafficNode_t* node = CurNode(car);
    *ahead = node ? &node->Ahead : nullptr;
    *behind = node ? &node->Behind : nullptr;
}

// Looks two cars deep: b counts when it flanks a directly, or flanks one of a's flankers further
// out on the same side.
u8 RMOTrafficIsCarOnFlank(s32 a, s32 b) {
    const RMOTrafficNode_t* na = pCurTraffic->nodes[a];
    const Car_t* cb = &cars[b];
    if (InList(na->InsideFlankers, cb) || InList(na->OutsideFlankers, cb)) return 1;
    for (u32 k = 0; k < na->InsideFlankers.uCount; k++)
        if (InList(pCurTraffic->nodes[na->InsideFlankers.hCars[k]->carIndex]->InsideFlankers, cb)) return 1;
    for (u32 k = 0; k < na->OutsideFlankers.uCount; k++)
        if (InList(pCurTraffic->nodes[na->OutsideFlankers.hCars[k]->carIndex]->OutsideFlankers, cb)) return 1;
    return 0;
}

Car_t* RMOTrafficGetRearInsideFlanker(s32 car) {
    return RearFlanker(car, pCurTraffic->nodes[car]->InsideFlankers);
}
Car_t* RMOTrafficGetRearOutsideFlanker(s32 car) {
    return RearFlanker(car, pCurTraffic->nodes[car]->OutsideFlankers);
}

// The order of the arguments matters. A racing car still checks one that is pitting but not yet in
// the pits, while that car ignores the racing one.
u8 RMOShouldCheckFlank(s32 a, s32 b) {
    if (a == b || !_RMO_pCars[b].bIsActive) return 0;
    const bool aPitting = IsPitting(_RMO_pCars[a].CurrentState);
    const bool bPitting = IsPitting(_RMO_pCars[b].CurrentState);
    if (aPitting) {
        if (!_RMO_pCars[b].bIsInPits && !bPitting) return 0;
    } else if (_RMO_pCars[b].bIsInPits) {
        return 0;
    }
    if (DraftsOn(a, b) || DraftsOn(b, a)) return 0;
    return 1;
}

// ---------------------------------------------------------------- leaderboard

void RMOInitLeaderboard(void) {
    for (Car_t*& c : _RMOLeaderboard)
        c = nullptr;
}

// With a full field by recorded start position, else in car order; a start
// position past the board leaves that car off it.
void RMOSetStartingGrid(u8 numCars) {
    // Slots that no car is written to keep their old contents, and if two cars share a start
    // position the higher car index wins.
    if (numCars == RMO_LEADERBOARD_SIZE) {
        for (s32 i = 0; i < RMO_LEADERBOARD_SIZE; i++) {
            const u8 p = _RMO_CarHistDb[i].uRaceStartPosition;
            if (p < RMO_LEADERBOARD_SIZE) _RMOLeaderboard[p] = &cars[i];
        }
        return;
    }
    for (s32 i = 0; i < numCars && i < RMO_LEADERBOARD_SIZE; i++)
        _RMOLeaderboard[i] = &cars[i];
}

// The car's old slot is not cleared, so a car can be on the board twice while positions are
// rewritten; RMOGetPositionByCarIdx then returns the lower one.
void RMOUpdatePositionForLeaderboard(Car_t* car, u8 position) {
    if (position < RMO_LEADERBOARD_SIZE) _RMOLeaderboard[position] = car;
}

Car_t* RMOGetCarByPosition(u8 position) {
    return position < RMO_LEADERBOARD_SIZE ? _RMOLeaderboard[position] : nullptr;
}

u8 RMOGetPositionByCarIdx(u32 carIndex) {
    for (s32 p = 0; p < RMO_LEADERBOARD_SIZE; p++)
        if (_RMOLeaderboard[p] && _RMOLeaderboard[p]->carIndex == carIndex) return u8(p);
    return RMO_NO_POSITION;
}

void RMOInitScoringTowerLeaderboard(void) {
    const s32 racers = GameGetNumRacers();
    for (s32 p = 0; p < racers && p < RMO_LEADERBOARD_SIZE; p++)
        _RMO_apScoringTowerLeaderboard[p] = _RMOLeaderboard[p];
}

// The car swaps into the tower slot of its race position; a car the tower
// does not hold, or a position past the tower, leaves it unchanged.
void RMOUpdateScoringTowerLeaderboard(const Car_t* car) {
    s32 racers = GameGetNumRacers();
    if (racers > RMO_LEADERBOARD_SIZE) racers = RMO_LEADERBOARD_SIZE;
    s32 k = -1;
    for (s32 s = 0; s < racers && k < 0; s++)
        if (_RMO_apScoringTowerLeaderboard[s] == car) k = s;
    const s32 p = _RMO_pCars[car->carIndex].iCurRacePosition;
    if (k < 0 || p < 0 || p >= RMO_LEADERBOARD_SIZE) return;
    // A true swap, so no car is lost: a car in slot 4 with race position 2 takes slot 2, and the
    // car from there moves to slot 4.
    _RMO_apScoringTowerLeaderboard[k] = _RMO_apScoringTowerLeaderboard[p];
    _RMO_apScoringTowerLeaderboard[p] = const_cast<Car_t*>(car);
}
