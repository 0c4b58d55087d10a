// Race event handlers: the fixed table the event queue dispatches through and
// the handlers of flags, line crossings, passes, pit stops and damage. The
// particle handlers live in evparticles.cpp. Handlers keep no state; they may
// queue further events, which the same dispatch delivers.
#include "race/eventhandlers.h"

#include <cmath>
#include <cstring>

#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "ai/aisc.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "race/pitmanager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/teammanager.h"
#include "race/track.h"
#include "racemon/racemon.h"
#include "sound/nsndgame.h"
#include "track/ptrack.h"

// Turns race events into calls on the race state, pit, team, HUD and sound code. A handler that
// needs data reads it through Payload as the type it expects, and many then drop cars that are out
// of the race. Tire and fuel cell damage do not start particles directly: they queue a
// RACEEVENT_CARPARTICLES event, which the table at the end routes to its own handler.
const char* const g_TeammateTauntText[EH_NUM_TEAMMATE_TAUNTS] = {
    "Hey buddy!\nGet in the zone!",
    "Let's work together\nto get ahead!",
    "Stay close to me,\npartner!",
    "Work with me for\na slingshot boost!",
    "You help me boost\nand I'll help you boost!",
};

namespace {

// ---------------------------------------------------------------- car tests

bool IsLocalPlayer(const Car_t* car) {
    // This range also guards the arrays indexed by playerId, such as mDriverTalk and
    // PitManagerPlayerInfo, so test it before indexing them.
    return car->db.playerId >= 0 && car->db.playerId < 4;
}

bool IsLocalHuman(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}

f32 GameSeconds() {
    // The flag picks which of the two millisecond clocks counts; 2500 ms on the chosen one gives
    // 2.5 s.
    const f32 ms = gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
    return 0.001f * ms;
}

RSRaceStageE RaceStage() {
    // The stored stage is used when it is valid; the function is asked only when it is not.
    return g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
}

// A float to an integer, truncated; NaN and negatives give 0.
s32 FloatToCount(f32 v) {
    // Written as a negated test because any comparison with NaN is false, which sends NaN down
    // this path too.
    if (!(v > 0.0f)) return 0;
    // Converting a float beyond the s32 range is undefined, so large values stop at the maximum
    // before the cast.
    if (v >= 2147483647.0f) return 2147483647;
    return s32(v);
}

template <typename T> T& Payload(_TorvikEvent_t* pEvent) {
    // Nothing checks the type here: T must be the struct the event was queued with. The reference
    // points into the event's data, so it must not outlive the event.
    return *static_cast<T*>(EQEventData(pEvent));
}

void QueueCarParticles(Car_t* car, u8 tire, u8 turnOn, eEventCarParticlesT type) {
    RaceEventCarParticles_T payload;
    // Clears padding and any field not set below, so no stack contents go out with the event.
    std::memset(&payload, 0, sizeof(payload));
    payload.pCar = car;
    payload.TireIdx = tire;
    payload.TurnOn = turnOn;
    payload.Type = type;
    EQEnqueueEvent(u16(sizeof(payload)), RACEEVENT_CARPARTICLES, &payload, 0);
}

// ---------------------------------------------------------------- passing

bool InPitOrPace(const Car_t* car) {
    // Indexed by carIndex, the car's slot in the race monitor's array, not by playerId.
    const AICarStateE s = _RMO_pCars[car->carIndex].CurrentState;
    return s == AI_STATE_PIT_DRIVING || s == AI_STATE_PIT_WAIT || s == AI_STATE_PACE_CAR_OUT ||
           s == AI_STATE_QC_PITTING;
}

bool IsSlave(const Car_t* car) {
    // A car without team info counts as not being a slave.
    return car->pTeamInfo && car->pTeamInfo->eBehavior == AI_BEHAVIOR_SLAVE;
}

HEDriverTalk* DriverTalkOf(const Car_t* player) {
    // Valid only for a playerId from 0 to 3, which callers ensure through IsLocalHuman; they also
    // test the result for null.
    return HUDManager::GetInstance()->mDriverTalk[player->db.playerId];
}

f32 Dot3(const Vec4_t& a, const Vec4_t& b) {
    return a.vx * b.vx + a.vy * b.vy + a.vz * b.vz;
}

void TriggerCarEvent(Car_t* car, CarEntity::EventTypeE type, CarEntity::EventDirectionE side) {
    if (!car->pEntity) return;
    car->pEntity->TriggerEvent(CarEntity::CarEntityEvent{type, side});
}

} // namespace

