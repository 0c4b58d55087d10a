// Element exchange shared by the sorts.
#pragma once

#include "Sort.h"
#include "Mem.h"

#include <cstring>

// Exchanges elements through the caller's swap function, as words for
// 4-byte elements, or through a buffer taken from heap 1 for the sort.
class SortSwapper {
  public:
    SortSwapper(u32 SizeOfEl, SortSwapFunc_t pSwapFunc) : m_uSize(SizeOfEl), m_pSwapFunc(pSwapFunc) {
        if (!m_pSwapFunc && m_uSize != 4) m_pBuf = MemHAllocMem(MEM_HEAP_LO, m_uSize, 0, 0);
    }
    ~SortSwapper() {
        if (m_pBuf) MemFree(m_pBuf);
    }
    SortSwapper(const SortSwapper&) = delete;
    SortSwapper& operator=(const SortSwapper&) = delete;

    bool Ready() const { return m_pSwapFunc || m_uSize == 4 || m_pBuf; }

    void Swap(u8* a, u8* b) const {
        if (m_pSwapFunc) {
            m_pSwapFunc(a, b);
        } else if (a == b) {
            return;
        } else if (m_uSize == 4) {
            u32 wa, wb;
            std::memcpy(&wa, a, 4);
            std::memcpy(&wb, b, 4);
            std::memcpy(a, &wb, 4);
            std::memcpy(b, &wa, 4);
        } else {
            std::memcpy(m_pBuf, a, m_uSize);
            std::memcpy(a, b, m_uSize);
            std::memcpy(b, m_pBuf, m_uSize);
        }
    }

  private:
    u32 m_uSize;
    SortSwapFunc_t m_pSwapFunc;
    void* m_pBuf = nullptr;
};

// Whether the later element b goes before the earlier element a.
inline bool _SortOutOfOrder(SortCompareFunc_t cmp, u8* a, u8* b, u32 flags) {
    return (flags & SORT_FLAG_REVERSE) ? cmp(b, a) < 0 : cmp(a, b) < 0;
}
