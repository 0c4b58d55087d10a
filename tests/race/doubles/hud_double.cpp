// Heads-up display.
#include "interface/BoostIndicator.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "cars/car.h"
#include "racedoubles.h"

namespace {
HUDManager s_hud;
}

HUDManager* HUDManager::GetInstance() {
    return &s_hud;
}
void HUDManager::DisplayClearMessage(PlayerIdE player) {
    RaceLog(RaceCall("DisplayClearMessage", {player}));
}
void HUDManager::FadeReset(PlayerIdE player) {
    RaceLog(RaceCall("FadeReset", {player}));
}
void HUDManager::SetPostraceMode(PlayerIdE player, bool postraceMode) {
    RaceLog(RaceCall("SetPostraceMode", {player, postraceMode}));
}
void HUDManager::SetupRaceLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupRaceLayout", {player}));
}
void HEGameEvents::TriggerEvent(PlayerIdE player, HUDGameEventTypeE type, Vec4_t&) {
    RaceLog(RaceCall("HUDGameEvent", {player, type}));
}
void BoostIndicator::SendConsumeMessage(PlayerIdE player) {
    RaceLog(RaceCall("SendConsumeMessage", {player}));
}
void HUDManager::UnloadDriverTextures(Car_t* car) {
    RaceLog(RaceCall("UnloadDriverTextures", {CarArg(car)}));
}
void HUDManager::LoadDriverTextures(Car_t* car) {
    RaceLog(RaceCall("LoadDriverTextures", {CarArg(car)}));
}

// Car render objects: the two bits, as the real ones set them.
void CarObjSetVisibility(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetVisibility", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_VISIBLE) : (car->render.flags & ~CAROBJ_FLAG_VISIBLE);
}
void CarObjSetGhost(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetGhost", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_GHOST) : (car->render.flags & ~CAROBJ_FLAG_GHOST);
}
