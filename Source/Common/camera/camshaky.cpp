// Hand-held shake: a smooth random wobble added to a point the camera films,
// a chain of cubic bezier segments whose targets are drawn from the game's
// seeded random stream.
#include <cstring>

#include "camera/camgame.h"
#include "gametime/gametime.h"
#include "interface/transition.h"
#include "mathbasic/random.h"
#include "race/racemanager.h"

namespace {

constexpr f32 kUnset = -1.0e8f;
const f32 _CamShaky_fMinRetargetFrames = 50.0f * GAMETICKS_PER_SECOND_FLOAT / 60.0f;
const f32 _CamShaky_fMaxRetargetFrames = GAMETICKS_PER_SECOND_FLOAT;
constexpr f32 _CamShaky_fRetargetAxisWeighting = 0.4f;
u8 _CamShaky_bDebug = 0;

// The negative minimum multiplier turns the lower bound -d * -0.5 into +0.5d, so x and z are drawn
// from [0.5d, d] and y is 1.5d. Both frame bounds are 1, so a segment is due again after one
// processed tick.
const CamShakySetupT kChaseSetup = {0.025f, 0, -0.5f, 1.0f, 0, 1, 1, 0, 1, 0, 1, 0};
// Zero scale and baseline make d zero, so segments drawn with this setup end at a zero offset,
// though their draws still consume the random stream.
const CamShakySetupT kStillSetup = {0, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0};

// A value in [a, b] from one draw of the seeded stream.
f32 Draw(f32 a, f32 b) {
    // The draw is taken even when a equals b, so a range with equal bounds still advances the
    // seeded stream. Results fall on hundredths of the range: a=2, b=4 and a roll of 25 give 2.5.
    const f32 r = f32(Rand32(100)) / 100.0f;
    return a + (b - a) * r;
}

f32 Axis(const Vec3_t& v, int i) {
    return i == 0 ? v.vx : i == 1 ? v.vy : v.vz;
}

f32& Axis(Vec3_t& v, int i) {
    return i == 0 ? v.vx : i == 1 ? v.vy : v.vz;
}

Vec3_t Bezier(const CamBezier_t& b, f32 t) {
    const f32 u = 1.0f - t;
    const f32 k0 = u * u * u, k1 = 3.0f * t * u * u, k2 = 3.0f * t * t * u, k3 = t * t * t;
    return {k0 * b.p[0].vx + k1 * b.p[1].vx + k2 * b.p[2].vx + k3 * b.p[3].vx,
            k0 * b.p[0].vy + k1 * b.p[1].vy + k2 * b.p[2].vy + k3 * b.p[3].vy,
            k0 * b.p[0].vz + k1 * b.p[1].vz + k2 * b.p[2].vz + k3 * b.p[3].vz};
}

// A new segment from the old target toward D over the given frames.
void NewSegment(CamShakyT* s, const Vec3_t& D, f32 frames, f32 e) {
    const CamShakySetupT& k = s->constants;
    if (frames == 0.0f) frames = 1.0f;
    s->fNumFrames = frames;
    s->fCurFrame = 0.0f;
    const CamBezier_t old = s->bez;
    const f32 t1 = Draw(k.fCV1Min, k.fCV1Max);
    const f32 t2 = Draw(k.fCV2Min, k.fCV2Max);
    // Starting at the old end keeps the offset continuous once the old segment has run out. p[1]
    // carries on in the old exit direction: with p[2]=1, p[3]=3 and t1=0.5 it is 1 + 1.5 * 2 = 4,
    // past the old end. p[2] lies t2 of the way from the old end to D before the scatter below.
    s->bez.p[0] = old.p[3];
    for (int i = 0; i < 3; i++) {
        Axis(s->bez.p[1], i) = Axis(old.p[2], i) + (1.0f + t1) * (Axis(old.p[3], i) - Axis(old.p[2], i));
        Axis(s->bez.p[2], i) = Axis(old.p[3], i) + t2 * (Axis(D, i) - Axis(old.p[3], i));
    }
    for (int i = 0; i < 3; i++)
        if (i != 1 || !k.m_bMounted) Axis(s->bez.p[2], i) += Draw(-e, e);
    s->bez.p[3] = D;
}

} // namespace

void CamShakyInit(CamShakyT* shaky, CameraTypeE type) {
    std::memset(&shaky->bez, 0, sizeof shaky->bez);
    shaky->fCurFrame = shaky->fNumFrames = 0.0f;
    shaky->PosMean = shaky->Deflection = {kUnset, kUnset, kUnset};
    for (Vec3_t& h : shaky->PosHistory)
        h = {kUnset, kUnset, kUnset};
    shaky->uPosHistoryIdx = 0;
    const bool chase = type == CAMERATYPE_CHASE || type == CAMERATYPE_CHASE_FAR;
    shaky->constants = chase ? kChaseSetup : kStillSetup;
    shaky->constants.m_bMounted = 0;
}

