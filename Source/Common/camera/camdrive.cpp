// Line-drive camera: a camera that travels along the AI racing line. Its
// type definition is in no type table, so no game camera ever gets it.
#include "camera/camgame.h"
#include "cars/car.h"
#include "race/racemanager.h"
#include "track/ptrack.h"

#include <algorithm>
#include <cmath>

namespace {

LineLocId_t Where(const CamDrive_t& d) {
    LineLocId_t at = {};
    at.segId.lineId.eLineType = d.lineType;
    at.segId.lineId.uLineIndex = d.lineIndex;
    at.segId.uSegIndex = u32(d.bezIndex);
    at.fT = d.bezT;
    return at;
}

// Feet along the lap from the camera's line point to the pace car's (along
// the camera's line when the pace car is on it), or a negative answer
// without a pace car on a line.
f32 GapToPaceCar(const CamDrive_t& d) {
    if (!CarPace || !CarPace->ai.pCurLine) return -1.0f;
    const LineLocId_t& pace = CarPace->ai.pCurLine->locId;
    if (pace.segId.lineId.eLineType == d.lineType && pace.segId.lineId.uLineIndex == d.lineIndex) {
        const f32 length = PtkGetLength(d.lineType, d.lineIndex);
        f32 gap = PtkGetLengthFromStart(d.lineType, d.lineIndex, pace.segId.uSegIndex, pace.fT) -
                  PtkGetLengthFromStart(d.lineType, d.lineIndex, u32(d.bezIndex), d.bezT);
        if (gap < 0.0f) gap += length;
        return gap;
    }
    f32 gap = PtkGetLapPos(pace.segId.lineId.eLineType, pace.segId.uSegIndex, pace.fT) -
              PtkGetLapPos(d.lineType, u32(d.bezIndex), d.bezT);
    if (gap < 0.0f) gap += 1.0f;
    return gap * PtkGetTrackLength();
}

void _CamDriveProcess(CamMain_t* c) {
    CamDrive_t& d = c->Info.Drive;
    if (d.mode == CAMDRIVE_MODE_FOLLOWCAR) {
        // Starts where the followed car is on its line.
        d.car = c->FollowRef;
        d.bezFeet = 0.0f;
        if (d.car && d.car->ai.pCurLine) {
            const LineLocId_t& at = d.car->ai.pCurLine->locId;
            d.lineType = at.segId.lineId.eLineType;
            d.lineIndex = u8(at.segId.lineId.uLineIndex);
            d.bezIndex = s32(at.segId.uSegIndex);
            d.bezT = at.fT;
        }
        return;
    }
    u32 ticks = RaceManagerGetProcessedTicks(0);
    if (ticks > 3) ticks = 3;
    _CamDriveMoveAlongLine(c, d.feetPerSec / 60.0f * f32(ticks), 1);
}

} // namespace

void _CamDriveMoveAlongLine(CamMain_t* c, f32 feet, u8 avoidPaceCar) {
    CamDrive_t& d = c->Info.Drive;
    const ptrack_AI_table_t* line = PtkGetLine(d.lineType, d.lineIndex);
    if (!line || line->NumSegs == 0 || d.bezIndex < 0 || u32(d.bezIndex) >= line->NumSegs) return;
    if (!std::isfinite(feet)) feet = 0.0f;
    if (avoidPaceCar && d.followDistance > 0.0f && feet > 0.0f) {
        const f32 gap = GapToPaceCar(d);
        if (gap >= 0.0f && feet > gap - d.followDistance) feet = std::max(0.0f, gap - d.followDistance);
    }
    const LineLocId_t from = Where(d);
    LineLocId_t to = from;
    f32 moved = 0.0f;
    LineTravel(&from, feet, &to, &moved);
    d.bezIndex = s32(to.segId.uSegIndex);
    d.bezT = to.fT;
    d.bezFeet += moved;
    Vec3_t p = {};
    LineGetPos(&to, &p);
    p.vx += d.posOffset.vx;
    p.vy += d.posOffset.vy;
    p.vz = PtkGetAlt(nullptr, &p) + d.posOffset.vz;
    CamMainSetOffset(c, &p);
    Orient3_t o = {};
    BezGetOrient(&line->pCVs[2 * to.segId.uSegIndex], to.fT, &o);
    const s32 angles[3] = {o.vx + d.orientOffset.vx, o.vy + d.orientOffset.vy, o.vz + d.orientOffset.vz};
    CamMainSetAngle(c, angles, CAMMAIN_ANGLEMODE_ABSOLUTE);
}

void _CamDriveInit(CamHdr_t* header, void*) {
    auto* c = reinterpret_cast<CamMain_t*>(header);
    CamDrive_t& d = c->Info.Drive;
    d = CamDrive_t{};
    d.mode = CAMDRIVE_MODE_FEETPERSEC;
    d.followDistance = -1.0f;
    d.ePrevCamType = CAMERATYPE_INVALID;
    c->pMsgFunc = _CamDriveMsgFunc;
}

void _CamDriveUninit(CamHdr_t*) {}

void _CamDriveMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void*) {
    if (msg == CAMMAIN_MSG_PROCESS) _CamDriveProcess(camera);
}
