// Game input manager: tracks connection and controller type per channel,
// installs the matching remap table, context table and message callback,
// assigns channels to players and locks them during a race.
#include "Inputmgr.h"
#include "ControllerCheck.h"
#include "ai/aistate.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "inputhandler.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "rumble.h"
#include "wpad.h"

// Keeps one record per channel and drives it through two scans. The device scan refreshes
// connection and type, and a type change reinstalls the remap, context table and callback. The
// input scan then runs the usable channels, whose messages reach the callback chosen by
// InputMgrRefreshModeSingle from the flow and race stage. The lock switches both scans to the
// assigned channels, and the removed flag set by the device scan tells the input scan whether
// grace periods run.
InputInfo_t _InputInfo[EVENT_NUM_CONTEXT_CHANNELS];
u8 _bInputMgrLocked = 0;
u8 _bInputMgrLockedDevRemoved = 0;
u8 _bInputMgrProcessInputs = 1;
s32 _bInputMgrDisconnectedController = -1;
u32 _ControllerCheck_uTimeToShowPopUp[EVENT_NUM_REGULAR_CHANNELS];
const u32 CONTROLLER_DISCONNECT_GRACE_PERIOD_MS = 1000;
f32 gSteeringStep = 0.05f;
f32 gSteeringStepDigital = 0.13f;
u8 InputMgr_EnableDeviceScanningHack = 1;
u8 _ControllerCheck_bPausedInChallengeExit = 0;

namespace {

// A connected channel whose type is still CT_INVALID does not count.
bool Usable(u32 c) {
    return (_InputInfo[c].uStatus & INPUT_STATUS_CONNECTED) && _InputInfo[c].uDevType != CT_INVALID;
}
bool Assigned(u32 c) {
    return (_InputInfo[c].uStatus & INPUT_STATUS_ASSIGNED) != 0;
}

// The per-channel step of every scan.
void RefreshChannel(u32 c) {
    InputInfo_t& info = _InputInfo[c];
    if (QZLLInputIsControllerConnected(s8(c)))
        info.uStatus |= INPUT_STATUS_CONNECTED;
    else
        info.uStatus &= u8(~INPUT_STATUS_CONNECTED);
    QZLLControllerTypeE type = QZLLInputGetControllerType(s8(c));
    // The connected bit is already updated here; the remap, mode and enable steps below run only
    // when the type differs from the last scan.
    if (type == info.uDevType) return;
    info.uDevType = type;
    // Skipped for CT_INVALID, so the previous good type outlives an unplugged controller.
    if (type != CT_INVALID) info.uLastSeenGoodDevType = type;
    if (Usable(c)) {
        // The remap, context table and callback are installed before the channel is enabled.
        EventSetRemapCfg(c);
        InputMgrRefreshModeSingle(c);
        ConSetChannelInfo(c, CON_INFO_ENABLE, 1);
    } else {
        ConSetChannelInfo(c, CON_INFO_ENABLE, 0);
    }
}

// Restarts the grace period of every regular channel: at 5000 all deadlines become 6000.
void SetPopUpTimes(u32 now) {
    for (u32 id = 0; id < EVENT_NUM_REGULAR_CHANNELS; id++)
        _ControllerCheck_uTimeToShowPopUp[id] = now + CONTROLLER_DISCONNECT_GRACE_PERIOD_MS;
}

void ProcessChannel(u32 c) {
    ConUpdateChannel(c);
    ConProcessChannel(c);
    RumbleProcessSingle(c);
}

} // namespace

void InputMgrInit(void) {
    // Types start as CT_INVALID, so the first refresh that finds a real controller counts as a
    // change and installs its mode.
    for (InputInfo_t& info : _InputInfo)
        info = InputInfo_t{-2, 0, CT_INVALID, CT_INVALID, 0, 0};
    _bInputMgrLocked = 0;
    _bInputMgrLockedDevRemoved = 0;
    _bInputMgrProcessInputs = 1;
    _bInputMgrDisconnectedController = -1;
    for (u32& t : _ControllerCheck_uTimeToShowPopUp)
        t = 0;
    _ControllerCheck_bPausedInChallengeExit = 0;
    QZLLInputPollControllers();
    for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++)
        RefreshChannel(c);
}

void InputMgrShutdown(void) {}

