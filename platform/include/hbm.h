// Host layer of the console's home-button menu library: a picture drawn over
// the game with buttons the player points at. The host menu is silent and
// draws no text.
//
// Data the caller hands in (all big-endian):
// - layout (`layoutBuf`, `layoutBufSize` bytes): a "TIMG" picture: "TIMG",
//   u16 width, u16 height, u32 texel format (5, RGB5A3), u32 texel offset,
//   u32 texel size, then RGB5A3 texels in 4 x 4 tiles; drawn centred over
//   the screen, 608 units wide divided by `adjust.x` and 456 high.
// - configuration (`configBuf`, `configBufSize` bytes): "HBMC", u16 button
//   count 1-8, then per button s16 x, y, w, h in 608 x 456 units (origin top
//   left, y down) and u8 number.
// - speaker sounds, messages and sound data: kept, never read.
// While the first remote read has its pointer aimed, the cursor (a small
// quad) follows it across the screen and the button under it is lightened;
// with none aimed the menu holds a lightened button, from the one numbered
// 0 (back to the game) when it opens, and Up and Down on the d-pad step it.
// A on the lightened button chooses its number; B or HOME chooses 0.
#pragma once

#include "types.h"

struct KPADStatus;

struct Vec2 {
    f32 x, y;
};

struct HBMDataInfo {
    void* layoutBuf;
    void* spkSeBuf;
    void* msgBuf;
    void* configBuf;
    void* mem;
    s32 (*sound_callback)(s32 evt, s32 num);
    s32 backFlag;
    s32 region;
    s32 cursor;
    s32 messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;
    Vec2 adjust;
    void* pAllocator;
    // Host: the layout's size in bytes, checked before the picture is read.
    u32 layoutBufSize;
};

// One controller as the menu reads it: its latest sample (null: not read
// this frame), the cursor (-1..1 across the screen on each axis, y down) and
// its device code.
struct HBMKPadData {
    KPADStatus* kpad;
    Vec2 pos;
    u32 use_devtype;
};
struct HBMControllerData {
    HBMKPadData remoteCon[4];
};

enum : s32 { HBM_MAX_BUTTONS = 8 };

// Takes the set-up record (kept by pointer until HBMDelete) and reads the
// layout and configuration; the host answers 0 and creates nothing when
// either is missing or damaged, else 1.
s32 HBMCreate(const HBMDataInfo* info);
// Opens the created menu: no button chosen.
void HBMInit(void);
// 1: the layout is narrowed by `adjust` (wide screen).
void HBMSetAdjustFlag(s32 on);
void HBMCreateSound(void* soundData, void* buffer, u32 size);
void HBMUpdateSound(void);
void HBMDeleteSound(void);
// One frame of input: below 0 while the menu stays open, else the number of
// the chosen button.
s32 HBMCalc(const HBMControllerData* data);
// The chosen button's number, -1 while none.
s32 HBMGetSelectBtnNum(void);
// The host never reassigns controllers: 0.
s32 HBMIsReassignedControllers(void);
// Draws the picture, the lightened button and the cursor through the
// current projection (the home-menu projection: origin at the centre, y up).
void HBMDraw(void);
void HBMDelete(void);
