// Host layer of the console's matrix library: only what the game calls.
#pragma once

#include "types.h"

// 4x4 matrix, row-major: m[row][col]. Matrices transform column vectors
// (p' = M·p), the same layout as the engine's Mat_t.
typedef f32 Mtx44[4][4];
// 3x4 matrix, row-major: rotation/scale in columns 0-2, translation in column 3.
typedef f32 Mtx[3][4];

// Perspective projection of the view volume whose near-plane window is
// [l, r] x [b, t], for a camera at the origin looking down -Z, near and far
// planes at distances n and f (0 < n < f):
//
//   | 2n/(r-l)   0         (r+l)/(r-l)   0          |
//   | 0          2n/(t-b)  (t+b)/(t-b)   0          |
//   | 0          0         -n/(f-n)      -f·n/(f-n) |
//   | 0          0         -1            0          |
//
// Depth convention: clip w = -z_eye, and clip z runs from -w at the near
// plane to 0 at the far plane, so after the divide depth is -1 at the near
// plane and 0 at the far plane (increasing with distance). A point is inside
// when -w <= z <= 0. x and y map the window to [-1, 1] (+Y up).
// Note the argument order: top, bottom, left, right, near, far.
void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
