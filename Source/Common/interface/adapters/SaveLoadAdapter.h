// The menus' save data and profiles: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class SaveLoadAdapter : public KytExtObject {
  public:
    SaveLoadAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern SaveLoadAdapter* saveLoadAdapter;
