// The race group on the built disc over the real flow: the front end's
// choices written, the race group started in the fly-through as entering
// the interface's loading stage does, then stage walks through queued
// transitions, each frame's calls read from the doubles' log.
#include <gtest/gtest.h>

#include <algorithm>

#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "nflowgroups/fgrace.h"
#include "nflowgroups/flowgroups.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "resourceman/resourceman.h"
#include "support.h"

namespace {

void Exec(const char* statement) {
    VDbCompilePerformOp(nullptr, statement);
}

class RaceFlow : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Full initialisation: the database constants and the game events.
        flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
        flowManager.Process();
        ResManOpenResource(RESFILE_CARDAT);
        // The sample oval, one racer, two laps, in car 1.
        Exec("update 'FNIG' set 'DIRT' = 0 and 'DIAR' = 0\n");
        Exec("update 'ECAR' set 'PALR' = 2 where 'DIAR' = 0\n");
        Exec("update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
        Exec("update 'PMRC' set 'DILP' = -2 where 'DILP' >= 0\n");
        Exec("update 'PMRC' set 'DILP' = 0 where 'DIRC' = 1\n");
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1), 1);
        EventManager::sEventManagerInstance->SetEventType(EVENTTYPE_RACE);
        EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
        gf::Trace().clear();
        RaceDoubleLog().clear();
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_RACE, -1), 1);
    }
    static void TearDownTestSuite() {
        flowManager.StopGroup(FLOW_GROUP_RACE);
        flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
        ResManCloseResource(RESFILE_CARDAT);
    }
    // Queues a race stage and applies it; the log holds the transition's and
    // then one frame's calls.
    static std::vector<std::string> Enter(s32 stage) {
        RaceDoubleLog().clear();
        EXPECT_TRUE(FGRaceQueueTransition(stage));
        flowManager.Process();
        EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), stage);
        return RaceDoubleLog();
    }
    static bool Has(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    static s64 At(const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) - log.begin();
    }
};

} // namespace

TEST_F(RaceFlow, FlyThroughStartsPhysicsThenTheTrackThenTheCars) {
    const std::vector<std::string> starts = gf::TraceOf("start");
    const auto at = [&](const char* line) {
        return std::find(starts.begin(), starts.end(), line) - starts.begin();
    };
    ASSERT_LT(at("start Car(Logical)"), s64(starts.size()));
    EXPECT_LT(at("start Physics"), at("start Track(Physical)"));
    EXPECT_LT(at("start Track(Physical)"), at("start Car(Logical)"));
    EXPECT_LT(at("start Game Manager"), at("start Race_Manager-Sys"));
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), FLOW_STAGE_RACE_CAMERAFLYTHROUGH);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_INVALID); // set by transitions, not by the group's start
}

TEST_F(RaceFlow, WalkThroughARaceItsPauseAndItsEnd) {
    // Pre-green lasts one frame: its frame queues the race.
    std::vector<std::string> log = Enter(FLOW_STAGE_RACE_PREGREEN);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_PREGREEN);
    EXPECT_LT(At(log, "CameraFlashReset()"), At(log, "HUD::Run()"));
    EXPECT_LT(At(log, "HUD::Run()"), At(log, "Render()"));
    EXPECT_LT(At(log, "Render()"), At(log, "RenderEnd()"));
    EXPECT_LT(At(log, "RenderEnd()"), At(log, "CamGameProcess()"));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_RACE);

    // The race frame: speed effects twice, the display, the draw, then the
    // ticks, cameras and sound.
    log = Enter(FLOW_STAGE_RACE_RACE);
    EXPECT_EQ(g_eCurrentRaceStage, RS_STAGE_RACE);
    EXPECT_TRUE(Has(log, "LLMotBlurSetEnable(0)"));
    EXPECT_TRUE(Has(log, "SkidClearSkids()"));
    const s64 speed = At(log, "SenseOfSpeedUpdate()");
    ASSERT_LT(speed + 1, s64(log.size()));
    EXPECT_EQ(log[size_t(speed + 1)], "SenseOfSpeedUpdate()");
    EXPECT_EQ(log[size_t(speed + 2)], "HUD::Run()");
    EXPECT_LT(At(log, "RenderEnd()"), At(log, "CamGameProcess()"));

    // Pause and resume: back to the race.
    log = Enter(FLOW_STAGE_RACE_PAUSE);
    EXPECT_EQ(_PrePauseStage, FLOW_STAGE_RACE_RACE);
    EXPECT_TRUE(Has(log, "FlashResetAllTimedInputs()"));
    EXPECT_FALSE(Has(log, "HUD::Run()"));
    log = Enter(FLOW_STAGE_RACE_RESUME);
    EXPECT_TRUE(Has(log, "FlashClearExclusiveChannel()"));
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_RACE);
    Enter(FLOW_STAGE_RACE_RACE);

    // Post-race, paused: none of the group's transition work, and resume
    // comes back to post-race.
    log = Enter(FLOW_STAGE_RACE_POSTRACE);
    log = Enter(FLOW_STAGE_RACE_PAUSE);
    EXPECT_FALSE(Has(log, "FlashResetAllTimedInputs()"));
    EXPECT_EQ(_PrePauseStage, FLOW_STAGE_RACE_POSTRACE);
    Enter(FLOW_STAGE_RACE_RESUME);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_POSTRACE);
    Enter(FLOW_STAGE_RACE_POSTRACE);

    // The post-race menu hands the interface its end-of-race stage (the
    // interface group is not built: the request is refused).
    log = Enter(FLOW_STAGE_RACE_POSTRACEMENU);
    EXPECT_LT(At(log, "NSndFXStopAll()"), At(log, "FlashResetAllTimedInputs()"));
    EXPECT_LT(At(log, "Render()"), At(log, "RenderEnd()"));
}

TEST_F(RaceFlow, TransitionToRaceWithAStageOfNoneQueuesNothing) {
    // A demo settings type leaves the stage to move on to unset.
    _TransitionStage = -1;
    Exec("update 'FNIG' set 'PYTR' = 3\n");
    Enter(FLOW_STAGE_RACE_TRANSITIONTORACE);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), -1);
    flowManager.Process();
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_RACE), FLOW_STAGE_RACE_TRANSITIONTORACE);
    // A race moves on to the fly-through with the display hidden.
    Exec("update 'FNIG' set 'PYTR' = 2\n");
    Enter(FLOW_STAGE_RACE_RESTART);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_TRANSITIONTORACE);
    flowManager.Process();
    EXPECT_EQ(_TransitionStage, FLOW_STAGE_RACE_PREGREEN); // from restart: straight to pre-green
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_RACE), FLOW_STAGE_RACE_PREGREEN);
    flowManager.Process();
}
