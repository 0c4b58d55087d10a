// The data adapter: results by event type (names, times, types, ranks with
// ties, qualifying), the local players' best laps, top scores inside and
// outside a championship, the credits cursor and the counts.
#include "adaptertest.h"
#include "cars/car.h"
#include "interface/UISUtils.h"
#include "interface/adapters/DataAdapter.h"
#include "nflowman/gsflowman.h"
#include "race/BestLapEvent.h"
#include "race/EventManager.h"
#include "race/teammanager.h"

// Declared here because adapterdoubles.h does not offer it. It returns a pointer to a car's team
// record, so a test can change that record in place.
CarTeamInfo_t* AdapterDoublesTeamInfo(s32 car);

namespace {

// Writes each car's finish as "T<car index>".
class ResultEvent : public BaseEvent {
  public:
    // The comparator and the winner test are stubs that satisfy the base class. These tests set
    // the finishing order themselves and take only the result text from this event.
    CarPlaceCompareT GetComparator() override { return nullptr; }
    u8 IsWinner(Car_t*) override { return 0; }
    void GetPostRaceResultString(Car_t* car, char* buf) override {
        std::snprintf(buf, EVENT_RESULT_STRING_SIZE, "T%u", car->carIndex);
    }
};

// Fixture that puts one ResultEvent in every slot of the event manager, so whichever event type a
// test selects, the result text comes from the same place.
class DataTest : public AdapterTest {
  protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // The loop variable is a reference to the pointer. A plain copy would leave the manager's
        // slots unchanged.
        for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
            e = &event;
    }
    void TearDown() override {
        // The event is a member of this fixture and dies with it, so the manager must not keep
        // pointers to it.
        for (BaseEvent*& e : EventManager::sEventManagerInstance->mEvent)
            e = nullptr;
        // Closed only if still open, and before the base TearDown, because the call needs the
        // running host.
        if (DataAdapter::m_bCreditsInitialized) Call("DataAdapter.CreditsShutdown()");
        AdapterTest::TearDown();
    }
    // Changes the type alone. The event slots filled in SetUp stay as they are.
    void SetEvent(EventTypeE t) { EventManager::sEventManagerInstance->mEventType = t; }
    ResultEvent event;
};

// Expected times go through the game's own formatter, so the tests check which number of seconds
// was chosen and not how it is written.
std::string Time(f32 s) {
    char t[UISUTILS_TIME_SIZE];
    UISUtils_FormatTimeString(s, t);
    return std::string("string:") + t;
}

} // namespace

TEST_F(DataTest, ARaceReadsItsPlacesFromTheRaceMonitor) {
    SetEvent(EVENTTYPE_RACE);
    // Car indexes by place: place 0 is car 2, so its name is F2, its id 102 and its result T2.
    // Place 1 is car 0, the local player, hence type 0.
    g_Adapt.raceOrder = {2, 0, 1, 3};
    // Car 1 stands at place 2, so that row reads DNF instead of the event's T1.
    cars[1].pPlayerInfo->bTimedOut = 1;
    // The real rank of a race is the place itself, answered even for place 5, which the order does
    // not hold. Place 258 would become 2 if it were cut to a byte (258 - 256), so the -1 shows
    // that the full number is checked.
    ExpectCalls({
        {"DataAdapter.RaceResultsGetDriverFirstName(0)", "string:F2"},
        {"DataAdapter.RaceResultsGetDriverLastName(1)", "string:L0"},
        {"DataAdapter.RaceResultsGetDriverId(0)", "number:102"},
        {"DataAdapter.RaceResultsGetDriverTime(0)", "string:T2"},
        {"DataAdapter.RaceResultsGetDriverTime(2)", "string:DNF"},
        {"DataAdapter.RaceResultsGetDriverType(1)", "number:0"},
        {"DataAdapter.RaceResultsGetDriverType(0)", "number:-1"},
        {"DataAdapter.RaceResultsGetDriverRealRank(5)", "number:5"},
        {"DataAdapter.RaceResultsDidDriverQualify(3)", "boolean:true"},
        {"DataAdapter.RaceResultsGetNumRows()", "number:8"},
        // Past the field, or a place the scripts never pass.
        {"DataAdapter.RaceResultsGetDriverFirstName(4)", "string:"},
        {"DataAdapter.RaceResultsGetDriverId(258)", "number:-1"},
        {"DataAdapter.RaceResultsGetDriverTime(-1)", "string:"},
    });
    // The car with the winner behaviour and its team-mate are type 4.
    AdapterDoublesTeamInfo(3)->eBehavior = AI_BEHAVIOR_WINNER;
    // Place 3 is car 3 itself and place 0 is car 2, its team-mate, whose type was -1 before the
    // change. Place 2 is car 1, from another team, and stays -1.
    ExpectCalls({{"DataAdapter.RaceResultsGetDriverType(0)", "number:4"},
                 {"DataAdapter.RaceResultsGetDriverType(3)", "number:4"},
                 {"DataAdapter.BestLapsGetDriverType(3)", "number:4"},
                 {"DataAdapter.RaceResultsGetDriverType(2)", "number:-1"}});
}

