// The global adapter: platform, screen and language, the first screen,
// controller assignment and disconnect state, the pointer, the string
// table, the boot and load-screen steps, difficulty and the older pad's
// rumble, and the cheat codes.
#include <cmath>
#include <limits>

#include "adaptertest.h"
#include "interface/adapters/GlobalAdapter.h"
#include "nflowman/gsflowman.h"
#include "sc.h"

namespace {

// The two title flags are static members of the adapter, so a value left by one test would still
// be there in the next. The fixture therefore sets them before each test and puts the host
// language back afterwards.
class GlobalTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // The first-screen test gets the memory check as its first answer only from this state, so
        // it must not depend on which test ran before.
        GlobalAdapter::mShowTitleScreen = true;
        GlobalAdapter::mHaveSeenTitleScreen = false;
    }
    void TearDown() override {
        // The language test ends on its row for code 0, so without this line later tests would run
        // with that code in place of 1.
        SCHostSetLanguage(1);
        AdapterTest::TearDown();
    }
};

} // namespace

TEST_F(GlobalTest, TheFirstScreenIsTheMemoryCheckOnceThenTheTrophyCheck) {
    // The calls run in this order and share state. The refused call with an argument comes first
    // to show that it does not use up the single memory-check answer. The extra arguments to
    // HaveSeenTitleScreen and GetPlatform show the opposite habit: those two ignore them and still
    // answer.
    ExpectCalls({
        {"GlobalAdapter.GetStartupScreen(1)", "undefined:"},
        {"GlobalAdapter.GetStartupScreen()", "string:scrmemorycheck.kyt"},
        {"GlobalAdapter.GetStartupScreen()", "string:scrtrophycheck.kyt"},
        {"GlobalAdapter.GetStartupScreen()", "string:scrtrophycheck.kyt"},
        {"GlobalAdapter.HaveSeenTitleScreen(4)", "boolean:false"},
        {"GlobalAdapter.SetSeenTitleScreen()", "undefined:"},
        {"GlobalAdapter.HaveSeenTitleScreen()", "boolean:true"},
        {"GlobalAdapter.GetPlatform(1, 2)", "string:console"},
        {"GlobalAdapter.GetScreenToFlowTo()", "number:0"},
        {"GlobalAdapter.SetScreenToFlowTo(6)", "undefined:"},
        {"GlobalAdapter.GetScreenToFlowTo()", "number:6"},
    });
    // Changed in both directions because the adapter must follow the setting on each call, not
    // keep its first answer. Ending on false also leaves the narrow screen behind.
    SetWidescreen(true);
    EXPECT_EQ(Call("GlobalAdapter.IsWideScreen()"), "boolean:true");
    SetWidescreen(false);
    EXPECT_EQ(Call("GlobalAdapter.IsWideScreen()"), "boolean:false");
}

TEST_F(GlobalTest, TheSystemLanguageIsEnglishFrenchOrSpanish) {
    // Of the codes tried, 3 and 4 have numbers of their own, 1 and 2. The codes 1 and 2 share 0,
    // and the codes on either side of the range, 0 and 5, fall back to 0 as well.
    const std::pair<u8, const char*> rows[] = {{1, "number:0"}, {2, "number:0"}, {3, "number:1"},
                                               {4, "number:2"}, {5, "number:0"}, {0, "number:0"}};
    for (auto [language, answer] : rows) {
        // The cast matters because a u8 would be streamed as a character, and small codes like
        // these would be unreadable in a failure message.
        SCOPED_TRACE(int(language));
        SCHostSetLanguage(language);
        EXPECT_EQ(Call("GlobalAdapter.GetSystemLanguage()"), answer);
    }
}

