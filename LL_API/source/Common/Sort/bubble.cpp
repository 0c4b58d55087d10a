// Bubble sort: passes of adjacent exchanges, each one element shorter,
// until a pass exchanges nothing.
#include "sortpriv.h"

void SortBubble(void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
                SortSwapFunc_t pSwapFunc, u32 flags) {
    if (NumEl < 2) return;
    SortSwapper swapper(SizeOfEl, pSwapFunc);
    if (!swapper.Ready()) return;
    u8* base = static_cast<u8*>(pArray);
    for (u32 len = NumEl; len > 1; --len) {
        bool swapped = false;
        for (u32 i = 0; i + 1 < len; ++i) {
            u8* a = base + i * SizeOfEl;
            u8* b = a + SizeOfEl;
            if (_SortOutOfOrder(pCompareFunc, a, b, flags)) {
                swapper.Swap(a, b);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}
