// AI racing lines: every car's reference and current line points, the
// nearest point of a line to a position (with a small per-car cache that
// turns the usual tiny frame-to-frame move into one projection), line
// changes, and a few questions about lines.
#include "ai/ailine.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "Curve.h"
#include "Maths.h"
#include "Mem.h"
#include "ai/aiprivate.h"
#include "gamemanager/GameManager.h"
#include "track/ptrack.h"

// Finds the point of a racing line closest to each car and moves cars between lines. AICarInit
// must run first: it gives each car its reference and current records from one block, which
// AICarShutdown frees. The two per-tick functions then refresh those records through
// AILineCalcNearestPoint, which tries the car's cache and falls back to a search of the whole
// line. Line changes go through the same function, so the stored point, angle and vectors agree
// with the new line.
AILine_t* _AILine_pLines = nullptr;
u32 _AILine_uNumCars = 0;
AILineHelperInfo_t _AILine_aBezOpt[AILINE_CACHE_CARS][AILINE_CACHE_RECORDS];
// Serves as the clock for cache ages: it goes up on each lookup, and the record with the lowest
// stamp is replaced first.
u32 _AILine_uBezOptLookupCounter = 0;
// Indexed by current line type, then next line type. 0 permits the switch, 3 permits it only at
// the end of the current line, and other values refuse it.
u8 _AILinePossibleToSwitch[2][2];

namespace {

// The quadratic segment's point at t: P0 (1-t)^2 + 2 P1 t (1-t) + P2 t^2.
Vec3_t SegPoint(const Vec3_t* cv, f32 t) {
    const f32 u = 1.0f - t, a = u * u, b = 2.0f * t * u, c = t * t;
    return {cv[0].vx * a + cv[1].vx * b + cv[2].vx * c, cv[0].vy * a + cv[1].vy * b + cv[2].vy * c,
            cv[0].vz * a + cv[1].vz * b + cv[2].vz * c};
}

// The car's cached record for the line nearest the user, or -1.
s32 _AILineFindCachedRecord(s32 car, PtkAILineT type, u32 index, const Vec4_t* user) {
    s32 found = -1;
    // This is 7 squared, compared with squared distances: a record counts only if the user was
    // less than 7 units away in x and y when it was stored.
    f32 best = 49.0f;
    for (s32 r = 0; r < AILINE_CACHE_RECORDS; r++) {
        const AILineHelperInfo_t& h = _AILine_aBezOpt[car][r];
        if (h.lineType != type || h.lineIndex != index) continue;
        const f32 dx = user->vx - h.lastUserX, dy = user->vy - h.lastUserY, d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            found = r;
        }
    }
    _AILine_uBezOptLookupCounter++;
    // A hit refreshes the stamp, which keeps a record in use from being replaced.
    if (found >= 0) _AILine_aBezOpt[car][found].lastUsedTime = _AILine_uBezOptLookupCounter;
    return found;
}