TEST_F(GlobalTest, ControllersAreRecordedPerPlayerForTheNextRace) {
    // Both rows start with 'INOC' at -1, the answer PreviousRaceAdapter must still give for player
    // 0 after player 1 alone is assigned. There is no row for player 4, whose lookup answers
    // undefined.
    Sql("insert into 'ERPP' set 'DILP' = 0 and 'INOC' = -1 and 'DIRD' = 0\n");
    Sql("insert into 'ERPP' set 'DILP' = 1 and 'INOC' = -1 and 'DIRD' = 1\n");
    // The value the input double reports as device type, which GetControllerType must hand on
    // unchanged.
    g_Adapt.devType = 1;
    ExpectCalls({
        {"GlobalAdapter.AssignController(1, 3)", "undefined:"},
        {"GlobalAdapter.GetAssignedController(1)", "number:3"},
        {"GlobalAdapter.GetAssignedController(0)", "number:-1"},
        {"GlobalAdapter.GetAssignedController(2)", "number:-1"},
        {"PreviousRaceAdapter.GetPreviousControllerAssign(1)", "number:3"},
        {"PreviousRaceAdapter.GetPreviousControllerAssign(0)", "number:-1"},
        // A player the scripts never pass writes nothing.
        {"GlobalAdapter.AssignController(4, 2)", "undefined:"},
        {"PreviousRaceAdapter.GetPreviousControllerAssign(4)", "undefined:"},
        {"GlobalAdapter.GetControllerType(260)", "number:1"},
        {"GlobalAdapter.GetLastGoodControllerType(1)", "number:2"},
        {"GlobalAdapter.SetDisconnectBehaviorState(1)", "undefined:"},
        {"GlobalAdapter.GetDisconnectBehaviorState()", "undefined:"},
        {"GlobalAdapter.GetDisconnectBehaviorState(0)", "number:1"},
        {"GlobalAdapter.SetDisconnectBehaviorState(0)", "undefined:"},
        {"GlobalAdapter.RumbleController(2)", "undefined:"},
    });
    // The script passed 260, but the input manager is asked about 4: the argument is cut to eight
    // bits, and 260 - 256 = 4.
    EXPECT_EQ(g_Adapt.Calls("InputMgrGetDevType"), std::vector<std::string>{"InputMgrGetDevType 4"});
    // The script's argument 2 arrives as the first number. The 3 does not come from the script;
    // the adapter supplies it.
    EXPECT_EQ(g_Adapt.Calls("Rumble"), std::vector<std::string>{"RumbleAddBehaviorByChannel 2 3"});
    Sql("delete from 'ERPP'\n");
}

// The pointer getters answer undefined, not 0, when there is nothing to read, so a script can tell
// that from a real position. The Dpd requests change what IsDpdOn answers even with no remote
// connected.
TEST_F(GlobalTest, OnlyARemoteHasAPointerWhoseRollIsDegreesReversed) {
    // No remote is connected: no pointer.
    ExpectCalls({
        {"GlobalAdapter.GetPointerX(0)", "undefined:"},
        {"GlobalAdapter.GetPointerY(0)", "undefined:"},
        {"GlobalAdapter.GetPointerRotation(0)", "undefined:"},
        {"GlobalAdapter.IsPointerValidOnController(0)", "boolean:false"},
        {"GlobalAdapter.RequestDpdOn()", "undefined:"},
        {"GlobalAdapter.IsDpdOn()", "boolean:true"},
        {"GlobalAdapter.RequestDpdOff()", "undefined:"},
        {"GlobalAdapter.IsDpdOn()", "boolean:false"},
    });
    // This is -180 / pi, which turns radians into degrees and reverses the sign in one
    // multiplication.
    const f32 kRoll = -57.2957795f;
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // PointerValue multiplies, then drops the fraction toward zero: 0.5 * -57.2957795 is about
    // -28.65 and gives -28, and -2.7 gives -2, not -3. NaN and results beyond the s32 range give
    // INT32_MIN. That includes the positive 3e9, which does not stop at INT32_MAX.
    const struct {
        f32 value, scale;
        s32 out;
    } rows[] = {{0.5f, kRoll, -28}, {-0.5f, kRoll, 28},      {0.0f, kRoll, 0},       {319.9f, 1.0f, 319},
                {-2.7f, 1.0f, -2},  {nan, kRoll, INT32_MIN}, {3e9f, 1.0f, INT32_MIN}};
    for (const auto& r : rows)
        EXPECT_EQ(GlobalAdapter::PointerValue(r.value, r.scale), r.out) << r.value;
}

