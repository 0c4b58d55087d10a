// The small groups' behaviours: the HOME menu stage starts no module, the
// quick race stops itself and still runs the loading process, and the
// autosave group's answers to failures and to a wait with no stage.
#include <gtest/gtest.h>

#include "gamemanager/GameManager.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "racedoubles.h"
#include "support.h"

TEST(GameFlowGroups, HomeMenuStageChangesNoModule) {
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
    flowManager.Process();
    gf::Trace().clear();
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_HOMEMENU);
    flowManager.Process();
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_FULLINIT);
    flowManager.Process();
    EXPECT_EQ(gf::Trace(),
              (std::vector<std::string>{"transition Main Group 1 -> 2", "transition Main Group 2 -> 1"}));
}

TEST(GameFlowGroups, QuickRaceShutdownStopsItselfAndStillRunsTheLoadingProcess) {
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1), 1);
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_QUICKRACE), FLOW_STAGE_QUICKRACE_RACESETUP);
    gf::D().quickRaceLoading = 1;
    RaceDoubleLog().clear();
    flowManager.QueueTransition(FLOW_GROUP_QUICKRACE, FLOW_STAGE_QUICKRACE_SHUTDOWN);
    flowManager.Process();
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));
    // The quick-race mode's stop, then the loading process in the same frame.
    EXPECT_EQ(RaceDoubleLog(),
              (std::vector<std::string>{"QualifyClearAllStats()", "LoadingFlashLoadProcess()"}));
    gf::D().quickRaceLoading = 0;
}

TEST(GameFlowGroups, AutosaveAnswersEachFailureWithAMessageAndItsChoices) {
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_AUTOSAVE, FLOW_STAGE_AUTOSAVE_PROBE), 1);
    struct Row {
        s32 error;
        s32 message;
        s32 yes, no, cancel;
    } rows[] = {
        {1, 66, 133, 121, -1},  {2, 6, 133, -1, -1},   {-11, 54, 133, -1, -1}, {-10, 95, 133, 121, -1},
        {-4, 97, 133, 121, -1}, {-2, 6, 133, 121, -1}, {-99, 98, 133, -1, -1}, {7, 98, 133, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        RaceDoubleLog().clear();
        FGAutosaveHandleErrors(r.error);
        EXPECT_EQ(RaceDoubleLog(), std::vector<std::string>{"UIListenerQueueMessageById(" +
                                                            std::to_string(r.message) + ", 1)"});
        EXPECT_EQ(_FGAutosave_e1stChoice, r.yes);
        EXPECT_EQ(_FGAutosave_e2ndChoice, r.no);
        EXPECT_EQ(_FGAutosave_e3rdChoice, r.cancel);
        flowManager.Process();
        EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_AUTOSAVE), FLOW_STAGE_AUTOSAVE_WAITFORINPUT);
    }
    // The player's answer picks the stage; a timed-out answer picks none.
    FGAutosaveHandleErrors(1);
    flowManager.Process();
    gf::D().reply = UILISTENER_NO;
    flowManager.Process();
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_AUTOSAVE), FLOW_STAGE_AUTOSAVE_BEGIN);
    flowManager.StopGroup(FLOW_GROUP_AUTOSAVE);
    // The wait-for-timer stage waits for a stage nothing sets: none is queued.
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_AUTOSAVE, FLOW_STAGE_AUTOSAVE_WAITFORTIMER), 1);
    flowManager.Process();
    flowManager.Process();
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_AUTOSAVE), FLOW_STAGE_AUTOSAVE_WAITFORTIMER);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_AUTOSAVE), -1);
    flowManager.StopGroup(FLOW_GROUP_AUTOSAVE);
}

TEST(GameFlowGroups, QuickRaceStoppedKeepsTheModeOnlyWhileSeasonStatisticsRun) {
    FlowModuleListEntryT seasonStats[] = {{&FMSeasonStatMgr}, {nullptr}};
    for (const bool statsRunning : {true, false}) {
        SCOPED_TRACE(statsRunning);
        if (statsRunning) {
            flowManager.PreStartModuleList(seasonStats);
            flowManager.StartModuleList(seasonStats);
        }
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1), 1);
        EXPECT_EQ(GameGetGameMode(), GAMEMODE_QUICKRACE);
        flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
        EXPECT_EQ(GameGetGameMode(), statsRunning ? GAMEMODE_QUICKRACE : GAMEMODE_INVALID);
        if (statsRunning) flowManager.StopModuleList(seasonStats);
    }
}
