// Conversions between the Y-up convention (physics middleware, some assets)
// and the game's Z-up convention, and a move along a heading and pitch.
#pragma once

#include "Maths.h"
#include "Matrix.h"
#include "Vector.h"

void MatrixFromYUpToZUp(const Mat_t* yUp_object, Mat_t* zUp_object);
void OrientFromYUpToZUp(const Orient3_t* yUp, Orient3_t* zUp);
void OrientFromZUpToYUp(const Orient3_t* zUp, Orient3_t* yUp);
void Move3d(Vec4_t* point3, s32 a, s32 b, f32 dist);
