// Millisecond tick from the processor's time base, which runs at a quarter
// of the bus clock.
#include "System.h"

u64 _LLTIME_TimerCounter = 0;

u32 LLTIME_GetTick(void) {
    u64 timeBase = u64(OSGetTime());
    __atomic_store_n(&_LLTIME_TimerCounter, timeBase, __ATOMIC_RELAXED);
    return u32(timeBase / (OSGetBusClock() / 4000));
}

u32 LLTIME_GetTime(u32 ticks) {
    return ticks;
}

void LLTIME_Init(void* pTimeData) {
    (void)pTimeData;
}
void LLTIME_UnInit(void) {}
