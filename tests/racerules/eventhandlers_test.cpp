// Race event handlers on the harness: the table, flags, line crossings,
// passes, pit stops, tire and fuel-cell damage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "race/eventhandlers.h"
#include "race/pitmanager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/teammanager.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "handlers_support.h"
#include "track/ptrack.h"

namespace {

using rrtest::Log;
using rrtest::TakeLog;
using rrtest::Zeroed;

// The shared pattern of these tests: BeginField sets up the cars, Send passes one event record to
// its handler, and TakeLog returns the calls recorded since it was last asked. State that leaves
// no log entry is read from the globals afterwards.
class HandlersTest : public rrtest::Fixture {};

// ---------------------------------------------------------------- the table

TEST_F(HandlersTest, TableRowServesItsTypeAndTheEndRowCloses) {
    // The bound is inclusive because the table has one row more than there are event types, and
    // that closing row carries RACEEVENT_TOTAL as its type.
    for (u32 n = 0; n <= RACEEVENT_TOTAL; n++) {
        SCOPED_TRACE(n);
        // Row n must hold type n, so a new event type needs its row at the matching place in the
        // table. A row added or dropped in the middle shows up here for every later n.
        EXPECT_EQ(eventHandleTable[n].type, n);
        const bool none =
            n == RACEEVENT_SPEECH_RIVALACTION || n == RACEEVENT_DRIVER_CONTROL || n == RACEEVENT_NONE;
        EXPECT_EQ(eventHandleTable[n].handleFunction == nullptr, none);
    }
    // Records of the types without a handler are dropped.
    BeginField(2);
    // The records are zero-filled, so their car pointers are null. Dropping the type has to happen
    // without looking into the record.
    Send(RACEEVENT_SPEECH_RIVALACTION, Zeroed<RaceEventPassing>());
    Send(RACEEVENT_DRIVER_CONTROL, Zeroed<RaceEventDriverControl>());
    EXPECT_EQ(TakeLog(), Log{});
}

// ---------------------------------------------------------------- flags

struct FlagCase {
    const char* name;
    RSFlagE before;
    RSFlagE flag;
    // The other three cars get leadLap - 1, so a value of 2 gives laps 2, 1, 1, 1.
    s16 leadLap; // of car 0, the leader; the others one lap down
    s32 outCar;  // a car out of the race two laps ahead, -1 none
    s32 players; // local players (cars 0, 1, ...)
    Log want;
    RSFlagE after;
    // Doubles as the expected caution lap flag: with a nonzero count all four cars must have the
    // flag set, otherwise none.
    u32 cautions; // added to the race's caution count
    bool ended;   // under caution
    s32 lights;   // caution lights after (-1: as before)
};

class FlagTest : public HandlersTest, public testing::WithParamInterface<FlagCase> {};

// Puts the field under the old flag, sends one flag event and compares the log, the flag now in
// force and the caution bookkeeping with the row.
TEST_P(FlagTest, Flag) {
    const FlagCase& c = GetParam();
    std::vector<s8> ids;
    for (s32 p = 0; p < c.players; p++)
        ids.push_back(s8(p));
    // The rows with leadLap 3 are the last-lap cases for the 3 given here; leadLap 2 leaves a lap
    // to go.
    BeginField(4, ids, 3);
    gameData._TIME_useFPSHack = 0;
    // Deliberately different from the 777 in the record, so the check of the green flag time can
    // tell the event's own time from the game clock.
    gameData.uGameMilliseconds = 12345;
    for (s32 i = 0; i < 4; i++) {
        RMOSetLapNum(i, s16(c.leadLap - (i == 0 ? 0 : 1)));
        RMOSetCautionLapFlag(0, i);
        // Starts at 1 in each car because the green flag is expected to clear it and every other
        // flag to leave it alone.
        cars[i].ai.bExitedTurnSinceGreen = 1;
    }
    // With leadLap 2 this puts car 3 on lap 4, past the last lap. If it were taken for the leader,
    // the yellow would count as a last-lap one and EndedOnCaution would be set, which the row
    // denies.
    if (c.outCar >= 0) {
        RMOSetLapNum(c.outCar, s16(c.leadLap + 2));
        cars[c.outCar].ai.Teleported.bOutOfGame = 1;
    }
    CarLeader = &cars[0];
    // Setting the old flag comes before EndedOnCaution, the lights and the caution count are fixed
    // or read, so whatever this call does to them is not put down to the event under test.
    RSSetRaceFlag(c.before);
    _rsRaceState.EndedOnCaution = 0;
    // The lights start in step with the old flag: on under yellow, off under the others. Rows with
    // lights -1 expect this value back.
    const u8 lightsBefore = c.before == RS_FLAG_YELLOW;
    _bCautionLightsOn = lightsBefore;
    const u32 cautionsBefore = _RMOCautionFlagsCount;

    RaceEventFlag p = Zeroed<RaceEventFlag>();
    p.flag = c.flag;
    p.uTime = 777;
    Send(RACEEVENT_FLAG, p);

    EXPECT_EQ(TakeLog(), c.want);
    EXPECT_EQ(RSGetRaceFlag(), c.after);
    // Compared as a difference because the counter is global and its starting value does not
    // matter here.
    EXPECT_EQ(_RMOCautionFlagsCount - cautionsBefore, c.cautions);
    EXPECT_EQ(_rsRaceState.EndedOnCaution, c.ended);
    EXPECT_EQ(_bCautionLightsOn, c.lights < 0 ? lightsBefore : c.lights);
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(RMOGetCautionLapFlag(i), c.cautions ? 1 : 0) << i;
        EXPECT_EQ(cars[i].ai.bExitedTurnSinceGreen, c.flag == RS_FLAG_GREEN ? 0 : 1) << i;
    }
    if (c.flag == RS_FLAG_GREEN) {
        // The time comes from the record's uTime, not from uGameMilliseconds, which was set to
        // 12345.
        EXPECT_EQ(RSGetGreenFlagTime(), 777u);
    }
}

