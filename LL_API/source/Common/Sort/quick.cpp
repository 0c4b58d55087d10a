// Quick sort with the middle element as pivot.
#include "sortpriv.h"

namespace {

void _SortQuickRange(u8* base, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t cmp, const SortSwapper& swapper,
                     u32 flags) {
    while (NumEl > 1) {
        swapper.Swap(base, base + ((NumEl - 1) / 2) * SizeOfEl);
        // Gather the elements that go before the pivot behind it.
        u32 last = 0;
        for (u32 i = 1; i < NumEl; ++i) {
            u8* e = base + i * SizeOfEl;
            if (_SortOutOfOrder(cmp, base, e, flags)) swapper.Swap(base + ++last * SizeOfEl, e);
        }
        swapper.Swap(base, base + last * SizeOfEl);
        // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
        u32 before = last, after = NumEl - last - 1;
        u8* afterBase = base + (last + 1) * SizeOfEl;
        if (before < after) {
            _SortQuickRange(base, before, SizeOfEl, cmp, swapper, flags);
            base = afterBase;
            NumEl = after;
        } else {
            _SortQuickRange(afterBase, after, SizeOfEl, cmp, swapper, flags);
            NumEl = before;
        }
    }
}

} // namespace

void SortQuick(void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
               SortSwapFunc_t pSwapFunc, u32 flags) {
    if (NumEl < 2) return;
    SortSwapper swapper(SizeOfEl, pSwapFunc);
    if (!swapper.Ready()) return;
    _SortQuickRange(static_cast<u8*>(pArray), NumEl, SizeOfEl, pCompareFunc, swapper, flags);
}
