// AI driver data (abilities from the database shaped by the difficulty),
// the breakdown lottery, the pit-decision queries and the tire-heating
// record of cars behind the pace car during the intro.
#include "ai/aidriver.h"

#include <cstring>

#include "Mem.h"
#include "V3DbStmt.h"
#include "ai/aiprivate.h"
#include "ai/state/aistates.h"
#include "camera/camgame.h"
#include "db/dbconst.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"

// Fills in each car's driver abilities, draws the race's breakdown schedule, estimates tire wear
// and swings cars from side to side behind the pace car. AIInitDriverData must run before
// AIBDConstructor, because the lottery reads the durability it stores. AIBDConstructor allocates
// the schedule and AIBDFree releases it, both working on the same file-level pointer and count.
// AITHProcess runs repeatedly and keeps its progress in the tireHeating record of each car.
AIBreakdown_t* _AIBD_aBreakdowns = nullptr;
u32 _AIBD_uNumBreakdowns = 0;
u32 _AIBD_aNumLotteryTickets[13];
u32 _AIBD_uTotalNumTickets = 0;
AIBDStatus_t _AIBD_aStatus[13];
f32 _AIPD_fPitStrategyModifier = 0.0f;
f32 _AITH_offset = 0.0f;
s32 _AITH_period = 0;

namespace {

f32 Clamp(f32 v, f32 lo, f32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool OnStretch(const Car_t* car) {
    return car->ai.curSoundSection == PTK_SOUND_SECTION_FRONTSTRETCH ||
           car->ai.curSoundSection == PTK_SOUND_SECTION_BACKSTRETCH;
}

} // namespace

// ---------------------------------------------------------------- driver data

void AIInitDriverData(Car_t* car) {
    const s32 carId = car->pInfo ? car->pInfo->carId : -1;
    const s32 driverId = car->pInfo ? car->pInfo->driverId : -1;
    // The owner starts equal to the driver id, so a query that writes nothing leaves the 2% bonus
    // below switched off.
    s32 owner = driverId;
    VDbCompilePerformOp(nullptr, "select 'IDRO' into \x82 from 'SRAC' where 'DIRC' = \x82\n", &owner, carId);
    const bool other = owner != driverId;
    s8 a = 0, b = 0;
    f32 aggMul = 1.0f, defMul = 1.0f;
    // The two ids are used only if this query succeeds; otherwise both multipliers stay at 1.0.
    if (VDbCompilePerformOp(nullptr, "select 'IAGA' into \x80 and 'IAED' into \x80 from 'SIAC'\n", &a, &b) ==
        VDB_ERROR_NONE) {
        VDbCompilePerformOp(nullptr, "select 'OMGA' into \x86 from 'MESA' where 'MESA'.'MSIA' = \x82\n",
                            &aggMul, s32(a));
        VDbCompilePerformOp(nullptr, "select 'OMFD' into \x86 from 'MESA' where 'MESA'.'MSIA' = \x82\n",
                            &defMul, s32(b));
    }
    // Per ability: minimum, maximum, scale (speed, control, durability,
    // aggressiveness, defensiveness, pit crew quality).
    f32 r[6][3] = {{0.0f, 100.0f, 1.0f}, {0.0f, 100.0f, 1.0f}, {0.0f, 100.0f, 1.0f},
                   {0.0f, 100.0f, 1.0f}, {0.0f, 100.0f, 1.0f}, {0.0f, 100.0f, 1.0f}};
    VDbCompilePerformOp(
        nullptr,
        "select 'NSDA' into \x86 and 'XSDA' into \x86 and 'SSDA' into \x86 and 'NCDA' into \x86 and "
        "'XCDA' into \x86 and 'SCDA' into \x86 and 'NDDA' into \x86 and 'XDDA' into \x86 and "
        "'SDDA' into \x86 and 'NADA' into \x86 and 'XADA' into \x86 and 'SADA' into \x86 and "
        "'NEDA' into \x86 and 'XEDA' into \x86 and 'SEDA' into \x86 and 'NQDA' into \x86 and "
        "'XQDA' into \x86 and 'SQDA' into \x86 from 'SDIA' where 'SDIA'.'FIDS' = \x82\n",
        &r[0][0], &r[0][1], &r[0][2], &r[1][0], &r[1][1], &r[1][2], &r[2][0], &r[2][1], &r[2][2], &r[3][0],
        &r[3][1], &r[3][2], &r[4][0], &r[4][1], &r[4][2], &r[5][0], &r[5][1], &r[5][2],
        s32(GameGetDifficultySetting()));
    // Defaults for a car whose row isn't found: 50 for each rating and 0 for the spread at index
    // 1.
    s8 v[7] = {50, 0, 50, 50, 50, 50, 50};
    VDbCompilePerformOp(
        nullptr,
        "select 'SRAC'.'DPSD' into \x80 and 'SRAC'.'RAVD' into \x80 and 'SRAC'.'LTCD' into \x80 and "
        "'SRAC'.'RUDD' into \x80 and 'SRAC'.'RGAD' into \x80 and 'SRAC'.'FEDD' into \x80 and "
        "'SRAC'.'QCPD' into \x80 from 'SRAC' where 'SRAC'.'DIRC' = \x82\n",
        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], carId);
    // Only the first value is drawn at random; the other five come straight from the row, two of
    // them times a multiplier.
    f32 value[6] = {RandStat(f32(v[0]), f32(v[1])),
                    f32(v[2]),
                    f32(v[3]),
                    f32(v[4]) * aggMul,
                    f32(v[5]) * defMul,
                    f32(v[6])};
    // The bonus comes before the clamp, so it can't lift a value past its maximum: 99 * 1.02 =
    // 100.98 ends as 100 under the default limits.
    if (other)
        for (f32& x : value)
            x *= 1.02f;
    // The crew of a local human in career isn't scaled by the difficulty, though the minimum and
    // maximum still apply.
    if (AIIsLocalHuman(car) && flowManager.IsGroupStarted(FLOW_GROUP_CAREER)) r[5][2] = 1.0f;
    // Scales first and clamps second: with a scale of 1.5, a value of 80 becomes 120, is held to
    // 100 and is stored as 1.0.
    for (s32 k = 0; k < 6; k++)
        value[k] = Clamp(value[k] * r[k][2], r[k][0], r[k][1]);
    AIDriverDataT& d = car->ai.driver;
    d.speed = value[0] * 0.01f;
    // The variance comes from the raw row value, so neither the bonus nor the difficulty changes
    // it.
    d.variance = f32(v[1]) * 0.01f;
    d.control = value[1] * 0.01f;
    d.durability = value[2] * 0.01f;
    d.aggressiveness = value[3] * 0.01f;
    d.defensiveness = value[4] * 0.01f;
    d.pitCrewQuality = value[5] * 0.01f;
}

