// The track queries that reach other subsystems: the ground height and the
// starting grid (physics line queries, the AI's nearest points), a car's
// race distance and reference in-outs (race monitor, AI part), the slice
// visibility hook and the lap position of a point.
#include <cmath>

#include "ai/aicar.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

constexpr f32 kLongGridDistance = 25.0f; // ft between rows
constexpr f32 kLatGridDistance = 15.0f;  // ft either side of the pace line on a race grid
constexpr f32 kGridProbeAbove = 100.0f;  // LINE_TRACK_Z_COLLISION_MAX
constexpr f32 kGridProbeLength = 500.0f; // down to 400 ft below the point
constexpr f32 kAltStartHeight = 200.0f;
constexpr f32 kAltLookDown = 500.0f;

// Lateral offsets of the players abreast on a grid that is not a race's.
constexpr f32 kPlayerOffsets[4][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},
    {-8.0f, 8.0f, 0.0f, 0.0f},
    {0.0f, -16.0f, 16.0f, 0.0f},
    {-6.0f, 6.0f, -20.0f, 20.0f},
};

s32 CarIndex(const Car_t* car) {
    return s32(car->carIndex);
}

// Flattened to the ground plane and made unit; a zero vector stays zero.
void Flatten(Vec2_t* v) {
    const f32 len = std::sqrt(v->vx * v->vx + v->vy * v->vy);
    if (len > 0.0f) {
        v->vx /= len;
        v->vy /= len;
    }
}

// z of the ground below (x, y) from `from` down by `length`; false on a miss.
bool Probe(f32 x, f32 y, f32 fromZ, f32 length, u8 ignoreWalls, f32* z) {
    PhysicsManager* pm = PhysicsManager::GetInstance();
    if (!pm) return false;
    Vec3_t start{x, y, fromZ}, end{x, y, fromZ - length};
    LineQueryResult r;
    if (!pm->LineQuery(&start, &end, &r, 0, nullptr, 1, 0, ignoreWalls)) return false;
    *z = r.mPosition.vz;
    return true;
}

bool IsGridEvent(EventTypeE type) {
    return type == EVENTTYPE_RACE || type == EVENTTYPE_RACE_REVERSE || type == EVENTTYPE_BESTLAP ||
           type == EVENTTYPE_BESTLAP_REVERSE || type == EVENTTYPE_TEAMBESTLAP ||
           type == EVENTTYPE_TEAMBESTLAP_REVERSE;
}

} // namespace

f32 PtkGetAlt(PTrackLoc_t*, Vec3_t* point) {
    f32 z = 0.0f;
    return Probe(point->vx, point->vy, kAltStartHeight, kAltLookDown, 0, &z) ? z : 0.0f;
}

