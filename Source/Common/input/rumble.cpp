// Rumble: behaviours in eight slots per channel, timed by the game clock
// (menu clicks by real time); the strongest live slot owns the motor.
#include "rumble.h"
#include "Inputmgr.h"
#include "QZLLInput.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"

// Keeps two full sets of slots, one for the game and one for menus, and reaches them through
// pointer tables that RumblePause and RumbleUnpause switch. Events claim a free slot;
// RumbleProcessSingle then times the slots, silences lapsed ones and gives the motor to the
// strongest. Collisions pass through a list for this tick and one for the last, so a lasting
// contact counts once. RumbleInit must run first, as the pointers are null until then.
RumbleInfo sRumbleInfoGame[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
RumbleBehavior sRumbleBehaviorGame[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
RumbleInfo sRumbleInfoMenu[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
RumbleBehavior sRumbleBehaviorMenu[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
// A null entry marks a channel not set up yet, and the entry points test it before touching a
// slot.
RumbleInfo* sRumbleInfo[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
RumbleBehavior* sRumbleBehavior[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
// The slot that drives the motor, or -1. It is shared by both sets and is not switched with them.
s32 sRumbleListSelection[RUMBLE_NUM_CHANNELS];
// Slot of the current surface effect, or -1.
s32 sOffRoadIndex[RUMBLE_NUM_CHANNELS];
s32 sOldSurfaceType[RUMBLE_NUM_CHANNELS];
u8 sbRumbleChannelEnabled[RUMBLE_NUM_CHANNELS];
Car_t* sCollisionsThisTick[RUMBLE_NUM_CHANNELS][RUMBLE_MAX_COLLISIONS];
Car_t* sCollisionsLastTick[RUMBLE_NUM_CHANNELS][RUMBLE_MAX_COLLISIONS];
u8 sbGroundCollisionFlag[RUMBLE_NUM_CHANNELS];
u8 sbRumbleEnabled = 0;
u8 sbRumbleWiredPadEnabled = 1;

namespace {

u32 GameTime(void) {
    if (gameData._TIME_useFPSHack) {
        f32 ms = gameData.fGameMilliseconds;
        // NaN and negatives read as 0, values past the range as its end.
        if (!(ms > 0.0f)) return 0;
        // The largest single-precision value below 2 to the power 32; a float beyond the range of
        // u32 has no defined conversion.
        if (ms >= 4294967040.0f) return 0xFFFFFFFFu;
        return u32(ms);
    }
    return gameData.uGameMilliseconds;
}

void ResetSlot(RumbleInfo& info, RumbleBehavior& b) {
    info.mEndTime = 0;
    info.mIntensity = RUMBLE_INTENSITY_NONE;
    // A free slot is marked indefinite so that the expiry loop passes over it.
    info.mbIndefinite = 1;
    b.mBehavior = RUMBLE_BEHAVIOR_NONE;
    b.mPulseTimer = 0;
    b.mbInitialized = 0;
    b.mPulseCount = 0;
    b.mbIndefinite = 1;
}

// Clears both sets and enables the channel again, but sends nothing to the motor.
void ResetChannel(u32 c) {
    for (u32 s = 0; s < RUMBLE_NUM_SLOTS; s++) {
        ResetSlot(sRumbleInfoGame[c][s], sRumbleBehaviorGame[c][s]);
        ResetSlot(sRumbleInfoMenu[c][s], sRumbleBehaviorMenu[c][s]);
    }
    sRumbleListSelection[c] = -1;
    sOffRoadIndex[c] = -1;
    sOldSurfaceType[c] = -1;
    sbRumbleChannelEnabled[c] = 1;
    for (u32 i = 0; i < RUMBLE_MAX_COLLISIONS; i++)
        sCollisionsThisTick[c][i] = sCollisionsLastTick[c][i] = nullptr;
    sbGroundCollisionFlag[c] = 0;
}

// Only the pointers move. The set left behind keeps its slots and end times for when it is
// selected again.
void PointAt(bool menu) {
    for (u32 c = 0; c < RUMBLE_NUM_CHANNELS; c++)
        for (u32 s = 0; s < RUMBLE_NUM_SLOTS; s++) {
            sRumbleInfo[c][s] = menu ? &sRumbleInfoMenu[c][s] : &sRumbleInfoGame[c][s];
            sRumbleBehavior[c][s] = menu ? &sRumbleBehaviorMenu[c][s] : &sRumbleBehaviorGame[c][s];
        }
}

// Frees the slot without touching the motor; the next RumbleProcessSingle sees that the owner
// changed and stops it.
void EndSlot(u32 c, s32 slot) {
    RumbleInfo& info = *sRumbleInfo[c][slot];
    info.mIntensity = RUMBLE_INTENSITY_NONE;
    info.mbIndefinite = 1;
    sRumbleBehavior[c][slot]->mBehavior = RUMBLE_BEHAVIOR_NONE;
}

// Claims the first free slot of the channel's current set; -1 when none.
s32 Claim(u32 c, Behavior eBehavior) {
    for (s32 s = 0; s < s32(RUMBLE_NUM_SLOTS); s++) {
        RumbleInfo& info = *sRumbleInfo[c][s];
        RumbleBehavior& b = *sRumbleBehavior[c][s];
        // Both fields are tested because a slot claimed but not yet timed still has no intensity,
        // and an off-road slot between pulses has none either.
        if (info.mIntensity != RUMBLE_INTENSITY_NONE || b.mBehavior != RUMBLE_BEHAVIOR_NONE) continue;
        info.mIntensity = RUMBLE_INTENSITY_NONE;
        info.mbIndefinite = 0;
        // A short provisional end; most behaviours replace it on their first timing pass.
        info.mEndTime = GameTime() + 1;
        b.mBehavior = eBehavior;
        b.mbIndefinite = 1;
        b.mbInitialized = 0;
        return s;
    }
    return -1;
}

void Timing(u32 c) {
    u32 now = GameTime();
    u32 realNow = TIMEGetTime();
    for (u32 s = 0; s < RUMBLE_NUM_SLOTS; s++) {
        RumbleInfo& info = *sRumbleInfo[c][s];
        RumbleBehavior& b = *sRumbleBehavior[c][s];
        switch (b.mBehavior) {
        case RUMBLE_BEHAVIOR_BOOST:
        case RUMBLE_BEHAVIOR_REV:
        case RUMBLE_BEHAVIOR_COLLISION:
            // The first pass sets the end and strength, later passes free the slot. A boost first
            // timed at 1000 ends at 1100 and is freed on the first pass after that.
            if (!b.mbInitialized) {
                bool boost = b.mBehavior == RUMBLE_BEHAVIOR_BOOST;
                info.mEndTime = now + (boost ? 100 : 70);
                if (b.mBehavior != RUMBLE_BEHAVIOR_COLLISION) info.mbIndefinite = 0;
                info.mIntensity =
                    b.mBehavior == RUMBLE_BEHAVIOR_REV ? RUMBLE_INTENSITY_NORMAL : RUMBLE_INTENSITY_IMPACT;
                b.mPulseTimer = info.mEndTime;
                b.mbInitialized = 1;
            } else if (b.mPulseTimer < now) {
                EndSlot(c, s32(s));
            }
            break;
        case RUMBLE_BEHAVIOR_MENU:
            if (!b.mbInitialized) {
                // Real time lets a menu click end even while the game clock stands still.
                info.mEndTime = realNow + 50;
                info.mIntensity = RUMBLE_INTENSITY_MENU;
                b.mPulseTimer = info.mEndTime;
                b.mbInitialized = 1;
            } else if (b.mPulseTimer < realNow) {
                EndSlot(c, s32(s));
            }
            break;
        case RUMBLE_BEHAVIOR_OFFROAD:
        case RUMBLE_BEHAVIOR_GRIND:
            // Grinding pulses as off-road does: three 20 ms pulses.
            if (!b.mbInitialized) {
                b.mPulseCount = 3;
                b.mPulseTimer = 0;
                b.mbInitialized = 1;
            } else if (b.mPulseTimer < now && b.mPulseCount >= 1) {
                info.mEndTime = now + 20;
                info.mbIndefinite = 0;
                info.mIntensity = RUMBLE_INTENSITY_NORMAL;
                b.mPulseTimer = now + 60;
                b.mPulseCount--;
            }
            break;
        default:
            break;
        }
    }
}

s32 ChannelOfCar(const Car_t* car) {
    if (!car || car->db.playerId < 0 || car->db.playerId > 3) return -1;
    EvtChannelT c = InputMgrGetChannelFromPlayer(car->db.playerId);
    // The unsigned comparison also turns a negative channel into -1.
    return u32(c) < u32(RUMBLE_NUM_CHANNELS) ? s32(c) : -1;
}

bool InList(Car_t* const* list, const Car_t* car) {
    for (u32 i = 0; i < RUMBLE_MAX_COLLISIONS; i++)
        if (list[i] == car) return true;
    return false;
}

void CollisionFor(Car_t* car, Car_t* partner) {
    s32 c = ChannelOfCar(car);
    // A channel rumble has not set up has no slots to claim.
    if (c < 0 || !sRumbleInfo[c][0]) return;
    // New means absent from both lists, so cars that stay in contact on consecutive ticks rumble
    // once.
    bool isNew = !InList(sCollisionsThisTick[c], partner) && !InList(sCollisionsLastTick[c], partner);
    // Takes the first empty entry; when the list is full the partner is not recorded.
    for (u32 i = 0; i < RUMBLE_MAX_COLLISIONS; i++)
        if (!sCollisionsThisTick[c][i]) {
            sCollisionsThisTick[c][i] = partner;
            break;
        }
    // The contact is recorded even during a pause, and only the rumble is left out.
    if (isNew && !RaceManagerIsPaused()) Claim(u32(c), RUMBLE_BEHAVIOR_COLLISION);
}

// The slots stay as they are, so a slot that is still live can win the motor back at the next
// processing of an enabled channel.
void StopMotor(u32 c) {
    QZLLRumbleControllerStop(s8(c), 0);
    sRumbleListSelection[c] = -1;
}

} // namespace

void RumbleInit(void) {
    sbRumbleEnabled = 1;
    PointAt(false);
    for (u32 c = 0; c < RUMBLE_NUM_CHANNELS; c++)
        ResetChannel(c);
}

// Leaves the selected set and the global enable flag alone, unlike RumbleInit.
void RumbleReset(void) {
    for (u32 c = 0; c < RUMBLE_NUM_CHANNELS; c++)
        ResetChannel(c);
}

// Disabling the channels stops their timing and motor updates in RumbleProcessSingle; no stop
// command is sent here.
void RumbleShutdown(void) {
    sbRumbleEnabled = 0;
    for (u8& e : sbRumbleChannelEnabled)
        e = 0;
}

// Returns the slot for a later RumbleStopControllerByChannelAndId, or -1 when the channel is not
// set up, no slot is free, or the race is paused and this is no menu rumble. The number belongs to
// the set selected now and means another slot after a switch.
s32 RumbleAddBehaviorByChannel(u32 uChannel, Behavior eBehavior) {
    if (uChannel >= RUMBLE_NUM_CHANNELS || !sRumbleInfo[uChannel][0]) return -1;
    if (RaceManagerIsPaused() && eBehavior != RUMBLE_BEHAVIOR_MENU) return -1;
    return Claim(uChannel, eBehavior);
}

void RumbleStopControllerByChannelAndId(u32 uChannel, s32 slot) {
    if (uChannel >= RUMBLE_NUM_CHANNELS || slot < 0 || slot >= s32(RUMBLE_NUM_SLOTS) ||
        !sRumbleInfo[uChannel][0])
        return;
    EndSlot(uChannel, slot);
}

void RumbleProcessSingle(u32 uDeviceID) {
    if (uDeviceID >= RUMBLE_NUM_CHANNELS || !sRumbleInfo[uDeviceID][0]) return;
    u32 c = uDeviceID;
    // With wired pad rumble off, a wired pad skips everything here, the collision lists included.
    if (QZLLInputGetControllerType(s8(c)) == CT_WIREDPAD && !sbRumbleWiredPadEnabled) return;
    if (sbRumbleChannelEnabled[c]) {
        // Must come before the expiry loop, so that a freshly claimed slot has its real end time
        // when it is tested.
        Timing(c);
        u32 now = GameTime();
        u32 realNow = TIMEGetTime();
        for (s32 s = 0; s < s32(RUMBLE_NUM_SLOTS); s++) {
            RumbleInfo& info = *sRumbleInfo[c][s];
            // A menu rumble's end is a real time: it lapses by real time.
            bool menu = sRumbleBehavior[c][s]->mBehavior == RUMBLE_BEHAVIOR_MENU;
            if (info.mbIndefinite || info.mEndTime >= (menu ? realNow : now)) continue;
            // Only silences the slot. The behaviour stays, so a pulsing one can start again and
            // the others are freed by Timing.
            info.mIntensity = RUMBLE_INTENSITY_NONE;
            info.mbIndefinite = 1;
            if (sRumbleListSelection[c] == s) StopMotor(c);
        }
        s32 owner = -1;
        RumbleIntensity best = RUMBLE_INTENSITY_NONE;
        // The strict comparison gives equal intensities to the lowest slot.
        for (s32 s = 0; s < s32(RUMBLE_NUM_SLOTS); s++)
            if (sRumbleInfo[c][s]->mIntensity > best) {
                best = sRumbleInfo[c][s]->mIntensity;
                owner = s;
            }
        // The motor gets a command only when the owning slot changes, with the old rumble stopped
        // before the new one starts.
        if (owner != sRumbleListSelection[c]) {
            if (sRumbleListSelection[c] != -1) QZLLRumbleControllerStop(s8(c), 0);
            if (best >= 1 && best <= 4) QZLLRumbleControllerStart(s8(c), best);
            sRumbleListSelection[c] = owner;
        }
    }
    // Runs for disabled channels too, so their contacts still age out after a tick.
    for (u32 i = 0; i < RUMBLE_MAX_COLLISIONS; i++) {
        sCollisionsLastTick[c][i] = sCollisionsThisTick[c][i];
        sCollisionsThisTick[c][i] = nullptr;
    }
}

// The game slots keep their state behind the switch, so the motors must be stopped here for all
// channels.
void RumblePause(void) {
    PointAt(true);
    for (s8 id = 0; id < s8(RUMBLE_NUM_CHANNELS); id++)
        QZLLRumbleControllerStop(id, 1);
}

void RumbleUnpause(void) {
    PointAt(false);
}

void RumbleEnableWiredPadRumble(u8 enable) {
    sbRumbleWiredPadEnabled = enable;
    if (enable) return;
    // RumbleProcessSingle skips wired pads from now on, so a running motor has to be stopped here.
    for (u32 c = 4; c < RUMBLE_NUM_CHANNELS; c++)
        StopMotor(c);
}

// Each car keeps its own contact list, so the pair is entered both ways and either player may feel
// it.
void RumbleDoCollision(Car_t* pCarA, Car_t* pCarB) {
    if (!pCarA || !pCarB || !pCarA->pEntity || !pCarB->pEntity) return;
    CollisionFor(pCarA, pCarB);
    CollisionFor(pCarB, pCarA);
}

void RumbleDoSurfaceEffect(Car_t* pCar) {
    s32 c = ChannelOfCar(pCar);
    if (c < 0 || !pCar->pPhysics || !sRumbleInfo[c][0]) return;
    // A car in the air counts as on the road, so landing back on the same rough surface is a
    // change and starts a new effect.
    SurfaceType surface =
        pCar->pPhysics->mMotionState == INAIR ? SURFACE_TYPE_ROAD : pCar->pPhysics->mSurfaceType;
    if (pCar->pPlayerInfo && pCar->pPlayerInfo->finished) {
        StopMotor(u32(c));
        // Stays off after the finish until the channel is reset.
        sbRumbleChannelEnabled[c] = 0;
    }
    bool rumbles = CarPhysShouldRumbleOnSurface(surface) != 0;
    if (rumbles || surface == SURFACE_TYPE_BOOST) {
        // An effect starts on entering a surface, not on every call while staying on it.
        if (surface != sOldSurfaceType[c]) {
            // The previous surface's slot is ended before a new one is claimed, which leaves one
            // surface effect per channel.
            if (sOffRoadIndex[c] != -1) EndSlot(u32(c), sOffRoadIndex[c]);
            sOffRoadIndex[c] = RaceManagerIsPaused()
                                   ? -1
                                   : Claim(u32(c), rumbles ? RUMBLE_BEHAVIOR_OFFROAD : RUMBLE_BEHAVIOR_BOOST);
        }
    } else {
        if (sOffRoadIndex[c] != -1) EndSlot(u32(c), sOffRoadIndex[c]);
        sOffRoadIndex[c] = -1;
    }
    sOldSurfaceType[c] = surface;
}

void RumbleSuspendSurfaceRumble(u8) {}
