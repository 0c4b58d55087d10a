// The championship adapter: the series list over its cursor (row clamping,
// locked and completed), choosing a series and the introduction flag, the
// events of the active series, and the list after the unlock-all cheat.
#include "V3DbStmt.h"
#include "adaptertest.h"
#include "interface/adapters/ChampionshipAdapter.h"

namespace {

// Fifteen series in the sample data (the fourteen of the game and the short
// Sprint Cup the championship session plays), each with its own display
// order (set again here, so a test that moves rows leaves the list's order
// as it was).
constexpr int kSeries = 15;

// Fixture that gives every test the same list order and closes the series cursor afterwards. With
// the display order set equal to the 'DIMC' value, row 9 of the list is also series 9, which the
// tests rely on when they compare rows with ids.
class ChampionshipTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        for (s32 i = 0; i < kSeries; ++i)
            VDbCompilePerformOp(nullptr, "update 'RSHC' set 'DROS' = \x82 where 'DIMC' = \x82\n", i, i);
    }
    void TearDown() override {
        // The cursor is closed through a script call, so this must come before the base TearDown
        // ends the host. It also suits tests that never opened the list, since closing with
        // nothing open does nothing.
        Call("ChampionshipAdapter.ShutdownChampionshipInfo()");
        // The bounds are strict, so this covers 'DIMC' 3 to 13 and leaves 0 to 2 and 14 as they
        // are. It lets a later test find rows 3 and 4 locked again after the cheat test.
        Sql("update 'RSHC' set 'LUIT' = 0 where 'DIMC' > 2 and 'DIMC' < 14\n");
        AdapterTest::TearDown();
    }
};

} // namespace

TEST_F(ChampionshipTest, TheSeriesListClampsRowsPastTheEndAndAnswersFailedFetchesSafely) {
    // A row past the end is clamped to the last one, so 20 and 40 both read row 14. Negative rows
    // are not clamped. Extra arguments are accepted, as in the first call, while a missing one
    // makes GetButtonName answer undefined.
    ExpectCalls({
        {"ChampionshipAdapter.InitChampionshipInfo(1, 2)", "undefined:"},
        {"ChampionshipAdapter.GetNumSeries()", "number:15"},
        {"ChampionshipAdapter.GetButtonName(0)", "string:Dirt Devils"},
        {"ChampionshipAdapter.GetButtonName(5)", "string:Pelvaron Trophy"},
        {"ChampionshipAdapter.GetButtonName(13)", "string:Generations"},
        {"ChampionshipAdapter.GetButtonName(14)", "string:Sprint Cup"},
        {"ChampionshipAdapter.GetButtonName(20)", "string:Sprint Cup"},
        {"ChampionshipAdapter.GetLocked(0)", "boolean:false"},
        {"ChampionshipAdapter.GetLocked(3)", "boolean:true"},
        {"ChampionshipAdapter.GetLocked(40)", "boolean:false"}, // the last row, the open Sprint Cup
        {"ChampionshipAdapter.IsSeriesComplete(1)", "boolean:false"},
        {"ChampionshipAdapter.GetButtonName()", "undefined:"},
        // A negative row reads nothing: locked, not complete, no series change.
        {"ChampionshipAdapter.GetButtonName(-1)", "string:INVALID"},
        {"ChampionshipAdapter.GetLocked(-1)", "boolean:true"},
        {"ChampionshipAdapter.IsSeriesComplete(-1)", "boolean:false"},
        {"ChampionshipAdapter.SetActiveSeries(-1)", "undefined:"},
    });
    // SetActiveSeries answers undefined whether or not it acts, so only the log can show that row
    // -1 changed no series.
    EXPECT_TRUE(g_Adapt.Calls("ChampionshipSetSeries").empty());
    Sql("update 'RSHC' set 'PCSI' = 1 where 'DIMC' = 1\n");
    EXPECT_EQ(Run({"ChampionshipAdapter.InitChampionshipInfo()", "ChampionshipAdapter.IsSeriesComplete(1)"}),
              (std::vector<std::string>{"undefined:", "boolean:true"}));
    // Cleared by hand, because the fixture's TearDown resets 'LUIT' but not this column.
    Sql("update 'RSHC' set 'PCSI' = 0\n");
    // Opening again closes the open query first: many opens keep working;
    // closing twice does nothing.
    std::vector<std::string> calls(60, "ChampionshipAdapter.InitChampionshipInfo()");
    // Traces 0 to 59 belong to the opens. The name read is 60, the two closes are 61 and 62, the
    // count is 63 and the last name is 64, which makes 65 in all.
    calls.push_back("ChampionshipAdapter.GetButtonName(1)");
    calls.push_back("ChampionshipAdapter.ShutdownChampionshipInfo()");
    calls.push_back("ChampionshipAdapter.ShutdownChampionshipInfo()");
    calls.push_back("ChampionshipAdapter.GetNumSeries()");
    calls.push_back("ChampionshipAdapter.GetButtonName(1)");
    const std::vector<std::string> t = Run(calls);
    // Fatal on purpose: the indexes below would read past the end of a shorter vector.
    ASSERT_EQ(t.size(), 65u);
    EXPECT_EQ(t[60], "string:Euro Cup");
    EXPECT_EQ(t[63], "number:15") << "the count outlives the cursor";
    // With the cursor closed, a valid row answers the same text as a failed fetch.
    EXPECT_EQ(t[64], "string:INVALID");
}

