/*
 * Stands in for the front end, frame buffer, clock, sound, music, rumble and input calls, and
 * supplies a flow manager with a single group. State sits in the one IfaceDoubles that D()
 * returns: doubles add lines to its log, which Calls filters, and queries such as MusicIsPlaying
 * answer from its fields. StartMainGroup brings the flow manager to a wanted stage by way of its
 * queue.
 */
#include "FlowMan.h"
#include "TMRender.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "lliface_test.h"
#include "nflowman/gsflowman.h"
#include "render/RaceRender.h"
#include "render/framebuffer.h"
#include "sound/music.h"
#include "sound/nsndgame.h"

IfaceDoubles& D() {
    static IfaceDoubles d;
    return d;
}

// Assigning a fresh object drops the log, flags and hooks together. The flow manager is separate
// and keeps its state, which is why StartMainGroup deals with a group still running.
void ResetDoubles() {
    D() = IfaceDoubles{};
}

// Keeps the order of the log. The prefix is matched at the start of a line only, so "MusicP" finds
// MusicPlay but not MusicStop, and an empty prefix returns every line.
std::vector<std::string> IfaceDoubles::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

namespace {
void Log(const std::string& s) {
    D().log.push_back(s);
}

// The main group: stages 0 to 2, no module.
class MainGroup : public FlowGroupC {
  public:
    void GSProcess() override {}
    u8 GSTransition(s32, s32) override { return 1; }
    FlowStageT* GSGetStageList() const override { return const_cast<FlowStageT*>(m_stages); }
    FlowStageTransitionT* GSGetTransitionList() const override {
        return const_cast<FlowStageTransitionT*>(m_none);
    }
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override {
        return const_cast<FlowModuleListEntryT*>(m_modules);
    }
    const char* GSGetGroupName() const override { return "main"; }

  private:
    // The entry with -1 ends the list; the transition and module lists below consist of their end
    // entry alone.
    FlowStageT m_stages[4] = {{0, "0"}, {1, "1"}, {2, "2"}, {-1, nullptr}};
    FlowStageTransitionT m_none[1] = {{-1, -1}};
    FlowModuleListEntryT m_modules[1] = {{nullptr}};
};
} // namespace

GSFlowManagerC flowManager;
s32 GSFlowManagerC::GSGetNumGroups() {
    return 1;
}
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    return groupId == FLOW_GROUP_MAIN ? new MainGroup : nullptr;
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}

// Runs until the queue is empty, including transitions queued by Process itself, so it does not
// return if a stage keeps queuing new ones.
void ApplyQueuedStages() {
    while (flowManager.GetNumQueuedTransitions())
        flowManager.Process();
}

void StartMainGroup(s32 stage) {
    if (!flowManager.IsInitialized()) flowManager.Init();
    if (flowManager.IsGroupStarted(FLOW_GROUP_MAIN)) flowManager.StopGroup(FLOW_GROUP_MAIN);
    // The stop has to be carried out before the group is started again, as both go through the
    // queue.
    ApplyQueuedStages();
    flowManager.StartGroup(FLOW_GROUP_MAIN, stage);
    ApplyQueuedStages();
}

// ---------------------------------------------------------------- front end
bool FlashGetFont(const char* szName, u16 uSize, PrFont_t** pFont) {
    Log("FlashGetFont " + std::string(szName) + " " + std::to_string(uSize));
    *pFont = D().font;
    return D().font != nullptr;
}
VptViewportHdr_t* FlashGetViewport(void) {
    return nullptr;
}
void FlashSetAllowProcessing(bool bAllow) {
    Log(std::string("FlashSetAllowProcessing ") + (bAllow ? "1" : "0"));
}
void TransitionEnd(void) {
    Log("TransitionEnd");
}
void LoadingUpdateLoadingBar(void) {
    // Counted before the hook runs, so a hook that reads the counter sees the current update
    // included.
    D().loadingUpdates++;
    if (D().onLoadingUpdate) D().onLoadingUpdate();
}

// ---------------------------------------------------------------- race frame
u8 RenderstReset(void) {
    Log("RenderstReset");
    return 1;
}
void LLFrameBufferBind(LLFrameBufferTextureFilterTypeT filter) {
    D().frameBinds++;
    TMRenderBindTexture(0, D().frameTexture, nullptr);
    Log("LLFrameBufferBind " + std::to_string(filter));
}

// ---------------------------------------------------------------- clock, sound, input
void TIMEPause(void) {
    Log("TIMEPause");
}
void TIMEResume(void) {
    Log("TIMEResume");
}
void TIMEUpdate(void) {
    Log("TIMEUpdate");
}
u8 NSndGameIsActive(void) {
    return D().soundActive;
}
u8 NSndGameIsPaused(void) {
    return D().soundPaused;
}
void NSndGamePause(void) {
    // Sets the flag as well as logging, so NSndGameIsPaused agrees with the last pause or resume;
    // the music doubles do the same with musicPlaying.
    D().soundPaused = true;
    Log("NSndGamePause");
}
void NSndGameResume(void) {
    D().soundPaused = false;
    Log("NSndGameResume");
}
bool MusicIsPlaying(void) {
    return D().musicPlaying;
}
void MusicStop(void) {
    D().musicPlaying = false;
    Log("MusicStop");
}
void MusicPlay(void) {
    D().musicPlaying = true;
    Log("MusicPlay");
}
void RumblePause(void) {
    Log("RumblePause");
}
void RumbleUnpause(void) {
    Log("RumbleUnpause");
}
void InputMgrDeviceScan(void) {
    Log("InputMgrDeviceScan");
}

// The sound module's stream-slot names, which the chunk streams link (no
// slot names are queued here).
#include "Sound.h"
StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
