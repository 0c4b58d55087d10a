// Game manager: the race settings. Before the race flow starts the getters
// the front end needs read the database; GameManagerInit chooses the AI
// field and caches the settings in _gmData, which answers from then on.
#include "GameManager.h"

#include "GLib.h"
#include "Maths.h"
#include "V3DbStmt.h"
#include "career/CareerMgr.h"
#include "championship/championship.h"
#include "createacar/BakeableCar.h"
#include "db/dbutil.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "player/player.h"
#include "race/EventManager.h"
#include "race/qualify.h"
#include "race/racestate.h"
#include "season/SeasonMgr.h"

// Holds the settings of one race and fills its field with AI drivers. The lasting part lives in
// database tables: 'FNIG' has the race set-up and 'PMRC' the entries, whose 'DILP' column says
// whether a player, the AI or nobody has the car. GameSetRaceId comes first, as the rival choice
// and GameManagerInit both use the race id it stores; the rivals must be known before
// GameManagerInit draws the field. GameManagerShutdown gives the AI cars back and returns the
// player and series getters to the database.
GameManagerData _gmData;
bool bUseNewGenCar = false;
s32 iQualifyOffset = 0;

namespace {

// Set as the last step of GameManagerInit and cleared by GameManagerShutdown. It decides whether
// the player counts and the series come from _gmData or from a query.
bool _gmInit = false;
GameModeE _GameManager_eGameMode = GAMEMODE_INVALID;
// A set of session bits, written by GameSetRaceId and emptied at shutdown, so a race id has to be
// set again before the next race.
u16 _GameManager_uRaceSessions = 0;
// -1 means no rival. It can be passed on as it is, because DriverAvailable turns negative ids
// away.
s32 _GameManager_RivalId = -1;
s32 _GameManager_RivalTeammateId = -1;

enum : u32 { kCandidateSlots = 32 };

void ReadPlayerCounts(s8* numPlayers, s8* numPlayersLocal) {
    // The bytes such as \x80 are placeholders, served in order by the arguments after the text.
    // These two are filled through s8 pointers, so the variables handed in must stay s8.
    VDbCompilePerformOp(nullptr, "select 'LPMN' into \x80 and 'LLPN' into \x80 from 'FNIG'\n", numPlayers,
                        numPlayersLocal);
}

s32 StoredPlayerCount() {
    // Start at zero, so that a query that stores nothing answers no players.
    s8 players = 0, local = 0;
    ReadPlayerCounts(&players, &local);
    return players;
}

EventTypeE CurrentEventType() {
    const EventManager* events = EventManager::sEventManagerInstance;
    // Without an event manager the invalid type is neither a score event nor a race for
    // GameManagerSelectRivals.
    return events ? events->mEventType : EVENTTYPE_INVALID;
}

// Without a current event, every event's starting value.
PlayerConfiguration CurrentPlayerConfiguration() {
    const BaseEvent* event = EventManager::CurrentEvent();
    return event ? event->mCurrentPlayerConfiguration : PC_FULLFIELD;
}

// Counts players and AI cars together: three players with one AI car give 4. GameManagerInit adds
// one to this for maxSelectedCars.
s8 CarsForConfiguration(PlayerConfiguration config) {
    switch (config) {
    case PC_1_PLAYER_1_AI:
        return 2;
    case PC_1_PLAYER_0_AI_NOTEAMMATE:
        return 1;
    case PC_2_PLAYER_2_AI:
        return 4;
    case PC_2_PLAYER_0_AI:
    case PC_2_PLAYER_0_AI_NOTEAMMATE:
        return 2;
    case PC_3_PLAYER_3_AI:
        return 6;
    case PC_3_PLAYER_1_AI:
        return 4;
    case PC_3_PLAYER_0_AI_NOTEAMMATE:
    case PC_3_PLAYER_0_AI_HUMANTEAMMATE:
        return 3;
    case PC_4_PLAYER_4_AI:
        return 8;
    case PC_4_PLAYER_2_AI:
        return 6;
    case PC_4_PLAYER_0_AI:
    case PC_4_PLAYER_0_AI_NOTEAMMATE:
    case PC_4_PLAYER_0_AI_1V1V2:
        return 4;
    // The full field, and any configuration without a case of its own, has 12 cars.
    default:
        return 12;
    }
}

// Has to be kept in step with CarsForConfiguration. A configuration with AI cars that is missing
// here would have its cars counted by GameManagerInit, but no drivers drawn for them.
bool ConfigurationHasAI(PlayerConfiguration config) {
    switch (config) {
    case PC_FULLFIELD:
    case PC_1_PLAYER_1_AI:
    case PC_2_PLAYER_2_AI:
    case PC_3_PLAYER_3_AI:
    case PC_3_PLAYER_1_AI:
    case PC_4_PLAYER_4_AI:
    case PC_4_PLAYER_2_AI:
        return true;
    default:
        return false;
    }
}

void ReleaseAICars() {
    // Touches the entries marked as AI and no others, so the players keep their cars.
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82 where 'DILP' = \x82\n",
                        s32(PLAYER_ID_INVALID), s32(PLAYER_ID_AICAR));
}

