// Chase camera: hangs behind and above the followed car, lags its heading,
// looks into a slide, swings away from walls, shakes at speed, widens while
// the car boosts and looks back on request. The far chase runs the same step
// with its own tuning; the scroll shot orbits a car that has finished.
#include <cmath>

#include "camera/cameraman.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "items/itemmanager.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "race/racemanager.h"
#include "track/ptrack.h"

namespace {

// Angles count a turn in 24 bits, so adding and then masking with ANGLE_MASK wraps cleanly;
// 0x400000 is 90 degrees.
enum : s32 { ANGLE_MASK = 0xFFFFFF, QUARTER_TURN = 0x400000, HALF_TURN = 0x800000, FULL_TURN = 0x1000000 };

constexpr s32 iMaxSideViewDegrees = 0xaaaaa; // 15 degrees
constexpr s32 aElevation1 = 0xd82d8;         // 19 degrees
// Dividing the 19 degrees gives about 15.8 for two players here and 11.9 for three or four below.
const s32 aElevation2 = s32(f32(aElevation1) / 1.2f);
const s32 aElevation34 = s32(f32(aElevation1) / 1.6f);
constexpr f32 _CamChaseAngleLag = 0.92f;
constexpr f32 _fTolerance = 0.01f;
// Half the distance between the foci of the scroll shot's ellipse. Each scroll distance in the
// tweaks must be at least this, or the square root in ScrollShot gets a negative argument.
constexpr f32 _CamScrollFocalPoint = 15.0f;
constexpr s32 _CamScrollIncrement = 0x11111;
constexpr s32 _CamScrollIncDec = 0x28c;
constexpr s32 _CamScrollStartAngle = 0;
// Shared by all chase cameras and rewritten by _CamChaseInit to suit the track's direction, so it
// must agree with the sign of AngleIncrement.
s32 _CamScrollDecelAngle = 0x400000;

// Maps an angle to -HALF_TURN up to just below HALF_TURN, so that small tilts either side of zero
// can be compared and scaled: 0xC00000 becomes -0x400000, or -90 degrees.
s32 Signed24(s32 a) {
    a &= ANGLE_MASK;
    return a >= HALF_TURN ? a - FULL_TURN : a;
}

f32 ToDegrees(s32 a) {
    return f32(a) * 360.0f / f32(FULL_TURN);
}

// Does not wrap: negative degrees give a negative angle, which Place or Signed24 brings back into
// range.
s32 FromDegrees(f32 d) {
    return MathF32ToS32(d * f32(FULL_TURN) / 360.0f);
}

Vec3_t V3(const Vec4_t& v) {
    return {v.vx, v.vy, v.vz};
}

// The car's rotation angles from its orientation matrix.
Orient3_t CarAngles(const Car_t* car) {
    Orient3_t a;
    MatGetRotFromMatrixZYX(&a, &car->pPhysObj->OrientPos);
    return a;
}

// The fraction of the way from the focus to the end point where the nearest
// obstacle lies; 1.0 when nothing is hit.
f32 WallFraction(Car_t* car, const Vec3_t& from, const Vec3_t& to) {
    PhysicsManager* pm = PhysicsManager::GetInstance();
    if (!pm) return 1.0f;
    qk::physics::Assembly* own = nullptr;
    if (car->pEntity)
        if (PhysRep* rep = car->pEntity->GetPhysRep()) own = rep->mPhysRep;
    Vec3_t a = from, b = to;
    LineQueryResult hit = {};
    if (!pm->LineQuery(&a, &b, &hit, own ? 1 : 0, own ? &own : nullptr, 1, 0, 0)) return 1.0f;
    // Written as a negated test so that a NaN fraction ends up as 0 along with negative ones; the
    // result therefore stays within 0 to 1.
    if (!(hit.mPercent >= 0.0f)) return 0.0f;
    return hit.mPercent < 1.0f ? hit.mPercent : 1.0f;
}

// Masks the angles here, so callers may pass sums and differences that have gone negative or past
// a full turn.
void Place(CamMain_t* c, const Vec3_t& p, s32 pitch, s32 roll, s32 yaw) {
    CamFreeSetPos(&c->BaseCam.Free, p.vx, p.vy, p.vz);
    CamFreeSetAngle(&c->BaseCam.Free, pitch & ANGLE_MASK, roll & ANGLE_MASK, yaw & ANGLE_MASK);
}

// Needs ch.Mode set and carOrient in signed form, both of which ChaseProcess sees to. carOrient is
// a copy: the slide code turns its heading, and that turned heading then feeds both the lag and
// the look-at point.
void ChaseStep(CamMain_t* c, Car_t* car, Orient3_t carOrient) {
    CamChase_t& ch = c->Info.Chase;
    CamHdr_t* h = &c->BaseCam.Free.CamHeader;
    const u32 ticks = RaceManagerGetProcessedTicks(0);
    const bool boosting = CarIsBoosting(car) || (car->pItems && car->pItems->bFreePassPowerup);
    if (boosting) {
        // Widens by 25 degrees a second at 60 ticks, so 70 to 80 takes about 24 ticks. The test
        // precedes the addition, so a step may pass 80 slightly and the next one sets it exactly.
        // The value lives on the car, not on the camera.
        if (car->currentFov < 80.0f)
            car->currentFov += 25.0f * f32(ticks) / 60.0f;
        else
            car->currentFov = 80.0f;
    } else {
        // Looked up afresh because the row depends on the current number of local players, while
        // ch.Mode keeps the entry chosen at initialisation.
        const CamChaseModeT* own = CamChaseGetMode(c->Type);
        const f32 base = own ? own->Fovy : ch.Mode->Fovy;
        if (car->currentFov > base)
            car->currentFov -= 15.0f * f32(ticks) / 60.0f;
        else
            car->currentFov = base;
    }
    CamSetFieldOfView(h, car->currentFov, h->Aspect);

    // The field of view is already updated by now; for a dead or absent entity the camera keeps
    // its last position and angles.
    if (!car->pEntity || car->pEntity->IsDead()) return;

    if (c->PrevType == CAMERATYPE_CHASE && ch.bShouldInterpolate) {
        CamLerp(&ch.CurrOffset.vx, &ch.CurrPosVelocity.vx, ch.Mode->Offset.vx, 0.4f, 0.5f);
        CamLerp(&ch.CurrOffset.vy, &ch.CurrPosVelocity.vy, ch.Mode->Offset.vy, 0.4f, 0.5f);
        CamLerp(&ch.CurrOffset.vz, &ch.CurrPosVelocity.vz, ch.Mode->Offset.vz, 0.4f, 0.5f);
        if (Vec3Equal(&ch.CurrOffset, &ch.Mode->Offset, _fTolerance)) ch.bShouldInterpolate = 0;
    }
    // Caps the heading lag's weight on a long frame: 0.08 a tick gives at most 0.32. The field of
    // view above uses the uncapped count.
    const u32 t = ticks < 4 ? ticks : 4;

    // Look into a slide the player holds.
    const CarPhysics_t* ph = car->pPhysics;
    if (ph && (ph->mSlideVector.vx != 0.0f || ph->mSlideVector.vy != 0.0f || ph->mSlideVector.vz != 0.0f) &&
        ph->mSlideOutTimer && car->pInput && car->pInput->powerSlide && ph->mMotionState != INAIR) {
        // The arctangent measures from +x while a heading of zero points along +y, hence the
        // quarter turn: a slide vector of (0, 1) gives heading 0.
        const s32 s = Signed24(MathArcTan2(ph->mSlideVector.vy, ph->mSlideVector.vx) - QUARTER_TURN);
        const u32 d = MathAngleDiff(s, carOrient.vz);
        // Limits the look into the slide to 15 degrees: a slide 30 degrees off the heading gives a
        // fraction of 0.5. The division is sound because d exceeds the limit here.
        if (d > u32(iMaxSideViewDegrees))
            carOrient.vz = MathRLerp(carOrient.vz, s, f32(iMaxSideViewDegrees) / f32(d));
        else
            carOrient.vz = s;
    }

    // Heading lag and pitch follow.
    OrientLerpAngle(&ch.CurrOffsetOrient.vz, carOrient.vz, ch.CurrOffsetOrient.vz,
                    (1.0f - _CamChaseAngleLag) * f32(t));
    const f32 own = ToDegrees(Signed24(ch.CurrOffsetOrient.vx));
    const f32 e = ToDegrees(Signed24(carOrient.vx)) - own;
    // Closes a tenth of the pitch error per step, but at least 0.05 degrees so that it finishes:
    // an error of 10 moves 1 degree, 0.3 moves 0.05, and 0.03 is taken whole, landing on the
    // target without overshoot.
    const f32 lim = std::fmax(0.05f, 0.1f * std::fabs(e));
    ch.CurrOffsetOrient.vx = FromDegrees(own + (e > lim ? lim : e < -lim ? -lim : e));

    const bool lookBack = car->pPlayerInfo && car->pPlayerInfo->bLookBack;
    Vec3_t o = ch.CurrOffset;
    // Mirrors the offset to the front of the car before it is rotated, so the same lagged heading
    // and pitch serve both views.
    if (lookBack) o.vy = -o.vy;
    Vec3RotateZYX(&o, &o, ch.CurrOffsetOrient.vz, 0, ch.CurrOffsetOrient.vx);

    const Vec3_t carPos = V3(car->pPhysObj->ObjPositionCopy);
    // F takes the shake and carries it into the camera position and the wall queries; carPos stays
    // steady for the aim.
    Vec3_t F = carPos;
    const f32 speed = ph ? ph->forwardSpeed : 0.0f;
    if (std::fabs(speed) > 1.46667f) {
        const Vec3_t vel = V3(car->pPhysObj->linear_velocity);
        CamShakyCam(&ch.Shaky, &F, &vel, speed);
    }
    Vec3_t P = {F.vx + o.vx, F.vy + o.vy, F.vz + o.vz};

    // Swing away from the nearer obstacle and pull in so nothing lies
    // between car and camera.
    Vec3_t dir = {F.vx - P.vx, F.vy - P.vy, F.vz - P.vz};
    Vec3Normalize(&dir, &dir);
    const Vec3_t up = {0, 0, 1};
    Vec3_t s;
    // For a view along +y this points to -x, the left of the picture, so a below probes the left
    // side and b the right.
    Vec3CrossProduct(&s, &up, &dir);
    const VptViewportHdr_t* v = h->pViewport;
    const f32 nearPlane = v ? v->NearPlane : 0.5f;
    // Half the width of the near plane, worked out from the field of view and aspect when there is
    // no viewport.
    const f32 right = v ? v->Right : nearPlane * MathTan(FromDegrees(h->Fovy * 0.5f)) * h->Aspect;
    const Vec3_t nearP = {P.vx + dir.vx * nearPlane, P.vy + dir.vy * nearPlane, P.vz + dir.vz * nearPlane};
    const f32 w = right * 1.6f;
    const f32 a = WallFraction(car, F, {nearP.vx + s.vx * w, nearP.vy + s.vy * w, nearP.vz + s.vz * w});
    const f32 b = WallFraction(car, F, {nearP.vx - s.vx * w, nearP.vy - s.vy * w, nearP.vz - s.vz * w});
    Vec3_t off = {P.vx - F.vx, P.vy - F.vy, P.vz - F.vz};
    // With the left blocked halfway (a = 0.5) and the right clear (b = 1), the offset turns by 40
    // degrees and is then halved by k. Equal fractions cause no swing, only the pull-in.
    Vec3RotateZYX(&off, &off, FromDegrees(80.0f * (b - a)), 0, 0);
    const f32 k = a < b ? a : b;
    P = {F.vx + off.vx * k, F.vy + off.vy * k, F.vz + off.vz * k};

    // Aim at the look-at point (the car without the shake).
    Vec3_t L;
    // Uses the car's heading without the lag, so the view turns towards the car's direction before
    // the camera has swung round behind it.
    Vec3RotateZYX(&L, &ch.Mode->TrgPnt, carOrient.vz + (lookBack ? HALF_TURN : 0), 0, 0);
    L = {L.vx + carPos.vx, L.vy + carPos.vy, L.vz + carPos.vz};
    Orient3_t aim;
    CamToolTargetTrack(&P, &L, &aim);
    // Scaling needs the signed angle: a roll of -10 degrees times 0.2 is -2, whereas the same roll
    // held as 350 would become 70.
    const s32 roll = Signed24(FromDegrees(ToDegrees(carOrient.vy) * ch.Mode->fOrientMult));
    const s32 players = GameGetNumPlayersLocal();
    const s32 elevation = players >= 3 ? aElevation34 : players == 2 ? aElevation2 : aElevation1;
    Place(c, P, aim.vx - elevation, roll, aim.vz);
}

// Moves the camera round the car from RotAngle, 0x800000 being directly behind and 0 directly
// ahead. The angle advances once per call, not per tick.
void ScrollShot(CamMain_t* c, Car_t* car) {
    CamChase_t& ch = c->Info.Chase;
    // From the start angle the orbit runs 61 steps of 1.5 degrees, passes the deceleration angle
    // and slows to nothing within 108 more, about 171 degrees in all. It stops some 9 degrees
    // short of the wrap at zero; crossing it would upset these comparisons, so retune the
    // increments and angles together.
    if (ch.AngleIncrement > 0 && ch.RotAngle > _CamScrollDecelAngle) {
        ch.AngleIncrement -= _CamScrollIncDec;
        if (ch.AngleIncrement < 0) ch.AngleIncrement = 0;
    } else if (ch.AngleIncrement < 0 && ch.RotAngle < _CamScrollDecelAngle) {
        ch.AngleIncrement += _CamScrollIncDec;
        if (ch.AngleIncrement > 0) ch.AngleIncrement = 0;
    }
    const CarCamTweakT& tw = CameraManC::m_aCarCamTweaks;
    f32 d, h;
    if (c->PrevType == CAMERATYPE_CHASE || c->PrevType == CAMERATYPE_CHASE_FAR) {
        // Glides the look-at point from its starting offset to the car itself, so that the cut
        // from a chase view does not jerk the aim.
        CamLerp(&ch.CurScrollTrgPos.vx, &ch.CurrPosVelocity.vx, 0.0f, 0.03f, 0.03f);
        CamLerp(&ch.CurScrollTrgPos.vy, &ch.CurrPosVelocity.vy, 0.0f, 0.03f, 0.03f);
        CamLerp(&ch.CurScrollTrgPos.vz, &ch.CurrPosVelocity.vz, 0.0f, 0.03f, 0.03f);
        const bool near = c->PrevType == CAMERATYPE_CHASE;
        d = near ? tw.m_fCamDistChaseToScroll : tw.m_fCamDistFarChaseToScroll;
        h = near ? tw.m_fCamHeightChaseToScroll : tw.m_fCamHeightFarChaseToScroll;
    } else {
        ch.CurScrollTrgPos = {0, 0, 0};
        d = tw.m_fCamDistOtherToScroll;
        h = tw.m_fCamHeightOtherToScroll;
    }
    ch.RotAngle = (ch.RotAngle + ch.AngleIncrement) & ANGLE_MASK;
    const f32 sn = MathSin(ch.RotAngle), cs = MathCos(ch.RotAngle);
    const PhysObj_t& po = *car->pPhysObj;
    const Vec3_t f = V3(po.ForwardDirCopy);
    const Vec3_t up = {0, 0, 1};
    Vec3_t side;
    Vec3CrossProduct(&side, &up, &f);
    Vec3Normalize(&side, &side);
    // The half-width of an ellipse whose half-length along the car is d: a d of 25 gives 20.
    const f32 across = sn * std::sqrt(d * d - _CamScrollFocalPoint * _CamScrollFocalPoint);
    const Vec3_t pos = V3(po.ObjPositionCopy);
    Vec3_t P = {pos.vx + side.vx * across + f.vx * cs * d, pos.vy + side.vy * across + f.vy * cs * d,
                pos.vz + side.vz * across + f.vz * cs * d + h};
    PtkPointLoc(&P, &ch.PTrackLoc);
    // Turns the offset from the car's axes to the world's; the matrix rows are four floats apart,
    // so entries 3 and 7 are skipped.
    const f32* m = po.OrientPos.m;
    const Vec3_t& t = ch.CurScrollTrgPos;
    const Vec3_t L = {pos.vx + m[0] * t.vx + m[1] * t.vy + m[2] * t.vz,
                      pos.vy + m[4] * t.vx + m[5] * t.vy + m[6] * t.vz,
                      pos.vz + m[8] * t.vx + m[9] * t.vy + m[10] * t.vz};
    Orient3_t aim;
    CamToolTargetTrack(&P, &L, &aim);
    Place(c, P, aim.vx, 0, aim.vz);
}

void ChaseProcess(CamMain_t* c) {
    Car_t* car = c->FocusRef;
    if (!car || !car->pPhysObj) return;
    CamChase_t& ch = c->Info.Chase;
    // Set-up waits until there is a car to copy the orientation from. If the type has no mode the
    // camera is left untouched and the next call tries again.
    if (!ch.IsInit) {
        const CamChaseModeT* mode = CamChaseGetMode(c->Type);
        if (!mode) return;
        ch.fFrontBackOffset = 0.0f;
        ch.Mode = mode;
        ch.LastLinearMomentum = car->pPhysObj->linear_momentum;
        ch.CurrPosVelocity = {0, 0, 0};
        ch.CurrOffsetOrient = CarAngles(car);
        ch.CurrOffset = mode->Offset;
        ch.IsInit = 1;
        car->currentFov = mode->Fovy;
    }
    CamHdr_t* h = &c->BaseCam.Free.CamHeader;
    // The scroll shot keeps this field of view; ChaseStep replaces it with the car's own.
    CamSetFieldOfView(h, ch.Mode->Fovy, h->Aspect);
    ch.CurrOffset = ch.Mode->Offset;
    Orient3_t carOrient = CarAngles(car);
    carOrient = {Signed24(carOrient.vx), Signed24(carOrient.vy), Signed24(carOrient.vz)};
    if (c->Type == CAMERATYPE_CHASE || c->Type == CAMERATYPE_CHASE_FAR)
        ChaseStep(c, car, carOrient);
    else if (c->Type == CAMERATYPE_SCROLL)
        ScrollShot(c, car);
    ch.LastLinearMomentum = car->pPhysObj->linear_momentum;
}

} // namespace

