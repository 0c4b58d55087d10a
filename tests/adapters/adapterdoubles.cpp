// Recording doubles of the game services the script adapters call (see
// adapterdoubles.h).
#include "adapterdoubles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HomeMenu.h"
#include "memorycard/ProfileManager.h"
#include "nflowgroups/fgrace.h"
#include "player/player.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/TimedCollectionEvent.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/raceweekend.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "render/senseofspeed.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"
#include "stylepoints/StylePointsManager.h"
#include "unlock/unlock.h"
#include "vdbimage.h"

// The one state behind the doubles: tests set the answers in it before calling an adapter and read
// the log afterwards.
AdapterDoubles g_Adapt;

namespace {
// An entry is the call's name followed by its arguments, each after one blank. Tests compare these
// strings, so a changed name or order breaks them.
void Log(const std::string& s) {
    g_Adapt.log.push_back(s);
}
// Taking s32 makes u8 arguments print as numbers, not as characters, and bools as 0 or 1.
std::string N(s32 v) {
    return std::to_string(v);
}
bool Has(const std::vector<s32>& v, s32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
} // namespace

// Puts back the default answers and empties the log. State kept outside g_Adapt stays as it was,
// such as the cars, the event manager's type and the best lap to beat; the cars have
// AdapterDoublesResetCars.
void AdapterDoubles::Reset() {
    *this = AdapterDoubles();
}

// Gives the entries that start with prefix, in call order. "UnlockAll" finds the three calls for
// tracks, drivers and events. "NSndFXPlayDriverSpeech" also finds the player channel variant,
// unless a blank is added at its end. An empty prefix gives the whole log.
std::vector<std::string> AdapterDoubles::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// ---------------------------------------------------------------- game manager, players

void DriverRequest(s32 player, s32 car, s32 skin) {
    Log("DriverRequest " + N(player) + " " + N(car) + " " + N(skin));
}
void DriverSelect(s32 player, s32 car, s32 skin) {
    Log("DriverSelect " + N(player) + " " + N(car) + " " + N(skin));
}
void MakeDriversFriends(s32 a, s32 b) {
    Log("MakeDriversFriends " + N(a) + " " + N(b));
}
void GameStartQuickRace(u8 players, u8 local) {
    Log("GameStartQuickRace " + N(players) + " " + N(local));
}
void GameSetRaceId(u16 race) {
    Log("GameSetRaceId " + N(race));
}
// Picks nobody: GameManagerGetRivals goes on giving the pair the test has set.
void GameManagerSelectRivals(void) {
    Log("GameManagerSelectRivals");
}
void GameManagerGetRivals(s32& rival, s32& mate) {
    rival = g_Adapt.rival;
    mate = g_Adapt.rivalMate;
}
void GameSetGameMode(GameModeE mode) {
    Log("GameSetGameMode " + N(mode));
}
s32 GameGetNumPlayers(void) {
    return g_Adapt.numPlayers;
}
s32 GameGetNumRacers(void) {
    return g_Adapt.numRacers;
}

// ---------------------------------------------------------------- unlocks, trophies

bool UnlockIsDriverLocked(s32 id) {
    return Has(g_Adapt.lockedDrivers, id);
}
bool UnlockIsTrackLocked(s32 id) {
    return Has(g_Adapt.lockedTracks, id);
}
bool UnlockIsEventLocked(EventTypeE type) {
    return Has(g_Adapt.lockedEvents, type);
}
bool UnlockIsReverseLocked(void) {
    return g_Adapt.reverseLocked;
}
// Records the call and succeeds, but leaves lockedDrivers alone, so the driver still counts as
// locked afterwards.
VDbErrorE UnlockDriver(s32 id) {
    Log("UnlockDriver " + N(id));
    return VDB_ERROR_NONE;
}
void UnlockTrophy(AchievementE id) {
    Log("UnlockTrophy " + N(id));
}
VDbErrorE UnlockAllTracks(void) {
    Log("UnlockAllTracks");
    return VDB_ERROR_NONE;
}
VDbErrorE UnlockAllDrivers(void) {
    Log("UnlockAllDrivers");
    return VDB_ERROR_NONE;
}
VDbErrorE UnlockAllEvents(void) {
    Log("UnlockAllEvents");
    return VDB_ERROR_NONE;
}
StylePointsManagerC* StylePointsManagerC::s_pInstance = nullptr;
// Answers from the achieved list, which UnlockTrophy does not add to.
bool StylePointsManagerC::TrophyHasBeenAchieved(AchievementE id) {
    return Has(g_Adapt.achieved, id);
}

// ---------------------------------------------------------------- events and leaderboards

namespace {
EventManager s_events;
}
// Set from program start, so adapters find a manager without any setup.
EventManager* EventManager::sEventManagerInstance = &s_events;
void EventManager::SetEventType(EventTypeE type) {
    Log("SetEventType " + N(type));
    mEventType = type;
}
// Types come in pairs, the even one normal and the odd one after it reversed: 4 becomes 5, and 5
// stays 5. A negative type is left alone. The call is logged even when nothing changes.
void EventManager::SetEventDirectionToReverse() {
    Log("SetEventDirectionToReverse");
    if (mEventType >= 0 && !(mEventType & 1)) mEventType = EventTypeE(mEventType + 1);
}
// The way back: 5 becomes 4, and an even or negative type stays.
void EventManager::SetEventDirectionToNormal() {
    Log("SetEventDirectionToNormal");
    if (mEventType >= 0 && (mEventType & 1)) mEventType = EventTypeE(mEventType - 1);
}
void EventManager::DeterminePlayerConfiguration() {
    Log("DeterminePlayerConfiguration");
}

// The base class gets neutral bodies so that the event classes link. Ids come back as -1 for
// nobody, scores and times as 0.
BaseEvent::~BaseEvent() {}
void BaseEvent::InitUI() {}
void BaseEvent::Reset() {}
void BaseEvent::PerFrameProcess(Car_t*) {}
void BaseEvent::PerLapProcess(Car_t*) {}
void BaseEvent::Shutdown() {}
void BaseEvent::GetPostRaceResultString(Car_t*, char*) {}
f32 BaseEvent::GetTimeLimit() {
    return 0.0f;
}
Car_t* BaseEvent::GetLeadingCar() {
    return nullptr;
}
void BaseEvent::GenerateLeaderboard() {}
s32 BaseEvent::GetDriverIdFromLeaderboard(s32) {
    return -1;
}
s32 BaseEvent::GetDriverScoreFromLeaderboard(s32) {
    return 0;
}
s32 BaseEvent::GetPlayerIdFromLeaderboard(s32) {
    return -1;
}
s32 BaseEvent::GetFinishedFromLeaderboard(s32) {
    return 0;
}
// Eight rows are reported however many the test has filled in; Row answers for the places beyond
// those.
s32 BaseEvent::GetNumLeaderboardRows() {
    return 8;
}

namespace {
// Looks up a place counted from 0. A negative place or one past the list gives the fixed kNone row
// instead of null, so the getters below can read a field without a check. With two rows, place 2
// gives kNone. The result points into the vector and holds until that changes.
const LeaderRow* Row(const std::vector<LeaderRow>& v, s32 place) {
    static const LeaderRow kNone{-1, -1.0f, 0, -1, 0, 0};
    return place >= 0 && place < s32(v.size()) ? &v[place] : &kNone;
}
} // namespace

// These are static members outside g_Adapt, so a test that sets them has to put them back itself.
f32 BestLapEvent::mTimeToBeat = 0.0f;
s32 BestLapEvent::mDriverToBeat = -1;
s32 BestLapEvent::GetDriverIdInPlace(s32 p) {
    return Row(g_Adapt.bestLap, p)->driver;
}
f32 BestLapEvent::GetDriverScoreInPlace(s32 p) {
    return Row(g_Adapt.bestLap, p)->lapScore;
}
s32 BestLapEvent::GetDriverPlayerInPlace(s32 p) {
    return Row(g_Adapt.bestLap, p)->player;
}
u8 BestLapEvent::GetDriverFinishedInPlace(s32 p) {
    return Row(g_Adapt.bestLap, p)->finished;
}
u8 BestLapEvent::GetDriverQualifiedInPlace(s32 p) {
    return Row(g_Adapt.bestLap, p)->qualified;
}
u8 BestLapEvent::GetBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, f32& time,
                                  s32& holder) {
    Log("GetBestLapByType " + N(type) + " " + N(track) + " " + N(reverse) + " " + N(difficulty));
    // Without a record the result is 0 and time and holder keep the caller's values, so a caller
    // has to look at the result first. The query is logged either way.
    if (!g_Adapt.topExists) return 0;
    time = g_Adapt.topTime;
    holder = g_Adapt.topHolder;
    return 1;
}
// Gives the same record as the driver version, so the log's name is what tells the two apart.
u8 BestLapEvent::GetTeamBestLapByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                      f32& time, s32& holder) {
    Log("GetTeamBestLapByType " + N(type) + " " + N(track) + " " + N(reverse) + " " + N(difficulty));
    if (!g_Adapt.topExists) return 0;
    time = g_Adapt.topTime;
    holder = g_Adapt.topHolder;
    return 1;
}
// Reads the whole-number score of a row, where the best lap getters read lapScore.
s32 CollectionEvent::GetDriverIdInPlace(s32 p) {
    return Row(g_Adapt.collection, p)->driver;
}
s32 CollectionEvent::GetDriverScoreInPlace(s32 p) {
    return Row(g_Adapt.collection, p)->score;
}
s32 CollectionEvent::GetDriverPlayerInPlace(s32 p) {
    return Row(g_Adapt.collection, p)->player;
}
u8 CollectionEvent::GetDriverFinishedInPlace(s32 p) {
    return Row(g_Adapt.collection, p)->finished;
}
u8 CollectionEvent::GetDriverQualifiedInPlace(s32 p) {
    return Row(g_Adapt.collection, p)->qualified;
}
// Has no result to say whether a record exists, so it fills in both values without asking
// topExists.
void CollectionEvent::GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                        s32& score, s32& holder) {
    Log("CollectionTop " + N(type) + " " + N(track) + " " + N(reverse) + " " + N(difficulty));
    score = g_Adapt.topScore;
    holder = g_Adapt.topHolder;
}
void TimedCollectionEvent::GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty,
                                             s32& score, s32& holder) {
    Log("TimedCollectionTop " + N(type) + " " + N(track) + " " + N(reverse) + " " + N(difficulty));
    // One more than CollectionEvent gives, for score and holder alike, so a value shows which
    // class was asked: a topScore of 500 comes back as 501 here.
    score = g_Adapt.topScore + 1;
    holder = g_Adapt.topHolder + 1;
}

