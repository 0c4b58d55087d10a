// The baking factory and the queueing every bake item shares.
#include "createacar/BakingFactory.h"

#include <cstdio>

#include "LLAssert.h"

// Runs one list of bake items, giving at most one item a Start or Process call each time the
// factory's own Process runs. Items enter through QueueInFactory and Queue, which append them and
// let them flag themselves; Process then acts on the status of the current item and removes it
// once it reports done. Init must come first, because queueing without the singleton only prints a
// message.
BakingFactoryC* BakingFactoryC::_pInstance = nullptr;

void BakingFactoryC::Init() {
    if (_pInstance) return;
    BakingFactoryC* f = new BakingFactoryC;
    f->m_pItems = new IBakeable*[MAX_ITEMS]();
    _pInstance = f;
}

// Deletes the queue and the factory; the items belong to their owners.
void BakingFactoryC::Shutdown() {
    if (!_pInstance) return;
    delete[] _pInstance->m_pItems;
    delete _pInstance;
    _pInstance = nullptr;
}

s32 BakingFactoryC::Find(const IBakeable* pItem) const {
    for (s32 i = 0; i < m_uNumItems; ++i)
        if (m_pItems[i] == pItem) return i;
    return -1;
}

// Later entries move down; the freed last entry is cleared.
void BakingFactoryC::Remove(s32 index) {
    LL_ASSERT(index >= 0 && index < m_uNumItems);
    for (s32 i = index; i + 1 < m_uNumItems; ++i)
        m_pItems[i] = m_pItems[i + 1];
    m_pItems[--m_uNumItems] = nullptr;
}

void BakingFactoryC::Process() {
    if (m_eStatus == FACTORY_ONHOLD) return;
    if (m_uNumItems == 0) {
        // DONE lasts until the next call that finds the list empty, which gives callers a chance
        // to see it.
        if (m_eStatus == FACTORY_DONE) m_eStatus = FACTORY_IDLE;
        return;
    }
    if (m_eStatus == FACTORY_BAKING) {
        IBakeable* item = m_pItems[m_uItemBaking];
        switch (item->m_eStatus) {
        case BAKEABLE_STATUS_DONE:
            Remove(m_uItemBaking);
            if (m_uNumItems == 0)
                m_eStatus = FACTORY_DONE;
            else
                m_pItems[0]->Start();
            break;
        // Queue can move the current item to the back, which leaves one that has not been started
        // in its slot.
        case BAKEABLE_STATUS_QUEUED:
            item->Start();
            break;
        default:
            // A dropped item keeps stepping until it reports done.
            item->Process();
            break;
        }
        return;
    }
    m_eStatus = FACTORY_BAKING;
    m_uItemBaking = 0;
    m_pItems[0]->Start();
}

bool BakingFactoryC::Queue(IBakeable* pItem) {
    const s32 at = Find(pItem);
    if (at >= 0) {
        // Process does nothing while on hold, so the status changes first. The call then removes
        // the finished item and starts the next, and pItem can be appended again without a
        // duplicate.
        if (m_eStatus == FACTORY_ONHOLD && at == 0 && pItem->m_eStatus == BAKEABLE_STATUS_DONE) {
            m_eStatus = FACTORY_BAKING;
            Process();
        } else {
            pItem->Cancel();
            Remove(at);
        }
    } else if (m_uNumItems >= m_uMaxItems) {
        std::printf("BakingFactory: queue full, item refused\n");
        return false;
    }
    m_pItems[m_uNumItems++] = pItem;
    pItem->pFactory = this;
    pItem->SetQueueFlag();
    return true;
}

void IBakeable::QueueInFactory() {
    if (!BakingFactoryC::_pInstance) {
        std::printf("BakingFactory: no factory, item not queued\n");
        return;
    }
    BakingFactoryC::_pInstance->Queue(this);
}

void IBakeable::CancelStatus() {
    m_eStatus = m_eStatus == BAKEABLE_STATUS_BAKING ? BAKEABLE_STATUS_DROPPED : BAKEABLE_STATUS_IDLE;
}
