// The native heads-up display's manager.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

struct Car_t;
class HEGameEvents;

class HUDManager {
  public:
    // Each local player's game-events element, null when absent.
    HEGameEvents* mGameEvents[MAX_PLAYERS] = {};

    static HUDManager* GetInstance();
    // Clears a player's win message; nothing while the display is not set up.
    void DisplayClearMessage(PlayerIdE ePlayer);
    // Resets a player's full-screen fade.
    void FadeReset(PlayerIdE ePlayer);
    // Switches a player's elements into or out of post-race mode.
    void SetPostraceMode(PlayerIdE ePlayer, bool postraceMode);
    // A car's driver pictures.
    static void LoadDriverTextures(Car_t* car);
    static void UnloadDriverTextures(Car_t* car);
    // Builds a player's layout for a race event.
    void SetupRaceLayout(PlayerIdE ePlayer);
};