u8 _CamChase_bWarpUserCam = 0;

// Rows by local players (one, two, three and four); entries 3 to 22 are
// all-zero chase entries that a lookup never reaches.
CarCameraT CameraManC::m_aCarCameras[NUM_ROWS][NUM_ENTRIES] = {
    {{CAMERATYPE_CHASE, {{0, -22, 10}, 0.2f, {0, 0, 0}, 70, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_CHASE_FAR, {{0, -40, 9}, 0.2f, {0, 5, 4.5f}, 39, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_SCROLL, {{0, 0, 0}, 0, {0, 0, 0}, 42, 0, 0, 0, 0}}},
    {{CAMERATYPE_CHASE, {{0, -18, 8}, 0.2f, {0, 0, 0}, 60, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_CHASE_FAR, {{0, -40, 9}, 0.2f, {0, 5, 4.5f}, 39, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_SCROLL, {{0, 0, 0}, 0, {0, 0, 0}, 42, 0, 0, 0, 0}}},
    {{CAMERATYPE_CHASE, {{0, -21, 9}, 0.2f, {0, 0, 0}, 60, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_CHASE_FAR, {{0, -40, 9}, 0.2f, {0, 5, 4.5f}, 39, 4.5f, 0.03f, 3.0f, 0.03f}},
     {CAMERATYPE_SCROLL, {{0, 0, 0}, 0, {0, 0, 0}, 42, 0, 0, 0, 0}}},
};

const CarCamTweakT CameraManC::m_aCarCamTweaks = {{0, 10, 2.5f}, 35.0f, 13.0f, 25.0f, 8.0f, 25.0f, 5.0f};

// Returns a pointer into the static table, so callers may keep it, or null when the row has no
// entry of that type.
const CamChaseModeT* CamChaseGetMode(CameraTypeE type) {
    const s32 players = GameGetNumPlayersLocal();
    const s32 row = players >= 3 ? 2 : players == 2 ? 1 : 0;
    for (const CarCameraT& e : CameraManC::m_aCarCameras[row])
        if (e.Type == type) return &e.Mode;
    return nullptr;
}

// Type and PrevType must be set beforehand, since they choose the starting look-at offset. Mode
// stays null until ChaseProcess fills it, which the cleared IsInit guarantees happens before any
// step.
void _CamChaseInit(CamHdr_t* header, void*) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    CamChase_t& ch = c->Info.Chase;
    ch.CurrOffset = {0, 0, 0};
    ch.CurrOffsetOrient = {0, 0, 0};
    ch.IsInit = 0;
    // Both directions start behind the car; a clockwise track turns upwards through 0xC00000, the
    // other downwards through 0x400000, giving mirrored orbits.
    if (TrackIsClockwise()) {
        ch.RotAngle = (_CamScrollStartAngle + HALF_TURN) & ANGLE_MASK;
        ch.AngleIncrement = _CamScrollIncrement;
        _CamScrollDecelAngle = 0xC00000;
    } else {
        ch.RotAngle = HALF_TURN - _CamScrollStartAngle;
        ch.AngleIncrement = -_CamScrollIncrement;
        _CamScrollDecelAngle = 0x400000;
    }
    if (c->Type == CAMERATYPE_SCROLL) {
        const bool fromChase = c->PrevType == CAMERATYPE_CHASE || c->PrevType == CAMERATYPE_CHASE_FAR;
        ch.CurScrollTrgPos = fromChase ? CameraManC::m_aCarCamTweaks.m_ChaseCurScrollTrgPos : Vec3_t{0, 0, 0};
    }
    ch.Mode = nullptr;
    ch.bShouldInterpolate = 1;
    c->pMsgFunc = _CamChaseMsgFunc;
}

void _CamChaseUninit(CamHdr_t*) {}

void _CamChaseMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void*) {
    if (msg == CAMMAIN_MSG_PROCESS) {
        ChaseProcess(camera);
    } else if (msg == CAMMAIN_MSG_WARPTODEST) {
        // Clearing IsInit makes the step copy the car's orientation outright, dropping any lag,
        // and running it at once places the camera within this call. With no car, the set-up is
        // left for a later process message.
        camera->Info.Chase.IsInit = 0;
        if (camera->FocusRef) ChaseProcess(camera);
    }
}
