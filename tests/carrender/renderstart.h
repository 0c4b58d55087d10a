// The model renderer's pools and the shaders as the race frame starts them:
// what a car draw needs of the engine under it, over an initialised GX.
#pragma once

#include "TMRender.h"
#include "shaders.h"

inline void StartCarModelRenderer() {
    TMModelInit(19);
    TMRenderInit();
    TMClusterObjInit(64, TMCLUSTEROBJ_DOUBLEBUFFERED);
    const s32 counts[TM_TEXSTATE_POOLS] = {0, 512, 128, 128, 128, 0, 0, 0, 0};
    TMMaterialInit(counts);
    TMMaterialListInit(896);
    TMTexLibRegistryInit(8);
    TMTexLibRegistryReset();
    ShadersInit();
}
