// The console's sound start-up parameters and heap windows.
#pragma once

#include "Sound.h"

// The engine heap: the race's sound set with the car sounds' event banks
// (their native tables and a module instance per engine, skid, scrape and
// wind voice) beside the resident banks, streams and effects.
constexpr u32 LLNSND_HEAP_SIZE = 204800;

extern const SndHeapInfo_t _LLNSndHeapInfo[13];

void LLNSndInitSndParms(SndInitParms_t* pParms);
void LLNSndInit(void);
void LLNSndShutdown(void);
