// The zone renderer, and helpers that set up the real event and team
// managers.
#include "cars/car.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "racedoubles_objects.h"
#include "render/ZoneRenderer.h"

// Race presentation: the zone renderer.
ZoneRenderer::ZoneRenderer() {}
ZoneRenderer::~ZoneRenderer() {}
void ZoneRenderer::RenderBegin() {
    RaceLog("RenderBegin()");
}
void ZoneRenderer::RenderEnd() {
    RaceLog("RenderEnd()");
}
void ZoneRenderer::DrawZoneTether(const Car_t* a, const Car_t* b, f32 width, f32 red, f32 green, f32 blue,
                                  f32 alpha, f32 completeness, s32 frame) {
    if (RaceDoublesLogging())
        RD().tethers.push_back({CarArg(a), CarArg(b), width, red, green, blue, alpha, completeness, frame});
    RaceLog(RaceCall("DrawZoneTether", {CarArg(a), CarArg(b), frame}));
}
void ZoneRenderer::DrawZoneIndicator(const Car_t* car, f32, f32, f32, f32, f32, s32 frame) {
    RaceLog(RaceCall("DrawZoneIndicator", {CarArg(car), frame}));
}

// The real managers, set up for a test.
void RaceDoublesResetEvents() {
    if (!EventManager::sEventManagerInstance) EventManager::CreateInstance();
    EventManager* m = EventManager::sEventManagerInstance;
    for (BaseEvent* e : m->mEvent)
        e->mCurrentPlayerConfiguration = PC_FULLFIELD;
    m->mEventType = EVENTTYPE_RACE;
}
void RaceDoublesSetEventType(s32 type) {
    RaceDoublesResetEvents();
    EventManager::sEventManagerInstance->mEventType = EventTypeE(type);
}
void RaceDoublesNoEventManager() {
    EventManager::DestroyInstance();
}
void RaceDoublesResetTeams(s32 n) {
    TeamMan.mNumCars = n;
    TeamMan.mTeamConfig = 0;
    for (auto& row : TeamMan.mRelationships)
        for (TeamRelation_t& r : row)
            r = TEAM_RELATION_NEUTRAL;
}
void RaceDoublesMakeAllies(s32 a, s32 b) {
    TeamMan.mRelationships[a][b] = TeamMan.mRelationships[b][a] = TEAM_RELATION_ALLIES;
}
