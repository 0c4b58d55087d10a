// Game manager: the settings of the race about to run or running, and the
// enumerations the whole game shares for modes, series, skill and events.
#pragma once

#include "types.h"

// Declares one shared record of race settings, the enumerations that give its fields meaning, and
// the free functions through which other code sets up, queries and stops a race. Several
// enumerations keep -1 for "invalid" and start their real values at 0, so a zeroed record reads as
// valid choices, such as rookie skill and pit mode off, rather than as unset. The enumerations fix
// their underlying type, which keeps the size of the fields that use them explicit.
enum GameModeE : s32 {
    GAMEMODE_INVALID = -1,
    GAMEMODE_QUICKRACE = 0,
    GAMEMODE_SEASON = 1,
    GAMEMODE_CAREER = 2,
    GAMEMODE_DEMO = 3,
    GAMEMODE_SPEEDZONE = 5,
    GAMEMODE_PROLOGUE = 6,
    GAMEMODE_CHASE = 7,
    GAMEMODE_NOCONTACT = 8,
    GAMEMODE_MAX = 9,
};

// SERIES_FIRST and SERIES_LAST are aliases for an inclusive range, so a loop runs while the value
// is <= SERIES_LAST. A series added at the end must move SERIES_LAST too.
enum SeriesE : s32 {
    SERIES_INVALID = -1,
    SERIES_VELTRA = 0, // the top series
    SERIES_HARLO = 1,
    SERIES_TOLMARKER = 2, // trucks
    SERIES_MODIFIED = 3,
    SERIES_PRODUCTION = 4,
    SERIES_FIRST = 0,
    SERIES_LAST = 4,
};

enum SkillLevelE : s32 {
    SKILLLEVEL_INVALID = -1,
    SKILLLEVEL_ROOKIE = 0,
    SKILLLEVEL_VETERAN = 1,
    SKILLLEVEL_LEGEND = 2,
};

// Forward events are even and the reverse form is the next odd value: COLLECTION is 6,
// COLLECTION_REVERSE is 7. Insert new events in pairs to keep this, and raise EVENTTYPE_MAX, which
// is one past the last.
enum EventTypeE : s32 {
    EVENTTYPE_INVALID = -1,
    EVENTTYPE_FIRST = 0,
    EVENTTYPE_RACE = 0,
    EVENTTYPE_RACE_REVERSE = 1,
    EVENTTYPE_BESTLAP = 2,
    EVENTTYPE_BESTLAP_REVERSE = 3,
    EVENTTYPE_TEAMBESTLAP = 4,
    EVENTTYPE_TEAMBESTLAP_REVERSE = 5,
    EVENTTYPE_COLLECTION = 6,
    EVENTTYPE_COLLECTION_REVERSE = 7,
    EVENTTYPE_TIMEDCOLLECTION = 8,
    EVENTTYPE_TIMEDCOLLECTION_REVERSE = 9,
    EVENTTYPE_SHOWDOWN = 10,
    EVENTTYPE_SHOWDOWN_REVERSE = 11,
    EVENTTYPE_MAX = 12,
};

// Only 0 to 3 can index per-player arrays. Unlike in the other enumerations, -1 means an AI car
// here and -2 is the invalid value.
enum PlayerIdE : s32 {
    PLAYER_ID_SHOWDOWN = -3,
    PLAYER_ID_INVALID = -2,
    PLAYER_ID_AICAR = -1,
    PLAYER_ID_ONE = 0,
    PLAYER_ID_TWO = 1,
    PLAYER_ID_THREE = 2,
    PLAYER_ID_FOUR = 3,
};

enum : s32 { MAX_PLAYERS = 4 };

enum PitModeE : s32 { PIT_MODE_OFF = 0, PIT_MODE_NORMAL = 1 };
enum DamageE : s32 { DAMAGE_VISUALONLY = 0, DAMAGE_NORMAL = 1, DAMAGE_NUM_TYPES = 2 };
enum SpeedCompensationE : s32 { COMPENSATION_OFF = 0, COMPENSATION_ON = 1 };

