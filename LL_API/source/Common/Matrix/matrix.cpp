// Matrix module: stack management, push and pop, angle extraction.
#include "Matrix.h"
#include "Mem.h"
#include "System.h"

#include <cmath>
#include <cstring>

// Keeps an array of matrix stacks and applies push, pop, load and read operations to the top
// matrix of the one selected as current. MatInit makes the array, MatNewStack gives a slot its
// matrices and MatSetStack selects it; the push, pop and top-matrix calls need all three done
// first, as they use the current stack without testing it. Matrices are sixteen floats in rows of
// four, with the position in elements 3, 7 and 11. Angles are extracted either from the top matrix
// or from one passed in.
u8 _Mat_ModuleActive = 0;
MatStack_t* _Mat_pStacks = nullptr;
u32 _Mat_NumStacks = 0;
MatStack_t* _Mat_pCurStack = nullptr;

namespace {

// Returns a reference into the stack's storage, so it keeps naming the same slot after TopOfStack
// moves. MatPush relies on this.
inline Mat_t& _MatTop() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

// The cosine whose sine is given, for the angle extraction.
inline f32 _MatCosFromSin(f32 s) {
    // Rounding can leave a sine slightly beyond 1; capping its square keeps the square root from
    // receiving a negative number and returning NaN.
    f32 s2 = s * s;
    return std::sqrt(1.0f - (s2 < 1.0f ? s2 : 1.0f));
}

} // namespace

