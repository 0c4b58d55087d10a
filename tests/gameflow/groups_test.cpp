// The small groups' behaviours: the HOME menu stage starts no module, the
// quick race stops itself and still runs the loading process, the
// autosave group's answers to failures and to a wait with no stage, and a
// new career's set-up keeping the custom cars.
#include <gtest/gtest.h>

#include "createadriver/CreateADriver.h"

#include "V3DbStmt.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "race/qualify.h"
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
    VDbCompilePerformOp(nullptr, "insert into 'SQRD' set 'TPAL' = \x82 and 'DIRD' = \x82 and 'SRES' = \x80\n",
                        30000, 7, 0);
    RaceDoubleLog().clear();
    flowManager.QueueTransition(FLOW_GROUP_QUICKRACE, FLOW_STAGE_QUICKRACE_SHUTDOWN);
    flowManager.Process();
    EXPECT_FALSE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));
    // The quick-race mode's stop forgets the qualifying results, then the
    // loading process runs in the same frame.
    EXPECT_EQ(QualifyGetNumDriversQualified(SERIES_VELTRA), 0);
    EXPECT_EQ(RaceDoubleLog(), (std::vector<std::string>{"LoadingFlashLoadProcess()"}));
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

TEST(GameFlowGroups, ANewCareerKeepsTheCustomCarsThroughTheStoryReset) {
    // A story reset that reloads the custom cars from the shipped file (the
    // control table holds names as stored: reversed).
    VDbCompilePerformOp(nullptr, "insert into 'TRDC' set 'MANT' = \x88\n", "CCAR");
    const auto car = [](s16* sponsor, char(&logo)[DB_NAME_BUFFER_SIZE]) {
        VDbCompilePerformOp(nullptr,
                            "select 'OPSP' into \x81 and 'DMNC' into \x88 from 'RACC' where 'DIRC' = 200\n",
                            sponsor, logo);
    };
    const auto edit = [] {
        VDbCompilePerformOp(nullptr, "update 'RACC' set 'OPSP' = 9 and 'DMNC' = \x88 where 'DIRC' = 200\n",
                            "Mine");
    };
    s16 shipped = -1, sponsor = -1;
    char shippedLogo[DB_NAME_BUFFER_SIZE] = {}, logo[DB_NAME_BUFFER_SIZE] = {};
    car(&shipped, shippedLogo);
    ASSERT_NE(shipped, 9);
    // The reset alone puts the player's edits back as shipped.
    edit();
    DbUtilResetStoryDB();
    car(&sponsor, logo);
    EXPECT_EQ(sponsor, shipped);
    // A new career's set-up keeps them.
    edit();
    VDbCompilePerformOp(nullptr, "update 'DOMG' set 'RTSC' = 0\n");
    ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_CAREER, -1), 1);
    flowManager.Process();
    car(&sponsor, logo);
    EXPECT_EQ(sponsor, 9);
    EXPECT_STREQ(logo, "Mine");
    u8 inProgress = 0;
    VDbCompilePerformOp(nullptr, "select 'RTSC' into \x83 from 'DOMG'\n", &inProgress);
    EXPECT_EQ(inProgress, 1);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_CAREER), FLOW_STAGE_CAREER_MANAGEMENT);
    flowManager.StopGroup(FLOW_GROUP_CAREER);
}

// The created driver's gear reset writes the career's cached record while
// the career group runs, the front end's otherwise.
TEST(CreateADriver, GearClearWritesTheRecordOfTheRunningFlow) {
    for (const bool career : {false, true}) {
        _CAD_Info[0] = _CAD_Info[1] = CADInfoT{};
        _CAD_Info[0].uSunglasses = _CAD_Info[1].uSunglasses = 1;
        if (career) {
            ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_CAREER, -1), 1);
        }
        CreateADriverGearClearSeries(SeriesE(2));
        const CADInfoT& written = _CAD_Info[career ? 1 : 0];
        const CADInfoT& other = _CAD_Info[career ? 0 : 1];
        EXPECT_EQ(written.uHairColor, 2) << career;
        EXPECT_EQ(written.uHelmetType, 3) << career;
        EXPECT_EQ(written.uHelmetDesign, 2) << career;
        EXPECT_EQ(written.uDriverSuit, 2) << career;
        EXPECT_EQ(written.uSunglasses, 0) << career;
        EXPECT_EQ(other.uSunglasses, 1) << career;
        if (career) flowManager.StopGroup(FLOW_GROUP_CAREER);
    }
}
