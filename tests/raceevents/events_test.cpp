// Event manager: the twelve event objects, normal and reverse pairing, the
// checked event type, player configurations from the sample database, and
// the event interface's base answers.
#include <gtest/gtest.h>

#include <cstring>

#include "cars/car.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/RaceEvent.h"
#include "race/ShowdownEvent.h"
#include "race/TimedCollectionEvent.h"
#include "racemon/racemon.h"
#include "support.h"

namespace {

// Rebuilds the manager for every test, so no event type or player configuration set by one test is
// still there in the next. `m` is a borrowed pointer to the singleton and owns nothing.
class EventManagerTest : public testing::Test {
  protected:
    void SetUp() override {
        evtest::BeginField(4);
        // Destroying first makes sure the test gets newly built events, with no type chosen yet.
        // `m` must be read after the create, since it is not updated when the instance is
        // replaced.
        EventManager::DestroyInstance();
        EventManager::CreateInstance();
        m = EventManager::sEventManagerInstance;
    }
    void TearDown() override { rmh::End(); }
    EventManager* m = nullptr;
};

TEST_F(EventManagerTest, CreatesTwelveEventsOfTheirClasses) {
    EXPECT_EQ(m->mEventType, EVENTTYPE_INVALID);
    EXPECT_EQ(m->GetCurrentEvent(), nullptr);
    for (s32 i = 0; i < EVENTTYPE_MAX; i++) {
        SCOPED_TRACE(i);
        BaseEvent* e = m->mEvent[i];
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mCurrentPlayerConfiguration, PC_FULLFIELD);
        // Compares each pair once (at i = 3 with 0, 1 and 2), which proves that no two types share
        // an object and so cannot share a configuration.
        for (s32 j = 0; j < i; j++)
            EXPECT_NE(e, m->mEvent[j]);
        // A timed event also passes the cast to CollectionEvent, so the plain collection check has
        // to exclude it; otherwise 8 and 9 would fail there.
        const bool timed = dynamic_cast<TimedCollectionEvent*>(e) != nullptr;
        // Each cast result is compared with an index range, so a class is checked both where it
        // belongs and where it must not appear. Normal and reverse sit side by side, and best lap
        // and team best lap share one class over 2 to 5.
        EXPECT_EQ(dynamic_cast<RaceEvent*>(e) != nullptr, i <= 1);
        EXPECT_EQ(dynamic_cast<BestLapEvent*>(e) != nullptr, i >= 2 && i <= 5);
        EXPECT_EQ(dynamic_cast<CollectionEvent*>(e) != nullptr && !timed, i == 6 || i == 7);
        EXPECT_EQ(timed, i == 8 || i == 9);
        EXPECT_EQ(dynamic_cast<ShowdownEvent*>(e) != nullptr, i >= 10);
    }
    // static_cast checks nothing at run time; it relies on the classes the loop has just tested
    // for these slots.
    auto* best = static_cast<BestLapEvent*>(m->mEvent[EVENTTYPE_TEAMBESTLAP]);
    EXPECT_EQ(best->bLeaderboardGenerated, 0);
    auto* collection = static_cast<CollectionEvent*>(m->mEvent[EVENTTYPE_COLLECTION]);
    EXPECT_EQ(collection->bLeaderboardGenerated, 0);
    EXPECT_EQ(collection->mTimeLimit, 0.0f);
    // Destroyed with their manager (a leak shows under the sanitizer).
    EventManager::DestroyInstance();
    EXPECT_EQ(EventManager::sEventManagerInstance, nullptr);
    // The static accessor must answer null without a manager instead of reading through the null
    // instance.
    EXPECT_EQ(EventManager::CurrentEvent(), nullptr);
    // Leaves an instance in place for the teardown. `m` still holds the destroyed manager's
    // address, so nothing may use it from here on.
    EventManager::CreateInstance();
}