// ---------------------------------------------------------------- teams, cars, race monitor

namespace {
TeamManager s_teams;
// Side tables with one entry per car, which AdapterDoublesResetCars links to the car of the same
// index.
CarInfo_t s_info[CAR_MAX_CARS];
CarPlayerInfo_t s_playerInfo[CAR_MAX_CARS];
CarTeamInfo_t s_teamInfo[CAR_MAX_CARS];
char s_first[CAR_MAX_CARS][16], s_last[CAR_MAX_CARS][16];
} // namespace
TeamManager* TeamManager::GetInstance() {
    return &s_teams;
}
Car_t* TeamManager::GetTeammate(const Car_t* car) {
    // Cars pair up: 0 with 1, 2 with 3, ...
    const u32 i = car->carIndex ^ 1u;
    return i < u32(CAR_MAX_CARS) ? &cars[i] : nullptr;
}

// Has to be set up by AdapterDoublesResetCars before use, since that call fills in the indices,
// the links to the side tables and the names.
Car_t cars[CAR_MAX_CARS];

void AdapterDoublesResetCars() {
    for (s32 i = 0; i < CAR_MAX_CARS; ++i) {
        Car_t& c = cars[i];
        // This wipes the links and the index as well, so they are set again below.
        c = Car_t{};
        s_info[i] = CarInfo_t{};
        s_playerInfo[i] = CarPlayerInfo_t{};
        s_teamInfo[i] = CarTeamInfo_t{};
        s_teamInfo[i].eBehavior = AIBehaviourE(1);
        c.carIndex = u32(i);
        c.pInfo = &s_info[i];
        c.pPlayerInfo = &s_playerInfo[i];
        c.pTeamInfo = &s_teamInfo[i];
        // Car 0 is the one local player, with player id 0; the others have -1 and no valid owner.
        c.db.playerId = s8(i == 0 ? 0 : -1);
        c.db.owner = i == 0 ? CAR_OWNER_LOCAL : CAR_OWNER_INVALID;
        // Names carry the car's index, so car 3 is "F3" "L3" and a mixed-up car shows in the text.
        std::snprintf(s_first[i], sizeof(s_first[i]), "F%d", int(i));
        std::snprintf(s_last[i], sizeof(s_last[i]), "L%d", int(i));
    }
}
// Lets a test read or change a car's team info directly. The index is not checked, so it must be
// below CAR_MAX_CARS.
CarTeamInfo_t* AdapterDoublesTeamInfo(s32 car) {
    return &s_teamInfo[car];
}
s32 CarGetDriverID(Car_t* car) {
    // The offset keeps driver ids apart from car indices: car 2 has driver 102.
    return 100 + s32(car->carIndex);
}
const char* CarGetDriverFirstName(Car_t* car) {
    return s_first[car->carIndex];
}
const char* CarGetDriverLastName(Car_t* car) {
    return s_last[car->carIndex];
}
Car_t* RMOGetCarByPosition(u8 position) {
    // raceOrder holds car indices by position from 0. With {3, 0}, position 0 gives car 3, and
    // position 2 gives null.
    return position < g_Adapt.raceOrder.size() ? &cars[g_Adapt.raceOrder[position]] : nullptr;
}
f32 RMOGetLapNTime(s32 car, s32 lap) {
    Log("RMOGetLapNTime " + N(car) + " " + N(lap));
    // The time follows from the lap alone, so lap 2 takes 62 seconds for any car.
    return 60.0f + f32(lap);
}
s16 RMOGetFastestLapNum(s32) {
    // A fixed answer, not worked out from the lap times: asking for that lap's time gives 63.
    return 3;
}

