// The created driver.
#pragma once

#include "gamemanager/GameManager.h"

// Resets the created driver's gear of a series to that series' values.
void CreateADriverGearClearSeries(SeriesE series);
