// Recording doubles of the HUD's neighbours over a scripted race state:
// cars, race monitor, game settings, teams, zones, items, events, the
// viewport manager, the race frame's viewports, sound and random draws.
#include "cars/car.h"
#include "gametime/gametime.h"
#include "hudstate.h"
#include "items/itemmanager.h"
#include "mathbasic/random.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "render/RaceRender.h"
#include "render/particles.h"
#include "render/ZoneRenderer.h"
#include "sound/nsndfx.h"
#include "track/ptrack.h"
#include "vptmanager.h"

namespace hudt {
// The script is built on first use and lives until the process ends. Hud::Field assigns a fresh
// Script over it, so references from S() stay valid while their values go back to the defaults.
Script& S() {
    static Script s;
    return s;
}
} // namespace hudt

using hudt::S;

// The game's globals, defined here so that the HUD links. Hud::Field fills the cars and
// Hud::SetNow sets the clock in gameData.
Car_t cars[CAR_MAX_CARS];
TorvikDataHolder gameData;
ptrack_t* PTrack_pHdr = nullptr;
f32 BestLapEvent::mTimeToBeat = 0;
s32 CollectionEvent::mScoreToBeat = 0;
// Null means no event is running. A test that installs a manager need not remove it, since
// Hud::TearDown sets this back to null.
EventManager* EventManager::sEventManagerInstance = nullptr;

// The marker is -1000 and not -1, so that a script can hand out -1 as a driver id. Car 5 left
// unscripted answers 5; with driver = -1 it answers -1.
s32 CarGetDriverID(Car_t* car) {
    const s32 d = S().car[car->carIndex].driver;
    return d == -1000 ? s32(car->carIndex) : d;
}

s32 GameGetNumPlayersLocal(void) {
    return S().players;
}
// The same count as the local one: the scripted race has no remote players.
s32 GameGetNumPlayers(void) {
    return S().players;
}
s32 GameGetNumRacers(void) {
    return S().racers;
}
s32 GameGetNumLaps(void) {
    return S().laps;
}

// The monitor's getters index the script directly, so a car index must lie in 0 to 12.
s16 RMOGetRacePosition(s32 car) {
    return S().car[car].place;
}
s16 RMOGetLapNum(s32 car) {
    return S().car[car].lap;
}
f32 RMOGetLapTime(s32 car) {
    return S().car[car].lapTime;
}
f32 RMOGetFastestLapTime(s32 car) {
    return S().car[car].fastest;
}
f32 RMOGetRaceFinishTime(s32 car) {
    return S().car[car].finish;
}
s32 RMOGetNumberOfItemsCollected(s32 car) {
    return S().car[car].items;
}
s32 RMOGetNumberOfCollectionItems(void) {
    return S().collectionItems;
}
f32 RMOGetTotalDistanceTraveled(s32 car) {
    return S().car[car].total;
}
f32 RMOGetCurrentLapDistance(s32 car) {
    return S().car[car].lapDistance;
}
s32 RMOGetNumberOfSpinoutsForced(s32 car) {
    return S().car[car].forced;
}
s32 RMOGetNumberOfSpinouts(s32 car) {
    return S().car[car].spinouts;
}
// Returned in ticks as scripted, while the game clock of these tests is set in milliseconds.
u32 RSGetRaceStartTime(void) {
    return S().raceStart;
}

namespace {
TeamManager s_teams;
ZoneManager s_zones;
// Plain zeroed storage with the size and alignment of an ItemManager, whose constructor is not
// run. That works because GetTextureOffset below answers from the script and touches no member.
alignas(16) unsigned char s_items[sizeof(ItemManager)];
} // namespace

TeamManager* TeamManager::GetInstance() {
    return &s_teams;
}
// Equality is tested before the range, so (-1, -1) is SELF while (-1, 3) is INVALID. An entry left
// at 0 reads as NEUTRAL. The table is directional: a script that sets [a][b] leaves [b][a] alone.
TeamRelation_t TeamManager::GetRelationship(s32 a, s32 b) {
    if (a == b) return TEAM_RELATION_SELF;
    if (a < 0 || b < 0 || a > 12 || b > 12) return TEAM_RELATION_INVALID;
    return TeamRelation_t(S().relation[a][b] ? S().relation[a][b] : TEAM_RELATION_NEUTRAL);
}

ZoneRenderer::ZoneRenderer() {}
ZoneRenderer::~ZoneRenderer() {}
ZoneManager* ZoneManager::GetInstance() {
    return &s_zones;
}
// The car is ignored: the script's flag answers for the whole field, and just for allies.
u8 ZoneManager::CarIsInAZoneWithRelationship(Car_t*, TeamRelation_t r) {
    return r == TEAM_RELATION_ALLIES && S().inAllyZone;
}
u8 ZoneManager::CarHasSomeoneInTheirZoneWithRelationship(Car_t*, TeamRelation_t) {
    return 0;
}

