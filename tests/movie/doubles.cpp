// Neighbours of the movie player that are not under test: the model
// renderer's frame calls (made by the graphics library's frame loop) and the
// sound module's stream-slot names (no slot names are queued here).
#include "Sound.h"
#include "TMRender.h"

void TMRenderBeginFrame(void) {}
void TMRenderEndFrame(void) {}

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
