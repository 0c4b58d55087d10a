// Line-drive camera: a camera that travels along the AI racing line. Its
// type definition is in no type table, so no game camera ever gets it.
#include "camera/camgame.h"
#include "race/racemanager.h"

namespace {

void _CamDriveProcess(CamMain_t* c) {
    CamDrive_t& d = c->Info.Drive;
    if (d.mode == CAMDRIVE_MODE_FOLLOWCAR) {
        // Starts where the followed car is on the line.
        d.car = c->FollowRef;
        d.bezFeet = 0.0f;
        return;
    }
    u32 ticks = RaceManagerGetProcessedTicks(0);
    if (ticks > 3) ticks = 3;
    d.bezFeet += d.feetPerSec / 60.0f * f32(ticks);
}

} // namespace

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
