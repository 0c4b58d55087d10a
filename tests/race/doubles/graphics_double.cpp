// Graphics engine: the frame sync of the game-data modules' long loads,
// which would otherwise bring in the whole renderer.
#include "GLib.h"
#include "racedoubles.h"

void GlibSyncFrame(void) {}
