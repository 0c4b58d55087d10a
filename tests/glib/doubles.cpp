// Recording doubles of the model renderer's frame calls.
#include "TMRender.h"

int g_BeginFrames = 0;
int g_EndFrames = 0;

void TMRenderBeginFrame(void) {
    g_BeginFrames++;
}
void TMRenderEndFrame(void) {
    g_EndFrames++;
}
