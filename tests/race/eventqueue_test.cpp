/*
 * Drives the event queue through its public calls and its singletons' fields, and compares the
 * outcome with a log of strings. Observers add their "Notify" line while an event is being
 * enqueued; handlers add their "Handle" line, with type and tag, when EQProcessEvents dispatches
 * it. Take returns the log and empties it, so each expectation covers the calls since the last
 * one. The clock is _RM_uActualTicks: the fixture sets it to 100, and tests move it by hand to
 * make delayed events due. Each test starts with a new queue.
 */
#include "eventqueue/eventqueue.h"
#include "race/racemanager.h"
#include "racedoubles.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class RecObserver : public CEventObserver {
  public:
    RecObserver(const char* name, std::vector<EQEventType_e> types)
        : CEventObserver(nullptr, 0), m_Name(name), m_Types(std::move(types)) {
        // The base is built before m_Types exists, so it starts with an empty list and gets the
        // real one here. It points into the vector, which must not be resized afterwards.
        m_NotifyEventList.pEventList = m_Types.data();
        m_NotifyEventList.uNumEvents = u32(m_Types.size());
    }
    void Notify(_TorvikEvent_t* pEvent) override {
        RaceDoubleLog().push_back("Notify" + m_Name + "(" + std::to_string(pEvent->type) + ")");
    }

  private:
    std::string m_Name;
    std::vector<EQEventType_e> m_Types;
};

class EventQueueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { racetest::HostUp(); }
    // The log, the hook and the clock are globals, so what an earlier test left in them is put
    // back before the new queue is made.
    void SetUp() override {
        RaceDoubleLog().clear();
        g_RaceDoubleHandlerHook = nullptr;
        _RM_uActualTicks = 100;
        EQInitEventQueueSystem();
        ASSERT_NE(Q(), nullptr);
    }
    // The hook is cleared here too, so a test's lambda does not outlive its test.
    void TearDown() override {
        EQKillEventQueueSystem();
        g_RaceDoubleHandlerHook = nullptr;
    }
    static EventQueueC* Q() { return EventQueueC::s_pUniqueInstance; }
    racetest::RecordingHandlers m_Handlers;
    // One past the heap's last byte. Immediate records grow up from m_pHeap and delayed ones down
    // from here, so m_pHeapDelay equal to this means no delayed record holds space.
    static u8* HeapEnd() { return Q()->m_pHeap + EQ_HEAP_SIZE; }

    // A payload of `size` bytes starting with the tag (as far as it fits).
    static EventQueueErrorE Enq(u16 type, u32 tag, u16 size = 4, u16 delay = 0) {
        // Four bytes more than asked for, so that writing the tag stays inside the buffer even
        // when size is 0. The queue is still told the plain size.
        std::vector<u8> data(size + 4u, 0xAB);
        std::memcpy(data.data(), &tag, 4);
        return EQEnqueueEvent(size, type, data.data(), delay);
    }
    static Log Take() {
        Log l = RaceDoubleLog();
        RaceDoubleLog().clear();
        return l;
    }
};

TEST_F(EventQueueTest, PayloadRecordsHaveTheHostSizes) {
    EXPECT_EQ(sizeof(RaceEventFlag), 24u);
    EXPECT_EQ(sizeof(RaceEventCrossLine), 24u);
    EXPECT_EQ(sizeof(RaceEventCarParticles_T), 32u);
    EXPECT_EQ(EQ_DELAYED_POOL_BYTES, EQ_DELAYED_LIST_SIZE * sizeof(_TorvikEventList_t));
}

