// Pit manager: how long a car stands in its stall (the work done and the
// crew's quality), the stall timers counted down once a frame, and each
// local player's pit record (menu options, pit state, repairs, penalties).
// The pit event handlers start a stop; the AI and the pit menu read the
// records and the release.
#include "race/pitmanager.h"

#include <cmath>
#include <cstring>

#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "track/ptrack.h"

// Times each stop with an absolute clock value in _AIPitTimers and a matching bit in _AIPitMask,
// both indexed by car. PitManagerStartWait sets the pair, PitManagerUpdate compares the time with
// RLGameSeconds, and Release clears the pair and queues the pit-end event. A locally owned
// player's car can go through two rounds: when the first time runs out, PMUserFinishPitStop either
// sets a second one for repair and penalty or releases the car at once. PitManagerInit has to run
// before the first stop, since it loads the players' options and empties timers and mask.
PitManagerPlayerInfo_t PitManagerPlayerInfo[4] = {};
f32 _AIPitTimers[13] = {};
u64 _AIPitMask = 0;

namespace {

// Fuel time by fuel bucket: {slow crew, middle, best crew}; the middle value
// is not used. Only the first five of the sixteen rows are filled.
const f32 _PitMgrGasTime[16][3] = {
    {0.0f, 0.0f, 0.0f},   {7.9f, 7.5f, 7.2f},          {9.604f, 8.667f, 7.993f},
    {10.5f, 10.0f, 9.7f}, {11.978f, 10.854f, 10.013f},
};

constexpr f32 kRadiatorSound = 0.85f;  // a radiator below this is repaired
constexpr f32 kRadiatorRepair = 5.0f;  // seconds
constexpr f32 kSpeedingPenalty = 5.0f; // seconds held for speeding on pit road
constexpr f32 kUntimed = 99999.0f;     // a single player's stop ends through its pit state
constexpr f32 kFullFuel = 11.0f;
constexpr f32 kFuelStep = 5.5f;
// The AI's pit reasons as the stall time reads them.
constexpr u32 kReasonFullFuel = 0x1;
constexpr u32 kReasonPartFuel = 0x2;
constexpr u32 kReasonLeftTires = 0x4;
constexpr u32 kReasonRightTires = 0x8;
constexpr u32 kReasonFourTires = 0x10;
constexpr u32 kReasonRepair = 0x20;

bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= 0 && car->db.playerId < 4;
}
bool IsLocalOwnedPlayer(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}
// The player id is used as an index without a range check, so callers must know that it is 0 to 3.
PitManagerPlayerInfo_t& Rec(const Car_t* car) {
    return PitManagerPlayerInfo[car->db.playerId];
}
// The mask with 63 keeps the shift below the width of a u64; a larger shift would be undefined.
u64 Bit(const Car_t* car) {
    return u64(1) << (car->carIndex & 63);
}
// Exactly 0.85 counts as sound, and a car without a damage record needs no repair.
f32 RadiatorRepair(const Car_t* car) {
    return car->pDamage && car->pDamage->radiator < kRadiatorSound ? kRadiatorRepair : 0.0f;
}
// The stop is over: the timer and the stall bit go, and the pit-end record
// lets the car leave.
void Release(s32 i) {
    _AIPitTimers[i] = 0.0f;
    // With the bit gone PitManagerUpdate passes over the car, so one expiry queues one pit-end
    // event.
    _AIPitMask &= ~(u64(1) << i);
    PitManagerSendPitEnd(&cars[i]);
}

// 0 for the slowest crew to 1 for the best.
f32 CrewSkill(const Car_t* car) {
    f32 q = car->ai.driver.pitCrewQuality;
    // Written as a negated test so that NaN also becomes 0.5. Quality 0.5 to 0.95 is then
    // stretched to 0 to 1: 0.725 gives 0.225 / 0.45 = 0.5.
    if (!(q >= 0.5f)) q = 0.5f;
    if (q > 0.95f) q = 0.95f;
    const f32 k = (q - 0.5f) / 0.45f;
    return k > 1.0f ? 1.0f : k;
}

// k = 0 gives the slow time and k = 1 the fast one: 18.12 and 15.341 with k = 0.5 give 16.7305.
f32 Between(f32 slow, f32 fast, f32 k) {
    const f32 d = fast - slow;
    return slow + d * k;
}