// The cached step: a projection on the chord from the last point; false
// when the point left the chord's reach.
bool CachedPoint(const AILineHelperInfo_t& h, const ptrack_AI_table_t* l, const Vec4_t* user, AILine_t* out) {
    const f32 t0 = h.lastBezFraction;
    const s32 s = h.lastBezIndex;
    // The chord needs a second point 0.01 further along the same segment. Here and below, the
    // negated comparisons also reject NaN.
    if (!(t0 + 0.01f <= 1.0f) || s < 0 || s >= s32(l->NumSegs)) return false;
    // Segments are two control points apart and use three, so each shares its end point with the
    // start of the next.
    const Vec3_t* cv = &l->pCVs[2 * s];
    const Vec3_t ahead = SegPoint(cv, t0 + 0.01f);
    const f32 cx = ahead.vx - h.lastLocX, cy = ahead.vy - h.lastLocY;
    const f32 len = std::sqrt(cx * cx + cy * cy);
    // A chord of almost no length has no direction and would lead to a division by zero.
    if (!(len > 1e-12f)) return false;
    const f32 ux = cx / len, uy = cy / len;
    const f32 p = (user->vx - h.lastLocX) * ux + (user->vy - h.lastLocY) * uy;
    // Beyond 7 units along the chord, the straight-line guess no longer counts as close enough.
    if (!(p > -7.0f && p < 7.0f)) return false;
    // Turns distance into curve fraction, taking the chord length as 0.01: from 0.40, a move of
    // 1.0 on a chord of 0.5 gives 0.42.
    const f32 t = t0 + 0.01f * p / len;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    // The point is evaluated on the curve again, so it lies on the line even though t is
    // approximate.
    const Vec3_t pt = SegPoint(cv, t);
    out->bezierPos = {pt.vx, pt.vy, pt.vz, 0.0f};
    out->locId.fT = t;
    out->locId.segId.uSegIndex = u32(s);
    const f32 dx = user->vx - pt.vx, dy = user->vy - pt.vy;
    // Signed sideways distance from the chord direction: heading along +y, a user 3 units towards
    // +x gets +3.
    out->inOut = dx * uy - dy * ux;
    return true;
}

f32 Dist3Sq(const Vec4_t& a, const Vec4_t* b) {
    const f32 dx = a.vx - b->vx, dy = a.vy - b->vy, dz = a.vz - b->vz;
    return dx * dx + dy * dy + dz * dz;
}

bool OnLine(const AILine_t* p, PtkAILineT type, u32 index) {
    return p->locId.segId.lineId.eLineType == type && p->locId.segId.lineId.uLineIndex == index;
}

// The line a wanted line is reached through from the current one.
LineId_t _AILineGetNext(LineId_t cur, LineId_t want) {
    if (cur.eLineType == want.eLineType && cur.uLineIndex == want.uLineIndex) return want;
    if (cur.eLineType != PTK_AILINE_PACE && cur.eLineType != PTK_AILINE_FAST) return {PTK_AILINE_CACHED, 0};
    if (want.eLineType == PTK_AILINE_FAST) return want;
    if (want.eLineType == PTK_AILINE_PACE) return {PTK_AILINE_PACE, 0};
    return {PTK_AILINE_CACHED, 0};
}

bool AtLineEnd(const AILine_t* p) {
    const LineId_t id = p->locId.segId.lineId;
    // A looping line has no end. Adding 1 to the index, rather than subtracting from the count,
    // avoids unsigned wraparound when there are no segments.
    return !PtkLineLoops(id.eLineType, id.uLineIndex) &&
           p->locId.segId.uSegIndex + 1 >= PtkGetNumLineSegs(id.eLineType, id.uLineIndex) &&
           p->locId.fT >= 0.985f;
}

Vec4_t CarPosition(const Car_t* car) {
    // A car without a physics object is placed at the origin.
    return car->pPhysObj ? car->pPhysObj->ObjPositionCopy : Vec4_t{};
}

} // namespace

// ---------------------------------------------------------------- storage

void AICarInit(s32 numCars) {
    if (numCars < 0) numCars = 0;
    if (numCars > CAR_MAX_CARS) numCars = CAR_MAX_CARS;
    const u32 bytes = u32(2 * numCars) * sizeof(AILine_t);
    _AILine_pLines = bytes ? static_cast<AILine_t*>(MemAllocMem(bytes, 0, 0)) : nullptr;
    // If the allocation fails the count is 0, so the loops bounded by it never touch a missing
    // record.
    _AILine_uNumCars = _AILine_pLines ? u32(numCars) : 0;
    // The first per-tick lookups read the line id from these records, so it has to be defined.
    if (_AILine_pLines) std::memset(static_cast<void*>(_AILine_pLines), 0, bytes);
    for (u32 i = 0; i < _AILine_uNumCars; i++) {
        // Reference records fill the first half and current records the second: with 10 cars, car
        // 3 gets entries 3 and 13.
        cars[i].ai.pRefLine = &_AILine_pLines[i];
        cars[i].ai.pCurLine = &_AILine_pLines[_AILine_uNumCars + i];
    }
    // Zero permits each switch, so a new race starts without restrictions.
    std::memset(_AILinePossibleToSwitch, 0, sizeof(_AILinePossibleToSwitch));
    std::memset(_AILine_aBezOpt, 0, sizeof(_AILine_aBezOpt));
    _AILine_uBezOptLookupCounter = 0;
}

