// Matrix module: numbered matrix stacks, one of them current, and 16 saved
// matrices (slots).
#pragma once

#include "types.h"
#include "Maths.h"
#include "Vector.h"

// Row-major: element (r, c) at m[4r + c]. Matrices transform column vectors
// (p' = M·p); the translation sits in m[3], m[7], m[11]. Every operation on
// the current stack multiplies its top on the right.
struct Mat_t {
    f32 m[16];
};

struct MatStack_t {
    u32 NumElements; // capacity; 0 = the record holds no stack
    u32 TopOfStack;  // index of the top matrix, 0 for the base
    Mat_t* pStack;
};

enum MatRotOrder_t : u32 {
    MAT_ROTORDER_ZYX = 0, // M = Rz·Ry·Rx
    MAT_ROTORDER_YZX = 2, // M = Ry·Rz·Rx
};

enum : u32 {
    MAT_ERR_ALREADYACTIVE = 0x50001,
    MAT_ERR_NOTACTIVE = 0x50002,
    MAT_ERR_NOMEMORY = 0x50003, // an allocation failed and the heap left no status
};

enum : u32 {
    MAT_NUM_SLOTS = 16,
    MAT_EXTRA_STACKS = 8, // MatInit(n) makes n + 8 stack records
};

// Management: each stores its status in the last-error slot and returns it.
u32 MatInit(u32 NumStacks);
u32 MatShutdown(void);
u32 MatNewStack(u32 index, u32 NumMatrices);
u32 MatDelStack(u32 index);
MatStack_t* MatGetStackPtrFromIndex(u32 index);
void MatSetStack(u32 index);

// Operations on the top T of the current stack.
void MatResetStack(void);
void MatPush(void);
void MatPushUnit(void);
void MatPop(void);
void MatMakeUnit(void);
void MatLoad(const Mat_t* m);
void MatRotX(s32 a);
void MatRotY(s32 a);
void MatRotZ(s32 a);
void MatRotZYX(s32 RotZ, s32 RotY, s32 RotX);
void MatRotAxis(const Vec3_t* pAxis, s32 Angle);
void MatTranslate(const Vec3_t* v);
void MatScale(f32 s);
void MatScaleRow(f32 sx, f32 sy, f32 sz);
void MatTranspose(void);
void MatGetPos(Vec3_t* out);
void MatGetRot(Orient3_t* out, u32 order);
void MatSetSlot(u32 i, const Mat_t* m);
void MatGetSlot(u32 i, Mat_t* out);
void MatLoadSlot(u32 i);
void MatStoreSlot(u32 i);
void MatCatSlot(u32 i);

// Plain functions.
void MatMakeUnitMatrix(Mat_t* m);
void MatMulMatrices4x4(Mat_t* dst, const Mat_t* a, const Mat_t* b);
void MatGetRotFromMatrixZYX(Orient3_t* out, const Mat_t* m);
void MatGetRotFromMatrixYZX(Orient3_t* out, const Mat_t* m);

// Platform half.
void MatLLInit(void);

extern MatStack_t* _Mat_pCurStack;
extern Mat_t _LLMatrix_SlotArray[MAT_NUM_SLOTS];
