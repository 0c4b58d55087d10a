// Free-float camera: placed by hand through its offset and angles, keyed
// moves, a script of up to three waypoints, a locked car or the matrix
// orbit. In play nothing sends its control messages, so it keeps the
// placement its record starts with: the origin, level, 50 degrees.
#include <cmath>

#include "camera/camgame.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/inputhandler.h"
#include "race/racemanager.h"

namespace {

// Angles are fractions of a turn in 24 bits: 0x1000000 units make 360 degrees, so 90 degrees is
// 0x400000, and masking with ANGLE_MASK wraps an angle, negative ones included, into one turn.
enum : s32 { ANGLE_MASK = 0xFFFFFF, QUARTER_TURN = 0x400000, HALF_TURN = 0x800000, FULL_TURN = 0x1000000 };

constexpr f32 CAMFREEFLOAT_POSINCR = 9.0f;
constexpr f32 CAMFREEFLOAT_ANGINCR = 2.0f;
constexpr f32 _CamFreeFloatSpeedScale = 0.0625f;
constexpr u32 kMaxWaypoints = 3;

// These sums belong to the file, not to one camera. ProcessInput adds to them when a control
// message arrives, and Process spends and clears them.
Vec3_t _CamFreeFloatMoveVect;
f32 _CamFreeFloatPitch, _CamFreeFloatRotate, _CamFreeFloatRoll, _CamFreeFloatZoom;
u8 CamFloat_bSlowdown = 0;
// The recorded script is also shared, and _CamFreeFloatInit leaves it alone, so a path survives
// the camera that recorded it.
Vec3_t CamScriptWaypoint[kMaxWaypoints];
Orient3_t CamScriptOrientation[kMaxWaypoints];
u32 CamScriptNumWaypoints = 0;
f32 CamScriptSpeed = 5.0f;

// 90 degrees gives 90 * 16777216 / 360 = 4194304, which is QUARTER_TURN.
s32 Degrees(f32 d) {
    return MathF32ToS32(d * f32(FULL_TURN) / 360.0f);
}

// Gives the same angle between -HALF_TURN and HALF_TURN - 1, so a difference of two angles becomes
// the shorter way round: 0xC00000 (270 degrees) becomes -0x400000 (-90).
s32 Signed24(s32 a) {
    a &= ANGLE_MASK;
    return a >= HALF_TURN ? a - FULL_TURN : a;
}

void ClearAccumulators() {
    _CamFreeFloatMoveVect = {0, 0, 0};
    _CamFreeFloatPitch = _CamFreeFloatRotate = _CamFreeFloatRoll = _CamFreeFloatZoom = 0.0f;
}

Vec3_t CarPos(const Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    return {p.vx, p.vy, p.vz};
}

// Speeds that bring the camera to the waypoint and its orientation, the
// angles taken the short way, at the script speed.
void CamScriptSetSpeed(CamMain_t* c, const Vec3_t& wp, const Orient3_t& o) {
    CamFloat_t& f = c->Info.FreeFloat;
    const Vec3_t d = {wp.vx - c->PosDelta.vx, wp.vy - c->PosDelta.vy, wp.vz - c->PosDelta.vz};
    const f32 dist = Vec3Magnitude(&d);
    // A waypoint 50 units away at speed 5 takes 10 steps. At zero distance one step is used, which
    // avoids dividing by zero and makes the whole turn at once. A distance below the speed gives a
    // fraction of a step and so an oversized speed, which MoveTowardWaypoint absorbs by snapping
    // to the target.
    const f32 frames = dist > 0.0f ? dist / CamScriptSpeed : 1.0f;
    f.MoveSpeed = {d.vx / frames, d.vy / frames, d.vz / frames};
    const Orient3_t& a = c->AngDelta.Ang3;
    f.OrientSpeed = {MathF32ToS32(f32(Signed24(o.vx - a.vx)) / frames),
                     MathF32ToS32(f32(Signed24(o.vy - a.vy)) / frames),
                     MathF32ToS32(f32(Signed24(o.vz - a.vz)) / frames)};
}

// Takes one script step per call, without scaling by race ticks, so the script speed is a distance
// per processed frame.
void MoveTowardWaypoint(CamMain_t* c) {
    CamFloat_t& f = c->Info.FreeFloat;
    // The unsigned cast makes a negative index count as past the end, so one comparison covers
    // both bounds before the arrays are read.
    const u32 i = u32(f.CurrentWaypoint);
    if (i >= CamScriptNumWaypoints) {
        f.eCameraMode = CAMFLOAT_MODE_FREEFLOAT;
        return;
    }
    const Vec3_t& wp = CamScriptWaypoint[i];
    Vec3_t d = {wp.vx - c->PosDelta.vx, wp.vy - c->PosDelta.vy, wp.vz - c->PosDelta.vz};
    // When the step is at least as long as the way left, the camera lands exactly on the waypoint.
    // Adding the step regardless would overshoot, and the arrival test below could then fail again
    // and again.
    if (Vec3Magnitude(&f.MoveSpeed) >= Vec3Magnitude(&d))
        c->PosDelta = wp;
    else
        c->PosDelta = {c->PosDelta.vx + f.MoveSpeed.vx, c->PosDelta.vy + f.MoveSpeed.vy,
                       c->PosDelta.vz + f.MoveSpeed.vz};
    const Orient3_t& a = c->AngDelta.Ang3;
    const Orient3_t& o = CamScriptOrientation[i];
    s32 next[3];
    const s32 cur[3] = {a.vx, a.vy, a.vz}, dst[3] = {o.vx, o.vy, o.vz};
    const s32 spd[3] = {f.OrientSpeed.vx, f.OrientSpeed.vy, f.OrientSpeed.vz};
    for (int k = 0; k < 3; k++) {
        // Going from 0xFF0000 to 0x010000 leaves +0x020000, not -0xFE0000, so the turn passes
        // through zero. A sum that leaves the 24-bit range is wrapped by CamMainSetAngle.
        const s32 rem = Signed24(dst[k] - cur[k]);
        next[k] = std::abs(spd[k]) >= std::abs(rem) ? dst[k] : cur[k] + spd[k];
    }
    CamMainSetAngle(c, next, CAMMAIN_ANGLEMODE_ABSOLUTE);
    d = {wp.vx - c->PosDelta.vx, wp.vy - c->PosDelta.vy, wp.vz - c->PosDelta.vz};
    // Position alone decides arrival. Angles that are not there yet don't hold up the path,
    // because CamScriptSetSpeed works out the next leg from the angles as they are now.
    if (Vec3Magnitude(&d) > 0.001f) return;
    if (++f.CurrentWaypoint >= s32(CamScriptNumWaypoints)) {
        f.eCameraMode = CAMFLOAT_MODE_FREEFLOAT;
        return;
    }
    CamScriptSetSpeed(c, CamScriptWaypoint[f.CurrentWaypoint], CamScriptOrientation[f.CurrentWaypoint]);
}

// The pending message turned into this frame's accumulators.
void ProcessInput(CamMain_t* c) {
    CamFloat_t& f = c->Info.FreeFloat;
    const f32 v = f.MoveValue;
    // With an amount of 1 a move is 7.2 units, or 0.72 with a locked car, where the same input
    // changes the orbit distance and angle instead of the position.
    const f32 move = (f.FocusCar ? 0.08f : 0.8f) * CAMFREEFLOAT_POSINCR * v;
    const f32 scale = CamFloat_bSlowdown ? _CamFreeFloatSpeedScale : 1.0f;
    // A message's number is also its bit in MoveFlags, so the control messages must stay below 32
    // for the shift to be valid.
    for (u32 msg = CAMMAIN_MSG_FREEFLOAT_FORWARD; msg < CAMMAIN_MSG_MAX; msg++) {
        if (!(f.MoveFlags & (1u << msg))) continue;
        switch (msg) {
        case CAMMAIN_MSG_FREEFLOAT_FORWARD:
            _CamFreeFloatMoveVect.vy += move * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_BACK:
            _CamFreeFloatMoveVect.vy -= move * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_LEFT:
            _CamFreeFloatMoveVect.vx -= move * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_RIGHT:
            _CamFreeFloatMoveVect.vx += move * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_UP:
            _CamFreeFloatMoveVect.vz += 0.1f * CAMFREEFLOAT_POSINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_DOWN:
            _CamFreeFloatMoveVect.vz -= 0.1f * CAMFREEFLOAT_POSINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_PITCHUP:
            _CamFreeFloatPitch += CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_PITCHDOWN:
            _CamFreeFloatPitch -= CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_YAWLEFT:
            _CamFreeFloatRotate += 2.0f * CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_YAWRIGHT:
            _CamFreeFloatRotate -= 2.0f * CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_ROLLLEFT:
            _CamFreeFloatRoll -= 2.0f * CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_ROLLRIGHT:
            _CamFreeFloatRoll += 2.0f * CAMFREEFLOAT_ANGINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_ZOOMIN:
            _CamFreeFloatZoom -= CAMFREEFLOAT_POSINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_ZOOMOUT:
            _CamFreeFloatZoom += CAMFREEFLOAT_POSINCR * v * scale;
            break;
        case CAMMAIN_MSG_FREEFLOAT_UNLOCK_CAR:
            f.FocusCar = nullptr;
            break;
        case CAMMAIN_MSG_FREEFLOAT_LOCK_CAR: {
            // The next car, at most every half second, wrapping at the car count.
            const s32 now = s32(TIMEGetTime());
            // The wait applies only when a car is already locked, so the first lock takes effect
            // at once.
            if (f.FocusCar && now - c->iLastTime < 500) break;
            c->iLastTime = now;
            const s32 n = GameGetNumCars();
            if (n <= 0) break;
            // The index comes from the pointer's place in the cars array. With five cars, index 4
            // goes to (4 + 1) % 5 = 0.
            const s32 next = f.FocusCar ? (s32(f.FocusCar - cars) + 1) % n : 0;
            f.FocusCar = &cars[next];
            break;
        }
        default:
            break;
        }
    }
}

// The camera at the locked car's position plus its offset turned about Z
// by the car's yaw and the viewing angle, aimed at the car.
void PlaceAtLockedCar(CamMain_t* c) {
    CamFloat_t& f = c->Info.FreeFloat;
    Car_t* car = f.FocusCar;
    if (!car->pPhysObj) return;
    // MtxStartDecelerationAngle has two uses: here it is the viewing angle round the locked car,
    // changed by left and right input, while in the matrix path it is the angle at which the orbit
    // starts to slow.
    Vec3_t off = {0, -f.MtxDistance, f.MtxHeight};
    Vec3RotateZYX(&off, &off, car->pPhysObj->ang.vz + f.MtxStartDecelerationAngle, 0, 0);
    const Vec3_t p = CarPos(car);
    c->PosDelta = {p.vx + off.vx, p.vy + off.vy, p.vz + off.vz};
    Orient3_t aim;
    CamToolTargetTrack(&c->PosDelta, &p, &aim);
    const s32 a[3] = {aim.vx, 0, aim.vz};
    CamMainSetAngle(c, a, CAMMAIN_ANGLEMODE_ABSOLUTE);
    // This is set again at each placement. The unlock message only clears FocusCar and leaves the
    // car's control as it is.
    car->db.control = CAR_CONTROL_AI;
}

// Runs the script or orbit first, then applies the gathered input to the angles, zoom and
// position, and places the base camera last, so the placement includes this frame's changes.
void Process(CamMain_t* c) {
    CamFloat_t& f = c->Info.FreeFloat;
    if (!f.PauseFlag) {
        if (f.eCameraMode == CAMFLOAT_MODE_WAYPOINT) MoveTowardWaypoint(c);
        // A result of 1 means that the orbit has ended and the warp is done. The type change on
        // that path may have released this camera, so nothing after it may touch c.
        if (f.eCameraMode == CAMFLOAT_MODE_MATRIX && CamMatrixMove(c)) return;
    }
    if (!RaceManagerIsPaused()) {
        // Input is scaled by the ticks run this frame: two ticks double it and none cancels it.
        // While the race is paused the scaling is skipped, so the camera can still be moved.
        const f32 t = f32(RaceManagerGetProcessedTicks(0));
        _CamFreeFloatMoveVect = {_CamFreeFloatMoveVect.vx * t, _CamFreeFloatMoveVect.vy * t,
                                 _CamFreeFloatMoveVect.vz * t};
        _CamFreeFloatPitch *= t;
        _CamFreeFloatRotate *= t;
        _CamFreeFloatRoll *= t;
        _CamFreeFloatZoom *= t;
    }
    Orient3_t& a = c->AngDelta.Ang3;
    s32 pitch = a.vx + Degrees(_CamFreeFloatPitch);
    // With absolute angles the pitch stops at the ends of the upper half turn, so 0x7F0000 becomes
    // 0x800000. Otherwise it wraps freely.
    if (c->Flags & CAMMAIN_FLAG_ANGLE_ABSOLUTE)
        pitch = pitch < HALF_TURN ? HALF_TURN : pitch > FULL_TURN ? FULL_TURN : pitch;
    else
        pitch &= ANGLE_MASK;
    a.vx = pitch;
    // A focus-base camera has just two angles, so its turn goes into the second. Other bases turn
    // in vz, which leaves vy free for the roll added further down.
    if (c->Base == CAM_BASETYPE_FOCUS)
        a.vy = (a.vy + Degrees(_CamFreeFloatRotate)) & ANGLE_MASK;
    else
        a.vz = (a.vz + Degrees(_CamFreeFloatRotate)) & ANGLE_MASK;
    if (_CamFreeFloatZoom != 0.0f) {
        // The reference selects the field that zooming changes for this base. The lower limit of
        // 0.5 is applied only in frames with zoom input.
        f32& wanted = c->Base == CAM_BASETYPE_FOCUS ? c->BaseCam.Focus.DestDist : c->BaseCam.Free.DestPos.vy;
        wanted += _CamFreeFloatZoom;
        if (wanted < 0.5f) wanted = 0.5f;
    }
    if (c->Base != CAM_BASETYPE_FOCUS) a.vy = (a.vy + Degrees(_CamFreeFloatRoll)) & ANGLE_MASK;
    if (!f.FocusCar) {
        Vec3_t m;
        // The move is turned by the camera's heading, so forward follows the view. The turn is
        // about Z alone, so pitch doesn't tilt the movement and up stays vertical.
        Vec3RotateZYX(&m, &_CamFreeFloatMoveVect, -c->BaseCam.Free.CamHeader.Angle.vz, 0, 0);
        c->PosDelta = {c->PosDelta.vx + m.vx, c->PosDelta.vy + m.vy, c->PosDelta.vz + m.vz};
    } else {
        // With a locked car the inputs steer the orbit: one unit sideways is 100000 angle units,
        // about 2.1 degrees, forward shortens the distance, and up raises the height.
        f.MtxStartDecelerationAngle += MathF32ToS32(_CamFreeFloatMoveVect.vx * 100000.0f);
        f.MtxDistance -= _CamFreeFloatMoveVect.vy;
        f.MtxHeight += _CamFreeFloatMoveVect.vz;
    }
    // Input counts for one frame only, so a held control has to be sent again each frame.
    ClearAccumulators();
    if (c->Type == CAMERATYPE_FREEFLOAT && f.FocusCar) PlaceAtLockedCar(c);
    f.MoveFlags = 0;
    // Placed at its offset and angles outright, whatever it follows.
    const Orient3_t& ang = c->AngDelta.Ang3;
    // Init clears the followed car, so PosDelta is a world position here, not an offset from a
    // car.
    CamFreeSetPos(&c->BaseCam.Free, c->PosDelta.vx, c->PosDelta.vy, c->PosDelta.vz);
    CamFreeSetAngle(&c->BaseCam.Free, ang.vx, ang.vy, ang.vz);
    CamFreeClearVelocity(&c->BaseCam.Free);
    CamMainMsg(c, CAMMAIN_MSG_WARPTODEST, nullptr);
}

} // namespace

