// Cluster skinning matrices of the renderer: per-frame matrix buffers that
// skinned models take their matrices from.
#pragma once

#include "types.h"

enum TMClusterObjBuf_e : u32 {
    TMCLUSTEROBJ_SINGLEBUFFERED = 1,
    TMCLUSTEROBJ_DOUBLEBUFFERED = 2,
};

void TMClusterObjInit(s32 nMatrices, TMClusterObjBuf_e buffering);
void TMClusterObjShutdown(void);
void TMClusterObjResetMatrices(void);
