// The game's flow groups: one class per group, each with its static stage,
// transition and module tables and its per-frame work.
#pragma once

#include "FlowMan.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowman/gsflowman.h"
#include "types.h"

#define GS_FLOW_GROUP_MEMBERS                                                                                \
  public:                                                                                                    \
    void GSProcess() override;                                                                               \
    u8 GSTransition(s32 fromStageId, s32 toStageId) override;                                                \
    FlowStageT* GSGetStageList() const override;                                                             \
    FlowStageTransitionT* GSGetTransitionList() const override;                                              \
    FlowModuleListEntryT* GSGetStageModuleList(s32 stageId) const override;                                  \
    const char* GSGetGroupName() const override;

class FGMainC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGInterfaceC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
    // The interface's stages need nothing set before their modules start.
    void TransitionStartCallback(s32 newStageId) const override;
};
class FGBootC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGLoadStartupC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGLoadFrontendC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGQuickRaceC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGChampionshipC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGRaceC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
    // Sets the race stage race code sees before the new stage's modules start.
    void TransitionStartCallback(s32 newStageId) const override;
};
class FGSeasonC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGCareerC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGSpeedZoneC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};
class FGAutosaveC : public GSFlowGroupC {
    GS_FLOW_GROUP_MEMBERS
};

#undef GS_FLOW_GROUP_MEMBERS

// A group's table getters and display name.
#define GS_FLOW_GROUP_TABLES(Cls, Name, Stages, Transitions)                                                 \
    FlowStageT* Cls::GSGetStageList() const {                                                                \
        return Stages;                                                                                       \
    }                                                                                                        \
    FlowStageTransitionT* Cls::GSGetTransitionList() const {                                                 \
        return Transitions;                                                                                  \
    }                                                                                                        \
    const char* Cls::GSGetGroupName() const {                                                                \
        return Name;                                                                                         \
    }

// One interface frame: swap, set up, the movie runtime's frame, finish.
void GSInterfaceFrame(void);
// A loading-screen group's frame in its step (0 begin, 1 show, 2 end): the
// end hands the interface on to interfaceStage.
void GSLoadScreenProcess(s32 group, s32 step, s32 interfaceStage);

// The race group's stage state: the stage the transition-to-race stage moves
// on to, and the stage the race was paused from (-1 when none).
extern s32 _TransitionStage;
extern s32 _PrePauseStage;

// The autosave group's pending answers to its question (stage ids, -1 none).
extern s32 _FGAutosave_e1stChoice;
extern s32 _FGAutosave_e2ndChoice;
extern s32 _FGAutosave_e3rdChoice;
extern s32 _FGAutosave_eWait;
// Autosave's answer to a failure code: the message asked and its choices.
void FGAutosaveHandleErrors(s32 error);
