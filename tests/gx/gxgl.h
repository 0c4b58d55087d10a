// The host graphics processor's settings in GL terms, for the programs that
// draw the same scene with Mesa's llvmpipe (the differential test, the race
// frame benchmark's replay).
#pragma once

#include "gx.h"

#include <GL/gl.h>

GLenum GxGlWrap(u8 wrap);
GLenum GxGlFilter(u8 filter);
GLenum GxGlCompare(u8 compare);
// A row-major 3 x 4 matrix loaded as the current GL matrix.
void GxGlLoadMatrix(const Mtx m);
void GxGlEnvColor(GXColor c);
// A texture's levels (RGBA, r in the low byte, level after level from
// TexelLevelDims) and its sampler settings into the bound GL_TEXTURE_2D.
void GxGlTexImage(u32 w, u32 h, u32 levels, const u32* const* texels, const GXTexObj& sampler);
