// Team and portrait elements: the one-player portraits and the badges over
// team-mates, rivals and human players' cars.
#include "interface/HudElements/HETeam.h"

#include <cmath>

#include "Sort.h"
#include "cars/car.h"
#include "interface/HUDManager.h"
#include "race/teammanager.h"

using hud::Trunc;

// Draws driver-head pictures for the one-player portraits and for badges marking other cars.
// HETeamIndicator::Render stores the viewing car in pCurrentPlayerCar, which
// _TeamIndicatorComparator reads while the list is sorted, then handles the cars one by one. A car
// whose raised point projects into the view gets a badge there; otherwise HudSideAngle turns its
// bearing into a place along the bottom edge. Both routes take the picture from Head and draw it
// through Badge, with distance controlling the opacity.
Car_t* pCurrentPlayerCar = nullptr;

// With heading (0, 1) the left axis is (-1, 0), so an offset of (-1, 0) gives 0, (0, 1) gives 90
// and (1, 0) gives 180. An offset straight behind also gives 90, because the angle is measured
// from the side axis alone.
f32 HudSideAngle(f32 dx, f32 dy, f32 fx, f32 fy) {
    const f32 lx = -fy, ly = fx;
    const f32 ll = std::sqrt(lx * lx + ly * ly), dl = std::sqrt(dx * dx + dy * dy);
    // A threat at the car (or no heading) counts as straight ahead.
    if (!(ll > 0) || !(dl > 0)) return 90;
    f32 c = (dx * lx + dy * ly) / (ll * dl);
    // Rounding can push the quotient slightly past 1 or -1, where acos would return NaN.
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    f32 a = std::acos(c) * (180.0f / 3.14159265f);
    return a < 0 ? 0 : (a > 180 ? 180 : a);
}

namespace {

// Both outputs are cleared first, so a null car or a driver id outside the table leaves a null
// texture, which callers test before reading its size.
void Head(Car_t* car, TMTexture_t** tex, TMClut_t** pal) {
    *tex = nullptr;
    *pal = nullptr;
    if (!car) return;
    const s32 d = CarGetDriverID(car);
    if (d < 0 || d >= HUDManager::kDrivers) return;
    const TMTexLib_t& lib = HUDManager::GetInstance()->vDriverHeadTexLibs[d];
    *tex = hud::LibTexture(lib);
    *pal = hud::LibClut(lib);
}

void DrawHead(Car_t* car, s32 x, s32 y, f32 s) {
    TMTexture_t* tex;
    TMClut_t* pal;
    Head(car, &tex, &pal);
    if (tex)
        hud::Picture(tex, pal, x, y, Trunc(f32(tex->uWidth) * s), Trunc(f32(tex->uHeight) * s), 0xffffffff);
}

bool Human(const Car_t* c) {
    return c->db.playerId >= 0 && c->db.playerId < 4 && c->db.owner == CAR_OWNER_LOCAL;
}

// Without a team manager or with a null car the result is TEAM_RELATION_INVALID, which matches
// neither the ally nor the rival tests.
TeamRelation_t Rel(const Car_t* a, const Car_t* b) {
    TeamManager* tm = TeamManager::GetInstance();
    return (tm && a && b) ? tm->GetRelationship(s32(a->carIndex), s32(b->carIndex)) : TEAM_RELATION_INVALID;
}

AIBehaviourE Behaviour(const Car_t* c) {
    return c->pTeamInfo ? c->pTeamInfo->eBehavior : AI_BEHAVIOR_INVALID;
}

// Ground-plane distance. Neither distance helper checks pPhysObj;
// DrawIndicatorForPlayerCarOnOtherCar does so before any of them runs.
f32 Dist2(const Car_t* a, const Car_t* b) {
    const Vec4_t &p = a->pPhysObj->ObjPositionCopy, &q = b->pPhysObj->ObjPositionCopy;
    return std::sqrt((p.vx - q.vx) * (p.vx - q.vx) + (p.vy - q.vy) * (p.vy - q.vy));
}
f32 Dist3(const Car_t* a, const Car_t* b) {
    const Vec4_t &p = a->pPhysObj->ObjPositionCopy, &q = b->pPhysObj->ObjPositionCopy;
    return std::sqrt((p.vx - q.vx) * (p.vx - q.vx) + (p.vy - q.vy) * (p.vy - q.vy) +
                     (p.vz - q.vz) * (p.vz - q.vz));
}

// Packs the team colour as 0xRRGGBB with the top byte clear for the caller's alpha; a car without
// a team gets white.
u32 TeamRgb(const Car_t* c) {
    if (!c->pTeamInfo) return 0xffffff;
    const Color& t = c->pTeamInfo->teamColor;
    return (u32(t.mRed) << 16) | (u32(t.mGreen) << 8) | u32(t.mBlue);
}

// The frame in the team colour, then the head over it.
void Badge(HUDElement* e, Car_t* car, s32 x0, s32 y0, s32 w, s32 h, u32 a) {
    TMTexture_t* tex;
    TMClut_t* pal;
    Head(car, &tex, &pal);
    if (!tex) return;
    // The frame is larger than the head and starts lower: for a 40 x 40 head it is 60 x 54 and
    // begins 18 pixels further down. It must be drawn first or it would cover the head.
    hud::Picture(21, e->iXPos + x0, e->iYPos + Trunc(f32(y0) + 0.45f * f32(h)), Trunc(1.5f * f32(w)),
                 Trunc(1.35f * f32(h)), ((a & 0xff) << 24) | TeamRgb(car));
    hud::Picture(tex, pal, e->iXPos + x0, e->iYPos + y0, w, h, ((a & 0xff) << 24) | 0xffffff);
}

} // namespace

