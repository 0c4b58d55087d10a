// The home-button menu's frame and state, as the flow groups reach them (the
// headless race links the real wrapper).
#include "support.h"
#include "interface/HomeMenu.h"
#include "racedoubles.h"

void HomeMenu::CreateInstance() {}
void HomeMenu::DestroyInstance() {}
void HomeMenu::DrawHomeMenu() {
    RaceLog("DrawHomeMenu()");
}
u8 HomeMenu::IsActive() {
    return gf::D().homeMenuShowing;
}