void CamShakyCam(CamShakyT* s, Vec3_t* position, const Vec3_t* velocity, f32 speed) {
    const CamShakySetupT& k = s->constants;
    // A pause or transition freezes the clock, not the offset: position still gets the same point
    // of the curve. After CamShakyInit both counters are 0, so the first call draws a segment even
    // then.
    if (_CamShaky_bDebug || (!RaceManagerIsPaused() && TransitionGetState() != TRANSITION_STATE_INPROGRESS))
        s->fCurFrame += f32(RaceManagerGetProcessedTicks(0));
    if (s->fCurFrame >= s->fNumFrames) {
        const f32 d = (speed * k.fMaxDistanceScale + k.fBaselineShakiness) / f32(GAMETICKS_PER_SECOND);
        Vec3_t D;
        D.vx = Draw(-d * k.fMinDistanceMultiplier, d * k.fMaxDistanceMultiplier);
        D.vy = k.m_bMounted ? Draw(-d * k.fMinDistanceMultiplier, d * k.fMaxDistanceMultiplier)
                            : d * (k.fMaxDistanceMultiplier - k.fMinDistanceMultiplier);
        D.vz = Draw(-d * k.fMinDistanceMultiplier, d * k.fMaxDistanceMultiplier);
        if (speed != 0.0f)
            for (int i = 0; i < 3; i++)
                Axis(D, i) *= 1.0f + k.fAxisWeighting * (60.0f * Axis(*velocity, i) / speed - 1.0f);
        f32 lo = k.fMinFrames, hi = k.fMaxFrames;
        if (k.m_bMounted) {
            // The floor of 0.1 lets low speeds stretch the segment tenfold at most and keeps the
            // divisor above zero.
            const f32 div = 0.00358038f * speed > 0.1f ? 0.00358038f * speed : 0.1f;
            lo /= div;
            hi /= div;
        }
        NewSegment(s, D, Draw(lo, hi), (1.0f - k.fAxisWeighting) * d);
    }
    const f32 t = s->fNumFrames == 0.0f ? 1.0f : s->fCurFrame / s->fNumFrames;
    const Vec3_t b = Bezier(s->bez, t);
    position->vx += b.vx;
    position->vy += b.vy;
    position->vz += b.vz;
    if (!k.m_bMounted) return;
    // The first mounted sample fills all four slots, or the mean would be dragged toward -1e8.
    if (s->PosHistory[0].vx == kUnset)
        for (Vec3_t& h : s->PosHistory)
            h = *position;
    s->PosHistory[s->uPosHistoryIdx++ & 3] = *position;
    Vec3_t mean = {0, 0, 0};
    for (const Vec3_t& h : s->PosHistory)
        mean = {mean.vx + h.vx / 4, mean.vy + h.vy / 4, mean.vz + h.vz / 4};
    s->PosMean = mean;
    s->Deflection = {position->vx - mean.vx, position->vy - mean.vy, position->vz - mean.vz};
    // Only z is clamped and scaled, to [-1, 1]: 0.65 gives 0.5 and 2.0 gives 1. x and y stay plain
    // distances from the mean.
    f32 z = s->Deflection.vz;
    z = z < -1.3f ? -1.3f : z > 1.3f ? 1.3f : z;
    s->Deflection.vz = z / 1.3f;
}

void CamShakyCamRetarget(CamShakyT* s, const Vec3_t* oldTarget, const Vec3_t* newTarget,
                         const Vec3_t* velocity, f32 speed) {
    // The deflection carries from the old target toward the new one.
    Vec3_t D = {oldTarget->vx - newTarget->vx, oldTarget->vy - newTarget->vy, oldTarget->vz - newTarget->vz};
    // The weight favours axes along the motion: at 0.4, an axis at rest keeps 0.6 of D, and one
    // whose 60 * v equals speed keeps all of it. Zero speed skips the step, as it would divide by
    // zero.
    if (speed != 0.0f)
        for (int i = 0; i < 3; i++)
            Axis(D, i) *=
                1.0f + _CamShaky_fRetargetAxisWeighting * (60.0f * Axis(*velocity, i) / speed - 1.0f);
    const f32 frames = Draw(_CamShaky_fMinRetargetFrames, _CamShaky_fMaxRetargetFrames);
    NewSegment(s, D, frames, 0.0f);
}
