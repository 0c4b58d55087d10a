// Graphics engine: the model renderer's frame hooks, which the frame sync
// of the game-data modules' long loads calls.
#include "TMRender.h"
#include "racedoubles.h"

void TMRenderBeginFrame(void) {}
void TMRenderEndFrame(void) {}