// The payload is rounded up to a multiple of 8 behind the 16-byte record header: sizes 0, 1, 8, 9
// and 24 give records of 16, 24, 24, 32 and 40 bytes.
TEST_F(EventQueueTest, RecordLayoutAndLength) {
    struct Case {
        u16 size;
        u32 length;
    } cases[] = {{0, EQ_EVENT_DATA_OFFSET},
                 {1, EQ_EVENT_DATA_OFFSET + 8},
                 {8, EQ_EVENT_DATA_OFFSET + 8},
                 {9, EQ_EVENT_DATA_OFFSET + 16},
                 {u16(sizeof(RaceEventFlag)), EQ_EVENT_DATA_OFFSET + u32(sizeof(RaceEventFlag))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(EQEventLength(c.size), c.length);
        u8* pRecord = Q()->m_pHeapHead;
        const u8 payload[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        ASSERT_EQ(EQEnqueueEvent(c.size, RACEEVENT_FLAG, payload, 0), EVENTQUEUE_ERROR_NONE);
        EXPECT_EQ(Q()->m_pHeapHead, pRecord + c.length);
        // The end word sits at the new head without moving it, so the next record is written over
        // it.
        u32 end;
        std::memcpy(&end, Q()->m_pHeapHead, 4);
        EXPECT_EQ(end, EQ_END_WORD);
        auto* pEvent = reinterpret_cast<_TorvikEvent_t*>(pRecord);
        EXPECT_EQ(pEvent->type, RACEEVENT_FLAG);
        EXPECT_EQ(pEvent->size, c.size);
        EXPECT_EQ(pEvent->uTime, 100u);
        EXPECT_EQ(pEvent->iFromMachineId, -1);
        EXPECT_EQ(uptr(EQEventData(pEvent)) % 8, 0u);
        EXPECT_EQ(std::memcmp(EQEventData(pEvent), payload, c.size), 0);
    }
    EQProcessEvents();
    EXPECT_EQ(Take().size(), 5u);
}

TEST_F(EventQueueTest, ExactFillClosesTheQueueUntilDispatch) {
    // The first record takes 16 bytes and the second a 16-byte header plus this payload, which
    // together are exactly EQ_HEAP_SIZE.
    const u16 rest = u16(EQ_HEAP_SIZE - EQ_EVENT_DATA_OFFSET - EQEventLength(0));
    ASSERT_EQ(Enq(RACEEVENT_FLAG, 1, 0), EVENTQUEUE_ERROR_NONE);
    ASSERT_EQ(Enq(RACEEVENT_FLAG, 2, rest), EVENTQUEUE_ERROR_NONE);
    EXPECT_EQ(Q()->m_pHeapHead, HeapEnd()); // no end word written past it
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 3, 0), EVENTQUEUE_ERROR_NO_MEMORY_EVENT);
    // A null head marks the queue as closed; from then on each event is refused until
    // EQProcessEvents sets the head back to the heap's start.
    EXPECT_EQ(Q()->m_pHeapHead, nullptr);
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 4, 0), EVENTQUEUE_ERROR_NO_MEMORY_EVENT);
    // Refused events count too: two stored and two refused make 4, and the refused ones add their
    // 16 bytes each to the full heap's size.
    EXPECT_EQ(Q()->m_EventQueueStats.uEventCount, 4u);
    EXPECT_EQ(Q()->m_EventQueueStats.uPacketCount, EQ_HEAP_SIZE + 2 * EQEventLength(0));
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(0)", "Handle7(2)"})); // the 0-byte payload reads as 0
    EXPECT_EQ(Q()->m_pHeapHead, Q()->m_pHeap);
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 5), EVENTQUEUE_ERROR_NONE);
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(5)"}));
}

TEST_F(EventQueueTest, TooLargeARecordClosesTheQueue) {
    // The record is EQ_HEAP_SIZE - 16 bytes long with its header, so 16 bytes stay free. An empty
    // event would still fit there, but a 1-byte payload needs 24.
    const u16 most = u16(EQ_HEAP_SIZE - EQ_EVENT_DATA_OFFSET - EQEventLength(0));
    ASSERT_EQ(Enq(RACEEVENT_FLAG, 1, most), EVENTQUEUE_ERROR_NONE);
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 2, 1), EVENTQUEUE_ERROR_NO_MEMORY_EVENT); // 24 > 16 free
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 3, 0), EVENTQUEUE_ERROR_NO_MEMORY_EVENT); // would fit, queue closed
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(1)"}));
}