// ---------------------------------------------------------------- championship

void ChampionshipSetSeries(ChampionshipE series) {
    Log("ChampionshipSetSeries " + N(series));
    // Kept as well as logged, so the name and id getters below follow the series set last.
    g_Adapt.series = series;
}
void ChampionshipGetSeriesName(char* name, u32 size) {
    // A negative series gives the invalid name. snprintf cuts the text to the caller's size and
    // ends it with a zero.
    std::snprintf(name, size, "%s", g_Adapt.series < 0 ? "INVALID SERIES" : "Series");
}
ChampionshipE ChampionshipGetSeriesID(void) {
    return ChampionshipE(g_Adapt.series);
}
EventTypeE ChampionshipGetEventType(s32 index) {
    // Even numbers are the normal direction in EventManager's pairs: event 2 has type 4.
    return EventTypeE(index * 2);
}
const char* ChampionshipGetEventName(s32 index) {
    // Four events, so index must be 0 to 3. The second name holds a single byte outside ASCII, so
    // a caller's handling of such text shows.
    static const char* const kNames[] = {"Opener", "Caf\xe9 Cup", "Third", "Boss"};
    return kNames[index];
}
s32 ChampionshipGetEventRaceID(s32 index) {
    return 5 * index;
}
s32 ChampionshipGetEventTargetScore(s32 index) {
    Log("ChampionshipGetEventTargetScore " + N(index));
    return g_Adapt.targetScore;
}
s32 ChampionshipGetActiveEventIndex(void) {
    return g_Adapt.activeEvent;
}
bool ChampionshipIsEventComplete(s32 index) {
    // Read without a range check, so the index must lie within the array.
    return g_Adapt.eventComplete[index];
}
void ChampionshipSelectEvent(s32 index) {
    Log("ChampionshipSelectEvent " + N(index));
}
void ChampionshipStartEvent(s32 index) {
    Log("ChampionshipStartEvent " + N(index));
}
void ChampionshipUnlockAllSeries(void) {
    // Works on the database instead of the log, so a test sees its effect in the table's rows.
    VDbCompilePerformOp(nullptr, "update 'RSHC' set 'LUIT' = 1\n");
}

