// Flow groups: one state machine of stages each.
#include "FlowMan.h"

// Keeps one group's active stage and the two tables that Init fetches and counts up to an entry
// whose id is -1. Start only records a stage; FlowManagerC starts and stops the stage's modules,
// and changes stage through TransitionStart, Transition and TransitionEnd, in that order.
FlowGroupC::FlowGroupC()
    : m_bInitialized(0), m_bStarted(0), m_eActiveStageId(-1), m_pStageList(nullptr),
      m_pTransitionList(nullptr), m_iNumStages(0), m_iNumTransitions(0), m_eTransitionStageId(-1),
      m_bInTransition(0) {}

void FlowGroupC::Init() {
    m_pStageList = GSGetStageList();
    m_pTransitionList = GSGetTransitionList();
    m_iNumStages = 0;
    if (m_pStageList) {
        while (m_pStageList[m_iNumStages].eStageId != -1) {
            m_iNumStages++;
        }
    }
    m_iNumTransitions = 0;
    if (m_pTransitionList) {
        while (m_pTransitionList[m_iNumTransitions].eFromStageId != -1) {
            m_iNumTransitions++;
        }
    }
    m_eTransitionStageId = -1;
    m_bInTransition = 0;
    m_bInitialized = 1;
}

u8 FlowGroupC::Start(s32 stageId) {
    // -1 asks for the first stage in the table. Without a table the active stage stays -1, yet the
    // group still counts as started.
    if (stageId == -1) {
        stageId = m_pStageList ? m_pStageList[0].eStageId : -1;
    }
    m_eActiveStageId = stageId;
    m_bStarted = 1;
    return 1;
}

u8 FlowGroupC::Stop() {
    m_eActiveStageId = -1;
    m_eTransitionStageId = -1;
    m_bInTransition = 0;
    m_bStarted = 0;
    return 1;
}

void FlowGroupC::Process(u8 labelMemory) {
    (void)labelMemory;
    GSProcess();
}

void FlowGroupC::TransitionStart(s32 newStageId) {
    TransitionStartCallback(newStageId);
    m_eTransitionStageId = newStageId;
    m_bInTransition = 1;
}

u8 FlowGroupC::Transition(s32 newStageId, u8 labelMemory) {
    (void)labelMemory;
    return GSTransition(m_eActiveStageId, newStageId);
}

void FlowGroupC::TransitionEnd(s32 newStageId) {
    // Saved before the overwrite, because the end callback is given the stage being left.
    s32 previous = m_eActiveStageId;
    m_eActiveStageId = newStageId;
    m_eTransitionStageId = -1;
    m_bInTransition = 0;
    TransitionEndCallback(previous);
}
