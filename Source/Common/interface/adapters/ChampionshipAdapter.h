// The menus' championship series and events: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class ChampionshipAdapter : public KytExtObject {
  public:
    ChampionshipAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern ChampionshipAdapter* championshipAdapter;
