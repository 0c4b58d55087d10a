// Career money.
#pragma once

#include "gamemanager/GameManager.h"
#include "types.h"

// Static calls with no state; the balance itself lives in the database.
class EconomyManagerC {
  public:
    static s32 GetBalance();
    static void SetBalance(s32 iNewBalance);
    static void Deposit(s32 amount, u32 reason, SeriesE eSeries);
};