// ---------------------------------------------------------------- flags

// Sets the race flag and runs what a change of flag brings: flashes, lights,
// cautions and, under a last-lap yellow, the end of the race under caution.
void HandleRaceEventFlag(_TorvikEvent_t* pEvent) {
    const RaceEventFlag& p = Payload<RaceEventFlag>(pEvent);
    // Read before the new flag is set, because the cases below compare the two to tell a change
    // from a repeat.
    const RSFlagE previous = RSGetRaceFlag();
    const RSFlagE flag = RSFlagE(p.flag);
    RSSetRaceFlag(flag);
    const s32 racers = GameGetNumRacers();
    switch (flag) {
    case RS_FLAG_GREEN:
        RSSetGreenFlagTime(p.uTime);
        CameraFlashTakePictures();
        TrackLightsSetCaution(0);
        for (s32 i = 0; i < racers; i++)
            cars[i].ai.bExitedTurnSinceGreen = 0;
        break;
    case RS_FLAG_YELLOW: {
        if (previous == RS_FLAG_YELLOW) break; // a second yellow only sets the flag
        CameraFlashTakePictures();
        // The highest lap among cars still racing: with cars on laps 10, 12 and 11 and the one on
        // 12 out of the race, this ends as 11.
        s32 leadLap = 0;
        for (s32 i = 0; i < racers; i++)
            if (!AICarIsOutOfRace(&cars[i]) && RMOGetLapNum(i) > leadLap) leadLap = RMOGetLapNum(i);
        for (s32 i = 0; i < racers; i++) {
            if (!IsLocalPlayer(&cars[i])) continue;
            // The race ends under caution only if the lead lap equals the race's lap count and at
            // least one local player is among the racers.
            if (leadLap == GameGetNumLaps()) {
                RLSetCarPlace(GameSeconds());
                RSSetEndedOnCaution();
            }
        }
        TrackLightsSetCaution(1);
        RMOIncCautionFlagsCount();
        // The caution lap count is set one past the leader's lap, so a leader on lap 7 gives 8.
        // Without a leader the old value stays.
        if (CarLeader) RMOSetCautionLaps(s16(RMOGetLapNum(s32(CarLeader->carIndex)) + 1));
        for (s32 i = 0; i < racers; i++)
            RMOSetCautionLapFlag(1, i);
        break;
    }
    case RS_FLAG_WHITE:
        if (previous != RS_FLAG_WHITE && previous != RS_FLAG_CHECKERED) CameraFlashTakePictures();
        // A white flag replaces neither a yellow nor a checkered one.
        if (previous == RS_FLAG_YELLOW || previous == RS_FLAG_CHECKERED) RSSetRaceFlag(previous);
        break;
    case RS_FLAG_CHECKERED:
        // A repeated checkered flag brings no second flash and does not touch the lights again.
        if (previous != RS_FLAG_CHECKERED) {
            CameraFlashTakePictures();
            TrackLightsSetCaution(0);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- line, places, passes

// The AI's expected lap time in a race, the scoring tower outside practice.
void HandleRaceEventCrossLine(_TorvikEvent_t* pEvent) {
    const RaceEventCrossLine& p = Payload<RaceEventCrossLine>(pEvent);
    if (AICarIsOutOfRace(p.pCar)) return;
    const RSRaceTypeE type = RSGetRaceType();
    if (type == RS_RACETYPE_RACE && p.lapNum != 0) AISCUpdateExpectedLapTime(p.pCar);
    // RS_RACETYPE_QUELLMOOR leaves the tower alone as well.
    if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR)
        RMOUpdateScoringTowerLeaderboard(p.pCar);
}

void HandleRaceEventChangePlace(_TorvikEvent_t*) {}

// Respect for the AI; for a local human, the drivers' lines and, one time in
// five, the drivers' reactions.
void HandleRaceEventPassing(_TorvikEvent_t* pEvent) {
    const RaceEventPassing& p = Payload<RaceEventPassing>(pEvent);
    Car_t* passer = p.pPasser;
    Car_t* passed = p.pPassed;
    // Replays stop here too, so a replayed pass changes no respect and brings no talk.
    if (RSRaceStageIsReplay() || AICarIsOutOfRace(passer) || AICarIsOutOfRace(passed)) return;
    // Respect is settled before the test for humans, so passes between two AI cars count as well.
    // A pass with either car in a pit or pace car state does not.
    if (RSGetRaceType() == RS_RACETYPE_RACE && !InPitOrPace(passer) && !InPitOrPace(passed))
        AIRPProcessPassEvent(passer, passed, p.fPassStartTime);
    const bool passerHuman = IsLocalHuman(passer);
    const bool passedHuman = IsLocalHuman(passed);
    if (!passerHuman && !passedHuman) return;

    const TeamRelation_t relation =
        TeamManager::GetInstance()->GetRelationship(s32(passer->carIndex), s32(passed->carIndex));
    if (relation == TEAM_RELATION_RIVALS) {
        // The line appears on the human's own HUD and is spoken by the other driver. If both are
        // human this branch wins, and only the passer sees one.
        if (passerHuman) {
            if (!IsSlave(passed))
                if (HEDriverTalk* talk = DriverTalkOf(passer))
                    talk->Talk(passed, passed->pInfo->sDriverPassedText);
        } else if (!IsSlave(passed)) {
            if (HEDriverTalk* talk = DriverTalkOf(passed)) talk->Talk(passer, passer->pInfo->sDriverPassText);
        }
    } else if (relation == TEAM_RELATION_ALLIES && passedHuman) {
        // The index must stay below the number of taunts. It is drawn before the HUD test, so a
        // random number is used up even when there is no driver talk.
        const u32 line = Rand32(EH_NUM_TEAMMATE_TAUNTS);
        if (HEDriverTalk* talk = DriverTalkOf(passed)) talk->Talk(passer, g_TeammateTauntText[line]);
    }

    if (Rand32(100) >= 20) return;
    // A copy, so the subtraction below leaves the car's position alone. The result points from the
    // passer to the passed car.
    Vec4_t d = passed->pPhysObj->ObjPositionCopy;
    const Vec4_t& from = passer->pPhysObj->ObjPositionCopy;
    d.vx -= from.vx;
    d.vy -= from.vy;
    d.vz -= from.vz;
    d.vw = 0.0f;
    // A positive dot product puts the other car on the lateral axis's side, taken as right. With
    // both lateral axes at (1, 0, 0), the passer at x = 0 and the passed car at x = 2, the product
    // is 2: the passer gets right.
    TriggerCarEvent(passer, CarEntity::GAIN_POSITION,
                    Dot3(passer->pPhysObj->LateralDirCopy, d) > 0.0f ? CarEntity::DIRECTION_RIGHT
                                                                     : CarEntity::DIRECTION_LEFT);
    // Seen from the passed car the direction is reversed, hence the opposite sign: the same
    // product of 2 gives left. A passed teammate does not react.
    if (relation != TEAM_RELATION_ALLIES)
        TriggerCarEvent(passed, CarEntity::LOSE_POSITION,
                        Dot3(passed->pPhysObj->LateralDirCopy, d) < 0.0f ? CarEntity::DIRECTION_RIGHT
                                                                         : CarEntity::DIRECTION_LEFT);
}

// ---------------------------------------------------------------- pits

void HandleRaceEventPitStart(_TorvikEvent_t* pEvent) {
    Car_t* car = Payload<RaceEventPitStart>(pEvent).car;
    if (IsLocalPlayer(car)) {
        // On a race weekend or after the race the player's pit state is left as it is, but the
        // flags below are still cleared.
        if (!RSRaceTypeIsRaceWeekend() && RaceStage() != RS_STAGE_POSTRACE)
            PitManagerSetPlayerState(car->db.playerId, 5);
        car->pit.bPitActionBegin = 0;
        car->pit.bPitActionForceBegin = 0;
    }
    // Reached for AI cars as well as players.
    PitManagerStartWait(car);
}

void HandleRaceEventPitAbort(_TorvikEvent_t* pEvent) {
    // Read as a RaceEventPitStart, so whoever queues an abort must use that struct.
    Car_t* car = Payload<RaceEventPitStart>(pEvent).car;
    if (AICarIsOutOfRace(car)) return;
    if (IsLocalPlayer(car)) {
        const s16 state = PitManagerPlayerInfo[car->db.playerId].RacePitState;
        // A player in state 8 or 0 keeps it; other states move to 6.
        if (state != 8 && state != 0) PitManagerSetPlayerState(car->db.playerId, 6);
    }
    AIAbortPlayerPitStop(car);
}

// A finished stop: the AI's service, or the player's choices applied and
// kept as the series' settings for this track.
void HandleRaceEventPitEnd(_TorvikEvent_t* pEvent) {
    Car_t* car = Payload<RaceEventPitEnd>(pEvent).car;
    const s8 series = s8(GameGetActiveSeries());
    if (AICarIsOutOfRace(car)) return;
    // Only cars with a player id count their stops here, whereas the end mark below is set for AI
    // cars too.
    if (car->db.playerId != PLAYER_ID_AICAR) car->ai.pit.uNumStops++;
    car->ai.pit.bEndEvent = 1;
    // The return also protects the code below, which uses playerId as an array index.
    if (!IsLocalPlayer(car)) {
        AICarRepair(car);
        return;
    }
    const s8 player = car->db.playerId;
    PitManagerSetPlayerState(player, 6);
    PitManagerPlayerInfo_t& info = PitManagerPlayerInfo[player];
    const PitManagerOptions_t& o = info.Options;
    // The wedge is kept in whole tenths: 2.57 becomes 25, and the default below is set to 2.5. A
    // negative wedge becomes 0.
    const s32 wedge = FloatToCount(10.0f * o.fWedge);
    const u8 track = u8(TrackGetTrackPhysicalID());
    const bool demo = RSRaceTypeIsDemo();
    if (!demo)
        VDbCompilePerformOp(nullptr,
                            "update 'TSCC' set 'GDEW' = \x80 where 'SRES' = \x80 and 'DHPT' = \x83\n", wedge,
                            s32(series), u32(track));
    // Updated in a demo too, although the database is not.
    info.DefaultOptions.fWedge = f32(wedge) / 10.0f;
    // The damage value is the used share of the cell. With a cell of 20 and a value of 0.75, 5
    // units remain; adding 10 makes 15, and the new value is 1 - 15 / 20 = 0.25.
    if (o.fFuel > 0.0f) {
        const f32 cell = TrackGetFuelCellSize();
        const f32 fuel = (1.0f - car->pDamage->fuel) * cell + o.fFuel;
        SetPhysicsDamage(car, DAMAGE_PART_FUELLOAD, 1.0f - fuel / cell);
    }
    // Pressure is kept only if tires were changed on at least one side.
    if (!demo && (o.bLeftTires || o.bRightTires)) {
        // Narrowed to 8 bits, so only pressures from 0 to 255 keep their value.
        const u8 pressure = u8(o.iTirepress);
        VDbCompilePerformOp(nullptr,
                            "update 'TSCC' set 'RPIT' = \x83 where 'SRES' = \x80 and 'DHPT' = \x83\n",
                            u32(pressure), s32(series), u32(track));
        info.DefaultOptions.iTirepress = pressure;
    }
    if (o.bRepairDamage == 1) {
        car->pPlayerInfo->showRepairMsg = 0;
        car->pPlayerInfo->repairCar = 0;
    }
}

// ---------------------------------------------------------------- damage

void handleTireDamage(f32 damage, CphTireLocT tire, Car_t* car) {
    // Damage of 0.49 does nothing and 0.5 counts as blown; the negated test also turns NaN away.
    if (!(damage >= 0.495f)) return;
    if (IsLocalPlayer(car)) NSndTiresBlownTire(car, tire);
    // A replay still plays the sound for a local player but queues no debris.
    if (!RSRaceStageIsReplay()) QueueCarParticles(car, u8(tire), 1, EVENT_CARPARTICLES_TIRE_DEBRIS);
}

// Wheel zones damage their tire; the other zones are dealt with elsewhere.
void HandleRaceEventDamageBody(_TorvikEvent_t* pEvent) {
    const RaceEventDamageBody& p = Payload<RaceEventDamageBody>(pEvent);
    // Body damage events of AI cars end here.
    if (AICarIsOutOfRace(p.pCar) || !IsLocalPlayer(p.pCar)) return;
    switch (p.zoneNum) {
    case DAMAGEZONE_FRONT_LEFT_WHEEL:
        handleTireDamage(p.damageLevel, CPH_TIRE_LF, p.pCar);
        break;
    case DAMAGEZONE_FRONT_RIGHT_WHEEL:
        handleTireDamage(p.damageLevel, CPH_TIRE_RF, p.pCar);
        break;
    case DAMAGEZONE_REAR_LEFT_WHEEL:
        handleTireDamage(p.damageLevel, CPH_TIRE_LR, p.pCar);
        break;
    case DAMAGEZONE_REAR_RIGHT_WHEEL:
        handleTireDamage(p.damageLevel, CPH_TIRE_RR, p.pCar);
        break;
    default:
        break;
    }
}

// A burst fuel cell empties the tank (with pit stops on) and sets the tank
// on fire; switched off, the fire and smoke go out.
void HandleRaceEventFuelCellDamage(_TorvikEvent_t* pEvent) {
    const RaceEventDamageFuelCell& p = Payload<RaceEventDamageFuelCell>(pEvent);
    const bool on = p.turnOn == 1;
    if (on) {
        // Only switching on is refused for a car out of the race; switching off still goes
        // through, so a fire on such a car can be put out.
        if (AICarIsOutOfRace(p.pCar)) return;
        // 1 is an empty tank, by the same measure of used fuel that the pit stop works with.
        if (GameGetPitMode() == PIT_MODE_NORMAL) p.pCar->pDamage->fuel = 1.0f;
    }
    QueueCarParticles(p.pCar, 0, on ? 1 : 0, EVENT_CARPARTICLES_FUELTANK_FIRE);
    QueueCarParticles(p.pCar, 0, on ? 1 : 0, EVENT_CARPARTICLES_FUELTANK_SMOKE);
}

// ---------------------------------------------------------------- empty handlers

void HandleRaceEventCrossTenth(_TorvikEvent_t*) {}
// The empty handlers give their events an entry in the table without any effect.
void HandleRaceEventPitNow(_TorvikEvent_t*) {}
void HandleRaceEventPitEnterRow(_TorvikEvent_t*) {}
void HandleRaceEventPitExitRow(_TorvikEvent_t*) {}
void HandleRaceEventPitApproachStall(_TorvikEvent_t*) {}
void HandleRaceEventPitRepairBody(_TorvikEvent_t*) {}
void HandleRaceEventDriverExpunged(_TorvikEvent_t*) {}
void HandleRaceEventRespectChange(_TorvikEvent_t*) {}
void HandleRaceEventScenario(_TorvikEvent_t*) {}
void HandleRaceEventPlayerDisconnect(_TorvikEvent_t*) {}

// ---------------------------------------------------------------- the table

EventHandleTable eventHandleTable[RACEEVENT_TOTAL + 1] = {
    {RACEEVENT_PIT_START, HandleRaceEventPitStart},
    {RACEEVENT_PIT_END, HandleRaceEventPitEnd},
    {RACEEVENT_PIT_ABORT, HandleRaceEventPitAbort},
    {RACEEVENT_PHYSICS, HandleRaceEventSkid},
    {RACEEVENT_SCUFF, HandleRaceEventScuff},
    {RACEEVENT_DAMAGE_BODY, HandleRaceEventDamageBody},
    {RACEEVENT_DAMAGE_FUEL_CELL, HandleRaceEventFuelCellDamage},
    {RACEEVENT_FLAG, HandleRaceEventFlag},
    {RACEEVENT_CROSS_LINE, HandleRaceEventCrossLine},
    {RACEEVENT_CROSS_TENTH, HandleRaceEventCrossTenth},
    {RACEEVENT_CHANGE_PLACE, HandleRaceEventChangePlace},
    {RACEEVENT_PASSING, HandleRaceEventPassing},
    {RACEEVENT_PITNOW, HandleRaceEventPitNow},
    {RACEEVENT_PIT_ENTERROW, HandleRaceEventPitEnterRow},
    {RACEEVENT_PIT_EXITROW, HandleRaceEventPitExitRow},
    {RACEEVENT_PIT_APPROACH_STALL, HandleRaceEventPitApproachStall},
    {RACEEVENT_PIT_REPAIR_BODY, HandleRaceEventPitRepairBody},
    {RACEEVENT_DRIVER_EXPUNGED, HandleRaceEventDriverExpunged},
    {RACEEVENT_CARPARTICLES, HandleRaceEventCarParticles},
    {RACEEVENT_ENTITYPARTICLES, HandleRaceEventEntityParticles},
    {RACEEVENT_RESPECTCHANGE, HandleRaceEventRespectChange},
    {RACEEVENT_SPEECH_RIVALACTION, nullptr},
    {RACEEVENT_SCENARIO_BLOCKING, HandleRaceEventScenario},
    {RACEEVENT_PLAYER_DISCONNECT, HandleRaceEventPlayerDisconnect},
    {RACEEVENT_DRIVER_CONTROL, nullptr},
    {RACEEVENT_NONE, nullptr},
};
