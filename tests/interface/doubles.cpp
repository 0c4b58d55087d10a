// Recording doubles of what the glue calls outside the interface library:
// the game's input, race, player, save and resource services, the flow
// manager's groups, the frame copy, the music and the Home Button menu
// (the loading screen, transitions and adapters are in neighbours.cpp).
#include <cstdio>

#include "gluetest.h"
#include "neighbours.h"

#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HomeMenu.h"
#include "memorycard/MemCard.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowman/gsflowman.h"
#include "player/player.h"
#include "race/racemanager.h"
#include "render/framebuffer.h"
#include "render/senseofspeed.h"
#include "resourceman/resourceman.h"
#include "sound/music.h"
#include "System.h"

// Shared by the doubles and the tests: doubles append their calls to the log and take their
// answers from the other fields, which a test sets beforehand.
GlueDoubles g_Glue;

// Returns the matching entries in call order. Only the start of an entry is compared, so
// "RaceManagerPause" finds "RaceManagerPause 1 1" although the arguments follow the name.
std::vector<std::string> GlueDoubles::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

namespace {
void Log(const std::string& s) {
    g_Glue.log.push_back(s);
}
} // namespace

// The neighbours' doubles log here and draw the transition through the test.
void NeighbourLog(const std::string& s) {
    Log(s);
}
void NeighbourTransDraw(void) {
    // The hook is optional; a test that sets none gets a transition that draws nothing.
    if (g_Glue.onTransDraw) g_Glue.onTransDraw();
}

// ---------------------------------------------------------------- flow groups

namespace {

// A group listing every stage of its id range, with no module.
class StageGroup : public FlowGroupC {
  public:
    // Both ends are included, so a range of 0 to 130 gives 131 stages.
    StageGroup(s32 first, s32 last) {
        for (s32 s = first; s <= last; ++s)
            m_stages.push_back({s, "stage"});
        // The list is handed out as a bare pointer with no length, so this entry with id -1 marks
        // its end.
        m_stages.push_back({-1, nullptr});
    }
    void GSProcess() override {}
    // Answers 1 for every pair of stages, which lets tests jump between any two without listing
    // transitions.
    u8 GSTransition(s32, s32) override { return 1; }
    // The interface wants a non-const pointer. It stays valid for the group's lifetime because the
    // vector is filled in the constructor and not changed later.
    FlowStageT* GSGetStageList() const override { return const_cast<FlowStageT*>(m_stages.data()); }
    FlowStageTransitionT* GSGetTransitionList() const override {
        return const_cast<FlowStageTransitionT*>(m_none);
    }
    // Every stage shares this list, which holds nothing but its null end entry, so entering a
    // stage starts no module.
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override {
        return const_cast<FlowModuleListEntryT*>(m_modules);
    }
    const char* GSGetGroupName() const override { return "stages"; }

  private:
    std::vector<FlowStageT> m_stages;
    FlowStageTransitionT m_none[1] = {{-1, -1}};
    FlowModuleListEntryT m_modules[1] = {{nullptr}};
};

} // namespace

GSFlowManagerC flowManager;

s32 GSFlowManagerC::GSGetNumGroups() {
    return 13;
}
// Ownership of the new group passes to the flow manager, which gives it back through
// GSDestroyGroup. Ids not handled here yield null even though they lie within the count of
// GSGetNumGroups.
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    if (groupId == FLOW_GROUP_INTERFACE)
        return new StageGroup(FLOW_STAGE_INTERFACE_BOOT, FLOW_STAGE_INTERFACE_LOADINGFRONTEND);
    if (groupId == FLOW_GROUP_RACE)
        return new StageGroup(FLOW_STAGE_RACE_RACEWEEKEND, FLOW_STAGE_RACE_RESTART);
    // The mode groups the adapters start, stop and queue stages of.
    if (groupId == FLOW_GROUP_QUICKRACE || groupId == FLOW_GROUP_CHAMPIONSHIP || groupId == FLOW_GROUP_BOOT ||
        groupId == FLOW_GROUP_LOAD_STARTUP || groupId == FLOW_GROUP_LOAD_FRONTEND)
        return new StageGroup(0, 130);
    return nullptr;
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}

