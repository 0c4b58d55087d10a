// Race event queue: the record heap, the delayed list and the observer
// registry, three singletons made by EQInitEventQueueSystem.
#include "eventqueue/eventqueue.h"

#include "LLAssert.h"
#include "Mem.h"
#include "race/eventhandlers.h"
#include "race/racemanager.h"

#include <cstring>
#include <new>

namespace {

// The dispatch walk compares a record's first four bytes, type and size together, with
// EQ_END_WORD. The copy reads them as one word without casting the byte pointer.
u32 _EQReadWord(const u8* p) {
    u32 w;
    std::memcpy(&w, p, sizeof(w));
    return w;
}

// Needs four free bytes at p. Record lengths and the heap size are multiples of 8, so any gap left
// between the two areas is large enough. No real record can look like the mark, because its type
// half would be 0xFFFF, far above RACEEVENT_TOTAL.
void _EQWriteEndWord(u8* p) {
    const u32 w = EQ_END_WORD;
    std::memcpy(p, &w, sizeof(w));
}

// A type without a handler in the table is dropped silently; its observers have already been told
// at enqueue.
void _EQHandle(_TorvikEvent_t* pEvent) {
    if (pEvent->type >= RACEEVENT_TOTAL) return;
    if (void (*fn)(_TorvikEvent_t*) = eventHandleTable[pEvent->type].handleFunction) fn(pEvent);
}

} // namespace

// ---- Delayed list ----

// Inserts the record in due order; equal times keep their enqueue order.
EventListErrorE EventListC::EventAdd(_TorvikEvent_t* pEvent) {
    _TorvikEventList_t* pNode = nullptr;
    // A node is free when its pEvent is null, so the pool needs no separate free list. A full pool
    // makes EventEnqueue answer NO_MEMORY_SCHEDULE.
    for (u32 i = 0; i < m_uListSize; i++) {
        if (!m_pHeap[i].pEvent) {
            pNode = &m_pHeap[i];
            break;
        }
    }
    if (!pNode) return EVENTLIST_ERROR_NO_MEMORY;
    LL_ASSERT(!m_pRoot || m_pRoot->pEvent); // a listed node holds its record
    pNode->pEvent = pEvent;
    pNode->pNext = nullptr;
    if (!m_pRoot) {
        m_pRoot = pNode;
        return EVENTLIST_ERROR_NONE;
    }
    // Strictly later only: a record due at the same tick as the root must go behind it.
    if (m_pRoot->pEvent->uTime > pEvent->uTime) {
        pNode->pNext = m_pRoot;
        m_pRoot = pNode;
        return EVENTLIST_ERROR_NONE;
    }
    _TorvikEventList_t* pPrev = m_pRoot;
    // Passing equal times keeps enqueue order: with 10, 20, 20 listed, a new 20 lands after both
    // and a new 15 after the 10.
    while (pPrev->pNext && pPrev->pNext->pEvent->uTime <= pEvent->uTime) {
        pPrev = pPrev->pNext;
        // Coming back to the root means the links form a ring. The claimed node is freed again, or
        // the pool would lose it.
        if (pPrev == m_pRoot) {
            pNode->pEvent = nullptr;
            return EVENTLIST_ERROR_LIST_LOOPED;
        }
    }
    pNode->pNext = pPrev->pNext;
    pPrev->pNext = pNode;
    return EVENTLIST_ERROR_NONE;
}

// Matches by record address, not by content. Only the list node is released; the record's bytes in
// the queue heap are reclaimed separately, by moving m_pHeapDelay.
EventListErrorE EventListC::EventRemove(_TorvikEvent_t* pEvent) {
    if (!m_pRoot) return EVENTLIST_ERROR_DATA_NOT_FOUND;
    _TorvikEventList_t* pPrev = nullptr;
    _TorvikEventList_t* pNode = m_pRoot;
    while (pNode && pNode->pEvent != pEvent) {
        pPrev = pNode;
        pNode = pNode->pNext;
        if (pNode == m_pRoot) return EVENTLIST_ERROR_LIST_LOOPED;
    }
    if (!pNode) return EVENTLIST_ERROR_DATA_NOT_FOUND;
    if (pPrev)
        pPrev->pNext = pNode->pNext;
    else
        m_pRoot = pNode->pNext;
    pNode->pNext = nullptr;
    // Clearing pEvent is what returns the node to the pool for EventAdd to find.
    if (pNode >= m_pHeap && pNode < m_pHeap + m_uListSize) pNode->pEvent = nullptr;
    return EVENTLIST_ERROR_NONE;
}

// ---- Observer registry ----