TEST_F(EventManagerTest, PairsNormalAndReverse) {
    struct Case {
        EventTypeE from;
        bool toReverse;
        EventTypeE want;
    } cases[] = {
        {EVENTTYPE_SHOWDOWN, true, EVENTTYPE_SHOWDOWN_REVERSE},
        {EVENTTYPE_RACE, true, EVENTTYPE_RACE_REVERSE},
        {EVENTTYPE_BESTLAP_REVERSE, true, EVENTTYPE_BESTLAP_REVERSE},
        {EVENTTYPE_COLLECTION, false, EVENTTYPE_COLLECTION},
        {EVENTTYPE_TIMEDCOLLECTION_REVERSE, false, EVENTTYPE_TIMEDCOLLECTION},
        {EVENTTYPE_TEAMBESTLAP_REVERSE, false, EVENTTYPE_TEAMBESTLAP},
        // No row for it: turning reverse leaves no type.
        {EVENTTYPE_INVALID, true, EVENTTYPE_INVALID},
        {EVENTTYPE_INVALID, false, EVENTTYPE_INVALID},
    };
    // Both direction calls work on the type already held by the manager, so the type is set first.
    // A call towards the direction it already has changes nothing: best lap reverse turned to
    // reverse stays as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.toReverse ? " to reverse" : " to normal"));
        m->SetEventType(c.from);
        c.toReverse ? m->SetEventDirectionToReverse() : m->SetEventDirectionToNormal();
        EXPECT_EQ(m->mEventType, c.want);
    }
    // The lookup goes one way only. Given a reverse type it returns EVENTTYPE_INVALID, whereas the
    // setter above keeps a type that is already reverse.
    struct Lookup {
        s32 normal;
        EventTypeE reverse;
    } lookups[] = {
        {EVENTTYPE_RACE, EVENTTYPE_RACE_REVERSE},    {EVENTTYPE_SHOWDOWN, EVENTTYPE_SHOWDOWN_REVERSE},
        {EVENTTYPE_RACE_REVERSE, EVENTTYPE_INVALID}, {EVENTTYPE_INVALID, EVENTTYPE_INVALID},
        {EVENTTYPE_MAX, EVENTTYPE_INVALID},
    };
    for (const Lookup& l : lookups)
        EXPECT_EQ(m->GetReverseEventFromNormalEvent(EventTypeE(l.normal)), l.reverse) << l.normal;
}

// The front end hands in a script value: out of range leaves no current
// event, and nothing indexes past the event array.
TEST_F(EventManagerTest, SetEventTypeKeepsOnlyKnownTypes) {
    // 12 is the first index past the twelve events, the value an off-by-one bound check would let
    // through.
    for (s32 type : {12, -5, 1000, -1}) {
        SCOPED_TRACE(type);
        // A valid type goes in first, so the result shows that a bad value clears the current type
        // and is not merely ignored.
        m->SetEventType(EVENTTYPE_RACE);
        m->SetEventType(EventTypeE(type));
        EXPECT_EQ(m->mEventType, EVENTTYPE_INVALID);
        EXPECT_EQ(m->GetCurrentEvent(), nullptr);
        // Marks the event that was current before with a value other than its initial
        // PC_FULLFIELD. If the call fell back on that event, the mark would be overwritten.
        m->mEvent[EVENTTYPE_RACE]->mCurrentPlayerConfiguration = PC_2_PLAYER_0_AI;
        m->DeterminePlayerConfiguration();
        EXPECT_EQ(m->mEvent[EVENTTYPE_RACE]->mCurrentPlayerConfiguration, PC_2_PLAYER_0_AI);
    }
    // The last slot, 11, must still be accepted.
    m->SetEventType(EVENTTYPE_SHOWDOWN_REVERSE);
    EXPECT_EQ(m->GetCurrentEvent(), m->mEvent[EVENTTYPE_SHOWDOWN_REVERSE]);
}

