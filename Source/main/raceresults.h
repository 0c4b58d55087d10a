// The race results as the programs that run the whole game print them.
#pragma once

#include <cstdio>

// Called after each frame of the main loop: prints the race's finishing
// order, as the race monitor holds it, once each time the post-race menu
// shows it.
void RaceResultsWatch(std::FILE* out);
