// Game input manager: the nine input channels, their controllers and modes,
// player assignment and the lost-controller handling.
#pragma once

#include "QZLLInput.h"
#include "event.h"

// Holds one record per input channel and the flags shared by the device scan, the input scan and
// the lost-controller check. Device scans write the connected bit and the types, assignment writes
// the player and the assigned bit, and the mode refresh reads the type to choose tables.
struct InputInfo_t {
    // -2 while no player is assigned.
    s32 iPlayerNum;
    u8 uStatus;
    QZLLControllerTypeE uDevType;
    // Keeps the last valid type after the controller is gone.
    QZLLControllerTypeE uLastSeenGoodDevType;
    u8 bPitting;
    u8 bDebugger;
};

// Independent bits: 3 is assigned and present, 2 is assigned but lost.
enum : u8 { INPUT_STATUS_CONNECTED = 0x1, INPUT_STATUS_ASSIGNED = 0x2 };

extern InputInfo_t _InputInfo[EVENT_NUM_CONTEXT_CHANNELS];
extern u8 _bInputMgrLocked;
extern u8 _bInputMgrLockedDevRemoved;
extern u8 _bInputMgrProcessInputs;
extern s32 _bInputMgrDisconnectedController;
extern u32 _ControllerCheck_uTimeToShowPopUp[EVENT_NUM_REGULAR_CHANNELS];
extern const u32 CONTROLLER_DISCONNECT_GRACE_PERIOD_MS;
extern f32 gSteeringStep;
extern f32 gSteeringStepDigital;
extern u8 InputMgr_EnableDeviceScanningHack;
extern u8 _ControllerCheck_bPausedInChallengeExit;

void InputMgrInit(void);
void InputMgrShutdown(void);
void InputMgrDeviceScan(void);
void InputMgrInputScan(void);
u32 InputMgrGetDevType(u32 channel);
u32 InputMgrGetLastSeenGoodDevType(u32 channel);
void InputMgrAssignController(u32 channel, s32 player);
void InputMgrUnAssignAll(void);
void InputMgrLockDevices(void);
void InputMgrUnLockDevices(void);
EvtChannelT InputMgrGetChannelFromPlayer(s32 player);
void InputMgrRefreshModeSingle(u32 uChannel);
void InputMgrRefreshModes(void);
void InputMgrProcessInputs(u8 enable);
u8 InputMgrCanProcessInputs(void);
s32 InputMgrGetDisconnectedController(void);
