// The front end's glue: the host of each interface mode, the interface frame,
// controller messages turned into runtime input, and the pause and
// controller-lost screens opened through script calls.
#include "interface/flash.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptProject.h"
#include "FileIO.h"
#include "GLib.h"
#include "Kyt/Kyt.h"
#include "QZLLInput.h"
#include "V3DbStmt.h"
#include "Viewport.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/AdaptTORVIK.h"
#include "interface/HomeMenu.h"
#include "interface/adapters/ChampionshipAdapter.h"
#include "interface/adapters/DataAdapter.h"
#include "interface/adapters/DriverAdapter.h"
#include "interface/adapters/GlobalAdapter.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/adapters/SaveLoadAdapter.h"
#include "interface/adapters/SelectionSaveAdapter.h"
#include "interface/adapters/SessionAdapter.h"
#include "interface/adapters/TrackAdapter.h"
#include "interface/adapters/TrophyAdapter.h"
#include "interface/adapters/UiSoundAdapter.h"
#include "interface/loading.h"
#include "nflowman/gsflowman.h"
#include "player/player.h"
#include "race/racemanager.h"
#include "render/senseofspeed.h"
#include "sound/music.h"

// Runs the movie-based interface for one mode at a time. FlashStart creates the host and registers
// the script adapters, FlashProcess steps and draws the movies once per frame, and FlashStop tears
// everything down. Nearly all entry points test _pAdapt, which is null while no mode runs, and
// then do nothing or answer false. Controller messages go through a per-channel repeat filter
// before they reach the host. Loads into level 0 and screen waits are counted, and one that takes
// too long ends in FlashStopOnError.
Adapt* _pAdapt = nullptr;
AdaptTORVIK* _pAdaptTORVIK = nullptr;
_FlashInfoT _FlashInfo;
// How many FlashProcess calls make up one movie step. At 1 every call steps the movies; at 2 every
// second call does, and only that call's milliseconds are passed on.
u32 _Flash_uAdaptProcessInterval = 1;
u8 _Flash_bAllowProcess = 1;
// A request, not an immediate action: FlashProcess clears it when it reaches a frame where
// collecting is allowed.
u8 g_Flash_TriggerGarbageCollect = 0;

// The adapters, set while the interface is started.
ChampionshipAdapter* championshipAdapter = nullptr;
DataAdapter* dataAdapter = nullptr;
DriverAdapter* driverAdapter = nullptr;
GlobalAdapter* globalAdapter = nullptr;
SaveLoadAdapter* saveLoadAdapter = nullptr;
SessionAdapter* sessionAdapter = nullptr;
TrackAdapter* trackAdapter = nullptr;
UiSoundAdapter* soundAdapter = nullptr;
TrophyAdapter* trophyAdapter = nullptr;
PreviousRaceAdapter* previousRaceAdapter = nullptr;
SelectionSaveAdapter* selectionSaveAdapter = nullptr;

