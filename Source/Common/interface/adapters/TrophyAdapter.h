// The menus' trophies: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class TrophyAdapter : public KytExtObject {
  public:
    TrophyAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern TrophyAdapter* trophyAdapter;