// ---------------------------------------------------------------- portraits

void HEHeadBackdrops::Render(PlayerIdE) {
    if (hud::NumPlayers() != 1) return;
    hud::Picture(58, iXPos + 20, iYPos + 15, Trunc(hud::Width(58)), Trunc(hud::Height(58)), 0xffffffff);
}

void HEPlayerPortrait::Render(PlayerIdE p) {
    if (hud::NumPlayers() != 1) return;
    DrawHead(hud::PlayerCar(p), iXPos + 28, iYPos, 1.2f);
}

void HEAllyPortrait::Render(PlayerIdE p) {
    if (hud::NumPlayers() != 1) return;
    const s32 ally = hud::AllyIndex(p);
    // Without a team-mate there is no portrait.
    if (ally < 0 || ally >= CAR_MAX_CARS) return;
    DrawHead(&cars[ally], iXPos + 39, iYPos + 69, 0.9f);
}

// ---------------------------------------------------------------- team indicator

s32 _TeamIndicatorComparator(void* pa, void* pb) {
    // The array holds car pointers, so each argument points to a pointer and needs one more
    // dereference.
    Car_t* a = *static_cast<Car_t**>(pa);
    Car_t* b = *static_cast<Car_t**>(pb);
    // The sort passes only the two elements, so the viewing car has to come from the global, set
    // before sorting.
    const TeamRelation_t ra = Rel(a, pCurrentPlayerCar), rb = Rel(b, pCurrentPlayerCar);
    if (ra == TEAM_RELATION_ALLIES) return 1;
    if (rb == TEAM_RELATION_ALLIES) return -1;
    const bool ha = Human(a), hb = Human(b);
    if (ha && !hb) return 1;
    if (hb && !ha) return -1;
    // The lower player id ranks higher: ids 0 and 1 give 1, ids 1 and 0 give -1.
    if (ha && hb) return a->db.playerId >= b->db.playerId ? -1 : 1;
    const bool xa = ra == TEAM_RELATION_RIVALS, xb = rb == TEAM_RELATION_RIVALS;
    if (xa && !xb) return 1;
    if (xb && !xa) return -1;
    if (xa && xb) return Behaviour(a) != 0 ? -1 : 1;
    const bool sa = Behaviour(a) == AI_BEHAVIOR_SLAVE, sb = Behaviour(b) == AI_BEHAVIOR_SLAVE;
    if (!sa && sb) return 1;
    if (!sb && sa) return -1;
    return CarGetDriverID(a) >= CarGetDriverID(b) ? -1 : 1;
}

void HETeamIndicator::Render(PlayerIdE p) {
    Car_t* me = hud::PlayerCar(p);
    // Stored before the null test, so the global never keeps the car of a previously drawn player.
    pCurrentPlayerCar = me;
    if (!me) return;
    Car_t* list[CAR_MAX_CARS];
    u32 n = 0;
    const s32 racers = GameGetNumRacers();
    // The second bound keeps both cars[] and the local list within CAR_MAX_CARS whatever the racer
    // count says.
    for (s32 i = 0; i < racers && i < CAR_MAX_CARS; i++)
        if (&cars[i] != me) list[n++] = &cars[i];
    if (n > 1)
        SortArray(SORT_TYPE_QUICK, list, n, sizeof(Car_t*), _TeamIndicatorComparator, hud::SwapPointers,
                  nullptr, SORT_FLAG_REVERSE);
    for (u32 i = 0; i < n; i++)
        DrawIndicatorForPlayerCarOnOtherCar(me, list[i]);
}

