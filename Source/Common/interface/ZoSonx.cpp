// The in-game music feature's switch; its ticker lives in the movies.
#include "interface/ZoSonx.h"

#include "Kyt/Kyt.h"
#include "interface/flash.h"

ZoSonx_t ZoSonxInfo = {0, 0};

void ZoSonxInit(u8 enabled) {
    ZoSonxInfo.bInitialized = 1;
    ZoSonxInfo.bEnabled = enabled;
}

void ZoSonxShutdown(void) {
    ZoSonxInfo = {0, 0};
}

bool ZoSonxIsEnabled(void) {
    return ZoSonxInfo.bEnabled != 0;
}

void ZoSonxHide(void) {
    if (FlashIsStarted() && ZoSonxIsEnabled()) KytCallFunction("_global.HideSonx", nullptr, nullptr, 0);
}
