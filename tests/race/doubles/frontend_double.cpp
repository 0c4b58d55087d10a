// Front end and script bridge (the interface library).
#include "Viewport.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "interface/RespectPortrait.h"
#include "interface/UISUtils.h"
#include "cars/car.h"
#include "racedoubles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// The interface's formats ("1:30.00", "9.50", "12.25"), so the HUD's times
// read as the game shows them.
void UISUtils_FormatTimeString(f32 seconds, char* out) {
    const f32 ms = 1000.0f * std::fabs(seconds);
    if (!(ms < 4294967296.0f)) {
        std::snprintf(out, UISUTILS_TIME_SIZE, "---:--.--");
        return;
    }
    const u32 total = u32(ms);
    const u32 hundredths = (total % 1000) / 10;
    const u32 s = (total / 1000) % 60;
    const u32 m = 60 * (total / 3600000) + (total / 60000) % 60;
    if (m > 0 && (seconds == 99999.99f || m >= 1000))
        std::snprintf(out, UISUTILS_TIME_SIZE, "---:--.--");
    else if (m > 0)
        std::snprintf(out, UISUTILS_TIME_SIZE, "%d:%02d.%02d", int(m), int(s), int(hundredths));
    else
        std::snprintf(out, UISUTILS_TIME_SIZE, s < 10 ? "%d.%02d" : "%02d.%02d", int(s), int(hundredths));
}
u8 FlashIsRaceWeekend(void) {
    return RD().raceWeekendShows;
}
void FlashClearExclusiveChannel(void) {
    RaceLog("FlashClearExclusiveChannel()");
}
void RespectPortraitProcess(void) {
    RaceLog("RespectPortraitProcess()");
}
void RespectPortraitRegisterMoveAside(const Car_t* playerCar, const Car_t* otherCar) {
    RaceLog(
        RaceCall("RespectPortraitRegisterMoveAside", {s32(playerCar->carIndex), s32(otherCar->carIndex)}));
}
void RespectPortraitRegisterBlocking(const Car_t* playerCar, const Car_t* otherCar) {
    RaceLog(RaceCall("RespectPortraitRegisterBlocking", {s32(playerCar->carIndex), s32(otherCar->carIndex)}));
}
void RespectPortraitRegisterNoBlock(const Car_t* playerCar, const Car_t* otherCar) {
    RaceLog(RaceCall("RespectPortraitRegisterNoBlock", {s32(playerCar->carIndex), s32(otherCar->carIndex)}));
}
u8 FlashIsStarted(void) {
    return RD().flashStarted;
}
void FlashAddUserInput(u32 channel, u32 msg, f32) {
    RaceLog(RaceCall("FlashAddUserInput", {channel, msg}));
}
void FlashDoPauseLogic(s32 player) {
    RaceLog(RaceCall("FlashDoPauseLogic", {player}));
}
void FlashShowControllerDisconnectPopup(s32 port) {
    RaceLog(RaceCall("FlashShowControllerDisconnectPopup", {port}));
}

void FlashSetAllowProcessing(bool bAllow) {
    RaceLog(RaceCall("FlashSetAllowProcessing", {bAllow ? 1 : 0}));
}
// The interface's full-screen viewport (608 x 456, as the movie host opens
// it), so what draws in it after the race's viewports covers the screen.
VptViewportHdr_t* FlashGetViewport(void) {
    static VptViewportHdr_t s_screen;
    static bool s_made = false;
    if (!s_made) {
        std::memset(&s_screen, 0, sizeof s_screen);
        s_screen.SizeX = s_screen.ScaleSizeX = 608.0f;
        s_screen.SizeY = s_screen.ScaleSizeY = 456.0f;
        s_screen.ZScale = s_screen.OrthoScale = 1.0f;
        VptSetPerspective(&s_screen, 45.0f, 608.0f / 456.0f, 300.0f, 750.0f);
        s_made = true;
    }
    return &s_screen;
}
void ZoSonxInit(u8 enabled) {
    RaceLog(RaceCall("ZoSonxInit", {enabled}));
}
void ZoSonxShutdown(void) {
    RaceLog("ZoSonxShutdown()");
}
void ZoSonxHide(void) {
    RaceLog("ZoSonxHide()");
}
bool ZoSonxIsEnabled(void) {
    return false;
}
