// The menus' players, selections and starting races: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class SessionAdapter : public KytExtObject {
  public:
    SessionAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern SessionAdapter* sessionAdapter;
