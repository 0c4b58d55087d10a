// The four bakeable custom cars.
#pragma once

#include "gamemanager/GameManager.h"

class BakeableCarC {
  public:
    static void SetSeriesAll(SeriesE eSeries);
};