// Each bucket is 5.5 units wide and includes its upper bound, so 5.5 is bucket 1 and 11.0 is
// bucket 2. Anything above 16.5 stays in bucket 4, the last filled row of the fuel table.
s32 FuelBucket(f32 fuel) {
    if (!(fuel > 0.0f)) return 0; // NaN too
    if (fuel <= kFuelStep) return 1;
    if (fuel <= 2.0f * kFuelStep) return 2;
    if (fuel <= 3.0f * kFuelStep) return 3;
    return 4;
}

} // namespace

// ---------------------------------------------------------------- stall times

f32 _PitManagerEstTimeForFuelAndTires(Car_t* car, PitManagerOptions_t* o) {
    const f32 k = CrewSkill(car);
    // With several local players the tyre times are fixed whatever the crew's quality; the fuel
    // time still depends on it.
    const bool many = GameGetNumPlayersLocal() > 1;
    // The side of the pits decides which pair of tyres is quicker: left with inside pits (10.102
    // to 8.837 s), right otherwise. The other side then takes 11.978 to 10.081 s.
    const bool inside = TrackPitRowHasInsidePits(car->pit.pitRowIndex) != 0;
    f32 tires = 0.0f;
    if (o->bLeftTires && o->bRightTires)
        tires = many ? 16.507f : Between(18.12f, 15.341f, k);
    else if (o->bLeftTires)
        tires = many ? 10.878f : inside ? Between(10.102f, 8.837f, k) : Between(11.978f, 10.081f, k);
    else if (o->bRightTires)
        tires = many ? 9.122f : inside ? Between(11.978f, 10.081f, k) : Between(10.102f, 8.837f, k);
    const f32* row = _PitMgrGasTime[FuelBucket(o->fFuel)];
    const f32 gas = Between(row[0], row[2], k);
    // Tyres and fuel overlap, so the longer job sets the time. Four tyres and 11.0 of fuel with
    // the best crew take 15.341 s, not 15.341 + 7.993.
    return tires > gas ? tires : gas;
}

f32 _PitManagerCalcTimeForAIPit(Car_t* car) {
    const RSRaceTypeE type = RSGetRaceType();
    // In these two race types the stay is a random one to five minutes and the pit reasons are not
    // read.
    if (type == RS_RACETYPE_PRACTICE || type == RS_RACETYPE_QUELLMOOR) return RangeRandF(60.0f, 300.0f);
    const u32 why = car->ai.pit.uPitReasonFlags;
    PitManagerOptions_t o;
    std::memset(&o, 0, sizeof(o));
    // One tyre choice is made even if several flags are set: left goes before right, and right
    // before all four.
    if (why & kReasonLeftTires)
        o.bLeftTires = 1;
    else if (why & kReasonRightTires)
        o.bRightTires = 1;
    else if (why & kReasonFourTires)
        o.bLeftTires = o.bRightTires = 1;
    // Full fuel wins when both fuel flags are set; with neither, the zeroed options leave the fuel
    // at 0, which costs no time.
    if (why & kReasonFullFuel)
        o.fFuel = kFullFuel;
    else if (why & kReasonPartFuel)
        o.fFuel = f32(s32(std::ceil(TrackGetFuelCellSize() / kFuelStep))) * 0.5f;
    f32 t = _PitManagerEstTimeForFuelAndTires(car, &o);
    if ((why & kReasonRepair) && car->pDamage && car->pDamage->radiator < kRadiatorSound)
        t += kRadiatorRepair;
    // The factor covers the repair as well, so its 5 s count as 4.25. Four tyres by the best crew
    // plus a repair come to 0.85 * 20.341, about 17.29 s.
    return 0.85f * t;
}

f32 _PitManagerCalcTimeForPlayerPit(Car_t* car) {
    PitManagerPlayerInfo_t& rec = Rec(car);
    const f32 r = RadiatorRepair(car);
    // The repair does not overlap with tyres and fuel; its seconds go on top of the longer of the
    // two.
    f32 t = _PitManagerEstTimeForFuelAndTires(car, &rec.Options) + r;
    if (r >= PIT_MANAGER_PENALTY_CAM_TIME_OUT) rec.usePenaltyCam = 0;
    if (car->pit.speedLimitExceeded == 1) {
        rec.usePenaltyCam = 0;
        t += kSpeedingPenalty;
    }
    return t;
}

// ---------------------------------------------------------------- a stop

