// Doubles of the interface flow walk beyond the flow's: where the interface's
// neighbour doubles log (nowhere: the walk reads the picture), and the music
// calls of the loading screen and the menus, whose module the race doubles
// stand in for.
#include "neighbours.h"
#include "interface/ll2dprims.h"
#include "sound/music.h"

void NeighbourLog(const std::string&) {}
void NeighbourTransDraw(void) {}

void MusicOnLoadingScreen(void) {}
void MusicEndLoad(void) {}
void MusicFastForward(void) {}
void MusicRewind(void) {}

// The 2D layer is not linked: nothing queues a primitive here, so the race
// frame's 2D flush has nothing to draw.
void ll2DPrims::render() {}
