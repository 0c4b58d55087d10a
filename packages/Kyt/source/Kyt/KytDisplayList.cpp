// The display list's sentinel chain: linking by depth, unlinking, the depth
// lookup and the collector's walk; and the list's life with its owner.
#include "Kyt/KytDisplayList.h"

#include "Kyt/KytCIH.h"
#include "Kyt/KytPool.h"

void* KytDisplayListState::operator new(std::size_t n) noexcept {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
void KytDisplayListState::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

KytCIH* KytDisplayListState::insert(int nDepth, KytCIH* pItem) {
    KytCIH* pPrev = pHead;
    while (pPrev->pNext && pPrev->pNext->nDepth < nDepth)
        pPrev = pPrev->pNext;
    pItem->nDepth = nDepth;
    pItem->pPrev = pPrev;
    pItem->pNext = pPrev->pNext;
    if (pPrev->pNext) pPrev->pNext->pPrev = pItem;
    pPrev->pNext = pItem;
    pItem->AddRef();
    return pItem;
}

KytCIH* KytDisplayListState::remove(KytCIH* pItem) {
    if (pItem->pPrev) pItem->pPrev->pNext = pItem->pNext;
    if (pItem->pNext) pItem->pNext->pPrev = pItem->pPrev;
    pItem->pPrev = pItem->pNext = nullptr;
    return pItem;
}

KytCIH* KytDisplayListState::findDepth(int nDepth) const {
    for (KytCIH* p = pHead->pNext; p && p->nDepth <= nDepth; p = p->pNext)
        if (p->nDepth == nDepth) return p;
    return nullptr;
}

void KytDisplayListState::RegisterReferences(const KytValue*) {
    for (KytCIH* p = pHead->pNext; p; p = p->pNext) {
        if (p->getGCMark()) continue;
        p->setGCMark(true);
        p->RegisterReferences();
    }
}

KytDisplayList::KytDisplayList() : pState(new KytDisplayListState) {
    if (!pState) return;
    KytCIH* h = new KytCIH(KytVFT_DisplayListHead);
    if (!h) {
        delete pState;
        pState = nullptr;
        return;
    }
    h->setIsDefined(false);
    h->setGCRoot(1);
    h->AddRef();
    h->nDepth = -1;
    pState->pHead = h;
}

KytDisplayList::~KytDisplayList() {
    PreDestroy();
}

void KytDisplayList::PreDestroy() {
    if (!pState) return;
    clear(false);
    KytCIH* h = pState->pHead;
    h->pData = nullptr;
    h->ForceDelete();
    delete pState;
    pState = nullptr;
}

void KytDisplayList::clear(bool bClean) {
    if (!pState) return;
    while (KytCIH* p = pState->pHead->pNext) {
        p->AddRef();
        removeObject(p);
        // A holder the removal left linked is unlinked here.
        if (pState->pHead->pNext == p) {
            pState->remove(p);
            p->Release();
        }
        if (bClean) {
            p->setGCRoot(0);
            KytCIH::ClearCIH(p, true);
        }
        p->Release();
    }
}