void _CamFreeFloatInit(CamHdr_t* header, void*) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    CamFloat_t& f = c->Info.FreeFloat;
    f.MoveFlags = 0;
    f.MoveValue = 0.0f;
    f.eCameraMode = CAMFLOAT_MODE_FREEFLOAT;
    f.CurrentWaypoint = 0;
    f.MoveSpeed = {0, 0, 0};
    f.OrientSpeed.vx = f.OrientSpeed.vz = 0;
    f.FocusCar = nullptr;
    c->pMsgFunc = _CamFreeFloatMsgFunc;
    c->AngDelta.Ang3 = {0, 0, 0};
    c->PosDelta = {0, 0, 0};
    CamFreeFloat_t& e = c->BaseCam.Free;
    // CamMainInit fills in its general easing factors before it calls this function. These zeros
    // replace them, so the order of the two matters.
    e.PosVelFactor = e.PosAccFactor = {0, 0, 0};
    e.AngVelFactor = e.AngAccFactor = {0, 0, 0};
    c->FocusType = CAMMAIN_FOCUSTYPE_NONE;
    c->FocusRef = c->FollowRef = nullptr;
    c->FollowParm = 0;
    c->Flags &= ~CAMMAIN_FLAG_FOLLOW;
    // The sums are shared, so input left over from an earlier camera would otherwise move this one
    // in its first frame.
    ClearAccumulators();
}