// Available: a driver id, not in the race, not locked.
bool DriverAvailable(s32 driver) {
    if (driver < 0) return false;
    // If the query stores nothing, -1 remains. That differs from PLAYER_ID_INVALID, so a driver
    // without an entry counts as taken.
    s32 player = -1;
    VDbCompilePerformOp(nullptr, "select 'DILP' into \x82 from 'PMRC' where 'DIRD' = \x82\n", &player,
                        driver);
    if (player != PLAYER_ID_INVALID) return false;
    // Finding no row is the good answer here: a row in 'RDLU' means the driver is locked.
    return VDbCompilePerformOp(nullptr, "select 'DIRD' from 'RDLU' where 'DIRD' = \x82\n", driver) ==
           VDB_ERROR_NOROWRESOLVE;
}

// The standard skin of a car back in its race entry.
void RestoreStandardSkin(s32 car) {
    // Looks up the highest 'YKSC' among the car's skins with 'PTSC' 0 and then takes the skin of
    // that row, so it needs two queries. The skins with 'PTSC' 1 are the ones _GameSelectAISkins
    // hands out.
    u16 order = 0;
    VDbCompilePerformOp(nullptr,
                        "select max('YKSC') into \x84 from 'KSRC' where 'DIRC' = \x82 and 'PTSC' = \x82\n",
                        &order, car, 0);
    s8 skin = 0;
    VDbCompilePerformOp(
        nullptr,
        "select 'NXTC' into \x80 from 'KSRC' where 'DIRC' = \x82 and 'PTSC' = \x82 and 'YKSC' = \x81\n",
        &skin, car, 0, s32(s16(order)));
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'NTSC' = \x80 where 'DIRC' = \x82\n", s32(skin), car);
}

// Shared by the skin draw and the shutdown, so the cars that may get another skin are the same
// ones that are put back. It finds cars by their AI mark and therefore has to run before
// ReleaseAICars.
const char kAICarCursor[] =
    "declare \x8a cursor for select 'PMRC'.'DIRC' from 'PMRC' inner join 'SRAC' on 'PMRC'.'DIRC' = "
    "'SRAC'.'DIRC' where 'PMRC'.'DILP' = \x82 and 'SRAC'.'PYTC' != \x82\n";

} // namespace

// ---------------------------------------------------------------------------
// Getters

s32 GameGetNumPlayers(void) {
    if (_gmInit) return _gmData.numPlayers;
    return StoredPlayerCount();
}

s32 GameGetNumPlayersLocal(void) {
    if (_gmInit) return _gmData.numPlayersLocal;
    s8 players = 0, local = 0;
    ReadPlayerCounts(&players, &local);
    return local;
}

SeriesE GameGetActiveSeries(void) {
    if (_gmInit) return _gmData.eSeries;
    s8 series = 0;
    VDbCompilePerformOp(nullptr, "select 'SRES' into \x80 from 'FNIG'\n", &series);
    return SeriesE(series);
}

s32 GameGetNumAI(void) {
    // The players take their places first: with 2 of them, at most GAME_MAX_RACERS - 2 AI drivers
    // are reported, even if more are stored.
    const s32 room = GAME_MAX_RACERS - _gmData.numPlayers;
    return _gmData.numAI < room ? _gmData.numAI : room;
}

s32 GameGetNumRacers(void) {
    return _gmData.numRacers < GAME_MAX_RACERS ? s32(_gmData.numRacers) : s32(GAME_MAX_RACERS);
}

s32 GameGetNumCars(void) {
    return _gmData.numCars < GAME_MAX_CARS ? s32(_gmData.numCars) : s32(GAME_MAX_CARS);
}

s32 GameGetNumLaps(void) {
    return _gmData.numLaps;
}

SkillLevelE GameGetDifficultySetting(void) {
    return _gmData.difficulty;
}

u16 GameGetRaceId(void) {
    return _gmData.uRaceId;
}

u8 GameGetRaceLength(void) {
    return _gmData.raceLength;
}

PitModeE GameGetPitMode(void) {
    return _gmData.pitMode;
}

