// Heads-up display: the manager and the elements the race code reaches.
#include "interface/BoostIndicator.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "race/eventhandlers.h"
#include "cars/car.h"
#include "racedoubles.h"

namespace {
HUDManager s_hud;
HECountdown s_countdown;
} // namespace

void HUDManager::DisplayWinMessage(PlayerIdE player, s8 place) {
    RaceLog(RaceCall("DisplayWinMessage", {player, place}));
}
void HUDManager::DisplayClearWinMessages() {
    RaceLog("DisplayClearWinMessages()");
}
HECountdown* HUDManager::GetHUDCountdown() {
    return &s_countdown;
}
void HECountdown::SetCount(s32 count) {
    RaceLog(RaceCall("SetCount", {count}));
}

// The elements the race code reaches, inert here: the calls above log.
HEGameEvents::HEGameEvents() {}
void HEGameEvents::Run(PlayerIdE, u32) {}
void HEGameEvents::Render(PlayerIdE) {}
void HEDriverTalk::Run(PlayerIdE, u32) {}
void HEDriverTalk::Render(PlayerIdE) {}
void HEDriverTalk::Restart() {}
void HEText::Render(PlayerIdE) {}
void HECountdown::Run(PlayerIdE, u32) {}
void HECountdown::Render(PlayerIdE) {}
void HECountdown::Restart() {}

void HEDriverTalk::Talk(Car_t* car, const char* text) {
    RaceLog("Talk(" + std::to_string(CarArg(car)) + ", " + text + ")");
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
void HUDManager::FadeOut(PlayerIdE player) {
    RaceLog(RaceCall("FadeOut", {player}));
}
void HUDManager::FadeIn(PlayerIdE player) {
    RaceLog(RaceCall("FadeIn", {player}));
}
s32 HUDManager::AddWarning(s32 player, s32 kind, GameEntity*) {
    RaceLog(RaceCall("AddWarning", {player, kind}));
    if (player < 0 || player > 3 || RD().warningsFree[player] == 0) return -1;
    return 5 - RD().warningsFree[player]--;
}
void HUDManager::RemoveWarning(s32 player, s32 slot) {
    RaceLog(RaceCall("RemoveWarning", {player, slot}));
    if (player >= 0 && player <= 3 && RD().warningsFree[player] < 5) RD().warningsFree[player]++;
}
void HUDManager::ShowAds(s32 player, Car_t* user) {
    RaceLog(RaceCall("ShowAds", {player, CarArg(user)}));
}
void HUDManager::HideAds(s32 player) {
    RaceLog(RaceCall("HideAds", {player}));
}
void HUDManager::SetupRaceLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupRaceLayout", {player}));
}
void HUDManager::SetupBestLapLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupBestLapLayout", {player}));
}
void HUDManager::SetupCollectionLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupCollectionLayout", {player}));
}
void HUDManager::SetupTimedCollectionLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupTimedCollectionLayout", {player}));
}
void HUDManager::SetupShowdownLayout(PlayerIdE player) {
    RaceLog(RaceCall("SetupShowdownLayout", {player}));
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

// The flow's start, stop, per-frame run and restart; the race frame's draw.
void HUDManager::Init() {
    RaceLog("HUDManager::Init()");
}
void HUDManager::Shutdown() {
    RaceLog("HUDManager::Shutdown()");
}
void HUDManager::Run() {
    RaceLog("HUD::Run()");
}
void HUDManager::Restart() {
    RaceLog("HUD::Restart()");
}
void HUDManager::Render() {}
