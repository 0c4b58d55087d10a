// Speed compensation: each AI car gets a speed term that slows it when it
// is ahead of the best-placed local player and speeds it up when behind,
// sized so the gap would close over the time the reference car still needs
// to finish, and held within fixed bounds.
#include "ai/aisc.h"

#include "V3DbStmt.h"
#include "ai/aiprivate.h"
#include "career/CareerMgr.h"
#include "nflowman/gsflowman.h"
#include "race/racelogic.h"
#include "racemon/RTIntervalMgr.h"
#include "track/ptrack.h"

// Computes a per-car speed correction in feet per second from the time gap to the lead local
// player. AISCConstructor must run first: it decides whether the correction applies to this race
// type and picks the finishing position whose holder serves as reference car. AISCCalculate then
// filters out cars and moments that get none, AISCComputeSpeedCompPerCar measures the gap and the
// time left, and _AISCCompensation turns the two into a bounded speed. AISCReset switches the
// correction off again.
u8 _AISC_bEnabled = 0;
u8 _AISC_bCalculated = 0;
f32 _AISC_fBestPoleTime = -1.0f;
f32 _AISC_fExpectedLapTime = -1.0f;
// Zero-based race position of the reference car.
u8 _AISC_uTargetPos = 0;
u32 _AISC_uSpeedCompUpdate = 0xFFFFFFFF;
SkillLevelE _ASIC_eSkillLevel = SkillLevelE(0);

namespace {

const u8 _AISC_aTargetPos[3] = {0, 9, 14};
const u8 _AISC_aCareerTargetPos[5][6] = {
    {19, 14, 9, 4, 2, 0}, {18, 14, 9, 4, 2, 0}, {16, 14, 9, 4, 2, 0}, {11, 9, 6, 4, 0, 0}, {0, 0, 0, 0, 0, 0},
};

// Feet per second: dividing a distance in feet by it gives the seconds left.
constexpr f32 kRefSpeed = 278.66666f;

} // namespace

void AISCConstructor(void) {
    _AISC_uSpeedCompUpdate = 0;
    _AISC_bCalculated = 0;
    _ASIC_eSkillLevel = GameGetDifficultySetting();
    _AISC_bEnabled = !AI_Globals.bSpeedModifierOverride && !RSRaceTypeIsRaceWeekend() &&
                     RSGetRaceType() != RS_RACETYPE_SPEEDZONE;
    _AISC_fBestPoleTime = -1.0f;
    VDbCompilePerformOp(nullptr,
                        "select 'MITP' into \x86 from 'GSQD' where 'DHPT' = \x83 and 'SRES' = \x80\n",
                        &_AISC_fBestPoleTime, TrackGetTrackPhysicalID() & 0xFF, s32(GameGetActiveSeries()));
    _AISC_fExpectedLapTime = 61.0f;
    if (flowManager.IsGroupStarted(FLOW_GROUP_CAREER)) {
        const s32 series = GameGetActiveSeries();
        // A series outside 0 to 4 uses the last row, whose entries are all 0.
        const u8* row = _AISC_aCareerTargetPos[series >= 0 && series < 5 ? series : 4];
        const f32 x = (CareerMgrGetPlayerRating() - 50.0f) / 10.0f;
        // Clamping to 0 to 4 leaves room for the next column, so hi stays within the row and hi -
        // lo is 1. A rating of 70 gives x = 2 and, in the first row, target position 9.
        const s32 lo = MathF32ToS32(x < 0.0f ? 0.0f : x > 4.0f ? 4.0f : x);
        s32 hi = lo + 1;
        hi = hi < 1 ? 1 : hi > 5 ? 5 : hi;
        const f32 a = row[hi], b = row[lo];
        _AISC_uTargetPos = u8(MathF32ToS32(b + (x - f32(lo)) * (a - b) / f32(hi - lo)));
    } else {
        const s32 k = _ASIC_eSkillLevel;
        _AISC_uTargetPos = _AISC_aTargetPos[k >= 0 && k < 3 ? k : 0];
    }
}

