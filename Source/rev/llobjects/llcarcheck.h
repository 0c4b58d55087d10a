// What the race renderer needs of a bound car model level: swap nodes 0-7
// and 9 drawing geometry, and the eight material definitions by name.
#pragma once

#include "TMModel.h"

enum : u32 { LLCAR_NUM_MATDEFS = 8 };
extern const char* const _LLCarObj_MatDefNames[LLCAR_NUM_MATDEFS];

// False with the reason (a static text) in *why.
bool LLCarObjCheckModel(const TMModel_T* model, const char** why);
