/*
 * Builds the world a HUD test runs in and answers questions about what was drawn. Field resets the
 * script, the cars and the clock and plugs static fake textures into the manager's libraries; Step
 * then advances the clock and runs the manager, whose quads land in Prims. Tests trace a quad back
 * to its HUD id by the address of its texture. The fake textures belong to this code, so the
 * libraries are blanked before the manager is shut down.
 */
#include "support.h"

#include <cstring>

#include "Maths.h"
#include "Sort.h"
#include "gametime/gametime.h"
#include "interface/HudElements/HEBoostItems.h"
#include "items/itemmanager.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"

namespace hudt {
namespace {

// Backing storage for the pointers placed in the cars and libraries. Being static, it outlives
// each test and the singleton manager that refers to it.
TMTexture_t s_tex[HUDManager::kTextures];
TMTexture_t s_heads[HUDManager::kDrivers];
TMTexture_t s_pics[HUDManager::kDrivers];
PhysObj_t s_phys[CAR_MAX_CARS];
CarItem_t s_items[CAR_MAX_CARS];
CarZoneInfo_t s_zones[CAR_MAX_CARS];
CarTeamInfo_t s_teams[CAR_MAX_CARS];
CarPlayerInfo_t s_players[CAR_MAX_CARS];

// Makes a library of one texture that it merely points to.
void Lib(TMTexLib_t* lib, TMTexture_t* tex) {
    std::memset(lib, 0, sizeof(*lib));
    lib->nTextures = 1;
    lib->pTextures = tex;
}

} // namespace

// What the recording 2D layer queued (empty over the real one).
std::vector<Prim>& Prims() {
    static std::vector<Prim> p;
    return p;
}
s32& Flushes() {
    static s32 n = 0;
    return n;
}

// The manager must be fetched before Field, which fills its libraries.
void Hud::SetUp() {
    SortInit();
    MathInit();
    m = HUDManager::GetInstance();
    Field(1);
}

void Hud::Field(s32 players, s32 racers) {
    // Empties the manager from an earlier field. The libraries are zeroed first so that Shutdown
    // finds nothing in them to release.
    if (m) {
        for (TMTexLib_t* libs :
             {m->vTexLibs, m->vDriverHeadTexLibs, m->vDriverTexLibs, m->vAdTexLibs, m->vTrackMapHeadLibs})
            std::memset(libs, 0,
                        sizeof(TMTexLib_t) *
                            (libs == m->vTexLibs ? HUDManager::kTextures : HUDManager::kDrivers));
        std::memset(&m->vTrackMapLib, 0, sizeof(TMTexLib_t));
        m->Shutdown();
        m->bHideAll = 0;
    }
    S() = Script{};
    S().players = players;
    S().racers = racers;
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        Car_t& c = cars[i];
        c = Car_t{};
        c.carIndex = u32(i);
        // The first cars belong to the players; the others get -1. The loop fills the whole array
        // even when fewer racers are asked for.
        c.db.playerId = s8(i < players ? i : -1);
        c.db.owner = CAR_OWNER_LOCAL;
        s_phys[i] = PhysObj_t{};
        // Cars stand 1000 apart along x, so car 3 is at 3000, and face along x.
        s_phys[i].ObjPositionCopy = Vec4_t{f32(i) * 1000, 0, 0, 1};
        s_phys[i].ForwardDirCopy = Vec4_t{1, 0, 0, 0};
        c.pPhysObj = &s_phys[i];
        s_items[i] = CarItem_t{};
        s_items[i].fZoneFreezeEffect = s_items[i].fLightningBoltEffect = 1.0f;
        c.pItems = &s_items[i];
        s_zones[i] = CarZoneInfo_t{};
        c.pZoneInfo = &s_zones[i];
        s_teams[i] = CarTeamInfo_t{};
        s_teams[i].eBehavior = AI_BEHAVIOR_FILLER;
        c.pTeamInfo = &s_teams[i];
        s_players[i] = CarPlayerInfo_t{};
        c.pPlayerInfo = &s_players[i];
        // Places count from 0 and start equal to the car index.
        S().car[i].place = s16(i);
    }
    for (s32 id = 0; id < HUDManager::kTextures; id++) {
        s_tex[id] = TMTexture_t{};
        s_tex[id].uWidth = 100;
        s_tex[id].uHeight = 50;
        Lib(&m->vTexLibs[id], &s_tex[id]);
    }
    for (s32 d = 0; d < HUDManager::kDrivers; d++) {
        s_heads[d] = TMTexture_t{};
        s_heads[d].uWidth = s_heads[d].uHeight = 64;
        Lib(&m->vDriverHeadTexLibs[d], &s_heads[d]);
        // The map heads share the texture of the driver heads, so Head(d) matches a quad from
        // either library.
        Lib(&m->vTrackMapHeadLibs[d], &s_heads[d]);
        s_pics[d] = TMTexture_t{};
        s_pics[d].uWidth = s_pics[d].uHeight = 128;
        Lib(&m->vDriverTexLibs[d], &s_pics[d]);
        Lib(&m->vAdTexLibs[d], &s_pics[d]);
    }
    static TMTexture_t s_map;
    s_map.uWidth = s_map.uHeight = 128;
    Lib(&m->vTrackMapLib, &s_map);
    SetNow(1000);
    // With the last run equal to now, the first Step(16) gives the manager exactly 16 ms.
    m->iLastTime = 1000;
    // Drops what the set-up may have queued. The flush count is not reset, so tests should compare
    // it before and after.
    Clear();
}

