// The respect portrait: per local player, the AI cars that moved aside for or
// blocked the player, and whether the manoeuvre was held long enough.
#pragma once

#include "interface/flash.h"
#include "types.h"

struct Car_t;

enum : u32 { RESPECT_PORTRAIT_PLAYERS = 4, RESPECT_PORTRAIT_HOLD_TICKS = 180 };

extern const Car_t* _RespectPortrait_pMoveAsideCar[RESPECT_PORTRAIT_PLAYERS];
extern const Car_t* _RespectPortrait_pBlockingCar[RESPECT_PORTRAIT_PLAYERS];
extern u32 _RespectPortrait_uMoveAsideStartTick[RESPECT_PORTRAIT_PLAYERS];
extern u32 _RespectPortrait_uBlockingStartTick[RESPECT_PORTRAIT_PLAYERS];
extern u8 _RespectPortrait_bMoveAsideDone[RESPECT_PORTRAIT_PLAYERS];
extern u8 _RespectPortrait_bBlockingDone[RESPECT_PORTRAIT_PLAYERS];

void RespectPortraitRegisterMoveAside(const Car_t* playerCar, const Car_t* otherCar);
void RespectPortraitRegisterBlocking(const Car_t* playerCar, const Car_t* otherCar);
void RespectPortraitRegisterNoBlock(const Car_t* playerCar, const Car_t* otherCar);
