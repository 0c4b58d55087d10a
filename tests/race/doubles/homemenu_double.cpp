// The Home Button menu.
#include "interface/HomeMenu.h"
#include "racedoubles.h"

namespace {
HomeMenu s_homeMenu;
}
// Set from program start to a static object, so the menu can be used without being created first.
HomeMenu* HomeMenu::sInstance = &s_homeMenu;
u8 HomeMenu::EnableHomeMenu(u8 enable) {
    RaceLog(RaceCall("EnableHomeMenu", {enable}));
    return 1;
}
void HomeMenu::DisplayHomeMenu() {
    RaceLog("DisplayHomeMenu()");
}
