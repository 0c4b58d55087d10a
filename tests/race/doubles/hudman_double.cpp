// Heads-up display: a tap on the real HUD. Every operation the race code
// reaches is linked wrapped (--wrap, hudtap.cmake): the wrapper logs the call
// as the race's other neighbours do, then the real operation runs.
#include "interface/BoostIndicator.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "cars/car.h"
#include "racedoubles.h"

#include <string>

// Each tapped operation: its real symbol (__real_) and its logging wrapper.
#define HUD_TAP(sym, ret, params, args, line)                                                                \
    extern "C" ret __real_##sym params;                                                                      \
    extern "C" ret __wrap_##sym params {                                                                     \
        RaceLog(line);                                                                                       \
        return __real_##sym args;                                                                            \
    }

// The linker's --wrap option sends references to a symbol to its __wrap_ function and resolves
// __real_ to the real one. It matches mangled names, so _ZN10HUDManager7HideAdsEi stands for
// HUDManager::HideAds(int), and extern "C" stops the compiler mangling it again. A member
// function's object pointer becomes the explicit first parameter; operations such as
// LoadDriverTextures take none. Logging comes first, so entries made inside the real operation
// follow its own. Calls within the object file that defines an operation are not redirected. When
// a signature changes, its mangled name and parameters must change here together.
HUD_TAP(_ZN10HUDManager17DisplayWinMessageE9PlayerIdEa, void, (HUDManager * m, PlayerIdE p, s8 place),
        (m, p, place), RaceCall("DisplayWinMessage", {p, place}))
HUD_TAP(_ZN10HUDManager23DisplayClearWinMessagesEv, void, (), (), "DisplayClearWinMessages()")
HUD_TAP(_ZN10HUDManager19DisplayClearMessageE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("DisplayClearMessage", {p}))
HUD_TAP(_ZN10HUDManager9FadeResetE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("FadeReset", {p}))
HUD_TAP(_ZN10HUDManager6FadeInE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("FadeIn", {p}))
HUD_TAP(_ZN10HUDManager7FadeOutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("FadeOut", {p}))
HUD_TAP(_ZN10HUDManager15SetPostraceModeE9PlayerIdEb, void, (HUDManager * m, PlayerIdE p, bool on),
        (m, p, on), RaceCall("SetPostraceMode", {p, on}))
HUD_TAP(_ZN10HUDManager10AddWarningEiiP10GameEntity, s32, (HUDManager * m, s32 p, s32 kind, GameEntity* e),
        (m, p, kind, e), RaceCall("AddWarning", {p, kind}))
HUD_TAP(_ZN10HUDManager13RemoveWarningEii, void, (HUDManager * m, s32 p, s32 slot), (m, p, slot),
        RaceCall("RemoveWarning", {p, slot}))
HUD_TAP(_ZN10HUDManager7ShowAdsEiP5Car_t, void, (HUDManager * m, s32 p, Car_t* user), (m, p, user),
        RaceCall("ShowAds", {p, CarArg(user)}))
HUD_TAP(_ZN10HUDManager7HideAdsEi, void, (HUDManager * m, s32 p), (m, p), RaceCall("HideAds", {p}))
HUD_TAP(_ZN10HUDManager15SetupRaceLayoutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("SetupRaceLayout", {p}))
HUD_TAP(_ZN10HUDManager18SetupBestLapLayoutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("SetupBestLapLayout", {p}))
HUD_TAP(_ZN10HUDManager21SetupCollectionLayoutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("SetupCollectionLayout", {p}))
HUD_TAP(_ZN10HUDManager26SetupTimedCollectionLayoutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("SetupTimedCollectionLayout", {p}))
HUD_TAP(_ZN10HUDManager19SetupShowdownLayoutE9PlayerIdE, void, (HUDManager * m, PlayerIdE p), (m, p),
        RaceCall("SetupShowdownLayout", {p}))
HUD_TAP(_ZN10HUDManager18LoadDriverTexturesEP5Car_t, void, (Car_t * car), (car),
        RaceCall("LoadDriverTextures", {CarArg(car)}))
HUD_TAP(_ZN10HUDManager20UnloadDriverTexturesEP5Car_t, void, (Car_t * car), (car),
        RaceCall("UnloadDriverTextures", {CarArg(car)}))
HUD_TAP(_ZN10HUDManager4InitEv, void, (HUDManager * m), (m), "HUDManager::Init()")
HUD_TAP(_ZN10HUDManager8ShutdownEv, void, (HUDManager * m), (m), "HUDManager::Shutdown()")
HUD_TAP(_ZN10HUDManager3RunEv, void, (HUDManager * m), (m), "HUD::Run()")
HUD_TAP(_ZN10HUDManager7RestartEv, void, (HUDManager * m), (m), "HUD::Restart()")
HUD_TAP(_ZN11HECountdown8SetCountEi, void, (HECountdown * c, s32 n), (c, n), RaceCall("SetCount", {n}))
HUD_TAP(_ZN12HEDriverTalk4TalkEP5Car_tPKc, void, (HEDriverTalk * t, Car_t* car, const char* text),
        (t, car, text), "Talk(" + std::to_string(CarArg(car)) + ", " + text + ")")
HUD_TAP(_ZN12HEGameEvents12TriggerEventE9PlayerIdE17HUDGameEventTypeER6Vec4_t, void,
        (HEGameEvents * e, PlayerIdE p, HUDGameEventTypeE kind, Vec4_t& at), (e, p, kind, at),
        RaceCall("HUDGameEvent", {p, kind}))
HUD_TAP(_ZN14BoostIndicator18SendConsumeMessageE9PlayerIdE, void, (PlayerIdE p), (p),
        RaceCall("SendConsumeMessage", {p}))
