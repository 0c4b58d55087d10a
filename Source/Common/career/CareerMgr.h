// Career manager: the player's career car, its upgrades and rating.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

struct CareerMgrUpgradesT {
    f32 fPower;
    f32 fFuelEff;
    f32 fDrafting;
    f32 fDownforce;
    f32 fDurability;
    f32 fTireGrip;
    f32 fTireWear;
};

void CareerMgrInit(void);
void CareerMgrShutdown(void);
s32 CareerMgrGetPlayerCarId(SeriesE eSeries);
s32 CareerMgrGetPlayerTeamId(SeriesE eSeries);
void CareerMgrGetUpgrades(CareerMgrUpgradesT* pUpgrades, s32 iCarId);
f32 CareerMgrGetPlayerRating(void);