void AICarShutdown(void) {
    // Clears the pointers of the whole car array, not just the cars in use, so none is left
    // pointing into the freed block.
    for (Car_t& car : cars) {
        car.ai.pRefLine = nullptr;
        car.ai.pCurLine = nullptr;
    }
    if (_AILine_pLines) MemFree(_AILine_pLines);
    _AILine_pLines = nullptr;
    _AILine_uNumCars = 0;
}

// ---------------------------------------------------------------- nearest point

void AILineCalcNearestPoint(s32 car, PtkAILineT lineType, u8 lineIndex, AILine_t* pLine, const Vec4_t* user) {
    // PTK_AILINE_CACHED keeps the line already named in pLine; other types replace it, and the
    // index with it.
    if (lineType != PTK_AILINE_CACHED) {
        pLine->locId.segId.lineId.eLineType = lineType;
        pLine->locId.segId.lineId.uLineIndex = lineIndex;
    }
    const LineId_t id = pLine->locId.segId.lineId;
    const ptrack_AI_table_t* l = PtkGetLine(id.eLineType, id.uLineIndex);
    // With no such line the previous point stays as it was, though the id may already have
    // changed.
    if (!l || l->NumSegs == 0) return;
    const u32 n = l->NumSegs;
    const bool cached = car >= 0 && car < AILINE_CACHE_CARS;
    const s32 rec = cached ? _AILineFindCachedRecord(car, id.eLineType, id.uLineIndex, user) : -1;
    // The test for rec < 0 comes first, so a car number outside the cache never indexes it.
    if (rec < 0 || !CachedPoint(_AILine_aBezOpt[car][rec], l, user, pLine)) {
        f32 best = FLT_MAX;
        u32 found = 0;
        // Looks for the closest segment start in x and y. Counting down with a strict comparison
        // gives ties to the higher index.
        for (u32 i = n; i-- > 0;) {
            const Vec3_t& c = l->pCVs[2 * i];
            const f32 dx = c.vx - user->vx, dy = c.vy - user->vy, d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = i;
            }
        }
        // The closest start joins two segments, and the nearest point may be on either. Before
        // segment 0 comes the last segment on a loop; an open line tests segment 0 twice.
        const u32 prev = found > 0 ? found - 1 : (PtkLineLoops(id.eLineType, id.uLineIndex) ? n - 1 : 0);
        Vec4_t pPrev, pFound;
        f32 tPrev = 0.0f, tFound = 0.0f;
        const f32 ioPrev = LLBezierNearestPoint(user, &l->pCVs[2 * prev], nullptr, &pPrev, &tPrev);
        const f32 ioFound = LLBezierNearestPoint(user, &l->pCVs[2 * found], nullptr, &pFound, &tFound);
        const bool prevInside = tPrev > 0.0f && tPrev < 1.0f;
        const bool foundInside = tFound > 0.0f && tFound < 1.0f;
        // A fraction strictly between 0 and 1 beats one at a segment end: tPrev 1.0 and tFound 0.3
        // choose the found segment. If both or neither are inside, the closer point in 3D wins,
        // and a tie goes to the found segment.
        const bool takePrev =
            prevInside != foundInside ? prevInside : Dist3Sq(pPrev, user) < Dist3Sq(pFound, user);
        pLine->bezierPos = takePrev ? pPrev : pFound;
        pLine->locId.fT = takePrev ? tPrev : tFound;
        pLine->locId.segId.uSegIndex = takePrev ? prev : found;
        pLine->inOut = takePrev ? ioPrev : ioFound;
    }
    if (cached) {
        // A matching record is overwritten even when its projection failed, which avoids two
        // records for one spot. Without a match, the least recently used slot is taken, the lowest
        // on a tie.
        s32 slot = rec;
        if (slot < 0) {
            slot = 0;
            for (s32 r = 1; r < AILINE_CACHE_RECORDS; r++)
                if (_AILine_aBezOpt[car][r].lastUsedTime < _AILine_aBezOpt[car][slot].lastUsedTime) slot = r;
        }
        AILineHelperInfo_t& h = _AILine_aBezOpt[car][slot];
        h.lastLocX = pLine->bezierPos.vx;
        h.lastLocY = pLine->bezierPos.vy;
        h.lastUserX = user->vx;
        h.lastUserY = user->vy;
        h.lastBezFraction = pLine->locId.fT;
        h.lastBezIndex = s32(pLine->locId.segId.uSegIndex);
        h.lineIndex = id.uLineIndex;
        h.lineType = id.eLineType;
    }
    // Runs after both paths, because the angle and vectors depend on the final segment and
    // fraction.
    LineGetYawAndVectors(&pLine->locId, &pLine->angle, &pLine->fwdVec, &pLine->latVec);
}

