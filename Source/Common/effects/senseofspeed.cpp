// The sense of speed: each local player's speed near and above top speed
// becomes a strength between 0 and 1 once per frame; it sets the radial
// blur, asks the camera for shakes that come faster the faster the car goes
// and marks the player's viewport for speed lines while boosting or with
// the free-pass power-up.
#include "effects/senseofspeed.h"

#include <cstring>

#include "Maths.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysparams.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "items/itemmanager.h"
#include "mathbasic/random.h"
#include "render/llmotblur.h"
#include "render/senseofspeed.h"

u8 _speedFX_camShakeEnabled = 1;
u8 _speedFX_speedLinesEnabled = 1;
u8 _speedFX_speedLinesOnForThisViewport[SOS_NUM_VIEWPORT_TYPES];
u8 _uNumLinesPerQuadrant = 1;
void* _speedFX_speedLinesRandomStream;

namespace {

constexpr f32 kFpsToMph = 0.6818182f;

f32 Clamp(f32 v, f32 lo, f32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

f32 NowSeconds() {
    const f32 ms = gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
    return ms * 0.001f;
}

} // namespace

void SenseOfSpeedInit(void) {
    std::memset(_speedFX_speedLinesOnForThisViewport, 0, sizeof _speedFX_speedLinesOnForThisViewport);
    _speedFX_speedLinesEnabled = 1;
    if (!_speedFX_speedLinesRandomStream)
        _speedFX_speedLinesRandomStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, MathGetRandomSeed());
}

void SenseOfSpeedShutdown(void) {
    std::memset(_speedFX_speedLinesOnForThisViewport, 0, sizeof _speedFX_speedLinesOnForThisViewport);
    if (_speedFX_speedLinesRandomStream) MathDelRandomStream(_speedFX_speedLinesRandomStream);
    _speedFX_speedLinesRandomStream = nullptr;
}

void SenseOfSpeedEnable(void) {
    _speedFX_speedLinesEnabled = 1;
}

void SenseOfSpeedDisable(void) {
    _speedFX_speedLinesEnabled = 0;
}

f32 SenseOfSpeedStrength(f32 forwardSpeedFps) {
    const f32 vMax = CarGetMaxForward() / _MphToFeetPerTick;
    const f32 vBoost = CarGetMaxForwardWithBoost() / _MphToFeetPerTick;
    const f32 v = kFpsToMph * forwardSpeedFps;
    const f32 lo = 0.8f * vMax;
    if (!(vBoost > lo)) return v >= vBoost ? 1.0f : 0.0f;
    return (Clamp(v, lo, vBoost) - lo) / (vBoost - lo);
}

// Shakes come faster the faster the car goes: a soft one every 0.15-0.7 s
// and a hard one every 1.1-2 s, the hard period a little random.
void _SOSUpdateSpeedFXCamShake(Car_t* pCar, f32 s) {
    if (!pCar || !pCar->pPlayerInfo) return;
    CarPlayerSpeedFXInfo_t& fx = pCar->pPlayerInfo->speedFXInfo;
    if (s <= 0.0001f) {
        fx.lastCamShakeTime = fx.lastCamShakeHardTime = 0.0f;
        return;
    }
    const f32 now = NowSeconds();
    const f32 a = Clamp(1.0f - s, 0.0f, 1.0f);
    const f32 soft = 0.15f + 0.55f * a;
    const f32 hard = 1.1f + 0.9f * a + s * RangeRandF(-0.38f, 0.38f);
    f32 softI = 20.0f + 20.0f * s, hardI = 30.0f + 20.0f * s;
    const f32 k =
        CamGameGetType(VptManagerGetVptFromPlayerId(pCar->db.playerId)) == CAMERATYPE_CHASE ? 0.15f : 0.2f;
    softI *= k;
    hardI *= k;
    if (GameGetNumPlayersLocal() > 1) {
        softI *= 0.7f;
        hardI *= 0.7f;
    }
    if (fx.lastCamShakeTime == 0.0f || now > fx.lastCamShakeTime + soft) {
        fx.lastCamShakeTime = now;
        CamMainJitterInstigate(pCar->db.playerId, softI);
    }
    if (fx.lastCamShakeHardTime == 0.0f) {
        fx.lastCamShakeHardTime = now;
    } else if (now > fx.lastCamShakeHardTime + hard) {
        fx.lastCamShakeHardTime = now;
        CamMainJitterInstigate(pCar->db.playerId, hardI);
    }
}

// One strength for all: with several local players the last one processed
// sets the blur and the lines per quadrant.
void SenseOfSpeedUpdate(void) {
    std::memset(_speedFX_speedLinesOnForThisViewport, 0, sizeof _speedFX_speedLinesOnForThisViewport);
    const s32 n = GameGetNumRacers();
    for (s32 i = 0; i < n && i < s32(CAR_MAX_CARS); i++) {
        Car_t* car = &cars[i];
        if (car->db.playerId < 0 || car->db.playerId >= 4 || car->db.owner != CAR_OWNER_LOCAL || !car->pPhysics)
            continue;
        const f32 s = SenseOfSpeedStrength(car->pPhysics->forwardSpeed);
        LLMotionBlurSetStrength(s);
        if (_speedFX_camShakeEnabled) _SOSUpdateSpeedFXCamShake(car, s);
        if (!_speedFX_speedLinesEnabled) continue;
        const s32 vpt = s32(VptManagerGetVptFromPlayerId(car->db.playerId));
        const bool freePass = car->pItems && car->pItems->bFreePassPowerup;
        if (freePass || CarIsBoosting(car)) {
            if (vpt >= 0 && vpt < s32(SOS_NUM_VIEWPORT_TYPES)) _speedFX_speedLinesOnForThisViewport[vpt] = 1;
            _uNumLinesPerQuadrant = freePass ? 3 : 1;
        }
    }
}

// A thin wedge from near the centre of the 608 x 456 screen to its corner
// distance, turned into the quadrant by a quarter turn and a random part.
void _SOSMakeSpeedLineQuad(SOSQuad_t* q, const VptManagerParms_t*, SOSSpeedLineQuadrantE quadrant) {
    const f32 h = 380.0f;
    const Vec2_t corners[4] = {{0.05f * h, -1.0f}, {h, -4.0f}, {h, 4.0f}, {0.05f * h, 1.0f}};
    const f32 r = _speedFX_speedLinesRandomStream ? MathGetRandom(_speedFX_speedLinesRandomStream) : 0.0f;
    const f32 degrees = 90.0f * f32(quadrant) + 90.0f * r;
    const s32 angle = s32(MATH_ANGLE_UNITS * degrees / 360.0f);
    Vec2_t* out[4] = {&q->vVertex0, &q->vVertex1, &q->vVertex2, &q->vVertex3};
    for (u32 k = 0; k < 4; k++) {
        Vec2Rotate(out[k], &corners[k], angle);
        out[k]->vx += 304.0f;
        out[k]->vy += 228.0f;
    }
}
