/*
 * Keeps one shared table of two heap slots, each pairing an allocator with a type tag. Init fills
 * both slots, and until then lookups answer null or kUnknown. Only pointers are stored and nothing
 * here frees them, so the allocators must outlive their use through the table.
 */
#include "AllocManager/AllocManager.h"

#include <strings.h>

namespace Zo {
namespace KQ {

namespace {
AllocManagerC manager;
}

const char* const AllocManagerC::CoreAllocatorGeneralString = "CoreAllocatorGeneral";
const char* const AllocManagerC::GenSOAAllocString = "GenSOAAlloc";

AllocManagerC* AllocManagerC::GetInstance() {
    return &manager;
}

// Case is ignored; null or an unrecognised name gives kUnknown.
AllocManagerC::AllocatorTypes AllocManagerC::GetTypeIDFromString(const char* stringType) {
    if (!stringType) return kUnknown;
    if (strcasecmp(stringType, CoreAllocatorGeneralString) == 0) return kCoreAllocatorGeneral;
    if (strcasecmp(stringType, GenSOAAllocString) == 0) return kGenSOAAlloc;
    return kUnknown;
}

void AllocManagerC::Init(Zo::Allocator::ICoreAllocator* lo, AllocatorTypes loType,
                         Zo::Allocator::ICoreAllocator* hi, AllocatorTypes hiType) {
    m_Allocators[kLo] = {lo, loType};
    m_Allocators[kHi] = {hi, hiType};
    m_bInitCalled = true;
}

AllocManagerC::AllocatorTypes AllocManagerC::GetType(s32 heap) const {
    if (!m_bInitCalled || heap < kLo || heap > kHi) return kUnknown;
    return m_Allocators[heap].Type;
}

Zo::Allocator::ICoreAllocator* AllocManagerC::GetAllocator(s32 heap) const {
    if (!m_bInitCalled || heap < kLo || heap > kHi) return nullptr;
    return m_Allocators[heap].pAllocator;
}

Zo::Allocator::ICoreAllocator* AllocManagerC::AsClass(AllocatorTypes type, s32 heap) const {
    Zo::Allocator::ICoreAllocator* a = GetAllocator(heap);
    // GetAllocator has already checked the heap number, so a non-null result means the index is in
    // range. The null test must stay first.
    return a && m_Allocators[heap].Type == type ? a : nullptr;
}

} // namespace KQ
} // namespace Zo
