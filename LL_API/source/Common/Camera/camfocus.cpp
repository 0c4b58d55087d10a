// The two ready-made camera behaviours: a focus camera orbiting a target
// point, and a free-floating camera chasing a destination.
#include "Camera.h"
#include "Matrix.h"

#include <cstring>

namespace {
// Eases two kinds of camera toward a destination and hands the result to a viewport. The add
// functions set a start state and the easing factors, the setters change the destination or the
// current state, and a process call moves position and angle one step through CamLerp and
// CamRLerp, which work on a stored velocity for each component. The update functions pass the
// header's position and angle on to the viewport, so process has to run first for a new step to
// show. The focus camera derives its position from target, distance and angles, while the free
// camera eases its position directly.
constexpr f32 kPosVel = 0.2f, kPosAcc = 0.1f;
constexpr s32 kAngVel = 0x199999, kAngAcc = 0xCCCCC;
} // namespace

/* ---- Focus camera ---- */

void CamFocusAdd(CamHdr_t* pCam, void*) {
    auto* c = reinterpret_cast<CamFocus_t*>(pCam);
    c->CamHeader.ObjHdr.Pos = {0.0f, 0.0f, 0.0f};
    c->CamHeader.Angle = {0, 0, 0};
    // Current and wanted distance start equal, so there is no zoom to ease until DestDist changes.
    c->Target.Dist = 4.0f;
    c->DestDist = 4.0f;
    c->DestAngle = {0, 0};
    c->PosVelFactor = {{kPosVel, kPosVel, kPosVel}, kPosVel};
    c->PosAccFactor = {{kPosAcc, kPosAcc, kPosAcc}, kPosAcc};
    c->AngVelFactor = {kAngVel, kAngVel};
    c->AngAccFactor = {kAngAcc, kAngAcc};
}

void CamFocusDelete(CamHdr_t*) {}

void CamFocusProcess(CamFocus_t* c) {
    // Without a target nothing is eased and the camera keeps its last position and angles.
    if (!c->pTargetPos) return;
    CamLerp(&c->Target.Pos.vx, &c->PosVel.Pos.vx, c->pTargetPos->vx, c->PosVelFactor.Pos.vx,
            c->PosAccFactor.Pos.vx);
    CamLerp(&c->Target.Pos.vy, &c->PosVel.Pos.vy, c->pTargetPos->vy, c->PosVelFactor.Pos.vy,
            c->PosAccFactor.Pos.vy);
    CamLerp(&c->Target.Pos.vz, &c->PosVel.Pos.vz, c->pTargetPos->vz, c->PosVelFactor.Pos.vz,
            c->PosAccFactor.Pos.vz);
    CamLerp(&c->Target.Dist, &c->PosVel.Dist, c->DestDist, c->PosVelFactor.Dist, c->PosAccFactor.Dist);
    // Just two angles are eased; vz keeps the zero written by CamFocusAdd.
    CamRLerp(&c->CamHeader.Angle.vx, &c->AngVel.vx, c->DestAngle.vx, c->AngVelFactor.vx, c->AngAccFactor.vx);
    CamRLerp(&c->CamHeader.Angle.vy, &c->AngVel.vy, c->DestAngle.vy, c->AngVelFactor.vy, c->AngAccFactor.vy);
    // Position: (0, 0, distance) turned about Y then X, from the target.
    MatSetStack(VptGetMatrixStack());
    // The work is done on a pushed unit matrix, so the entry below it on the viewport's stack
    // survives; the MatPop at the end must stay paired with this push. With both angles zero, a
    // target at (1, 2, 3) and a distance of 4, the camera lands at (1, 2, 7).
    MatPushUnit();
    MatTranslate(&c->Target.Pos);
    MatRotY(-c->CamHeader.Angle.vy);
    MatRotX(-c->CamHeader.Angle.vx);
    const Vec3_t out{0.0f, 0.0f, c->Target.Dist};
    MatTranslate(&out);
    MatGetPos(&c->CamHeader.ObjHdr.Pos);
    MatPop();
}

void CamFocusUpdate(VptViewportHdr_t* pViewport, CamHdr_t* pCam) {
    CamConvertHdrToMatrix(pViewport, pCam);
}