// ---------------------------------------------------------------- database helpers

VDbErrorE DbGetEnumDisplay(u32 tableRef, s32 value, char* out) {
    // Emptied first, so an unknown table leaves the caller with an empty string and not old text.
    out[0] = 0;
    if (tableRef != DbUtilRefFromCode("TVEE")) return VDB_ERROR_BADARGUMENT;
    // The two arguments follow the order of the query: out receives the selected column, value
    // picks the row.
    return VDbCompilePerformOp(nullptr, "select 'SIDE' into \x88 from 'TVEE' where 'LAVE' = \x82\n", out,
                               value);
}

// The credits entry of the secondary database, from the sample data's text.
VDbErrorE DbUtilLoadSecondaryDB(u8 index) {
    // The index is logged and has no part in choosing the file: the credits are loaded for any
    // value.
    Log("DbUtilLoadSecondaryDB " + N(index));
    std::ifstream in(std::string(DATA_DIR) + "/gmodedb/00_credits.vdb");
    // The extra brackets round the first iterator are needed; without them this line would declare
    // a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vdbtool::Database db;
    vdbtool::Bytes image;
    std::string err;
    // The image is built just when the text has parsed. Either failure gives the same error code,
    // and the message in err is dropped.
    if (!vdbtool::ParseText(text, &db, &err) || !vdbtool::BuildImage(db, &image, &err))
        return VDB_ERROR_BADARGUMENT;
    return VDbExtLoadFromMemory(DB_GAME, image.data(), u32(image.size()), VDB_LOADTYPE_TABLEREPLACE);
}
void DbUtilsRefreshControllerSettings(void) {
    Log("DbUtilsRefreshControllerSettings");
}

