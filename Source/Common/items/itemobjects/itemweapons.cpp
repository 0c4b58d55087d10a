// The thrown weapons (see itemweapons.h).
#include "items/itemobjects/itemweapons.h"

#include <cmath>

#include "Maths.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "entities/entityutil.h"
#include "interface/HUDManager.h"
#include "items/itemobjects/weaponentities.h"
#include "mathbasic/mathbasic.h"
#include "mathbasic/random.h"
#include "objects/gameobjectmanager.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"
#include "track/ptrack.h"

namespace {
enum : s32 { kSoundRocket = 3, kSoundSlickLands = 5, kSoundSlickHit = 6, kSoundBoom = 8 };
using TP = TallyPoints;

Orient3_t ZUp(const Orient3_t& yUp) {
    Orient3_t o;
    OrientFromYUpToZUp(&yUp, &o);
    return o;
}

// Places a new thrown entity at the car; null (entity deleted) when it
// cannot be placed.
template <class E> E* Place(E* e, const char* name, Car_t* car, Vec4_t pos, Orient3_t orient) {
    if (!e) return nullptr;
    if (!GameObjectManager::GetInstance()->SetupEntityInstance(e, name, pos, orient)) {
        GameObjDeleteEntity(e);
        return nullptr;
    }
    e->SetThrowingCar(car);
    e->mIsPermanent = 0;
    return e;
}

// The launch: from the car, at the item's angle up from its forward (or
// backward) axis, at the item's speed.
void Launch(GameEntity* e, Car_t* car, u8 forward, f32 fwdDeg, f32 fwdSpeed, f32 backDeg, f32 backSpeed) {
    const f32 deg = forward ? fwdDeg : backDeg;
    // Angles are whole numbers with 16777216 to a full turn, so 15 degrees becomes about 699050.
    const s32 a = EntityTruncate(16777216.0f * deg / 360.0f);
    // The backward throw negates the cosine but not the sine, so both directions still leave the
    // car upwards.
    const f32 y = forward ? MathCos(a) : -MathCos(a), z = MathSin(a);
    const Mat_t& m = car->pPhysObj->OrientPos;
    // Elements 1, 5, 9 hold the car's forward axis and 2, 6, 10 its up axis in world space. The
    // sideways axis drops out because the launch has no component along it.
    Vec3_t w = {m.m[1] * y + m.m[2] * z, m.m[5] * y + m.m[6] * z, m.m[9] * y + m.m[10] * z};
    Vec3Normalize(&w, &w);
    const f32 speed = forward ? fwdSpeed : backSpeed;
    const Vec4_t v = {w.vx * speed, w.vy * speed, w.vz * speed, 0.0f};
    if (PhysRep* rep = e->GetPhysRep()) rep->SetLinearVel(&v);
}

// The position comes back through pos. The returned orientation is level and ignores how the car
// is turned, so the direction of the throw comes from Launch alone.
Orient3_t StartPose(Car_t* car, Vec4_t* pos) {
    *pos = car->pPhysObj->ObjPositionCopy;
    return ZUp(Orient3_t{0, 0, 0});
}

// Squared distance, which saves a square root; callers must compare it with a squared radius.
f32 Dist2(const Vec4_t& a, const Vec4_t& b) {
    const f32 dx = a.vx - b.vx, dy = a.vy - b.vy, dz = a.vz - b.vz;
    return dx * dx + dy * dy + dz * dz;
}

// A slide of 167 to 666 ms.
u32 SlideMs() {
    const f32 r = f32(Rand32(100));
    // Dividing by 99 lets the highest roll reach the full range: a roll of 0 gives 167, 50 gives
    // 419 and 99 gives 666.
    return u32(EntityTruncate(r / 99.0f * 499.0f + 167.0f));
}
} // namespace

// ---------------------------------------------------------------- oil slick