// Puts both groups into the given stages; a negative stage leaves that group stopped.
// SetStages(FLOW_STAGE_INTERFACE_INGAME, -1), for example, is an interface with no race.
void SetStages(s32 interfaceStage, s32 raceStage) {
    if (!flowManager.IsInitialized()) flowManager.Init();
    for (auto [group, stage] :
         {std::pair{FLOW_GROUP_INTERFACE, interfaceStage}, {FLOW_GROUP_RACE, raceStage}}) {
        // A running group is stopped first, so it enters the new stage by a fresh start and not by
        // a transition from the old one.
        if (flowManager.IsGroupStarted(group)) flowManager.StopGroup(group);
        if (stage >= 0) flowManager.StartGroup(group, stage);
    }
    // Runs the manager until nothing is queued, so on return the stages are in force and a queued
    // transition seen later comes from the code under test.
    while (flowManager.GetNumQueuedTransitions())
        flowManager.Process();
}

// ---------------------------------------------------------------- input, race, player

void InputMgrDeviceScan(void) {
    Log("InputMgrDeviceScan");
}
void InputMgrInputScan(void) {
    Log("InputMgrInputScan");
    // Runs after the entry is logged, so whatever the hook causes to be logged follows
    // "InputMgrInputScan".
    if (g_Glue.onInputScan) g_Glue.onInputScan();
}
// The value is kept as well as logged, so InputMgrCanProcessInputs reports the last setting.
void InputMgrProcessInputs(u8 enable) {
    g_Glue.canProcessInputs = enable;
    Log("InputMgrProcessInputs " + std::to_string(enable));
}
u8 InputMgrCanProcessInputs(void) {
    return g_Glue.canProcessInputs;
}
s32 InputMgrGetDisconnectedController(void) {
    return g_Glue.disconnected;
}
void DemoTimerReset(void) {
    Log("DemoTimerReset");
}
void SenseOfSpeedDisable(void) {
    Log("SenseOfSpeedDisable");
}
void RaceManagerSetPausePlayer(s32 player) {
    Log("RaceManagerSetPausePlayer " + std::to_string(player));
}
void RaceManagerPause(u8 pauseSound, u8 unused) {
    Log("RaceManagerPause " + std::to_string(pauseSound) + " " + std::to_string(unused));
}
void RumblePause(void) {
    Log("RumblePause");
}
bool GameIsOnline(void) {
    return g_Glue.online;
}
bool GameIsStarted(void) {
    return g_Glue.gameStarted;
}
u32 _RM_uActualTicks = 0;

namespace {
HomeMenu s_homeMenu;
}
// Points at a static object, so code that goes through sInstance finds a menu without a test
// creating one.
HomeMenu* HomeMenu::sInstance = &s_homeMenu;
void HomeMenu::DisplayHomeMenu() {
    Log("DisplayHomeMenu");
}

// ---------------------------------------------------------------- saves

void MemCardStringFormatMessage(s32 id, MemCPortE port, char* title, u32 titleLen, char* body, u32 bodyLen,
                                char* options, u32 optionsLen, s32 bytes) {
    // The id, port and byte count go to the log, while the texts depend on the id alone: 12 gives
    // "T12" and "Body 12". snprintf cuts each text to its buffer and ends it with a null.
    Log("format " + std::to_string(id) + " " + std::to_string(port) + " " + std::to_string(bytes));
    std::snprintf(title, titleLen, "T%d", int(id));
    std::snprintf(body, bodyLen, "Body %d", int(id));
    std::snprintf(options, optionsLen, "^Yes|No");
}
// Either pointer may be null. Only the byte count can be set by a test; the entry count is fixed
// at 3.
void MemCardGetRequiredSpaceAndEntries(s32* bytes, s32* entries) {
    if (bytes) *bytes = g_Glue.requiredSpace;
    if (entries) *entries = 3;
}
MemCPortE MemoryCardGetPort(void) {
    return MemCPortE(0);
}

// ---------------------------------------------------------------- resources

namespace {
void* s_resFiles[RESFILE_COUNT];
}
// A file outside the table, or one with no handle set, gives null; the table starts out zeroed
// because it is static.
void* ResManGetResource(ResManFileT file) {
    return file >= 0 && file < RESFILE_COUNT ? s_resFiles[file] : nullptr;
}
void SetResManFile(ResManFileT file, void* handle) {
    // Only the pointer is stored, so the caller keeps ownership, and the handle stays until
    // another call replaces it.
    s_resFiles[file] = handle;
}

// ---------------------------------------------------------------- frame copy, music

void LLFrameBufferCopyFrame(u8 clear) {
    Log("LLFrameBufferCopyFrame " + std::to_string(clear));
}

void MusicProcess(void) {
    Log("MusicProcess");
}
void MusicOnLoadingScreen(void) {
    Log("MusicOnLoadingScreen");
}
void MusicEndLoad(void) {
    Log("MusicEndLoad");
}