namespace {

// Counts calls since the last movie step and restarts at each step.
u32 s_uTimeSliceCounter = 0;

// The movie loaded into level 0, watched until it is linked, and the
// updates it has waited; the last such movie names the screen waits.
char s_szWatched[64];
char s_szLevel0[64];
u32 s_uWatchedUpdates = 0;
u32 s_uScreenFields = 0;
// Set by FlashStopOnError and cleared by FlashStart. While it is set, the load watch and the
// screen wait count raise no further error.
u8 s_bStopped = 0;

// "movie NAME of FILE": the group file holding a movie, or the project when
// none of its groups does.
void DescribeMovie(const char* szMovie, char* sz, size_t n) {
    AdaptProject* project = _pAdapt ? _pAdapt->GetInstanceProject() : nullptr;
    u8 folders = 0;
    // The key and the folder count come from the same hash call and are both needed to find the
    // movie.
    const u32 key = AdaptProject::HashMovieName(szMovie, &folders);
    const AdaptProjMovieT* m = project ? project->FindMovie(key, folders) : nullptr;
    const AdaptProjFileT* file = project ? project->File() : nullptr;
    // The movie record holds only a group index, so the file header is needed to turn it into a
    // name. The two texts for the other cases end in a comma because the caller goes on with the
    // reason.
    if (m && file)
        std::snprintf(sz, n, "movie %s of %s", szMovie, file->aGroups[m->uGroupIdx].strFileName);
    else if (project && project->IsOpen())
        std::snprintf(sz, n, "movie %s, which %s does not hold,", szMovie, project->Path());
    else
        std::snprintf(sz, n, "movie %s, with no UI project open,", szMovie);
}

// A refused movie, or one still not linked after its updates, stops the game.
void WatchLevel0Load() {
    if (!s_szWatched[0] || !_pAdapt || s_bStopped) return;
    const AdaptLevelStateE state = _pAdapt->LevelState(0);
    // An empty or linked level ends the watch; nothing more is checked until the next load into
    // level 0.
    if (state == ADAPT_LEVEL_NONE || state == ADAPT_LEVEL_LINKED) {
        s_szWatched[0] = 0;
        return;
    }
    const char* why = nullptr;
    // A refusal is reported at once. Any other unfinished state is counted, and the error comes on
    // the first update after kFlashLoadUpdates of them.
    if (state == ADAPT_LEVEL_REFUSED)
        why = "was refused by the movie runtime";
    else if (++s_uWatchedUpdates > kFlashLoadUpdates)
        why =
            state == ADAPT_LEVEL_IMPORTING ? "still waits for the movies it imports" : "was never delivered";
    if (!why) return;
    char movie[160], text[256];
    DescribeMovie(s_szWatched, movie, sizeof movie);
    std::snprintf(text, sizeof text, "%s %s after %u updates", movie, why, s_uWatchedUpdates);
    // The watch is ended before the stop, and only after the name has been copied into the text.
    s_szWatched[0] = 0;
    FlashStopOnError(text);
}

// The interface messages' runtime inputs; the rest are not passed on.
constexpr KytInputType kRemap[] = {
    KytInputType_PadStart,
    KytInputType_PadSelect,
    KytInputType_Up,
    KytInputType_Down,
    KytInputType_Left,
    KytInputType_Right,
    KytInputType_PadTriangle,
    KytInputType_PadCross,
    KytInputType_PadSquare,
    KytInputType_PadCircle,
    KytInputType_PadL1,
    KytInputType_PadR1,
    KytInputType_PadL2,
    KytInputType_PadR2,
    KytInputType_RightAnalogStick,
    KytInputType_RightAnalogStick,
    KytInputType_LeftAnalogStick,
    KytInputType_LeftAnalogStick,
    KytInputType_NumInputs,
    KytInputType_PadL3,
    KytInputType_PadR3,
    KytInputType_LeftAnalogStick,
    KytInputType_LeftAnalogStick,
    KytInputType_RightAnalogStick,
    KytInputType_RightAnalogStick,
    KytInputType_PadR3,
    KytInputType_UnmappedButton,
};
// Messages index the table directly, so an entry added or lost in the middle would shift all later
// ones. The check catches a changed length but not a changed order.
static_assert(sizeof kRemap / sizeof kRemap[0] == 27);

// These values are positions in kRemap and must move with it.
enum : u32 {
    MSG_HOME = 25,
    MSG_LEFT_X = 16,
    MSG_LEFT_Y = 17,
    MSG_LEFT_X_DEAD = 21,
    MSG_RIGHT_Y_DEAD = 24,
};

// NumInputs doubles as the answer for messages that are not passed on, both for entry 18 and for
// numbers past the table.
KytInputType _FlashRemapEventMsgToKytInput(u32 msg) {
    return msg < sizeof kRemap / sizeof kRemap[0] ? kRemap[msg] : KytInputType_NumInputs;
}

// Zero accumulated hits makes the next push fire at once, and the maximum threshold makes its
// repeats start slowly again. The caller must keep both indices within the arrays.
void ResetTimedInput(u32 channel, u32 msg) {
    _FlashInfo.aTimedInputs[channel][msg] = {0.0f, FLASH_TIMEDINPUT_CUR_MAX};
    _FlashInfo.previousValue[channel][msg] = 0.0f;
}

// Whether a message fires this frame: at once, then each time the held
// deflection's accumulation passes a threshold that falls with each repeat;
// a release fires once when something had accumulated.
bool _FlashInputAccumulatedPastTreshold(u32 channel, u32 msg, f32 value) {
    // Later messages have no repeat state, so they pass unfiltered and must not index the arrays
    // below.
    if (msg >= FLASH_NUM_TIMED_MESSAGES) return true;
    f32* previous = _FlashInfo.previousValue[channel];
    // Messages 2 to 5 are the direction buttons. They are held back while the left stick is
    // deflected, because the stick is itself turned into directions and one movement could count
    // twice.
    if (msg >= 2 && msg <= 5 && (previous[MSG_LEFT_X] > 0.0f || previous[MSG_LEFT_Y] > 0.0f)) return false;
    const f32 v = std::fabs(value);
    // Stored before the axis comparison, so the other axis can weigh itself against this value
    // even when this one does not fire.
    previous[msg] = v;
    // The stronger stick axis wins.
    if (msg == MSG_LEFT_Y && previous[MSG_LEFT_X] > v) return false;
    if (msg == MSG_LEFT_X && previous[MSG_LEFT_Y] > v) return false;
    _FlashTimedInputT& t = _FlashInfo.aTimedInputs[channel][msg];
    if (v > 0.0f) {
        // Suppose each call adds 4 and the threshold is 10. The first call fires because nothing
        // had accumulated, the second reaches 8 and stays silent, and the third reaches 12, fires
        // and keeps 2. The threshold then drops, so the next repeat comes sooner.
        bool fire = t.fAccumulatedHits == 0.0f;
        t.fAccumulatedHits += v * FLASH_TIMEDINPUT_CUR_SCALE;
        if (t.fAccumulatedHits > t.fTreshold) {
            t.fAccumulatedHits -= t.fTreshold;
            if (t.fTreshold > FLASH_TIMEDINPUT_CUR_MIN) t.fTreshold -= FLASH_TIMEDINPUT_CUR_DEC;
            fire = true;
        }
        return fire;
    }
    // The reset happens on release, so a second zero value finds nothing accumulated and does not
    // fire again.
    if (t.fAccumulatedHits > 0.0f) {
        ResetTimedInput(channel, msg);
        return true;
    }
    return false;
}

// Script calls reach the movies only while a host runs.
void CallScript(const char* szName, const char* szContext, int nArgs, const char* a = nullptr,
                const char* b = nullptr) {
    if (!_pAdapt) return;
    KytCallFunction(szName, nullptr, szContext, nArgs, a, b);
}

} // namespace