// ---------------------------------------------------------------- profiles

ProfileManager::ProfileManager() {}
ProfileManager::~ProfileManager() {}
// The object holds no test state of its own; the answers are in g_Adapt, so Reset covers the
// profiles too.
ProfileManager* ProfileManager::GetInstance() {
    static ProfileManager s_pm;
    return &s_pm;
}
s32 ProfileManager::CheckSaveData() {
    return g_Adapt.saveStatus;
}
void ProfileManager::CreateNewSaveData() {
    Log("CreateNewSaveData");
}
void ProfileManager::DeleteSaveData() {
    Log("DeleteSaveData");
}
void ProfileManager::RepairSaveData() {
    Log("RepairSaveData");
}
u8 ProfileManager::IsProfileDamaged(s32 slot) {
    // A slot outside 0 to 3 counts as undamaged and never reaches the array.
    return slot >= 0 && slot < 4 && g_Adapt.damaged[slot];
}
void ProfileManager::FormatDamage(s32 slot, char* out, u32 len) {
    // Slots count from 0 but are shown from 1, so slot 0 reads "Profile 1: damaged".
    std::snprintf(out, len, "Profile %d: damaged", slot + 1);
}
void ProfileManager::RefreshHeadersFromSave() {
    Log("RefreshHeadersFromSave");
}
void ProfileManager::CreateProfile(s32 slot) {
    Log("CreateProfile " + N(slot));
    // The slot exists from now on, so an adapter that creates a profile and then asks for it gets
    // a yes.
    g_Adapt.exists[slot] = true;
}
void ProfileManager::DeleteProfile(s32 slot) {
    // Logged only: DoesProfileExist keeps its answer until the test changes the flag.
    Log("DeleteProfile " + N(slot));
}
void ProfileManager::SelectProfile(s32 slot) {
    Log("SelectProfile " + N(slot));
    g_Adapt.activeProfile = slot;
}
void ProfileManager::UpdateProfileFiles(s32 slot) {
    // The dirty flag is left as it was, so ProfileIsDirty answers the same before and after.
    Log("UpdateProfileFiles " + N(slot));
}
u8 ProfileManager::ProfileIsDirty(s32 slot) {
    return slot >= 0 && slot < 4 && g_Adapt.dirty[slot];
}
s32 ProfileManager::GetActiveProfile() {
    return g_Adapt.activeProfile;
}
u8 ProfileManager::DoesProfileExist(s32 slot) {
    // This getter and the next two index without a check, so the slot must be a valid one.
    return g_Adapt.exists[slot];
}
s32 ProfileManager::GetProfileDriver(s32 slot) {
    return g_Adapt.profileDriver[slot];
}
s32 ProfileManager::GetProfileTeammate(s32 slot) {
    return g_Adapt.profileMate[slot];
}
s32 ProfileManager::GetProfileNumTrophies(s32 slot) {
    // The count differs by slot: slot 2 has 12 trophies.
    return 10 + slot;
}
void ProfileManager::SetProfileDriver(s32 slot, s32 value) {
    // The value goes to the log alone; GetProfileDriver goes on giving what the test has set.
    Log("SetProfileDriver " + N(slot) + " " + N(value));
}
void ProfileManager::SetProfileTeammate(s32 slot, s32 value) {
    Log("SetProfileTeammate " + N(slot) + " " + N(value));
}
void ProfileManager::EnableSaving() {
    // Saving is kept as a flag with no log entry, so a test sees the final state but not how often
    // it was switched.
    g_Adapt.saving = true;
}
void ProfileManager::DisableSaving() {
    g_Adapt.saving = false;
}
u8 ProfileManager::IsSavingEnabled() {
    return g_Adapt.saving;
}
u8 ProfileManager::HasSufficientHomeSpaceForNewSave() {
    // Space answers 1 and inodes answer 0, so a caller that mixes up the two kinds gets the wrong
    // value. Home and user answer alike.
    return 1;
}
u8 ProfileManager::HasSufficientHomeInodesForNewSave() {
    return 0;
}
u8 ProfileManager::HasSufficientUserSpaceForNewSave() {
    return 1;
}
u8 ProfileManager::HasSufficientUserInodesForNewSave() {
    return 0;
}
u32 ProfileManager::GetSizeOfSaveFile() {
    return u32(g_Adapt.saveSize);
}

