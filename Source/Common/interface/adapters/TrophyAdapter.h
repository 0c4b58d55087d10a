// The menus' trophies: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class TrophyAdapter : public KytExtObject {
  public:
    TrophyAdapter();
    const char* GetName() override;
    void Initialize() override;

    // The trophy last retrieved by RetrieveNextUnshownTrophy.
    static char mCurrentName[51];
    static char mCurrentDescription[501];
    static s32 mCurrentPicture;
};

extern TrophyAdapter* trophyAdapter;