// ---------------------------------------------------------------- breakdowns

void AIBDConstructor(void) {
    // Both paths overwrite the schedule pointer without releasing it, so call AIBDFree before
    // running this again.
    if (flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE) || GameGetNumAI() <= 0 || GameIsOnlineClient()) {
        _AIBD_aBreakdowns = nullptr;
        _AIBD_uNumBreakdowns = 0;
        return;
    }
    _AIBD_uTotalNumTickets = 0;
    for (s32 i = 0; i < 13; i++) {
        const Car_t* car = &cars[i];
        const bool eligible = car->db.playerId == -1 && !(car->pInfo && car->pInfo->carType == CARTYPE_PACE);
        // (1 - whole part of the durability) x 100: 100 below 1.0, none at 1.0.
        const s32 whole = MathF32ToS32(car->ai.driver.durability);
        // The test for whole < 1 also keeps the difference positive before it is turned into an
        // unsigned count.
        _AIBD_aNumLotteryTickets[i] = eligible && whole < 1 ? u32(1 - whole) * 100 : 0;
        _AIBD_uTotalNumTickets += _AIBD_aNumLotteryTickets[i];
    }
    f32 mean = 0.0f, spread = 0.0f;
    VDbCompilePerformOp(
        nullptr, "select 'DBNA' into \x86 and 'AVDB' into \x86 from 'DBIA' where 'DBIA'.'NLRS' = \x81\n",
        &mean, &spread, s32(GameGetRaceLength()));
    f32 drawn = RandStat(mean, spread);
    // A negative draw becomes 0, since the count is unsigned. Adding 0.5 rounds to nearest: 2.6
    // becomes 3.1 and gives 3 breakdowns.
    drawn = drawn > 0.0f ? drawn : 0.0f;
    u32 count = u32(MathF32ToS32(drawn + 0.5f));
    _AIBD_aBreakdowns = nullptr;
    if (count) {
        _AIBD_aBreakdowns = static_cast<AIBreakdown_t*>(MemAllocMem(count * sizeof(AIBreakdown_t), 0, 0));
        // A failed allocation drops the count to 0, so the count never promises entries that don't
        // exist.
        if (!_AIBD_aBreakdowns) count = 0;
    }
    _AIBD_uNumBreakdowns = count;
    for (u32 k = 0; k < count; k++) {
        // A race of no laps reads as a count of 0.
        const s32 span = GameGetNumLaps() - 1;
        // Starting from 2 keeps breakdowns out of the first lap.
        const f32 lap = f32(2 + Rand32(span > 0 ? span : 0));
        const f32 frac = PosRandF();
        AIBreakdown_t& b = _AIBD_aBreakdowns[k];
        // Capping the fraction at 0.95 leaves room for the 0.05 lap window: a draw of 0.98 on lap
        // 4 gives 4.95 to 5.0.
        b.fStartLap = lap + (frac < 0.95f ? frac : 0.95f);
        b.fEndLap = b.fStartLap + 0.05f;
        // 13 is one past the last car index and means no car; it stays when nobody holds tickets.
        b.uCarIdx = 13;
        if (_AIBD_uTotalNumTickets) {
            // Walks the running sum until it passes the drawn ticket. With tickets 0, 100, 100 and
            // a draw of 150, the sums are 0, 100, 200, so car 2 is picked. Tickets aren't removed,
            // so a car can be drawn again.
            const u32 r = Rand32(s32(_AIBD_uTotalNumTickets));
            u32 total = 0;
            for (u32 i = 0; i < 13; i++) {
                total += _AIBD_aNumLotteryTickets[i];
                if (total > r) {
                    b.uCarIdx = i;
                    break;
                }
            }
        }
    }
    std::memset(_AIBD_aStatus, 0, sizeof(_AIBD_aStatus));
}