// Players 0..3 drive drivers 0, 2, 4 and 6; team-mates as the rows say.
TEST_F(EventManagerTest, PlayerConfigurationByTypePlayersAndTeamMates) {
    // `players` and `pairs` both hold driver ids. A pair with an id missing from `players` gives
    // an AI mate, so {0, 1} with players {0, 2, 4} is one player with an AI mate and two without.
    // The same AI mate counts in team best lap but not in best lap, while a human pair counts in
    // best lap and timed collection too.
    struct Case {
        const char* name;
        EventTypeE type;
        std::vector<s32> players;
        std::vector<std::pair<s32, s32>> pairs;
        PlayerConfiguration want;
    } cases[] = {
        {"race, AI mate", EVENTTYPE_RACE, {0}, {{0, 1}}, PC_FULLFIELD},
        {"showdown, two players", EVENTTYPE_SHOWDOWN_REVERSE, {0, 2}, {}, PC_FULLFIELD},
        {"team best lap, AI mate", EVENTTYPE_TEAMBESTLAP, {0}, {{0, 1}}, PC_1_PLAYER_1_AI},
        {"best lap, AI mate", EVENTTYPE_BESTLAP, {0}, {{0, 1}}, PC_1_PLAYER_0_AI_NOTEAMMATE},
        {"collection, two alone", EVENTTYPE_COLLECTION, {0, 2}, {}, PC_2_PLAYER_0_AI_NOTEAMMATE},
        {"timed collection, a human pair", EVENTTYPE_TIMEDCOLLECTION, {0, 2}, {{0, 2}}, PC_2_PLAYER_0_AI},
        {"team best lap, two AI mates",
         EVENTTYPE_TEAMBESTLAP_REVERSE,
         {0, 2},
         {{0, 1}, {2, 3}},
         PC_2_PLAYER_2_AI},
        {"three players, three AI mates",
         EVENTTYPE_TEAMBESTLAP,
         {0, 2, 4},
         {{0, 1}, {2, 3}, {4, 5}},
         PC_3_PLAYER_3_AI},
        {"three players, one AI mate", EVENTTYPE_TEAMBESTLAP, {0, 2, 4}, {{0, 1}}, PC_3_PLAYER_1_AI},
        {"three players, a human pair",
         EVENTTYPE_BESTLAP,
         {0, 2, 4},
         {{0, 2}},
         PC_3_PLAYER_0_AI_HUMANTEAMMATE},
        {"four players, two human pairs",
         EVENTTYPE_TEAMBESTLAP,
         {0, 2, 4, 6},
         {{0, 2}, {4, 6}},
         PC_4_PLAYER_0_AI},
        // Both players of the pair count, so h = 2: never the 1v1v2 value.
        {"four players, a pair and two alone",
         EVENTTYPE_TEAMBESTLAP,
         {0, 2, 4, 6},
         {{0, 2}},
         PC_4_PLAYER_0_AI},
        {"four players, four AI mates",
         EVENTTYPE_TEAMBESTLAP,
         {0, 2, 4, 6},
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
         PC_4_PLAYER_4_AI},
        {"four players, one AI mate", EVENTTYPE_TEAMBESTLAP, {0, 2, 4, 6}, {{6, 7}}, PC_4_PLAYER_2_AI},
        {"four players alone", EVENTTYPE_COLLECTION_REVERSE, {0, 2, 4, 6}, {}, PC_4_PLAYER_0_AI_NOTEAMMATE},
        // No players: the old value stays.
        {"no players", EVENTTYPE_BESTLAP, {}, {}, PC_3_PLAYER_1_AI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a where clause these updates reach every row, so the previous case's pairs
        // cannot leak into this one. They must run before SetPlayers and Pair write the new rows.
        evtest::Exec("update 'PMRC' set 'IAMT' = -1\n");
        evtest::Exec("update 'PMRC' set 'DILP' = -2\n");
        evtest::SetPlayers(c.players);
        for (const auto& [a, b] : c.pairs)
            evtest::Pair(a, b);
        m->SetEventType(c.type);
        // Several cases reuse the same event object, so a known value is set before each call. The
        // case without players expects to find exactly this value again.
        m->GetCurrentEvent()->mCurrentPlayerConfiguration = PC_3_PLAYER_1_AI;
        m->DeterminePlayerConfiguration();
        EXPECT_EQ(m->GetCurrentEvent()->mCurrentPlayerConfiguration, c.want);
    }
}

// What the interface fixes for every event: the base answers, the event
// classes' own row counts and time limits.
TEST_F(EventManagerTest, BaseAnswers) {
    // Swapping 0 and 2 puts a car other than cars[0] in front, so an answer that simply returned
    // the first car would not match.
    RMOSetRacePosition(2, 0);
    RMOSetRacePosition(0, 2);
    rmh::Run(1);
    BaseEvent* showdown = m->mEvent[EVENTTYPE_SHOWDOWN];
    EXPECT_EQ(showdown->GetNumLeaderboardRows(), 8);
    EXPECT_EQ(showdown->GetDriverIdFromLeaderboard(0), -1);
    EXPECT_EQ(showdown->GetDriverScoreFromLeaderboard(0), -1);
    EXPECT_EQ(showdown->GetPlayerIdFromLeaderboard(0), PLAYER_ID_INVALID);
    EXPECT_EQ(showdown->GetFinishedFromLeaderboard(0), 0);
    EXPECT_EQ(showdown->GetTimeLimit(), 0.0f);
    EXPECT_EQ(showdown->GetLeadingCar(), RMOGetCarByPosition(0));
    // The comparison above would also hold if both sides were null.
    EXPECT_NE(showdown->GetLeadingCar(), nullptr);
    BaseEvent* race = m->mEvent[EVENTTYPE_RACE_REVERSE];
    EXPECT_EQ(race->GetNumLeaderboardRows(), 12);
    EXPECT_EQ(race->GetTimeLimit(), 0.0f);
    EXPECT_EQ(race->GetComparator(), &_CarPlaceCompareRaceEvent);
    // The timed limit is there from construction, while the plain collection limit stays 0 until
    // InitUI works it out from the stored lap.
    EXPECT_EQ(m->mEvent[EVENTTYPE_TIMEDCOLLECTION]->GetTimeLimit(), 90.0f);
    EXPECT_EQ(m->mEvent[EVENTTYPE_TIMEDCOLLECTION_REVERSE]->GetTimeLimit(), 90.0f);
    EXPECT_EQ(m->mEvent[EVENTTYPE_COLLECTION]->GetTimeLimit(), 0.0f);
    char buf[8] = "keep";
    // The qualified name bypasses virtual dispatch and runs the base version, which leaves the
    // buffer untouched. A caller must therefore fill it beforehand if the event may not write a
    // result.
    m->mEvent[EVENTTYPE_SHOWDOWN]->BaseEvent::GetPostRaceResultString(&cars[0], buf);
    EXPECT_STREQ(buf, "keep");
}

} // namespace
