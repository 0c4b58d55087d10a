// The console's sound start-up parameters and heap windows.
#pragma once

#include "Sound.h"

// The engine heap: the high-water mark of the race's full sound set, plus a
// quarter.
constexpr u32 LLNSND_HEAP_SIZE = 0x80000;

extern const SndHeapInfo_t _LLNSndHeapInfo[13];

void LLNSndInitSndParms(SndInitParms_t* pParms);
void LLNSndInit(void);
void LLNSndShutdown(void);
