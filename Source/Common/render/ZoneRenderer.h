// The zone renderer: the animated tether between team-mates and the zone
// indicators under them, flat textured quads on the track. The zone manager
// decides what to show and calls these between RenderBegin and RenderEnd.
#pragma once

#include "types.h"

struct Car_t;
struct AnimTexObj_t;

class ZoneRenderer {
  public:
    // Opens the effects resource file and creates the three animated
    // textures; one that cannot be made is left out and its quads not drawn.
    ZoneRenderer();
    ~ZoneRenderer();
    // Set up and restore the render state around zone drawing.
    void RenderBegin();
    void RenderEnd();
    // Colour channels and alpha 0..1, completeness (fill) 0..1.
    void DrawZoneTether(const Car_t* a, const Car_t* b, f32 width, f32 red, f32 green, f32 blue, f32 alpha,
                        f32 completeness, s32 frame);
    void DrawZoneIndicator(const Car_t* car, f32 size, f32 red, f32 green, f32 blue, f32 alpha, s32 frame);

    void* mZoneTextureResourceFile = nullptr;
    AnimTexObj_t* mpaZoneTetherTexture = nullptr;
    AnimTexObj_t* mpaZoneIncompleteTetherTexture = nullptr;
    AnimTexObj_t* mpaZoneIndicatorTexture = nullptr;
};

// "effect.dat" resources of the zone textures.
enum : s32 { ZONE_TEX_INCOMPLETE_TETHER = 83, ZONE_TEX_TETHER = 84, ZONE_TEX_INDICATOR = 86 };
