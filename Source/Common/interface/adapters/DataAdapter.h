// The menus' race results, best laps, credits and counts: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class DataAdapter : public KytExtObject {
  public:
    DataAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern DataAdapter* dataAdapter;
