// Race event queue: the three singletons and forgetting an entity, apart
// from the dispatcher so that an entity's destructor links without the
// event handlers and the race manager behind them.
#include "eventqueue/eventqueue.h"

#include <cstring>

EventQueueC* EventQueueC::s_pUniqueInstance = nullptr;
EventListC* EventListC::s_pUniqueInstance = nullptr;
CEventObserverHandler* CEventObserverHandler::s_pUniqueInstance = nullptr;

namespace {

u32 EQReadEndWord(const u8* p) {
    u32 w;
    std::memcpy(&w, p, sizeof(w));
    return w;
}

} // namespace

void EQForgetEntity(const GameEntity* pEntity) {
    EventQueueC* pQueue = EventQueueC::s_pUniqueInstance;
    if (!pQueue || !pEntity) return;
    const auto forget = [pEntity](_TorvikEvent_t* pEvent) {
        if (pEvent->type != RACEEVENT_ENTITYPARTICLES || pEvent->size < sizeof(RaceEventEntityParticles_T))
            return;
        auto* p = static_cast<RaceEventEntityParticles_T*>(EQEventData(pEvent));
        if (p->pEntity == pEntity) p->pEntity = nullptr;
    };
    // The immediate records not yet dispatched, as the dispatch walks them.
    for (u8* at = pQueue->m_pHeapTail;
         at != pQueue->m_pHeapHead && at < pQueue->m_pHeapDelay && EQReadEndWord(at) != EQ_END_WORD;) {
        _TorvikEvent_t* pEvent = reinterpret_cast<_TorvikEvent_t*>(at);
        at += EQEventLength(pEvent->size);
        forget(pEvent);
    }
    if (EventListC* pList = EventListC::s_pUniqueInstance)
        for (_TorvikEventList_t* pNode = pList->m_pRoot; pNode; pNode = pNode->pNext)
            forget(pNode->pEvent);
}
