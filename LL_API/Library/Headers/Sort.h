// Sort module: in-place sorts of arrays of fixed-size elements with caller
// compare and swap functions, through a small table of sort types.
#pragma once

#include "types.h"

enum : u32 {
    SORT_ERR_ALREADYACTIVE = 0x170001,
    SORT_ERR_NOTACTIVE = 0x170002,
};

enum SortType_t : u32 {
    SORT_TYPE_BUBBLE = 0,
    SORT_TYPE_QUICK = 1,
    SORT_TYPE_NUMTYPES = 2,
};

// With flags 0, a and b swap when compare(a, b) < 0 (a difference compare
// then gives descending order); SORT_FLAG_REVERSE tests compare(b, a) instead.
enum : u32 { SORT_FLAG_REVERSE = 0x1 };

typedef s32 (*SortCompareFunc_t)(void* a, void* b);
typedef void (*SortSwapFunc_t)(void* a, void* b);
typedef void (*SortFunc_t)(void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
                           SortSwapFunc_t pSwapFunc, u32 flags);

struct SortInterface_t {
    SortFunc_t pSortFunc;
    bool Active;
};

u32 SortInit(void);
u32 SortShutdown(void);
// pTemp is not used. Without a swap function, 4-byte elements are exchanged
// as words and other sizes through a buffer taken for the call.
void SortArray(SortType_t SortType, void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
               SortSwapFunc_t pSwapFunc, void* pTemp, u32 flags);
void SortAddSortType(SortType_t SortType, SortFunc_t pSortFunc);

void SortBubble(void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
                SortSwapFunc_t pSwapFunc, u32 flags);
void SortQuick(void* pArray, u32 NumEl, u32 SizeOfEl, SortCompareFunc_t pCompareFunc,
               SortSwapFunc_t pSwapFunc, u32 flags);
