// The console's sound start-up parameters and heap windows.
#pragma once

#include "Sound.h"

// The engine heap: the high-water mark of the race's sound set (about 47 KB
// with the resident and event banks, their stream player, the streams,
// voice-overs and a dozen effects playing), plus a quarter, rounded up.
constexpr u32 LLNSND_HEAP_SIZE = 0x10000;

extern const SndHeapInfo_t _LLNSndHeapInfo[13];

void LLNSndInitSndParms(SndInitParms_t* pParms);
void LLNSndInit(void);
void LLNSndShutdown(void);
