// The Home Button menu wrapper. (Declarations the input layer uses.)
#pragma once

class HomeMenu {
  public:
    static HomeMenu* sInstance;
    void DisplayHomeMenu();
};
