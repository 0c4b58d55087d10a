// The menus' previous race's selections: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class PreviousRaceAdapter : public KytExtObject {
  public:
    PreviousRaceAdapter();
    const char* GetName() override;
    void Initialize() override;

    // Written by the session and global adapters; kept for the whole program
    // so the menus offer the last race's choices again.
    static s32 mPreviousNumPlayers;
    static s32 mPreviousEvent;
    static s32 mPreviousDrivers[4];
    static s32 mPreviousTeammates[4];
    static s32 mPreviousTrack;
    static s32 mPreviousControllerAssign[4];
};

extern PreviousRaceAdapter* previousRaceAdapter;
