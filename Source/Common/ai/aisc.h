// Speed compensation: keeps the field near the best-placed local player.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

struct Car_t;

extern u8 _AISC_bEnabled;
extern u8 _AISC_bCalculated;
extern f32 _AISC_fBestPoleTime;
extern f32 _AISC_fExpectedLapTime;
extern u8 _AISC_uTargetPos;
extern u32 _AISC_uSpeedCompUpdate;
extern SkillLevelE _ASIC_eSkillLevel;

void AISCConstructor(void);
// Back to the shut-down values.
void AISCReset(void);
// The car's compensation in feet per second; 0.0 when it does not apply.
f32 AISCCalculate(const Car_t* car);
f32 AISCComputeSpeedCompPerCar(const Car_t* car);
void AISCUpdateExpectedLapTime(const Car_t* car);
// The compensation for a gap to the lead player (seconds, positive ahead)
// and the seconds T the reference car still needs, within the bounds.
f32 _AISCCompensation(f32 gap, f32 t);
