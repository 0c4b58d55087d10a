// The car shadow model ("MSDW", big-endian): checked whole and decoded once
// into native arrays, so nothing is ever written into the resource.
#pragma once

#include "Vector.h"
#include "types.h"

enum : u32 {
    CARSDW_NUM_TEMPLATES = 9, // named templates the car shadows need
    CARSDW_TEMPLATE_BOT = 5,  // "carSdwBot", the one drawn
    CARSDW_HEADER_SIZE = 32,
    CARSDW_TEMPLATE_SIZE = 24,
};

// One template: its vertices' texture coordinates and position indexes
// (-1: no position).
struct CarSdwTmpl_t {
    char strName[16];
    u32 uNumVerts;
    Vec2_t* pUV;  // uNumVerts
    s32* pPosIdx; // uNumVerts
};

struct CarSdwModel_t {
    u32 uNumPos;
    Vec3_t* pPos;                             // uNumPos
    CarSdwTmpl_t aTmpl[CARSDW_NUM_TEMPLATES]; // by the names' order
};

// The nine template names, in the order the car shadows index them.
extern const char* const _CarSdw_strTemplateNames[CARSDW_NUM_TEMPLATES];

// Checks the file (header, every offset and count against its size, each
// named template's ranges within the texture-coordinate and position maps,
// each position index below the count or -1, finite values, all nine names)
// and decodes it into *out from the engine heap. False with the reason in
// *why (a static text), leaving nothing allocated.
bool CarSdwModelDecode(const void* data, u32 size, CarSdwModel_t* out, const char** why);
void CarSdwModelFree(CarSdwModel_t* model);
