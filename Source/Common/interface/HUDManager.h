// The native heads-up display's manager.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

class HUDManager {
  public:
    static HUDManager* GetInstance();
    // Clears a player's win message; nothing while the display is not set up.
    void DisplayClearMessage(PlayerIdE ePlayer);
};
