// AI driver data, breakdowns, pit decisions and tire heating.
#pragma once

#include "types.h"

struct Car_t;

struct AIBreakdown_t {
    u32 uCarIdx;
    f32 fStartLap;
    f32 fEndLap;
};
struct AIBDStatus_t {
    u8 bActive;
};

extern AIBreakdown_t* _AIBD_aBreakdowns;
extern u32 _AIBD_uNumBreakdowns;
extern u32 _AIBD_aNumLotteryTickets[13];
extern u32 _AIBD_uTotalNumTickets;
extern AIBDStatus_t _AIBD_aStatus[13];
extern f32 _AIPD_fPitStrategyModifier;
extern f32 _AITH_offset;
extern s32 _AITH_period;

// The driver's abilities from the database, shaped by the difficulty.
void AIInitDriverData(Car_t* car);
// The breakdown lottery of the race (never consumed).
void AIBDConstructor(void);
void AIBDFree(void);
bool AIBDIsActive(const Car_t* car);
// Does nothing: pit decisions are the race rules'.
void AIPDMakePitDecision(Car_t* car, u8 flag);
f32 AIPDCalculateTireDamage(const Car_t* car, u8 bLookAhead);
f32 AIPDGetWearThresholdForPractice(void);
f32 AIPDGetWearPerLapForPractice(void);
// Tire heating during the intro behind the pace car.
void AITHProcess(void);