void PitManagerStartWait(Car_t* car) {
    const s32 i = s32(car->carIndex);
    // The timer array has 13 entries, so a car index outside 0 to 12 must be turned away before
    // the mask or a timer is touched.
    if (i < 0 || i >= 13) return;
    _AIPitMask |= Bit(car);
    const f32 now = RLGameSeconds();
    // A lone local player outside a demo gets a time 99999 s ahead, which in practice does not run
    // out. Split-screen and demo players get a calculated time instead, and other cars take the
    // AI's.
    if (IsLocalOwnedPlayer(car) && GameGetNumPlayersLocal() == 1 && !RSRaceTypeIsDemo()) {
        _AIPitTimers[i] = now + kUntimed;
        PitManagerPlayerInfo_t& rec = Rec(car);
        // Either a repair, whose 5 s exceed the 1 s limit, or speeding turns the penalty view on.
        // Only speeding outside practice is also recorded as a penalty.
        if (RadiatorRepair(car) >= PIT_MANAGER_PENALTY_CAM_TIME_OUT || car->pit.speedLimitExceeded == 1) {
            rec.usePenaltyCam = 1;
            if (car->pit.speedLimitExceeded == 1 && RSGetRaceType() != RS_RACETYPE_PRACTICE)
                rec.bHasPenalty = 1;
        }
    } else if (IsLocalOwnedPlayer(car)) {
        _AIPitTimers[i] = now + _PitManagerCalcTimeForPlayerPit(car);
    } else {
        _AIPitTimers[i] = now + _PitManagerCalcTimeForAIPit(car);
    }
}

void PMUserFinishPitStop(Car_t* car) {
    const s32 i = s32(car->carIndex);
    if (!IsLocalPlayer(car) || i < 0 || i >= 13) return;
    PitManagerPlayerInfo_t& rec = Rec(car);
    const f32 now = RLGameSeconds();
    // Cleared first, so that a stop without a repair does not keep the state of an earlier one.
    rec.bRepairInProgress = 0;
    rec.fRepairTimer = 0.0f;
    if (rec.Options.bRepairDamage == 1) {
        f32 r = RadiatorRepair(car);
        RaceEventPitRepairBody ev;
        std::memset(&ev, 0, sizeof(ev));
        ev.pCar = car;
        ev.repairDuration = r;
        EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_PIT_REPAIR_BODY, &ev, 0);
        // The repair's end is taken before the penalty is added. At 100 s, with a damaged radiator
        // and speeding, the repair ends at 105 and the stall time at 110. A sound radiator gives r
        // = 0, and the event still goes out with that duration.
        rec.fRepairTimer = now + r;
        if (car->pit.speedLimitExceeded == 1) r += kSpeedingPenalty;
        rec.bRepairInProgress = 1;
        _AIPitTimers[i] = now + r;
    } else if (car->pit.speedLimitExceeded == 1) {
        _AIPitTimers[i] = now + kSpeedingPenalty;
    } else {
        Release(i);
    }
}

// The stall timers: a player's service, then its repair and penalty phase;
// an AI car leaves when its time is up.
void PitManagerUpdate(f32) {
    if (!_AIPitMask) return;
    const f32 now = RLGameSeconds();
    for (s32 i = 0; i < 13; i++) {
        if (!(_AIPitMask & (u64(1) << i))) continue;
        Car_t* car = &cars[i];
        if (IsLocalOwnedPlayer(car)) {
            PitManagerPlayerInfo_t& rec = Rec(car);
            rec.RacePitElapsedTime += TIMEGetMillisecondsLastFrame();
            if (rec.fRepairTimer < now && rec.startCarRecieved == 1) rec.bRepairInProgress = 0;
            // The comparison is strict, so a time set to the current clock value runs out on a
            // later update, once the clock has moved on.
            if (!(_AIPitTimers[i] < now)) continue;
            // startCarRecieved tells the two rounds apart. It is set on the first expiry, and if
            // PMUserFinishPitStop sets a new time, the next expiry releases the car.
            if (rec.startCarRecieved == 0) {
                rec.startCarRecieved = 1;
                rec.repairPenaltyTimer = now + PIT_MANAGER_PENALTY_CAM_TIME_OUT;
                PMUserFinishPitStop(car);
            } else {
                Release(i);
            }
        } else if (car->db.playerId == PLAYER_ID_AICAR && _AIPitTimers[i] < now) {
            Release(i);
        }
    }
}

void PitManagerSendPitEnd(Car_t* pCar) {
    RaceEventPitEnd ev;
    std::memset(static_cast<void*>(&ev), 0, sizeof(ev));
    ev.car = pCar;
    // Grade and place are read at the moment of release, so they must be set on the car before its
    // time runs out.
    ev.pitGrade = s32(pCar->pit.pitGrade);
    ev.pitPlace = pCar->pit.pitPlace;
    EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_PIT_END, &ev, 0);
}

// ---------------------------------------------------------------- player records

