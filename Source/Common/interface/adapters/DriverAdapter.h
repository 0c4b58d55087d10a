// The menus' driver names and attributes: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class DriverAdapter : public KytExtObject {
  public:
    DriverAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern DriverAdapter* driverAdapter;