TEST_F(EventQueueTest, HandlerRecordIsDispatchedInTheSameWalk) {
    g_RaceDoubleHandlerHook = [](_TorvikEvent_t* pEvent) {
        u32 tag;
        std::memcpy(&tag, EQEventData(pEvent), 4);
        // The hook runs for the added event as well; testing for tag 1 keeps it from adding
        // another one each time.
        if (tag == 1) Enq(RACEEVENT_CROSS_LINE, 9);
    };
    Enq(RACEEVENT_FLAG, 1);
    Enq(RACEEVENT_FLAG, 2);
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(1)", "Handle7(2)", "Handle8(9)"}));
}

TEST_F(EventQueueTest, DelayedRecordsRunInDueOrderAndHoldTheirArea) {
    struct Op {
        u32 tag;
        u16 delay;
    } ops[] = {{1, 5}, {2, 5}, {3, 3}, {4, 20}, {5, 4}, {6, 0}};
    // Enqueued at tick 100, the tags 1 to 5 fall due at 105, 105, 103, 120 and 104; tag 6 has no
    // delay and goes to the immediate records.
    for (const Op& op : ops)
        ASSERT_EQ(Enq(RACEEVENT_FLAG, op.tag, 4, op.delay), EVENTQUEUE_ERROR_NONE);
    // Five delayed records of 24 bytes each, 120 bytes in all; tag 6 takes nothing from this end.
    u8* const delayArea = HeapEnd() - 5 * EQEventLength(4);
    EXPECT_EQ(Q()->m_pHeapDelay, delayArea);
    _RM_uActualTicks = 110;
    EQProcessEvents();
    // Immediate first; then 103, 104, 105 in queue order; 120 waits.
    EXPECT_EQ(Take(), (Log{"Handle7(6)", "Handle7(3)", "Handle7(5)", "Handle7(1)", "Handle7(2)"}));
    // Four of the five are done, yet their space is held while tag 4 still waits. The area is
    // given back as a whole once the last one has run.
    EXPECT_EQ(Q()->m_pHeapDelay, delayArea);
    EQProcessEvents();
    EXPECT_EQ(Take(), Log{});
    _RM_uActualTicks = 120;
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(4)"}));
    EXPECT_EQ(Q()->m_pHeapDelay, HeapEnd());
}

TEST_F(EventQueueTest, NotDueRecordBetweenDueOnesStays) {
    Enq(RACEEVENT_FLAG, 1, 4, 1);
    Enq(RACEEVENT_FLAG, 2, 4, 3);
    Enq(RACEEVENT_FLAG, 3, 4, 2);
    // Due ticks 101, 103, 102; the middle one of the list is 102.
    _RM_uActualTicks = 102;
    // Without a delay this one goes ahead of the delayed events, even of tag 1, which was due a
    // tick earlier. Tag 3 is due at exactly 102 and runs too, so the due tick itself counts.
    Enq(RACEEVENT_FLAG, 4, 4, 0);
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(4)", "Handle7(1)", "Handle7(3)"}));
    _RM_uActualTicks = 103;
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(2)"}));
}

TEST_F(EventQueueTest, FlushDropsDelayedRecordsUndispatched) {
    Enq(RACEEVENT_FLAG, 1, 4, 2);
    Enq(RACEEVENT_FLAG, 2, 4, 9);
    EQFlushDelayedEvents();
    EXPECT_EQ(Q()->m_pHeapDelay, HeapEnd());
    EXPECT_EQ(EventListC::s_pUniqueInstance->m_pRoot, nullptr);
    // Well past the due ticks 102 and 109, so a record that survived the flush would show up.
    _RM_uActualTicks = 200;
    EQProcessEvents();
    EXPECT_EQ(Take(), Log{});
}