void _CamFreeFloatUninit(CamHdr_t*) {}

void CamFloatSetFreeLookText(void) {}

void _CamFreeFloatMsgFunc(CamMain_t* c, CamMainMsg_t msg, void* data) {
    CamFloat_t& f = c->Info.FreeFloat;
    // The data is read before the message is looked at, so for any message it must be null or
    // point to an f32. Null counts as an amount of zero.
    const f32 value = data ? *static_cast<const f32*>(data) : 0.0f;
    switch (msg) {
    case CAMMAIN_MSG_PROCESS:
        Process(c);
        return;
    case CAMMAIN_MSG_INIT:
    case CAMMAIN_MSG_ACTIVATE:
    case CAMMAIN_MSG_WARPTODEST:
    case CAMMAIN_MSG_MAX:
        return;
    case CAMMAIN_MSG_FREEFLOAT_SETWAYPOINT:
        // During a script or orbit this message only ends the path, without recording a waypoint.
        if (f.eCameraMode != CAMFLOAT_MODE_FREEFLOAT) {
            f.eCameraMode = CAMFLOAT_MODE_FREEFLOAT;
            return;
        }
        f.PauseFlag = 0;
        // With three waypoints stored, the fourth request empties the list and records nothing;
        // the request after that stores the first waypoint of a new script.
        if (CamScriptNumWaypoints >= kMaxWaypoints) {
            CamScriptNumWaypoints = 0;
            return;
        }
        CamScriptWaypoint[CamScriptNumWaypoints] = c->PosDelta;
        CamScriptOrientation[CamScriptNumWaypoints] = c->AngDelta.Ang3;
        CamScriptNumWaypoints++;
        return;
    case CAMMAIN_MSG_FREEFLOAT_STARTWAYPOINTPATH:
        // A paused script goes on from its current leg. Otherwise the path restarts at the first
        // waypoint, if there is one.
        if (f.eCameraMode == CAMFLOAT_MODE_WAYPOINT && f.PauseFlag) {
            f.PauseFlag = 0;
        } else if (CamScriptNumWaypoints) {
            f.eCameraMode = CAMFLOAT_MODE_WAYPOINT;
            f.CurrentWaypoint = 0;
            CamScriptSetSpeed(c, CamScriptWaypoint[0], CamScriptOrientation[0]);
        }
        return;
    case CAMMAIN_MSG_FREEFLOAT_STARTMATRIXPATH:
        // A start while an orbit is running sets bit 2, which makes CamMatrixMove hand over to the
        // chase camera at the end of the orbit. The free-float case is tested first and sets up a
        // new orbit instead.
        if (c->PrevType == CAMERATYPE_FREEFLOAT)
            CamMatrixInit(c);
        else if (f.eCameraMode == CAMFLOAT_MODE_MATRIX)
            f.iCamMatrixIndicator |= 2;
        else
            CamMatrixInitFromChase(c);
        return;
    default:
        break;
    }
    if (f.eCameraMode == CAMFLOAT_MODE_WAYPOINT &&
        (msg == CAMMAIN_MSG_FREEFLOAT_FORWARD || msg == CAMMAIN_MSG_FREEFLOAT_BACK)) {
        // While a script runs, forward and back change its speed: an amount of 10 adds or takes 1,
        // within 0.2 to 20. The current leg's speeds are then worked out again, since they were
        // derived from the old speed.
        CamScriptSpeed += (msg == CAMMAIN_MSG_FREEFLOAT_FORWARD ? value : -value) / 10.0f;
        CamScriptSpeed = CamScriptSpeed < 0.2f ? 0.2f : CamScriptSpeed > 20.0f ? 20.0f : CamScriptSpeed;
        if (u32(f.CurrentWaypoint) < CamScriptNumWaypoints)
            CamScriptSetSpeed(c, CamScriptWaypoint[f.CurrentWaypoint],
                              CamScriptOrientation[f.CurrentWaypoint]);
        return;
    }
    // Manual control is ignored while a path is running, but works when that path is paused.
    if (f.eCameraMode != CAMFLOAT_MODE_FREEFLOAT && !f.PauseFlag) return;
    f.MoveValue = value;
    // Assigned, not combined: ProcessInput adds the message to the sums at once, so keeping
    // earlier bits would count those messages again.
    f.MoveFlags = 1u << msg;
    ProcessInput(c);
}

