// The menus' menu sounds and driver speech: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class UiSoundAdapter : public KytExtObject {
  public:
    UiSoundAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern UiSoundAdapter* soundAdapter;