DamageE GameGetDamageSetting(void) {
    return _gmData.damage;
}

bool GameIsCameraShakeEnabled(s8 player) {
    // An index outside the array falls back to player 0 instead of reading past it.
    if (player < 0 || player >= MAX_PLAYERS) player = 0;
    return _gmData.bCameraShake[player] != 0;
}

u16 GameGetRaceSessions(void) {
    return _GameManager_uRaceSessions;
}

GameModeE GameGetGameMode(void) {
    return _GameManager_eGameMode;
}

void GameSetGameMode(GameModeE eMode) {
    _GameManager_eGameMode = eMode;
}

bool GameIsStarted(void) {
    return _gmInit;
}

void GameSetRestart(u8 bRestart) {
    _gmData.bDidRestart = bRestart;
}

void GameManagerGetRivals(s32& rival, s32& rivalTeammate) {
    rival = _GameManager_RivalId;
    rivalTeammate = _GameManager_RivalTeammateId;
}

bool GameManagerAICarsPresent(void) {
    return true;
}

bool GameIsOnline(void) {
    return false;
}

bool GameIsOnlineServer(void) {
    return false;
}

bool GameIsOnlineClient(void) {
    return false;
}

f32 GameGetAITireWearPerLap(void) {
    return 0.0f;
}

// ---------------------------------------------------------------------------
// Friends (team-mates) in the race entries

bool DriverHasFriend(s32 iDriver) {
    return DriverGetFriend(iDriver) != -1;
}

s32 DriverGetFriend(s32 iDriver) {
    // -1 stays when no friend is found, and DriverHasFriend reads it as none.
    s32 mate = -1;
    VDbCompilePerformOp(nullptr, "select 'IAMT' into \x82 from 'PMRC' where 'DIRD' = \x82\n", &mate, iDriver);
    return mate;
}

// The link is stored in both entries, so it takes two updates. With -1 as the second driver the
// first is left without a friend, which is what the draw passes when nobody is left.
void MakeDriversFriends(s32 iDriver1, s32 iDriver2) {
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'IAMT' = \x82 where 'DIRD' = \x82\n", iDriver2, iDriver1);
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'IAMT' = \x82 where 'DIRD' = \x82\n", iDriver1, iDriver2);
}

bool DriverIsPlayer(s32 iDriverID) {
    const s32 players = StoredPlayerCount();
    for (s32 i = 0; i < players; ++i) {
        s32 car = -1;
        VDbCompilePerformOp(nullptr, "select 'DIRC' into \x82 from 'PMRC' where 'DILP' = \x82\n", &car, i);
        // Compares a car id with a driver id. The code treats the two as one number here, as it
        // does where SelectAIDriverIfAvailable passes a driver as iCarId.
        if (car == iDriverID) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// AI field

// A random driver not in the race and not locked, other than the one left
// out; -1 when there is none. Candidates past the 32 slots are not kept.
s32 _GetRandomUnselectedDriver(s32 iExcludeDriver) {
    s32 candidates[kCandidateSlots];
    u32 count = 0;
    VDbExprCursor_t cursor = {};
    // A cursor that cannot be declared leaves the count at zero and ends in the same -1 as a field
    // with nobody free.
    if (VDbCompilePerformOp(nullptr,
                            "declare \x8a cursor for select 'DIRD' from 'RVRD' where 'DIRD' != \x82\n",
                            &cursor, iExcludeDriver) == VDB_ERROR_NONE) {
        while (count < kCandidateSlots) {
            // Reset before each fetch, so a fetch that stores nothing gives a driver that
            // DriverAvailable rejects.
            s32 driver = -1;
            if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82\n", &cursor, &driver) !=
                VDB_ERROR_NONE) {
                break;
            }
            if (DriverAvailable(driver)) candidates[count++] = driver;
        }
    }
    VDbSQLDestroyCursor(&cursor);
    // Has to come before the draw, which would otherwise be asked for a range of zero and index an
    // empty list.
    if (count == 0) return -1;
    return candidates[MathGetRandomRange(ThisRandomStream, count)];
}

void _GameManagerSelectAIDriver(s32 iCarId) {
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82 where 'DIRC' = \x82\n",
                        s32(PLAYER_ID_AICAR), iCarId);
    // Fills 'TTSD' in just where it still holds -1, so a value set earlier is kept.
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'TTSD' = \x82 where 'DIRC' = \x82 and 'TTSD' = \x82\n", 2,
                        iCarId, -1);
    if (!flowManager.IsGroupStarted(FLOW_GROUP_CAREER)) return;
    // Career only: make sure the driver has a qualifying time.
    s32 driver = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'PMRC' where 'DIRC' = \x82\n", &driver,
                        iCarId);
    s32 time = -1;
    // Any answer other than "no row" ends the function, a failed query included, so a time that is
    // there is not entered twice.
    if (VDbCompilePerformOp(nullptr,
                            "select 'TPAL' into \x82 from 'SQRD' where 'SRES' = \x82 and 'DIRD' = \x82\n",
                            &time, 0, driver) != VDB_ERROR_NOROWRESOLVE) {
        return;
    }
    // Spaces out the invented times. The offset starts at 100 in GameManagerInit, so with a
    // highest stored time of 5000 the first driver gets 4895 and the next 4890. The new times lie
    // below the maximum and leave it unchanged for the next driver.
    iQualifyOffset += 5;
    s32 slowest = -1;
    if (VDbCompilePerformOp(
            nullptr, "select max('TPAL') into \x82 from 'SQRD' where 'SRES' = \x82 and 'DIRD' != (4321)\n",
            &slowest, 0) == VDB_ERROR_NONE) {
        VDbCompilePerformOp(nullptr,
                            "insert into 'SQRD' set 'SRES' = \x82 and 'DIRD' = \x82 and 'TPAL' = \x82\n", 0,
                            driver, slowest - iQualifyOffset);
    }
}