/* ---- Matrix path ---- */

namespace {

// The orbit set-up around the locked car from a camera position.
void MatrixSetUp(CamMain_t* c, const Vec3_t& from, s32 stopTurn) {
    CamFloat_t& f = c->Info.FreeFloat;
    Car_t* car = f.FocusCar;
    if (!car || !car->pPhysObj) return;
    const Vec3_t p = CarPos(car);
    const f32 dx = from.vx - p.vx, dy = from.vy - p.vy, dz = from.vz - p.vz;
    // The distance is measured level with the ground. Height is kept apart and never starts below
    // the car.
    f.MtxDistance = std::sqrt(dx * dx + dy * dy);
    f.MtxHeight = dz > 0.0f ? dz : 0.0f;
    // The angle is taken relative to the car's heading, so the orbit turns with the car as it
    // steers.
    f.MtxCurrentAngle = (MathArcTan2(dy, dx) - car->pPhysObj->ang.vz) & ANGLE_MASK;
    // 0x11111 is about 1.5 degrees per step, so the first quarter turn takes about 60 steps. After
    // that each step is shorter by 0x241.
    f.MtxIncAngle = 0x11111;
    f.MtxDeceleration = 0x241;
    f.MtxStartDecelerationAngle = f.MtxCurrentAngle + QUARTER_TURN;
    // The stop angle isn't wrapped. Starting at 0xC00000, a half turn ends at 0x1400000, so the
    // rising current angle can be compared with it directly.
    f.MtxStopAngle = f.MtxCurrentAngle + stopTurn;
    f.ctOldCameraType = c->PrevType;
    f.eCameraMode = CAMFLOAT_MODE_MATRIX;
}

} // namespace

