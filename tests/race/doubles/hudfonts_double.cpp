// The interface lends no fonts: the HUD's text draws nothing.
#include "interface/flash.h"

bool FlashGetFont(const char*, u16, PrFont_t**) {
    return false;
}