// Takes a driver into the AI field and counts the car, when the driver is
// free to race; a missing friend or rival, or one a player drives, leaves the
// slot to the draw, so every counted car has a driver.
namespace {
bool SelectAIDriverIfAvailable(s32 driver) {
    if (!DriverAvailable(driver)) return false;
    // Once marked as AI the driver fails DriverAvailable, so a second attempt with the same id is
    // refused and cannot be counted again.
    _GameManagerSelectAIDriver(driver);
    _gmData.numSelectedCars++;
    return true;
}
} // namespace

void _GameManagerSelectAIDrivers(void) {
    // Marks left by an earlier draw would make their drivers unavailable, so they are cleared
    // first.
    ReleaseAICars();
    const s32 players = StoredPlayerCount();
    // Starts one above the player count, matching the extra one in maxSelectedCars. One player in
    // a full field starts at 2 with a maximum of 13, so 11 AI drivers are taken and 12 cars race.
    _gmData.numSelectedCars = s8(players + 1);

    // The players' friends go in ahead of rivals and random drivers. With two players and two AI
    // cars the count goes from 3 to the maximum of 5 here, and nothing is left to draw.
    for (s32 i = 0; i < players; ++i) {
        s32 car = -1;
        VDbCompilePerformOp(nullptr, "select 'DIRC' into \x82 from 'PMRC' where 'DILP' = \x82\n", &car, i);
        s32 mate = -1;
        VDbCompilePerformOp(nullptr, "select 'IAMT' into \x82 from 'PMRC' where 'DIRD' = \x82\n", &mate, car);
        SelectAIDriverIfAvailable(mate);
    }
    if (_gmData.numSelectedCars < _gmData.maxSelectedCars) {
        const bool rival = SelectAIDriverIfAvailable(_GameManager_RivalId);
        // The rival's result is tested last, so that the teammate still gets a place when the
        // rival was refused. They are made friends when both got in.
        if (_gmData.numSelectedCars < _gmData.maxSelectedCars &&
            SelectAIDriverIfAvailable(_GameManager_RivalTeammateId) && rival)
            MakeDriversFriends(_GameManager_RivalId, _GameManager_RivalTeammateId);
    }
    while (_gmData.numSelectedCars < _gmData.maxSelectedCars) {
        // The answer is free to race, so the selection below succeeds and the count grows on each
        // pass, which is what ends the loop.
        const s32 d = _GetRandomUnselectedDriver(-1);
        if (d < 0) break; // nobody left to race
        SelectAIDriverIfAvailable(d);
        s32 t = DbUtilGetDefaultTeammate(d);
        // With the last place gone to d, the default teammate becomes its friend without being
        // entered. If there is room but the teammate is taken or locked, another free driver is
        // drawn in its stead.
        if (_gmData.numSelectedCars < _gmData.maxSelectedCars && !SelectAIDriverIfAvailable(t)) {
            t = _GetRandomUnselectedDriver(-1);
            SelectAIDriverIfAvailable(t);
        }
        MakeDriversFriends(d, t);
    }
}

