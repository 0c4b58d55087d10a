// The session adapter: the menus set up players, cars, event and track, then
// start a quick race or a championship, load into it, and pause, resume,
// restart or quit it from the in-race menus.
#include "interface/adapters/SessionAdapter.h"

#include "QZLLInput.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HomeMenu.h"
#include "interface/adapters/AdapterKit.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/loading.h"
#include "memorycard/ProfileManager.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "player/player.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/raceweekend.h"
#include "race/teammanager.h"
#include "render/senseofspeed.h"
#include "sound/music.h"
#include "unlock/unlock.h"

using namespace AdapterKit;

// Turns script calls from the menus into changes of game state. Each handler checks its argument
// count and types first and returns undefined on a mismatch, before anything is changed.
// Selections are spread over database tables, the active profile, the game and event managers and
// PreviousRaceAdapter, so a selection handler often writes several of them and they must stay in
// step. Race control goes through queued flow transitions and flow groups being started or
// stopped. Initialize registers the kMethods table, through which scripts reach the handlers by
// name.
s32 SessionAdapter::m_Teammate[4] = {-1, -1, -1, -1};

namespace {

// The event tests below read the type through here, so before an event manager exists they compare
// against EVENTTYPE_INVALID instead of dereferencing null.
EventTypeE CurrentEventType() {
    return EventManager::sEventManagerInstance ? EventManager::sEventManagerInstance->mEventType
                                               : EVENTTYPE_INVALID;
}
// Takes a forward type and its reverse twin, so a caller can ask about the kind of event whatever
// its direction.
bool EventIn(s32 a, s32 b) {
    const s32 t = CurrentEventType();
    return t == a || t == b;
}
// Team best lap is left out on purpose of the test: only best lap, collection and timed collection
// count, in both directions. The script-facing EventIsSolo adds a championship check on top of
// this.
bool EventIsSoloType() {
    return EventIn(EVENTTYPE_BESTLAP, EVENTTYPE_BESTLAP_REVERSE) ||
           EventIn(EVENTTYPE_COLLECTION, EVENTTYPE_COLLECTION_REVERSE) ||
           EventIn(EVENTTYPE_TIMEDCOLLECTION, EVENTTYPE_TIMEDCOLLECTION_REVERSE);
}

// An integer read of one column for one key, -1 when no row matches.
s32 SelectInt(const char* szStmt, s32 key) {
    // The result code is not looked at, so the preset is what reports failure: a read that stores
    // nothing leaves -1 for the caller.
    s32 v = -1;
    VDbCompilePerformOp(nullptr, szStmt, &v, key);
    return v;
}

KytValue* sMethod_SelectDriver(KytValue*, int n) {
    s32 player, car;
    if (n != 2 || !Int(0, &player) || !Int(1, &car)) return Undefined();
    // The range check has to come before the player number indexes mPreviousDrivers below.
    if (!InRange(player, kPlayers)) return Undefined();
    DriverRequest(player, car, 0);
    ProfileManager* pm = ProfileManager::GetInstance();
    // Only player 0's choice reaches the profile, and only while saving is enabled. In a solo
    // event the profile's team-mate is set to -1 too, so one chosen for an earlier team event does
    // not stay beside the new driver.
    if (pm && pm->IsSavingEnabled() && player == 0) {
        pm->SetProfileDriver(pm->GetActiveProfile(), car);
        if (EventIsSoloType()) pm->SetProfileTeammate(pm->GetActiveProfile(), -1);
    }
    PreviousRaceAdapter::mPreviousDrivers[player] = car;
    return Undefined();
}

KytValue* sMethod_SelectTeammate(KytValue*, int n) {
    s32 player, car;
    if (n != 2 || !Int(0, &player) || !Int(1, &car)) return Undefined();
    if (!InRange(player, kPlayers)) return Undefined();
    // Writing -1 to 'DILP' detaches the car's row from every player number: GetPlayerDriver and
    // GetPlayerTeammate match 'PMRC' rows on that column, so they no longer find this car for
    // players 0 to 3.
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82 where 'DIRC' = \x82\n", s32(-1), car);
    PreviousRaceAdapter::mPreviousTeammates[player] = car;
    ProfileManager* pm = ProfileManager::GetInstance();
    if (pm && pm->IsSavingEnabled() && player == 0) pm->SetProfileTeammate(pm->GetActiveProfile(), car);
    return Undefined();
}

// Works in two steps: it reads the driver's 'DIMT' value, then looks for another row with the same
// value and a different 'DIRD'. If drivers 4 and 5 both have 2 there, asking for 4 reads 2 first
// and then returns 5.
KytValue* sMethod_GetDriverDefaultTeammate(KytValue*, int n) {
    s32 driver;
    if (n != 1 || !Int(0, &driver)) return Undefined();
    s32 team = -1;
    if (VDbCompilePerformOp(nullptr,
                            "select 'MAET'.'DIMT' into \x82 from 'MAET' where 'MAET'.'DIRD' = \x82\n", &team,
                            driver) == VDB_ERROR_NOROWRESOLVE)
        return Integer(-1);
    // Stays -1 when no other row shares the value, so the script sees the same answer as for an
    // unknown driver.
    s32 mate = -1;
    VDbCompilePerformOp(nullptr,
                        "select 'MAET'.'DIRD' into \x82 from 'MAET' where 'MAET'.'DIMT' = \x82 and "
                        "'MAET'.'DIRD' != \x82\n",
                        &mate, team, driver);
    return Integer(mate);
}

KytValue* sMethod_MakeDriversFriends(KytValue*, int n) {
    s32 a, b;
    if (n != 2 || !Int(0, &a) || !Int(1, &b)) return Undefined();
    MakeDriversFriends(a, b);
    return Undefined();
}

// Starts the quick race with the local player count, then rebuilds the controller assignments from
// the 'ERPP' table. The old assignments are cleared first, so a channel held by a player of an
// earlier set-up is not carried over.
KytValue* sMethod_ActivateQuickrace(KytValue*, int n) {
    if (n != 0) return Undefined();
    const s32 players = GameGetNumPlayersLocal();
    GameStartQuickRace(u8(players), u8(players));
    InputMgrUnAssignAll();
    // The count is read as signed here, so a count byte of 255 becomes -1 and the loop assigns
    // nobody.
    for (s32 p = 0; p < s8(players); ++p) {
        const s32 channel = SelectInt("select 'INOC' into \x82 from 'ERPP' where 'DILP' = \x82\n", p);
        InputMgrAssignController(u8(channel), p);
    }
    return Undefined();
}

// Stores the track in three places: the game's race id, the 'PPGS' table that GetDefaultTrack
// reads, and mPreviousTrack. The rivals are selected last, when the new race id and the player
// configuration are already in place.
KytValue* sMethod_SelectTrack(KytValue*, int n) {
    s32 track;
    if (n != 1 || !Int(0, &track)) return Undefined();
    GameSetRaceId(u16(track));
    VDbCompilePerformOp(nullptr, "update 'PPGS' set 'DIRT' = \x82\n", track);
    if (EventManager::sEventManagerInstance)
        EventManager::sEventManagerInstance->DeterminePlayerConfiguration();
    PreviousRaceAdapter::mPreviousTrack = track;
    GameManagerSelectRivals();
    return Undefined();
}

// Changes the player count and resets what depends on it: the drivers, the count columns in 'FNIG'
// and the team configuration. Call it before SelectDriver and SetTeamConfig, since it discards
// what both have set.
KytValue* sMethod_SetNumberOfPlayers(KytValue*, int n) {
    s32 count;
    if (n != 1 || !Int(0, &count)) return Undefined();
    const u8 players = u8(count);
    // Runs over all four players and not just the new count, so dropping from four players to two
    // leaves no driver selected for players 2 and 3.
    for (s32 i = 0; i < 4; ++i)
        DriverSelect(i, -1, 0);
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x80 and 'LLPN' = \x80\n", s32(players),
                        s32(players));
    // The default team configuration for the count: 1 player gives 0, 2 give 1, 3 give 3 and 4
    // give 5. A count outside 2 to 4 falls to 0 as well.
    s32 config = 0;
    switch (players) {
    case 2:
        config = 1;
        break;
    case 3:
        config = 3;
        break;
    case 4:
        config = 5;
        break;
    default:
        config = 0;
        break;
    }
    TeamManager::GetInstance()->mTeamConfig = config;
    // The championship races one player: the quick race set-up keeps the
    // count it was left with.
    if (!flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP))
        PreviousRaceAdapter::mPreviousNumPlayers = count;
    return Undefined();
}