void AISCReset(void) {
    _AISC_uSpeedCompUpdate = 0xFFFFFFFF;
    _AISC_fExpectedLapTime = -1.0f;
    _AISC_fBestPoleTime = -1.0f;
    _AISC_bEnabled = 0;
    _AISC_bCalculated = 0;
}

f32 AISCCalculate(const Car_t* car) {
    const AICarStateE s = AICarState(car);
    if (s == AI_STATE_PIT_WAIT || s == AI_STATE_PIT_DRIVING ||
        (s == AI_STATE_REMOTE_AI && car->ai.stateData.data.remoteAI.bPitting))
        return 0.0f;
    // Once the leader has a finish time the correction ends for the whole field.
    if (CarLeader && RMOGetRaceFinishTime(s32(CarLeader->carIndex)) != 0.0f) return 0.0f;
    if (AIIsPlayerControlState(s)) return 0.0f;
    return AISCComputeSpeedCompPerCar(car);
}

f32 AISCComputeSpeedCompPerCar(const Car_t* car) {
    if (!_AISC_bEnabled || AIRaceStage() != RS_STAGE_RACE || RSGetRaceType() != RS_RACETYPE_RACE) return 0.0f;
    // Positive when the car is ahead of the lead player; a failed interval
    // counts as level.
    f32 gap = 0.0f;
    const Car_t* lead = AI_Globals.pLeadPlayerCar;
    RTIntervalMgrC* intervals = RTIntervalMgrC::GetInstance();
    if (lead && intervals) {
        f32 seconds = 0.0f;
        s16 laps = 0;
        if (intervals->CalcInterval(u8(car->carIndex), u8(lead->carIndex), &seconds, &laps)) gap = -seconds;
    }
    // A car behind is treated as four seconds further back, so even a gap of -1 counts as -5.
    if (gap < 0.0f) gap -= 4.0f;
    const s32 racers = GameGetNumRacers();
    // The target is lowered in the shared variable and stays lowered: target 19 with 10 racers
    // becomes 9.
    if (racers > 0 && _AISC_uTargetPos >= racers) _AISC_uTargetPos = u8(racers - 1);
    const Car_t* ref = RMOGetCarByPosition(_AISC_uTargetPos);
    const f32 aiLap = ref ? RMOGetCarAILap(s32(ref->carIndex)) : 0.0f;
    // With 10 laps and a reference car at lap 3.5 this leaves 7.5; the next line stops it going
    // negative after the finish.
    f32 remaining = f32(GameGetNumLaps()) + 1.0f - aiLap;
    remaining = remaining > 0.0f ? remaining : 0.0f;
    f32 t = 5280.0f * TrackGetTrackLength() * remaining / kRefSpeed;
    // The cap keeps the correction strong early on: on a 1.5 mile track a lap takes about 28.4
    // seconds at kRefSpeed, so 20 holds until roughly the last 0.7 lap.
    t = t < 20.0f ? t : 20.0f;
    _AISC_uSpeedCompUpdate = _AI_uUpdateCount;
    return _AISCCompensation(gap, t);
}

f32 _AISCCompensation(f32 gap, f32 t) {
    const f32 denom = (gap + t) * kRefSpeed;
    // A gap of exactly -t would divide by zero.
    if (denom == 0.0f) return 0.0f;
    // This is the speed that covers t seconds' worth of road in gap + t seconds, less kRefSpeed. A
    // gap of 2 with t = 20 gives 253.33 - 278.67, about -25.3.
    const f32 c = kRefSpeed * (t * kRefSpeed) / denom - kRefSpeed;
    if (c < 0.0f) return c > -44.000004f ? c : -44.000004f;
    // A positive correction has a floor as well as a ceiling: 10 becomes 36.67, and 92.9 (gap -5,
    // t 20) becomes 91.67.
    if (c > 0.0f) return c < 36.666668f ? 36.666668f : c > 91.66667f ? 91.66667f : c;
    return 0.0f;
}

void AISCUpdateExpectedLapTime(const Car_t*) {
    _AISC_fExpectedLapTime = 61.0f;
}