// An entity going away: its particle records still queued, immediate or
// delayed, reach their handler naming no entity (a stop keeps its system);
// another entity's records keep theirs.
TEST_F(EventQueueTest, AnEntityGoneIsForgottenByItsQueuedParticleRecords) {
    // Plain bytes stand in for the entities and the particle system; the test only compares their
    // addresses.
    alignas(16) static u8 gone[16], kept[16], sys[16];
    const auto* pGone = reinterpret_cast<GameEntity*>(gone);
    const auto* pKept = reinterpret_cast<GameEntity*>(kept);
    const auto enq = [](const GameEntity* e, u8 on, u16 delay) {
        RaceEventEntityParticles_T p = {};
        p.pEntity = const_cast<GameEntity*>(e);
        // A start names no system, a stop names the one to delete, so the "+sys" entries below are
        // the stops.
        p.pDeleteSys = on ? nullptr : reinterpret_cast<ParticleSysObjT*>(sys);
        p.TurnOn = on;
        p.Type = EVENT_ENTITYPARTICLES_BOOMSTICK_SMOKE;
        return EQEnqueueEvent(u16(sizeof(p)), RACEEVENT_ENTITYPARTICLES, &p, delay);
    };
    // Static, so the lambda can use it without a capture; it therefore has to be emptied by hand.
    static Log seen;
    seen.clear();
    g_RaceDoubleHandlerHook = [](_TorvikEvent_t* pEvent) {
        if (pEvent->type != RACEEVENT_ENTITYPARTICLES) return;
        const auto* p = static_cast<const RaceEventEntityParticles_T*>(EQEventData(pEvent));
        const auto* e = reinterpret_cast<const u8*>(p->pEntity);
        seen.push_back(std::string(e == gone   ? "gone"
                                   : e == kept ? "kept"
                                               : "none") +
                       (p->pDeleteSys ? "+sys" : ""));
    };
    ASSERT_EQ(enq(pGone, 1, 0), EVENTQUEUE_ERROR_NONE);
    ASSERT_EQ(enq(pKept, 1, 0), EVENTQUEUE_ERROR_NONE);
    ASSERT_EQ(enq(pGone, 0, 0), EVENTQUEUE_ERROR_NONE);
    ASSERT_EQ(enq(pGone, 1, 2), EVENTQUEUE_ERROR_NONE);
    ASSERT_EQ(enq(pKept, 0, 2), EVENTQUEUE_ERROR_NONE);
    EQForgetEntity(pGone);
    // Forgetting null must leave the other entity's records as they are.
    EQForgetEntity(nullptr);
    _RM_uActualTicks = 102;
    EQProcessEvents();
    // The three immediate records come first, then the two delayed ones. The third shows a stop
    // that lost its entity but kept its system.
    EXPECT_EQ(seen, (Log{"none", "kept", "none+sys", "none", "kept+sys"}));
}

TEST_F(EventQueueTest, EleventhDelayedRecordIsRefusedAndGivesItsSpaceBack) {
    RecObserver obs("A", {RACEEVENT_FLAG});
    ASSERT_TRUE(EQObserverRegister(&obs, 1));
    // Fills the delayed list with tags 0 to 9, all due at tick 101.
    for (u32 i = 0; i < EQ_DELAYED_LIST_SIZE; i++)
        ASSERT_EQ(Enq(RACEEVENT_FLAG, i, 4, 1), EVENTQUEUE_ERROR_NONE);
    u8* const full = Q()->m_pHeapDelay;
    Take();
    // The heap still has room, but the list has no free entry, hence an error of its own. The heap
    // space taken for the record is returned, so m_pHeapDelay ends where it was.
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 99, 4, 1), EVENTQUEUE_ERROR_NO_MEMORY_SCHEDULE);
    EXPECT_EQ(Take(), (Log{"NotifyA(7)"})); // observers stay told
    EXPECT_EQ(Q()->m_pHeapDelay, full);
    _RM_uActualTicks = 101;
    EQProcessEvents();
    Log log = Take();
    ASSERT_EQ(log.size(), EQ_DELAYED_LIST_SIZE);
    EXPECT_EQ(log.back(), "Handle7(9)");
    EXPECT_EQ(Q()->m_pHeapDelay, HeapEnd());
    EQObserverUnRegister(&obs);
}

