// Demo timer: when the user last gave input.
#include "System.h"
#include "player/player.h"

u32 _DemoTimer_uTimerStart = 0;

void DemoTimerReset(void) {
    _DemoTimer_uTimerStart = LLTIME_GetTime(LLTIME_GetTick());
}