// The flash is the one recorded call in these rows. It goes with an accepted change, and also with
// a white flag shown under yellow although the flag stays yellow; repeats of the same flag and the
// black flag give an empty log.
const Log kFlash = {"CameraFlashTakePictures()"};

// The last argument turns each row's name into the test's name, so names must be unique and made
// of letters and digits. Adding a case means adding a row, with no change to the test body.
INSTANTIATE_TEST_SUITE_P(
    Flags, FlagTest,
    testing::Values(
        FlagCase{"GreenAfterYellow", RS_FLAG_YELLOW, RS_FLAG_GREEN, 2, -1, 2, kFlash, RS_FLAG_GREEN, 0, false,
                 0},
        FlagCase{"Yellow", RS_FLAG_GREEN, RS_FLAG_YELLOW, 2, -1, 2, kFlash, RS_FLAG_YELLOW, 1, false, 1},
        // The last lap: places set by the race's own logic and the end marked
        // for the local players; one caution for the flag.
        FlagCase{"YellowOnLastLap", RS_FLAG_GREEN, RS_FLAG_YELLOW, 3, -1, 2, kFlash, RS_FLAG_YELLOW, 1, true,
                 1},
        FlagCase{"YellowOnLastLapNoPlayer", RS_FLAG_GREEN, RS_FLAG_YELLOW, 3, -1, 0, kFlash, RS_FLAG_YELLOW,
                 1, false, 1},
        // A car out of the race does not lead.
        FlagCase{"YellowLeaderOutOfRace", RS_FLAG_GREEN, RS_FLAG_YELLOW, 2, 3, 2, kFlash, RS_FLAG_YELLOW, 1,
                 false, 1},
        FlagCase{"SecondYellowOnlySetsTheFlag",
                 RS_FLAG_YELLOW,
                 RS_FLAG_YELLOW,
                 3,
                 -1,
                 2,
                 {},
                 RS_FLAG_YELLOW,
                 0,
                 false,
                 -1},
        FlagCase{"White", RS_FLAG_GREEN, RS_FLAG_WHITE, 2, -1, 1, kFlash, RS_FLAG_WHITE, 0, false, -1},
        FlagCase{"WhiteUnderYellowStaysYellow", RS_FLAG_YELLOW, RS_FLAG_WHITE, 2, -1, 1, kFlash,
                 RS_FLAG_YELLOW, 0, false, -1},
        FlagCase{"WhiteAfterCheckeredStaysCheckered",
                 RS_FLAG_CHECKERED,
                 RS_FLAG_WHITE,
                 2,
                 -1,
                 1,
                 {},
                 RS_FLAG_CHECKERED,
                 0,
                 false,
                 -1},
        FlagCase{"WhiteAgain", RS_FLAG_WHITE, RS_FLAG_WHITE, 2, -1, 1, {}, RS_FLAG_WHITE, 0, false, -1},
        FlagCase{"CheckeredUnderYellow", RS_FLAG_YELLOW, RS_FLAG_CHECKERED, 3, -1, 1, kFlash,
                 RS_FLAG_CHECKERED, 0, false, 0},
        FlagCase{"CheckeredAgain",
                 RS_FLAG_CHECKERED,
                 RS_FLAG_CHECKERED,
                 3,
                 -1,
                 1,
                 {},
                 RS_FLAG_CHECKERED,
                 0,
                 false,
                 -1},
        FlagCase{"Black", RS_FLAG_GREEN, RS_FLAG_BLACK, 2, -1, 1, {}, RS_FLAG_BLACK, 0, false, -1}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- crossing the line

TEST_F(HandlersTest, CrossLineByRaceType) {
    // tower says whether the scoring tower takes over the new order; want holds the recorded
    // calls. The two are separate because a race on lap 0 and a demo refresh the tower without
    // updating the expected lap time.
    struct Case {
        RSRaceTypeE type;
        s32 lap;
        bool out;
        Log want;
        bool tower;
    };
    const Case cases[] = {
        {RS_RACETYPE_RACE, 2, false, {"AISCUpdateExpectedLapTime(2)"}, true},
        {RS_RACETYPE_RACE, 0, false, {}, true},
        {RS_RACETYPE_DEMO, 2, false, {}, true},
        {RS_RACETYPE_PRACTICE, 2, false, {}, false},
        {RS_RACETYPE_QUELLMOOR, 2, false, {}, false},
        {RS_RACETYPE_RACE, 2, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " lap " << c.lap << " out " << c.out);
        BeginField(4);
        _rsRaceState.raceType = c.type;
        cars[2].ai.Teleported.bOutOfGame = c.out;
        // Car 2 has moved to first place: the tower follows at the line.
        RMOSetRacePosition(2, 0);
        // Read after the place change on purpose: the assertion below proves that changing a race
        // position does not itself touch the tower, so a later difference must come from the
        // event.
        Car_t* first = _RMO_apScoringTowerLeaderboard[0];
        ASSERT_NE(first, &cars[2]);
        RaceEventCrossLine p = Zeroed<RaceEventCrossLine>();
        p.pCar = &cars[2];
        p.lapNum = c.lap;
        Send(RACEEVENT_CROSS_LINE, p);
        EXPECT_EQ(TakeLog(), c.want);
        EXPECT_EQ(_RMO_apScoringTowerLeaderboard[0], c.tower ? &cars[2] : first);
        // Each row builds a new field, so the old one is taken down here. The framework calls
        // TearDown once more after the body, which means it has to tolerate a second call.
        TearDown();
    }
}

// ---------------------------------------------------------------- passing

class PassingTest : public HandlersTest {
  protected:
    // Car 0 is the local player. The cars stand 10 apart along x with their lateral axes on +x, so
    // which side a rival is on follows from the car numbers: car 1 at 10 has car 0 at 0 on its
    // negative side.
    void SetUp() override {
        BeginField(4, {0});
        for (s32 i = 0; i < 4; i++) {
            // The texts differ by car and by direction, so a line in the talk element shows both
            // whose text was used and whether it was the passing or the passed one.
            std::snprintf(cars[i].pInfo->sDriverPassText, 128, "pass %d", i);
            std::snprintf(cars[i].pInfo->sDriverPassedText, 128, "passed %d", i);
            cars[i].pTeamInfo->eBehavior = AI_BEHAVIOR_FILLER;
            // The vector owns the entities and the cars keep plain pointers to them. Holding each
            // through a unique_ptr keeps its address fixed while the vector grows.
            entities.emplace_back(std::make_unique<RecCarEntity>("e" + std::to_string(i)));
            cars[i].pEntity = entities.back().get();
            cars[i].pPhysObj->ObjPositionCopy = Vec4_t{f32(10 * i), 0, 0, 1};
            cars[i].pPhysObj->LateralDirCopy = Vec4_t{1, 0, 0, 0};
        }
        // The manager gets a pointer to a member of this fixture, so it must be taken back before
        // the fixture is destroyed.
        HUDManager::GetInstance()->mDriverTalk[0] = &talk;
    }
    // Unhooks the talk element and the entities before the base takes down the field, so neither
    // the manager nor the cars keep pointers into this object.
    void TearDown() override {
        HUDManager::GetInstance()->mDriverTalk[0] = nullptr;
        for (s32 i = 0; i < 4; i++)
            cars[i].pEntity = nullptr;
        HandlersTest::TearDown();
    }
    // A seed whose stream gives a reaction (or none), after a team-mate line
    // when one is drawn first.
    static u32 SeedFor(bool react, bool lineDrawn, u32* line = nullptr) {
        // Tries seeds from 1 upward until one fits. The draws must mirror the handler's in order
        // and range: the team-mate line first if there is one, then a number below 100 that reacts
        // under 20. If the handler's draws change, this has to change with it.
        for (u32 seed = 1;; seed++) {
            Seed(seed);
            const u32 l = lineDrawn ? Rand32(EH_NUM_TEAMMATE_TAUNTS) : 0;
            if ((Rand32(100) < 20) == react) {
                // The line drawn on the way is handed back so that the caller can name the exact
                // text it expects.
                if (line) *line = l;
                return seed;
            }
        }
    }
    static void Seed(u32 seed) {
        // The generator is shut down before it is started again, so each seed begins its stream
        // from the start.
        DeInitRand();
        InitRand(seed);
    }
    // seed 0: the stream goes on as it is.
    void Pass(s32 passer, s32 passed, u32 seed) {
        // SeedFor has used up draws while searching, so the stream must be restarted here for the
        // handler to see the numbers that were chosen.
        if (seed) Seed(seed);
        RaceEventPassing p = Zeroed<RaceEventPassing>();
        p.pPasser = &cars[passer];
        p.pPassed = &cars[passed];
        p.fPassStartTime = 1.5f;
        Send(RACEEVENT_PASSING, p);
    }

    // The talk element's line ("car 1: pass 1", "" none); cleared for the next.
    std::string Said() {
        const std::string s =
            talk.pTalkingCar ? "car " + std::to_string(CarArg(talk.pTalkingCar)) + ": " + talk.sMessage : "";
        // Without clearing, a pass that says nothing would seem to repeat the line of the pass
        // before it.
        talk.pTalkingCar = nullptr;
        talk.sMessage[0] = 0;
        return s;
    }

    HEDriverTalk talk;
    std::vector<std::unique_ptr<RecCarEntity>> entities;
};

TEST_F(PassingTest, LinesByRelationWithoutReaction) {
    struct Case {
        const char* name;
        s32 passer, passed;
        // Set for passer towards passed, in that direction only, and put back to neutral after the
        // row.
        TeamRelation_t relation;
        s32 slave; // a car whose team role is the slave, -1 none
        Log want;
        std::string said; // the player's talk element
    };
    const Case cases[] = {
        {"AiPassesAi", 1, 2, TEAM_RELATION_RIVALS, -1, {"AIRPProcessPassEvent(1, 2)"}, ""},
        {"PlayerPassesRival",
         0,
         1,
         TEAM_RELATION_RIVALS,
         -1,
         {"AIRPProcessPassEvent(0, 1)"},
         "car 1: passed 1"},
        {"PlayerPassesSlaveRival", 0, 1, TEAM_RELATION_RIVALS, 1, {"AIRPProcessPassEvent(0, 1)"}, ""},
        {"RivalPassesPlayer",
         1,
         0,
         TEAM_RELATION_RIVALS,
         -1,
         {"AIRPProcessPassEvent(1, 0)"},
         "car 1: pass 1"},
        // The passed car's role is asked, even when it is the player's.
        {"RivalPassesSlavePlayer", 1, 0, TEAM_RELATION_RIVALS, 0, {"AIRPProcessPassEvent(1, 0)"}, ""},
        {"PlayerPassesAlly", 0, 1, TEAM_RELATION_ALLIES, -1, {"AIRPProcessPassEvent(0, 1)"}, ""},
        {"NeutralPassesPlayer", 1, 0, TEAM_RELATION_NEUTRAL, -1, {"AIRPProcessPassEvent(1, 0)"}, ""},
    };
    // No row here draws a team-mate line, since the ally row has the player passing the ally and
    // not the reverse. The reaction number is therefore the first draw, and this one seed serves
    // every row.
    const u32 seed = SeedFor(false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TeamMan.mRelationships[c.passer][c.passed] = c.relation;
        for (s32 i = 0; i < 4; i++)
            cars[i].pTeamInfo->eBehavior = i == c.slave ? AI_BEHAVIOR_SLAVE : AI_BEHAVIOR_FILLER;
        Seed(seed);
        // Remembers the first number of the stream. Pass restarts the same seed, so if the handler
        // draws nothing, the next draw after it gives this number again.
        const u32 next = Rand32(1000);
        Pass(c.passer, c.passed, seed);
        EXPECT_EQ(TakeLog(), c.want);
        EXPECT_EQ(Said(), c.said);
        // Between AI cars nothing is drawn.
        if (std::string(c.name) == "AiPassesAi") {
            EXPECT_EQ(Rand32(1000), next);
        }
        // Rows reuse the same pairs of cars, so a relation left behind could decide the outcome of
        // a later row.
        TeamMan.mRelationships[c.passer][c.passed] = TEAM_RELATION_NEUTRAL;
    }
}

// An ally passing the player speaks a line picked at random. The first half predicts the exact
// line from the seed; the second half runs one long stream until each line has come up.
TEST_F(PassingTest, TeamMateLineIsDrawnFromTheStream) {
    RaceDoublesMakeAllies(0, 1);
    u32 line = 0;
    const u32 seed = SeedFor(false, true, &line);
    Pass(1, 0, seed);
    EXPECT_EQ(TakeLog(), (Log{"AIRPProcessPassEvent(1, 0)"}));
    EXPECT_EQ(Said(), std::string("car 1: ") + g_TeammateTauntText[line]);
    // Every line is reachable.
    std::set<std::string> seen;
    Seed(1);
    // The cap of 400 passes ends the loop if some line is never drawn; the size check after it
    // then fails instead of the test hanging.
    for (u32 n = 0; n < 400 && seen.size() < EH_NUM_TEAMMATE_TAUNTS; n++) {
        Pass(1, 0, 0);
        // Reactions are not ruled out in this stream, so the log of each pass is thrown away and
        // only the spoken line counts.
        TakeLog();
        if (const std::string said = Said(); !said.empty()) seen.insert(said);
    }
    EXPECT_EQ(seen.size(), size_t(EH_NUM_TEAMMATE_TAUNTS));
}

// Event 10 goes to the passer's entity and 11 to the passed car's. The last number is 4 when the
// other car lies along a car's positive lateral axis and 3 when it lies the other way.
TEST_F(PassingTest, OneInFiveReactsAndTheSidesFollowTheLateralAxes) {
    struct Case {
        const char* name;
        s32 passer, passed;
        bool allies;
        f32 passerLat, passedLat; // x of each car's lateral axis; the passed car is ahead in +x
        Log reactions;
    };
    // In RightRight car 0 at x 0 passes car 1 at x 10: the other car is on +x for the passer,
    // giving 4, and on -x for the passed car, giving 3. Turning both axes round swaps the two. In
    // AiPassesPlayer the passer stands at x 20 and the player at 0, so the passer gets 3.
    const Case cases[] = {
        {"RightRight", 0, 1, false, 1, 1, {"TriggerEvent(e0, 10, 4)", "TriggerEvent(e1, 11, 3)"}},
        {"LeftLeft", 0, 1, false, -1, -1, {"TriggerEvent(e0, 10, 3)", "TriggerEvent(e1, 11, 4)"}},
        {"AiPassesPlayer", 2, 0, false, 1, 1, {"TriggerEvent(e2, 10, 3)", "TriggerEvent(e0, 11, 4)"}},
        // An ally that is passed never loses a position.
        {"AllyPassesPlayer", 1, 0, true, 1, 1, {"TriggerEvent(e1, 10, 3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceDoublesResetTeams(4);
        if (c.allies) RaceDoublesMakeAllies(c.passer, c.passed);
        cars[c.passer].pPhysObj->LateralDirCopy = Vec4_t{c.passerLat, 0, 0, 0};
        cars[c.passed].pPhysObj->LateralDirCopy = Vec4_t{c.passedLat, 0, 0, 0};
        // An ally passing the player draws a line before the reaction number. SeedFor has to know,
        // or it would judge the wrong draw.
        const bool line = c.allies && c.passed == 0;
        Pass(c.passer, c.passed, SeedFor(true, line));
        Log got = TakeLog();
        // Only the end of the log is compared, as the pass event is recorded ahead of the
        // reactions. The min keeps the start inside the log when it is too short, so the
        // comparison fails cleanly. An extra reaction after the expected ones would shift the tail
        // and fail too.
        Log tail(got.end() - std::min(got.size(), c.reactions.size()), got.end());
        EXPECT_EQ(tail, c.reactions);
        // The same pass with a number of 20 or more must trigger nothing, which shows the reaction
        // hangs on the draw alone.
        Pass(c.passer, c.passed, SeedFor(false, line));
        for (const std::string& l : TakeLog())
            EXPECT_EQ(l.rfind("TriggerEvent", 0), std::string::npos) << l;
        cars[c.passer].pPhysObj->LateralDirCopy = Vec4_t{1, 0, 0, 0};
        cars[c.passed].pPhysObj->LateralDirCopy = Vec4_t{1, 0, 0, 0};
    }
}

TEST_F(PassingTest, NoRespectOutsideARaceOrFromThePits) {
    struct Case {
        const char* name;
        RSRaceTypeE type;
        // The one car that gets the state below, or -1 for none. Rows use both car 1, the passer,
        // and car 2, the passed car, because either one in the pits is enough to void the pass.
        s32 stateCar;
        AICarStateE state;
        bool out;
        Log want;
    };
    const Case cases[] = {
        {"Practice", RS_RACETYPE_PRACTICE, -1, AI_STATE_RACING, false, {}},
        {"PasserPitDriving", RS_RACETYPE_RACE, 1, AI_STATE_PIT_DRIVING, false, {}},
        {"PassedPitWait", RS_RACETYPE_RACE, 2, AI_STATE_PIT_WAIT, false, {}},
        {"PaceCarOut", RS_RACETYPE_RACE, 1, AI_STATE_PACE_CAR_OUT, false, {}},
        {"QcPitting", RS_RACETYPE_RACE, 2, AI_STATE_QC_PITTING, false, {}},
        {"OutOfRace", RS_RACETYPE_RACE, -1, AI_STATE_RACING, true, {}},
        {"Racing", RS_RACETYPE_RACE, -1, AI_STATE_RACING, false, {"AIRPProcessPassEvent(1, 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field is built once for all rows, so race type, car states and the out-of-race mark
        // are written anew for each row and nothing carries over.
        _rsRaceState.raceType = c.type;
        for (s32 i = 0; i < 4; i++)
            RMOSetCarState(i, i == c.stateCar ? c.state : AI_STATE_RACING);
        cars[2].ai.Teleported.bOutOfGame = c.out;
        Pass(1, 2, 1);
        EXPECT_EQ(TakeLog(), c.want);
    }
}

// Same rival pass that gives "car 1: passed 1" elsewhere. With a null talk element the line has to
// be skipped while the pass event is still processed.
TEST_F(PassingTest, PlayerWithoutATalkElementGetsNoLine) {
    HUDManager::GetInstance()->mDriverTalk[0] = nullptr;
    TeamMan.mRelationships[0][1] = TEAM_RELATION_RIVALS;
    Pass(0, 1, SeedFor(false, false));
    EXPECT_EQ(TakeLog(), Log{"AIRPProcessPassEvent(0, 1)"});
}

// ---------------------------------------------------------------- pits

TEST_F(HandlersTest, PitStart) {
    // The stop is handed to the pit manager (the car's stall bit); a player
    // racing outside the weekend enters pit state 5.
    struct Case {
        const char* name;
        s32 car;
        bool weekend;
        RSRaceStageE stage;
        // Expected in the player's slot 0, also in the AI row, where it proves that an AI stop
        // leaves the player's pit state at 0.
        s16 state;
        bool cleared;
    };
    const Case cases[] = {
        {"Player", 0, false, RS_STAGE_RACE, 5, true},
        {"PlayerPostRace", 0, false, RS_STAGE_POSTRACE, 0, true},
        {"PlayerWeekend", 0, true, RS_STAGE_RACE, 0, true},
        {"AiCar", 2, false, RS_STAGE_RACE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginField(3, {0});
        // The mask is a global that outlives the field, so it is emptied for each row and once
        // more at the end for the tests that follow.
        _AIPitMask = 0;
        RD().raceWeekendShows = c.weekend;
        g_eCurrentRaceStage = c.stage;
        cars[c.car].pit.bPitActionBegin = cars[c.car].pit.bPitActionForceBegin = 1;
        RaceEventPitStart p = Zeroed<RaceEventPitStart>();
        p.car = &cars[c.car];
        Send(RACEEVENT_PIT_START, p);
        EXPECT_EQ(TakeLog(), Log{});
        EXPECT_EQ(PitManagerPlayerInfo[0].RacePitState, c.state);
        // One bit per car number: car 0 gives 1, car 2 gives 4. The 1 is widened first so that the
        // shift is done in 64 bits, like the mask.
        EXPECT_EQ(_AIPitMask, u64(1) << c.car);
        // The begin flags are dropped for a player even after the race or in the weekend, where
        // state 5 is not entered. An AI car keeps both.
        EXPECT_EQ(cars[c.car].pit.bPitActionBegin, c.cleared ? 0 : 1);
        EXPECT_EQ(cars[c.car].pit.bPitActionForceBegin, c.cleared ? 0 : 1);
        TearDown();
    }
    _AIPitMask = 0;
}

// Aborting moves a player's state from 5 to 6, while idle 0 and finished 8 stay as they are. The
// abort call itself goes out for each car still in the race, whatever its state. The event uses
// the same record type as the pit start.
TEST_F(HandlersTest, PitAbort) {
    struct Case {
        const char* name;
        s32 car;
        s16 state;
        bool out;
        Log want;
        s16 stateAfter;
    };
    const Case cases[] = {
        {"PlayerInStop", 0, 5, false, {"AIAbortPlayerPitStop(0)"}, 6},
        {"PlayerIdle", 0, 0, false, {"AIAbortPlayerPitStop(0)"}, 0},
        {"PlayerDone", 0, 8, false, {"AIAbortPlayerPitStop(0)"}, 8},
        {"AiCar", 1, 5, false, {"AIAbortPlayerPitStop(1)"}, 5},
        {"OutOfRace", 0, 5, true, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginField(3, {0});
        PitManagerPlayerInfo[0].RacePitState = c.state;
        cars[c.car].ai.Teleported.bOutOfGame = c.out;
        RaceEventPitStart p = Zeroed<RaceEventPitStart>();
        p.car = &cars[c.car];
        Send(RACEEVENT_PIT_ABORT, p);
        EXPECT_EQ(TakeLog(), c.want);
        EXPECT_EQ(PitManagerPlayerInfo[0].RacePitState, c.stateAfter);
        TearDown();
    }
}

class PitEndTest : public HandlersTest {
  protected:
    static s32 Wedge() {
        // A starting value that no row expects, so a query that fails to write its result cannot
        // pass for a real one.
        s8 v = -99;
        // The arguments follow their order in the text: the destination, then series and track. A
        // hex escape swallows every hex digit after it, so keep the blank or the newline escape
        // right behind each marker byte.
        VDbCompilePerformOp(nullptr,
                            "select 'GDEW' into \x80 from 'TSCC' where 'SRES' = \x80 and 'DHPT' = \x83\n", &v,
                            s32(GameGetActiveSeries()), u32(TrackGetTrackPhysicalID()));
        return v;
    }
    static s32 Pressure() {
        u8 v = 99;
        VDbCompilePerformOp(nullptr,
                            "select 'RPIT' into \x83 from 'TSCC' where 'SRES' = \x80 and 'DHPT' = \x83\n", &v,
                            s32(GameGetActiveSeries()), u32(TrackGetTrackPhysicalID()));
        return v;
    }
};

// The AI car is repaired through the recorded call and its stop is marked as ended, but no stop is
// counted for it. The second send shows that a car out of the race is ignored.
TEST_F(PitEndTest, AiCarIsRepaired) {
    BeginField(3, {0});
    RaceEventPitEnd p = Zeroed<RaceEventPitEnd>();
    p.car = &cars[1];
    Send(RACEEVENT_PIT_END, p);
    EXPECT_EQ(TakeLog(), Log{"AICarRepair(1)"});
    EXPECT_EQ(cars[1].ai.pit.bEndEvent, 1);
    EXPECT_EQ(cars[1].ai.pit.uNumStops, 0); // no player id
    cars[1].ai.Teleported.bOutOfGame = 1;
    Send(RACEEVENT_PIT_END, p);
    EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(PitEndTest, PlayerChoicesAppliedAndKept) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Inputs are the player's pit choices; the rest is what must be found afterwards in the
    // database, in the default options for the next stop and in the car's fuel damage.
    struct Case {
        const char* name;
        bool demo;
        f32 wedge;
        u8 tires;
        f32 fuel;
        s32 storedWedge;    // -1: untouched
        s32 storedPressure; // -1: untouched
        f32 defaultWedge;
        s32 defaultPressure;
        f32 fuelDamage;
    };
    // Wedge is stored in tenths, cut off: 1.27 becomes 12, and the default becomes 1.2. Fuel
    // damage 0.5 means 11 of 22 units left; adding 5 gives 16, so the damage is 1 - 16/22, about
    // 0.27. Pressure is kept only when tires are changed.
    const Case cases[] = {
        {"Race", false, 1.27f, 1, 5.0f, 12, 35, 1.2f, 35, 1.0f - 16.0f / 22.0f},
        {"NoTiresNoFuel", false, 0.5f, 0, 0.0f, 5, -1, 0.5f, 0, 0.5f},
        // The demo keeps nothing in the database.
        {"Demo", true, 1.27f, 1, 5.0f, -1, -1, 1.2f, 0, 1.0f - 16.0f / 22.0f},
        // Negative and NaN wedges store 0.
        {"NegativeWedge", false, -0.5f, 0, 0.0f, 0, -1, 0.0f, 0, 0.5f},
        {"NanWedge", false, nan, 0, 0.0f, 0, -1, 0.0f, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginField(3, {0});
        _trackInfo.bHasRestrictor = 0;
        char insert[160];
        // The row is planted with wedge -1 and pressure 0, the values that mean untouched in the
        // checks below. The database is keyed by series and track, so both must match what Wedge
        // and Pressure ask for.
        std::snprintf(insert, sizeof(insert),
                      "insert into 'TSCC' set 'SRES' = %d and 'DHPT' = %d and 'GDEW' = -1 and 'RPIT' = 0\n",
                      s32(GameGetActiveSeries()), TrackGetTrackPhysicalID());
        ASSERT_EQ(VDbCompilePerformOp(nullptr, insert), VDB_ERROR_NONE);
        _rsRaceState.raceType = c.demo ? RS_RACETYPE_DEMO : RS_RACETYPE_RACE;
        // Half a tank gone, so that a row without fuel can be seen to leave the value unchanged.
        cars[0].pDamage->fuel = 0.5f;
        cars[0].pPlayerInfo->showRepairMsg = cars[0].pPlayerInfo->repairCar = 1;
        PitManagerOptions_t& o = PitManagerPlayerInfo[0].Options;
        o.fWedge = c.wedge;
        o.bLeftTires = c.tires;
        o.iTirepress = 35;
        o.fFuel = c.fuel;
        o.bRepairDamage = 1;
        RaceEventPitEnd p = Zeroed<RaceEventPitEnd>();
        p.car = &cars[0];
        Send(RACEEVENT_PIT_END, p);
        EXPECT_EQ(TakeLog(), Log{});
        EXPECT_EQ(PitManagerPlayerInfo[0].RacePitState, 6);
        // One stop counted for the player, in contrast to the AI car, whose count stays at 0.
        EXPECT_EQ(cars[0].ai.pit.uNumStops, 1);
        EXPECT_EQ(cars[0].ai.pit.bEndEvent, 1);
        EXPECT_EQ(Wedge(), c.storedWedge);
        // An untouched pressure reads as the planted 0, which is why -1 in the row is turned into
        // 0 here.
        EXPECT_EQ(Pressure(), c.storedPressure < 0 ? 0 : c.storedPressure);
        EXPECT_FLOAT_EQ(PitManagerPlayerInfo[0].DefaultOptions.fWedge, c.defaultWedge);
        EXPECT_EQ(PitManagerPlayerInfo[0].DefaultOptions.iTirepress, c.defaultPressure);
        EXPECT_NEAR(cars[0].pDamage->fuel, c.fuelDamage, 1e-6f);
        // Both repair marks were set to 1 above and must be gone once the repair has been chosen
        // and the stop ends.
        EXPECT_EQ(cars[0].pPlayerInfo->showRepairMsg, 0);
        EXPECT_EQ(cars[0].pPlayerInfo->repairCar, 0);
        TearDown();
    }
}

// ---------------------------------------------------------------- damage

TEST_F(HandlersTest, TireDamageBlowsTheTireFrom0495) {
    struct Case {
        const char* name;
        s32 car;
        s32 zone;
        f32 damage;
        bool out;
        s32 tire; // blown, -1 none
    };
    const Case cases[] = {
        {"LeftFront", 0, DAMAGEZONE_FRONT_LEFT_WHEEL, 0.495f, false, 0},
        {"RightFront", 0, DAMAGEZONE_FRONT_RIGHT_WHEEL, 0.495f, false, 1},
        {"LeftRear", 0, DAMAGEZONE_REAR_LEFT_WHEEL, 0.5f, false, 2},
        {"RightRear", 0, DAMAGEZONE_REAR_RIGHT_WHEEL, 1.0f, false, 3},
        {"JustBelow", 0, DAMAGEZONE_FRONT_LEFT_WHEEL, 0.494f, false, -1},
        {"EngineZone", 0, DAMAGE_PART_ENGINE, 1.0f, false, -1},
        {"PanelZone", 0, DAMAGEZONE_HOOD, 1.0f, false, -1},
        {"AiCar", 1, DAMAGEZONE_FRONT_LEFT_WHEEL, 1.0f, false, -1},
        {"OutOfRace", 0, DAMAGEZONE_FRONT_LEFT_WHEEL, 1.0f, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginField(2, {0});
        cars[c.car].ai.Teleported.bOutOfGame = c.out;
        RaceEventDamageBody p = Zeroed<RaceEventDamageBody>();
        p.pCar = &cars[c.car];
        p.zoneNum = c.zone;
        p.damageLevel = c.damage;
        Send(RACEEVENT_DAMAGE_BODY, p);
        // The debris is not a recorded call but a further event placed in the queue, so sound and
        // particles are checked in two places.
        const auto queued = QueuedOf(RACEEVENT_CARPARTICLES);
        if (c.tire < 0) {
            EXPECT_EQ(TakeLog(), Log{});
            EXPECT_TRUE(queued.empty());
        } else {
            EXPECT_EQ(TakeLog(), Log{"NSndTiresBlownTire(0, " + std::to_string(c.tire) + ")"});
            RaceEventCarParticles_T want = Zeroed<RaceEventCarParticles_T>();
            want.pCar = &cars[0];
            want.TireIdx = u8(c.tire);
            want.TurnOn = 1;
            want.Type = EVENT_CARPARTICLES_TIRE_DEBRIS;
            ASSERT_EQ(queued.size(), 1u);
            ASSERT_EQ(queued[0].bytes.size(), sizeof(want)); // zero-filled, sent whole
            // Bytes are compared whole, padding included, so both the handler's record and the
            // expected one must be zero-filled before their fields are set.
            EXPECT_EQ(std::memcmp(queued[0].bytes.data(), &want, sizeof(want)), 0);
        }
        TearDown();
    }
}

// Turning the fuel cell damage on sets the fuel damage to 1 only when the race has pits. Turning
// it off changes no fuel.
TEST_F(HandlersTest, FuelCellFireAndSmoke) {
    struct Case {
        const char* name;
        u8 turnOn;
        bool out;
        PitModeE pits;
        f32 fuel;
        bool queued;
    };
    // A car out of the race starts no new fire, but the off event still goes through for it, so
    // effects already running can be ended.
    const Case cases[] = {
        {"OnWithPits", 1, false, PIT_MODE_NORMAL, 1.0f, true},
        {"OnWithoutPits", 1, false, PIT_MODE_OFF, 0.25f, true},
        {"OnOutOfRace", 1, true, PIT_MODE_NORMAL, 0.25f, false},
        {"OffOutOfRace", 0, true, PIT_MODE_NORMAL, 0.25f, true},
        {"Off", 0, false, PIT_MODE_NORMAL, 0.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeginField(2);
        _gmData.pitMode = c.pits;
        cars[1].ai.Teleported.bOutOfGame = c.out;
        cars[1].pDamage->fuel = 0.25f;
        RaceEventDamageFuelCell p = Zeroed<RaceEventDamageFuelCell>();
        p.pCar = &cars[1];
        p.turnOn = c.turnOn;
        Send(RACEEVENT_DAMAGE_FUEL_CELL, p);
        // Exact comparison works because 0.25 and 1.0 have exact float forms.
        EXPECT_EQ(cars[1].pDamage->fuel, c.fuel);
        const auto queued = QueuedOf(RACEEVENT_CARPARTICLES);
        // Stops the test on a wrong count, which also keeps the index into the two-entry order
        // table in range.
        ASSERT_EQ(queued.size(), c.queued ? 2u : 0u);
        // Fire is queued before smoke, and both carry the same on or off value.
        const eEventCarParticlesT order[2] = {EVENT_CARPARTICLES_FUELTANK_FIRE,
                                              EVENT_CARPARTICLES_FUELTANK_SMOKE};
        for (size_t i = 0; i < queued.size(); i++) {
            RaceEventCarParticles_T want = Zeroed<RaceEventCarParticles_T>();
            want.pCar = &cars[1];
            want.TurnOn = c.turnOn == 1;
            want.Type = order[i];
            ASSERT_EQ(queued[i].bytes.size(), sizeof(want));
            EXPECT_EQ(std::memcmp(queued[i].bytes.data(), &want, sizeof(want)), 0) << i;
        }
        TearDown();
    }
}

} // namespace
