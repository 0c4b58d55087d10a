// Sound module, console half: the allocator the registry takes its blocks
// from, and the sound-memory windows.
#include "AllocManager/AllocManager.h"
#include "Sound.h"
#include "snd.h"

Zo::Allocator::ICoreAllocator* SndGetAllocator(void) {
    return Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(Zo::KQ::AllocManagerC::kHi);
}

// This engine does not support windows (it answers unsupported), so the
// heap id has no effect on where the engine allocates.
void SndSetHeap(const SndHeapInfo_t* pHeapInfo, u32 heapId) {
    if (!pHeapInfo) return;
    for (const SndHeapInfo_t* h = pHeapInfo; h->HeapID != 0xFFFFFFFFu; h++)
        if (h->HeapID == heapId) {
            SNDmemlimits(s32(h->StartAddr), s32(h->EndAddr));
            return;
        }
}
