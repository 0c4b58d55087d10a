// The track map: the track's picture turned by the map angle, the start
// line and the cars' heads, later cars on top.
#include "interface/HudElements/HETrackMap.h"

#include "Maths.h"
#include "Sort.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "interface/HUDManager.h"
#include "race/teammanager.h"
#include "track/ptrack.h"

#include <cmath>

using hud::Trunc;

// Draws one map for all local players: the rotated track picture, a start line and a head per car.
// The constructor loads the map's extents and rotation from the database, and MapPoint uses them
// to turn world positions into map pixels. Render stops early if MapPoint has no usable extents,
// then uses the same angle for picture and points so that they stay aligned. Cars are sorted with
// _TrackMapComparator before drawing, since later pictures cover earlier ones.
HETrackMap::HETrackMap(s32 iNewMapWidth, s32 iNewMapHeight) {
    // Equal corners mean zero extents, so if the queries leave these values alone MapPoint returns
    // false and no map is drawn.
    s32 track = -1, ul[2] = {-1, -1}, br[2] = {-1, -1}, rot = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'PPGS'\n", &track);
    // Needs the track number fetched by the previous query as its key, so the order matters.
    VDbCompilePerformOp(
        nullptr,
        "select 'XRLT' into \x82 and 'YLUT' into \x82 and 'XRBT' into \x82 and 'YRBT' into \x82 "
        "and 'TRMT' into \x82 from 'KCRT' where 'DIRT' = \x82\n",
        &ul[0], &ul[1], &br[0], &br[1], &rot, track);
    vUpperLeftExtent = Vec2_t{f32(ul[0]), f32(ul[1])};
    vBottomRightExtent = Vec2_t{f32(br[0]), f32(br[1])};
    fMapRotation = f32(rot);
    iMapWidth = iNewMapWidth;
    iMapHeight = iNewMapHeight;
}

// A full turn is 2^24 units: a rotation of 90 degrees gives 4194304, the same as 1 << 22.
s32 HETrackMap::Angle() const {
    return Trunc(16777216.0f * fMapRotation / 360.0f);
}

bool HETrackMap::MapPoint(f32 x, f32 y, Vec2_t* out) const {
    const f32 ex = vBottomRightExtent.vx - vUpperLeftExtent.vx,
              ey = vBottomRightExtent.vy - vUpperLeftExtent.vy;
    // Guards the divisions below; on false, out is left unwritten.
    if (!(ex != 0) || !(ey != 0)) return false;
    // Scales the position into map pixels measured from the map's centre, with world y negated.
    // For x extents 0 to 1000 and width 200, x = 250 gives 50 - 100 = -50.
    const Vec2_t uv = {(x - vUpperLeftExtent.vx) / ex * f32(iMapWidth) - f32(iMapWidth / 2),
                       (-y - vUpperLeftExtent.vy) / ey * f32(iMapHeight) - f32(iMapHeight / 2)};
    Vec2Rotate(out, &uv, Angle());
    // Moves the origin back from the centre to the top-left corner; unrotated, the -50 above
    // becomes 50.
    out->vx += f32(iMapWidth / 2);
    out->vy += f32(iMapHeight / 2);
    return true;
}

namespace {

bool Human(const Car_t* c) {
    return c->db.playerId >= 0 && c->db.playerId < 4 && c->db.owner == CAR_OWNER_LOCAL;
}

TeamRelation_t Rel(const Car_t* a, const Car_t* b) {
    TeamManager* tm = TeamManager::GetInstance();
    return tm ? tm->GetRelationship(s32(a->carIndex), s32(b->carIndex)) : TEAM_RELATION_INVALID;
}

AIBehaviourE Behaviour(const Car_t* c) {
    return c->pTeamInfo ? c->pTeamInfo->eBehavior : AI_BEHAVIOR_INVALID;
}

} // namespace

// A positive result ranks a above b: humans first, then allies of a local player, rivals of
// cars[0], other cars, and slaves last.
s32 _TrackMapComparator(void* pa, void* pb) {
    Car_t* a = *static_cast<Car_t**>(pa);
    Car_t* b = *static_cast<Car_t**>(pb);
    const bool ha = Human(a), hb = Human(b);
    if (ha && !hb) return 1;
    if (hb && !ha) return -1;
    if (ha && hb) return a->db.playerId >= b->db.playerId ? -1 : 1;
    // Players are tried in order, and the first for whom exactly one of the two cars is an ally
    // decides.
    for (s32 p = 0; p < hud::NumPlayers(); p++) {
        const bool aa = Rel(a, &cars[p]) == TEAM_RELATION_ALLIES,
                   ba = Rel(b, &cars[p]) == TEAM_RELATION_ALLIES;
        if (aa && !ba) return 1;
        if (ba && !aa) return -1;
    }
    {
        const bool ra = Rel(a, &cars[0]) == TEAM_RELATION_RIVALS,
                   rb = Rel(b, &cars[0]) == TEAM_RELATION_RIVALS;
        if (ra && !rb) return 1;
        if (rb && !ra) return -1;
        if (ra && rb) return Behaviour(a) != AI_BEHAVIOR_WINNER ? -1 : 1;
    }
    const bool sa = Behaviour(a) == AI_BEHAVIOR_SLAVE, sb = Behaviour(b) == AI_BEHAVIOR_SLAVE;
    if (!sa && sb) return 1;
    if (!sb && sa) return -1;
    // The last tie-break ranks the lower driver id higher.
    return CarGetDriverID(a) >= CarGetDriverID(b) ? -1 : 1;
}