// Polls first, then refreshes from the polled state. Unlocked, all regular channels are refreshed;
// locked, only assigned ones are, and spare remotes are disconnected.
void InputMgrDeviceScan(void) {
    if (!InputMgr_EnableDeviceScanningHack) return;
    QZLLInputPollControllers();
    if (!_bInputMgrLocked) {
        for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++)
            RefreshChannel(c);
        return;
    }
    // Only the race's controllers stay paired. Unassigned channels are not
    // refreshed while locked, so ask the controller layer itself.
    for (u32 c = 0; c < 4; c++)
        if (!Assigned(c) && QZLLInputIsControllerConnected(s8(c))) WPADDisconnect(s32(c));
    // Worked out anew on each locked scan, so it drops back to 0 once every assigned controller is
    // usable again.
    _bInputMgrLockedDevRemoved = 0;
    for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++) {
        if (!Assigned(c)) continue;
        RefreshChannel(c);
        if (!Usable(c)) _bInputMgrLockedDevRemoved = 1;
    }
}

void InputMgrInputScan(void) {
    // This returns before the deadlines are touched, so they keep ageing while input is switched
    // off.
    if (!_bInputMgrProcessInputs) return;
    u32 now = TIMEGetTime();
    if (!_bInputMgrLocked) {
        if (FlashIsStarted()) {
            s32 stage = flowManager.GetActiveStage(FLOW_GROUP_INTERFACE);
            if (stage == FLOW_STAGE_INTERFACE_FRONTEND || stage == FLOW_STAGE_INTERFACE_ENDRACE) {
                for (u32 id = 0; id < EVENT_NUM_REGULAR_CHANNELS; id++) {
                    // Assignment plays no part here: any regular channel without a usable
                    // controller asks for the pop-up once its deadline has passed.
                    if (Usable(id))
                        _ControllerCheck_uTimeToShowPopUp[id] = now + CONTROLLER_DISCONNECT_GRACE_PERIOD_MS;
                    else if (_ControllerCheck_uTimeToShowPopUp[id] < now)
                        FlashShowControllerDisconnectPopup(s32(id));
                }
            }
        }
        // The stored status dates from the last device scan, so the controller layer is asked
        // again in case the controller went away since.
        for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++)
            if (Usable(c) && QZLLInputIsControllerConnected(s8(c))) ProcessChannel(c);
        return;
    }

    // With nothing missing, each frame pushes the deadlines ahead, so the grace period starts from
    // the last frame before the loss was noticed.
    if (!_bInputMgrLockedDevRemoved)
        SetPopUpTimes(now);
    else
        ControllerCheck_ProcessMissingControllersLocked();
    // Scales per-frame steps to 60 frames a second: 30 fps gives 2, 120 fps gives 0.5. A frame
    // rate of 0 gives 1 instead of a division by zero.
    f32 k = gameData.fps > 0.0f ? 60.0f / gameData.fps : 1.0f;
    for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++) {
        if (!Assigned(c) || !Usable(c)) continue;
        s32 player = _InputInfo[c].iPlayerNum;
        // Null for a player number outside the local players; the channel is still processed, only
        // the car steps are skipped.
        Car_t* car = player >= 0 && player < GameGetNumPlayersLocal() ? &cars[player] : nullptr;
        if (car && car->pInput && _RMO_pCars &&
            _RMO_pCars[car->carIndex].CurrentState == AI_STATE_LOCAL_PLAYER_CONTROL) {
            // The rest position that this frame's messages overwrite.
            CarInput_t* in = car->pInput;
            // The wheel drifts to centre and stops there without crossing it. At 60 fps 0.12 goes
            // to 0.07, 0.02 and then 0.
            f32 step = gSteeringStep * k;
            if (in->wheel > 0.0f)
                in->wheel = in->wheel - step < 0.0f ? 0.0f : in->wheel - step;
            else if (in->wheel < 0.0f)
                in->wheel = in->wheel + step > 0.0f ? 0.0f : in->wheel + step;
            in->forwardBackAnalog = 0.0f;
            // The race handler takes a digital direction only while this is 0, so it must be
            // cleared before the channel is processed.
            in->forwardBackDigital = 0.0f;
        }
        // Cleared every frame and set again by message 85, so looking back lasts as long as that
        // message keeps arriving.
        if (car && car->pPlayerInfo) car->pPlayerInfo->bLookBack = 0;
        ProcessChannel(c);
    }
}

u32 InputMgrGetDevType(u32 channel) {
    return channel < EVENT_NUM_CONTEXT_CHANNELS ? u32(_InputInfo[channel].uDevType) : u32(CT_INVALID);
}

u32 InputMgrGetLastSeenGoodDevType(u32 channel) {
    return channel < EVENT_NUM_CONTEXT_CHANNELS ? u32(_InputInfo[channel].uLastSeenGoodDevType)
                                                : u32(CT_INVALID);
}

