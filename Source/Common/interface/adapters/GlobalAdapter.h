// The menus' platform, controllers, string table and screens: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class GlobalAdapter : public KytExtObject {
  public:
    GlobalAdapter();
    const char* GetName() override;
    void Initialize() override;

    // A pointer input as scripts see it: scaled, truncated toward zero; a
    // value that is not a number, or lies outside the integers, gives the
    // lowest integer. The roll (radians) is scaled by -57.2957795: degrees,
    // sign reversed.
    static s32 PointerValue(f32 value, f32 scale);

    static bool mShowTitleScreen;
    static bool mHaveSeenTitleScreen;
    static s32 mScreenToFlowTo;
    // Content codes typed on the cheat screen.
    static char mUnlockVardoCheat[7];
    static char mUnlockMerrikCheat[7];
    static char mUnlockAllCheat[7];
};

extern GlobalAdapter* globalAdapter;