TEST_F(EventQueueTest, TypesWithoutHandlerAndOutOfRange) {
    RecObserver obs("A", {RACEEVENT_SPEECH_RIVALACTION, RACEEVENT_DRIVER_CONTROL});
    ASSERT_TRUE(EQObserverRegister(&obs, 1));
    struct Case {
        u16 type;
        EventQueueErrorE result;
        Log log;
    } cases[] = {
        {RACEEVENT_SPEECH_RIVALACTION, EVENTQUEUE_ERROR_NONE, {"NotifyA(21)"}},
        {RACEEVENT_DRIVER_CONTROL, EVENTQUEUE_ERROR_NONE, {"NotifyA(24)"}},
        {RACEEVENT_TOTAL, EVENTQUEUE_ERROR_INVALID_PARAM, {}},
        {0xFFFF, EVENTQUEUE_ERROR_INVALID_PARAM, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        u8* head = Q()->m_pHeapHead;
        const u32 count = Q()->m_EventQueueStats.uEventCount;
        EXPECT_EQ(Enq(c.type, 1), c.result);
        EXPECT_EQ(Take(), c.log);
        // A type out of range is turned down before anything changes: no heap space, no count, no
        // observer told.
        if (c.result == EVENTQUEUE_ERROR_INVALID_PARAM) {
            EXPECT_EQ(Q()->m_pHeapHead, head);
            EXPECT_EQ(Q()->m_EventQueueStats.uEventCount, count);
        }
    }
    EQProcessEvents();
    EXPECT_EQ(Take(), Log{}); // 21 and 24 reach no handler
    EQObserverUnRegister(&obs);
}

TEST_F(EventQueueTest, ObserversAreToldInPriorityOrder) {
    // A lower priority number is told first, and among equals the one registered last, so FLAG
    // goes to C, B, A.
    RecObserver a("A", {RACEEVENT_FLAG}), b("B", {RACEEVENT_FLAG, RACEEVENT_PASSING}),
        c("C", {RACEEVENT_FLAG}), d("D", {RACEEVENT_PASSING});
    ASSERT_TRUE(EQObserverRegister(&a, 2));
    ASSERT_TRUE(EQObserverRegister(&b, 1));
    ASSERT_TRUE(EQObserverRegister(&c, 1)); // same priority: told before B
    ASSERT_TRUE(EQObserverRegister(&d, 3));
    ASSERT_TRUE(EQObserverRegister(&d, 3)); // twice: told twice
    Enq(RACEEVENT_FLAG, 1);
    Enq(RACEEVENT_PASSING, 1);
    EXPECT_EQ(Take(),
              (Log{"NotifyC(7)", "NotifyB(7)", "NotifyA(7)", "NotifyB(11)", "NotifyD(11)", "NotifyD(11)"}));
    // One call removes one entry, so D is told once from here on.
    EQObserverUnRegister(&d); // one of the two entries
    EQObserverUnRegister(&c);
    Enq(RACEEVENT_PASSING, 1);
    Enq(RACEEVENT_FLAG, 1);
    EXPECT_EQ(Take(), (Log{"NotifyB(11)", "NotifyD(11)", "NotifyB(7)", "NotifyA(7)"}));
    // D's second entry goes here. The casts give the list a single element type.
    for (CEventObserver* o : {(CEventObserver*)&a, (CEventObserver*)&b, (CEventObserver*)&d})
        EQObserverUnRegister(o);
}

TEST_F(EventQueueTest, RegistrationIsAllOrNothing) {
    std::vector<RecObserver> full;
    // Room for all seven keeps the observers in place while they are added. Registration takes
    // their addresses, so it starts only after the last one is built.
    full.reserve(7);
    for (int i = 0; i < 7; i++)
        full.emplace_back("F",
                          std::vector<EQEventType_e>{RACEEVENT_PIT_START, RACEEVENT_PIT_END, RACEEVENT_FLAG,
                                                     RACEEVENT_SCUFF, RACEEVENT_PHYSICS});
    for (RecObserver& o : full)
        ASSERT_TRUE(EQObserverRegister(&o, 1)); // 35 nodes taken
    RecObserver late("L", {RACEEVENT_CROSS_LINE});
    EXPECT_FALSE(EQObserverRegister(&late, 1)); // a 36th node
    RecObserver bad("B", {RACEEVENT_CROSS_LINE, EQEventType_e(RACEEVENT_TOTAL)});
    // Frees five nodes, so the next refusal can only come from the bad type and not from a full
    // pool.
    EQObserverUnRegister(&full[0]);
    EXPECT_FALSE(EQObserverRegister(&bad, 1)); // a type out of range: nothing registered
    // The first type of the refused observer was valid; silence shows that it was not left
    // registered.
    Enq(RACEEVENT_CROSS_LINE, 1);
    EXPECT_EQ(Take(), Log{});
    EXPECT_TRUE(EQObserverRegister(&late, 1));
    Enq(RACEEVENT_CROSS_LINE, 1);
    EXPECT_EQ(Take(), (Log{"NotifyL(8)"}));
    EQObserverUnRegister(&late);
    // The first observer is already out, so this also unregisters one that has no entries.
    for (RecObserver& o : full)
        EQObserverUnRegister(&o);
}

// Frames of 4, 0 and 2 events: the empty frame counts, so the average is 6 / 3 = 2 events, or 48
// bytes at 24 each, and the maximum is 4 events, or 96 bytes. Each EQProcessEvents call closes a
// frame and sets the running counts back to 0.
TEST_F(EventQueueTest, StatisticsOverThreeFrames) {
    const u32 len = EQEventLength(4);
    for (u32 n : {4u, 0u, 2u}) {
        for (u32 i = 0; i < n; i++)
            Enq(RACEEVENT_FLAG, i);
        EQProcessEvents();
    }
    const EventQueueStatsT& st = Q()->m_EventQueueStats;
    EXPECT_EQ(st.uEventCount, 0u);
    EXPECT_EQ(st.uPacketCount, 0u);
    EXPECT_EQ(st.uEventMax, 4u);
    EXPECT_FLOAT_EQ(st.fEventAvg, 2.0f);
    EXPECT_EQ(st.uPacketMax, 4 * len);
    EXPECT_FLOAT_EQ(st.fPacketAvg, f32(2 * len));
    EXPECT_FLOAT_EQ(st.fPercentFull, 100.0f * f32(2 * len) / f32(EQ_HEAP_SIZE));
    EXPECT_FLOAT_EQ(st.fPercentMax, 100.0f * f32(4 * len) / f32(EQ_HEAP_SIZE));
    EXPECT_EQ(st.uNumFrames, 3u);
}

TEST_F(EventQueueTest, CallsOutsideInitAndKillAreHarmless) {
    RecObserver obs("A", {RACEEVENT_FLAG});
    Enq(RACEEVENT_FLAG, 1, 4, 0);
    Enq(RACEEVENT_FLAG, 2, 4, 1);
    // Both waiting events, immediate and delayed, are dropped without reaching a handler. The
    // calls that follow run with all three singletons null, a second kill among them.
    EQKillEventQueueSystem();
    EXPECT_EQ(Q(), nullptr);
    EXPECT_EQ(EventListC::s_pUniqueInstance, nullptr);
    EXPECT_EQ(CEventObserverHandler::s_pUniqueInstance, nullptr);
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 3), EVENTQUEUE_ERROR_NO_MEMORY_EVENT);
    EXPECT_FALSE(EQObserverRegister(&obs, 1));
    EQObserverUnRegister(&obs);
    EQProcessEvents();
    EQFlushDelayedEvents();
    EQKillEventQueueSystem();
    EXPECT_EQ(Take(), Log{});
    // Init again: a fresh queue, nothing carried over.
    EQInitEventQueueSystem();
    ASSERT_NE(Q(), nullptr);
    EXPECT_EQ(Q()->m_pHeapDelay, HeapEnd());
    // The delayed event from before the kill was due at 101, so at tick 200 a leftover would be
    // dispatched.
    _RM_uActualTicks = 200;
    EQProcessEvents();
    EXPECT_EQ(Take(), Log{});
    EXPECT_EQ(Enq(RACEEVENT_FLAG, 4), EVENTQUEUE_ERROR_NONE);
    EQProcessEvents();
    EXPECT_EQ(Take(), (Log{"Handle7(4)"}));
}

} // namespace
