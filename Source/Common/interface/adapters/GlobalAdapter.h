// The menus' platform, controllers, string table and screens: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class GlobalAdapter : public KytExtObject {
  public:
    GlobalAdapter();
    const char* GetName() override;
    void Initialize() override;

    static bool mShowTitleScreen;
    static bool mHaveSeenTitleScreen;
    static s32 mScreenToFlowTo;
    // Content codes typed on the cheat screen.
    static char mUnlockVardoCheat[7];
    static char mUnlockMerrikCheat[7];
    static char mUnlockAllCheat[7];
};

extern GlobalAdapter* globalAdapter;
