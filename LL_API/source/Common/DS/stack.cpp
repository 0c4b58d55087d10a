// Stacks and ring queues of fixed-size elements over a block the owner
// provides. The owner checks the counts before pushing or popping.
#include "DS.h"

#include <cstring>

namespace {

// Keeps fixed-size elements in one block, used as a stack or, when Type is DS_QUEUE, as a ring. A
// push writes at Head and advances it; a pop takes the slot below Head in a stack and the slot at
// Tail in a queue. NumElements tells a full ring from an empty one, since Head equals Tail in
// both.
u8* _Slot(DSStackHdr_t* pStack, s32 index) {
    return static_cast<u8*>(pStack->pMem) + index * pStack->SizeElements;
}
// One subtraction is enough because callers pass at most one past the last slot: with SizeStack 4,
// index 4 becomes 0 and 3 stays 3.
s32 _Wrap(DSStackHdr_t* pStack, s32 index) {
    return index >= pStack->SizeStack ? index - pStack->SizeStack : index;
}

// Slot of the element the next pop takes.
s32 _PopSlot(DSStackHdr_t* pStack) {
    if (pStack->Type == DS_QUEUE) return pStack->Tail;
    return pStack->Head - 1;
}

} // namespace

s32 DSGetStackStat(DSStackHdr_t* pStack, u32 stat) {
    switch (stat) {
    case DS_STAT_FREE:
        return pStack->SizeStack - pStack->NumElements;
    case DS_STAT_USED:
        return pStack->NumElements;
    case DS_STAT_TOTAL:
        return pStack->SizeStack;
    default:
        return 0;
    }
}

void DSPushStack(DSStackHdr_t* pStack, const void* pData) {
    std::memcpy(_Slot(pStack, pStack->Head), pData, pStack->SizeElements);
    pStack->Head++;
    if (pStack->Type == DS_QUEUE) pStack->Head = _Wrap(pStack, pStack->Head);
    pStack->NumElements++;
}

void DSPopStack(DSStackHdr_t* pStack, void* pData) {
    // The slot is worked out before Tail or Head moves, as both feed _PopSlot.
    s32 slot = _PopSlot(pStack);
    if (pStack->Type == DS_QUEUE)
        pStack->Tail = _Wrap(pStack, pStack->Tail + 1);
    else
        pStack->Head--;
    pStack->NumElements--;
    std::memcpy(pData, _Slot(pStack, slot), pStack->SizeElements);
}

void DSPeekStack(DSStackHdr_t* pStack, void* pData) {
    std::memcpy(pData, _Slot(pStack, _PopSlot(pStack)), pStack->SizeElements);
}

s32 DSFindInStack(DSStackHdr_t* pStack, const void* pData) {
    // The search runs from the oldest element, so among duplicates the oldest wins. The result is
    // a slot, not a distance from Tail.
    s32 slot = pStack->Type == DS_QUEUE ? pStack->Tail : 0;
    for (s32 i = 0; i < pStack->NumElements; i++) {
        if (std::memcmp(_Slot(pStack, slot), pData, pStack->SizeElements) == 0) return slot;
        slot = pStack->Type == DS_QUEUE ? _Wrap(pStack, slot + 1) : slot + 1;
    }
    return -1;
}

s32 DSRemoveFromStack(DSStackHdr_t* pStack, const void* pData) {
    s32 found = DSFindInStack(pStack, pData);
    if (found < 0) return -1;
    if (pStack->Type == DS_STACK) {
        for (s32 slot = found; slot + 1 < pStack->Head; slot++)
            std::memcpy(_Slot(pStack, slot), _Slot(pStack, slot + 1), pStack->SizeElements);
        pStack->Head--;
    } else if (pStack->NumElements == 1) {
        pStack->Tail = _Wrap(pStack, pStack->Tail + 1);
    } else {
        // Close the gap: every later element moves one slot towards Tail.
        s32 last = pStack->Head == 0 ? pStack->SizeStack - 1 : pStack->Head - 1;
        for (s32 slot = found; slot != last; slot = _Wrap(pStack, slot + 1))
            std::memcpy(_Slot(pStack, slot), _Slot(pStack, _Wrap(pStack, slot + 1)), pStack->SizeElements);
        pStack->Head = last;
    }
    pStack->NumElements--;
    return 0;
}
