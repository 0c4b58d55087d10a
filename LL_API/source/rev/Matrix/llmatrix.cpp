// Platform half of the matrix module: rotations, translation, scaling,
// products and the saved slots. Rotations touch only the first three rows.
#include "Matrix.h"

Mat_t _LLMatrix_SlotArray[MAT_NUM_SLOTS];

namespace {

inline f32* _MatTopM() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m;
}

// T = T·R for a 3x3 R (rows r[0..2]) on the first three rows of T.
void _MatPostMul3x3(const f32 r[3][3]) {
    f32* m = _MatTopM();
    for (int row = 0; row < 3; ++row) {
        f32* t = &m[4 * row];
        f32 a = t[0], b = t[1], c = t[2];
        t[0] = a * r[0][0] + b * r[1][0] + c * r[2][0];
        t[1] = a * r[0][1] + b * r[1][1] + c * r[2][1];
        t[2] = a * r[0][2] + b * r[1][2] + c * r[2][2];
    }
}

// T = T·R for the rotation that turns axis i towards axis j: columns i and j
// of the first three rows change. The columns are constants, so each
// rotation unrolls to fixed offsets.
template <int i, int j> inline void _MatRotPlane(s32 a) {
    f32 s, c;
    MathSinCos(a, &s, &c);
    f32* m = _MatTopM();
    for (int row = 0; row < 3; ++row) {
        f32* t = &m[4 * row];
        f32 ti = t[i], tj = t[j];
        t[i] = ti * c + tj * s;
        t[j] = tj * c - ti * s;
    }
}

} // namespace

void MatLLInit(void) {}

void MatRotX(s32 a) {
    _MatRotPlane<1, 2>(a);
}

void MatRotY(s32 a) {
    _MatRotPlane<2, 0>(a);
}

void MatRotZ(s32 a) {
    _MatRotPlane<0, 1>(a);
}

void MatRotZYX(s32 RotZ, s32 RotY, s32 RotX) {
    MatRotZ(RotZ);
    MatRotY(RotY);
    MatRotX(RotX);
}

void MatRotAxis(const Vec3_t* pAxis, s32 Angle) {
    f32 s = MathSin(Angle), c = MathCos(Angle), t = 1.0f - c;
    f32 x = pAxis->vx, y = pAxis->vy, z = pAxis->vz;
    const f32 r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    _MatPostMul3x3(r);
}

void MatTranslate(const Vec3_t* v) {
    f32* m = _MatTopM();
    for (int row = 0; row < 3; ++row) {
        f32* t = &m[4 * row];
        t[3] += t[0] * v->vx + t[1] * v->vy + t[2] * v->vz;
    }
}

void MatScale(f32 s) {
    MatScaleRow(s, s, s);
}

void MatScaleRow(f32 sx, f32 sy, f32 sz) {
    f32* m = _MatTopM();
    for (int row = 0; row < 3; ++row) {
        m[4 * row + 0] *= sx;
        m[4 * row + 1] *= sy;
        m[4 * row + 2] *= sz;
    }
}

void MatSetSlot(u32 i, const Mat_t* m) {
    _LLMatrix_SlotArray[i] = *m;
}

void MatGetSlot(u32 i, Mat_t* out) {
    *out = _LLMatrix_SlotArray[i];
}

void MatLoadSlot(u32 i) {
    MatLoad(&_LLMatrix_SlotArray[i]);
}

void MatStoreSlot(u32 i) {
    _LLMatrix_SlotArray[i] = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

void MatCatSlot(u32 i) {
    Mat_t* top = &_Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatMulMatrices4x4(top, top, &_LLMatrix_SlotArray[i]);
}

void MatMulMatrices4x4(Mat_t* dst, const Mat_t* a, const Mat_t* b) {
    // Into a temporary: dst may be a or b.
    Mat_t t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[4 * r + c] = a->m[4 * r] * b->m[c] + a->m[4 * r + 1] * b->m[4 + c] +
                             a->m[4 * r + 2] * b->m[8 + c] + a->m[4 * r + 3] * b->m[12 + c];
    *dst = t;
}