u32 MatInit(u32 NumStacks) {
    if (_Mat_ModuleActive) return SysSetLastErrorFunc(MAT_ERR_ALREADYACTIVE);
    // The caller's stacks come on top of MAT_EXTRA_STACKS, so valid indices run up to the sum of
    // both.
    u32 count = NumStacks + MAT_EXTRA_STACKS;
    auto* stacks = static_cast<MatStack_t*>(MemHAllocMem(MEM_HEAP_HI, count * sizeof(MatStack_t), 0, 0));
    if (!stacks) return SysSetLastErrorFunc(MAT_ERR_NOMEMORY);
    // A NumElements of zero marks a slot without matrices, which is how MatShutdown knows to skip
    // it.
    std::memset(stacks, 0, count * sizeof(MatStack_t));
    _Mat_pStacks = stacks;
    _Mat_NumStacks = count;
    _Mat_pCurStack = nullptr;
    MatLLInit();
    _Mat_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 MatShutdown(void) {
    if (!_Mat_ModuleActive) return SysSetLastErrorFunc(MAT_ERR_NOTACTIVE);
    // The matrices go before the array, since the array holds the only pointers to them used here.
    for (u32 i = 0; i < _Mat_NumStacks; ++i) {
        MatStack_t& s = _Mat_pStacks[i];
        if (s.NumElements == 0) continue;
        s32 st = MemFree(s.pStack);
        if (st == 0)
            s = MatStack_t{};
        else
            SysSetLastErrorFunc(u32(st));
    }
    u32 status = u32(MemFree(_Mat_pStacks));
    _Mat_pStacks = nullptr;
    _Mat_NumStacks = 0;
    _Mat_pCurStack = nullptr;
    _Mat_ModuleActive = 0;
    return SysSetLastErrorFunc(status);
}

// The index must be below _Mat_NumStacks and NumMatrices at least 1, as the first matrix is set to
// unit. Delete a slot's old stack before making a new one there, because its pointer is
// overwritten. If the allocation fails the slot stays as it was.
u32 MatNewStack(u32 index, u32 NumMatrices) {
    auto* mats = static_cast<Mat_t*>(MemHAllocMem(MEM_HEAP_HI, NumMatrices * sizeof(Mat_t), 0, 0));
    if (!mats) return SysSetLastErrorFunc(MAT_ERR_NOMEMORY);
    MatStack_t& s = _Mat_pStacks[index];
    s.TopOfStack = 0;
    s.NumElements = NumMatrices;
    s.pStack = mats;
    MatMakeUnitMatrix(&mats[0]);
    return SysSetLastErrorFunc(0);
}

u32 MatDelStack(u32 index) {
    MatStack_t& s = _Mat_pStacks[index];
    u32 status = u32(MemFree(s.pStack));
    // The slot is cleared only once its memory is gone. An empty slot passes too, because MemFree
    // returns 0 for null.
    if (status == 0) s = MatStack_t{};
    return SysSetLastErrorFunc(status);
}

MatStack_t* MatGetStackPtrFromIndex(u32 index) {
    return index < _Mat_NumStacks ? &_Mat_pStacks[index] : nullptr;
}

// An index out of range leaves no current stack, and the stack operations must not be called until
// a valid one is selected.
void MatSetStack(u32 index) {
    _Mat_pCurStack = MatGetStackPtrFromIndex(index);
}

void MatResetStack(void) {
    _Mat_pCurStack->TopOfStack = 0;
    MatMakeUnitMatrix(&_MatTop());
}

// Copies the top one slot up. The depth is not tested: a stack made with 4 matrices has room for 3
// pushes.
void MatPush(void) {
    const Mat_t& old = _MatTop();
    _Mat_pCurStack->TopOfStack++;
    _MatTop() = old;
}

void MatPushUnit(void) {
    _Mat_pCurStack->TopOfStack++;
    MatMakeUnitMatrix(&_MatTop());
}

// Only the index moves, so each pop must match an earlier push.
void MatPop(void) {
    _Mat_pCurStack->TopOfStack--;
}

void MatMakeUnit(void) {
    MatMakeUnitMatrix(&_MatTop());
}

void MatLoad(const Mat_t* m) {
    _MatTop() = *m;
}

// Swaps only the upper 3x3 part; the position and the bottom row stay in place. For a pure
// rotation the result is its inverse.
void MatTranspose(void) {
    f32* m = _MatTop().m;
    f32 t;
    t = m[1], m[1] = m[4], m[4] = t;
    t = m[2], m[2] = m[8], m[8] = t;
    t = m[6], m[6] = m[9], m[9] = t;
}

void MatGetPos(Vec3_t* out) {
    const f32* m = _MatTop().m;
    *out = Vec3_t{m[3], m[7], m[11]};
}

// An order other than these two leaves *out untouched.
void MatGetRot(Orient3_t* out, u32 order) {
    if (order == MAT_ROTORDER_ZYX)
        MatGetRotFromMatrixZYX(out, &_MatTop());
    else if (order == MAT_ROTORDER_YZX)
        MatGetRotFromMatrixYZX(out, &_MatTop());
}

void MatMakeUnitMatrix(Mat_t* m) {
    *m = Mat_t{};
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void MatGetRotFromMatrixZYX(Orient3_t* out, const Mat_t* pm) {
    const f32* m = pm->m;
    // -m[8] is the sine of the Y angle. The cosine taken from it is never negative, so vy stays
    // within a quarter turn either side of zero.
    f32 cosY = _MatCosFromSin(-m[8]);
    Orient3_t r;
    r.vy = MathArcTan2(-m[8], cosY);
    // With m[8] = -1 the cosine is 0, and m[9], m[10], m[4] and m[0] no longer carry usable
    // angles.
    if (cosY > 1e-7f) {
        r.vx = MathArcTan2(m[9], m[10]);
        r.vz = MathArcTan2(m[4], m[0]);
    } else {
        // Gimbal lock: X and Z turn about the same axis; put it all in X.
        r.vx = MathArcTan2(-m[6], m[5]);
        r.vz = 0;
    }
    *out = r;
}

void MatGetRotFromMatrixYZX(Orient3_t* out, const Mat_t* pm) {
    const f32* m = pm->m;
    f32 cosZ = _MatCosFromSin(m[4]);
    Orient3_t r;
    r.vx = MathArcTan2(-m[6], m[5]);
    r.vz = MathArcTan2(m[4], cosZ);
    // In a rotation, m[0] and m[8] vanish together with cosZ, so Y cannot be read from them and is
    // set to 0.
    r.vy = cosZ > 1e-6f ? MathArcTan2(-m[8], m[0]) : 0;
    *out = r;
}