void CamFocusSetTarget(CamFocus_t* pCam, const Vec3_t* pTarget) {
    // Keeps the pointer, not a copy: the vector must outlive its use here, and moving it moves the
    // camera's goal. Null freezes the camera.
    pCam->pTargetPos = pTarget;
}

void CamFocusMoveAngle(CamFocus_t* pCam, s32 x, s32 y) {
    pCam->DestAngle = {x, y};
}

void CamFocusWarpToDest(CamFocus_t* c) {
    if (!c->pTargetPos) return;
    // Jumps the eased values to their goals. The camera position itself is not recomputed here but
    // in the next CamFocusProcess.
    c->Target.Pos = *c->pTargetPos;
    c->Target.Dist = c->DestDist;
    c->CamHeader.Angle.vx = c->DestAngle.vx;
    c->CamHeader.Angle.vy = c->DestAngle.vy;
    // Velocity left from the earlier chase would otherwise carry into the next step.
    c->PosVel = {{0.0f, 0.0f, 0.0f}, 0.0f};
    c->AngVel = {0, 0};
}

/* ---- Free-floating camera ---- */

void CamFreeFloatAdd(CamHdr_t* pCam, void*) {
    auto* c = reinterpret_cast<CamFreeFloat_t*>(pCam);
    c->CamHeader.ObjHdr.Pos = {0.0f, 0.0f, 0.0f};
    c->CamHeader.Angle = {0, 0, 0};
    c->DestPos = {0.0f, 0.0f, 0.0f};
    c->DestAngle = {0, 0, 0};
    c->PosVelFactor = {kPosVel, kPosVel, kPosVel};
    c->PosAccFactor = {kPosAcc, kPosAcc, kPosAcc};
    c->AngVelFactor = {kAngVel, kAngVel, kAngVel};
    c->AngAccFactor = {kAngAcc, kAngAcc, kAngAcc};
    CamFreeClearVelocity(c);
}

void CamFreeFloatDelete(CamHdr_t*) {}

void CamFreeFloatProcess(CamFreeFloat_t* c) {
    Vec3_t& p = c->CamHeader.ObjHdr.Pos;
    Orient3_t& a = c->CamHeader.Angle;
    CamLerp(&p.vx, &c->PosVel.vx, c->DestPos.vx, c->PosVelFactor.vx, c->PosAccFactor.vx);
    CamLerp(&p.vy, &c->PosVel.vy, c->DestPos.vy, c->PosVelFactor.vy, c->PosAccFactor.vy);
    CamLerp(&p.vz, &c->PosVel.vz, c->DestPos.vz, c->PosVelFactor.vz, c->PosAccFactor.vz);
    CamRLerp(&a.vx, &c->AngVel.vx, c->DestAngle.vx, c->AngVelFactor.vx, c->AngAccFactor.vx);
    CamRLerp(&a.vy, &c->AngVel.vy, c->DestAngle.vy, c->AngVelFactor.vy, c->AngAccFactor.vy);
    CamRLerp(&a.vz, &c->AngVel.vz, c->DestAngle.vz, c->AngVelFactor.vz, c->AngAccFactor.vz);
}

void CamFreeFloatUpdate(VptViewportHdr_t* pViewport, CamHdr_t* pCam) {
    CamConvertHdrToMatrix(pViewport, pCam);
}

void CamFreeClearVelocity(CamFreeFloat_t* c) {
    c->PosVel = {0.0f, 0.0f, 0.0f};
    c->AngVel = {0, 0, 0};
}

void CamFreeSetPos(CamFreeFloat_t* c, f32 x, f32 y, f32 z) {
    // Writing both current and wanted position leaves no distance to ease, whereas CamFreeMovePos
    // writes the goal alone. The velocity is not touched; CamFreeClearVelocity drops it. The two
    // angle setters differ in the same way.
    c->CamHeader.ObjHdr.Pos = {x, y, z};
    c->DestPos = {x, y, z};
}

void CamFreeMovePos(CamFreeFloat_t* c, f32 x, f32 y, f32 z) {
    c->DestPos = {x, y, z};
}

void CamFreeSetAngle(CamFreeFloat_t* c, s32 x, s32 y, s32 z) {
    c->CamHeader.Angle = {x, y, z};
    c->DestAngle = {x, y, z};
}

void CamFreeMoveAngle(CamFreeFloat_t* c, s32 x, s32 y, s32 z) {
    c->DestAngle = {x, y, z};
}