void ItemOilSlick::Start(Car_t* car, u8 forward) {
    // Kept on the item because the slick that replaces the container has to be given the same
    // thrower again.
    pThrowCar = car;
    Vec4_t pos;
    const Orient3_t o = StartPose(car, &pos);
    pEntity = Place(new OilSlickEntity(OilSlickEntity::DO_NOT_SHOW_TRANSITION_PARTICLES), "oil_container",
                    car, pos, o);
    // Place has already deleted an entity it could not set up, so marking the item done is all
    // that remains.
    if (!pEntity) {
        mbDone = 1;
        return;
    }
    Launch(pEntity, car, forward, 15.0f, 5.5f, 5.0f, 1.0f);
    pEntity->EnableAnimation(0);
}

// Runs each tick in two stages. The container flies until it touches the track and is swapped for
// a slick; then the first car touched is put through a chain of timed slides. A container that
// strikes a car before landing starts the slides too.
void ItemOilSlick::Process() {
    if (!pEntity) {
        mbDone = 1;
        return;
    }
    // Expiry ends the item while nothing has been hit. After a hit the entity is inactive, so
    // running out of lifetime no longer cuts the slides short.
    if (pEntity->bQueuedForDelete && pEntity->IsActive()) {
        mbDone = 1;
        return;
    }
    Car_t* hit = pEntity->HasCollidedWithCar();
    if (bSwap && pEntity->HasCollidedWithTrack()) {
        // The container lands: the slick takes its place.
        Vec4_t pos = pEntity->GetPos();
        // The pose must be copied out before the delete, since the slick is placed from it.
        Orient3_t o = pEntity->GetOrient();
        GameObjDeleteEntity(pEntity);
        pEntity = Place(new OilSlickEntity(OilSlickEntity::SHOW_TRANSITION_PARTICLES), "oilslick", pThrowCar,
                        pos, o);
        // Cleared even when placing the slick failed, so the swap cannot run a second time.
        bSwap = 0;
        ItemSoundAt(kSoundSlickLands, pos);
        if (!pEntity) {
            mbDone = 1;
            return;
        }
    }
    if (!hit) return;
    CarItem_t* it = hit->pItems;
    // Tested on every tick after contact, not just the first: a car that becomes protected in
    // mid-slide has its effect cleared and the item ends. The counter award is given for the
    // off-road wheels, not for other reasons a car is unaffected.
    if (it->bOffroadWheelsPowerup || !ItemCarIsAffected(hit)) {
        it->bOilSlickEffect = 0;
        if (it->bOffroadWheelsPowerup) TP::Award(hit, TP::TALLY_POINT_OILSLICK_COUNTER);
        mbDone = 1;
        return;
    }
    // An inactive slick ignores further contacts, which ties it to the first car until the item
    // ends.
    pEntity->SetActive(false);
    const u32 now = ItemNowMs();
    // Zero means no slide has begun, so the awards, hit event, sound and particles below happen
    // once per item.
    if (uTimer == 0) {
        // With no thrower the relation falls back to neutral, which also keeps a null car out of
        // the awards.
        const s32 rel = pThrowCar ? ItemRelation(pThrowCar, hit) : TEAM_RELATION_NEUTRAL;
        if (rel == TEAM_RELATION_RIVALS) TP::Award(pThrowCar, TP::TALLY_POINT_RIVAL_OILSLICK);
        if (rel == TEAM_RELATION_ALLIES) TP::Award(pThrowCar, TP::TALLY_POINT_TEAMMATE_OILSLICK);
        // uTimer holds the time at which the current slide ends.
        uTimer = now + SlideMs();
        it->bOilSlickEffect = 1;
        TriggerHitByItemEvent(hit);
        ItemSoundAt(kSoundSlickHit, pEntity->GetPos());
        bSlideRight = Rand32(2) != 0;
        ItemCarParticles(hit, 1, EVENT_CARPARTICLES_OILSLICK, 2);
        ItemCarParticles(hit, 1, EVENT_CARPARTICLES_OILSLICK, 3);
    } else if (uTimer < now) {
        uTimer = now + SlideMs();
        uCurrWobble++;
        bSlideRight = !bSlideRight;
        // The count rises as a slide runs out, so the fifth expiry ends the item. Five slides last
        // from about 835 ms (5 x 167) to 3330 ms (5 x 666).
        if (uCurrWobble >= 5) {
            it->bOilSlickEffect = 0;
            mbDone = 1;
        }
    }
    // Written again every tick to hold the car in the slide. This also happens on the final tick,
    // because uTimer was just moved forward, so Shutdown has to put the motion state back.
    if (uTimer > now && hit->pPhysics) {
        hit->pPhysics->mMotionState = POWERSLIDING;
        hit->pPhysics->mSlideDirection = bSlideRight ? MOTION_RIGHT : MOTION_LEFT;
    }
}

