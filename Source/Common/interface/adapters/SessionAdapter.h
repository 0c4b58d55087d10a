// The menus' players, selections and starting races: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class SessionAdapter : public KytExtObject {
  public:
    SessionAdapter();
    const char* GetName() override;
    void Initialize() override;

    // The team-mate chosen per player on the team-select screen; -1 again at
    // each construction.
    static s32 m_Teammate[4];
};

extern SessionAdapter* sessionAdapter;