// Lists stay in ascending priority; a newcomer goes before its equals.
bool CEventObserverHandler::AddObserver(const CEventObserver* pObserver, EQEventType_e type, u8 priority) {
    if (type >= RACEEVENT_TOTAL) return false;
    EQObserverListNodeT_t* pNode = nullptr;
    for (EQObserverListNodeT_t& n : m_aListObjArray) {
        if (!n.pObserver) {
            pNode = &n;
            break;
        }
    }
    if (!pNode) return false;
    // Setting pObserver claims the node. The const is cast away because Notify is not a const
    // method.
    pNode->pObserver = const_cast<CEventObserver*>(pObserver);
    pNode->uPriority = priority;
    // Walking the address of the link rather than the node lets one insertion serve the head,
    // middle and end of the list. With priorities 1, 3, 3 listed, a new 3 goes right after the 1.
    EQObserverListNodeT_t** ppLink = &m_EventList[type];
    while (*ppLink && (*ppLink)->uPriority < priority)
        ppLink = &(*ppLink)->pNextNode;
    pNode->pNextNode = *ppLink;
    *ppLink = pNode;
    return true;
}

void CEventObserverHandler::RemoveObserver(const CEventObserver* pObserver) {
    for (EQObserverListNodeT_t*& pHead : m_EventList) {
        for (EQObserverListNodeT_t** ppLink = &pHead; *ppLink; ppLink = &(*ppLink)->pNextNode) {
            EQObserverListNodeT_t* pNode = *ppLink;
            if (pNode->pObserver != pObserver) continue;
            *ppLink = pNode->pNextNode;
            pNode->pObserver = nullptr;
            pNode->pNextNode = nullptr;
            // Needed after the unlink: the loop step would read through *ppLink, which is null
            // when the removed node was the last.
            break;
        }
    }
}

u32 CEventObserverHandler::FreeNodes() const {
    u32 n = 0;
    for (const EQObserverListNodeT_t& node : m_aListObjArray)
        n += node.pObserver == nullptr;
    return n;
}

// Lower priority values are told first. The type indexes the array unchecked, so it must be below
// RACEEVENT_TOTAL, as EventEnqueue ensures.
void CEventObserverHandler::NotifyObservers(_TorvikEvent_t* pEvent) {
    for (EQObserverListNodeT_t* pNode = m_EventList[pEvent->type]; pNode; pNode = pNode->pNextNode)
        pNode->pObserver->Notify(pEvent);
}

// ---- Queue ----

EventQueueErrorE EventQueueC::EventEnqueue(u16 uESize, u16 type, const void* data, u16 uTickDelay,
                                           s8 machineId) {
    // The registry has one list per type: anything beyond is refused untouched.
    if (type >= RACEEVENT_TOTAL) return EVENTQUEUE_ERROR_INVALID_PARAM;
    // Header plus payload rounded up to 8: a 12-byte payload takes 16 + 16 = 32 bytes.
    const u32 length = EQEventLength(uESize);
    // Counted before the space tests, so events refused for lack of room still show in the
    // statistics.
    m_EventQueueStats.uEventCount += 1;
    m_EventQueueStats.uPacketCount += length;
    if (!m_pHeapHead) return EVENTQUEUE_ERROR_NO_MEMORY_EVENT;
    // An exact fit is accepted. One record that does not fit closes the queue to smaller ones and
    // to delayed ones too.
    if (u32(m_pHeapDelay - m_pHeapHead) < length) {
        m_pHeapHead = nullptr; // closed until the next dispatch
        return EVENTQUEUE_ERROR_NO_MEMORY_EVENT;
    }
    // Immediate records grow up from the start, delayed ones down from the end.
    LL_ASSERT(m_pHeapHead >= m_pHeap && m_pHeapHead <= m_pHeapDelay && m_pHeapDelay <= m_pHeap + m_uHeapSize);
    u8* pRecord;
    if (uTickDelay == 0) {
        pRecord = m_pHeapHead;
        m_pHeapHead += length;
        // When the areas meet, the mark would overwrite the lowest delayed record or fall past the
        // heap, so it is left out and the dispatch walk stops at m_pHeapDelay instead.
        if (m_pHeapHead != m_pHeapDelay) _EQWriteEndWord(m_pHeapHead);
    } else {
        m_pHeapDelay -= length;
        pRecord = m_pHeapDelay;
    }
    _TorvikEvent_t* pEvent = reinterpret_cast<_TorvikEvent_t*>(pRecord);
    pEvent->type = type;
    pEvent->size = uESize;
    // Sent at tick 100 with a delay of 5, the record is due at 105 and goes out in the first
    // EQProcessEvents that sees tick 105 or later.
    pEvent->uTime = _RM_uActualTicks + uTickDelay;
    pEvent->iFromMachineId = machineId;
    pEvent->pad = 0;
    // The payload is copied, so the sender's buffer may go once this returns. With size 0, data is
    // not read and may be null.
    if (uESize) std::memcpy(EQEventData(pEvent), data, uESize);
    // Observers hear of delayed events now, not when they fall due, and before the list has
    // accepted them. The record must be complete by this point.
    if (CEventObserverHandler* pHandler = CEventObserverHandler::s_pUniqueInstance)
        pHandler->NotifyObservers(pEvent);
    if (uTickDelay == 0) return EVENTQUEUE_ERROR_NONE;
    // An observer may have enqueued a delayed event of its own from Notify. That record lies
    // lower, and moving m_pHeapDelay back up would then expose it to being overwritten.
    if (EventListC::s_pUniqueInstance->EventAdd(pEvent) != EVENTLIST_ERROR_NONE) {
        // Nothing written below it since: its space comes back at once.
        if (m_pHeapDelay == pRecord) m_pHeapDelay += length;
        return EVENTQUEUE_ERROR_NO_MEMORY_SCHEDULE;
    }
    return EVENTQUEUE_ERROR_NONE;
}