TEST_F(DataTest, EqualBestLapsShareARankAndCollectionsRankTheirScores) {
    SetEvent(EVENTTYPE_BESTLAP);
    // Each row is driver, lap time, score, player, finished, qualified. Rows 0 and 1 tie at 61.25,
    // row 2 finished without qualifying, and row 3 did not finish.
    g_Adapt.bestLap = {
        {0, 61.25f, 0, 0, 1, 1}, {1, 61.25f, 0, -1, 1, 1}, {2, 70.0f, 0, -1, 1, 0}, {3, 0.0f, 0, -1, 0, 0}};
    // A rank counts the better rows, so the two tied rows are both 0 and the next is 2, not 1.
    // Names now come from the driver's database row rather than from the car, so they are not of
    // the F0 kind.
    ExpectCalls({
        {"DataAdapter.RaceResultsGetDriverRealRank(0)", "number:0"},
        {"DataAdapter.RaceResultsGetDriverRealRank(1)", "number:0"},
        {"DataAdapter.RaceResultsGetDriverRealRank(2)", "number:2"},
        {"DataAdapter.RaceResultsGetDriverRealRank(3)", "string:DNF"},
        {"DataAdapter.RaceResultsGetDriverFirstName(0)", "string:Rusty"},
        {"DataAdapter.RaceResultsGetDriverLastName(1)", "string:Voss"},
        {"DataAdapter.RaceResultsGetDriverType(0)", "number:0"},
        {"DataAdapter.RaceResultsGetDriverTime(3)", "string:"},
        {"DataAdapter.RaceResultsDidDriverQualify(2)", "boolean:false"},
        {"DataAdapter.RaceResultsGetDriverFirstName(40)", "string:"},
    });
    EXPECT_EQ(Call("DataAdapter.RaceResultsGetDriverTime(0)"), Time(61.25f));

    SetEvent(EVENTTYPE_COLLECTION_REVERSE);
    // Here the score decides and higher is better: 12, 12 and 9 give ranks 0, 0 and 2. The time
    // call answers the score as a number, and an unfinished row reads DNF, where a best lap row
    // gave empty text.
    g_Adapt.collection = {
        {4, 0, 12, 0, 1, 1}, {5, 0, 12, -1, 1, 1}, {6, 0, 9, -1, 1, 1}, {7, 0, 0, -1, 0, 0}};
    ExpectCalls({
        {"DataAdapter.RaceResultsGetDriverRealRank(1)", "number:0"},
        {"DataAdapter.RaceResultsGetDriverRealRank(2)", "number:2"},
        {"DataAdapter.RaceResultsGetDriverRealRank(3)", "string:DNF"},
        {"DataAdapter.RaceResultsGetDriverTime(0)", "number:12"},
        {"DataAdapter.RaceResultsGetDriverTime(3)", "string:DNF"},
        {"DataAdapter.RaceResultsGetDriverId(2)", "number:6"},
    });

    // A showdown's results are its race places, every one of them.
    SetEvent(EVENTTYPE_SHOWDOWN);
    // The race order is empty in this test, yet rank 2 is still answered, because it is simply the
    // place asked for. The row count is 12 although the doubles' racer count is still 8.
    ExpectCalls({
        {"DataAdapter.RaceResultsGetDriverRealRank(2)", "number:2"},
        {"DataAdapter.RaceResultsGetNumRows()", "number:12"},
        {"DataAdapter.RaceResultsDidDriverQualify(0)", "boolean:true"},
    });
}

