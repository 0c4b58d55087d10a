// The locked lost-controller check: after the grace period a missing
// assigned controller pauses the race for its player and asks the interface
// for the controller-lost pop-up, every frame while it stays away.
#include "ControllerCheck.h"
#include "Inputmgr.h"
#include "gametime/gametime.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "sound/music.h"

// Gives each regular channel a pop-up deadline that moves ahead while its controller is usable or
// unassigned, and asks for the pop-up once an assigned channel without a usable controller passes
// it. The input scan calls this while devices are locked and one is gone. Outside the listed race
// stages it returns 0 and leaves the deadlines as they were. The music resume is separate and
// hangs on a single flag.
u8 ControllerCheck_ProcessMissingControllersLocked(void) {
    s32 raceStage = flowManager.GetActiveStage(FLOW_GROUP_RACE);
    bool acts = (FlashIsStarted() && !RaceManagerIsPaused() && raceStage == FLOW_STAGE_RACE_PREGREEN) ||
                raceStage == FLOW_STAGE_RACE_RACE || raceStage == FLOW_STAGE_RACE_PAUSE ||
                raceStage == FLOW_STAGE_RACE_POSTRACE || raceStage == FLOW_STAGE_RACE_POSTRACEMENU;
    if (!acts) return 0;
    u32 now = TIMEGetTime();
    bool requested = false;
    for (u32 id = 0; id < EVENT_NUM_REGULAR_CHANNELS; id++) {
        const InputInfo_t& info = _InputInfo[id];
        bool assigned = (info.uStatus & INPUT_STATUS_ASSIGNED) != 0;
        bool usable = (info.uStatus & INPUT_STATUS_CONNECTED) && info.uDevType != CT_INVALID;
        if (!assigned || usable) {
            _ControllerCheck_uTimeToShowPopUp[id] = now + CONTROLLER_DISCONNECT_GRACE_PERIOD_MS;
            continue;
        }
        // If the last good scan was at 5000, the deadline is 6000 and 6001 is the first time that
        // reports.
        if (now > _ControllerCheck_uTimeToShowPopUp[id]) {
            // Several lost controllers still pause once, for the player on the lowest channel.
            if (!requested) FlashDoPauseLogic(info.iPlayerNum);
            FlashShowControllerDisconnectPopup(s32(id));
            requested = true;
        }
    }
    return requested ? 1 : 0;
}

void HandlePendingControllerPullMusicResume(void) {
    if (!_ControllerCheck_bPausedInChallengeExit) return;
    // Cleared first, so one pending resume restarts the music once.
    _ControllerCheck_bPausedInChallengeExit = 0;
    MusicResume();
}