// Undoes on the struck car what Process switched on. The car is read from the entity, so this must
// come before the delete; a second call finds pEntity null and does nothing.
void ItemOilSlick::Shutdown() {
    if (!pEntity) return;
    if (Car_t* hit = pEntity->HasCollidedWithCar()) {
        ItemCarParticles(hit, 0, EVENT_CARPARTICLES_OILSLICK, 2);
        ItemCarParticles(hit, 0, EVENT_CARPARTICLES_OILSLICK, 3);
        if (hit->pPhysics) hit->pPhysics->mMotionState = NORMAL;
        // A slick ended mid-slide (a full ring of items displaces it) would
        // leave the car steering as on oil for ever.
        if (uTimer != 0 && hit->pItems) hit->pItems->bOilSlickEffect = 0;
    }
    GameObjDeleteEntity(pEntity);
    pEntity = nullptr;
}

// ---------------------------------------------------------------- boomstick

void ItemBoomstick::Start(Car_t* car, u8 forward) {
    pThrowCar = car;
    Vec4_t pos;
    const Orient3_t o = StartPose(car, &pos);
    BoomstickEntity* e = Place(new BoomstickEntity, "boomstick", car, pos, o);
    // The entity must also answer to its own type code. pEntity is set after this test, so Process
    // and the destructor cannot meet a deleted pointer.
    if (!e || !e->GetVoidInterfaceFromType(EntityCode("BSTK"))) {
        if (e) GameObjDeleteEntity(e);
        mbDone = 1;
        return;
    }
    pEntity = e;
    Launch(pEntity, car, forward, 13.0f, 6.0f, 5.0f, 1.0f);
}