// ---------------------------------------------------------------- modes

void FlashStart(FlashModeE eMode) {
    s_bStopped = 0;
    gKytOptFlags |= 1;
    _pAdapt = new Adapt();
    _pAdaptTORVIK = new AdaptTORVIK(eMode);
    // Init takes the host object, so that is created first; the project is loaded and the adapters
    // registered only on an initialised host.
    _pAdapt->Init(_pAdaptTORVIK);
    _pAdapt->LoadProject("UI_PROJ2.DAT");
    // No channel is exclusive and no repeat is under way at the start, whatever the previous mode
    // left behind.
    _FlashInfo.iExclusiveChannel = FLASH_ANY_CHANNEL;
    FlashResetAllTimedInputs();
    FlashRegisterAdapters();
    if (eMode == FLASH_MODE_FRONTEND) _pAdaptTORVIK->ActiveFrontEndGamma(true);
    // The pointer's range follows the interface's viewport.
    QZLLSetupDpdCoordinates(_pAdapt->GetViewport());
}

void FlashStop(FlashModeE eMode) {
    // Makes a stop without a start, or a second stop, do nothing.
    if (!_pAdapt) return;
    s_szWatched[0] = 0;
    // The teardown runs against the order of FlashStart: adapters leave while the runtime still
    // exists, Exit runs before the host is deleted, and the object given to Init is deleted after
    // the host that used it.
    FlashUnregisterAdapters();
    if (eMode == FLASH_MODE_FRONTEND) _pAdaptTORVIK->ActiveFrontEndGamma(false);
    _pAdapt->Exit();
    delete _pAdapt;
    _pAdapt = nullptr;
    delete _pAdaptTORVIK;
    _pAdaptTORVIK = nullptr;
    // Input processing may have been switched off during the mode; it is switched back on so the
    // next one is not left without controls.
    if (!InputMgrCanProcessInputs()) InputMgrProcessInputs(true);
}

