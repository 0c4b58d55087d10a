// Career car upgrades.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

enum CarUpgradeE : s32 {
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

void CareerUpgradeMgr_CarSetUpgrade(SeriesE eSeries, CarUpgradeE eUpgrade, int level);
