// Front end and script bridge (the interface library).
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "interface/RespectPortrait.h"
#include "interface/UISUtils.h"
#include "cars/car.h"
#include "racedoubles.h"

#include <cstdio>

// Seconds with hundredths, enough to see which time was written.
void UISUtils_FormatTimeString(f32 seconds, char* out) {
    std::snprintf(out, 16, "%.2f", double(seconds));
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
VptViewportHdr_t* FlashGetViewport(void) {
    return nullptr;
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
