// The menus' previous race's selections: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class PreviousRaceAdapter : public KytExtObject {
  public:
    PreviousRaceAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern PreviousRaceAdapter* previousRaceAdapter;