KytValue* sMethod_GetNumberOfPlayers(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(s8(GameGetNumPlayersLocal()));
}

KytValue* sMethod_IsEventLocked(KytValue*, int n) {
    s32 type;
    if (n != 1 || !Int(0, &type)) return Undefined();
    return Boolean(UnlockIsEventLocked(EventTypeE(type)));
}

KytValue* sMethod_IsReverseLocked(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Boolean(UnlockIsReverseLocked());
}

KytValue* sMethod_SetTeamConfig(KytValue*, int n) {
    s32 config;
    if (n != 1 || !Int(0, &config)) return Undefined();
    // Replaces the default that SetNumberOfPlayers derived from the count; the value is stored
    // without a range check.
    TeamManager::GetInstance()->mTeamConfig = config;
    return Undefined();
}

KytValue* sMethod_GetTeamConfig(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(TeamManager::GetInstance()->mTeamConfig);
}

// Leaves the menus for the race: the home menu is disabled and the music faded before the in-game
// load begins, and the quick race process is enabled only once that load has been started.
KytValue* sMethod_LoadSession(KytValue*, int n) {
    if (n != 0) return Undefined();
    // The home menu may not have been created, so its instance is tested before use.
    if (HomeMenu::sInstance) HomeMenu::sInstance->EnableHomeMenu(0);
    MusicFadeOut(250);
    GameSetGameMode(GAMEMODE_QUICKRACE);
    LoadingBeginLoad(LOADING_INGAME);
    EnableQuickRaceProcess();
    return Undefined();
}