// The two entity pointers tell the stage: pEntity set means the boomstick is still in flight,
// pExplosionEntity alone means the blast is growing, and neither means the item is done.
void ItemBoomstick::Process() {
    if (mbDone) return;
    const u32 now = ItemNowMs();
    if (pEntity) {
        // A boomstick that expires in the air ends without a blast; one that has touched the track
        // still goes on to explode.
        if (pEntity->bQueuedForDelete && !pEntity->HasCollidedWithTrack()) {
            mbDone = 1;
            return;
        }
        if (uTimer == 0 && pEntity->HasCollidedWithTrack()) uTimer = now;
        if (pExplosionEntity) return;
        // The comparison is strict, so a landing explodes on a later tick than the one that noted
        // it: noted at 1000 ms, it fails at 1000 and passes at 1016. Contact with a car explodes
        // at once.
        if ((uTimer && uTimer < now) || pEntity->HasCollidedWithCar()) {
            Vec4_t pos = pEntity->GetPos();
            Orient3_t o = ZUp(Orient3_t{0, 0, 0});
            ExplosionEntity* x = new ExplosionEntity(1);
            if (x &&
                !GameObjectManager::GetInstance()->SetupEntityInstance(x, "boomstick_explosion", pos, o)) {
                GameObjDeleteEntity(x);
                x = nullptr;
            }
            // The blast has taken its position by now, so the boomstick can go. Clearing pEntity
            // moves Process on to the blast stage from the next tick.
            GameObjDeleteEntity(pEntity);
            pEntity = nullptr;
            // Without its blast the boomstick has nothing left to do.
            if (!x) {
                mbDone = 1;
                return;
            }
            pExplosionEntity = x;
            ItemSoundAt(kSoundBoom, pExplosionEntity->GetPos());
            uExplosionTimer = now + 500;
            fExplosionRadius = 20.0f;
        }
        return;
    }
    if (!pExplosionEntity) {
        mbDone = 1;
        return;
    }
    if (uExplosionTimer < now) {
        pExplosionEntity->SetActive(false);
        GameObjDeleteEntity(pExplosionEntity);
        pExplosionEntity = nullptr;
        mbDone = 1;
        return;
    }
    // An inactive blast neither hits nor grows, though its 500 ms keep running.
    if (!pExplosionEntity->IsActive()) return;
    const Vec4_t at = pExplosionEntity->GetPos();
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        Car_t* car = ItemRacer(i);
        // Skipping cars that are already flipping keeps a car that stays inside the blast from
        // being flipped and counted again on the following ticks.
        if (car == pThrowCar || !car->pPhysObj || car->pPhysics->mIsFlipping) continue;
        if (!(Dist2(car->pPhysObj->ObjPositionCopy, at) < fExplosionRadius * fExplosionRadius)) continue;
        const s32 rel = pThrowCar ? ItemRelation(pThrowCar, car) : TEAM_RELATION_NEUTRAL;
        // Allies are not flipped and do not add to the hit totals.
        if (rel == TEAM_RELATION_ALLIES) {
            // Every tick the ally stays in the blast.
            TP::Award(pThrowCar, TP::TALLY_POINT_TEAMMATE_BOOMSTICK);
            continue;
        }
        TriggerHitByItemEvent(car);
        CarFlip(car);
        ItemCarParticles(car, 1, EVENT_CARPARTICLES_GENERIC_COLLISION);
        // This total includes rivals, so one rival and one neutral car make two cars hit and one
        // rival hit.
        iNumCarsHit++;
        if (rel == TEAM_RELATION_RIVALS) iNumRivalsHit++;
        if (car->pEntity) car->pEntity->AttackResponse(pThrowCar);
    }
    // Grows after the test, so the first check uses exactly 20 ft and the next 21.33. Over 500 ms
    // at 60 ticks a second it gains about 40 ft and ends near 60.
    fExplosionRadius += PER_TICK_RADIUS_INCREASE;
}

// Awards wait until here because the totals are final once the blast is over.
ItemBoomstick::~ItemBoomstick() {
    if (pThrowCar) {
        // At most one award is given, best first. Two rivals earn the rival double; one rival and
        // one neutral car earn the plain double, not the single rival award; one neutral car alone
        // earns nothing.
        if (iNumRivalsHit >= 2)
            TP::Award(pThrowCar, TP::TALLY_POINT_RIVAL_BOOMSTICK_X2);
        else if (iNumCarsHit >= 2)
            TP::Award(pThrowCar, TP::TALLY_POINT_BOOMSTICK_X2);
        else if (iNumRivalsHit == 1)
            TP::Award(pThrowCar, TP::TALLY_POINT_RIVAL_BOOMSTICK);
    }
    // The cars that were hit are not remembered, so the effect is switched off for every racer.
    for (s32 i = 0; i < ItemNumRacers(); i++)
        ItemCarParticles(ItemRacer(i), 0, EVENT_CARPARTICLES_GENERIC_COLLISION);
    // Covers an item destroyed before its blast began or finished.
    if (pEntity) GameObjDeleteEntity(pEntity);
    if (pExplosionEntity) GameObjDeleteEntity(pExplosionEntity);
}

// ---------------------------------------------------------------- rocket

