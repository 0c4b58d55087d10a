// Host matrix library: the perspective projection builder.
#include "mtx.h"

// r - l, t - b and f - n must not be zero.
void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
    f32 rl = 1.0f / (r - l);
    f32 tb = 1.0f / (t - b);
    f32 fn = 1.0f / (f - n);
    m[0][0] = 2.0f * n * rl;
    m[0][1] = 0.0f;
    m[0][2] = (r + l) * rl;
    m[0][3] = 0.0f;
    m[1][0] = 0.0f;
    m[1][1] = 2.0f * n * tb;
    m[1][2] = (t + b) * tb;
    m[1][3] = 0.0f;
    m[2][0] = 0.0f;
    m[2][1] = 0.0f;
    // Depth after the divide runs from -1 at the near plane to 0 at the far plane.
    m[2][2] = -n * fn;
    m[2][3] = -(f * n) * fn;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = -1.0f;
    m[3][3] = 0.0f;
}
