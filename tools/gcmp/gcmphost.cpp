#include "gcmphost.h"

#include "AllocManager/AllocManager.h"
#include "GCmp.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"

bool GCmpHostInit(void) {
    using Zo::KQ::AllocManagerC;
    static Zo::KQ::GenSOAAlloc s_Heap;
    static bool s_bInstalled = false;
    if (!s_bInstalled) {
        // A general allocator that takes its core from the system as it grows.
        static Zo::Allocator::GeneralAllocator s_General;
        s_General.SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 1);
        s_Heap.SetGeneralAllocator(&s_General, false, nullptr, nullptr);
        AllocManagerC::GetInstance()->Init(&s_Heap, AllocManagerC::kGenSOAAlloc, &s_Heap,
                                           AllocManagerC::kGenSOAAlloc);
        s_bInstalled = true;
    }
    if (!GCmpIsActive() && GCmpInit(0) != 0) return false;
    return true;
}

u64 GCmpHostMaxDecodedSize(u32 id, const u8* p, u32 size) {
    const u64 n = size;
    switch (id) {
    case GCMP_NONE:
        return n;
    case GCMP_RLE: // three bytes for a run of 255
        return n / 3 * 255 + n % 3;
    case GCMP_HUFFMAN: // at least a bit a byte, unless one symbol is all there is
        if (n >= 6 && ((u32(p[4]) << 8) | p[5]) == 1)
            return (u64(p[0]) << 24) | (u64(p[1]) << 16) | (u64(p[2]) << 8) | p[3];
        return n * 8;
    case GCMP_LZM: // 15 bits for a match of 129 at best
        return n * 8 * 129 / 15 + 129;
    case GCMP_LZH: // two bits for a match of 227 at best
        return n * 4 * 227 + 227;
    default:
        return ~u64(0);
    }
}
