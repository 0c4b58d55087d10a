// The track's lights as optical effects, and the caution lights that blink
// under yellow.
#include "Mem.h"
#include "Matrix.h"
#include "optics/optics.h"
#include "track/ptrack.h"

u32 _TrackLightsNum = 0;
// One entry per track light in pLightArray order, whatever its type, not just the caution lights.
// An entry is null where no effect was made.
OpticalEffect_T** _hCautionLights = nullptr;
u8 _bCautionLightsOn = 0;
// The current phase of the blink, on or off; it is flipped only while _bCautionLightsOn is set.
u8 _bCautionLightsBlinkOn = 0;
u32 _CautionLightsTicks = 0;
const Vec4_t _TrackLightsCautionColor = {0.9f, 0.6f, 0.0f, 1.0f};
const Vec4_t _TrackLightsRedColor = {0.9f, 0.0f, 0.0f, 1.0f};
const Vec4_t _TrackLightsGreenColor = {0.0f, 0.9f, 0.0f, 1.0f};

namespace {

constexpr f32 kVolumeSumShown = 0.4f;
constexpr f32 kVolumeWeight = 0.2f;
constexpr u32 kBlinkTicks = 40;

// A full turn is 16777216 units, so 90 degrees gives 4194304.
s32 Angle(f32 degrees) {
    const f32 a = degrees * (16777216.0f / 360.0f);
    // Out-of-range and NaN angles are no turn rather than undefined.
    return a > -2147483648.0f && a < 2147483648.0f ? s32(a) : 0;
}

// The unit z vector turned by the rotation (z, then y, then x).
Vec3_t Direction(const Vec3_t& rotation) {
    // Works on a pushed unit matrix so the caller's matrix is left as it was. The vector is copied
    // out before MatPop, because m refers to the stack entry being dropped.
    MatPushUnit();
    MatRotZ(Angle(rotation.vz));
    MatRotY(Angle(rotation.vy));
    MatRotX(Angle(rotation.vx));
    const Mat_t& m = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    const Vec3_t d{m.m[2], m.m[6], m.m[10]};
    MatPop();
    return d;
}

// Switches only lights of type 0; the red and green ones in the same array keep their state.
// _TrackLightsNum is 0 whenever the array is null, so the loop does not run then.
void SetCautionLights(u8 on) {
    if (!PTrack_pHdr) return;
    for (u32 i = 0; i < _TrackLightsNum; ++i)
        if (_hCautionLights[i] && PTrack_pHdr->pLightArray[i].LightType == 0)
            _hCautionLights[i]->isActive = on;
}

} // namespace

// Makes one effect per shown light; light volumes are thinned to those whose
// accumulated weight reaches 0.4, each normalised to weight 0.2.
void TrackLightsInitOptics(void) {
    if (!PTrack_pHdr || PTrack_pHdr->NumLights == 0) return;
    const u32 n = PTrack_pHdr->NumLights;
    // One pointer for each light, so index i here and in pLightArray mean the same light.
    _hCautionLights = static_cast<OpticalEffect_T**>(MemAllocMem(n * sizeof(OpticalEffect_T*), 0, 0));
    if (!_hCautionLights) return;
    _TrackLightsNum = n;
    _bCautionLightsOn = 0;
    _bCautionLightsBlinkOn = 0;
    _CautionLightsTicks = 0;
    f32 sum = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        PTrackLight_t& light = PTrack_pHdr->pLightArray[i];
        _hCautionLights[i] = nullptr;
        OpticalEffectParmBlock parms;
        if (light.Spread > 0.0f && light.Cone > 0.0f) {
            Vec4_t& c = light.Diffuse;
            // Brightness with green counted double, times alpha: a colour of 0.4, 0.4, 0.4 with
            // alpha 0.5 weighs 0.2.
            const f32 w = (0.25f * c.vx + 0.5f * c.vy + 0.25f * c.vz) * c.vw;
            // A volume of no weight has nothing to show.
            if (!(w > 0.0f)) continue;
            sum += w;
            // Three volumes of weight 0.15 add up to 0.15, 0.30 and 0.45, so the first two are
            // skipped and the third is shown. The sum then restarts at 0.
            if (sum < kVolumeSumShown) continue;
            // The weight is linear in the colour, so scaling by 0.2 / w brings it to 0.2. c refers
            // to the light in the track header, so the stored colour changes too.
            const f32 scale = kVolumeWeight / w;
            c.vx *= scale;
            c.vy *= scale;
            c.vz *= scale;
            sum = 0.0f;
            OpticsCopyEffectParmBlock(&parms, &OPTICS_PARM_EFFECT_VOLUMETRIC);
            parms.Size = light.Spread;
            parms.Width = light.Cone;
            parms.Color = c;
        } else {
            OpticsCopyEffectParmBlock(&parms, &OPTICS_PARM_EFFECT_LIGHT);
        }
        parms.Dir = Direction(light.Rotation);
        parms.Pos = light.Translation;
        // Types 0, 2 and 3 replace the colour set above, also for a volume. Only red starts lit;
        // caution waits for the blink and green starts dark.
        switch (light.LightType) {
        case 0:
            parms.Color = _TrackLightsCautionColor;
            if ((_hCautionLights[i] = OpticsAddEffect(&parms))) _hCautionLights[i]->isActive = 0;
            break;
        case 2:
            parms.Color = _TrackLightsRedColor;
            if ((_hCautionLights[i] = OpticsAddEffect(&parms))) _hCautionLights[i]->isActive = 1;
            break;
        case 3:
            parms.Color = _TrackLightsGreenColor;
            if ((_hCautionLights[i] = OpticsAddEffect(&parms))) _hCautionLights[i]->isActive = 0;
            break;
        default:
            _hCautionLights[i] = OpticsAddEffect(&parms);
            break;
        }
    }
}

void TrackLightsShutdownOptics(void) {
    if (!_hCautionLights) return;
    MemFree(_hCautionLights);
    _hCautionLights = nullptr;
    // Zeroed together with the pointer, since SetCautionLights relies on the count alone.
    _TrackLightsNum = 0;
    _bCautionLightsOn = 0;
    _bCautionLightsBlinkOn = 0;
    _CautionLightsTicks = 0;
}

// Turning the caution on only sets the flag; the lights first show when TrackLightsCautionBlink
// next flips the phase. Turning it off darkens them at once and resets the phase.
void TrackLightsSetCaution(u8 on) {
    if (_bCautionLightsOn && !on && _hCautionLights) {
        _bCautionLightsBlinkOn = 0;
        SetCautionLights(0);
    }
    _bCautionLightsOn = on;
}

void TrackLightsCautionBlink(u32 ticks) {
    if (!_bCautionLightsOn) return;
    _CautionLightsTicks += ticks;
    // The limit must be passed, not just reached: in steps of 10 the phase flips at 50, not at 40.
    // The surplus is dropped.
    if (_CautionLightsTicks > kBlinkTicks) {
        _CautionLightsTicks = 0;
        _bCautionLightsBlinkOn = !_bCautionLightsBlinkOn;
        if (_hCautionLights) SetCautionLights(_bCautionLightsBlinkOn);
    }
}
