// Career car upgrades: levels per series and car, and their effect ranges.
// The upgrade stats stay at 0, so every race sees neutral upgrades.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

enum CarUpgradeE : s32 {
    CARUPGRADE_INVALID = -1,
    CARUPGRADE_DURABILITY = 0,
    CARUPGRADE_EFFICIENCY = 1,
    CARUPGRADE_STEERING = 2,
    CARUPGRADE_ENGINE = 3,
    CARUPGRADE_BRAKING = 4,
    CARUPGRADE_TIRES = 5,
    CARUPGRADE_MIN = 0,
    CARUPGRADE_MAX = 5,
    CARUPGRADE_TOTAL = 6,
};

enum CarAttributesE : s32 {
    CARATTRIBUTES_INVALID = -1,
    CARATTRIBUTES_ENGINE = 0,
    CARATTRIBUTES_HANDLING = 1,
    CARATTRIBUTES_DOWNFORCE = 2,
    CARATTRIBUTES_DRAFTING = 3,
    CARATTRIBUTES_PITCREW = 4,
    CARATTRIBUTES_DURABILITY = 5,
    CARATTRIBUTES_EFFICIENCY = 6,
    CARATTRIBUTES_TIREWEAR = 7,
};

s32 CareerUpgradeMgr_GetCarUpgradeStat(s32 carId);
s32 CareerUpgradeMgr_GetPitCrewUpgradeStat(s32 carId);
s32 CareerUpgradeMgr_GetCarEngineUpgradeStat(s32 carId);
s32 CareerUpgradeMgr_GetCarAeroUpgradeStat(s32 carId);
s32 CareerUpgradeMgr_GetCarSuspensionUpgradeStat(s32 carId);
// Level 1 for a car without a row.
u8 CareerUpgradeMgr_GetCarUpgradeLevel(s32 carId);
u8 CareerUpgradeMgr_GetPitCrewUpgradeLevel(s32 carId);
void CareerUpgradeMgr_SetCarEngineUpgradeLevel(s32 carId, u8 level);
void CareerUpgradeMgr_SetCarAeroUpgradeLevel(s32 carId, u8 level);
void CareerUpgradeMgr_SetCarSuspensionUpgradeLevel(s32 carId, u8 level);
void CareerUpgradeMgr_CarSetUpgrade(SeriesE eSeries, CarUpgradeE eUpgrade, int level);
// Current level over maximum; 0.0 for a missing row or a maximum of 0.
f32 CareerUpgradeMgr_CarGetUpgradePercent(SeriesE eSeries, CarUpgradeE eUpgrade);
// The attribute's effect at 50 % and 100 % upgrade in the active series, 0.0 without a row.
f32 CareerUpgradeMgr_GetMinUpgradeEffect(CarAttributesE eAttribute);
f32 CareerUpgradeMgr_GetMaxUpgradeEffect(CarAttributesE eAttribute);
void CareerUpgradeMgr_SetDBPopulatedFlag(u8 flag);

extern u8 bDBPopulated;
