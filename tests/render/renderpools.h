// The model renderer's material, material-list and texture-library pools and
// the shaders, sized as the race frame starts them (after TMRenderInit).
#pragma once

#include "TMRender.h"
#include "shaders.h"

inline void StartRenderPools() {
    const s32 counts[TM_TEXSTATE_POOLS] = {0, 512, 128, 128, 128, 0, 0, 0, 0};
    TMMaterialInit(counts);
    TMMaterialListInit(896);
    TMTexLibRegistryInit(8);
    TMTexLibRegistryReset();
    ShadersInit();
}