TEST_F(DataTest, BestLapsReadTheLocalPlayersCars) {
    // Only car 0 gets the flag, so the same question for car 1 must answer false.
    cars[0].pInfo->bSetBestLapRecord = 1;
    BestLapEvent::mTimeToBeat = 59.5f;
    BestLapEvent::mDriverToBeat = 12;
    // The first argument picks a car, and 13, 99 and -1 have none. The default id here is 0,
    // whereas the race results answer -1 for a missing driver.
    ExpectCalls({
        {"DataAdapter.BestLapsGetPlayerDriverFirstName(0)", "string:F0"},
        {"DataAdapter.BestLapsGetPlayerDriverLastName(1)", "string:L1"},
        {"DataAdapter.BestLapsGetPlayerDriverId(1)", "number:101"},
        {"DataAdapter.BestLapsLapIsPlayerBest(0, 2)", "boolean:true"},
        {"DataAdapter.BestLapsLapIsPlayerBest(0, 1)", "boolean:false"},
        {"DataAdapter.BestLapsPlayerSetNewRecord(0)", "boolean:true"},
        {"DataAdapter.BestLapsPlayerSetNewRecord(1)", "boolean:false"},
        {"DataAdapter.BestLapsGetDriverToBeat()", "number:12"},
        // No car record: the defaults.
        {"DataAdapter.BestLapsGetPlayerDriverFirstName(13)", "string:"},
        {"DataAdapter.BestLapsGetPlayerDriverId(-1)", "number:0"},
        {"DataAdapter.BestLapsLapIsPlayerBest(13, 2)", "boolean:false"},
        {"DataAdapter.BestLapsGetPlayerLapTime(99, 0)", "string:"},
        {"DataAdapter.GetNumPlayers()", "number:1"},
        {"DataAdapter.GetNumRacers()", "number:8"},
    });
    EXPECT_EQ(Call("DataAdapter.BestLapsGetTimeToBeat()"), Time(59.5f));
    // Emptied so that the whole log can be compared with a single entry. The script's lap 1 must
    // arrive as lap 2, because scripts count laps from 0.
    g_Adapt.log.clear();
    EXPECT_EQ(Call("DataAdapter.BestLapsGetPlayerLapTime(0, 1)"), Time(62.0f));
    EXPECT_EQ(g_Adapt.log, std::vector<std::string>{"RMOGetLapNTime 0 2"}) << "laps count from 1";
}

TEST_F(DataTest, TopScoresAreTheRecordsOutsideAChampionshipAndTheEventTargetInside) {
    // With no record stored, the time is a row of dashes and the holder is 0. All four arguments
    // are required, and leaving one out answers undefined.
    ExpectCalls({
        {"DataAdapter.BestLapsGetTopScoreAtTrack(2, 3, true, 1)", "string:---:--.--"},
        {"DataAdapter.BestLapsGetTopScoreHolderAtTrack(2, 3, true, 1)", "number:0"},
        {"DataAdapter.TeamBestLapsGetTopScoreAtTrack(0, 3, false, 1)", "string:---:--.--"},
        {"DataAdapter.BestLapsGetTopScoreAtTrack(2, 3, true)", "undefined:"},
    });
    // The arguments are passed on in the order given, with true as 1.
    EXPECT_EQ(g_Adapt.Calls("GetBestLapByType").front(), "GetBestLapByType 2 3 1 1");
    g_Adapt.topExists = true;
    g_Adapt.topTime = 65.25f;
    g_Adapt.topHolder = 7;
    g_Adapt.topScore = 30;
    // The timed collection answers are one above the plain ones, 31 against 30 and 8 against 7, so
    // an adapter method that asked the wrong table would be noticed.
    ExpectCalls({
        {"DataAdapter.BestLapsGetTopScoreHolderAtTrack(2, 3, true, 1)", "number:7"},
        {"DataAdapter.TeamBestLapsGetTopScoreHolderAtTrack(2, 3, true, 1)", "number:7"},
        {"DataAdapter.CollectionGetTopScoreAtTrack(2, 3, true, 1)", "number:30"},
        {"DataAdapter.CollectionGetTopScoreHolderAtTrack(2, 3, true, 1)", "number:7"},
        {"DataAdapter.TimedCollectionGetTopScoreAtTrack(2, 3, true, 1)", "number:31"},
        {"DataAdapter.TimedCollectionGetTopScoreHolderAtTrack(2, 3, true, 1)", "number:8"},
    });
    EXPECT_EQ(Call("DataAdapter.BestLapsGetTopScoreAtTrack(2, 3, true, 1)"), Time(65.25f));

    // In a championship the arguments are not used.
    flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, 0);
    // One target serves both kinds of event. A collection reads it as the plain number 105250,
    // while a lap time reads its digits as 1 minute, 05 seconds and 250 thousandths, which is 60 +
    // 5.25 = 65.25 seconds.
    g_Adapt.targetScore = 105250;
    g_Adapt.rival = 9;
    g_Adapt.activeEvent = 2;
    // The record lookups made above would otherwise spoil the check that none happens inside the
    // championship.
    g_Adapt.log.clear();
    EXPECT_EQ(Call("DataAdapter.BestLapsGetTopScoreAtTrack(0, 0, false, 0)"), Time(65.25f));
    EXPECT_EQ(Call("DataAdapter.TeamBestLapsGetTopScoreAtTrack(0, 0, false, 0)"), Time(65.25f));
    ExpectCalls({
        {"DataAdapter.CollectionGetTopScoreAtTrack(0, 0, false, 0)", "number:105250"},
        {"DataAdapter.BestLapsGetTopScoreHolderAtTrack(0, 0, false, 0)", "number:9"},
        {"DataAdapter.TimedCollectionGetTopScoreHolderAtTrack(0, 0, false, 0)", "number:9"},
    });
    // topTime is also 65.25, so the matching times alone prove little. The absence of any record
    // lookup shows that they came from the event target, and the next line that the active event,
    // 2, was the one asked about.
    EXPECT_TRUE(g_Adapt.Calls("GetBestLapByType").empty());
    EXPECT_EQ(g_Adapt.Calls("ChampionshipGetEventTargetScore").front(), "ChampionshipGetEventTargetScore 2");
}