TEST_F(GlobalTest, SettingsRowsAnswerTheirDefaultsWhenMissing) {
    // Each getter follows its setter, so an answer proves the value was stored. 257, whose low
    // byte is 1, reads back as true. Difficulty is set back to 1 before the list goes on.
    ExpectCalls({
        {"GlobalAdapter.GetDifficulty()", "number:1"},
        {"GlobalAdapter.SetDifficulty(2)", "undefined:"},
        {"GlobalAdapter.GetDifficulty()", "number:2"},
        {"GlobalAdapter.SetDifficulty(1)", "undefined:"},
        {"GlobalAdapter.GetWiredPadRumble()", "boolean:true"},
        {"GlobalAdapter.SetWiredPadRumble(0)", "undefined:"},
        {"GlobalAdapter.GetWiredPadRumble()", "boolean:false"},
        {"GlobalAdapter.SetWiredPadRumble(257)", "undefined:"},
        {"GlobalAdapter.GetWiredPadRumble()", "boolean:true"},
        {"GlobalAdapter.StringTableGetString(\"AGENT_ROOKIE\")",
         "string:Your career starts here: race, learn and earn your first contract."},
        {"GlobalAdapter.StringTableGetString(\"NO_SUCH_KEY\")", "string:Invalid"},
        {"GlobalAdapter.SetClearColorToWhite()", "undefined:"},
        {"GlobalAdapter.SetClearColorToDefault()", "undefined:"},
    });
    // Exactly two refreshes for the whole list, although it holds four difficulty and rumble
    // writes, so not every one of those setter calls causes a refresh.
    EXPECT_EQ(g_Adapt.Calls("DbUtilsRefresh").size(), 2u);
    Sql("delete from 'NOCC'\n");
    EXPECT_EQ(Call("GlobalAdapter.GetWiredPadRumble()"), "boolean:true") << "no row: the value stays 0xFF";
    Sql("insert into 'NOCC' set 'BIVS' = 1\n");
    Sql("delete from 'PPGS'\n");
    // With no row difficulty answers -1, while rumble answers true, so the two missing-row
    // defaults differ. The row is put back next with 1, the value it held before the delete.
    EXPECT_EQ(Call("GlobalAdapter.GetDifficulty()"), "number:-1");
    Sql("insert into 'PPGS' set 'DIRT' = 0 and 'FIDS' = 1\n");
}

TEST_F(GlobalTest, BootAndLoadScreensQueueTheEndOfTheirGroups) {
    // The groups are started before the calls, because each call queues a transition inside its
    // own group.
    for (s32 g : {FLOW_GROUP_BOOT, FLOW_GROUP_LOAD_STARTUP, FLOW_GROUP_LOAD_FRONTEND})
        flowManager.StartGroup(g, 0);
    ExpectCalls({{"GlobalAdapter.WarningSequenceComplete()", "undefined:"},
                 {"GlobalAdapter.BeginStartupLoadScreen()", "undefined:"},
                 {"GlobalAdapter.BeginFrontendLoadScreen()", "undefined:"}});
    // The three groups are checked only after all three calls, so a step that queued its stage in
    // another step's group would show here too.
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_BOOT), FLOW_STAGE_BOOT_END);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_LOAD_STARTUP), FLOW_STAGE_LOAD_STARTUP_END);
    EXPECT_EQ(flowManager.GetQueuedTransition(FLOW_GROUP_LOAD_FRONTEND), FLOW_STAGE_LOAD_FRONTEND_END);
}

TEST_F(GlobalTest, CheatCodesMatchExactly) {
    // An empty unlocks list marks an input that must be refused, with an empty string as its
    // answer. The near misses each catch a looser comparison: the leading space catches trimming,
    // the extra digit and the long tail catch matching by prefix, and the missing digit catches
    // accepting part of a code.
    struct Case {
        const char* code;
        const char* answer;
        std::vector<std::string> unlocks;
    } cases[] = {
        {"510947",
         "string:Congratulations! King Halloway is now available as a playable driver.",
         {"UnlockDriver 23", "UnlockTrophy 11"}},
        {"158302",
         "string:Congratulations! Ace Vandergrift is now available as a playable driver.",
         {"UnlockDriver 22", "UnlockTrophy 10"}},
        {"904615",
         "string:All drivers, tracks, and events are now available.",
         {"UnlockAllTracks", "UnlockAllDrivers", "UnlockAllEvents"}},
        {" 904615", "string:", {}},
        {"9046150", "string:", {}},
        {"90461", "string:", {}},
        {"", "string:", {}},
        {"510947 and a long tail", "string:", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Without this, the unlocks of earlier codes would still be in the log and be counted for
        // this one.
        g_Adapt.log.clear();
        EXPECT_EQ(Call(std::string("GlobalAdapter.EnterCheat(\"") + c.code + "\")"), c.answer);
        // The word Unlock matches the single and the UnlockAll calls alike, so an extra unlock
        // fails the test as surely as a missing one, and so does a different order.
        EXPECT_EQ(g_Adapt.Calls("Unlock"), c.unlocks);
    }
    // No argument at all is a wrong count and answers undefined, unlike the empty string above,
    // which is a wrong code and answers an empty string.
    EXPECT_EQ(Call("GlobalAdapter.EnterCheat()"), "undefined:");
    // The codes are content the adapter keeps, not guards of anything else.
    EXPECT_STREQ(GlobalAdapter::mUnlockAllCheat, "904615");
    // Sets the series above 2 back to locked. The championship movie test uses the same column,
    // with 0 for locked and 1 for open, so nothing opened here should carry over.
    Sql("update 'RSHC' set 'LUIT' = 0 where 'DIMC' > 2\n");
}