TEST_F(ChampionshipTest, ChoosingASeriesShowsItsIntroductionUntilAnEventStarts) {
    // Choosing a series raises the introduction flag and starting an event lowers it. Event 4 lies
    // outside the events 0 to 3, so StartEvent(4) does nothing and the flag raised by series 1
    // stays up.
    ExpectCalls({
        {"ChampionshipAdapter.InitChampionshipInfo()", "undefined:"},
        {"ChampionshipAdapter.GetActiveSeriesName()", "string:INVALID SERIES"},
        {"ChampionshipAdapter.GetActiveSeriesID()", "number:-1"},
        {"ChampionshipAdapter.SetActiveSeries(9)", "undefined:"},
        {"ChampionshipAdapter.GetActiveSeriesID()", "number:9"},
        {"ChampionshipAdapter.ShouldShowIntro(7)", "boolean:true"},
        {"ChampionshipAdapter.StartEvent(2)", "undefined:"},
        {"ChampionshipAdapter.ShouldShowIntro()", "boolean:false"},
        {"ChampionshipAdapter.SetActiveSeries(1)", "undefined:"},
        {"ChampionshipAdapter.ShouldShowIntro()", "boolean:true"},
        {"ChampionshipAdapter.StartEvent(4)", "undefined:"},
        {"ChampionshipAdapter.ShouldShowIntro()", "boolean:true"},
    });
    // The whole list is compared, which also proves that StartEvent(4) never reached the
    // championship.
    EXPECT_EQ(g_Adapt.Calls("Championship"),
              (std::vector<std::string>{"ChampionshipSetSeries 9", "ChampionshipStartEvent 2",
                                        "ChampionshipSetSeries 1"}));
}

// The series list is not opened here, so the event calls must work without its cursor. The
// completion answers come from the doubles set below: event 1 is both complete and active, which
// makes IsCurrentEventComplete true.
TEST_F(ChampionshipTest, TheEventsOfTheActiveSeriesAnswerTextTracksAndCompletion) {
    g_Adapt.eventComplete[1] = true;
    g_Adapt.activeEvent = 1;
    // Events run from 0 to 3, and outside that range each call has its own default: -1 for a track
    // id, empty text for a name, false for completion. IsCurrentEventComplete takes no arguments
    // and answers undefined when given one, unlike GetEventType, which accepts a spare.
    ExpectCalls({
        {"ChampionshipAdapter.GetEventType(1)", "string:Best Lap"},
        {"ChampionshipAdapter.GetEventType(3, 9)", "string:Collection"},
        {"ChampionshipAdapter.GetEventName(1)", "string:Caf\xc3\xa9 Cup"},
        {"ChampionshipAdapter.GetEventTrackID(0)", "number:0"},
        {"ChampionshipAdapter.GetEventTrackName(0)", "string:Harbor Loop"},
        {"ChampionshipAdapter.GetEventTrackID(2)", "number:2"},
        {"ChampionshipAdapter.GetEventTrackID(4)", "number:-1"},
        {"ChampionshipAdapter.GetEventName(-1)", "string:"},
        {"ChampionshipAdapter.GetEventType()", "undefined:"},
        {"ChampionshipAdapter.IsEventComplete(1)", "boolean:true"},
        {"ChampionshipAdapter.IsEventComplete(4)", "boolean:false"},
        {"ChampionshipAdapter.IsCurrentEventComplete()", "boolean:true"},
        {"ChampionshipAdapter.IsCurrentEventComplete(1)", "undefined:"},
        {"ChampionshipAdapter.SelectEvent(3)", "undefined:"},
        {"ChampionshipAdapter.SelectEvent(4)", "undefined:"},
    });
    // Both SelectEvent calls answer undefined, so the log is what shows that event 4 was turned
    // away.
    EXPECT_EQ(g_Adapt.Calls("ChampionshipSelectEvent"),
              std::vector<std::string>{"ChampionshipSelectEvent 3"});
}

TEST_F(ChampionshipTest, AfterTheUnlockAllCheatEverySeriesIsOpenOnceTheListIsReopened) {
    // Row 4 is read as locked first, so the open rows found later are the cheat's doing and not
    // the sample data's. The order matters: the list is opened again after the cheat and before
    // any row is checked.
    ExpectCalls({{"ChampionshipAdapter.InitChampionshipInfo()", "undefined:"},
                 {"ChampionshipAdapter.GetLocked(4)", "boolean:true"},
                 {"GlobalAdapter.EnterCheat(\"904615\")",
                  "string:All drivers, tracks, and events are now available."},
                 {"ChampionshipAdapter.InitChampionshipInfo()", "undefined:"}});
    std::vector<std::string> calls;
    for (int row = 0; row < kSeries; ++row)
        calls.push_back("ChampionshipAdapter.GetLocked(" + std::to_string(row) + ")");
    // All rows are read in one movie, through the cursor that an earlier movie left open.
    EXPECT_EQ(Run(calls), std::vector<std::string>(kSeries, "boolean:false"));
}