// Drops the current load screen, then queues one transition in each of two groups: the quick race
// group goes to race set-up while the interface group goes to its loading stage.
KytValue* sMethod_BeginLoadScreen(KytValue*, int n) {
    if (n != 0) return Undefined();
    LoadingUnloadLoadScreen();
    flowManager.QueueTransition(FLOW_GROUP_QUICKRACE, FLOW_STAGE_QUICKRACE_RACESETUP);
    flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_LOADINGINGAME);
    return Undefined();
}

// Does no work and accepts any number of arguments; the table entry keeps the name callable from
// scripts.
KytValue* sMethod_LoadingFlipOnce(KytValue*, int) {
    return Undefined();
}

KytValue* sMethod_StartSession(KytValue*, int n) {
    if (n != 0) return Undefined();
    RaceWeekendUiStateStartSession(RACEWEEKEND_SESSION_RACE);
    return Undefined();
}

// Undoes the quick race set-up when the player backs out: the group is stopped only if it is
// running, then the devices are unlocked and unassigned so that controllers can be assigned afresh
// by ActivateQuickrace.
KytValue* sMethod_BackToDriverSelect(KytValue*, int n) {
    if (n != 0) return Undefined();
    if (flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE)) flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
    InputMgrUnLockDevices();
    InputMgrUnAssignAll();
    return Undefined();
}

