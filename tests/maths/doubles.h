// Recording doubles of the graphics-engine calls the viewport module makes.
#pragma once

#include "Matrix.h"

#include <vector>

struct GfxCalls {
    u32 zDepthBits = 0;
    std::vector<Mat_t> projections;
    struct Scissor {
        u32 x, width, y, height;
    };
    std::vector<Scissor> scissors;
    int syncFrames = 0;
};

extern GfxCalls g_gfx;
