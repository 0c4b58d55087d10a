// The console's sound start-up parameters and heap windows.
#include "llnsnd.h"

// Fills the sound engine's start-up block and hands it this table of address windows. Each window
// starts where the one before ends, so resizing one moves all later rows; the all-ones row closes
// the table.
const SndHeapInfo_t _LLNSndHeapInfo[13] = {
    {0, 0x000000, 0xC00000},
    {1, 0xC00000, 0xCF3000},
    {2, 0xCF3000, 0xCF3400},
    {3, 0xCF3400, 0xCF3800},
    {4, 0xCF3800, 0xD64000},
    {5, 0xD64000, 0xD88800},
    {6, 0xD88800, 0xDCB400},
    {7, 0xDCB400, 0xE68400},
    {8, 0xE68400, 0xF05400},
    {9, 0xF05400, 0xF78400},
    {10, 0xF78400, 0xF84C00},
    {11, 0xF84C00, 0xF84C40},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};

void LLNSndInitSndParms(SndInitParms_t* p) {
    *p = {};
    p->uSNDVersion = 0x90D02;
    p->uHeapSize = LLNSND_HEAP_SIZE;
    // Equals the end of window 0; with the size below, the range ends at 0x1000000, beyond the
    // last window.
    p->uSndRamBase = 0xC00000;
    p->uSndRamSize = 0x400000;
    p->uMaxBanks = 25;
    p->uMaxYorpBanks = 4;
    p->uMaxSeqs = 5;
    p->uMaxStreams = 5;
    p->uMainVoices = 12;
    p->pHeapInfo = _LLNSndHeapInfo;
    p->ZoAllocatorHeapId = 0x40000000;
    p->bManualLock = 0;
    p->bEnableYORPAsserts = 0;
    p->bEnableStreamAsserts = 1;
}

// Nothing further to start or stop on this console.
void LLNSndInit(void) {}
void LLNSndShutdown(void) {}
