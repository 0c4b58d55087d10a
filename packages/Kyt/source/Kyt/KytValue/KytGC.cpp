// Mark and sweep over the collected pool's live values.
#include "Kyt/KytGC.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"

namespace {

void DrainReleaseQueue() {
    if (gpValuesToRelease) gpValuesToRelease->ReleaseValues();
}

void EmptyFreeLists() {
    KytBoolean::ClearPool();
    KytInteger::ClearPool();
    KytFloat::ClearPool();
    StringPool::ClearTemporaryPool();
}

// Frees a value and answers the next one. A pool block is found again from
// the freed block's stored size; a block from the host is gone once freed,
// so its successor is read first.
KytValue* DeleteAndNext(KytValue* p) {
    if (gpGCPoolManager->IsOutsideAllocation(p)) {
        KytValue* pNext = gpGCPoolManager->GetNextKytValue(p);
        p->DeleteThis();
        return pNext;
    }
    p->DeleteThis();
    return gpGCPoolManager->GetNextKytValue(p);
}

// Drops the references of every value the predicate picks; collected values
// whose count falls to 0 meanwhile are left to the sweep.
template <class Pred> void DestroyLinks(Pred pick) {
    bool bOld = KytValue::sbSuspendRefcountDeletions;
    KytValue::sbSuspendRefcountDeletions = true;
    for (KytValue* p = gpGCPoolManager->GetFirstKytValue(); p; p = gpGCPoolManager->GetNextKytValue(p)) {
        if (pick(p)) {
            p->PreDestroy();
            p->DestroyGCPointers();
        }
    }
    KytValue::sbSuspendRefcountDeletions = bOld;
}

} // namespace

void KytGC::CleanUnreachable() {
    if (!gpGCPoolManager) return;
    DrainReleaseQueue();
    for (KytValue* p = gpGCPoolManager->GetFirstKytValue(); p; p = gpGCPoolManager->GetNextKytValue(p)) {
        if (p->getGCRoot() != 0 && !p->getGCMark()) {
            p->setGCMark(true);
            p->RegisterReferences();
        }
    }
    KytRegisterGlobalReferences();
    DestroyLinks([](KytValue* p) { return !p->getGCMark(); });
    for (KytValue* p = gpGCPoolManager->GetFirstKytValue(); p;) {
        if (!p->getGCMark()) {
            p = DeleteAndNext(p);
        } else {
            p->setGCMark(false);
            p = gpGCPoolManager->GetNextKytValue(p);
        }
    }
    DrainReleaseQueue();
    EmptyFreeLists();
}

void KytGC::CleanAll() {
    if (!gpGCPoolManager) return;
    DrainReleaseQueue();
    DestroyLinks([](KytValue*) { return true; });
    DrainReleaseQueue();
    for (KytValue* p = gpGCPoolManager->GetFirstKytValue(); p;)
        p = DeleteAndNext(p);
    DrainReleaseQueue();
    EmptyFreeLists();
}
