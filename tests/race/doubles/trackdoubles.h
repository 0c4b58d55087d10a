// Settable answers of the doubles the track reaches: the physics world's
// track assembly and line query (over a triangle soup, by brute force) and
// the presentation side's track hooks.
#pragma once

#include <string>
#include <vector>

#include <deque>

#include "Vector.h"
#include "optics/optics.h"
#include "types.h"

struct TrackDoubleTriangle {
    Vec3_t v[3]; // game frame, feet
    u32 surfaceId;
};

struct TrackDoubleEffect {
    OpticalEffect_T effect;
    OpticalEffectParmBlock parms;
};

struct TrackDoubleState {
    // Optics: every effect added, in order (a deque keeps their addresses).
    std::deque<TrackDoubleEffect> effects;
    // Physics: what the world answers and what the factory was handed.
    std::vector<TrackDoubleTriangle> soup;
    bool factoryFails = false;  // CreatePhysicsAssemblyFactoryFromResource gives null
    bool assemblyFails = false; // the factory gets no archive, so makes no assembly
    bool addFails = false;      // AddPhysRep refuses
    void* factoryFile = nullptr;
    s32 factoryId = -1;
    u32 factoryResourceSize = 0;
    s32 assembliesInWorld = 0;
    u32 lineQueries = 0;
    // The last line query's exclusion list and entity flag.
    std::vector<const void*> lastExclusions;
    u8 lastIgnoreEntities = 0;
};

TrackDoubleState& TD();
// Puts every answer back (the soup emptied).
void TrackDoublesReset();