u8 HomeMenu::EnableHomeMenu(u8 enable) {
    // The old state is returned so that a caller can switch the menu off for a while and then
    // restore it.
    const u8 was = g_Adapt.homeMenu;
    g_Adapt.homeMenu = enable;
    return was;
}

// ---------------------------------------------------------------- race, flow, input, sound

void RaceWeekendUiStateStartSession(RaceWeekendSessionE session) {
    Log("RaceWeekendUiStateStartSession " + N(session));
}
u8 FGRaceQueueTransition(s32 stage) {
    Log("FGRaceQueueTransition " + N(stage));
    // Reports success every time, whatever the stage.
    return 1;
}
void RaceManagerResume(u8 sound, u8 unused) {
    Log("RaceManagerResume " + N(sound) + " " + N(unused));
}
void RaceLogicPartialInit(void) {
    Log("RaceLogicPartialInit");
}
void SenseOfSpeedEnable(void) {
    Log("SenseOfSpeedEnable");
}
void RumbleUnpause(void) {
    Log("RumbleUnpause");
}
void RumbleInit(void) {
    Log("RumbleInit");
}
s32 RumbleAddBehaviorByChannel(u32 channel, Behavior behaviour) {
    Log("RumbleAddBehaviorByChannel " + N(s32(channel)) + " " + N(behaviour));
    return 0;
}
void MusicFadeOut(s32 ms) {
    Log("MusicFadeOut " + N(ms));
}
void InputMgrUnAssignAll(void) {
    Log("InputMgrUnAssignAll");
}
void InputMgrUnLockDevices(void) {
    Log("InputMgrUnLockDevices");
}
void InputMgrAssignController(u32 channel, s32 player) {
    Log("InputMgrAssignController " + N(s32(channel)) + " " + N(player));
}
u32 InputMgrGetDevType(u32 channel) {
    Log("InputMgrGetDevType " + N(s32(channel)));
    // The current type and the last good one differ by 1, so with devType 3 the second getter
    // gives 4 and a swapped call shows.
    return g_Adapt.devType;
}
u32 InputMgrGetLastSeenGoodDevType(u32 channel) {
    Log("InputMgrGetLastSeenGoodDevType " + N(s32(channel)));
    return g_Adapt.devType + 1;
}
s32 NSndPlayMenuFX(u16 patch) {
    Log("NSndPlayMenuFX " + N(patch));
    return 0;
}
s32 NSndFXPlayDriverSpeech(s32 driver, NSndFXDriverSpeechE line, bool loop) {
    Log("NSndFXPlayDriverSpeech " + N(driver) + " " + N(line) + " " + N(loop));
    return 0;
}
s32 NSndFXPlayDriverSpeechOnPlayerChannel(s32 driver, NSndFXDriverSpeechE line, s32 channel, bool loop) {
    // The channel is logged before the loop flag, in the order of the parameters.
    Log("NSndFXPlayDriverSpeechOnPlayerChannel " + N(driver) + " " + N(line) + " " + N(channel) + " " +
        N(loop));
    return 0;
}
namespace {
PhysicalSoundStreamC s_streams[NSND_NUM_PLAYER_STREAMS];
}
PhysicalSoundStreamC* NSndStreamGetPlayerStream(s32 channel) {
    // Channels outside the table give null, so callers have to check before they purge.
    return channel >= 0 && channel < NSND_NUM_PLAYER_STREAMS ? &s_streams[channel] : nullptr;
}
void PhysicalSoundStreamC::Purge() {
    // The channel is worked out from the object's place in s_streams, so this holds for streams
    // from NSndStreamGetPlayerStream: the third one logs "Purge 2".
    Log("Purge " + N(s32(this - s_streams)));
}
