// The global adapter: the services every movie uses whatever the game mode:
// platform and screen, language, controllers and the remote's pointer, menu
// rumble, the string table, the clear colour, the boot and load-screen flow
// steps, the first screen, difficulty and the older pad's rumble, leaving to
// the system menu, and cheat entry.
#include "interface/adapters/GlobalAdapter.h"

#include <cmath>
#include <cstring>
#include <string>

#include "GLib.h"
#include "QZLLInput.h"
#include "System.h"
#include "championship/championship.h"
#include "db/dbutil.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/StringTable.h"
#include "interface/adapters/AdapterKit.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/loading.h"
#include "nflowman/gsflowman.h"
#include "sc.h"
#include "unlock/unlock.h"

using namespace AdapterKit;

// Serves the movies' general requests by passing them on to the input, graphics, flow, database
// and unlock code. Each script call enters one of the static functions listed in kMethods, which
// takes its arguments by position, does the work and returns a script value; undefined stands both
// for a refused call and for a method with nothing to report. What must outlast a single movie is
// kept in the static members here or in database tables. The pointer methods share one reader, and
// the controller assignment is written to two places that have to agree.
bool GlobalAdapter::mShowTitleScreen = true;
// Separate from mShowTitleScreen: SetSeenTitleScreen turns it on, and no script method here turns
// it off again.
bool GlobalAdapter::mHaveSeenTitleScreen = false;
// A number one movie leaves for another through SetScreenToFlowTo and GetScreenToFlowTo. Reading
// does not reset it, so it keeps its last value until the next set.
s32 GlobalAdapter::mScreenToFlowTo = 0;
// Seven bytes hold six digits and the terminator that strcmp in EnterCheat relies on; a longer
// code needs a larger array here and in the header.
char GlobalAdapter::mUnlockVardoCheat[7] = "510947";
char GlobalAdapter::mUnlockMerrikCheat[7] = "158302";
char GlobalAdapter::mUnlockAllCheat[7] = "904615";