void ItemBottleRocket::Start(Car_t* car, u8 forward) {
    Vec4_t zero = {0, 0, 0, 1};
    Orient3_t none = {0, 0, 0};
    BottleRocketEntity* e = Place(new BottleRocketEntity, "missile", car, zero, none);
    // A rocket needs a line to follow, so a car without a current line cannot fire one. The entity
    // sits at the origin until its real pose is set at the end of Start.
    if (!e || !e->GetVoidInterfaceFromType(EntityCode("BNCE")) || !car->ai.pCurLine) {
        if (e) GameObjDeleteEntity(e);
        mbDone = 1;
        return;
    }
    pEntity = e;
    // Fallback in case the car proves to be off the road below.
    rocketLineLocId = car->ai.pCurLine->locId;
    curInOut = car->ai.pCurLine->inOut;
    Vec4_t dir = car->pPhysObj->ForwardDirCopy;
    initialTravelDist = BOTTLEROCKET_INITIAL_SPEED;
    finalTravelDist = BOTTLEROCKET_SPEED;
    if (!forward) {
        // A backward shot flips the direction and both distances. The minus sign later makes
        // LineTravel run against the line, while steps that need a plain length take the absolute
        // value.
        dir = Vec4_t{-dir.vx, -dir.vy, -dir.vz, dir.vw};
        initialTravelDist = -initialTravelDist;
        finalTravelDist = -finalTravelDist;
    }
    currentTravelDist = initialTravelDist;
    uSpeedInterpolationStartTime = ItemNowMs();
    // 0x400000 is a quarter turn, and the mask wraps the sum into one full turn: a heading along
    // negative y, three quarters of a turn, comes out as 0.
    const Orient3_t o = {MathArcCos(dir.vz), 0, (MathArcTan2(dir.vy, dir.vx) + 0x400000) & 0xFFFFFF};
    // The pace line when the car is on the road; its line changes leave its
    // target line as they found it.
    const PtkAILineT was = car->ai.pCurLine->locId.segId.lineId.eLineType;
    const s32 idx = s32(car->carIndex);
    AILineAttemptLineChange(car, PTK_AILINE_PACE, 0);
    PtkGetAIReferenceInOuts(car);
    RMOComputeCarExtents(idx);
    // True when any part of the car's width lies between the curbs. With curbs at -20 and 20, a
    // car spanning 18 to 24 still counts.
    if (RMOGetCarOutExtent(idx) > RMOGetCarInnerCurbInOut(idx) &&
        RMOGetCarInExtent(idx) < RMOGetCarOuterCurbInOut(idx)) {
        rocketLineLocId = car->ai.pCurLine->locId;
        curInOut = car->ai.pCurLine->inOut;
    }
    AILineAttemptLineChange(car, was, 0);
    // The in-out references and extents were worked out for the pace line, so they are computed
    // again once the car's own line is back.
    PtkGetAIReferenceInOuts(car);
    RMOComputeCarExtents(idx);
    // Needs pEntity, for its thrower, and the final rocketLineLocId, since the curve ends on that
    // line.
    InitializeBezierApproachCurve(&dir, forward);
    Vec4_t at = car->pPhysObj->ObjPositionCopy;
    at.vw = 1.0f;
    pEntity->SetPos(&at);
    pEntity->SetOrient(&o);
    state = STATE_APPROACHING_AI_LINE;
    ItemSoundAt(kSoundRocket, at);
}

