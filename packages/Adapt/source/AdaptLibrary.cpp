// Image library slots: every resource of the slot's file is one texture
// item, loaded with a reference count, at once or through the disc's
// asynchronous path. An asynchronous completion runs on the disc thread: it
// only stores its buffer under the slot's lock, and the main thread makes
// the texture at the next Get.
#include <cstdio>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Mem.h"
#include "Resource.h"

namespace {
constexpr s32 kFileFlags = 44;
constexpr s32 kAsyncPriority = 100;

u32 AuxHeap() {
    Adapt* a = Adapt::s_pInstance;
    return a && a->GetInterface() ? a->GetInterface()->m_AuxResHeapID : 0x40000000;
}
} // namespace

AdaptLibraryC::AdaptLibraryC() {
    OSInitMutex(&m_Lock);
}

AdaptLibraryC::~AdaptLibraryC() {
    if (m_pItemData) {
        for (u32 i = m_uNumItems; i-- > 0;) {
            if (m_pItemData[i].uRefCount) {
                m_pItemData[i].uRefCount = 1;
                Unload(u16(i));
            }
        }
        MemFree(m_pItemData);
        m_pItemData = nullptr;
    }
    if (m_ResourceFile) {
        // Loads still in flight complete before the file goes.
        ResSync(0);
        ResClose(m_ResourceFile);
    }
    OSDestroyMutex(&m_Lock);
}

void AdaptLibraryC::Set(u16 uNumber, const char* szName, AdaptLibraryTypeE eType) {
    m_uID = uNumber;
    m_eType = eType;
    m_ResourceFile = ResOpenDevice(szName, kFileFlags);
    if (!m_ResourceFile) {
        std::printf("%s: cannot be opened; the menus show its pictures blank\n", szName);
        return;
    }
    const u32 n = ResGetNumResources(m_ResourceFile);
    if (n > 0xFFFF) return;
    m_pItemData = n ? static_cast<_ItemDataT*>(MemAllocMem(n * sizeof(_ItemDataT), 0, 0)) : nullptr;
    if (!m_pItemData) return;
    std::memset(m_pItemData, 0, n * sizeof(_ItemDataT));
    m_uNumItems = n;
    if (eType == ADAPT_LIBTYPE_PRELOAD)
        for (u32 i = n; i-- > 0;)
            Load(u16(i));
}

void AdaptLibraryC::MakeTexture(u16 uItem, void* pData, u32 uSize) {
    if (TexMipmapRelocate(static_cast<TexMatTypeHdr_t*>(pData), uSize) != 0) {
        std::printf("%s: item %u is not a usable texture; the menus show it blank\n",
                    ResGetFileName(m_ResourceFile), unsigned(uItem));
        return;
    }
    AdaptTextureConsole* t = new AdaptTextureConsole(uItem, pData, uSize, nullptr);
    m_pItemData[uItem].pData = t;
    if (t) t->FinishLibraryLoad(m_uID, uItem);
}

void AdaptLibraryC::Load(u16 uItem) {
    if (uItem >= m_uNumItems) return;
    _ItemDataT& it = m_pItemData[uItem];
    if (++it.uRefCount != 1) return;
    if (m_eType != ADAPT_LIBTYPE_ASYNC) {
        if (void* data = ResLoad(m_ResourceFile, uItem, AuxHeap()))
            MakeTexture(uItem, data, ResGetSize(m_ResourceFile, uItem));
        return;
    }
    // A load that completed after its item was released left the data loaded:
    // it is taken at once.
    if (ResIsLoaded(m_ResourceFile, uItem)) {
        if (void* data = ResLoad(m_ResourceFile, uItem, AuxHeap()))
            MakeTexture(uItem, data, ResGetSize(m_ResourceFile, uItem));
    } else if (!ResIsLoading(m_ResourceFile, uItem)) {
        ResLoadAsync(m_ResourceFile, uItem, AuxHeap(), kAsyncPriority, AsyncLoadCallback, this);
    }
}

// Runs on the disc thread: it must not call the resource manager.
void AdaptLibraryC::AsyncLoadCallback(void*, s32 index, void* pData, u32, void* pUserData) {
    auto* self = static_cast<AdaptLibraryC*>(pUserData);
    if (!pData || index < 0 || u32(index) >= self->m_uNumItems) return;
    OSLockMutex(&self->m_Lock);
    _ItemDataT& it = self->m_pItemData[index];
    if (it.uRefCount && !it.pData) it.pPending = pData;
    OSUnlockMutex(&self->m_Lock);
}

void AdaptLibraryC::Unload(u16 uItem) {
    if (uItem >= m_uNumItems) return;
    _ItemDataT& it = m_pItemData[uItem];
    if (it.uRefCount == 0) return;
    OSLockMutex(&m_Lock);
    const bool last = --it.uRefCount == 0;
    if (last) it.pPending = nullptr;
    OSUnlockMutex(&m_Lock);
    if (!last) return;
    delete it.pData;
    it.pData = nullptr;
    // A load still in flight is not waited for: its completion finds the
    // count at 0 and leaves the data to the next Load or to the file's close.
    if (!ResIsLoading(m_ResourceFile, uItem)) ResUnLoad(m_ResourceFile, uItem);
}

AdaptTexture* AdaptLibraryC::Get(u16 uItem) {
    if (uItem >= m_uNumItems) return nullptr;
    _ItemDataT& it = m_pItemData[uItem];
    OSLockMutex(&m_Lock);
    void* pending = it.pPending;
    it.pPending = nullptr;
    OSUnlockMutex(&m_Lock);
    if (pending && !it.pData && it.uRefCount) MakeTexture(uItem, pending, ResGetSize(m_ResourceFile, uItem));
    return it.pData;
}
