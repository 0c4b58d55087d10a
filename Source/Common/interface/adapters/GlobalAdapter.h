// The menus' platform, controllers, string table and screens: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class GlobalAdapter : public KytExtObject {
  public:
    GlobalAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern GlobalAdapter* globalAdapter;
