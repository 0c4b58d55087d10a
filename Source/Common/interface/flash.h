// The front end's glue: starts and stops the movie runtime's host in each of
// the interface's modes, runs one interface frame, loads movies into levels,
// turns controller messages into runtime input with a repeat rule of its
// own, and opens the pause and controller-lost screens.
#pragma once

#include "types.h"

class Adapt;
class AdaptTORVIK;
struct PrFont_t;
struct VptViewportHdr_t;
enum AdaptLibraryTypeE : s32;

// The interface's modes, one runtime start each.
enum FlashModeE {
    FLASH_MODE_BOOT = 0,
    FLASH_MODE_LOAD_STARTUP = 1,
    FLASH_MODE_LOAD_FRONTEND = 2,
    FLASH_MODE_FRONTEND = 3,
    FLASH_MODE_INGAME = 4
};

enum : u32 {
    FLASH_NUM_CHANNELS = 8,
    FLASH_NUM_TIMED_MESSAGES = 18,
};
// The exclusive channel's value when any controller may drive the interface.
constexpr s32 FLASH_ANY_CHANNEL = 10;

// Held-input repeat: the threshold starts at MAX and falls by DEC per repeat
// until it is at or below MIN; a frame adds SCALE per unit of deflection.
constexpr f32 FLASH_TIMEDINPUT_CUR_MAX = 60.0f;
constexpr f32 FLASH_TIMEDINPUT_CUR_MIN = 20.0f;
constexpr f32 FLASH_TIMEDINPUT_CUR_DEC = 20.0f;
constexpr f32 FLASH_TIMEDINPUT_CUR_SCALE = 4.0f;

struct _FlashTimedInputT {
    f32 fAccumulatedHits;
    f32 fTreshold;
};

struct _FlashInfoT {
    s32 iExclusiveChannel;
    _FlashTimedInputT aTimedInputs[FLASH_NUM_CHANNELS][FLASH_NUM_TIMED_MESSAGES];
    f32 previousValue[FLASH_NUM_CHANNELS][FLASH_NUM_TIMED_MESSAGES];
};

// The host; non-null exactly while the interface is started.
extern Adapt* _pAdapt;
extern AdaptTORVIK* _pAdaptTORVIK;
extern _FlashInfoT _FlashInfo;
extern u32 _Flash_uAdaptProcessInterval;
extern u8 _Flash_bAllowProcess;
// Set to run a UI garbage collection at the next front-end frame.
extern u8 g_Flash_TriggerGarbageCollect;

void FlashStart(FlashModeE eMode);
void FlashStop(FlashModeE eMode);
// One movie-runtime frame of the given milliseconds.
void FlashProcess(u32 milliseconds);
void FlashRegisterAdapters(void);
void FlashUnregisterAdapters(void);
// The input path of the interface's input context.
void FlashAddUserInput(u32 channel, u32 msg, f32 value);
// Loads a movie into a level. The movie loaded into level 0 is watched
// until it is linked: one refused, or not linked after kFlashLoadUpdates
// updates, stops the game (FlashStopOnError) naming the movie and its file.
void FlashLoad(const char* szMovie, const char* szTarget);
constexpr u32 kFlashLoadUpdates = 600;
// A screen that waits on its movie's script (the boot's legal screens, the
// loading screens) waits at most this many fields.
constexpr u32 kFlashScreenFields = 3600;
// Counts one field of such a wait (szWhat names it); past the limit the game
// stops naming the screen's movie and its file. The count starts again at
// each load into level 0, and when bNew is set.
void FlashCountScreenWait(const char* szWhat, u8 bNew);
// The front end cannot go on: the reason on stderr, the console's error
// screen until the power is pressed, then the game's shut-down with exit
// status 1. FlashHasStopped then holds until the next FlashStart.
void FlashStopOnError(const char* szWhy);
u8 FlashHasStopped(void);
void FlashUnload(const char* szTarget);
void FlashSetLibrary(u16 uNumber, const char* szFile, AdaptLibraryTypeE eType);
void FlashReleasePreloads(void);
u8 FlashIsStarted(void);
// Whether the running host loaded its font file: without it no screen can
// show a word, so the modules that start a host refuse to start.
u8 FlashHasFonts(void);
// Whether the running host read its UI project ("UI_PROJ2.DAT"): without it
// no movie plays, so the modules that start a host refuse to start too.
u8 FlashHasProject(void);
// Whether every movie of the project opens from its group file; false, with
// a print naming the file, when one does not.
u8 FlashProjectMoviesOpen(void);
// The interface's font of that name and size, for the heads-up display.
bool FlashGetFont(const char* szName, u16 uSize, PrFont_t** pFont);
VptViewportHdr_t* FlashGetViewport(void);
u8 FlashIsRaceWeekend(void);
// Every controller drives the interface again.
void FlashClearExclusiveChannel(void);
void FlashResetAllTimedInputs(void);
void FlashSetAllowProcessing(bool bAllow);
void FlashDoPauseLogic(s32 player);
void FlashShowControllerDisconnectPopup(s32 port);

// Per local player, completes or forgets a registered respect event.
void RespectPortraitProcess(void);
