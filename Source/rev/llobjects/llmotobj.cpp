// Motion objects: the renderer's skinning-matrix buffers, started once.
#include "Char.h"
#include "TMRender.h"

namespace {
// Guards the skinning-matrix setup with one flag, so a repeated start or stop does nothing; a stop
// resets the matrices before shutdown and permits a new start.
bool _bLLMotObjInitialized = false;
enum : s32 { LLMOTOBJ_MATRICES = 5500 };
} // namespace

void LLMotObjInit(void) {
    if (_bLLMotObjInitialized) return;
    TMClusterObjInit(LLMOTOBJ_MATRICES, TMCLUSTEROBJ_DOUBLEBUFFERED);
    _bLLMotObjInitialized = true;
}

void LLMotObjShutdown(void) {
    if (!_bLLMotObjInitialized) return;
    TMClusterObjResetMatrices();
    TMClusterObjShutdown();
    _bLLMotObjInitialized = false;
}
