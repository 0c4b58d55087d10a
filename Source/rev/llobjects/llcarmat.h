// A material definition made at run time, laid out as a model's (offsets
// count from their fields, within the record), for materials no model
// carries.
#pragma once

#include "TMModel.h"

struct LLCarOwnMatDef_t {
    TMMaterialDef_T def;
    char name[16];
    char shader[32];
    char tex[2][16];
};
void LLCarOwnMatDefSet(LLCarOwnMatDef_t* d, const char* name, const char* shader, const char* tex0,
                       const char* tex1);