void HETrackMap::Render(PlayerIdE) {
    HUDManager* m = HUDManager::GetInstance();
    // Missing or equal extents have no map.
    Vec2_t probe;
    if (!MapPoint(0, 0, &probe)) return;
    // With one or two players everything moves 32 pixels left; picture, start line and heads must
    // all subtract the same amount.
    const s32 s = hud::NumPlayers() <= 2 ? 32 : 0;
    const s32 angle = Angle();
    DrawQuadRotated(hud::LibTexture(m->vTrackMapLib), hud::LibClut(m->vTrackMapLib), 0x96ffffff, -s, 0,
                    iMapWidth, iMapHeight, angle);
    // The start line across the first stretch of the reference line.
    const ptrack_AI_table_t* ref = PTrack_pHdr ? PTrack_pHdr->hAICurveArray[0] : nullptr;
    // Points 0 and 2 are read below, so at least three are required.
    if (ref && ref->NumCVs > 2 && ref->pCVs) {
        const Vec3_t& p0 = ref->pCVs[0];
        const Vec3_t& p2 = ref->pCVs[2];
        Vec2_t dir = {p2.vx - p0.vx, p2.vy - p0.vy};
        const f32 len = std::sqrt(dir.vx * dir.vx + dir.vy * dir.vy);
        // Coinciding points would divide by zero; the direction then simply stays zero.
        if (len > 0) {
            dir.vx /= len;
            dir.vy /= len;
        }
        Vec2_t perp;
        // A quarter turn makes the direction run across the track.
        Vec2Rotate(&perp, &dir, 1 << 22);
        Vec2_t at;
        MapPoint(p0.vx, p0.vy, &at);
        // Adds the map's own rotation to the line's and masks to 24 bits, so a negative sum wraps
        // into one full turn.
        const s32 a = (angle + (MathArcTan2(-1, 0) - MathArcTan2(perp.vy, perp.vx))) & 0xffffff;
        // Subtracting 3 and 12 centres the 6 x 24 quad on the mapped point.
        DrawQuadRotated(m->GetTexture(96), m->GetPalette(65), 0x96ffffff, Trunc(at.vx - 3) - s,
                        Trunc(at.vy - 12), 6, 24, a);
    }
    // The cars, in draw order.
    Car_t* list[CAR_MAX_CARS];
    s32 n = GameGetNumRacers();
    if (n > 12) n = 12;
    if (n < 0) n = 0;
    for (s32 i = 0; i < n; i++)
        list[i] = &cars[i];
    if (n > 1)
        SortArray(SORT_TYPE_QUICK, list, u32(n), sizeof(Car_t*), _TrackMapComparator, hud::SwapPointers,
                  nullptr, SORT_FLAG_REVERSE);
    for (s32 i = 0; i < n; i++) {
        Car_t* c = list[i];
        // A car without a physics object has no position to map.
        if (!c->pPhysObj) continue;
        const s32 d = CarGetDriverID(c);
        // The driver id indexes vTrackMapHeadLibs, so ids outside the table are skipped.
        if (d < 0 || d >= HUDManager::kDrivers) continue;
        const bool player = Human(c);
        const u32 alpha = player ? 255 : 191;
        const s32 size = player ? 35 : 28;
        Vec2_t at;
        MapPoint(c->pPhysObj->ObjPositionCopy.vx, c->pPhysObj->ObjPositionCopy.vy, &at);
        // Picture takes screen coordinates, so the anchor is added here, whereas DrawQuadRotated
        // applies it itself. The offset of 16 roughly centres both head sizes, 35 and 28.
        hud::Picture(hud::LibTexture(m->vTrackMapHeadLibs[d]), hud::LibClut(m->vTrackMapHeadLibs[d]),
                     iXPos + Trunc(at.vx) - 16 - s, iYPos + Trunc(at.vy) - 16, size, size,
                     (alpha << 24) | 0xffffff);
    }
}