TEST_F(DataTest, TheCreditsCursorListsEveryLineInOrderAndClosesCleanly) {
    // Emptied first, so the check below sees only what a close with nothing open would log.
    g_Adapt.log.clear();
    EXPECT_EQ(Call("DataAdapter.CreditsShutdown()"), "undefined:") << "nothing open";
    EXPECT_TRUE(g_Adapt.log.empty());
    // The lines are numbered 0 to 16. Unlike the series list, a row past the end is not clamped to
    // the last one but answers empty text and type -1.
    ExpectCalls({
        {"DataAdapter.CreditsInit()", "undefined:"},
        {"DataAdapter.CreditsGetNumLines()", "number:17"},
        // Outside the cursor: nothing fetched.
        {"DataAdapter.CreditsGetLineText(17)", "string:"},
        {"DataAdapter.CreditsGetLineType(17)", "number:-1"},
        {"DataAdapter.CreditsGetLineText(-1)", "string:"},
    });
    // Each heading with its names, in the order shown: a block's lines
    // share its type, the heading first.
    const std::pair<const char*, int> shown[] = {
        {"TORVIK RACING", 0},
        {"GAME DESIGN", 1},
        {"Mara Ellison", 1},
        {"Tobias Kren", 1},
        {"PROGRAMMING", 2},
        {"Ilse Varga", 2},
        {"Nils Ohlund", 2},
        {"Priya Castell", 2},
        {"ART", 3},
        {"Jonah Wexley", 3},
        {"Sable Ortiz", 3},
        {"AUDIO", 4},
        {"Ruben Ashdown", 4},
        {"TESTING", 5},
        {"Dana Pilcrow", 5},
        {"Felix Moravec", 5},
        {"Thanks for playing", 6},
    };
    std::vector<std::string> lines, want;
    // Each line adds two calls and two answers in the same order, so one Run of 34 calls can be
    // compared as a whole.
    for (size_t i = 0; i < std::size(shown); i++) {
        const std::string at = "(" + std::to_string(i) + ")";
        lines.push_back("DataAdapter.CreditsGetLineText" + at);
        lines.push_back("DataAdapter.CreditsGetLineType" + at);
        want.push_back(std::string("string:") + shown[i].first);
        want.push_back("number:" + std::to_string(shown[i].second));
    }
    EXPECT_EQ(Run(lines), want);
    // Opening again closes the open cursor first: many opens keep working.
    std::vector<std::string> calls(60, "DataAdapter.CreditsInit()");
    calls.push_back("DataAdapter.CreditsGetNumLines()");
    calls.push_back("DataAdapter.CreditsGetLineText(15)");
    const std::vector<std::string> t = Run(calls);
    // Sixty opens and two reads make 62 traces, with the reads at 60 and 61. It is fatal because a
    // shorter vector could not be indexed there.
    ASSERT_EQ(t.size(), 62u);
    EXPECT_EQ(t[60], "number:17");
    EXPECT_EQ(t[61], "string:Felix Moravec");
    // Closing resets the line count to 0, while the series count survives its cursor. The last
    // rows leave the credits open, and the fixture's TearDown closes them.
    ExpectCalls({{"DataAdapter.CreditsShutdown()", "undefined:"},
                 {"DataAdapter.CreditsGetNumLines()", "number:0"},
                 {"DataAdapter.CreditsGetLineText(0)", "string:"},
                 {"DataAdapter.CreditsShutdown()", "undefined:"},
                 // The credits screen visited again loads its table again.
                 {"DataAdapter.CreditsInit()", "undefined:"},
                 {"DataAdapter.CreditsGetNumLines()", "number:17"},
                 {"DataAdapter.CreditsGetLineText(0)", "string:TORVIK RACING"}});
}