namespace {

// Each adapter's global, in registration order.
template <typename T> void Register(T*& global) {
    global = new T();
    KytRegisterExtension(global);
}
template <typename T> void Unregister(T*& global) {
    // A null global is skipped, so unregistering works even when registration never took place.
    if (global) KytUnRegisterExtension(global);
    global = nullptr;
}

} // namespace

// An adapter added here must also be added to FlashUnregisterAdapters, or its global would stay
// set after the interface stops.
void FlashRegisterAdapters(void) {
    Register(championshipAdapter);
    Register(dataAdapter);
    Register(driverAdapter);
    Register(globalAdapter);
    Register(saveLoadAdapter);
    Register(sessionAdapter);
    Register(trackAdapter);
    Register(soundAdapter);
    Register(trophyAdapter);
    Register(previousRaceAdapter);
    Register(selectionSaveAdapter);
}

void FlashUnregisterAdapters(void) {
    Unregister(championshipAdapter);
    Unregister(dataAdapter);
    Unregister(driverAdapter);
    Unregister(globalAdapter);
    Unregister(saveLoadAdapter);
    Unregister(sessionAdapter);
    Unregister(trackAdapter);
    Unregister(soundAdapter);
    Unregister(trophyAdapter);
    Unregister(previousRaceAdapter);
    Unregister(selectionSaveAdapter);
}

// ---------------------------------------------------------------- frame

void FlashProcess(u32 milliseconds) {
    // This returns before the controller scan as well, so while processing is disallowed no
    // devices or inputs are read through this function.
    if (!_Flash_bAllowProcess) return;
    // With no host there is nothing to draw, but the controllers are still
    // scanned so the input layer sees its devices.
    if (_pAdapt) {
        VptViewportHdr_t* vpt = _pAdapt->GetViewport();
        VptUpdateCamera(vpt);
        VptSetUpRender(vpt);
        // Depth testing is off while the movies are drawn and comes back on after KytRender.
        GlibSetZBufferEnable(0);
        if (++s_uTimeSliceCounter >= _Flash_uAdaptProcessInterval) {
            s_uTimeSliceCounter = 0;
            _pAdapt->Process(milliseconds);
            // Checked right after the step, so the level state is current and the wait is counted
            // in movie steps and not in frames. Drawing below still happens on every call.
            WatchLevel0Load();
        }
        KytRender();
        GlibSetZBufferEnable(1);
        VptFlushObjectTrash();
    }
    InputMgrDeviceScan();
    InputMgrInputScan();
    if (!_pAdapt) return;
    const s32 raceStage = flowManager.GetActiveStage(FLOW_GROUP_RACE);
    // Garbage collection is put off during the start and the race, while a loading screen is set
    // up and while online. The request stays set until a frame gets past these tests.
    if (raceStage == FLOW_STAGE_RACE_PREGREEN || raceStage == FLOW_STAGE_RACE_RACE) return;
    if (gLoadingScreenSetup || GameIsOnline()) return;
    if (g_Flash_TriggerGarbageCollect) {
        KytPartialGarbageCollection();
        g_Flash_TriggerGarbageCollect = 0;
    }
}

// ---------------------------------------------------------------- input

