// The scripted race state and the recorded 2D primitives of the HUD tests.
#pragma once

#include <string>
#include <vector>

#include "types.h"

struct TMTexture_t;
struct TMClut_t;

namespace hudt {

// One queued primitive: kind 'c' coloured quad, 't' textured quad (the
// 4-corner form fills xs/ys), 'x' text.
struct Prim {
    char kind = 0;
    s32 pri = 0;
    TMTexture_t* tex = nullptr;
    TMClut_t* pal = nullptr;
    u32 colour = 0;
    f32 x = 0, y = 0, w = 0, h = 0;
    f32 xs[4] = {}, ys[4] = {};
    std::string font, text;
    u32 size = 0, flags = 0, shadowColour = 0;
    f32 sx = 1, sy = 1, shx = 0, shy = 0;
};
std::vector<Prim>& Prims();
s32& Flushes();

// A scripted race: per car index.
struct CarScript {
    s16 place = 0, lap = 1;
    f32 lapTime = 0, fastest = 0, finish = 0, total = 0, lapDistance = 0;
    s32 items = 0, spinouts = 0, forced = 0;
    s32 textureOffset = 0;
    s32 driver = -1000; // -1000: the car index
};
struct Script {
    s32 players = 1, racers = 12, laps = 3;
    CarScript car[13];
    s32 relation[13][13] = {}; // TeamRelation_t, 0 self
    s32 collectionItems = 10;
    u32 raceStart = 0; // ticks
    bool inAllyZone = false;
    std::vector<s32> sounds; // the effects played, in order
    u32 nextRand = 0;
    bool oneViewport = false; // the fly-through's full screen, whatever the players
};
Script& S();

} // namespace hudt
