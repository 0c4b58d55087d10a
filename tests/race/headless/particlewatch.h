// The headless race's view of the real particle manager, which the race
// stages start: watched once per frame while the cars are up, how many
// systems the library has running at most, whether a pool ever lent more
// systems than it holds, the frames that carried the player's boost flames,
// its tyre smoke, any car's wall sparks and the player's flames, smoke and
// sparks at once; and the speed-line quads the race frame queued (counted
// only when the frame is drawn).
#pragma once

#include "types.h"

namespace headless {

void ParticleWatchStart();
void ParticleWatchStop();
// One race frame; `field`: the video field whose live particles are kept
// (-1 none).
void ParticleWatchFrame(s32 field);

struct ParticleWatchFigures {
    s32 peak = 0;             // most systems active in one frame
    s32 poolsOver = 0;        // frames in which a pool lent more than it holds
    s32 boostFlameFrames = 0; // frames with the player's car's boost flames burning
    s32 wallSparkFrames = 0;  // frames with any car's wall sparks running
    s32 tyreSmokeFrames = 0;  // frames with the player's car's tyre smoke laid
    s32 togetherFrames = 0;   // frames with its flames, smoke and wall sparks at once
    s32 speedLineQuads = 0;   // speed-line quads queued for the 2D layer
    s32 atField = -1;         // the field asked for, once a race frame ran in it
    s32 atPlayerSmoke = 0;    // then: live particles of the player's tyre smoke
    s32 atLive = 0;           // then: live particles of every active system
    s32 atNear = 0;           // then: those within 250 ft of the player's car
};
ParticleWatchFigures ParticleWatchGetFigures();
// One speed-line quad queued.
void ParticleWatchSpeedLine();

} // namespace headless
