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