void HETeamIndicator::DrawIndicatorForPlayerCarOnOtherCar(Car_t* me, Car_t* car) {
    if (!me || !car || !me->pPhysObj || !car->pPhysObj) return;
    const f32 d = Dist2(me, car);
    // Height of the badge point above the car, growing linearly between distances 10 and 200: at
    // 105 it is 8.7 + 5.3 * 95 / 190 = 11.35.
    const f32 dz = d < 10 ? 8.7f : (d > 200 ? 14.0f : 8.7f + 5.3f * (d - 10) / 190);
    const Vec4_t& pos = car->pPhysObj->ObjPositionCopy;
    Vec4_t point = {pos.vx, pos.vy, pos.vz + dz, 1};
    const PlayerIdE player = PlayerIdE(me->db.playerId);
    Vec2_t at;
    if (HUDManager::GetInstance()->FindHUDPosition(&at, player, &point, nullptr)) {
        RenderIndicator(at, player, me, car);
        return;
    }
    s32 vx, vy, vw, vh;
    hud::Viewport(player, &vx, &vy, &vw, &vh);
    const Vec4_t& mine = me->pPhysObj->ObjPositionCopy;
    const Vec4_t& f = me->pPhysObj->ForwardDirCopy;
    const f32 angle = HudSideAngle(pos.vx - mine.vx, pos.vy - mine.vy, f.vx, f.vy);
    // Maps 0-180 degrees onto the viewport width less 8 pixels at each side. With vx 0 and vw 608,
    // 90 degrees lands at 8 + 592 / 2 = 304.
    const f32 sx = f32(vx + 8) + f32((vx + vw - 8) - (vx + 8)) * angle / 180;
    const f32 sy = f32(vy + vh) + hud::ByPlayers(-10, -7, 0);
    RenderOOBIndicator(Vec2_t{sx, sy}, vx, vw, player, me, car);
}

void HETeamIndicator::RenderIndicator(Vec2_t at, PlayerIdE, Car_t* me, Car_t* car) {
    const TeamRelation_t r = Rel(car, me);
    // Other cars are marked only when allied, rival or carrying a player id from 0 to 3.
    if (r != TEAM_RELATION_ALLIES && r != TEAM_RELATION_RIVALS &&
        !(car->db.playerId >= 0 && car->db.playerId < 4))
        return;
    TMTexture_t* tex;
    TMClut_t* pal;
    Head(car, &tex, &pal);
    if (!tex) return;
    const f32 d = Dist3(me, car);
    // Fades with distance: 100 gives 225 - 110 = 115, and from 200 onwards it stays at 5, so the
    // badge never vanishes completely.
    const s32 a = d <= 200 ? Trunc(225 - 220 * f32(Trunc(d)) / 200) : 5;
    f32 s = 1 - d / 200;
    // The floor takes over beyond distance 150; the negated comparison also catches NaN.
    if (!(s >= 0.25f)) s = 0.25f;
    s *= hud::ByPlayers(0.7f, 0.6f, 0.5f);
    const f32 W = f32(tex->uWidth), H = f32(tex->uHeight);
    const s32 w = Trunc(W * s), h = Trunc(H * s);
    // Centres the head horizontally and lifts it by its full scaled height, so its lower edge
    // rests on the projected point.
    const s32 x0 = Trunc(at.vx - 0.5f * W * s), y0 = Trunc(at.vy - 0.5f * H * s - 0.5f * f32(h));
    Badge(this, car, x0, y0, w, h, u32(a));
}

void HETeamIndicator::RenderOOBIndicator(Vec2_t at, s32 iHUDPosX, s32 iHUDWidth, PlayerIdE, Car_t* me,
                                         Car_t* car) {
    const f32 d = Dist3(me, car);
    // Compares squares, so the cut-off is a distance of 200.
    if (d * d >= 40000) return;
    TMTexture_t* tex;
    TMClut_t* pal;
    Head(car, &tex, &pal);
    if (!tex) return;
    const u8 a = _CalculateOOBIndicatorAlpha(at, iHUDPosX, iHUDWidth, me, car);
    const f32 s = hud::ByPlayers(0.7f, 0.6f, 0.5f);
    const s32 W = s32(tex->uWidth), H = s32(tex->uHeight);
    const s32 w = Trunc(f32(W) * s), h = Trunc(f32(H) * s);
    const s32 x0 = Trunc(at.vx - f32(W / 2)), y0 = Trunc(at.vy - f32(H / 2) - 0.5f * f32(h));
    Badge(this, car, x0, y0, w, h, a);
}

u8 HETeamIndicator::_CalculateOOBIndicatorAlpha(Vec2_t at, s32 iHUDPosX, s32 iHUDWidth, Car_t* me,
                                                Car_t* car) {
    const f32 d = Dist3(me, car);
    // Opaque below 20, then falling linearly to 0 at 200: distance 110 gives 255 - 127.5,
    // truncated to 127.
    s32 a = d < 20 ? 255 : (d <= 200 ? Trunc(255 - 255 * f32(Trunc(d) - 20) / 180) : 0);
    // Full strength is kept only in the middle third, x 202 to 405 for a viewport 608 wide
    // starting at 0.
    if (at.vx >= f32(iHUDPosX + iHUDWidth / 3) && at.vx <= f32(iHUDPosX + 2 * iHUDWidth / 3)) return u8(a);
    if (a != 0) {
        a /= 10;
        // Towards the sides a tenth remains, so 127 becomes 12. A value such as 5 would divide to
        // 0 and is raised to 10, while an alpha already 0 stays 0.
        if (a == 0) a = 10;
    }
    return u8(a);
}
