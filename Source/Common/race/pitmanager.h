// Pit manager: stalls, pit rows and the per-car pit state.
#pragma once

#include "types.h"

enum PitGrade : s32 { PIT_GOOD = 0, PIT_OKAY = 1, PIT_SUCKED = 2 };

// The pit part of every car, embedded.
struct CarPit_t {
    s32 pitRowIndex;
    s32 pitNum; // stall
    s32 pitPlace;
    PitGrade pitGrade;
    u8 pitSeqStarted;
    u8 pitSeqMsgSent;
    u8 speedLimitExceeded; // broke the pit-road speed limit on this stop
    u8 bPitActionBegin;
    u8 bPitActionForceBegin;
    f32 fFakeRevTime;
    f32 fAIPitTime;
};

struct Car_t;

// The work of one stop.
struct PitManagerOptions_t {
    f32 fFuel; // fuel to add, in the game's fuel units
    u8 bLeftTires;
    u8 bRightTires;
    u8 bRepairDamage;
    u8 bPad;
    f32 fWedge;
    s32 iTirepress;
};

// One local player's pit menu and stop.
struct PitManagerPlayerInfo_t {
    s32 RacePitSelectedItem;
    PitManagerOptions_t Options;
    PitManagerOptions_t DefaultOptions;
    s16 RacePitState; // 0 to 8
    u32 RacePitElapsedTime;
    s32 RacePitQuery;
    u8 usePenaltyCam;
    u8 startCarRecieved;
    u8 bHasPenalty;
    u8 bHasFumble;
    u8 bPitOptionsEnabled;
    f32 repairPenaltyTimer;
    u8 bRepairInProgress;
    f32 fRepairTimer;
    u32 uLastPitFumbleGrp;
    u32 uLastPitFumbleSeq;
    f32 RacePitLastPitTime;
};

extern PitManagerPlayerInfo_t PitManagerPlayerInfo[4];

// Per car: the race time at which its stop ends (0.0 = none), and the bit of
// every car standing in its stall.
extern f32 _AIPitTimers[13];
extern u64 _AIPitMask;

// A stop's penalty view lasts this long, in seconds.
constexpr f32 PIT_MANAGER_PENALTY_CAM_TIME_OUT = 1.0f;

// The start of a race: every local player's pit record and the stall timers.
void PitManagerInit(void);
void PitManagerExit(void);
// Once a frame after the race ticks: releases the cars whose time is up.
void PitManagerUpdate(f32 ticks);
// A car has stopped in its stall.
void PitManagerStartWait(Car_t* pCar);
// A local player's service has ended: the repair and penalty phase follows.
void PMUserFinishPitStop(Car_t* pCar);
// Sends the record that ends a car's stop, which lets it drive out of its
// stall; sent whenever a stall timer releases a car.
void PitManagerSendPitEnd(Car_t* pCar);
// A local player's pit state; 0 for other ids.
s32 PitManagerGetPlayerState(s8 player);
// A local player's pit state; ignored for other ids.
void PitManagerSetPlayerState(s8 player, s32 state);
// Seconds of service: tyres and fuel are done at once.
f32 _PitManagerEstTimeForFuelAndTires(Car_t* car, PitManagerOptions_t* pPitSettings);
// Seconds an AI car or a local player's car stands in its stall.
f32 _PitManagerCalcTimeForAIPit(Car_t* pCar);
f32 _PitManagerCalcTimeForPlayerPit(Car_t* pCar);