// Rows from the first grid slot back along the nearest pace line, each
// position dropped to the ground. Only the grid array's slots are written.
void _PTrackGenerateStartingGridPositions(ptrack_t* hdr) {
    if (!hdr || hdr->NumIntroPos == 0) return;
    const EventManager* em = EventManager::sEventManagerInstance;
    const EventTypeE type = em ? em->mEventType : EVENTTYPE_RACE;
    const bool grid = IsGridEvent(type);
    const bool reverse = type != EVENTTYPE_INVALID && (s32(type) & 1);

    const Vec3_t& first = hdr->pCarIntroPos[0].Pos;
    Vec4_t search{first.vx, first.vy, first.vz, 0.0f};
    if (reverse) {
        const Vec3_t& cv0 = hdr->hAICurveArray[PTK_AILINE_PACE]->pCVs[0];
        search.vx = first.vx + 2.0f * (cv0.vx - first.vx);
        search.vy = first.vy + 2.0f * (cv0.vy - first.vy);
        search.vz = first.vz + 2.0f * (cv0.vz - first.vz);
    }
    const u32 rows = grid ? hdr->NumIntroPos : 1;
    s32 perRow = 1;
    if (!grid) {
        perRow = GameGetNumPlayers();
        if (perRow < 1) return;
        if (perRow > 4) perRow = 4;
    }
    for (u32 r = 0; r < rows; ++r) {
        AILine_t line{};
        AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &line, &search);
        Vec3_t base{line.bezierPos.vx, line.bezierPos.vy, line.bezierPos.vz};
        Vec2_t fwd = line.fwdVec, lat = line.latVec;
        if (r == 0) {
            // A first slot at or past the line would start row 0 ahead of it
            // (and give that car an extra lap): start 25 ft behind the line.
            const LineSegId_t& at = line.locId.segId;
            if (PtkGetLapPos(at.lineId.eLineType, at.uSegIndex, line.locId.fT) < 0.5f) {
                LineLocId_t lineStart{{at.lineId, 0}, 0.0f}, behind;
                f32 moved;
                LineTravel(&lineStart, -kLongGridDistance, &behind, &moved);
                LineGetPos(&behind, &base);
                s32 yaw;
                LineGetYawAndVectors(&behind, &yaw, &fwd, &lat);
            }
        }
        Flatten(&fwd);
        Flatten(&lat);
        search =
            Vec4_t{base.vx - kLongGridDistance * fwd.vx, base.vy - kLongGridDistance * fwd.vy, base.vz, 0.0f};
        for (s32 c = 0; c < perRow; ++c) {
            const u32 slot = r + u32(c);
            if (slot >= hdr->NumIntroPos) break;
            const f32 offset =
                grid ? (r % 2 == 0 ? -kLatGridDistance : kLatGridDistance) : kPlayerOffsets[perRow - 1][c];
            ptrack_car_pos_t& p = hdr->pCarIntroPos[slot];
            const f32 x = base.vx + offset * lat.vx, y = base.vy + offset * lat.vy;
            f32 z = p.Pos.vz; // a probe that misses keeps the stored height
            Probe(x, y, base.vz + kGridProbeAbove, kGridProbeLength, 1, &z);
            p.Pos = Vec3_t{x, y, z};
            p.OrientX = Vec3_t{lat.vx, lat.vy, 0.0f};
        }
    }
}

f32 PtkGetCarRaceDistanceTravelled(Car_t* car) {
    const s16 lap = RMOGetLapNum(CarIndex(car));
    if (lap < 1) return 0.0f;
    const LineLocId_t& loc = car->ai.pCurLine->locId;
    return f32(lap - 1) * PtkGetTrackLength() + PtkGetLengthFromStart(loc.segId.lineId.eLineType,
                                                                      loc.segId.lineId.uLineIndex,
                                                                      loc.segId.uSegIndex, loc.fT);
}

// The curbs at the car's current line location, from that line's own curb
// samples, so they share the in-out measure of the car's extents (the
// reference line's, read beside a fast line, put a car on the apron on the
// road by that line's offset).
void PtkGetAIReferenceInOuts(Car_t* car) {
    const LineLocId_t& loc = car->ai.pCurLine->locId;
    const LineId_t& id = loc.segId.lineId;
    const f32 inner =
        PtkGetInsideAICurbInOutRelativeToLine(id.eLineType, id.uLineIndex, loc.segId.uSegIndex, loc.fT);
    const f32 outer =
        PtkGetOutsideAICurbInOutRelativeToLine(id.eLineType, id.uLineIndex, loc.segId.uSegIndex, loc.fT);
    const s32 index = CarIndex(car);
    RMOSetCarInnerCurbInOut(index, inner);
    RMOSetCarOuterCurbInOut(index, outer);
    car->ai.innerApronInOut = inner;
    car->ai.insideWallInOut = inner;
    car->ai.outerApronInOut = outer;
    car->ai.outsideWallInOut = outer;
}

void PtkUpdateSliceVisInfo(void) {
    LLPtkUpdateSliceVisInfo();
}

f32 TrackGetLapPosition(s32 carIndex, const Vec4_t* point) {
    AILine_t line{};
    AILineCalcNearestPoint(carIndex, PTK_AILINE_PACE, 0, &line, point);
    return PtkGetLapPos(line.locId.segId.lineId.eLineType, line.locId.segId.uSegIndex, line.locId.fT);
}
