// The zone renderer: the animated tether between team-mates and the zone
// indicators under them.
#pragma once

#include "types.h"

struct Car_t;

class ZoneRenderer {
  public:
    // Opens the effects resource file and creates the animated textures.
    ZoneRenderer();
    ~ZoneRenderer();
    // Set up and restore the render state around zone drawing.
    void RenderBegin();
    void RenderEnd();
    // Colour channels and alpha 0..1, completeness 0..1.
    void DrawZoneTether(const Car_t* a, const Car_t* b, f32 width, f32 red, f32 green, f32 blue, f32 alpha,
                        f32 completeness, s32 frame);
    void DrawZoneIndicator(const Car_t* car, f32 size, f32 red, f32 green, f32 blue, f32 alpha, s32 frame);
};
