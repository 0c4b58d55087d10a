// The headless race's view of the real particle manager (see particlewatch.h).
#include "particlewatch.h"

#include <algorithm>

#include "DS.h"
#include "Object.h"
#include "ParticleLib.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "gamemanager/GameManager.h"
#include "interface/ll2dprims.h"
#include "vi.h"

namespace headless {
namespace {
ParticleWatchFigures s_figures;
bool s_up = false;
} // namespace

void ParticleWatchStart() {
    s_figures = {};
    s_up = true;
}

void ParticleWatchStop() {
    s_up = false;
}

void ParticleWatchFrame(s32 field) {
    ObjListHdr_t* list = ParticleLibGetSysList();
    if (!s_up || !list) return;
    // Live particles, and those within 250 ft of the player's car (level
    // distance), where its chase camera shows them: counted only in the
    // field asked for, as no other frame keeps them.
    const bool asked = field >= 0 && s32(VIGetRetraceCount()) == field;
    s32 active = 0, live = 0, near = 0;
    const bool placed = cars[0].pPhysObj != nullptr;
    const Vec4_t at = placed ? cars[0].pPhysObj->ObjPositionCopy : Vec4_t{};
    const DSListWalk walk(list->pList);
    for (void* n = walk.First(); n; n = walk.Next(n)) {
        const auto* s = *static_cast<ParticleSysObjT**>(n);
        if (!s || !s->active) continue;
        active++;
        if (!asked) continue;
        live += s32(s->numParticles);
        for (u32 i = 0; placed && s->pArray && i < s->numParticles; i++) {
            const Particle* q = s->pArray[i];
            if (!q) continue;
            const f32 dx = q->pos[1].vx - at.vx, dy = q->pos[1].vy - at.vy;
            if (dx * dx + dy * dy < 250.0f * 250.0f) near++;
        }
    }
    s_figures.peak = std::max(s_figures.peak, active);
    bool over = false;
    for (s32 i = 0; i < partLibState.iMaxNumPools; i++) {
        if (!worldPoolMan.pPoolReg[i]) continue;
        const ParticlePoolT& p = worldPoolMan.pPoolArray[i];
        over |= p.numBorrowed > p.numSystems || p.numBorrowed + p.numAvailable != p.numSystems;
    }
    if (over) s_figures.poolsOver++;
    const auto burning = [](const ParticleSysObjT* s) { return s && s->active; };
    const CarParticle_t* player = cars[0].pParticle;
    const bool flames = player && (burning(player->pBoost[2]) || burning(player->pBoost[3]));
    const bool smoke = player && (burning(player->pPartWheelSmoke[2]) || burning(player->pPartWheelSmoke[3]));
    const bool sparks = player && burning(player->pPartWallCollisionSparks);
    if (asked) {
        s_figures.atField = field;
        s_figures.atLive = live;
        s_figures.atNear = near;
        s_figures.atPlayerSmoke = 0;
        for (s32 w = 0; player && w < 4; w++)
            if (burning(player->pPartWheelSmoke[w]))
                s_figures.atPlayerSmoke += s32(player->pPartWheelSmoke[w]->numParticles);
    }
    if (flames) s_figures.boostFlameFrames++;
    if (smoke) s_figures.tyreSmokeFrames++;
    if (flames && smoke && sparks) s_figures.togetherFrames++;
    for (s32 i = 0; i < GameGetNumRacers(); i++)
        if (cars[i].pParticle && burning(cars[i].pParticle->pPartWallCollisionSparks)) {
            s_figures.wallSparkFrames++;
            break;
        }
}

void ParticleWatchSpeedLine() {
    if (s_up) s_figures.speedLineQuads++;
}

ParticleWatchFigures ParticleWatchGetFigures() {
    return s_figures;
}

} // namespace headless

// The speed lines' quads: the 2D layer's textured quad at the speed lines'
// priority and colour (the programs link with --wrap of this symbol).
extern "C" ll2DTexQuad*
__real__ZN8llPrim2D4quadEaP11TMTexture_tP8TMClut_tjffffffffffffffff(s8, TMTexture_t*, TMClut_t*, u32, f32,
                                                                    f32, f32, f32, f32, f32, f32, f32, f32,
                                                                    f32, f32, f32, f32, f32, f32, f32);
extern "C" ll2DTexQuad* __wrap__ZN8llPrim2D4quadEaP11TMTexture_tP8TMClut_tjffffffffffffffff(
    s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2,
    f32 x3, f32 y3, f32 u0, f32 v0, f32 u1, f32 v1, f32 u2, f32 v2, f32 u3, f32 v3) {
    constexpr s8 kSpeedLinePriority = 127;
    constexpr u32 kSpeedLineColour = 0xFF6F6F6F;
    ll2DTexQuad* q = __real__ZN8llPrim2D4quadEaP11TMTexture_tP8TMClut_tjffffffffffffffff(
        pri, tex, pal, color, x0, y0, x1, y1, x2, y2, x3, y3, u0, v0, u1, v1, u2, v2, u3, v3);
    if (q && pri == kSpeedLinePriority && color == kSpeedLineColour) headless::ParticleWatchSpeedLine();
    return q;
}

// The race doubles' log resets their particle manager with the rest; the
// headless race runs the real one.
void ParticleDoublesReset() {}