// Sets the assigned bit without touching the connected one, so a channel can be assigned before
// its controller is present. The mode is refreshed at once.
void InputMgrAssignController(u32 channel, s32 player) {
    if (channel >= EVENT_NUM_CONTEXT_CHANNELS) return;
    _InputInfo[channel].iPlayerNum = player;
    _InputInfo[channel].uStatus |= INPUT_STATUS_ASSIGNED;
    InputMgrRefreshModeSingle(channel);
}

// Covers the regular channels only; the extra context channels keep their player. Installed tables
// and callbacks stay as they are.
void InputMgrUnAssignAll(void) {
    for (u32 c = 0; c < EVENT_NUM_REGULAR_CHANNELS; c++) {
        _InputInfo[c].iPlayerNum = -2;
        _InputInfo[c].uStatus &= u8(~INPUT_STATUS_ASSIGNED);
    }
}

void InputMgrLockDevices(void) {
    _bInputMgrLocked = 1;
}

// Also forgets a recorded loss, so the next lock starts with full grace periods until a device
// scan finds a controller missing.
void InputMgrUnLockDevices(void) {
    _bInputMgrLocked = 0;
    _bInputMgrLockedDevRemoved = 0;
    _bInputMgrDisconnectedController = -1;
}

// Returns the lowest match if a player holds several channels. Since -2 marks a channel without a
// player, asking for -2 finds the first free one.
EvtChannelT InputMgrGetChannelFromPlayer(s32 player) {
    for (u32 c = 0; c < EVENT_NUM_CONTEXT_CHANNELS; c++)
        if (_InputInfo[c].iPlayerNum == player) return EvtChannelT(c);
    return EVENT_CHANNEL_INVALID;
}

// Picks a context table and its callback from the state at the moment of the call. Nothing here
// watches for later stage changes, so the modes must be refreshed after one.
void InputMgrRefreshModeSingle(u32 uChannel) {
    if (uChannel >= EVENT_NUM_CONTEXT_CHANNELS) return;
    QZLLControllerTypeE type = _InputInfo[uChannel].uDevType;
    // The type indexes the tables below, so values outside their range leave before the lookup.
    if (type < CT_REMOTE_ONLY || type >= CT_NUM_CONTROLLER_TYPES) return;
    ConElement_t* gui = EventJoyContextGui[type];
    ConElement_t* race = EventJoyContextRaceConfigs[type];
    ConElement_t* table = nullptr;
    ConMsgFunc func = nullptr;
    if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
        table = gui, func = FlashAddUserInput;
    } else if (RSRaceTypeIsDemo()) {
        table = EventJoyContextDemo, func = InputHandlerDemo;
    } else {
        // An invalid current stage is worked out by the race state code instead.
        RSRaceStageE stage =
            g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
        switch (stage) {
        case RS_STAGE_PRERACE:
        case RS_STAGE_INTRO:
        case RS_STAGE_CAUTION:
            return; // unchanged
        case RS_STAGE_CAMERAFLYTHROUGH:
            table = gui, func = InputHandleCameraFlyThrough;
            break;
        case RS_STAGE_PREGREEN:
        case RS_STAGE_RACE:
            // A race weekend keeps the interface in charge of input even in these stages.
            if (FlashIsRaceWeekend())
                table = gui, func = FlashAddUserInput;
            else
                table = race, func = InputHandlerRace;
            break;
        case RS_STAGE_POSTRACE:
            table = race, func = InputHandlerPostRace;
            break;
        case RS_STAGE_PAUSE:
        default: // invalid
            table = gui, func = FlashAddUserInput;
            break;
        }
    }
    // Table and callback are set as a pair, because the callback reads the message numbers the
    // table produces.
    ConSetChannelInfo(uChannel, CON_INFO_CONTEXT, reinterpret_cast<uptr>(table));
    ConSetChannelInfo(uChannel, CON_INFO_MSGFUNC, reinterpret_cast<uptr>(func));
}

void InputMgrRefreshModes(void) {
    // Unusable channels are skipped; they get their mode from RefreshChannel when a valid type
    // appears.
    for (u32 c = 0; c < EVENT_NUM_CONTEXT_CHANNELS; c++)
        if (Usable(c)) InputMgrRefreshModeSingle(c);
}

// Gates the input scan only; device scans go on.
void InputMgrProcessInputs(u8 enable) {
    _bInputMgrProcessInputs = enable;
}

u8 InputMgrCanProcessInputs(void) {
    return _bInputMgrProcessInputs;
}

s32 InputMgrGetDisconnectedController(void) {
    return _bInputMgrDisconnectedController;
}