void _GameSelectAISkins(void) {
    VDbExprCursor_t cars = {};
    VDbCompilePerformOp(nullptr, kAICarCursor, &cars, s32(PLAYER_ID_AICAR), 4);
    for (;;) {
        s32 car = -1;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRC' into \x82\n", &cars, &car) != VDB_ERROR_NONE)
            break;
        // Roughly nine cars in ten take the standard skin. It is written even so, because the
        // entry may still hold another one.
        if (MathGetRandomRange(ThisRandomStream, 100) >= 10) {
            RestoreStandardSkin(car);
            continue;
        }
        VDbExprCursor_t skins = {};
        VDbReturn_t ret = {};
        VDbCompilePerformOp(
            &ret, "declare \x8a cursor for select 'NXTC' from 'KSRC' where 'PTSC' = \x82 and 'DIRC' = \x82\n",
            &skins, 1, car);
        // A car without such skins keeps the skin its entry holds. The row count must be above
        // zero, as it is the range of the draw below.
        if (ret.eError == VDB_ERROR_NONE && ret.rowsAffected > 0) {
            // Moves the cursor to a random row, so that the single fetch after it reads that row
            // and not the first.
            skins.CurrentRow = u16(MathGetRandomRange(ThisRandomStream, ret.rowsAffected));
            s8 skin = 0;
            if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'NXTC' into \x80\n", &skins, &skin) ==
                VDB_ERROR_NONE) {
                VDbCompilePerformOp(nullptr, "update 'PMRC' set 'NTSC' = \x80 where 'DIRC' = \x82\n",
                                    s32(skin), car);
            }
        }
        VDbSQLDestroyCursor(&skins);
    }
    VDbSQLDestroyCursor(&cars);
}

// ---------------------------------------------------------------------------
// Start, reset and shut-down

void GameManagerResetData(u8) {
    RSTransition();
    s8 difficulty = 0;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x80 from 'LPGC'\n", &difficulty);
    _gmData.difficulty = SkillLevelE(difficulty);
    // Also the key for the grime row at the end of this function, so it must be set before that
    // query.
    _gmData.raceLength = 100;
    _gmData.pitMode = PIT_MODE_OFF;
    _gmData.damage = DAMAGE_VISUALONLY;
    _gmData.speedCompensation = COMPENSATION_OFF;

    const RSRaceTypeE type = RSGetRaceType();
    // For any other race type the laps and car counts keep the values they had.
    if (type == RS_RACETYPE_RACE || type == RS_RACETYPE_PRACTICE || type == RS_RACETYPE_QUELLMOOR ||
        type == RS_RACETYPE_DEMO) {
        s32 laps = 0;
        if (type == RS_RACETYPE_RACE || type == RS_RACETYPE_DEMO) {
            VDbCompilePerformOp(
                nullptr,
                "select 'ECAR'.'PALR' into \x82 from 'ECAR' inner join 'FNIG' on 'ECAR'.'DIAR' = "
                "'FNIG'.'DIAR'\n",
                &laps);
        }
        // A race has its full laps, a demo five percent in whole numbers: 200 laps give 10, while
        // 19 give 95 / 100, which is 0 and is raised to 1.
        if (type == RS_RACETYPE_RACE) {
            _gmData.numLaps = s16(laps);
        } else if (type == RS_RACETYPE_DEMO) {
            // A race under 20 laps would give a demo of none, which every car
            // finishes as it crosses the start: at least one lap.
            _gmData.numLaps = s16(laps * 5 / 100 > 0 ? laps * 5 / 100 : 1);
            // Replaces the difficulty read from the database above.
            _gmData.difficulty = SKILLLEVEL_VETERAN;
        } else {
            _gmData.numLaps = 1;
        }
        // Takes off the extra one that the count started with. A count of 13 with one player gives
        // 12 racers, 13 cars and 11 AI drivers. The AI count uses numRacers, so the order matters.
        _gmData.numRacers = s8(_gmData.numSelectedCars - 1);
        _gmData.numCars = _gmData.numSelectedCars;
        _gmData.numAI = s8(_gmData.numRacers - _gmData.numPlayers);
    }

    u16 raceId = 0;
    VDbCompilePerformOp(nullptr, "select 'DIAR' into \x84 from 'FNIG'\n", &raceId);
    // The id stored in 'FNIG' replaces the cached one, and the queries below use it.
    _gmData.uRaceId = raceId;

    const s32 race = raceId;
    VDbCompilePerformOp(nullptr,
                        "select 'T001' into \x86 and 'F001' into \x86 from 'FRTP' where 'DIAR' = \x84\n",
                        &_gmData.tireWear, &_gmData.fuelRate, race);
    VDbCompilePerformOp(nullptr, "select '00SW' into \x86 from 'SWIA' where 'DIAR' = \x84\n",
                        &_gmData.aiWearScale, race);
    VDbCompilePerformOp(nullptr, "select '00SW' into \x86 from 'WTIA' where 'DIAR' = \x84\n",
                        &_gmData.aiTireWearPerLap, race);
    u8 grime = 0;
    VDbCompilePerformOp(nullptr, "select 'TCPG' into \x83 from 'MIRG' where 'NLRS' = \x83\n", &grime,
                        u32(_gmData.raceLength));
    // The stored value is a percentage: 50 becomes 0.5.
    _gmData.fGrimeModifier = f32(grime) * 0.01f;
}

