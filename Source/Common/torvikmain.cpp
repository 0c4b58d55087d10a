// The program's start-up, main loop and shut-down (see torvikmain.h).
#include "torvikmain.h"

#include <cstdio>
#include <string>

#include "DS.h"
#include "Mem.h"
#include "System.h"
#include "Trash.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "platforminit.h"
#include "qk/core/debug/debug.h"
#include "resourceman/resourceman.h"

// Runs the program from its first call to the final reset. Run calls Startup, repeats Frame until
// s_bExitGame is set, then calls Shutdown. The reset callback and the loop share only that flag.
// Startup brings up the memory and engine services before the flow manager, whose groups do the
// game's work on each frame.
u8 TorvikMain::s_bExitGame = 0;
u8 TorvikMain::s_bGoToMemoryManager = 0;

namespace {

SysInitParms_t _TorvikMainInit_SysInitBlock = {1, 0, 1, 0, {0}};

// Spelled out character by character because a string literal cannot initialise a u16 array; the
// closing 0 must be written by hand.
const u16 s_bannerTitle[] = {'T', 'o', 'r', 'v', 'i', 'k', ' ', 'R', 'a', 'c', 'i', 'n', 'g', 0};
const u16 s_bannerDescription[] = {'S', 'a', 'v', 'e', 'd', ' ', 'p', 'r', 'o', 'g', 'r', 'e', 's', 's', 0};

// The physics middleware's diagnostics are discarded.
void DebugManagerMessageCallback(const char*, const char*, s32, const char*, va_list) {}
void DebugManagerChannelCallback(u32, const char*, s32, const char*, va_list) {}
bool DebugManagerPrintAssertCallback(const char*, const char*, const char*, s32, const char*, va_list, u32) {
    return true;
}

// The started test lets this serve both a start-up that failed halfway and a normal exit.
void StopStartedGroups() {
    for (s32 id = FLOW_GROUP_COUNT - 1; id >= 0; id--)
        if (flowManager.IsGroupStarted(id)) flowManager.StopGroup(id);
}

} // namespace

const u16* TorvikBannerTitle(void) {
    return s_bannerTitle;
}

const u16* TorvikBannerDescription(void) {
    return s_bannerDescription;
}

// Only raises the flag. Tearing services down here could pull them from under the frame that is
// still running.
void TorvikMain::ExitTorvikCallback() {
    s_bExitGame = 1;
}

bool TorvikMain::Startup(int argc, char** argv) {
    std::string why;
    // Options are checked before anything is initialised, so a bad command line has nothing to
    // undo.
    if (!OSHostParseArgs(argc, argv, &why)) {
        OSHostReportArgsError(argv[0], why);
        return false;
    }
    // Cleared before the callback is registered, so a reset request arriving during start-up is
    // kept.
    s_bExitGame = 0;
    qk::core::debug::SetDebugMessageFunction(DebugManagerMessageCallback);
    qk::core::debug::SetDebugMessageChannelFunction(DebugManagerChannelCallback);
    qk::core::debug::SetDebugPrintAssertFunction(DebugManagerPrintAssertCallback);
    SysSetResetCallback(ExitTorvikCallback);
    PlatformInitPreLLAPI();
    MemInit(nullptr);
    if (!PlatformInitMemHeaps()) {
        std::fprintf(stderr, "%s: the heaps cannot be built\n", argv[0]);
        return false;
    }
    DSInit();
    SysInit(&_TorvikMainInit_SysInitBlock);
    TrashInit(512, 256);
    PlatformInitPostLLAPI();
    ResManClear();
    flowManager.Init();
    flowManager.SetVerboseFlags(0);
    // Without the main group's services (the database above all) the game
    // cannot run: stop what started and leave.
    if (flowManager.StartGroup(FLOW_GROUP_MAIN, -1) != 1) {
        std::fprintf(stderr, "%s: the game's services do not start\n", argv[0]);
        StopStartedGroups();
        flowManager.Shutdown();
        TrashShutdown();
        SysShutdown();
        DSShutdown();
        return false;
    }
    // The result is not examined: only a failure of the main group ends start-up.
    flowManager.StartGroup(FLOW_GROUP_INTERFACE, -1);
    // Left until everything that Shutdown takes down is running.
    SysEnableReset(true);
    return true;
}

void TorvikMain::Frame() {
    flowManager.Process();
    SysCheckReset();
}

void TorvikMain::Shutdown() {
    // Groups stop while the flow manager and the engine services still exist.
    StopStartedGroups();
    flowManager.Shutdown();
    SysShutdown();
    PlatformShutdown();
    DSShutdown();
    if (s_bGoToMemoryManager) PlatformGoToMemoryManager();
    // Comes last, since the reset or power-off ends the program's hold on the console.
    SysDoReset();
}

int TorvikMain::Run(int argc, char** argv) {
    // A failed start returns without calling Shutdown, which expects a complete one.
    if (!Startup(argc, argv)) return 1;
    // Tested before each frame, so a request made during start-up leads straight to Shutdown.
    while (!s_bExitGame)
        Frame();
    Shutdown();
    return 0;
}
