// Flow framework: the top-level state machine. A manager owns groups, a group
// walks through stages, a stage names the flow modules it needs, and modules
// are reference-counted across every group and stage.
#pragma once

#include "types.h"

class FlowModuleC;

// Static tables supplied by the group and module subclasses.
struct FlowStageT {
    s32 eStageId; // -1 ends the list
    const char* eStageName;
};

struct FlowStageTransitionT {
    s32 eFromStageId; // -1 ends the list
    s32 eToStageId;
};

struct FlowModuleListEntryT {
    FlowModuleC* pModule; // null ends the list
};

struct FlowQueuedTransitionT {
    s32 eGroupId;
    s32 eFromStageId;
    s32 eToStageId;
};

enum FlowModuleVisitE { FLOWMODULE_UNVISITED = 0, FLOWMODULE_PROCESSING = 1, FLOWMODULE_VISITED = 2 };

class FlowModuleC {
  public:
    enum { MAX_MODULES = 500 };

    FlowModuleC();
    virtual ~FlowModuleC();

    virtual void GSPreModuleStart(FlowModuleC* module) = 0;
    virtual void GSPostModuleStart(FlowModuleC* module) = 0;
    virtual void GSPreModuleStop(FlowModuleC* module) = 0;
    virtual void GSPostModuleStop(FlowModuleC* module) = 0;
    virtual u8 GSStart() = 0;
    virtual u8 GSStop() = 0;
    virtual FlowModuleListEntryT* GSGetDependencyList() const = 0;
    virtual FlowModuleListEntryT* GSGetAntiDependencyList() const = 0;
    virtual const char* GSGetModuleName() const = 0;

    u8 PreStart();
    u8 Start(u8 verbose);
    u8 Stop(u8 verbose);
    u8 IsStarted() const { return m_bIsStarted; }
    s32 GetRefCount() const { return m_iRefCount; }
    FlowModuleListEntryT* GetDependencyList() const { return GSGetDependencyList(); }

    static void LockModuleList(u8 lock);
    static void CheckDependencyLists();
    static void CheckAntiDependencyLists();
    static u32 GetNumModules() { return s_uNumModules; }
    static FlowModuleC* GetModule(u32 index) {
        return index < s_uNumModules ? s_aModuleList[index] : nullptr;
    }

  protected:
    FlowModuleVisitE m_eVisited;
    s32 m_iRefCount;
    u8 m_bIsStarted;

  private:
    static FlowModuleC* s_aModuleList[MAX_MODULES];
    static u32 s_uNumModules;
    static u8 s_bLockModuleList;
};

class FlowGroupC {
  public:
    FlowGroupC();
    virtual ~FlowGroupC() {}

    virtual void GSProcess() = 0;
    virtual u8 GSTransition(s32 fromStageId, s32 toStageId) = 0;
    virtual FlowStageT* GSGetStageList() const = 0;
    virtual FlowStageTransitionT* GSGetTransitionList() const = 0;
    virtual FlowModuleListEntryT* GSGetStageModuleList(s32 stageId) const = 0;
    virtual const char* GSGetGroupName() const = 0;
    virtual void TransitionStartCallback(s32 newStageId) const { (void)newStageId; }
    virtual void TransitionEndCallback(s32 previousStageId) const { (void)previousStageId; }

    void Init();
    u8 Start(s32 stageId);
    u8 Stop();
    u8 IsStarted() const { return m_bStarted; }
    u8 IsInitialized() const { return m_bInitialized; }
    s32 GetActiveStage() const { return m_bInTransition ? m_eTransitionStageId : m_eActiveStageId; }
    s32 GetNumStages() const { return m_iNumStages; }
    s32 GetNumTransitions() const { return m_iNumTransitions; }
    FlowModuleListEntryT* GetStageModuleList(s32 stageId) const { return GSGetStageModuleList(stageId); }
    void Process(u8 labelMemory);
    void TransitionStart(s32 newStageId);
    u8 Transition(s32 newStageId, u8 labelMemory);
    void TransitionEnd(s32 newStageId);

  protected:
    u8 m_bInitialized;
    u8 m_bStarted;
    s32 m_eActiveStageId;
    FlowStageT* m_pStageList;
    FlowStageTransitionT* m_pTransitionList;
    s32 m_iNumStages;
    s32 m_iNumTransitions;
    s32 m_eTransitionStageId;
    u8 m_bInTransition;
};

class FlowManagerC {
  public:
    enum { MAX_GROUPS = 20, MAX_QUEUED_TRANSITIONS = 10 };

    FlowManagerC();
    virtual ~FlowManagerC() {}

    virtual s32 GSGetNumGroups() = 0;
    virtual FlowGroupC* GSCreateGroup(s32 groupId) = 0;
    virtual void GSDestroyGroup(s32 groupId, FlowGroupC* group) = 0;

    void Init();
    void Shutdown();
    u8 IsInitialized() const { return m_bInitialized; }
    s32 GetNumGroups() const { return m_iNumGroups; }
    FlowGroupC* GetGroup(s32 groupId) const;

    // False when a module of the stage refused to start; what had started is
    // stopped again and the group left stopped. False, with a message (and
    // an assertion where they are on), for a group already started.
    u8 StartGroup(s32 groupId, s32 stageId);
    u8 StopGroup(s32 groupId);
    u8 IsGroupStarted(s32 groupId) const;
    s32 GetActiveStage(s32 groupId) const;

    // False when the group is stopped or the queue is full.
    u8 QueueTransition(s32 groupId, s32 newStageId);
    s32 GetQueuedTransition(const s32 groupId) const;
    s32 GetNumQueuedTransitions() const;
    // A transition whose new stage has a module that refuses to start stops
    // the group as StartGroup does.
    void Process();
    // The module whose start was refused last, or null; the caller reports it.
    FlowModuleC* GetRefusedModule() const { return m_pRefusedModule; }
    void SetVerboseFlags(u32 flags) { m_uVerboseFlags = flags; }

    u8 PreStartModuleList(FlowModuleListEntryT* list);
    u8 StartModuleList(FlowModuleListEntryT* list);
    u8 StopModuleList(FlowModuleListEntryT* list);

  protected:
    u8 m_bInitialized;
    u8 m_bProfiling;
    u8 m_bLabelMemory;
    u32 m_uVerboseFlags;
    s32 m_iNumGroups;
    s32 m_iNumQueuedTransitions;
    FlowGroupC* m_aGroupList[MAX_GROUPS];
    FlowQueuedTransitionT m_aTransitionList[MAX_QUEUED_TRANSITIONS];
    u32 m_uMemDumpCount;

  private:
    // Entries below this index have been applied by the running Process.
    s32 m_iFirstPendingTransition;
    FlowModuleC* m_pRefusedModule;

    void _ReleaseModuleListReverse(FlowModuleListEntryT* list);
    void _AbandonStart(s32 groupId, FlowGroupC* group, FlowModuleListEntryT* list);
    s32 _GetPendingStage(s32 groupId) const;
    void _DropPendingTransitions(s32 groupId);
};