namespace {

KytValue* sMethod_GetPlatform(KytValue*, int) {
    return String("console");
}

KytValue* sMethod_IsWideScreen(KytValue*, int) {
    // Only the mode value 1 counts as wide; any other value answers false.
    return Boolean(GlibGetWidescreenMode() == 1);
}

KytValue* sMethod_GetControllerType(KytValue*, int n) {
    s32 channel;
    if (n != 1 || !Int(0, &channel)) return Undefined();
    return Integer(s32(InputMgrGetDevType(u8(channel))));
}

KytValue* sMethod_GetLastGoodControllerType(KytValue*, int n) {
    s32 channel;
    if (n != 1 || !Int(0, &channel)) return Undefined();
    return Integer(s32(InputMgrGetLastSeenGoodDevType(u8(channel))));
}

// Asking changes the answer: the first valid call returns the memory check screen and clears the
// flag, and later calls return the trophy check screen. A call with arguments is turned away
// before the flag is touched, so it does not use up the first answer.
KytValue* sMethod_GetStartupScreen(KytValue*, int n) {
    if (n != 0) return Undefined();
    if (GlobalAdapter::mShowTitleScreen) {
        GlobalAdapter::mShowTitleScreen = false;
        return String("scrmemorycheck.kyt");
    }
    return String("scrtrophycheck.kyt");
}

KytValue* sMethod_GetAssignedController(KytValue*, int n) {
    s32 player;
    if (n != 1 || !Int(0, &player)) return Undefined();
    // Stays -1 when the query writes nothing, which tells the script that no channel was found for
    // this player.
    s32 channel = -1;
    VDbCompilePerformOp(nullptr, "select 'INOC' into \x82 from 'ERPP' where 'DILP' = \x82\n", &channel,
                        player);
    return Integer(channel);
}

KytValue* sMethod_AssignController(KytValue*, int n) {
    s32 player, channel;
    if (n != 2 || !Int(0, &player) || !Int(1, &channel)) return Undefined();
    // Tested before either write, because player also indexes mPreviousControllerAssign below. A
    // refused player therefore changes neither the table nor the array.
    if (!InRange(player, kPlayers)) return Undefined();
    VDbCompilePerformOp(nullptr, "update 'ERPP' set 'INOC' = \x82 where 'DILP' = \x82\n", channel, player);
    // Keeps the copy that PreviousRaceAdapter reads in step with the 'ERPP' row; with only one of
    // them written, GetAssignedController and GetPreviousControllerAssign would disagree.
    PreviousRaceAdapter::mPreviousControllerAssign[player] = channel;
    return Undefined();
}

KytValue* sMethod_SetDisconnectBehaviorState(KytValue*, int n) {
    s32 state;
    if (n != 1 || !Int(0, &state)) return Undefined();
    QZLLSetDisconnectBehaviorState(QZLLDisconnectBehaviorState(state));
    return Undefined();
}

// Expects one argument and reads none.
KytValue* sMethod_GetDisconnectBehaviorState(KytValue*, int n) {
    if (n != 1) return Undefined();
    return Integer(s32(QZLLGetDisconnectBehaviorState()));
}

// Only the remote, alone or with the nunchuk, has a pointer.
bool HasPointer(s8 channel) {
    const QZLLControllerTypeE t = QZLLInputGetControllerType(channel);
    return t == CT_REMOTE_ONLY || t == CT_REMOTE_AND_NUNCHUK;
}

// Common body of the three pointer methods, which differ only in the input number and the scale.
// The controller type is checked before the input is read, so a controller with no pointer gives
// undefined rather than a number that could pass for a position.
KytValue* Pointer(int n, s32 input, f32 scale) {
    s32 channel;
    if (n != 1 || !Int(0, &channel)) return Undefined();
    const s8 c = s8(channel);
    if (!HasPointer(c)) return Undefined();
    return Integer(GlobalAdapter::PointerValue(QZLLGetInputValue(c, input), scale));
}

KytValue* sMethod_GetPointerX(KytValue*, int n) {
    return Pointer(n, 15, 1.0f);
}
KytValue* sMethod_GetPointerY(KytValue*, int n) {
    return Pointer(n, 16, 1.0f);
}
// Degrees, sign reversed.
KytValue* sMethod_GetPointerRotation(KytValue*, int n) {
    // A roll of 0.5 becomes 0.5 * -57.2957795 = -28.65, which PointerValue truncates to -28.
    return Pointer(n, 19, -57.2957795f);
}

KytValue* sMethod_IsPointerValidOnController(KytValue*, int n) {
    s32 channel;
    if (n != 1 || !Int(0, &channel)) return Undefined();
    const s8 c = s8(channel);
    // Answers false here, where the position methods give undefined, so a script can use the
    // result directly as a condition.
    if (!HasPointer(c)) return Boolean(false);
    // Both parts are needed: the controller must report a valid pointer and the pointer must be
    // requested on. After RequestDpdOff the answer is false whatever the controller reports.
    return Boolean(QZLLInputControllerHasValidDPD(c) && QZLLInputIsDpdRequestedOn());
}

KytValue* sMethod_RequestDpdOn(KytValue*, int n) {
    if (n != 0) return Undefined();
    QZLLInputRequestDpdOn(1);
    return Undefined();
}

KytValue* sMethod_IsDpdOn(KytValue*, int n) {
    if (n != 0) return Undefined();
    // Reports the request alone, for no particular controller; IsPointerValidOnController is the
    // one to ask before using a position.
    return Boolean(QZLLInputIsDpdRequestedOn() != 0);
}

KytValue* sMethod_RequestDpdOff(KytValue*, int n) {
    if (n != 0) return Undefined();
    QZLLInputRequestDpdOn(0);
    return Undefined();
}

KytValue* sMethod_RumbleController(KytValue*, int n) {
    s32 channel;
    if (n != 1 || !Int(0, &channel)) return Undefined();
    RumbleAddBehaviorByChannel(u32(channel), RUMBLE_BEHAVIOR_MENU);
    return Undefined();
}

KytValue* sMethod_ReturnToOS(KytValue*, int n) {
    if (n != 0) return Undefined();
    SysResetSystem(1);
    return Undefined();
}

KytValue* sMethod_StringTableGetString(KytValue*, int n) {
    // The key must fit in 51 characters and the terminator, and the text found in 376 and the
    // terminator. The text starts empty, so a lookup that writes nothing returns an empty string.
    char key[52];
    if (n != 1 || !Text(0, key, sizeof(key))) return Undefined();
    char text[377] = "";
    StringTable::GetString(key, text, sizeof(text));
    return String(text);
}

KytValue* sMethod_SetClearColorToWhite(KytValue*, int n) {
    if (n != 0) return Undefined();
    GlibSetEraseColor(0xFFFFFFFFu);
    return Undefined();
}

KytValue* sMethod_SetClearColorToBlack(KytValue*, int n) {
    if (n != 0) return Undefined();
    // Black clears the upper three bytes only; the low byte stays 0xFF, as it is for white.
    GlibSetEraseColor(0x000000FFu);
    return Undefined();
}

KytValue* sMethod_SetClearColorToDefault(KytValue*, int n) {
    if (n != 0) return Undefined();
    GlibSetEraseColorToDefault();
    return Undefined();
}

KytValue* sMethod_WarningSequenceComplete(KytValue*, int n) {
    if (n != 0) return Undefined();
    flowManager.QueueTransition(FLOW_GROUP_BOOT, FLOW_STAGE_BOOT_END);
    return Undefined();
}

// This method and BeginStartupLoadScreen both drop the current load screen first and then queue
// the end stage of a load group. They differ only in the group, and each stage has to be paired
// with its own group.
KytValue* sMethod_BeginFrontendLoadScreen(KytValue*, int n) {
    if (n != 0) return Undefined();
    LoadingUnloadLoadScreen();
    flowManager.QueueTransition(FLOW_GROUP_LOAD_FRONTEND, FLOW_STAGE_LOAD_FRONTEND_END);
    return Undefined();
}

KytValue* sMethod_BeginStartupLoadScreen(KytValue*, int n) {
    if (n != 0) return Undefined();
    LoadingUnloadLoadScreen();
    flowManager.QueueTransition(FLOW_GROUP_LOAD_STARTUP, FLOW_STAGE_LOAD_STARTUP_END);
    return Undefined();
}

// This method and SetSeenTitleScreen ignore their arguments, so any count is accepted.
KytValue* sMethod_HaveSeenTitleScreen(KytValue*, int) {
    return Boolean(GlobalAdapter::mHaveSeenTitleScreen);
}

KytValue* sMethod_SetSeenTitleScreen(KytValue*, int) {
    GlobalAdapter::mHaveSeenTitleScreen = true;
    return Undefined();
}

KytValue* sMethod_GetSystemLanguage(KytValue*, int) {
    // Folds the system's language numbers into the three that scripts see: 3 gives 1, 4 gives 2,
    // and any other number, such as 1 or 5, gives 0.
    switch (SCGetLanguage()) {
    case 3:
        return Integer(1);
    case 4:
        return Integer(2);
    default:
        return Integer(0);
    }
}

KytValue* sMethod_SetWiredPadRumble(KytValue*, int n) {
    s32 setting;
    if (n != 1 || !Int(0, &setting)) return Undefined();
    VDbReturn_t ret = {};
    // The setting is cut to one byte before it is stored: 1 stays 1, while 256 becomes 0.
    // GetWiredPadRumble reads the column back as a byte and treats any value but 0 as on.
    VDbCompilePerformOp(&ret, "update 'NOCC' set 'BIVS' = \x83\n", u32(u8(setting)));
    // Has to follow the update, so that the refresh finds the new value in the table.
    DbUtilsRefreshControllerSettings();
    return Undefined();
}

// True without a settings row: the value stays 0xFF.
KytValue* sMethod_GetWiredPadRumble(KytValue*, int n) {
    if (n != 0) return Undefined();
    u8 value = 0xFF;
    VDbReturn_t ret = {};
    VDbCompilePerformOp(&ret, "select 'BIVS' into \x83 from 'NOCC'\n", &value);
    return Boolean(value != 0);
}

KytValue* sMethod_SetDifficulty(KytValue*, int n) {
    s32 difficulty;
    if (n != 1 || !Int(0, &difficulty)) return Undefined();
    VDbCompilePerformOp(nullptr, "update 'PPGS' set 'FIDS' = \x82\n", difficulty);
    return Undefined();
}

KytValue* sMethod_GetDifficulty(KytValue*, int n) {
    if (n != 0) return Undefined();
    // A result of -1 means the query wrote no value.
    s32 difficulty = -1;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'PPGS'\n", &difficulty);
    return Integer(difficulty);
}

KytValue* sMethod_SetScreenToFlowTo(KytValue*, int n) {
    s32 screen;
    if (n != 1 || !Int(0, &screen)) return Undefined();
    GlobalAdapter::mScreenToFlowTo = screen;
    return Undefined();
}

KytValue* sMethod_GetScreenToFlowTo(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(GlobalAdapter::mScreenToFlowTo);
}

// "Congratulations! " and the driver's full name from the drivers table.
std::string DriverUnlockedText(s32 driver) {
    char first[16], last[16];
    AdapterSelectText("RVRD", "MANF", first, "select 'MANF' into \x88 from 'RVRD' where 'DIRD' = \x82\n",
                      driver);
    AdapterSelectText("RVRD", "MANL", last, "select 'MANL' into \x88 from 'RVRD' where 'DIRD' = \x82\n",
                      driver);
    return std::string("Congratulations! ") + first + " " + last + " is now available as a playable driver.";
}

// Tries the three codes in turn, and the first match does its unlocking and returns the message to
// show. An unknown code returns an empty string, which a script can tell from the undefined given
// for a missing argument. Nothing records that a code was used, so entering it again makes the
// same unlock calls again.
KytValue* sMethod_EnterCheat(KytValue*, int n) {
    // Larger than a code needs, so that an entry of seven digits is compared with its extra digit
    // and does not match.
    char code[10];
    if (n != 1 || !Text(0, code, sizeof(code))) return Undefined();
    if (std::strcmp(code, GlobalAdapter::mUnlockVardoCheat) == 0) {
        // The driver number appears twice and must be the same in both places: once to unlock and
        // once to look up the name for the message. Driver 23 goes with trophy 11, and driver 22
        // below with trophy 10.
        UnlockDriver(23);
        UnlockTrophy(AchievementE(11));
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid while String runs.
        return String(DriverUnlockedText(23).c_str());
    }
    if (std::strcmp(code, GlobalAdapter::mUnlockMerrikCheat) == 0) {
        UnlockDriver(22);
        UnlockTrophy(AchievementE(10));
        return String(DriverUnlockedText(22).c_str());
    }
    if (std::strcmp(code, GlobalAdapter::mUnlockAllCheat) == 0) {
        // Tracks, drivers, events and championship series are opened by separate calls. Unlike the
        // two driver codes, this one makes no direct UnlockTrophy call.
        UnlockAllTracks();
        UnlockAllDrivers();
        UnlockAllEvents();
        ChampionshipUnlockAllSeries();
        return String("All drivers, tracks, and events are now available.");
    }
    return String("");
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
// Only functions listed here are registered, so a new sMethod_ function also needs its entry
// before a movie can call it.
const AdapterMethodT kMethods[] = {
    M(GetPlatform),
    M(IsWideScreen),
    M(GetControllerType),
    M(GetLastGoodControllerType),
    M(GetStartupScreen),
    M(GetAssignedController),
    M(AssignController),
    M(SetDisconnectBehaviorState),
    M(GetDisconnectBehaviorState),
    M(GetPointerX),
    M(GetPointerY),
    M(GetPointerRotation),
    M(IsPointerValidOnController),
    M(RequestDpdOn),
    M(IsDpdOn),
    M(RequestDpdOff),
    M(RumbleController),
    M(ReturnToOS),
    M(StringTableGetString),
    M(SetClearColorToWhite),
    M(SetClearColorToBlack),
    M(SetClearColorToDefault),
    M(WarningSequenceComplete),
    M(BeginFrontendLoadScreen),
    M(BeginStartupLoadScreen),
    M(HaveSeenTitleScreen),
    M(SetSeenTitleScreen),
    M(GetSystemLanguage),
    M(SetWiredPadRumble),
    M(GetWiredPadRumble),
    M(SetDifficulty),
    M(GetDifficulty),
    M(SetScreenToFlowTo),
    M(GetScreenToFlowTo),
    M(EnterCheat),
};
#undef M

} // namespace

GlobalAdapter::GlobalAdapter() : KytExtObject(35) {}

s32 GlobalAdapter::PointerValue(f32 value, f32 scale) {
    const f32 v = value * scale;
    // Converting a float that does not fit an s32 is undefined in C++, so this test has to come
    // before the cast. The upper test includes 2147483648, one more than the largest s32, while
    // the lower test lets -2147483648 through because it fits. For example, 3000000000 gives
    // INT32_MIN and -1.9 gives -1.
    if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f) return INT32_MIN;
    return s32(v);
}

const char* GlobalAdapter::GetName() {
    return "GlobalAdapter";
}

void GlobalAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
