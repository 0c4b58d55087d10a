// Sort module: the table of sort types.
#include "Sort.h"
#include "System.h"

// The sorts are reached by type through one table, filled at static initialization, so SortArray
// works even before SortInit. The active flag only makes a second start or stop answer an error;
// shutting down leaves the table as it is.
u8 _Sort_ModuleActive = 0;
SortInterface_t _Sort_Interface[SORT_TYPE_NUMTYPES] = {{SortBubble, true}, {SortQuick, true}};

u32 SortInit(void) {
    if (_Sort_ModuleActive) return SysSetLastErrorFunc(SORT_ERR_ALREADYACTIVE);
    SortAddSortType(SORT_TYPE_BUBBLE, SortBubble);
    SortAddSortType(SORT_TYPE_QUICK, SortQuick);
    _Sort_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 SortShutdown(void) {
    if (!_Sort_ModuleActive) return SysSetLastErrorFunc(SORT_ERR_NOTACTIVE);
    _Sort_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

void SortAddSortType(SortType_t SortType, SortFunc_t pSortFunc) {
    _Sort_Interface[SortType].pSortFunc = pSortFunc;
    _Sort_Interface[SortType].Active = true;
}

void SortArray(SortType_t SortType, void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
               SortSwapFunc_t pSwapFunc, void* pTemp, u32 flags) {
    (void)pTemp;
    // Testing the range first keeps a type past the table from indexing it.
    if (SortType >= SORT_TYPE_NUMTYPES || !_Sort_Interface[SortType].Active) return;
    _Sort_Interface[SortType].pSortFunc(pArray, NumEl, SizeOfEl, pCompareFunc, pSwapFunc, flags);
}
