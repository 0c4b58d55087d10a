// The heads-up display's game-event element: icons popped up above cars.
#pragma once

#include "types.h"
#include "Vector.h"
#include "gamemanager/GameManager.h"

// The pop-up kinds: 0 a zone target change, 1 a boost or slingshot.
enum HUDGameEventTypeE : s32 {
    HUD_GAME_EVENT_ZONE = 0,
    HUD_GAME_EVENT_BOOST = 1,
};

class HEGameEvents {
  public:
    // Pops up the kind's icon above the world point on the player's screen.
    void TriggerEvent(PlayerIdE player, HUDGameEventTypeE type, Vec4_t& worldPoint);
};
