// Flow manager: owns the groups, applies queued stage transitions at the start
// of each frame and runs every started group's per-frame work.
#include "FlowMan.h"

#include "LLAssert.h"
#include "os.h"

FlowManagerC::FlowManagerC()
    : m_bInitialized(0), m_bProfiling(0), m_bLabelMemory(1), m_uVerboseFlags(0), m_iNumGroups(0),
      m_iNumQueuedTransitions(0), m_aGroupList{}, m_aTransitionList{}, m_uMemDumpCount(0),
      m_iFirstPendingTransition(0), m_pRefusedModule(nullptr) {}

void FlowManagerC::Init() {
    FlowModuleC::LockModuleList(1);
    m_iNumGroups = GSGetNumGroups();
    if (m_iNumGroups > MAX_GROUPS) {
        m_iNumGroups = MAX_GROUPS;
    }
    m_iNumQueuedTransitions = 0;
    m_iFirstPendingTransition = 0;
    for (s32 id = 0; id < m_iNumGroups; id++) {
        m_aGroupList[id] = GSCreateGroup(id);
        if (m_aGroupList[id]) {
            m_aGroupList[id]->Init();
        }
    }
    FlowModuleC::CheckDependencyLists();
    FlowModuleC::CheckAntiDependencyLists();
    m_bInitialized = 1;
}

void FlowManagerC::Shutdown() {
    for (s32 id = 0; id < MAX_GROUPS; id++) {
        if (m_aGroupList[id]) {
            GSDestroyGroup(id, m_aGroupList[id]);
            m_aGroupList[id] = nullptr;
        }
    }
    m_iNumGroups = 0;
    m_iNumQueuedTransitions = 0;
    m_iFirstPendingTransition = 0;
    m_bInitialized = 0;
    FlowModuleC::LockModuleList(0);
}

FlowGroupC* FlowManagerC::GetGroup(s32 groupId) const {
    return (groupId >= 0 && groupId < MAX_GROUPS) ? m_aGroupList[groupId] : nullptr;
}

u8 FlowManagerC::PreStartModuleList(FlowModuleListEntryT* list) {
    if (!list) {
        return 1;
    }
    for (; list->pModule; list++) {
        PreStartModuleList(list->pModule->GetDependencyList());
        list->pModule->PreStart();
    }
    return 1;
}

// Starts the list's modules, dependencies first. The first refusal ends the
// walk: nothing that may depend on the refused module is started after it.
u8 FlowManagerC::StartModuleList(FlowModuleListEntryT* list) {
    if (!list) {
        return 1;
    }
    u8 verbose = (m_uVerboseFlags & 2) != 0;
    for (; list->pModule; list++) {
        FlowModuleC* module = list->pModule;
        if (!StartModuleList(module->GetDependencyList())) {
            return 0;
        }
        if (!module->IsStarted() && module->Start(verbose) != 1) {
            m_pRefusedModule = module;
            return 0;
        }
    }
    return 1;
}

// The pre-start walk undone in exact reverse: each module released before its
// dependencies, the list from its end. Only modules the start walk started
// stop; the refused one and those never reached just lose their count.
void FlowManagerC::_ReleaseModuleListReverse(FlowModuleListEntryT* list) {
    if (!list) {
        return;
    }
    FlowModuleListEntryT* end = list;
    while (end->pModule) {
        end++;
    }
    u8 verbose = (m_uVerboseFlags & 2) != 0;
    while (end != list) {
        end--;
        end->pModule->Stop(verbose);
        _ReleaseModuleListReverse(end->pModule->GetDependencyList());
    }
}

// A stage whose modules did not all start: what started stops, in reverse,
// and the group stops with it, so no group runs without its services.
void FlowManagerC::_AbandonStart(s32 groupId, FlowGroupC* group, FlowModuleListEntryT* list) {
    _DropPendingTransitions(groupId);
    _ReleaseModuleListReverse(list);
    group->Stop();
}

u8 FlowManagerC::StopModuleList(FlowModuleListEntryT* list) {
    u8 ok = 1;
    if (!list) {
        return ok;
    }
    u8 verbose = (m_uVerboseFlags & 2) != 0;
    for (; list->pModule; list++) {
        FlowModuleC* module = list->pModule;
        if (module->Stop(verbose) != 1) {
            ok = 0;
        }
        if (!StopModuleList(module->GetDependencyList())) {
            ok = 0;
        }
    }
    return ok;
}