void Hud::TearDown() {
    for (s32 id = 0; id < HUDManager::kTextures; id++)
        std::memset(&m->vTexLibs[id], 0, sizeof(TMTexLib_t));
    for (s32 d = 0; d < HUDManager::kDrivers; d++) {
        std::memset(&m->vDriverHeadTexLibs[d], 0, sizeof(TMTexLib_t));
        std::memset(&m->vTrackMapHeadLibs[d], 0, sizeof(TMTexLib_t));
        std::memset(&m->vDriverTexLibs[d], 0, sizeof(TMTexLib_t));
        std::memset(&m->vAdTexLibs[d], 0, sizeof(TMTexLib_t));
    }
    std::memset(&m->vTrackMapLib, 0, sizeof(TMTexLib_t));
    m->Shutdown();
    m->bHideAll = 0;
    EventManager::sEventManagerInstance = nullptr;
}

// Takes effect at once, because the library points at this texture; the next Field puts 100 x 50
// back.
void Hud::Size(s32 id, u16 w, u16 h) {
    s_tex[id].uWidth = w;
    s_tex[id].uHeight = h;
}

void Hud::SetNow(u32 ms) {
    gameData._TIME_useFPSHack = 0;
    gameData.uGameMilliseconds = ms;
}

void Hud::Step(u32 dt) {
    SetNow(gameData.uGameMilliseconds + dt);
    m->Run();
}

TMTexture_t* Hud::Tex(s32 id) {
    return &s_tex[id];
}
TMTexture_t* Hud::Head(s32 d) {
    return &s_heads[d];
}

// Works by address range. Driver heads, driver pictures and the map lie in other arrays and give
// -1, as does a null texture.
s32 Hud::IdOf(const Prim& p) const {
    if (p.tex >= s_tex && p.tex < s_tex + HUDManager::kTextures) return s32(p.tex - s_tex);
    return -1;
}

// Returns copies in drawing order, which stay valid after Clear.
std::vector<Prim> Hud::Of(s32 id) const {
    std::vector<Prim> out;
    for (const Prim& p : Prims())
        if (p.kind == 't' && IdOf(p) == id) out.push_back(p);
    return out;
}

} // namespace hudt