void CamMatrixInit(CamMain_t* c) {
    MatrixSetUp(c, c->BaseCam.Free.CamHeader.ObjHdr.Pos, HALF_TURN);
}

// Uses the same set-up as CamMatrixInit, but stops one unit short of a full turn instead of at a
// half turn.
void CamMatrixInitFromChase(CamMain_t* c) {
    MatrixSetUp(c, c->BaseCam.Free.CamHeader.ObjHdr.Pos, FULL_TURN - 1);
}

// Returns 1 only when the orbit has finished. Without a usable car it returns 0, and Process
// carries on with its ordinary steps.
u8 CamMatrixMove(CamMain_t* c) {
    CamFloat_t& f = c->Info.FreeFloat;
    Car_t* car = f.FocusCar;
    if (!car || !car->pPhysObj) return 0;
    // The speed drops only while it is larger than the decrement, so it stays above zero and the
    // angle keeps moving toward the stop.
    if (f.MtxCurrentAngle >= f.MtxStartDecelerationAngle && f.MtxIncAngle > f.MtxDeceleration)
        f.MtxIncAngle -= f.MtxDeceleration;
    f.MtxCurrentAngle += f.MtxIncAngle;
    // Only this copy is wrapped. MtxCurrentAngle has to keep growing for the comparison with the
    // stop angle.
    const s32 around = (f.MtxCurrentAngle + car->pPhysObj->ang.vz) & ANGLE_MASK;
    const Vec3_t p = CarPos(car);
    c->PosDelta = {p.vx + MathCos(around) * f.MtxDistance, p.vy + MathSin(around) * f.MtxDistance,
                   p.vz + f.MtxHeight};
    Orient3_t aim;
    CamToolTargetTrack(&c->PosDelta, &p, &aim);
    const s32 a[3] = {aim.vx, 0, aim.vz};
    CamMainSetAngle(c, a, CAMMAIN_ANGLEMODE_ABSOLUTE);
    if (f.MtxCurrentAngle < f.MtxStopAngle) return 0;
    f.eCameraMode = CAMFLOAT_MODE_FREEFLOAT;
    if (f.iCamMatrixIndicator & 2) {
        f.iCamMatrixIndicator &= ~2;
        // The type change releases this camera; the slot's new one follows the car.
        InputHandlerMatrixToChase(c);
        c = CamGameGetCamera(VIEWPORT_TYPE_FULL);
        // Returning 1 even without a new camera is needed, since it stops Process from using the
        // released one.
        if (!c) return 1;
    }
    CamMainWarpToDest(c);
    return 1;
}