// ---- Module entry points ----

void EQInitEventQueueSystem(void) {
    // Each singleton is made only if absent, so a repeated call keeps the existing queue and its
    // records.
    if (!EventQueueC::s_pUniqueInstance) {
        EventQueueC* pQueue = new (std::nothrow) EventQueueC();
        if (!pQueue) return;
        pQueue->m_pHeap = static_cast<u8*>(MemAllocMem(EQ_HEAP_SIZE, 0, 0));
        if (!pQueue->m_pHeap) {
            delete pQueue;
            return;
        }
        std::memset(pQueue->m_pHeap, 0, EQ_HEAP_SIZE);
        pQueue->m_uHeapSize = EQ_HEAP_SIZE;
        pQueue->m_pHeapHead = pQueue->m_pHeapTail = pQueue->m_pHeap;
        pQueue->m_pHeapDelay = pQueue->m_pHeap + EQ_HEAP_SIZE;
        pQueue->m_EventQueueStats = {};
        EventQueueC::s_pUniqueInstance = pQueue;
    }
    if (!EventListC::s_pUniqueInstance) {
        EventListC* pList = new (std::nothrow) EventListC();
        if (pList) {
            pList->m_pHeap = static_cast<_TorvikEventList_t*>(MemAllocMem(EQ_DELAYED_POOL_BYTES, 0, 0));
            if (pList->m_pHeap) {
                // Zeroed nodes have a null pEvent, which marks the whole pool free.
                std::memset(static_cast<void*>(pList->m_pHeap), 0, EQ_DELAYED_POOL_BYTES);
                pList->m_uHeapSize = EQ_DELAYED_POOL_BYTES;
                pList->m_uListSize = EQ_DELAYED_LIST_SIZE;
                pList->m_pRoot = nullptr;
                EventListC::s_pUniqueInstance = pList;
            } else {
                delete pList;
            }
        }
    }
    if (!CEventObserverHandler::s_pUniqueInstance) {
        // The parentheses zero the object, as the class has no constructor of its own: all lists
        // start empty and all nodes free.
        CEventObserverHandler* pHandler = new (std::nothrow) CEventObserverHandler();
        if (pHandler) CEventObserverHandler::s_pUniqueInstance = pHandler;
    }
    // Half made is not made: without all three the queue stays shut.
    if (!EventListC::s_pUniqueInstance || !CEventObserverHandler::s_pUniqueInstance) EQKillEventQueueSystem();
}

// Pending records are dropped without dispatch. The list and registry are tested for null because
// a failed init calls this with only some of the three made.
void EQKillEventQueueSystem(void) {
    EventQueueC* pQueue = EventQueueC::s_pUniqueInstance;
    if (!pQueue) return;
    EventQueueC::s_pUniqueInstance = nullptr;
    MemFree(pQueue->m_pHeap);
    if (EventListC* pList = EventListC::s_pUniqueInstance) {
        EventListC::s_pUniqueInstance = nullptr;
        MemFree(pList->m_pHeap);
        delete pList;
    }
    if (CEventObserverHandler* pHandler = CEventObserverHandler::s_pUniqueInstance) {
        CEventObserverHandler::s_pUniqueInstance = nullptr;
        delete pHandler;
    }
    delete pQueue;
}

EventQueueErrorE EQEnqueueEvent(u16 eventSize, u16 eventType, const void* eventData, u16 delayTicks) {
    EventQueueC* pQueue = EventQueueC::s_pUniqueInstance;
    if (!pQueue) return EVENTQUEUE_ERROR_NO_MEMORY_EVENT;
    return pQueue->EventEnqueue(eventSize, eventType, eventData, delayTicks, -1);
}