// Builds a cubic curve from just ahead of the car to a point about 50 ft along the line. It
// returns without a curve if the thrower or its line is missing.
void ItemBottleRocket::InitializeBezierApproachCurve(Vec4_t* dir, u8 forward) {
    Car_t* thrower = pEntity ? pEntity->pThrowingCar : nullptr;
    if (!thrower || !thrower->ai.pCurLine) return;
    Vec2_t f = thrower->ai.pCurLine->fwdVec, l = thrower->ai.pCurLine->latVec;
    // Turning the line's axes round for a backward shot makes the angle below compare two vectors
    // of the same sense.
    if (!forward) {
        f = Vec2_t{-f.vx, -f.vy};
        l = Vec2_t{-l.vx, -l.vy};
    }
    const Vec2_t d = {dir->vx, dir->vy};
    const s32 a = MathArcCos(d.vx * f.vx + d.vy * f.vy);
    // The second control point is turned by a quarter of the angle between throw and line: 40
    // degrees apart gives a 10 degree turn.
    const s32 q = a / 4;
    Vec2_t d2;
    // The arc cosine carries no sign, so the dot product with the lateral vector tells which side
    // the throw points to and picks the direction of the turn.
    Vec2Rotate(&d2, &d, d.vx * l.vx + d.vy * l.vy < 0.0f ? -q : q);
    const f32 step = forward ? 25.0f : -25.0f;
    LineLocId_t l1, l2;
    f32 clamped;
    LineTravel(&rocketLineLocId, step, &l1, &clamped);
    LineTravel(&l1, step, &l2, &clamped);
    Vec3_t p1, p2;
    LineGetPos(&l1, &p1);
    LineGetPos(&l2, &p2);
    const Vec4_t& t = thrower->pPhysObj->ObjPositionCopy;
    bezierPoints[0] = Vec3_t{t.vx + 5.0f * dir->vx, t.vy + 5.0f * dir->vy, t.vz + 5.0f * dir->vz};
    bezierPoints[1] = Vec3_t{t.vx + 50.0f * d2.vx, t.vy + 50.0f * d2.vy, t.vz + 50.0f * dir->vz};
    bezierPoints[2] = p1;
    bezierPoints[3] = p2;
    const LineId_t& line = rocketLineLocId.segId.lineId;
    for (Vec3_t& p : bezierPoints) {
        AILine_t n = {};
        const Vec4_t q4 = {p.vx, p.vy, p.vz, 1.0f};
        AILineCalcNearestPoint(-1, line.eLineType, u8(line.uLineIndex), &n, &q4);
        // Each control point takes the height of the nearest point on the line, so the curve
        // follows the road rather than the car's pitch.
        p.vz = n.bezierPos.vz;
    }
    bezierT = 0.0f;
    auto len = [](const Vec3_t& a, const Vec3_t& b) {
        return std::sqrt((a.vx - b.vx) * (a.vx - b.vx) + (a.vy - b.vy) * (a.vy - b.vy) +
                         (a.vz - b.vz) * (a.vz - b.vz));
    };
    // The sum of the control polygon's sides, which is never shorter than the curve itself.
    bezierLength = len(bezierPoints[0], bezierPoints[1]) + len(bezierPoints[1], bezierPoints[2]) +
                   len(bezierPoints[2], bezierPoints[3]);
}

// Moves the rocket until its entity reports a hit, then waits for the entity to finish exploding.
// Expiry ends the item at once unless an explosion is under way.
void ItemBottleRocket::Process() {
    if (mbDone || !pEntity) return;
    if (pEntity->bQueuedForDelete && !pEntity->bExploding)
        mbDone = 1;
    else if (!pEntity->bExploding)
        Move();
    else if (pEntity->bDoneExploding)
        mbDone = 1;
}

// Shutdown reverses the warning and the animation. The target given to the entity is also what
// decides its counter award on collision.
void ItemBottleRocket::LockOn(Car_t* target) {
    if (ItemIsLocalPlayer(target) && iWarningSlot == -1)
        iWarningSlot = HUDManager::GetInstance()->AddWarning(target->db.playerId, 0, pEntity);
    if (!(target->pPlayerInfo && target->pPlayerInfo->finished) && target->pEntity)
        target->pEntity->SetIdleAnimationState(17, 0);
    pEntity->SetTargetCar(target);
}