// ---------------------------------------------------------------- line changes

void AILineSetCarOnLine(Car_t* car, PtkAILineT type, u32 index) {
    AILine_t* cur = car->ai.pCurLine;
    // Moves the car at once, without consulting _AILinePossibleToSwitch; a car already on the line
    // is left alone.
    if (!cur || OnLine(cur, type, index)) return;
    const Vec4_t pos = CarPosition(car);
    AILineCalcNearestPoint(AICarIndex(car), type, u8(index), cur, &pos);
    AICarCalcTargetBezierPos(car);
}

// Returns 1 only when this call puts the car on the requested line. Being there already, having no
// route or being refused returns 0.
u8 AILineAttemptLineChange(Car_t* car, PtkAILineT type, u8 index) {
    AILine_t* cur = car->ai.pCurLine;
    if (!cur || OnLine(cur, type, index)) return 0;
    car->ai.targetLine = {type, index};
    const LineId_t next = _AILineGetNext(cur->locId.segId.lineId, car->ai.targetLine);
    if (next.eLineType == PTK_AILINE_CACHED) return 0;
    const PtkAILineT kind = cur->locId.segId.lineId.eLineType;
    // Both indices are pace or fast here: other current types have already been turned away as
    // having no route.
    const u8 permit = _AILinePossibleToSwitch[kind][next.eLineType];
    const bool allowed = permit == 0 || (permit == 3 && AtLineEnd(cur));
    if (!allowed) return 0;
    if (!OnLine(cur, next.eLineType, next.uLineIndex)) {
        const Vec4_t pos = CarPosition(car);
        AILineCalcNearestPoint(AICarIndex(car), next.eLineType, u8(next.uLineIndex), cur, &pos);
        AICarCalcTargetBezierPos(car);
    }
    // Reaching only an intermediate line isn't success, so targetLine keeps the request; it is
    // cleared only on arrival.
    if (next.eLineType != type || next.uLineIndex != index) return 0;
    car->ai.targetLine = {PTK_AILINE_CACHED, 0};
    return 1;
}

// ---------------------------------------------------------------- per tick