void EQProcessEvents(void) {
    EventQueueC* pQueue = EventQueueC::s_pUniqueInstance;
    if (!pQueue) return;
    EventQueueStatsT& st = pQueue->m_EventQueueStats;
    if (st.uEventCount > st.uEventMax) st.uEventMax = st.uEventCount;
    // Running mean over frames: an average of 4 after 3 frames and a new count of 8 give (12 + 8)
    // / 4 = 5.
    st.fEventAvg = (st.fEventAvg * f32(st.uNumFrames) + f32(st.uEventCount)) / f32(st.uNumFrames + 1);
    if (st.uPacketCount > st.uPacketMax) st.uPacketMax = st.uPacketCount;
    st.fPacketAvg = (st.fPacketAvg * f32(st.uNumFrames) + f32(st.uPacketCount)) / f32(st.uNumFrames + 1);
    st.fPercentFull = 100.0f * f32(st.uPacketCount) / f32(pQueue->m_uHeapSize);
    if (st.fPercentFull > st.fPercentMax) st.fPercentMax = st.fPercentFull;
    // Cleared before dispatch, so events enqueued by handlers count towards the next frame.
    st.uEventCount = st.uPacketCount = 0;
    st.uNumFrames += 1;

    // Immediate records; handlers may append more, dispatched in this walk.
    while (pQueue->m_pHeapTail != pQueue->m_pHeapHead && pQueue->m_pHeapTail < pQueue->m_pHeapDelay &&
           _EQReadWord(pQueue->m_pHeapTail) != EQ_END_WORD) {
        _TorvikEvent_t* pEvent = reinterpret_cast<_TorvikEvent_t*>(pQueue->m_pHeapTail);
        // The stride must be computed as in EventEnqueue, or the walk would land inside a record.
        pQueue->m_pHeapTail += EQEventLength(pEvent->size);
        // A record written over shows as an unknown type or a length past the immediate part.
        LL_ASSERT(pEvent->type < RACEEVENT_TOTAL && pQueue->m_pHeapTail <= pQueue->m_pHeapDelay);
        _EQHandle(pEvent);
    }
    // Frees the whole immediate area and reopens a closed queue. Immediate events sent by the
    // delayed handlers below start here and wait for the next call.
    pQueue->m_pHeapHead = pQueue->m_pHeapTail = pQueue->m_pHeap;

    // Due delayed records; the walk visits every node.
    EventListC* pList = EventListC::s_pUniqueInstance;
    const u32 now = _RM_uActualTicks;
    for (_TorvikEventList_t* pNode = pList->m_pRoot; pNode;) {
        // Saved first because EventRemove clears the node's pNext.
        _TorvikEventList_t* pNext = pNode->pNext;
        _TorvikEvent_t* pEvent = pNode->pEvent;
        if (pEvent->uTime <= now) {
            // Removal follows the handler so that the node stays taken while it runs. A delayed
            // event it sends gets another node and is due at least one tick later, so not in this
            // pass.
            _EQHandle(pEvent);
            pList->EventRemove(pEvent);
        }
        pNode = pNext;
    }
    // Delayed space is not returned record by record: a single pending record keeps the whole area
    // held until the list empties.
    if (!pList->m_pRoot) pQueue->m_pHeapDelay = pQueue->m_pHeap + pQueue->m_uHeapSize;
}

// Discards delayed records without calling their handlers; immediate ones stay queued.
void EQFlushDelayedEvents(void) {
    EventQueueC* pQueue = EventQueueC::s_pUniqueInstance;
    if (!pQueue) return;
    EventListC* pList = EventListC::s_pUniqueInstance;
    while (pList->m_pRoot)
        pList->EventRemove(pList->m_pRoot->pEvent);
    pQueue->m_pHeapDelay = pQueue->m_pHeap + pQueue->m_uHeapSize;
}

bool EQObserverRegister(CEventObserver* pEventObserver, u8 uPriority) {
    CEventObserverHandler* pHandler = CEventObserverHandler::s_pUniqueInstance;
    if (!pHandler || !pEventObserver) return false;
    const EvObsEventList_t& list = pEventObserver->m_NotifyEventList;
    // Each watched type takes one node. Checking the count and the types before adding anything
    // means no AddObserver below can fail halfway: with 2 nodes free, an observer of 3 types gets
    // none.
    if (list.uNumEvents > pHandler->FreeNodes()) return false;
    for (u32 i = 0; i < list.uNumEvents; i++)
        if (list.pEventList[i] >= RACEEVENT_TOTAL) return false;
    for (u32 i = 0; i < list.uNumEvents; i++)
        pHandler->AddObserver(pEventObserver, list.pEventList[i], uPriority);
    return true;
}

void EQObserverUnRegister(const CEventObserver* pEventObserver) {
    if (CEventObserverHandler* pHandler = CEventObserverHandler::s_pUniqueInstance)
        pHandler->RemoveObserver(pEventObserver);
}
