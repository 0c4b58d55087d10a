// The four bakeable custom cars.
#pragma once

#include "gamemanager/GameManager.h"

class BakeableCarC {
  public:
    static void SetSeriesAll(SeriesE eSeries);
};
// Unloads a player's front-end decal and font textures.
void CustomCarMemFEUnLoadAllTexs(s32 player);