// The counterpart of FlashDoPauseLogic: race, rumble, sense of speed, pause player and both flow
// groups are each brought back. A step added to the pausing side needs its opposite here.
KytValue* sMethod_PauseResumeRace(KytValue*, int n) {
    if (n != 0) return Undefined();
    FGRaceQueueTransition(FLOW_STAGE_RACE_RESUME);
    RaceManagerResume(1, 1);
    RumbleUnpause();
    SenseOfSpeedEnable();
    // Replaces the player number stored at the pause with -2, which is no valid player index;
    // QuitRace does the same.
    RaceManagerSetPausePlayer(-2);
    flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_INGAME);
    return Undefined();
}

KytValue* sMethod_RestartRace(KytValue*, int n) {
    if (n != 0) return Undefined();
    FGRaceQueueTransition(FLOW_STAGE_RACE_RESTART);
    // Queued only when the interface is in another stage, so a restart from the in-game stage does
    // not enter that stage a second time.
    if (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) != FLOW_STAGE_INTERFACE_INGAME)
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_INGAME);
    // A restart initialises rumble anew, where a resume merely lifts its pause.
    RumbleInit();
    return Undefined();
}

// Unwinds the race before the quit transition is queued: race logic is partly reset, the race
// manager is taken out of its pause and the pause player is cleared. The controllers are released
// afterwards.
KytValue* sMethod_QuitRace(KytValue*, int n) {
    if (n != 0) return Undefined();
    RaceLogicPartialInit();
    // The first argument is 0 here, while PauseResumeRace passes 1 to carry on with the race.
    RaceManagerResume(0, 1);
    RaceManagerSetPausePlayer(-2);
    FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
    InputMgrUnLockDevices();
    InputMgrUnAssignAll();
    // Back in the menus only player 0 matters: in this state FlashShowControllerDisconnectPopup
    // ignores a lost controller that belongs to another player.
    QZLLSetDisconnectBehaviorState(DC_BEHAVIORSTATE_ONEPLAYERONLY);
    return Undefined();
}

// Reads the current selection from 'PMRC'. GetDefaultDriver answers a similar question from
// 'ERPP', which SetDefaultDriver writes, so the two can differ.
KytValue* sMethod_GetPlayerDriver(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    return Integer(SelectInt("select 'DIRD' into \x82 from 'PMRC' where 'DILP' = \x80\n", player));
}

KytValue* sMethod_GetPlayerTeammate(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    return Integer(SelectInt("select 'IAMT' into \x82 from 'PMRC' where 'DILP' = \x80\n", player));
}

// Reads the same column as GetPlayerTeammate, but finds the row by driver and not by player, so it
// also works for a car no player has.
KytValue* sMethod_GetDriverTeammate(KytValue*, int n) {
    s32 driver;
    if (n != 1 || !Int(0, &driver)) return Undefined();
    return Integer(SelectInt("select 'IAMT' into \x82 from 'PMRC' where 'DIRD' = \x80\n", driver));
}

KytValue* sMethod_GetRivalDriver(KytValue*, int n) {
    if (n != 0) return Undefined();
    // GameManagerGetRivals fills both values by reference; this handler returns the first and
    // GetRivalTeammate the second. Both are preset to -1.
    s32 rival = -1, mate = -1;
    GameManagerGetRivals(rival, mate);
    return Integer(rival);
}

KytValue* sMethod_GetRivalTeammate(KytValue*, int n) {
    if (n != 0) return Undefined();
    s32 rival = -1, mate = -1;
    GameManagerGetRivals(rival, mate);
    return Integer(mate);
}

KytValue* sMethod_SetDefaultDriver(KytValue*, int n) {
    s32 player, driver;
    if (n != 2 || !Int(0, &player) || !Int(1, &driver)) return Undefined();
    VDbCompilePerformOp(nullptr, "update 'ERPP' set 'DIRD' = \x82 where 'DILP' = \x82\n", driver, player);
    return Undefined();
}

KytValue* sMethod_GetDefaultDriver(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    return Integer(SelectInt("select 'DIRD' into \x82 from 'ERPP' where 'DILP' = \x82\n", player));
}