s32 PitManagerGetPlayerState(s8 player) {
    return player >= 0 && player < 4 ? PitManagerPlayerInfo[player].RacePitState : 0;
}

void PitManagerSetPlayerState(s8 player, s32 state) {
    if (player < 0 || player >= 4) return;
    PitManagerPlayerInfo_t& rec = PitManagerPlayerInfo[player];
    switch (state) {
    case 1:
        if (rec.RacePitState == 0) rec.RacePitState = 1; // a request during a stop is ignored
        return;
    case 4:
        // Entering state 4 restarts the milliseconds that PitManagerUpdate adds up.
        rec.RacePitElapsedTime = 0;
        break;
    case 6:
        // The time is stamped only on the step from 5 to 6, so setting 6 again does not move it.
        if (rec.RacePitState == 5) rec.RacePitLastPitTime = RLGameSeconds();
        break;
    case 8:
        // 8 is a reset request and is not stored: the record goes back to 0 and its options are
        // enabled again.
        rec.RacePitState = 0;
        rec.bPitOptionsEnabled = 1;
        return;
    default:
        break;
    }
    rec.RacePitState = s16(state);
}

// ---------------------------------------------------------------- set-up

void PitManagerInit(void) {
    const s32 track = TrackGetTrackPhysicalID();
    const s32 series = s32(s8(GameGetActiveSeries()));
    const PitModeE mode = GameGetPitMode();
    const GameModeE game = GameGetGameMode();
    const s32 locals = GameGetNumPlayersLocal();
    for (s32 p = 0; p < locals && p < 4; p++) {
        PitManagerPlayerInfo_t& rec = PitManagerPlayerInfo[p];
        PitManagerOptions_t& d = rec.DefaultOptions;
        VDbCompilePerformOp(
            nullptr,
            "select 'RITL' into \x83 and 'RITR' into \x83 and 'RPER' into \x83 and 'OLUF' into "
            "\x86 from 'POPD'\n",
            &d.bLeftTires, &d.bRightTires, &d.bRepairDamage, &d.fFuel);
        // The stored fuel is a share of a full load: 0.5 becomes 5.5.
        d.fFuel *= kFullFuel;
        if (mode == PIT_MODE_OFF) d.fFuel = 0.0f;
        // The select writes through a u8 pointer while iTirepress is an s32, so the value passes
        // through a byte.
        u8 pressure = u8(d.iTirepress);
        if (game == GAMEMODE_DEMO || game == GAMEMODE_CHASE)
            VDbCompilePerformOp(nullptr,
                                "select 'RPIT' into \x83 from 'TSCD' where 'SRES' = \x80 and 'DHPT' = \x80\n",
                                &pressure, series, track);
        else
            VDbCompilePerformOp(nullptr,
                                "select 'RPIT' into \x83 from 'TSCC' where 'SRES' = \x80 and 'DHPT' = \x80\n",
                                &pressure, series, track);
        d.iTirepress = pressure;
        d.fWedge = 0.0f;
        rec.Options.fFuel = d.fFuel;
        rec.Options.bLeftTires = d.bLeftTires;
        rec.Options.bRightTires = d.bRightTires;
        rec.Options.bRepairDamage = d.bRepairDamage;
        rec.Options.iTirepress = d.iTirepress;
        rec.RacePitElapsedTime = 0;
        rec.repairPenaltyTimer = rec.RacePitLastPitTime = rec.fRepairTimer = 0.0f;
        rec.usePenaltyCam = rec.startCarRecieved = rec.bHasPenalty = rec.bHasFumble = rec.bRepairInProgress =
            0;
        rec.RacePitQuery = 0;
        rec.RacePitState = 0;
        rec.uLastPitFumbleSeq = 240;
        rec.uLastPitFumbleGrp = 20;
        rec.bPitOptionsEnabled = 1;
    }
    for (s32 i = 0; i < 13; i++)
        _AIPitTimers[i] = 0.0f;
    // The mask has to go together with the timers: a leftover bit beside a 0.0 timer would release
    // an AI car on the next update.
    _AIPitMask = 0;
    for (s32 i = 0; i < GameGetNumCars() && i < 13; i++) {
        cars[i].pit.fAIPitTime = 0.0f;
        cars[i].ai.driver.fPitCrewSkill = 0.0f;
        cars[i].ai.driver.fPitCrewSpeed = 0.0f;
    }
}

// Only the pit states are reset; timers, mask and options stay as they are until the next
// PitManagerInit.
void PitManagerExit(void) {
    for (PitManagerPlayerInfo_t& rec : PitManagerPlayerInfo)
        rec.RacePitState = 0;
}