void GameManagerInit(void) {
    // Goes back to 100 for each set-up, or the invented qualifying times would drift further with
    // every race.
    iQualifyOffset = 100;
    RSInit();
    ReadPlayerCounts(&_gmData.numPlayers, &_gmData.numPlayersLocal);
    // GameSetRaceId leaves the cached series alone while the manager is not running, so it is
    // worked out here from the race id.
    _gmData.eSeries = GameGetSeriesFromRaceId(_gmData.uRaceId);
    _gmData.bDidRestart = 0;

    // Done before the AI draw, which looks for the players' entries and their friends.
    if (_GameManager_eGameMode == GAMEMODE_CAREER && _gmData.numPlayers > 0 &&
        !flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE)) {
        DriverSelect(0, CareerMgrGetPlayerCarId(_gmData.eSeries), 0);
    }

    const PlayerConfiguration config = CurrentPlayerConfiguration();
    // One more than the cars, the same extra that the selection count starts with: a two-car race
    // gives 3.
    _gmData.maxSelectedCars = s8(1 + CarsForConfiguration(config));

    HUDManager* hud = HUDManager::GetInstance();
    const s32 players = GameGetNumPlayers();
    // Testing hud in the loop condition skips the clearing when there is no HUD manager.
    for (s32 i = 0; hud && i < players; ++i) {
        hud->DisplayClearMessage(PlayerIdE(i));
    }

    if (ConfigurationHasAI(config)) {
        _GameManagerSelectAIDrivers();
        _GameSelectAISkins();
    } else {
        // Without a draw the count is set by hand, because GameManagerResetData derives the racers
        // from it: two players give 3, then 2 racers and no AI.
        _gmData.numSelectedCars = _gmData.maxSelectedCars;
    }

    GameManagerResetData(0);
    if (_GameManager_eGameMode == GAMEMODE_DEMO) {
        RSStartRaceType(RS_RACETYPE_DEMO);
        RSTransition();
        // The first reset ran before the race type was a demo, so laps and difficulty have to be
        // worked out again.
        GameManagerResetData(0);
    }
    // Skipped in just one case, a career race whose sessions do not include qualifying.
    if (!(_GameManager_eGameMode == GAMEMODE_CAREER && !(_GameManager_uRaceSessions & RACESESSION_QUALIFY))) {
        QualifyInit(_gmData.numSelectedCars);
    }

    // Every entry takes player 0's row, as the shipped game does.
    for (s32 i = 0; i < MAX_PLAYERS; ++i) {
        u8 shake = 0;
        VDbCompilePerformOp(nullptr, "select 'SCDS' into \x83 from 'SIDC' where 'DILP' = 0\n", &shake);
        _gmData.bCameraShake[i] = shake;
    }
    // Comes last, once the values the getters will answer from are in place.
    _gmInit = true;
}

void GameManagerShutdown(void) {
    VDbExprCursor_t cars = {};
    // The cars are found by their AI mark, so their skins are put back before ReleaseAICars below
    // removes it.
    VDbCompilePerformOp(nullptr, kAICarCursor, &cars, s32(PLAYER_ID_AICAR), 4);
    for (;;) {
        s32 car = -1;
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRC' into \x82\n", &cars, &car) != VDB_ERROR_NONE)
            break;
        RestoreStandardSkin(car);
    }
    VDbSQLDestroyCursor(&cars);
    ReleaseAICars();
    RSShutdown();
    _gmInit = false;
    _GameManager_uRaceSessions = 0;
}

void GameManagerStopRace(void) {
    GlibSyncFrame();
    // Cleared before the group is stopped, so that code run by the stop finds no current race
    // stage.
    g_eCurrentRaceStage = RS_RACESTAGE_INVALID;
    flowManager.StopGroup(FLOW_GROUP_RACE);
}

// ---------------------------------------------------------------------------
// Race id, series and rivals

