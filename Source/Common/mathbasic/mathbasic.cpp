// Axis conversions. Y-up (x, y, z) is Z-up (x, -z, y); the matrix work runs
// on the current matrix stack, which must have a free entry.
#include "mathbasic.h"

namespace {

const Mat_t kYUpToZUp = {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
const Mat_t kZUpToYUp = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}};

// basis · m, with m's bottom row taken as (0, 0, 0, 1).
void ChangeBasis(const Mat_t* basis, const Mat_t* m, Mat_t* out) {
    Mat_t affine = *m;
    affine.m[12] = 0.0f;
    affine.m[13] = 0.0f;
    affine.m[14] = 0.0f;
    affine.m[15] = 1.0f;
    MatPush();
    MatLoad(basis);
    Mat_t product;
    MatMulMatrices4x4(&product, &_Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack], &affine);
    MatLoad(&product);
    *out = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
}

void ConvertOrient(const Mat_t* basis, const Orient3_t* in, Orient3_t* out) {
    MatPushUnit();
    MatRotZYX(in->vz, in->vy, in->vx);
    const Mat_t r = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    Mat_t converted;
    ChangeBasis(basis, &r, &converted);
    MatGetRotFromMatrixZYX(out, &converted);
}

} // namespace

void MatrixFromYUpToZUp(const Mat_t* yUp_object, Mat_t* zUp_object) {
    ChangeBasis(&kYUpToZUp, yUp_object, zUp_object);
}

void OrientFromYUpToZUp(const Orient3_t* yUp, Orient3_t* zUp) {
    ConvertOrient(&kYUpToZUp, yUp, zUp);
}

void OrientFromZUpToYUp(const Orient3_t* zUp, Orient3_t* yUp) {
    ConvertOrient(&kZUpToYUp, zUp, yUp);
}

// Forward (+Y) turned by a about Z (heading), then by b about world X.
void Move3d(Vec4_t* point3, s32 a, s32 b, f32 dist) {
    const Vec3_t forward = {0.0f, dist, 0.0f};
    Vec3_t t;
    Vec3RotateXYZ(&t, &forward, b, 0, a);
    point3->vx += t.vx;
    point3->vy += t.vy;
    point3->vz += t.vz;
}