// Writes the same 'PPGS' column as SelectTrack but leaves the race id, the player configuration,
// the rivals and mPreviousTrack alone. Use SelectTrack when the choice must take effect for the
// coming race.
KytValue* sMethod_SetDefaultTrack(KytValue*, int n) {
    s32 track;
    if (n != 1 || !Int(0, &track)) return Undefined();
    VDbCompilePerformOp(nullptr, "update 'PPGS' set 'DIRT' = \x82\n", track);
    return Undefined();
}

KytValue* sMethod_GetDefaultTrack(KytValue*, int n) {
    if (n != 0) return Undefined();
    s32 track = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'PPGS'\n", &track);
    return Integer(track);
}

KytValue* sMethod_GetPausePlayer(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(RaceManagerGetPausePlayer());
}

KytValue* sMethod_SelectEvent(KytValue*, int n) {
    s32 type;
    if (n != 1 || !Int(0, &type)) return Undefined();
    if (EventManager::sEventManagerInstance)
        EventManager::sEventManagerInstance->SetEventType(EventTypeE(type));
    // Recorded even when there is no event manager to receive the type.
    PreviousRaceAdapter::mPreviousEvent = type;
    return Undefined();
}

// Keeps the team-select screen's choice in m_Teammate only; neither the database nor the profile
// changes until SelectTeammate is called. A player outside the range is ignored.
KytValue* sMethod_TeamSelectSetPlayerTeammate(KytValue*, int n) {
    s32 player, mate;
    if (n != 2 || !Int(0, &player) || !Int(1, &mate)) return Undefined();
    if (InRange(player, kPlayers)) SessionAdapter::m_Teammate[player] = mate;
    return Undefined();
}

KytValue* sMethod_TeamSelectGetPlayerTeammate(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    // An out-of-range player reads as -1, the same answer as a player who has not chosen yet.
    return Integer(InRange(player, kPlayers) ? SessionAdapter::m_Teammate[player] : -1);
}

// Generates one handler per kind of event, each true for the forward and the reverse type. The
// names it forms must match the M entries in kMethods.
#define EVENT_TEST(Name, A, B)                                                                               \
    KytValue* sMethod_##Name(KytValue*, int n) {                                                             \
        if (n != 0) return Undefined();                                                                      \
        return Boolean(EventIn(A, B));                                                                       \
    }
EVENT_TEST(EventIsRace, EVENTTYPE_RACE, EVENTTYPE_RACE_REVERSE)
EVENT_TEST(EventIsSoloBestLap, EVENTTYPE_BESTLAP, EVENTTYPE_BESTLAP_REVERSE)
EVENT_TEST(EventIsTeamBestLap, EVENTTYPE_TEAMBESTLAP, EVENTTYPE_TEAMBESTLAP_REVERSE)
EVENT_TEST(EventIsCollection, EVENTTYPE_COLLECTION, EVENTTYPE_COLLECTION_REVERSE)
EVENT_TEST(EventIsTimedCollection, EVENTTYPE_TIMEDCOLLECTION, EVENTTYPE_TIMEDCOLLECTION_REVERSE)
EVENT_TEST(EventIsShowdown, EVENTTYPE_SHOWDOWN, EVENTTYPE_SHOWDOWN_REVERSE)
#undef EVENT_TEST

KytValue* sMethod_EventIsReverse(KytValue*, int n) {
    if (n != 0) return Undefined();
    const s32 t = CurrentEventType();
    // Reverse types are the odd values between the two bounds; the low-bit test rejects the
    // forward types that lie among them, and the bounds reject odd values outside the event range.
    return Boolean(t >= EVENTTYPE_RACE_REVERSE && t <= EVENTTYPE_SHOWDOWN_REVERSE && (t & 1));
}