void AILineCalcNearestPointsOnCurrentLines(void) {
    // The second bound keeps the loop to cars that were given records by AICarInit.
    for (s32 i = 0; i < GameGetNumCars() && i < s32(_AILine_uNumCars); i++) {
        Car_t* car = &cars[i];
        if (!_RMO_pCars[i].bIsActive || car->ai.moModel == AI_MOTION_SPLINE) continue;
        const Vec4_t pos = CarPosition(car);
        AILineCalcNearestPoint(i, PTK_AILINE_CACHED, 0, car->ai.pCurLine, &pos);
        if (!AIIsLocalHuman(car)) continue;
        // A human follows the nearer of pace line 0 and fast line 0.
        const PtkAILineT other = car->ai.pCurLine->locId.segId.lineId.eLineType == PTK_AILINE_PACE
                                     ? PTK_AILINE_FAST
                                     : PTK_AILINE_PACE;
        if (PtkGetNumLines(other) == 0) continue;
        // Works on a copy, so the current line survives if the other one turns out no better.
        AILine_t tmp = *car->ai.pCurLine;
        AILineCalcNearestPoint(i, other, 0, &tmp, &pos);
        // The other line must be more than 0.1 closer, which stops flicker between near equals: at
        // 2.00, a rival at 1.95 is ignored and one at 1.85 is taken.
        if (std::sqrt(Dist3Sq(tmp.bezierPos, &pos)) <
            std::sqrt(Dist3Sq(car->ai.pCurLine->bezierPos, &pos)) - 0.1f)
            *car->ai.pCurLine = tmp;
    }
}

// Keeps each car's reference line and updates only the point on it, spline-driven cars included.
void AILineCalcNearestPointsOnReferenceLines(void) {
    for (s32 i = 0; i < GameGetNumCars() && i < s32(_AILine_uNumCars); i++) {
        if (!_RMO_pCars[i].bIsActive) continue;
        const Vec4_t pos = CarPosition(&cars[i]);
        AILineCalcNearestPoint(i, PTK_AILINE_CACHED, 0, cars[i].ai.pRefLine, &pos);
    }
}

// ---------------------------------------------------------------- questions

u8 AILineIsCarOnLine(u32 carIndex, f32 fMaxDistance, f32 fMaxDegrees) {
    const Car_t* car = &cars[carIndex];
    const AILine_t* cur = car->ai.pCurLine;
    if (!cur || !car->pPhysObj) return 0;
    // The divisor makes 16777216 units a full turn, so a difference of 4194304 is 90 degrees.
    const f32 deg = 360.0f * f32(MathAngleDiff(car->pPhysObj->ang.vz, cur->angle)) / 16777216.0f;
    return std::fabs(cur->inOut) < fMaxDistance && deg < fMaxDegrees;
}

// Answers whether two fast lines belong to the same group for this section. On the left pattern, 1
// to 3 gives 1 and 1 to 2 gives 0. Sections matching neither pattern give 0, even for a line and
// itself.
u8 AILDoFastLinesMerge(const PtkTrackSectionInfo_t* section, AILFastLineIndex_e from, AILFastLineIndex_e to) {
    auto in = [](AILFastLineIndex_e v, std::initializer_list<s32> set) {
        for (s32 s : set)
            if (v == s) return true;
        return false;
    };
    const PtkTrackSectionE cur = section->currentSection, next = section->nextSection;
    // A straight leading into a right curve uses the grouping of a left curve, and the reverse
    // holds below.
    const bool left = cur == PTK_TRACK_SECTION_CURVE_LEFT ||
                      (cur == PTK_TRACK_SECTION_STRAIGHTAWAY && next == PTK_TRACK_SECTION_ENTER_CURVE_RIGHT);
    const bool right = cur == PTK_TRACK_SECTION_CURVE_RIGHT ||
                       (cur == PTK_TRACK_SECTION_STRAIGHTAWAY && next == PTK_TRACK_SECTION_ENTER_CURVE_LEFT);
    if (left) {
        if (in(from, {0, 1, 3})) return in(to, {0, 1, 3});
        if (in(from, {2, 4})) return in(to, {2, 4});
        return 0;
    }
    if (right) {
        if (in(from, {0, 2, 5})) return in(to, {0, 2, 5});
        if (in(from, {1, 4})) return in(to, {1, 4});
        return 0;
    }
    return 0;
}

f32 AILineGetOptimalSpeed(const LineLocId_t*) {
    // The location is ignored, so the answer is about 183.33 everywhere.
    return 125.0f * 1.4666667f;
}