void AIBDFree(void) {
    if (_AIBD_aBreakdowns) MemFree(_AIBD_aBreakdowns);
    _AIBD_aBreakdowns = nullptr;
    _AIBD_uNumBreakdowns = 0;
}

bool AIBDIsActive(const Car_t* car) {
    // An index of 13 or more returns false before the array is read.
    return car->carIndex < 13 && _AIBD_aStatus[car->carIndex].bActive;
}

// ---------------------------------------------------------------- pit decisions

void AIPDMakePitDecision(Car_t*, u8) {}

// Estimates wear from laps since the last stop, counting caution laps at half. At 0.02 per lap, 10
// laps with 4 under caution give 0.2 - 0.04 = 0.16; looking ahead from a quarter of the way round
// adds 0.015.
f32 AIPDCalculateTireDamage(const Car_t* car, u8 bLookAhead) {
    const f32 w = GameGetAITireWearPerLap();
    const s32 i = AICarIndex(car);
    f32 e = f32(RMOGetLapNum(i) - car->ai.pit.iLastPitLap) * w;
    if (bLookAhead) e += (1.0f - RMOGetLapPctComplete(i)) * w;
    e -= 0.5f * f32(car->ai.pit.iCautionLapsSinceLastPitLap) * w;
    // The worst recorded tire replaces the estimate when it is higher.
    if (car->pDamage)
        for (f32 t : car->pDamage->tires)
            e = t > e ? t : e;
    return e;
}

f32 AIPDGetWearThresholdForPractice(void) {
    if (!DBC_Buffer) return 0.0f;
    f32 v;
    // Copies the raw bytes, which avoids reading the buffer through a float pointer.
    std::memcpy(&v, &DBC_Buffer[30], sizeof(v));
    return v;
}

f32 AIPDGetWearPerLapForPractice(void) {
    return 0.0f;
}

// ---------------------------------------------------------------- tire heating

void AITHProcess(void) {
    // A zero period must stop here: the 8-bit countdown would reload to 0 and wrap to 255 on the
    // decrement.
    if (_AITH_offset == 0.0f || _AITH_period == 0 || AIRaceStage() != RS_STAGE_INTRO) return;
    // The cars the intro's camera films keep still. Only the animated camera
    // holds a demo record.
    Car_t* filmed[2] = {nullptr, nullptr};
    const CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    if (camera && camera->Type == CAMERATYPE_ANIMCAM) {
        filmed[0] = camera->Info.Demo.FocusCar;
        filmed[1] = camera->Info.Demo.FocusCar2;
        for (Car_t* car : filmed)
            if (car) car->ai.tireHeating.heatingTires = 0;
    }
    const f32 now = AIGameSeconds();
    for (s32 i = 0; i < GameGetNumCars(); i++) {
        Car_t* car = &cars[i];
        AITireHeating_t& th = car->ai.tireHeating;
        const AICarStateE s = AICarState(car);
        if (car == filmed[0] || car == filmed[1]) continue;
        if (!_RMO_pCars[i].bIsActive || (s != AI_STATE_PRERACE && s != AI_STATE_PACE)) continue;
        if (th.heatingTires) {
            // Checked before the countdown, so a car leaving the stretch stops at once.
            if (th.timeToStop <= now || !OnStretch(car)) {
                th.heatingTires = 0;
                continue;
            }
            // The offset changes sign once every _AITH_period updates: with 3, it holds for three
            // updates and flips on the fourth.
            if (th.countdown == 0) {
                th.offset = -th.offset;
                th.countdown = u8(_AITH_period);
            }
            th.countdown--;
        } else if (th.timeToCheck <= now && OnStretch(car)) {
            // Set before the roll, so a failed roll also waits 2 to 5 seconds.
            th.timeToCheck = now + RangeRandF(2.0f, 5.0f);
            const Car_t* partner = AISPaceStateGetPartner(car);
            // A one in ten chance, refused while the partner is heating so that the pair don't
            // swerve together.
            if (PosRandF() < 0.1f && !(partner && partner->ai.tireHeating.heatingTires)) {
                th.heatingTires = 1;
                th.timeToStop = now + RangeRandF(6.0f, 10.0f);
                th.countdown = u8(_AITH_period);
                // The first swing takes the sign of the side the car is already on; exactly on the
                // line counts as negative, and no line as positive.
                th.offset =
                    car->ai.pCurLine && car->ai.pCurLine->inOut <= 0.0f ? -_AITH_offset : _AITH_offset;
            }
        }
    }
}
