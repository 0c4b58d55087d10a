/*
 * Answers calls from the game code out of one shared record, g: a test sets a field such as the
 * reply or the series name, runs game code, then reads back what was counted or queued. Reset has
 * to run before a test uses any of this, because it clears g, points EventManager at the static
 * test events and brings the flow manager up. SetEvent and SetGroupStarted then change that state
 * through the managers' own calls. The flow manager builds its groups through the factory at the
 * end, which supplies empty groups except for the memory card.
 */
#include "doubles.h"

#include <cstdio>

#include "interface/UIListener.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowman/gsflowman.h"
#include "ai/AIRespect.h"
#include "cars/car.h"
#include "interface/UISUtils.h"
#include "optics/optics.h"
#include "racedoubles.h"

namespace doubles {

Record g;

namespace {

// Event objects whose rules are not asked for here.
class TestEvent : public BaseEvent {
  public:
    CarPlaceCompareT GetComparator() override { return nullptr; }
    u8 IsWinner(Car_t*) override { return 0; }
};

// One object for each event type, in static storage, so the raw pointers that Reset puts into the
// manager stay valid for the whole program.
TestEvent s_events[EVENTTYPE_MAX];
EventManager s_eventManager;

// A group of one stage and no modules.
class TestGroup : public FlowGroupC {
  public:
    explicit TestGroup(s32 id) {
        // Two groups need a stage id of their own; the rest use stage 0. The entry with id -1
        // after it ends the list.
        m_stages[0] = {id == FLOW_GROUP_QUICKRACE   ? FLOW_STAGE_QUICKRACE_RACESETUP
                       : id == FLOW_GROUP_INTERFACE ? FLOW_STAGE_INTERFACE_FRONTEND
                                                    : 0,
                       "Stage"};
        m_stages[1] = {-1, nullptr};
        m_transitions[0] = {-1, -1};
        m_modules[0] = {nullptr};
    }
    void GSProcess() override {}
    u8 GSTransition(s32, s32) override { return 1; }
    FlowStageT* GSGetStageList() const override { return const_cast<FlowStageT*>(m_stages); }
    FlowStageTransitionT* GSGetTransitionList() const override {
        return const_cast<FlowStageTransitionT*>(m_transitions);
    }
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override {
        return const_cast<FlowModuleListEntryT*>(m_modules);
    }
    const char* GSGetGroupName() const override { return "Test Group"; }

  private:
    FlowStageT m_stages[2];
    FlowStageTransitionT m_transitions[1];
    FlowModuleListEntryT m_modules[1];
};

} // namespace

void Reset() {
    g = Record{};
    // The music's update is the race doubles' (the sound is not linked here):
    // its calls are counted from their log lines.
    RaceDoublesSetLogging(false);
    // The hook compares the whole line, so other log lines are not counted. It captures nothing
    // and reaches g as a global, so it still works after g is assigned anew.
    g_RaceLogHook = [](const std::string& line) {
        if (line == "MusicProcess()") g.musicProcess++;
    };
    // SetEvent may have changed the configuration of several events, so all are put back, not just
    // the current one.
    for (TestEvent& e : s_events)
        e.mCurrentPlayerConfiguration = PC_FULLFIELD;
    for (s32 i = 0; i < EVENTTYPE_MAX; ++i)
        s_eventManager.mEvent[i] = &s_events[i];
    s_eventManager.mEventType = EVENTTYPE_RACE;
    EventManager::sEventManagerInstance = &s_eventManager;
    // Init runs once per process. Later resets keep the groups and just stop those a previous test
    // left started.
    static bool s_bFlowUp = false;
    if (!s_bFlowUp) {
        flowManager.Init();
        s_bFlowUp = true;
    }
    for (s32 id = 0; id < FLOW_GROUP_COUNT; ++id)
        SetGroupStarted(id, false);
}

void SetEvent(EventTypeE type, PlayerConfiguration config) {
    // The type is set first, so the configuration lands on the newly chosen event.
    s_eventManager.SetEventType(type);
    if (BaseEvent* e = s_eventManager.GetCurrentEvent()) e->mCurrentPlayerConfiguration = config;
}

void SetGroupStarted(s32 group, bool started) {
    // Asking for the state a group already has does nothing, so callers need not check first.
    if (started && !flowManager.IsGroupStarted(group)) flowManager.StartGroup(group, -1);
    if (!started && flowManager.IsGroupStarted(group)) flowManager.StopGroup(group);
}

} // namespace doubles

using doubles::g;

// The track's lens flares ask the optics how many glows are in use: none.
s32 OpticsResRefCount(OpticsResTypeT) {
    return 0;
}
bool AIRPIsEnabled(void) {
    return g.respectEnabled;
}
f32 AIRPGetAverageRatingChange(s32) {
    return g.ratingChange;
}
f32 AIRPGetAverageRespect(s32) {
    return g.respect;
}
u8 AIRPGetRating(const Car_t*, const Car_t*) {
    return 0;
}
u8 AIRPGetPlayerRatingDirectlyFromDb(s32, s32 driverId) {
    // Looking up with find keeps a read from adding an entry to the map.
    auto it = g.respectRatings.find(driverId);
    return it == g.respectRatings.end() ? 50 : it->second;
}
void AIRPSetPlayerRatingDirectlyIntoDb(s32, s32 driverId, u8 rating) {
    g.respectRatings[driverId] = rating;
}
void UISUtils_FormatPos(s32 position, char* buffer, u32 size) {
    // Holds the last two digits: 112 gives 12 and so "112th", while 21 falls through to its last
    // digit and gives "21st".
    const s32 tens = position % 100;
    const char* suffix = (tens >= 10 && tens <= 19) ? "th"
                         : position % 10 == 1       ? "st"
                         : position % 10 == 2       ? "nd"
                         : position % 10 == 3       ? "rd"
                                                    : "th";
    snprintf(buffer, size, "%d%s", position, suffix);
}
void UISUtils_GetSeriesName(SeriesE, char* buffer, u32 size) {
    snprintf(buffer, size, "%s", g.seriesName.c_str());
}

// The front end's message listener.
void UIListenerInit(void) {
    g.listener = {};
    g.listener.initialized = 1;
}
void UIListenerShutdown(void) {
    g.listener.initialized = 0;
}
u8 UIListenerIsInitialized(void) {
    return g.listener.initialized;
}
u8 UIListenerGetUserInput(UIListenerReplyE* reply) {
    if (g.listener.reply == UILISTENER_NONE) return 0;
    *reply = UIListenerReplyE(g.listener.reply);
    // A reply is handed out once; until a test sets another, later calls return 0 and leave the
    // caller's variable alone.
    g.listener.reply = UILISTENER_NONE;
    return 1;
}
bool UIListenerMinWaitTimeIsOver(void) {
    return true;
}
void UIListenerProcessQueue(void) {
    g.listener.processed++;
}
void UIListenerQueueMessageById(s32 iMsg, u8 bBlocking) {
    g.listener.queued.push_back({iMsg, bBlocking});
}
void UIListenerStop(void) {
    g.listener.stops++;
}

// The game's flow manager: 13 groups of one empty stage each (the memory-card
// group is the real one).
GSFlowManagerC flowManager;
s32 GSFlowManagerC::GSGetNumGroups() {
    return FLOW_GROUP_COUNT;
}
// The group is allocated here and released by GSDestroyGroup.
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    if (groupId == FLOW_GROUP_MEMORYCARD) return new FGMemoryCardC;
    return new doubles::TestGroup(groupId);
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}
