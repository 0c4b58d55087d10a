// The Home Button menu wrapper. (Declarations the input layer uses.)
#pragma once

#include "types.h"

class HomeMenu {
  public:
    static HomeMenu* sInstance;
    void DisplayHomeMenu();
    // Allows or forbids the menu; answers the previous setting.
    u8 EnableHomeMenu(u8 enable);
    // Per frame while shown: draws the menu and acts on its result.
    void DrawHomeMenu();
    // Whether the menu is showing.
    static u8 IsActive();
};