void FlashAddUserInput(u32 channel, u32 msg, f32 value) {
    // Placed ahead of all filters, so even a message that is later dropped restarts the demo
    // timer.
    DemoTimerReset();
    const KytInputType input = _FlashRemapEventMsgToKytInput(msg);
    // Handled before the tests for a host and a channel, so the home menu can open while no
    // interface mode runs.
    if (msg == MSG_HOME && value == 1.0f && HomeMenu::sInstance) HomeMenu::sInstance->DisplayHomeMenu();
    if (input == KytInputType_NumInputs) return;
    // A message with no host, or of a channel past the repeat state, is dropped.
    if (!_pAdapt || channel >= FLASH_NUM_CHANNELS) return;
    // Messages 21 to 24 clear the repeat state of messages 16, 17, 14 and 15 in that order, so the
    // next push of that axis fires at once. This comes before the exclusive channel test, so an
    // excluded controller's state is cleared too.
    if (msg >= MSG_LEFT_X_DEAD && msg <= MSG_RIGHT_Y_DEAD) {
        static constexpr u32 kStickOf[] = {16, 17, 14, 15};
        ResetTimedInput(channel, kStickOf[msg - MSG_LEFT_X_DEAD]);
        return;
    }
    if (_FlashInfo.iExclusiveChannel != FLASH_ANY_CHANNEL && _FlashInfo.iExclusiveChannel != s32(channel))
        return;
    if (!_FlashInputAccumulatedPastTreshold(channel, msg, value)) return;
    // The left stick reaches the movies as a direction press of full strength: 0.3 on the x axis
    // becomes Right with 1.0. Its release has already reset the repeat state and sends nothing.
    if (msg == MSG_LEFT_X || msg == MSG_LEFT_Y) {
        if (value == 0.0f) return;
        KytInputType dir;
        if (msg == MSG_LEFT_X)
            dir = value > 0.0f ? KytInputType_Right : KytInputType_Left;
        else
            dir = value > 0.0f ? KytInputType_Up : KytInputType_Down;
        _pAdapt->AddUserInput(channel, dir, 1.0f);
        return;
    }
    // Right stick movement stops here and does not reach the movies.
    if (input == KytInputType_RightAnalogStick) return;
    _pAdapt->AddUserInput(channel, input, value);
}

void FlashClearExclusiveChannel(void) {
    _FlashInfo.iExclusiveChannel = FLASH_ANY_CHANNEL;
}

void FlashResetAllTimedInputs(void) {
    for (u32 c = 0; c < FLASH_NUM_CHANNELS; ++c)
        for (u32 m = 0; m < FLASH_NUM_TIMED_MESSAGES; ++m)
            ResetTimedInput(c, m);
}

void FlashSetAllowProcessing(bool bAllow) {
    _Flash_bAllowProcess = bAllow ? 1 : 0;
}

// ---------------------------------------------------------------- movies

void FlashLoad(const char* szMovie, const char* szTarget) {
    // Only loads into level 0 are watched. A new one replaces the watched name and restarts both
    // counts.
    if (_pAdapt && szMovie && szTarget && std::strcmp(szTarget, "_level0") == 0) {
        std::snprintf(s_szWatched, sizeof s_szWatched, "%s", szMovie);
        // A second copy, because the watched name is cleared once the movie links while
        // FlashCountScreenWait still needs to name it.
        std::snprintf(s_szLevel0, sizeof s_szLevel0, "%s", szMovie);
        s_uWatchedUpdates = 0;
        s_uScreenFields = 0;
    }
    if (_pAdapt) _pAdapt->LoadAnimation(szMovie, szTarget);
    MusicProcess();
}

// Call once per field of a wait, with bNew set on the first so an earlier wait does not add to the
// count. Exactly kFlashScreenFields calls are allowed, and the next one stops the game.
void FlashCountScreenWait(const char* szWhat, u8 bNew) {
    if (bNew) s_uScreenFields = 0;
    if (s_bStopped) return;
    if (++s_uScreenFields <= kFlashScreenFields) return;
    char movie[160], text[320];
    DescribeMovie(s_szLevel0, movie, sizeof movie);
    std::snprintf(text, sizeof text, "%s (%s) did not end in %u fields", szWhat, movie, kFlashScreenFields);
    s_uScreenFields = 0;
    FlashStopOnError(text);
}

u8 FlashHasStopped(void) {
    return s_bStopped;
}

void FlashStopOnError(const char* szWhy) {
    // Raised before the message is shown, since that call may not come back.
    s_bStopped = 1;
    std::fprintf(stderr, "front end: %s; the game stops\n", szWhy);
    LLErrorMessageShowUntilPowerOff(LLErrorMessageFatalLines);
}