SeriesE GameGetSeriesFromRaceId(u16 uRaceId) {
    // Remains the answer when the query stores nothing for the id.
    s32 series = SERIES_INVALID;
    VDbCompilePerformOp(nullptr, "select 'SRES' into \x82 from 'ECAR' where 'DIAR' = \x84\n", &series,
                        u32(uRaceId));
    return SeriesE(series);
}

void GameSetRaceId(u16 uRaceId) {
    u8 track = 0;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x83 from 'ECAR' where 'DIAR' = \x84\n", &track,
                        u32(uRaceId));
    // The track is copied beside the race id, so both columns of 'FNIG' must change together.
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'DIAR' = \x84 and 'DIRT' = \x83\n", u32(uRaceId),
                        u32(track));
    _gmData.uRaceId = uRaceId;

    SeasonAppointmentT appt = {};
    switch (_GameManager_eGameMode) {
    case GAMEMODE_QUICKRACE:
        _GameManager_uRaceSessions = RACESESSION_RACE;
        break;
    case GAMEMODE_CAREER:
    case GAMEMODE_CHASE:
        // Career and chase races take their sessions from the current appointment in the calendar.
        SeasonMgrGetCurrentAppt(&appt);
        _GameManager_uRaceSessions = appt.uRaceSessions;
        break;
    case GAMEMODE_SEASON: {
        SeasonMgrGetCurrentAppt(&appt);
        _GameManager_uRaceSessions = appt.uRaceSessions;
        // Counts the qualifying times of players 0 and 1. It decides below whether the stored
        // times are kept.
        u8 playerRows = 0;
        VDbCompilePerformOp(
            nullptr,
            "select count(*) into \x83 from 'SQRD' inner join 'PMRC' on 'SQRD'.'DIRD' = 'PMRC'.'DIRD' "
            "where 'PMRC'.'DILP' = \x82 or 'PMRC'.'DILP' = \x82\n",
            &playerRows, 0, 1);
        VDbExprCursor_t cursor = {};
        VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'SQRD'.'DIRD' and 'SQRD'.'SRES' from 'SQRD' inner join "
            "'PMRC' on 'PMRC'.'DIRD' = 'SQRD'.'DIRD' inner join 'SRAC' on 'PMRC'.'DIRC' = "
            "'SRAC'.'DIRC' where 'SRAC'.'PYTC' == \x82 and 'PMRC'.'DILP' == \x82 or 'PMRC'.'DILP' "
            "== \x82\n",
            &cursor, 3, -1, -2);
        for (;;) {
            s32 driver = -1, series = -1;
            if (VDbCompilePerformOp(nullptr,
                                    "fetch from \x8a 'SQRD'.'DIRD' into \x82 and 'SQRD'.'SRES' into \x82\n",
                                    &cursor, &driver, &series) != VDB_ERROR_NONE) {
                break;
            }
            // Removes the stored time of an entry that no player drives. Both driver and series
            // are given, so the driver's times in other series stay.
            VDbCompilePerformOp(nullptr, "delete from 'SQRD' where 'DIRD' = \x82 and 'SRES' = \x82\n", driver,
                                series);
        }
        VDbSQLDestroyCursor(&cursor);
        if (playerRows != 0) {
            // The players already have times, so the two lowest session bits are dropped: 0x7
            // becomes 0x4. Without such times the bits stay and the whole table is emptied
            // instead.
            _GameManager_uRaceSessions &= 0xFFFC;
        } else {
            VDbCompilePerformOp(nullptr, "delete from 'SQRD'\n");
        }
        break;
    }
    default:
        _GameManager_uRaceSessions = RACESESSION_RACE;
        break;
    }

    const SeriesE series = GameGetSeriesFromRaceId(uRaceId);
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'SRES' = \x82\n", s32(series));
    bUseNewGenCar = series == SERIES_VELTRA;
    // Before the race flow starts the cached series is not used; GameManagerInit fills it then.
    if (_gmInit) _gmData.eSeries = series;
    BakeableCarC::SetSeriesAll(series);
}

