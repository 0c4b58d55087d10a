// Save profiles: the calls progression makes on the profile manager.
#pragma once

#include "types.h"

class ProfileManager {
  public:
    static ProfileManager* GetInstance();
    s32 GetActiveProfile();
    void SetProfileNumTrophies(s32 slot, s32 value);
    u8 IsSavingEnabled();
};