void FlashUnload(const char* szTarget) {
    if (_pAdapt) _pAdapt->UnloadAnimation(szTarget);
}

void FlashSetLibrary(u16 uNumber, const char* szFile, AdaptLibraryTypeE eType) {
    if (_pAdapt) _pAdapt->SetLibrary(uNumber, szFile, eType);
}

void FlashReleasePreloads(void) {
    if (_pAdapt) _pAdapt->ReleasePreloads();
}

u8 FlashIsStarted(void) {
    return _pAdapt != nullptr;
}

u8 FlashHasFonts(void) {
    // Each pointer is tested before the next is followed, so this can be called at any stage of
    // start-up.
    return _pAdapt && _pAdapt->GetOpaque() && _pAdapt->GetOpaque()->m_fonts.NumFonts() > 0;
}

u8 FlashHasProject(void) {
    const AdaptProject* project = _pAdapt ? _pAdapt->GetInstanceProject() : nullptr;
    return project && project->IsOpen();
}

u8 FlashProjectMoviesOpen(void) {
    AdaptProject* project = _pAdapt ? _pAdapt->GetInstanceProject() : nullptr;
    return project && project->MoviesOpen();
}

bool FlashGetFont(const char* szName, u16 uSize, PrFont_t** pFont) {
    return _pAdapt && _pAdapt->BorrowFont(szName, uSize, pFont);
}

VptViewportHdr_t* FlashGetViewport(void) {
    return _pAdapt ? _pAdapt->GetViewport() : nullptr;
}

u8 FlashIsRaceWeekend(void) {
    const s32 stage = flowManager.GetActiveStage(FLOW_GROUP_INTERFACE);
    // Loading into the race counts as part of the race weekend too.
    return stage == FLOW_STAGE_INTERFACE_RACEWEEKEND || stage == FLOW_STAGE_INTERFACE_LOADINGINGAME;
}

// ---------------------------------------------------------------- screens

void FlashDoPauseLogic(s32 player) {
    const s32 raceStage = flowManager.GetActiveStage(FLOW_GROUP_RACE);
    // Pausing is refused once the race is over.
    if (raceStage == FLOW_STAGE_RACE_POSTRACE || raceStage == FLOW_STAGE_RACE_POSTRACEMENU) return;
    // A second request while paused is ignored; otherwise it would replace the pause player with
    // whoever pressed last.
    if (flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) == FLOW_STAGE_INTERFACE_PAUSE) return;
    SenseOfSpeedDisable();
    RaceManagerSetPausePlayer(player);
    RaceManagerPause(1, 1);
    RumblePause();
    // Race and interface are moved to their pause stages together, and PauseResumeRace later moves
    // both back.
    flowManager.QueueTransition(FLOW_GROUP_RACE, FLOW_STAGE_RACE_PAUSE);
    flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_PAUSE);
    CallScript("QueueScreen", "_global.Flow", 2, "scrpause.kyt", "4");
}

void FlashShowControllerDisconnectPopup(s32 port) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(port));
    // Both presets matter when a read finds nothing: player -1 means no player uses the port, and
    // then no popup is shown.
    s32 player = -1;
    s8 count = -1;
    VDbCompilePerformOp(nullptr, "select 'DILP' into \x82 from 'ERPP' where 'INOC' = \x82\n", &player, port);
    VDbCompilePerformOp(nullptr, "select 'LPMN' into \x80 from 'FNIG'\n", &count);
    if (player == -1) return;
    const QZLLDisconnectBehaviorState state = QZLLGetDisconnectBehaviorState();
    // With all players logged in only those below the count matter: at a count of 2, players 0 and
    // 1 get the popup and player 2 does not.
    if (state == DC_BEHAVIORSTATE_ALLLOGGEDIN && player >= count) return;
    if (state == DC_BEHAVIORSTATE_ONEPLAYERONLY && player != 0) return;
    // Applies in every state: with a count of 0 only player 0's controller is reported.
    if (count == 0 && player != 0) return;
    CallScript("_level7.ShowControllerLostPopup", nullptr, 1, text);
}