// A started group is refused: starting it again would count its stage's
// modules a second time, and one StopGroup would then never stop them.
u8 FlowManagerC::StartGroup(s32 groupId, s32 stageId) {
    FlowGroupC* group = GetGroup(groupId);
    if (!group) {
        return 0;
    }
    if (group->IsStarted()) {
        OSReport("flow: group %d (%s) is already started; its start is refused\n", groupId,
                 group->GSGetGroupName());
        LL_ASSERT(!group->IsStarted() && "only a stopped group is started");
        return 0;
    }
    u8 result = group->Start(stageId);
    if (result != 1) {
        return result;
    }
    FlowModuleListEntryT* list = group->GetStageModuleList(group->GetActiveStage());
    PreStartModuleList(list);
    if (!StartModuleList(list)) {
        _AbandonStart(groupId, group, list);
        return 0;
    }
    return 1;
}

u8 FlowManagerC::StopGroup(s32 groupId) {
    FlowGroupC* group = GetGroup(groupId);
    if (!group || !group->IsStarted()) {
        return 0;
    }
    // Its pending transitions would release the stage's modules a second time.
    _DropPendingTransitions(groupId);
    s32 stage = group->GetActiveStage();
    group->Stop();
    StopModuleList(group->GetStageModuleList(stage));
    return 1;
}

u8 FlowManagerC::IsGroupStarted(s32 groupId) const {
    FlowGroupC* group = GetGroup(groupId);
    return group ? group->IsStarted() : 0;
}

s32 FlowManagerC::GetActiveStage(s32 groupId) const {
    FlowGroupC* group = GetGroup(groupId);
    return group ? group->GetActiveStage() : -1;
}

// The stage the group will be in once its pending transitions are applied.
s32 FlowManagerC::_GetPendingStage(s32 groupId) const {
    for (s32 i = m_iNumQueuedTransitions - 1; i >= m_iFirstPendingTransition; i--) {
        if (m_aTransitionList[i].eGroupId == groupId) {
            return m_aTransitionList[i].eToStageId;
        }
    }
    return GetActiveStage(groupId);
}

void FlowManagerC::_DropPendingTransitions(s32 groupId) {
    s32 kept = m_iFirstPendingTransition;
    for (s32 i = m_iFirstPendingTransition; i < m_iNumQueuedTransitions; i++) {
        if (m_aTransitionList[i].eGroupId != groupId) {
            m_aTransitionList[kept++] = m_aTransitionList[i];
        }
    }
    m_iNumQueuedTransitions = kept;
}

u8 FlowManagerC::QueueTransition(s32 groupId, s32 newStageId) {
    // A second request before the first is applied leaves from the stage the
    // first one leads to, so every stage list is released exactly once.
    s32 fromStageId = _GetPendingStage(groupId);
    if (newStageId == fromStageId) {
        return 1;
    }
    if (!IsGroupStarted(groupId)) {
        return 0;
    }
    if (m_iNumQueuedTransitions >= MAX_QUEUED_TRANSITIONS) {
        return 0;
    }
    FlowQueuedTransitionT& entry = m_aTransitionList[m_iNumQueuedTransitions++];
    entry.eGroupId = groupId;
    entry.eFromStageId = fromStageId;
    entry.eToStageId = newStageId;
    return 1;
}

s32 FlowManagerC::GetQueuedTransition(const s32 groupId) const {
    for (s32 i = m_iFirstPendingTransition; i < m_iNumQueuedTransitions; i++) {
        if (m_aTransitionList[i].eGroupId == groupId) {
            return m_aTransitionList[i].eToStageId;
        }
    }
    return -1;
}

s32 FlowManagerC::GetNumQueuedTransitions() const {
    return m_iNumQueuedTransitions - m_iFirstPendingTransition;
}

void FlowManagerC::Process() {
    // The count is read again after every entry: a transition queued while
    // these are applied (from GSTransition or a module's start) runs now too.
    while (m_iFirstPendingTransition < m_iNumQueuedTransitions) {
        FlowQueuedTransitionT entry = m_aTransitionList[m_iFirstPendingTransition++];
        FlowGroupC* group = GetGroup(entry.eGroupId);
        if (!group) {
            continue;
        }
        FlowModuleListEntryT* oldList = group->GetStageModuleList(entry.eFromStageId);
        FlowModuleListEntryT* newList = group->GetStageModuleList(entry.eToStageId);
        PreStartModuleList(newList);
        StopModuleList(oldList);
        group->TransitionStart(entry.eToStageId);
        if (!StartModuleList(newList)) {
            _AbandonStart(entry.eGroupId, group, newList);
            continue;
        }
        group->Transition(entry.eToStageId, m_bLabelMemory);
        group->TransitionEnd(entry.eToStageId);
    }
    m_iNumQueuedTransitions = 0;
    m_iFirstPendingTransition = 0;

    for (s32 id = 0; id < m_iNumGroups; id++) {
        FlowGroupC* group = m_aGroupList[id];
        if (group && group->IsStarted()) {
            group->Process(m_bLabelMemory);
        }
    }
}
