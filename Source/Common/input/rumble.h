// Rumble: short-lived behaviours in eight slots per channel drive each
// controller's motor; a game set and a menu set, swapped by pause.
#pragma once

#include "types.h"

// Declares the vibration state and the calls that work on it. The game, menu and pointer tables
// share one [channel][slot] shape, so a single index pair names a RumbleInfo, with its end time
// and strength, and the matching RumbleBehavior, with its pulse state. The sRumbleInfo and
// sRumbleBehavior tables hold pointers, so an entry can refer to either set without copying it.
struct Car_t;

enum Behavior : s32 {
    RUMBLE_BEHAVIOR_NONE = -1,
    RUMBLE_BEHAVIOR_BOOST = 0,
    RUMBLE_BEHAVIOR_COLLISION = 1,
    RUMBLE_BEHAVIOR_OFFROAD = 2,
    RUMBLE_BEHAVIOR_MENU = 3,
    RUMBLE_BEHAVIOR_GRIND = 4,
    RUMBLE_BEHAVIOR_REV = 5,
};

// Grass and dirt share the value 1, so a switch cannot list both as cases. NUM_RUMBLE_INTENSITIES
// counts 0 to 4 and leaves out the error value, so -1 must not index a table of that size.
enum RumbleIntensity : s32 {
    RUMBLE_INTENSITY_ERROR = -1,
    RUMBLE_INTENSITY_NONE = 0,
    RUMBLE_INTENSITY_BEHAVIOR_GRASS = 1,
    RUMBLE_INTENSITY_BEHAVIOR_DIRT = 1,
    RUMBLE_INTENSITY_NORMAL = 2,
    RUMBLE_INTENSITY_IMPACT = 3,
    RUMBLE_INTENSITY_MENU = 4,
    NUM_RUMBLE_INTENSITIES = 5,
};

struct RumbleInfo {
    u32 mEndTime;
    RumbleIntensity mIntensity;
    u8 mbIndefinite;
};

struct RumbleBehavior {
    Behavior mBehavior;
    u32 mPulseTimer;
    u8 mbInitialized;
    s32 mPulseCount;
    u8 mbIndefinite;
};

// Unsigned constants: a signed slot of -1 compared with them turns into a huge number.
enum : u32 { RUMBLE_NUM_CHANNELS = 8, RUMBLE_NUM_SLOTS = 8, RUMBLE_MAX_COLLISIONS = 5 };

extern RumbleInfo sRumbleInfoGame[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern RumbleBehavior sRumbleBehaviorGame[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern RumbleInfo sRumbleInfoMenu[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern RumbleBehavior sRumbleBehaviorMenu[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern RumbleInfo* sRumbleInfo[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern RumbleBehavior* sRumbleBehavior[RUMBLE_NUM_CHANNELS][RUMBLE_NUM_SLOTS];
extern s32 sRumbleListSelection[RUMBLE_NUM_CHANNELS];
extern s32 sOffRoadIndex[RUMBLE_NUM_CHANNELS];
extern s32 sOldSurfaceType[RUMBLE_NUM_CHANNELS];
extern u8 sbRumbleChannelEnabled[RUMBLE_NUM_CHANNELS];
extern u8 sbRumbleEnabled;
extern u8 sbRumbleWiredPadEnabled;

void RumbleInit(void);
void RumbleReset(void);
void RumbleShutdown(void);
s32 RumbleAddBehaviorByChannel(u32 uChannel, Behavior eBehavior);
void RumbleStopControllerByChannelAndId(u32 uChannel, s32 slot);
void RumbleProcessSingle(u32 uDeviceID);
void RumblePause(void);
void RumbleUnpause(void);
void RumbleEnableWiredPadRumble(u8 enable);
void RumbleDoCollision(Car_t* pCarA, Car_t* pCarB);
void RumbleDoSurfaceEffect(Car_t* pCar);
void RumbleSuspendSurfaceRumble(u8 suspend);
