// The front-end car skin manager's slots.
#include "interface/FECarSkinMgr.h"

#include <new>

#include "Mem.h"
#include "Resource.h"
#include "resourceman/resourceman.h"

// Creates, empties and destroys the single skin manager with its separately allocated slot array.
// The slot number doubles as the resource number in the front-end car data file. The lock guards
// slot state against load completions, so it must exist for as long as slots can change.
FECarSkinMgrC* FECarSkinMgrC::s_pInstance = nullptr;
SysCriticalSection_t FECarSkinMgrC::s_CritSection;

namespace {

void ResetSlot(SkinStateT& s) {
    s.m_pTexture = nullptr;
    s.m_uNextDoneLoading = FECARSKIN_NONE;
    s.m_uRefCount = 0;
    s.m_uState = FECARSKIN_FREE;
}

} // namespace

void FECarSkinMgrC::Create() {
    if (s_pInstance) return;
    void* block = MemAllocMem(sizeof(FECarSkinMgrC), 0, 0);
    auto* skins = static_cast<SkinStateT*>(MemAllocMem(sizeof(SkinStateT) * FECARSKIN_NUM_SKINS, 0, 0));
    if (!block || !skins) {
        // Both blocks or neither: a half-made manager is never published, and a later Create can
        // try again.
        if (block) MemFree(block);
        if (skins) MemFree(skins);
        return;
    }
    auto* m = new (block) FECarSkinMgrC;
    for (u32 i = 0; i < FECARSKIN_NUM_REQUESTS; ++i) {
        m->m_Request[i] = {nullptr, nullptr, FECARSKIN_NONE};
        m->m_uNotified[i] = m->m_uDisplayed[i] = FECARSKIN_NONE;
    }
    SysInitCriticalSectionFunc(&s_CritSection);
    m->m_pSkin = skins;
    for (u32 i = 0; i < FECARSKIN_NUM_SKINS; ++i)
        ResetSlot(skins[i]);
    m->m_uDoneLoadingList_Head = FECARSKIN_NONE;
    // Published last, so GetInstance gives null until the slots and lock are ready.
    s_pInstance = m;
}

void FECarSkinMgrC::Destroy() {
    FECarSkinMgrC* m = s_pInstance;
    if (!m) return;
    // Must come first: it still needs the slot array and the lock freed below.
    m->UnloadSkins();
    MemFree(m->m_pSkin);
    SysShutdownCriticalSectionFunc(&s_CritSection);
    // Built by placement new in a MemAllocMem block, so it needs an explicit destructor call and
    // MemFree, not delete.
    m->~FECarSkinMgrC();
    MemFree(m);
    s_pInstance = nullptr;
}

void FECarSkinMgrC::UnloadSkins() {
    void* file = ResManGetResource(RESFILE_CARDATFE);
    SysEnterCriticalSectionFunc(&s_CritSection);
    for (u32 i = 0; i < FECARSKIN_NUM_SKINS; ++i) {
        SkinStateT& s = m_pSkin[i];
        if (s.m_uState == FECARSKIN_LOADING) {
            // The completion takes the lock: wait for it outside.
            SysExitCriticalSectionFunc(&s_CritSection);
            ResUnLoad(file, s32(i));
            SysEnterCriticalSectionFunc(&s_CritSection);
            // Reset after retaking the lock, which discards whatever the completion wrote to the
            // slot.
            ResetSlot(s);
        } else if (s.m_uState != FECARSKIN_FREE) {
            ResUnLoad(file, s32(i));
            ResetSlot(s);
        }
    }
    SysExitCriticalSectionFunc(&s_CritSection);
}
