// The game's flow manager: 13 groups whose active stage tests set.
#include "nflowman/gsflowman.h"
#include "racedoubles_objects.h"

namespace {

// These three lists hold one entry each, with ids of -1 and null pointers, and are shared by all
// the test groups. The groups therefore name no stage or module of their own; the active stage
// comes from SetActive instead.
FlowStageT s_stages[] = {{-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{-1, -1}};
FlowModuleListEntryT s_noModules[] = {{nullptr}};

// GSCreateGroup makes every group of the manager as this type, which is what allows the
// static_cast in RaceDoublesSetGroup.
class TestGroup : public FlowGroupC {
  public:
    explicit TestGroup(s32 id) : m_id(id) {}
    void GSProcess() override {}
    u8 GSTransition(s32, s32) override { return 1; }
    FlowStageT* GSGetStageList() const override { return s_stages; }
    FlowStageTransitionT* GSGetTransitionList() const override { return s_transitions; }
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override { return s_noModules; }
    const char* GSGetGroupName() const override { return "test"; }
    // Writes the stage and clears the transition flag directly, so the group reads as settled in
    // that stage without any transition having run.
    void SetActive(s32 stage) {
        m_eActiveStageId = stage;
        m_bInTransition = 0;
    }
    s32 m_id;
};

// Reaches the manager's queued-transition count.
struct FlowPeek : GSFlowManagerC {
    static void SetQueued(GSFlowManagerC& m, s32 n) {
        // Naming the member through FlowPeek satisfies the rule for protected access, while the
        // resulting pointer still applies to the base class. That lets it reach into the real
        // manager, which is not a FlowPeek.
        m.*(&FlowPeek::m_iNumQueuedTransitions) = n; // none is pending outside Process
    }
};

} // namespace

GSFlowManagerC flowManager;
s32 GSFlowManagerC::GSGetNumGroups() {
    return FLOW_GROUP_COUNT;
}
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    return new TestGroup(groupId);
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}

void RaceDoublesSetGroup(s32 group, bool started, s32 stage) {
    // The manager is initialised on demand, here and in RaceDoublesSetQueuedTransitions, so tests
    // may call either helper first.
    if (!flowManager.IsInitialized()) flowManager.Init();
    // Starting and stopping happen only when the state changes, so a repeated call with started
    // set just moves the stage.
    if (started && !flowManager.IsGroupStarted(group)) flowManager.StartGroup(group, -1);
    if (!started && flowManager.IsGroupStarted(group)) flowManager.StopGroup(group);
    // The stage is set after StartGroup, which was given -1, and is ignored when the group is
    // being stopped.
    if (started) static_cast<TestGroup*>(flowManager.GetGroup(group))->SetActive(stage);
}

void RaceDoublesSetQueuedTransitions(s32 n) {
    if (!flowManager.IsInitialized()) flowManager.Init();
    FlowPeek::SetQueued(flowManager, n);
}