KytValue* sMethod_EventSetReverseActive(KytValue*, int n) {
    bool reverse;
    if (n != 1 || !Bool(0, &reverse)) return Undefined();
    // Without an event manager the request is dropped, and the script is not told.
    if (EventManager* em = EventManager::sEventManagerInstance) {
        if (reverse)
            em->SetEventDirectionToReverse();
        else
            em->SetEventDirectionToNormal();
    }
    return Undefined();
}

KytValue* sMethod_EventIsSolo(KytValue*, int n) {
    if (n != 0) return Undefined();
    // During a championship the answer is false even for a solo type such as best lap.
    return Boolean(EventIsSoloType() && !flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
}

KytValue* sMethod_PlayerIsWinner(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    const s8 p = s8(player);
    BaseEvent* ev = EventManager::CurrentEvent();
    // The index is checked against zero, the local player count and the size of the car array
    // before cars is indexed, and a missing event also counts as no winner. Player 2 in a
    // two-player game therefore gets false.
    if (p < 0 || p >= GameGetNumPlayersLocal() || p >= CAR_MAX_CARS || !ev) return Boolean(false);
    return Boolean(ev->IsWinner(&cars[p]) != 0);
}

KytValue* sMethod_StartChampionship(KytValue*, int n) {
    if (n != 0) return Undefined();
    flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, -1);
    return Undefined();
}

KytValue* sMethod_ChampionshipIsActive(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Boolean(flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP));
}

// Each group is tested separately and not as alternatives, so both are stopped if both are
// running, the championship first.
KytValue* sMethod_StopMode(KytValue*, int n) {
    if (n != 0) return Undefined();
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) flowManager.StopGroup(FLOW_GROUP_CHAMPIONSHIP);
    if (flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE)) flowManager.StopGroup(FLOW_GROUP_QUICKRACE);
    return Undefined();
}

// The name string and the handler come from one token, so renaming a handler also renames the
// function scripts must call.
#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {
    M(SelectDriver),
    M(SelectTeammate),
    M(GetDriverDefaultTeammate),
    M(MakeDriversFriends),
    M(ActivateQuickrace),
    M(SelectTrack),
    M(SetNumberOfPlayers),
    M(GetNumberOfPlayers),
    M(IsEventLocked),
    M(IsReverseLocked),
    M(SetTeamConfig),
    M(GetTeamConfig),
    M(LoadSession),
    M(BeginLoadScreen),
    M(LoadingFlipOnce),
    M(StartSession),
    M(BackToDriverSelect),
    M(PauseResumeRace),
    M(RestartRace),
    M(QuitRace),
    M(GetPlayerDriver),
    M(GetPlayerTeammate),
    M(GetDriverTeammate),
    M(GetRivalDriver),
    M(GetRivalTeammate),
    M(SetDefaultDriver),
    M(GetDefaultDriver),
    M(SetDefaultTrack),
    M(GetDefaultTrack),
    M(GetPausePlayer),
    M(SelectEvent),
    M(TeamSelectSetPlayerTeammate),
    M(TeamSelectGetPlayerTeammate),
    M(EventIsRace),
    M(EventIsSoloBestLap),
    M(EventIsTeamBestLap),
    M(EventIsCollection),
    M(EventIsTimedCollection),
    M(EventIsShowdown),
    M(EventIsReverse),
    M(EventSetReverseActive),
    M(EventIsSolo),
    M(PlayerIsWinner),
    M(StartChampionship),
    M(ChampionshipIsActive),
    M(StopMode),
};
#undef M

} // namespace

SessionAdapter::SessionAdapter() : KytExtObject(44) {
    // The array is static and outlives the adapter, so without this reset a newly registered
    // adapter would still show the choices of the previous interface run.
    for (s32& m : m_Teammate)
        m = -1;
}

const char* SessionAdapter::GetName() {
    return "SessionAdapter";
}

void SessionAdapter::Initialize() {
    // The count is taken from the table itself, so a new handler needs only its M entry to be
    // registered.
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
