// Matrix stacks: stack operations, rotations, angle extraction round trips,
// products and slots.
#include "Matrix.h"
#include "System.h"

#include <gtest/gtest.h>

namespace {

// Exercises the matrix module through its global current stack: the fixture creates a stack 8
// deep, selects it before each test and deletes it afterwards. Tests change the top matrix with
// the Mat calls, then compare it with expected values or apply it to a vector. The lifecycle test
// runs without the fixture, because shutting the module down would free the fixture's stack as
// well.
constexpr u32 kStack = 4; // a stack of this suite's own
constexpr s32 kQuarter = MATH_ANGLE_QUARTERTURN;

class MatrixTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(MatNewStack(kStack, 8), 0u);
        MatSetStack(kStack);
    }
    void TearDown() override { EXPECT_EQ(MatDelStack(kStack), 0u); }

    // Returns a reference to the live entry, so later calls change what it shows; copy it to keep
    // a value. It needs a current stack, as the pointer is not checked.
    static const Mat_t& Top() { return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack]; }
    static Vec4_t Apply(Vec4_t v) {
        Vec4Mat44Mul(&v, &v);
        return v;
    }
};

// With eps 0 the elements must be equal, which suits copies and repeated identical products.
void ExpectMatNear(const Mat_t& a, const Mat_t& b, f32 eps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void ExpectVecNear(const Vec4_t& a, const Vec4_t& b, f32 eps) {
    EXPECT_NEAR(a.vx, b.vx, eps);
    EXPECT_NEAR(a.vy, b.vy, eps);
    EXPECT_NEAR(a.vz, b.vz, eps);
    EXPECT_NEAR(a.vw, b.vw, eps);
}

// Sixteen different consecutive values, so a swapped or misplaced element shows up. They are small
// whole numbers, which keeps the float products in these tests exact.
Mat_t Seq(f32 start) {
    Mat_t m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = start + f32(i);
    return m;
}

TEST(MatrixLifecycle, ShutdownFreesStacksAndStatusesFollowTheFlag) {
    EXPECT_EQ(MatInit(3), MAT_ERR_ALREADYACTIVE);
    ASSERT_EQ(MatShutdown(), 0u); // frees the environment's stacks too
    EXPECT_EQ(MatShutdown(), MAT_ERR_NOTACTIVE);
    EXPECT_EQ(SysGetLastError(), MAT_ERR_NOTACTIVE);
    ASSERT_EQ(MatInit(3), 0u);
    EXPECT_NE(MatGetStackPtrFromIndex(10), nullptr); // 3 + 8 records
    EXPECT_EQ(MatGetStackPtrFromIndex(11), nullptr);
    EXPECT_EQ(MatGetStackPtrFromIndex(1)->NumElements, 0u);
    // Shutdown freed every stack, so 1 and 2 are made again and the module stays active for the
    // tests that follow.
    ASSERT_EQ(MatNewStack(1, 8), 0u);
    ASSERT_EQ(MatNewStack(2, 8), 0u);
}

TEST_F(MatrixTest, NewStackFailureLeavesTheRecordAlone) {
    // At 64 bytes a matrix, 0x03FFFFFF of them take 0xFFFFFFC0 bytes, the largest count whose size
    // still fits in 32 bits. One more would wrap to 0.
    EXPECT_EQ(MatNewStack(5, 0x03FFFFFF), MAT_ERR_NOMEMORY); // no heap holds 4 GB
    EXPECT_EQ(MatGetStackPtrFromIndex(5)->NumElements, 0u);
    // An index with no record leaves no current stack. TearDown still works because it deletes by
    // index.
    MatSetStack(99);
    EXPECT_EQ(_Mat_pCurStack, nullptr);
}

TEST_F(MatrixTest, PushRotateTranslateAndPop) {
    const MatStack_t* s = MatGetStackPtrFromIndex(kStack);
    Mat_t unit;
    MatMakeUnitMatrix(&unit);
    ExpectMatNear(Top(), unit, 0);

    MatPushUnit();
    MatRotZ(kQuarter);
    const Vec3_t x = {1, 0, 0};
    // The move happens along the already turned axes: after a quarter turn about Z, one unit along
    // X lands at (0, 1, 0).
    MatTranslate(&x);
    Vec3_t pos;
    MatGetPos(&pos);
    EXPECT_NEAR(pos.vx, 0, 1e-3);
    EXPECT_NEAR(pos.vy, 1, 1e-6);
    EXPECT_NEAR(pos.vz, 0, 1e-6);

    MatPush(); // a copy of the top
    EXPECT_EQ(s->TopOfStack, 2u);
    ExpectMatNear(s->pStack[2], s->pStack[1], 0);
    MatPop();
    MatPop();
    EXPECT_EQ(s->TopOfStack, 0u);
    ExpectMatNear(Top(), unit, 0); // the base is untouched

    // This overwrites the base entry while the top index is already 0, so the reset has to write
    // the unit matrix back, not just lower the index.
    MatLoad(&s->pStack[1]);
    MatResetStack();
    ExpectMatNear(Top(), unit, 0);
}

TEST_F(MatrixTest, RotationsTurnCounterClockwise) {
    // Static, because the lambdas below must capture nothing to convert to plain function
    // pointers.
    static const Vec3_t zAxis = {0, 0, 1}, xAxis = {1, 0, 0};
    const struct {
        const char* name;
        void (*rotate)(s32);
        Vec4_t in, out;
    } cases[] = {
        {"X", MatRotX, {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"Y", MatRotY, {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"Z", MatRotZ, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"axis Z", [](s32 a) { MatRotAxis(&zAxis, a); }, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"axis X", [](s32 a) { MatRotAxis(&xAxis, a); }, {0, 1, 0, 1}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatMakeUnit();
        c.rotate(kQuarter);
        ExpectVecNear(Apply(c.in), c.out, 1e-3);
    }
    // T·Rz·Rx: a column vector is turned about X first (+Y to +Z), then about
    // Z, which leaves +Z; the other order would give -X.
    MatMakeUnit();
    MatRotZYX(kQuarter, 0, kQuarter);
    ExpectVecNear(Apply({0, 1, 0, 1}), {0, 0, 1, 1}, 1e-3);
}

TEST_F(MatrixTest, AnglesSurviveTheRoundTripInBothOrders) {
    // 16777216 / 360 / 20 is 2330 angle units in whole-number division.
    const s32 kTolerance = 0x1000000 / 360 / 20; // 0.05 degree
    const s32 steps[] = {-0x7C0000, -0x500000, -0x2A0000, -0x80000, 0, 0x13000, 0x2A0000, 0x500000, 0x7C0000};
    // The middle angle stays within 78.75 degrees either way. Past a quarter turn, another set of
    // three angles describes the same rotation, and extraction could return that one.
    const s32 tilts[] = {-0x380000, -0x200000, -0x80000, 0,
                         0x1000,    0x200000,  0x380000}; // below a quarter turn
    for (s32 a : steps)
        for (s32 tilt : tilts)
            for (s32 c : steps) {
                SCOPED_TRACE(testing::Message() << std::hex << a << " " << tilt << " " << c);
                Orient3_t got;
                MatMakeUnit();
                // Arguments go Z, Y, X, while the extracted angles are stored as X, Y, Z.
                // MathAngleDiff ignores whole turns, so -0x7C0000 and 0x840000 count as equal.
                MatRotZYX(c, tilt, a);
                MatGetRot(&got, MAT_ROTORDER_ZYX);
                EXPECT_LE(MathAngleDiff(got.vx, a), u32(kTolerance));
                EXPECT_LE(MathAngleDiff(got.vy, tilt), u32(kTolerance));
                EXPECT_LE(MathAngleDiff(got.vz, c), u32(kTolerance));

                MatMakeUnit(); // T = Ry·Rz·Rx
                // In this order Z is the middle rotation, so it takes the limited tilt.
                MatRotY(c);
                MatRotZ(tilt);
                MatRotX(a);
                MatGetRot(&got, MAT_ROTORDER_YZX);
                EXPECT_LE(MathAngleDiff(got.vx, a), u32(kTolerance));
                EXPECT_LE(MathAngleDiff(got.vy, c), u32(kTolerance));
                EXPECT_LE(MathAngleDiff(got.vz, tilt), u32(kTolerance));
            }
}

TEST_F(MatrixTest, GimbalLockPutsTheTurnInX) {
    // With Y at a quarter turn, X and Z turn about the same line and only X minus Z matters. Here
    // that is 0x300000 - 0x100000, so with Z at 0 the X angle should come out near 0x200000.
    MatRotZYX(0x100000, kQuarter, 0x300000);
    // A copy, since MatMakeUnit below overwrites the same stack entry.
    Mat_t locked = Top();
    Orient3_t got;
    MatGetRotFromMatrixZYX(&got, &locked);
    EXPECT_EQ(got.vz, 0);
    // The same matrix again from the extracted angles.
    MatMakeUnit();
    MatRotZYX(got.vz, got.vy, got.vx);
    ExpectMatNear(Top(), locked, 2e-3);
}

TEST_F(MatrixTest, UnsupportedOrderWritesNothing) {
    Orient3_t out = {1, 2, 3};
    MatRotZ(kQuarter);
    MatGetRot(&out, 1);
    MatGetRot(&out, 7);
    EXPECT_EQ(out.vx, 1);
    EXPECT_EQ(out.vy, 2);
    EXPECT_EQ(out.vz, 3);
}

TEST_F(MatrixTest, TransposeKeepsTheTranslation) {
    Mat_t m = Seq(1);
    // Elements 3, 7 and 11 hold the translation. A full transpose would bring 13, 14 and 15 there
    // from the last row; only the upper 3 x 3 part may swap.
    m.m[3] = 1, m.m[7] = 2, m.m[11] = 3;
    MatLoad(&m);
    MatTranspose();
    const f32* t = Top().m;
    EXPECT_EQ(t[1], m.m[4]);
    EXPECT_EQ(t[4], m.m[1]);
    EXPECT_EQ(t[2], m.m[8]);
    EXPECT_EQ(t[8], m.m[2]);
    EXPECT_EQ(t[6], m.m[9]);
    EXPECT_EQ(t[9], m.m[6]);
    EXPECT_EQ(t[3], 1);
    EXPECT_EQ(t[7], 2);
    EXPECT_EQ(t[11], 3);
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(t[i], m.m[i]);
}

TEST_F(MatrixTest, ScaleRowScalesColumns) {
    Mat_t m = Seq(1);
    MatLoad(&m);
    // Each factor multiplies one column: row 1 goes from 5, 6, 7, 8 to 10, 18, 28, 8.
    MatScaleRow(2, 3, 4);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Top().m[4 * r + 0], m.m[4 * r + 0] * 2);
        EXPECT_EQ(Top().m[4 * r + 1], m.m[4 * r + 1] * 3);
        EXPECT_EQ(Top().m[4 * r + 2], m.m[4 * r + 2] * 4);
        EXPECT_EQ(Top().m[4 * r + 3], m.m[4 * r + 3]); // translation untouched
    }
}

TEST_F(MatrixTest, MultiplyIntoAnAliasedOperand) {
    const Mat_t a = Seq(1), b = Seq(-5);
    Mat_t want;
    MatMulMatrices4x4(&want, &a, &b);
    EXPECT_EQ(want.m[0], 1 * -5 + 2 * -1 + 3 * 3 + 4 * 7); // row 0 of a by column 0 of b

    Mat_t x = a;
    MatMulMatrices4x4(&x, &x, &b);
    ExpectMatNear(x, want, 0);
    Mat_t y = b;
    MatMulMatrices4x4(&y, &a, &y);
    ExpectMatNear(y, want, 0);
}

TEST_F(MatrixTest, SlotsSaveLoadAndMultiplyOnTheRight) {
    const Mat_t a = Seq(1), b = Seq(2);
    MatSetSlot(9, &b);
    MatLoad(&a);
    // Saves a before MatCatSlot replaces the top with a times b, so slot 8 can bring it back. The
    // product depends on the order, so multiplying on the left would fail.
    MatStoreSlot(8);
    MatCatSlot(9);
    Mat_t want, got;
    MatMulMatrices4x4(&want, &a, &b);
    ExpectMatNear(Top(), want, 0);
    MatLoadSlot(8);
    ExpectMatNear(Top(), a, 0);
    MatGetSlot(9, &got);
    ExpectMatNear(got, b, 0);
}

} // namespace