void GameManagerSelectRivals(void) {
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) {
        const s32 team = ChampionshipGetRivalTeam();
        VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'MAET' where 'DIMT' = \x82\n",
                            &_GameManager_RivalId, team);
        // The same query again, leaving out the driver just found, gives the other one of the
        // team. It depends on the first query having run.
        VDbCompilePerformOp(nullptr,
                            "select 'DIRD' into \x82 from 'MAET' where 'DIMT' = \x82 and 'DIRD' != \x82\n",
                            &_GameManager_RivalTeammateId, team, _GameManager_RivalId);
        return;
    }
    // Decides two things below: whether the players' friends are held back, and whether the
    // track's owners are checked before they become rivals.
    const EventTypeE eventType = CurrentEventType();
    const bool scoreEvent = eventType == EVENTTYPE_BESTLAP || eventType == EVENTTYPE_BESTLAP_REVERSE ||
                            eventType == EVENTTYPE_COLLECTION || eventType == EVENTTYPE_COLLECTION_REVERSE ||
                            eventType == EVENTTYPE_TIMEDCOLLECTION ||
                            eventType == EVENTTYPE_TIMEDCOLLECTION_REVERSE;
    if (!scoreEvent) {
        // The players' friends are taken out of the choice for a while; a
        // friend another player drives keeps its car, since every car taken
        // out is put back as nobody's.
        for (s32 i = 0; i < MAX_PLAYERS; ++i) {
            s32 mate = -1;
            if (VDbCompilePerformOp(nullptr, "select 'IAMT' into \x82 from 'PMRC' where 'DILP' = \x82\n",
                                    &mate, i) == VDB_ERROR_NONE) {
                // The condition on 'DILP' marks a friend as AI just when nobody has the car.
                // DriverAvailable then refuses it as a rival until ReleaseAICars at the end clears
                // the mark.
                VDbCompilePerformOp(nullptr,
                                    "update 'PMRC' set 'DILP' = \x82 where 'DIRD' = \x82 and 'DILP' = \x82\n",
                                    s32(PLAYER_ID_AICAR), mate, s32(PLAYER_ID_INVALID));
            }
        }
    }
    s32 primary = -1, secondary = -1;
    DbUtilGetOwnersForTrack(DbUtilTrackOfRace(_gmData.uRaceId), primary, secondary);
    if (eventType == EVENTTYPE_RACE || eventType == EVENTTYPE_RACE_REVERSE) {
        // In a race the rival is the track's first owner if free, else the second, else a random
        // driver, or -1 when nobody is left.
        if (DriverAvailable(primary)) {
            _GameManager_RivalId = primary;
        } else if (DriverAvailable(secondary)) {
            _GameManager_RivalId = secondary;
        } else {
            _GameManager_RivalId = _GetRandomUnselectedDriver(-1);
        }
        const s32 mate = DbUtilGetDefaultTeammate(_GameManager_RivalId);
        // The rival is not marked as taken yet, so it has to be left out of the draw by id, or it
        // could become its own teammate.
        _GameManager_RivalTeammateId =
            DriverAvailable(mate) ? mate : _GetRandomUnselectedDriver(_GameManager_RivalId);
    } else {
        // These are taken unchecked, since SelectAIDriverIfAvailable tests them when the field is
        // filled.
        _GameManager_RivalId = primary;
        _GameManager_RivalTeammateId = secondary;
    }
    ReleaseAICars();
}

void GameStartQuickRace(u8 uNumPlayers, u8 uNumPlayersLocal) {
    s32 players = uNumPlayers;
    // A count of zero means keep the stored one; the local count is written as given.
    if (players == 0) players = StoredPlayerCount();
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x83 and 'LLPN' = \x83\n", u32(u8(players)),
                        u32(uNumPlayersLocal));
    // Calling this while the quick race group runs updates the counts without starting it a second
    // time.
    if (!flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE)) {
        flowManager.StartGroup(FLOW_GROUP_QUICKRACE, -1);
    }
}

void GameManagerUseGameplaySettings(void) {
    VDbCompilePerformOp(nullptr, "delete from 'LPGC'\n");
    VDbCompilePerformOp(nullptr, "delete from 'SIAC'\n");
    // Refills the table emptied above. It must come before the skill is read, and this whole
    // function before GameManagerResetData, which reads the difficulty from the same table.
    VDbCompilePerformOp(nullptr, "insert into 'LPGC' * select * from 'PPGS'\n");
    s32 skill = 0;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'LPGC'\n", &skill);
    s32 fw = 0, ga = 0, ed = 0, sp = 0;
    // The skill picks one row of four AI values in 'SIAD'. They start at zero, so a level without
    // a row that stores nothing writes zeros to 'SIAC'.
    VDbCompilePerformOp(
        nullptr,
        "select 'IAFW' into \x82 and 'IAGA' into \x82 and 'IAED' into \x82 and 'IASP' into \x82 from "
        "'SIAD' where 'LVLS' = \x82\n",
        &fw, &ga, &ed, &sp, skill);
    VDbCompilePerformOp(
        nullptr,
        "insert into 'SIAC' set 'IAFW' = \x82 and 'IAGA' = \x82 and 'IAED' = \x82 and 'IASP' = \x82\n", fw,
        ga, ed, sp);
}
