// The heads-up display's boost indicator message.
#pragma once

#include "gamemanager/GameManager.h"

class BoostIndicator {
  public:
    // Tells the player's indicator that a boost was consumed.
    static void SendConsumeMessage(PlayerIdE player);
};