// Each state proposes a new position, and the shared tail lifts it clear of the ground, turns the
// rocket along its move and updates the speed. A case that returns early leaves the pose as it
// was.
void ItemBottleRocket::Move() {
    const Vec4_t pos = pEntity->GetPos();
    Vec4_t newPos = pos;
    switch (state) {
    case STATE_APPROACHING_AI_LINE: {
        const f32 t = bezierT, u = 1.0f - t;
        // Bernstein weights, which add up to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
        const f32 k[4] = {u * u * u, 3.0f * u * u * t, 3.0f * u * t * t, t * t * t};
        newPos = Vec4_t{0, 0, 0, 1.0f};
        for (s32 i = 0; i < 4; i++) {
            newPos.vx += k[i] * bezierPoints[i].vx;
            newPos.vy += k[i] * bezierPoints[i].vy;
            newPos.vz += k[i] * bezierPoints[i].vz;
        }
        const LineId_t& line = rocketLineLocId.segId.lineId;
        AILine_t n = {};
        AILineCalcNearestPoint(-1, line.eLineType, u8(line.uLineIndex), &n, &newPos);
        // Keeping the line location in step with the curve lets the along-line state carry on from
        // where the rocket is.
        rocketLineLocId = n.locId;
        curInOut = n.inOut;
        // Sinks at most 2 ft a tick, never below the line.
        newPos.vz = n.bezierPos.vz > pos.vz ? n.bezierPos.vz : pos.vz - 2.0f;
        bool finished = false;
        // Advances by the share of the length covered this tick: 9.17 ft on a 110 ft polygon adds
        // about 0.083, or some 12 ticks at launch speed.
        if (bezierLength > 0.0f) bezierT += std::fabs(currentTravelDist) / bezierLength;
        if (!(bezierT <= 1.0f)) {
            bezierT = 1.0f;
            finished = true;
        }
        // The search runs during the approach as well, and a target found on the last step wins
        // over joining the line.
        pTargetCar = FindClosestCarWithinRadius(&newPos);
        if (pTargetCar) {
            LockOn(pTargetCar);
            state = STATE_FOLLOWING_TARGET;
        } else if (finished) {
            state = STATE_MOVING_ALONG_AI_LINE;
        }
        break;
    }
    case STATE_MOVING_ALONG_AI_LINE:
        MoveAlongLine(&newPos, 0.0f);
        pTargetCar = FindClosestCarWithinRadius(&newPos);
        if (pTargetCar) {
            LockOn(pTargetCar);
            state = STATE_FOLLOWING_TARGET;
        }
        break;
    case STATE_DUMBFIRE:
        newPos.vx += dumfireVector.vx * currentTravelDist;
        newPos.vy += dumfireVector.vy * currentTravelDist;
        newPos.vz += dumfireVector.vz * currentTravelDist;
        break;
    case STATE_FOLLOWING_TARGET: {
        if (!pTargetCar) {
            mbDone = 1;
            return;
        }
        if (!pTargetCar->pEntity || pTargetCar->pEntity->IsDead()) {
            pEntity->SetTargetCarDead();
            return;
        }
        const Vec4_t& tp = pTargetCar->pPhysObj->ObjPositionCopy;
        Vec3_t d = {tp.vx - pos.vx, tp.vy - pos.vy, tp.vz - pos.vz};
        Vec3Normalize(&d, &d);
        const f32 s = std::fabs(currentTravelDist);
        // Aims afresh at the target every tick. The absolute distance is needed because a backward
        // shot carries a negative one.
        newPos = Vec4_t{pos.vx + d.vx * s, pos.vy + d.vy * s, pos.vz + d.vz * s, 1.0f};
        break;
    }
    default:
        mbDone = 1;
        return;
    }
    if (PhysicsManager* pm = PhysicsManager::GetInstance()) {
        Vec3_t a = {newPos.vx, newPos.vy, newPos.vz + 5.0f},
               b = {newPos.vx, newPos.vy, newPos.vz + 5.0f - 500.0f};
        LineQueryResult hit;
        // Raises the rocket to 6 ft above the ground but does not lower it: over ground at 10, a
        // height of 12 becomes 16 and a height of 20 stays.
        if (pm->LineQuery(&a, &b, &hit, 0, nullptr, 1, 1, 1) && newPos.vz < hit.mPosition.vz + 6.0f)
            newPos.vz = hit.mPosition.vz + 6.0f;
    }
    // Taken after the height correction, so the nose follows the path really flown.
    Vec3_t h = {newPos.vx - pos.vx, newPos.vy - pos.vy, newPos.vz - pos.vz};
    Vec3Normalize(&h, &h);
    const Orient3_t o = {MathArcCos(h.vz), 0, (MathArcTan2(h.vy, h.vx) + 0x400000) & 0xFFFFFF};
    // Slides from launch to cruise speed over one second: halfway it is 7.5 ft a tick, between
    // 9.17 and 5.83. Zero marks the change as finished. The new value takes effect on the next
    // tick.
    if (uSpeedInterpolationStartTime) {
        f32 f = f32(ItemNowMs() - uSpeedInterpolationStartTime) / 1000.0f;
        if (f >= 1.0f) {
            f = 1.0f;
            uSpeedInterpolationStartTime = 0;
        }
        currentTravelDist = initialTravelDist + f * (finalTravelDist - initialTravelDist);
    }
    pEntity->SetPos(&newPos);
    pEntity->SetOrient(&o);
}

