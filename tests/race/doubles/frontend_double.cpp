// Front end and script bridge (the interface library).
#include "Viewport.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "interface/RespectPortrait.h"
#include "cars/car.h"
#include "racedoubles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Calls from the race code into the interface are recorded in the race log and do nothing else,
// while the state queries answer from RD() or with a constant and leave no log entry. No interface
// state is kept between calls, apart from the viewport that FlashGetViewport builds on its first
// use.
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
    // The cars are recorded by carIndex, read straight from the pointers, so both must be
    // non-null; the two calls below need the same.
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
    // The f32 value is left out of the record, so calls that differ only in it look alike in the
    // log.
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
    // All callers share this one viewport and it is filled in once, so a change made through the
    // returned pointer lasts into later calls.
    static VptViewportHdr_t s_screen;
    static bool s_made = false;
    if (!s_made) {
        // Clearing has to come before the sizes and VptSetPerspective, or it would erase what they
        // store; fields not set below stay zero.
        std::memset(&s_screen, 0, sizeof s_screen);
        s_screen.SizeX = s_screen.ScaleSizeX = 608.0f;
        s_screen.SizeY = s_screen.ScaleSizeY = 456.0f;
        s_screen.ZScale = s_screen.OrthoScale = 1.0f;
        // The aspect ratio matches the sizes above: 608 / 456 is 4:3, about 1.333.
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
    // Stays false whatever ZoSonxInit was given, so code that asks takes its disabled path.
    return false;
}