// Sessions of a race weekend, as bits of the session mask.
enum RaceSessionE : u16 {
    // Combine with | and test with &: practice plus race is 0x21, which equals no single
    // enumerator.
    RACESESSION_PRACTICE = 0x1,
    RACESESSION_QUALIFY = 0x2,
    RACESESSION_RACE = 0x20,
};

struct GameManagerData {
    s8 numPlayers;
    s8 numPlayersLocal;
    s8 numAI;
    s8 numRacers;
    s8 numCars; // the racers and the pace car
    s16 numLaps;
    s16 iTotalLaps;
    s8 maxSelectedCars;
    s8 numSelectedCars; // counting one for the pace car
    u8 bDidRestart;
    SkillLevelE difficulty;
    u16 uRaceId;
    u8 raceLength;
    PitModeE pitMode;
    DamageE damage;
    SpeedCompensationE speedCompensation;
    f32 tireWear;
    f32 fuelRate;
    f32 aiWearScale;
    f32 aiTireWearPerLap;
    f32 aiFuelWearPerLap;
    f32 fGrimeModifier;
    // Indexed by player, 0 to MAX_PLAYERS - 1; PLAYER_ID_AICAR (-1) would fall outside the array.
    u8 bCameraShake[MAX_PLAYERS];
    SeriesE eSeries;
};

// One car more than racers, for the pace car, so the two limits must change together.
enum : s32 {
    GAME_MAX_RACERS = 12,
    GAME_MAX_CARS = 13,
};

extern GameManagerData _gmData;
extern bool bUseNewGenCar;
extern s32 iQualifyOffset;

// Getters: the player counts and series read the database until the race
// flow starts, the record afterwards.
s32 GameGetNumPlayers(void);
s32 GameGetNumPlayersLocal(void);
SeriesE GameGetActiveSeries(void);

s32 GameGetNumAI(void);
s32 GameGetNumRacers(void);
s32 GameGetNumCars(void);
s32 GameGetNumLaps(void);
SkillLevelE GameGetDifficultySetting(void);
u16 GameGetRaceId(void);
u8 GameGetRaceLength(void);
PitModeE GameGetPitMode(void);
DamageE GameGetDamageSetting(void);
bool GameIsCameraShakeEnabled(s8 player);
u16 GameGetRaceSessions(void);
GameModeE GameGetGameMode(void);
void GameSetGameMode(GameModeE eMode);
bool GameIsStarted(void);
void GameSetRestart(u8 bRestart);
void GameManagerGetRivals(s32& rival, s32& rivalTeammate);

bool GameManagerAICarsPresent(void);
bool GameIsOnline(void);
bool GameIsOnlineServer(void);
bool GameIsOnlineClient(void);
f32 GameGetAITireWearPerLap(void);

void GameManagerInit(void);
void GameManagerShutdown(void);
void GameManagerResetData(u8 bUnused);
void GameManagerStopRace(void);
// The id is unsigned, so -1 would arrive as 65535.
void GameSetRaceId(u16 uRaceId);
SeriesE GameGetSeriesFromRaceId(u16 uRaceId);
void GameManagerSelectRivals(void);
void GameStartQuickRace(u8 uNumPlayers, u8 uNumPlayersLocal);
void GameManagerUseGameplaySettings(void);

bool DriverHasFriend(s32 iDriver);
s32 DriverGetFriend(s32 iDriver);
void MakeDriversFriends(s32 iDriver1, s32 iDriver2);
bool DriverIsPlayer(s32 iDriverID);

// Module internals, for tests.
s32 _GetRandomUnselectedDriver(s32 iExcludeDriver);
void _GameManagerSelectAIDrivers(void);
void _GameManagerSelectAIDriver(s32 iCarId);
void _GameSelectAISkins(void);
