// The native heads-up display's manager.
#pragma once

#include "types.h"
#include "gamemanager/GameManager.h"

struct Car_t;
class GameEntity;
class HEGameEvents;

// A display element; only its visibility is read here.
struct HUDElement {
    u8 bVisible = 0;
};

// The countdown element.
class HECountdown {
  public:
    // Shows a countdown number (0 = go).
    void SetCount(s32 count);
};

// A player's driver-talk element.
class HEDriverTalk {
  public:
    // Shows the driver's speech text for 2000 ms unless one is showing.
    void Talk(Car_t* car, const char* text);
};

class HUDManager {
  public:
    // Each local player's game-events element, null when absent.
    HEGameEvents* mGameEvents[MAX_PLAYERS] = {};
    // Each player's primary text element.
    HUDElement* mPrimaryText[MAX_PLAYERS] = {};
    // 1 hides the whole display.
    u8 bHideAll = 0;
    // Each local player's driver-talk element, null when absent.
    HEDriverTalk* mDriverTalk[MAX_PLAYERS] = {};

    static HUDManager* GetInstance();
    // Builds the display's elements for the race's host; and removes them.
    void Init();
    void Shutdown();
    // Advances every element by the race time elapsed.
    void Run();
    // Restarts every element.
    void Restart();
    // Clears a player's win message; nothing while the display is not set up.
    void DisplayClearMessage(PlayerIdE ePlayer);
    // Resets a player's full-screen fade.
    void FadeReset(PlayerIdE ePlayer);
    // Switches a player's elements into or out of post-race mode.
    void SetPostraceMode(PlayerIdE ePlayer, bool postraceMode);
    // Shows a player's finishing message (place from 0) once.
    void DisplayWinMessage(PlayerIdE ePlayer, s8 place);
    // Every player's win message clears a little later.
    static void DisplayClearWinMessages();
    // The countdown element.
    HECountdown* GetHUDCountdown();
    // A car's driver pictures.
    static void LoadDriverTextures(Car_t* car);
    static void UnloadDriverTextures(Car_t* car);
    // Builds a player's layout for a race, best-lap, collection, timed
    // collection or showdown event.
    void SetupRaceLayout(PlayerIdE ePlayer);
    void SetupBestLapLayout(PlayerIdE ePlayer);
    void SetupCollectionLayout(PlayerIdE ePlayer);
    void SetupTimedCollectionLayout(PlayerIdE ePlayer);
    void SetupShowdownLayout(PlayerIdE ePlayer);
    // Fades a player's whole display out or back in.
    void FadeOut(PlayerIdE ePlayer);
    void FadeIn(PlayerIdE ePlayer);
    // A warning (kind 0 a rocket, 1 a free pass) about an entity closing in
    // on a player: the slot taken, -1 when the player's five are full.
    s32 AddWarning(s32 player, s32 kind, GameEntity* entity);
    void RemoveWarning(s32 player, s32 slot);
    // The advertisements of the user's item over a player's screen, and off.
    void ShowAds(s32 player, Car_t* user);
    void HideAds(s32 player);
};