void ItemBottleRocket::MoveAlongLine(Vec4_t* newPos, f32 targetInOut) {
    if (curInOut < targetInOut)
        curInOut = curInOut + 1.0f > targetInOut ? targetInOut : curInOut + 1.0f;
    else if (curInOut > targetInOut)
        curInOut = curInOut - 1.0f < targetInOut ? targetInOut : curInOut - 1.0f;
    // The travel distance is in feet, as on the approach curve.
    LineLocId_t next;
    f32 clamped;
    LineTravel(&rocketLineLocId, currentTravelDist, &next, &clamped);
    rocketLineLocId = next;
    Vec3_t p;
    LineGetPos(&rocketLineLocId, &p);
    const f32 height = pEntity->GetPos().vz;
    // Limits the drop to 2 ft a tick: at height 30 over a line at 25, the rocket goes to 28.
    if (p.vz < height - 2.0f) p.vz = height - 2.0f;
    Vec2_t lat;
    LineGetLateralVector(&rocketLineLocId, &lat);
    *newPos = Vec4_t{p.vx + lat.vx * curInOut, p.vy + lat.vy * curInOut, p.vz, 1.0f};
}

Car_t* ItemBottleRocket::FindClosestCarWithinRadius(Vec4_t* newPos) {
    if (!pEntity) return nullptr;
    const Vec4_t at = pEntity->GetPos();
    // The heading is the move about to be made, so this must be called before the entity is given
    // its new position.
    Vec3_t heading = {newPos->vx - at.vx, newPos->vy - at.vy, newPos->vz - at.vz};
    Vec3Normalize(&heading, &heading);
    Car_t* thrower = pEntity->pThrowingCar;
    Car_t* mate = thrower ? TeamManager::GetInstance()->GetTeammate(thrower) : nullptr;
    const bool shortcut = thrower && CarIsOnShortcut(thrower);
    Car_t* found = nullptr;
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        Car_t* car = ItemRacer(i);
        // The rocket takes targets on the same side of the shortcut test as its thrower, not as
        // itself.
        if (car == thrower || car == mate || !car->pPhysObj || CarIsOnShortcut(car) != shortcut) continue;
        const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
        // 40000 is 200 ft squared.
        if (!(Dist2(p, at) < 40000.0f)) continue;
        // The cosine limit is 0, so a car up to 90 degrees off the heading still qualifies.
        Vec3_t d = {p.vx - at.vx, p.vy - at.vy, p.vz - at.vz};
        Vec3Normalize(&d, &d);
        // The last qualifying car in car order, not the nearest.
        if (heading.vx * d.vx + heading.vy * d.vy + heading.vz * d.vz >= f32(COSINE_ROCKET_FIELD_OF_VIEW))
            found = car;
    }
    return found;
}

// Reverses LockOn, and so has nothing to do unless a target was being followed. The entity is left
// for the destructor.
void ItemBottleRocket::Shutdown() {
    if (state != STATE_FOLLOWING_TARGET || !pTargetCar) return;
    if (ItemIsLocalPlayer(pTargetCar) && iWarningSlot != -1)
        HUDManager::GetInstance()->RemoveWarning(pTargetCar->db.playerId, iWarningSlot);
    if (!(pTargetCar->pPlayerInfo && pTargetCar->pPlayerInfo->finished) && pTargetCar->pEntity)
        pTargetCar->pEntity->SetIdleAnimationState(0, 0);
}

ItemBottleRocket::~ItemBottleRocket() {
    if (pEntity) GameObjDeleteEntity(pEntity);
}
