// The game's flow manager: the 13 groups, made on the heap manager's heap,
// and the hooks every game flow module shares.
#include "nflowman/gsflowman.h"

#include <cstdio>

#include "GLib.h"
#include "Mem.h"
#include "nflowgroups/flowgroups.h"
#include "sound/music.h"

// Creates and frees flow groups by id, and gives the game's modules and groups shared work around
// starts, stops and stage changes. A group is allocated and constructed in two steps by NewGroup,
// so GSDestroyGroup undoes them in two steps as well. The hooks report through one trace function,
// which may be null.
GSFlowManagerC flowManager;

namespace {

GSFlowTraceFn s_trace = nullptr;

void Trace(const char* what, const char* name, s32 from = -1, s32 to = -1) {
    if (!s_trace) return;
    char line[160];
    // One valid id is enough to print both: from -1 to 3 ends in "-1 -> 3", while two negative ids
    // leave the numbers out.
    if (from >= 0 || to >= 0)
        std::snprintf(line, sizeof(line), "%s %s %d -> %d", what, name, from, to);
    else
        std::snprintf(line, sizeof(line), "%s %s", what, name);
    s_trace(line);
}

} // namespace

void GSFlowSetTrace(GSFlowTraceFn fn) {
    s_trace = fn;
}

void GSFlowGroupC::TransitionEndCallback(s32 previousStageId) const {
    Trace("transition", GSGetGroupName(), previousStageId, GetActiveStage());
}

s32 GSFlowManagerC::GSGetNumGroups() {
    return FLOW_GROUP_COUNT;
}

namespace {

template <typename G> FlowGroupC* NewGroup() {
    // This form of operator new can return null, so the constructor runs only on a real block and
    // the caller gets null otherwise.
    void* p = operator new(sizeof(G), 0u, 0u, 0u);
    return p ? new (p) G() : nullptr;
}

} // namespace

FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    switch (groupId) {
    case FLOW_GROUP_MAIN:
        return NewGroup<FGMainC>();
    case FLOW_GROUP_INTERFACE:
        return NewGroup<FGInterfaceC>();
    case FLOW_GROUP_RACE:
        return NewGroup<FGRaceC>();
    case FLOW_GROUP_QUICKRACE:
        return NewGroup<FGQuickRaceC>();
    case FLOW_GROUP_SEASON:
        return NewGroup<FGSeasonC>();
    case FLOW_GROUP_CAREER:
        return NewGroup<FGCareerC>();
    case FLOW_GROUP_CHAMPIONSHIP:
        return NewGroup<FGChampionshipC>();
    case FLOW_GROUP_MEMORYCARD:
        return NewGroup<FGMemoryCardC>();
    case FLOW_GROUP_SPEEDZONE:
        return NewGroup<FGSpeedZoneC>();
    case FLOW_GROUP_BOOT:
        return NewGroup<FGBootC>();
    case FLOW_GROUP_LOAD_STARTUP:
        return NewGroup<FGLoadStartupC>();
    case FLOW_GROUP_LOAD_FRONTEND:
        return NewGroup<FGLoadFrontendC>();
    case FLOW_GROUP_AUTOSAVE:
        return NewGroup<FGAutosaveC>();
    default:
        return nullptr;
    }
}

void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    if (!group) return;
    // A plain delete would not match the heap call in NewGroup; the destructor must run before
    // MemFree releases its memory.
    group->~FlowGroupC();
    MemFree(group);
}

void GSFlowModuleC::GSPreModuleStart(FlowModuleC*) {
    MusicProcess();
}

void GSFlowModuleC::GSPostModuleStart(FlowModuleC*) {
    // A start that did not take leaves no line in the trace.
    if (IsStarted()) Trace("start", GSGetModuleName());
}

void GSFlowModuleC::GSPreModuleStop(FlowModuleC*) {
    if (GlibIsActive()) GlibSyncFrame();
}

void GSFlowModuleC::GSPostModuleStop(FlowModuleC*) {
    if (!IsStarted()) Trace("stop", GSGetModuleName());
}