ItemManager* ItemManager::GetInstance() {
    return reinterpret_cast<ItemManager*>(s_items);
}
s32 ItemManager::GetTextureOffset(const Car_t* car) const {
    return S().car[car->carIndex].textureOffset;
}

// Rectangles as fractions of the screen: full, top half, bottom half, then the four quarters. The
// type is the index, so the rows must keep the enum's order; a type outside it gives null.
const VptManagerParms_t* VptManagerGetParms(VptManagerVptType type) {
    static const VptManagerParms_t parms[VIEWPORT_TYPE_MAX] = {
        {0, 0, 1, 1, 0},          {0, 0, 1, 0.5f, 0},       {0, 0.5f, 1, 0.5f, 0},      {0, 0, 0.5f, 0.5f, 0},
        {0.5f, 0, 0.5f, 0.5f, 0}, {0, 0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0.5f, 0}};
    return (type >= 0 && type < VIEWPORT_TYPE_MAX) ? &parms[type] : nullptr;
}
// Three players use quarters just as four do. The mask keeps the result among the four quarters,
// so player 5 would share player 1's.
VptManagerVptType VptManagerGetDefaultVptForPlayerId(s32 player) {
    const s32 n = S().players;
    if (n <= 1) return VIEWPORT_TYPE_FULL;
    if (n == 2) return player == 0 ? VIEWPORT_TYPE_TOP : VIEWPORT_TYPE_BOTTOM;
    return VptManagerVptType(VIEWPORT_TYPE_TOP_LEFT + (player & 3));
}
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    return S().oneViewport ? VIEWPORT_TYPE_FULL : VptManagerGetDefaultVptForPlayerId(player);
}

namespace hudt {
// One stack per local player, told apart by address.
VptManagerStack_t g_stacks[4];
}
// The first player whose viewport matches wins. Under oneViewport they are all FULL, so player 0's
// stack is returned; a type that no player uses gives null.
VptManagerStack_t* RaceRender::GetVptManagerFromType(VptManagerVptType type) {
    const s32 n = S().players;
    for (s32 p = 0; p < n; p++)
        if (VptManagerGetVptFromPlayerId(p) == type) return &hudt::g_stacks[p];
    return nullptr;
}

// The returned handle is the number of sounds so far, so the first one gets 1 and a played sound
// is not mistaken for 0.
s32 NSndFXPlayOneShot(NSndFXSoundE fx) {
    S().sounds.push_back(fx);
    return s32(S().sounds.size());
}

// Repeatable draws: nextRand = 7 with n = 3 gives 1, again and again until the script changes it.
// A count of 0 or less gives 0 and avoids dividing by zero.
u32 Rand32(s32 n) {
    return n > 0 ? S().nextRand % u32(n) : 0;
}

// Events: a plain event whose winner and time limit the script sets.
BaseEvent::~BaseEvent() {}
void BaseEvent::InitUI() {}
void BaseEvent::Reset() {}
void BaseEvent::PerFrameProcess(Car_t*) {}
void BaseEvent::PerLapProcess(Car_t*) {}
void BaseEvent::Shutdown() {}
void BaseEvent::GetPostRaceResultString(Car_t*, char*) {}
f32 BaseEvent::GetTimeLimit() {
    return 0;
}
Car_t* BaseEvent::GetLeadingCar() {
    return nullptr;
}
void BaseEvent::GenerateLeaderboard() {}
s32 BaseEvent::GetDriverIdFromLeaderboard(s32) {
    return 0;
}
s32 BaseEvent::GetDriverScoreFromLeaderboard(s32) {
    return 0;
}
s32 BaseEvent::GetPlayerIdFromLeaderboard(s32) {
    return 0;
}
s32 BaseEvent::GetFinishedFromLeaderboard(s32) {
    return 0;
}
// With no rows, code that walks the leaderboard has nothing to ask the getters above.
s32 BaseEvent::GetNumLeaderboardRows() {
    return 0;
}
// Joins the same list as the plain sounds, so the order between the two kinds is kept; the
// position is dropped.
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE fx, const Vec3_t*) {
    S().sounds.push_back(fx);
    return s32(S().sounds.size());
}
// The callback is dropped, so nothing here reports a sound as finished.
void NSndFXRegisterOnFinishCallback(s32, void (*)(void*), void*) {}
// Entities going tell the particle manager, which these tests do not run.
void ParticlesOwnerGone(const Mat_t*) {}
