// Filter and value expressions: the operation grid, evaluation over rows,
// binding, copying.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "vdb_fixture.h"

namespace vdbtest {
namespace {

// Tests expressions in two stages. The small builders below make values and nodes on the stack;
// the grid test hands these straight to the evaluator without a table, to pin the result type and
// bits of each operation. The fixture tests first bind a tree to a table, which builds a separate
// tree with resolved columns and copied literals, then run it over row numbers and free it.
// Builders keep pointers to the nodes and strings they are given, so those must outlive the call
// that binds or evaluates them.
VDbExprValue_t I(s32 v) {
    VDbExprValue_t x{VDB_COLTYPE_INT, 0, {}};
    x.d.intData = v;
    return x;
}
VDbExprValue_t U(u32 v) {
    VDbExprValue_t x{VDB_COLTYPE_UINT, 0, {}};
    x.d.uintData = v;
    return x;
}
VDbExprValue_t F(f32 v) {
    VDbExprValue_t x{VDB_COLTYPE_FLOAT, 0, {}};
    x.d.floatData = v;
    return x;
}
// Bounds are stored as raw 32-bit values and the type decides how they are read, so a signed bound
// is passed as u32(-5).
VDbExprValue_t Range(VDbColTypeE type, u32 lo, u32 hi) {
    VDbExprValue_t x{type, 0, {}};
    x.d.rangeData = {lo, hi};
    return x;
}
// The size counts the terminator, so "abc" gives 4. The const is cast away and the pointer kept;
// the text is not copied here.
VDbExprValue_t T(const char* s) {
    VDbExprValue_t x{VDB_COLTYPE_STRING, u32(strlen(s) + 1), {}};
    x.d.stringData = const_cast<char*>(s);
    return x;
}
// Takes a column reference or a plain position: one test passes 4 to ask for a fifth column.
VDbExprValue_t Column(u32 tableRef, u32 colRef) {
    VDbExprValue_t x{VDB_COLTYPE_TABLECOLREF, 0, {}};
    x.d.tableColRef = {tableRef, colRef};
    return x;
}
// The type says what the result of the nested node is converted to, for example INTEXPR for a
// signed integer.
VDbExprValue_t Sub(VDbColTypeE type, VDbExprNode_t* n) {
    VDbExprValue_t x{type, 0, {}};
    x.d.expression = n;
    return x;
}
// Fills the right side of operations that take one operand, such as NOT, ROUND and SQRT.
VDbExprValue_t Null() {
    return {VDB_COLTYPE_NULL, 0, {}};
}
VDbExprNode_t Node(VDbExprValue_t l, VDbExprOpE op, VDbExprValue_t r) {
    return {l, r, op, 0, 0};
}

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules; 1.0f gives 0x3F800000.
u32 Bits(f32 f) {
    u32 u;
    memcpy(&u, &f, 4);
    return u;
}

const f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// Pins the corner cases. Division by 0 gives 0 in each numeric type. Float equality goes by bits,
// so -0.0 differs from 0.0 and a NaN equals itself, while LT and GE compare as numbers and fail
// for NaN. Rounding adds 0.5 and cuts toward zero: 2.5 gives 3, -2.5 gives -2 and -1.7 gives -1.
TEST(ExprGrid, OperationsByType) {
    struct Case {
        const char* name;
        VDbExprValue_t l;
        // An operation with no rule for its operand types is still evaluated, and yields an
        // unsigned 0: text addition, float bit operations and a range on the left are the
        // examples.
        VDbExprOpE op;
        VDbExprValue_t r;
        // Checked as well as the value, because it can differ from the operands: bit operations on
        // signed values give UINT, FDIV on integers gives FLOAT and comparisons give UINT.
        VDbColTypeE type;
        // The raw result word. Comparing bits keeps 0.0 apart from -0.0 and lets one field serve
        // signed, unsigned and float results; u32(-3) and Bits(3.5f) are written in this form.
        u32 bits;
    } cases[] = {
        {"int div by 0", I(7), VDB_OPSMATH_DIV, I(0), VDB_COLTYPE_INT, 0},
        {"-7 / 2 truncates", I(-7), VDB_OPSMATH_DIV, I(2), VDB_COLTYPE_INT, u32(-3)},
        {"min / -1 wraps", I(INT32_MIN), VDB_OPSMATH_DIV, I(-1), VDB_COLTYPE_INT, 0x80000000},
        {"uint div", U(0xFFFFFFFF), VDB_OPSMATH_DIV, U(2), VDB_COLTYPE_UINT, 0x7FFFFFFF},
        {"uint div by 0", U(7), VDB_OPSMATH_DIV, U(0), VDB_COLTYPE_UINT, 0},
        {"float div by -0", F(1), VDB_OPSMATH_DIV, F(-0.0f), VDB_COLTYPE_FLOAT, 0},
        {"int add wraps", I(INT32_MAX), VDB_OPSMATH_ADD, I(1), VDB_COLTYPE_INT, 0x80000000},
        {"int sub", I(3), VDB_OPSMATH_SUB, I(5), VDB_COLTYPE_INT, u32(-2)},
        {"int mul", I(-4), VDB_OPSMATH_MUL, I(5), VDB_COLTYPE_INT, u32(-20)},
        {"pct", I(200), VDB_OPSMATH_PCT, I(50), VDB_COLTYPE_INT, 100},
        {"pct truncates toward 0", I(-7), VDB_OPSMATH_PCT, I(50), VDB_COLTYPE_INT, u32(-3)},
        {"float pct", F(200), VDB_OPSMATH_PCT, F(50), VDB_COLTYPE_FLOAT, Bits(100.0f)},
        {"signed min", I(-1), VDB_OPSMATH_MINOF, I(1), VDB_COLTYPE_INT, u32(-1)},
        {"unsigned min", U(0xFFFFFFFF), VDB_OPSMATH_MINOF, U(1), VDB_COLTYPE_UINT, 1},
        {"float min of NaN", F(kNaN), VDB_OPSMATH_MINOF, F(1), VDB_COLTYPE_FLOAT, Bits(1.0f)},
        {"float max", F(-2), VDB_OPSMATH_MAXOF, F(3), VDB_COLTYPE_FLOAT, Bits(3.0f)},
        {"bit and", I(-1), VDB_OPBMATH_AND, I(0xF0), VDB_COLTYPE_UINT, 0xF0},
        {"bit or", U(0x0F), VDB_OPBMATH_OR, U(0xF0), VDB_COLTYPE_UINT, 0xFF},
        {"bit xor", U(0xFF), VDB_OPBMATH_XOR, U(0x0F), VDB_COLTYPE_UINT, 0xF0},
        {"bit not", I(0), VDB_OPBMATH_NOT, Null(), VDB_COLTYPE_UINT, 0xFFFFFFFF},
        {"fdiv signed", I(-7), VDB_OPFMATH_FDIV, I(2), VDB_COLTYPE_FLOAT, Bits(-3.5f)},
        {"fdiv unsigned", U(0xFFFFFFFF), VDB_OPFMATH_FDIV, U(1), VDB_COLTYPE_FLOAT, Bits(4294967296.0f)},
        {"fdiv by 0", I(1), VDB_OPFMATH_FDIV, I(0), VDB_COLTYPE_FLOAT, 0},
        {"fdiv float", F(7), VDB_OPFMATH_FDIV, F(2), VDB_COLTYPE_FLOAT, Bits(3.5f)},
        {"round 2.5", F(2.5f), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, 3},
        {"round -2.5", F(-2.5f), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, u32(-2)},
        {"round -1.7", F(-1.7f), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, u32(-1)},
        {"round NaN", F(kNaN), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, 0x80000000},
        {"round saturates", F(3e9f), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, 0x7FFFFFFF},
        {"round saturates low", F(-3e9f), VDB_OPFMATH_ROUND, Null(), VDB_COLTYPE_INT, 0x80000000},
        {"sqrt", F(16), VDB_OPFMATH_SQRT, Null(), VDB_COLTYPE_FLOAT, Bits(4.0f)},
        {"mkpct", I(1), VDB_OPFMATH_MKPCT, I(3), VDB_COLTYPE_UINT, 33},
        {"mkpct of 0", I(5), VDB_OPFMATH_MKPCT, I(0), VDB_COLTYPE_UINT, 0},
        {"mkpct unsigned", U(0xFFFFFFFF), VDB_OPFMATH_MKPCT, U(0xFFFFFFFF), VDB_COLTYPE_UINT, 100},
        {"mkpct float", F(1), VDB_OPFMATH_MKPCT, F(3), VDB_COLTYPE_UINT, 33},
        {"mkpct negative", I(-1), VDB_OPFMATH_MKPCT, I(3), VDB_COLTYPE_UINT, 0},
        {"mkpct too large", F(1e30f), VDB_OPFMATH_MKPCT, F(1), VDB_COLTYPE_UINT, 0xFFFFFFFF},
        {"-0.0 EQ 0.0", F(-0.0f), VDB_OPRELAT_EQ, F(0.0f), VDB_COLTYPE_UINT, 0},
        {"-0.0 NE 0.0", F(-0.0f), VDB_OPRELAT_NE, F(0.0f), VDB_COLTYPE_UINT, 1},
        {"-0.0 LT 0.0", F(-0.0f), VDB_OPRELAT_LT, F(0.0f), VDB_COLTYPE_UINT, 0},
        {"-0.0 GE 0.0", F(-0.0f), VDB_OPRELAT_GE, F(0.0f), VDB_COLTYPE_UINT, 1},
        {"NaN LT", F(kNaN), VDB_OPRELAT_LT, F(1), VDB_COLTYPE_UINT, 0},
        {"NaN GE", F(kNaN), VDB_OPRELAT_GE, F(kNaN), VDB_COLTYPE_UINT, 0},
        {"NaN EQ the same NaN", F(kNaN), VDB_OPRELAT_EQ, F(kNaN), VDB_COLTYPE_UINT, 1},
        {"signed LT", I(-1), VDB_OPRELAT_LT, I(1), VDB_COLTYPE_UINT, 1},
        {"unsigned LT", U(0xFFFFFFFF), VDB_OPRELAT_LT, U(1), VDB_COLTYPE_UINT, 0},
        {"text LT", T("abc"), VDB_OPRELAT_LT, T("abd"), VDB_COLTYPE_UINT, 1},
        {"text GT", T("b"), VDB_OPRELAT_GT, T("abc"), VDB_COLTYPE_UINT, 1},
        {"text EQ", T("abc"), VDB_OPRELAT_EQ, T("abc"), VDB_COLTYPE_UINT, 1},
        {"text against a number", T("abc"), VDB_OPRELAT_EQ, U(0x1234), VDB_COLTYPE_UINT, 0},
        {"signed in range", I(-1), VDB_OPRELAT_IR, Range(VDB_COLTYPE_RANGEINT, u32(-5), 5), VDB_COLTYPE_UINT,
         1},
        {"signed not in range", I(-6), VDB_OPRELAT_NR, Range(VDB_COLTYPE_RANGEINT, u32(-5), 5),
         VDB_COLTYPE_UINT, 1},
        {"unsigned range", U(0xFFFFFFFF), VDB_OPRELAT_IR, Range(VDB_COLTYPE_RANGEUINT, u32(-5), 5),
         VDB_COLTYPE_UINT, 0},
        {"float range bounds are unsigned", F(2.5f), VDB_OPRELAT_IR, Range(VDB_COLTYPE_RANGEFLOAT, 1, 3),
         VDB_COLTYPE_UINT, 1},
        {"NaN in range", F(kNaN), VDB_OPRELAT_IR, Range(VDB_COLTYPE_RANGEFLOAT, 1, 3), VDB_COLTYPE_UINT, 0},
        {"NaN not in range", F(kNaN), VDB_OPRELAT_NR, Range(VDB_COLTYPE_RANGEFLOAT, 1, 3), VDB_COLTYPE_UINT,
         0},
        {"-0.0 is true", F(-0.0f), VDB_OPLOGIC_AND, U(1), VDB_COLTYPE_UINT, 1},
        {"or", I(0), VDB_OPLOGIC_OR, I(2), VDB_COLTYPE_UINT, 1},
        {"xor", I(1), VDB_OPLOGIC_XOR, I(3), VDB_COLTYPE_UINT, 0},
        {"empty text is false", T(""), VDB_OPLOGIC_NOT, Null(), VDB_COLTYPE_UINT, 1},
        {"text is true", T("x"), VDB_OPLOGIC_AND, T("y"), VDB_COLTYPE_UINT, 1},
        {"none", I(-5), VDB_OP_NONE, Null(), VDB_COLTYPE_INT, u32(-5)},
        {"text arithmetic has no cell", T("a"), VDB_OPSMATH_ADD, T("b"), VDB_COLTYPE_UINT, 0},
        {"float bit operations have no cell", F(1), VDB_OPBMATH_OR, F(1), VDB_COLTYPE_UINT, 0},
        {"a range on the left has no cell", Range(VDB_COLTYPE_RANGEINT, 1, 1), VDB_OPRELAT_EQ, I(1),
         VDB_COLTYPE_UINT, 0},
    };
    for (const Case& c : cases) {
        const VDbExprNode_t n = Node(c.l, c.op, c.r);
        VDbExprValue_t res{};
        // Tables and rows can be null because no case refers to a column.
        _VDbExprTest(&n, &res, nullptr, nullptr);
        EXPECT_EQ(res.type, c.type) << c.name;
        EXPECT_EQ(res.d.uintData, c.bits) << c.name;
    }
}

// An absent filter must accept every row, both as a value of 1 and through the pass test. Binding
// relies on this when it reduces a tree to nothing.
TEST(ExprGrid, NullTreeIsTrue) {
    VDbExprValue_t res{};
    _VDbExprTest(nullptr, &res, nullptr, nullptr);
    EXPECT_EQ(res.d.uintData, 1u);
    EXPECT_TRUE(_VDbExprPasses(nullptr, nullptr, nullptr));
}

// One table of four columns for all the binding tests, and helpers that bind a tree and run it
// over the rows.
class ExprTest : public VDbTest {
  protected:
    static constexpr u32 A = FourCC('A', 'A', 'A', 'A');
    static constexpr u32 B = FourCC('B', 'B', 'B', 'B');
    // Signed and 8 bits wide, so a stored 200 reads back as -56.
    static constexpr u32 K = FourCC('K', 'K', 'K', 'K');  // signed
    static constexpr u32 TX = FourCC('T', 'E', 'X', 'T'); // 16 bytes of text
    VDbTable_t* t = nullptr;

    void SetUp() override {
        VDbTest::SetUp();
        // Four columns give positions 0 to 3, which makes 4 the first position out of range.
        t = MakeTable({Col(VDB_COLTYPE_UINT, A, 16), Col(VDB_COLTYPE_UINT, B, 16), Col(VDB_COLTYPE_INT, K, 8),
                       Col(VDB_COLTYPE_STRING, TX, 128)},
                      8);
    }
    // The table list has t as its single entry, so bound columns refer to table index 0. The
    // caller owns the result and frees it. Null together with no error means that the filter is
    // always true, and a failed bind can still return a tree that needs freeing.
    VDbExprNode_t* Bind(const VDbExprNode_t* n, VDbErrorE expect = VDB_ERROR_NONE) {
        VDbExprNode_t* out = nullptr;
        EXPECT_EQ(_VDbExprPrepare(n, &out, &t, 1, 0), expect);
        return out;
    }
    // One row number is given for each bound table, hence the address of the single value. A null
    // tree passes.
    bool Passes(const VDbExprNode_t* bound, u16 row) { return _VDbExprPasses(bound, &t, &row); }
    // Rows passing a filter, by their row numbers.
    std::string Matches(const VDbExprNode_t* bound) {
        // Character i stands for row i: "0101" means that rows 1 and 3 pass.
        std::string s;
        for (u16 r = 0; r < t->nextRow; ++r)
            s += Passes(bound, r) ? '1' : '0';
        return s;
    }
};

TEST_F(ExprTest, TextColumnComparesOverItsWidth) {
    for (const char* v : {"abc", "abcd", "ab", "abd"})
        ASSERT_EQ(Insert(t, {S(TX, v)}), VDB_ERROR_NONE);
    const VDbExprNode_t eq = Node(Column(kTbl, TX), VDB_OPRELAT_EQ, T("abc"));
    VDbExprNode_t* b = Bind(&eq);
    // "abcd" begins with the literal and "ab" is a beginning of it, yet neither counts as equal.
    EXPECT_EQ(Matches(b), "1000");
    _VDbExprFree(b);

    // The literal on the left is swapped to the right with the operator mirrored.
    char text[] = "abc";
    const VDbExprNode_t lt = Node(T(text), VDB_OPRELAT_LT, Column(kTbl, TX));
    b = Bind(&lt);
    ASSERT_NE(b, nullptr);
    // "abc" < column has become column > "abc", so rows 1 and 3, "abcd" and "abd", are the ones
    // that pass.
    EXPECT_EQ(b->operation, VDB_OPRELAT_GT);
    EXPECT_EQ(b->leftVal.type, VDB_COLTYPE_TABLECOLREF);
    ASSERT_EQ(b->rightVal.type, VDB_COLTYPE_STRING);
    EXPECT_NE(b->rightVal.d.stringData, text) << "the literal is copied";
    // Changing the caller's text after binding must not affect the bound tree.
    text[0] = 'z';
    EXPECT_EQ(Matches(b), "0101");
    _VDbExprFree(b);
}

TEST_F(ExprTest, SubExpressionComparesSigned) {
    for (auto [a, bv] : {std::pair{3u, 5u}, {5u, 3u}, {5u, 5u}})
        ASSERT_EQ(Insert(t, {N(A, a), N(B, bv)}), VDB_ERROR_NONE);
    VDbExprNode_t diff = Node(Column(kTbl, A), VDB_OPSMATH_SUB, Column(kTbl, B));
    // Both columns are unsigned, so 3 - 5 wraps to 0xFFFFFFFE; read as a signed integer that is -2
    // and below 0. The other rows give 2 and 0 and fail.
    const VDbExprNode_t lt = Node(Sub(VDB_COLTYPE_INTEXPR, &diff), VDB_OPRELAT_LT, I(0));
    VDbExprNode_t* b = Bind(&lt);
    EXPECT_EQ(Matches(b), "100");
    _VDbExprFree(b);

    // Float results convert to integers by truncation, saturating.
    VDbExprNode_t big = Node(F(5e9f), VDB_OP_NONE, Null());
    // 5e9 lies above the signed maximum of 2147483647 and must stop there, not wrap.
    const VDbExprNode_t sat = Node(Sub(VDB_COLTYPE_INTEXPR, &big), VDB_OPRELAT_EQ, I(INT32_MAX));
    VDbExprNode_t* s = Bind(&sat);
    // No column is read, so the row number makes no difference, and the table is in fact empty.
    EXPECT_TRUE(Passes(s, 0));
    _VDbExprFree(s);
    VDbExprNode_t neg = Node(F(-5.0f), VDB_OP_NONE, Null());
    // A negative float converted to unsigned stops at 0.
    const VDbExprNode_t uns = Node(Sub(VDB_COLTYPE_UINTEXPR, &neg), VDB_OPRELAT_EQ, U(0));
    s = Bind(&uns);
    EXPECT_TRUE(Passes(s, 0));
    _VDbExprFree(s);
}

TEST_F(ExprTest, BindingDropsWhatIsAlwaysTrue) {
    for (u32 k : {1u, 3u, 200u})
        ASSERT_EQ(Insert(t, {N(A, k), N(K, k)}), VDB_ERROR_NONE);
    VDbExprNode_t uGe0 = Node(Column(kTbl, A), VDB_OPRELAT_GE, I(0));
    // Bind has also checked that there was no error, so null here means the test was dropped and
    // not that binding failed.
    EXPECT_EQ(Bind(&uGe0), nullptr) << "an unsigned column is always >= 0";

    VDbExprNode_t uLt5 = Node(Column(kTbl, A), VDB_OPRELAT_LT, I(5));
    VDbExprNode_t* b = Bind(&uLt5);
    ASSERT_NE(b, nullptr);
    // The literal was built as a signed 5; binding gives it the type of the column it is compared
    // with.
    EXPECT_EQ(b->rightVal.type, VDB_COLTYPE_UINT) << "an integer literal against an unsigned column";
    _VDbExprFree(b);

    VDbExprNode_t kGe0 = Node(Column(kTbl, K), VDB_OPRELAT_GE, I(0));
    b = Bind(&kGe0);
    ASSERT_NE(b, nullptr) << "a signed column stays";
    EXPECT_EQ(Matches(b), "110"); // 200 is -56 in 8 signed bits
    _VDbExprFree(b);

    // The three rows hold 1, 3 and -56 in K, so this test passes for row 1 alone and gives "010"
    // in every case that keeps it.
    VDbExprNode_t kEq3 = Node(Column(kTbl, K), VDB_OPRELAT_EQ, I(3));
    // Constant and true when evaluated, but written as a node with no operation; binding does not
    // fold it away, as the last case shows.
    VDbExprNode_t one = Node(U(1), VDB_OP_NONE, Null());
    struct Case {
        const char* name;
        VDbExprNode_t tree;
        // True when the whole tree must fold to null. rootOp has a meaning only when it is false.
        bool isNull;
        VDbExprOpE rootOp;
    } cases[] = {
        {"AND with a true side is the other side",
         Node(Sub(VDB_COLTYPE_UINTEXPR, &kEq3), VDB_OPLOGIC_AND, Sub(VDB_COLTYPE_UINTEXPR, &uGe0)), false,
         VDB_OPRELAT_EQ},
        {"true AND true", Node(Sub(VDB_COLTYPE_UINTEXPR, &uGe0), VDB_OPLOGIC_AND, U(1)), true, VDB_OP_NONE},
        {"OR with a true side",
         Node(Sub(VDB_COLTYPE_UINTEXPR, &kEq3), VDB_OPLOGIC_OR, Sub(VDB_COLTYPE_UINTEXPR, &uGe0)), true,
         VDB_OP_NONE},
        {"OR with the literal 1", Node(U(1), VDB_OPLOGIC_OR, Sub(VDB_COLTYPE_UINTEXPR, &kEq3)), true,
         VDB_OP_NONE},
        {"a neutral test stays a node",
         Node(Sub(VDB_COLTYPE_UINTEXPR, &one), VDB_OPLOGIC_AND, Sub(VDB_COLTYPE_UINTEXPR, &kEq3)), false,
         VDB_OPLOGIC_AND},
    };
    for (const Case& c : cases) {
        // The cases share nodes such as uGe0 and kEq3, which works because binding leaves the
        // source tree untouched.
        b = Bind(&c.tree);
        EXPECT_EQ(b == nullptr, c.isNull) << c.name;
        if (b) {
            EXPECT_EQ(b->operation, c.rootOp) << c.name;
            EXPECT_EQ(Matches(b), "010") << c.name;
        }
        // Also runs for the cases that folded to null, so the free function must accept a null
        // tree.
        _VDbExprFree(b);
    }
}

TEST_F(ExprTest, BindingErrorsLeaveAFreeableTree) {
    // Placed on the left of each tree, so that it is already built, with its copied text, when the
    // right side fails.
    VDbExprNode_t ok = Node(Column(kTbl, TX), VDB_OPRELAT_EQ, T("abc"));
    struct Case {
        const char* name;
        VDbExprNode_t bad;
        VDbErrorE err;
    } cases[] = {
        {"unknown table", Node(Column(kTbl + 1, A), VDB_OPRELAT_EQ, I(1)), VDB_ERROR_TABLENOTEXISTS},
        {"unknown column", Node(Column(kTbl, FourCC('N', 'O', 'N', 'E')), VDB_OPRELAT_EQ, I(1)),
         VDB_ERROR_COLNOTEXISTS},
        {"position past the columns", Node(I(1), VDB_OPRELAT_EQ, Column(kTbl, 4)), VDB_ERROR_COLNOTEXISTS},
    };
    for (const Case& c : cases) {
        // Sub needs a pointer to a node that is not const, and c is const.
        VDbExprNode_t bad = c.bad;
        const VDbExprNode_t tree =
            Node(Sub(VDB_COLTYPE_UINTEXPR, &ok), VDB_OPLOGIC_AND, Sub(VDB_COLTYPE_UINTEXPR, &bad));
        VDbExprNode_t* b = Bind(&tree, c.err);
        // The partial tree is handed out on failure, and freeing it from the root also releases
        // the text copied for the left side.
        EXPECT_NE(b, nullptr) << c.name << ": what was built stays attached";
        _VDbExprFree(b);
    }
    const VDbExprNode_t tree = Node(Sub(VDB_COLTYPE_UINTEXPR, &ok), VDB_OPLOGIC_AND, I(1));
    VDbExprNode_t* b = nullptr;
    // The last argument marks a tree that comes from a file. A sub-expression is then refused
    // before anything is built, so b stays null, unlike in the cases above.
    EXPECT_EQ(_VDbExprPrepare(&tree, &b, &t, 1, 1), VDB_ERROR_BADARGUMENT) << "no sub-expressions from files";
    EXPECT_EQ(b, nullptr);

    g_mem.failAfter = 0; // the literal's copy
    b = Bind(&ok, VDB_ERROR_NOMEM);
    // The node exists although no counted allocation could succeed, so the copy of the literal is
    // the step that ran out of memory.
    EXPECT_NE(b, nullptr);
    // Switched back on so that the failure does not carry over into later tests.
    g_mem.failAfter = -1;
    _VDbExprFree(b);
}

// VDB_ROW_NONE stands for the missing side of an outer join: its numbers read as 0 and its text as
// empty, which is false.
TEST_F(ExprTest, NullRowOfAnOuterJoin) {
    ASSERT_EQ(Insert(t, {N(A, 7), S(TX, "abc")}), VDB_ERROR_NONE);
    struct Case {
        const char* name;
        VDbExprNode_t tree;
        bool pass;
    } cases[] = {
        {"numbers read 0", Node(Column(kTbl, A), VDB_OPRELAT_EQ, U(0)), true},
        {"text is false", Node(Column(kTbl, TX), VDB_OPLOGIC_AND, U(1)), false},
        {"not text is true", Node(Column(kTbl, TX), VDB_OPLOGIC_NOT, Null()), true},
    };
    for (const Case& c : cases) {
        VDbExprNode_t* b = Bind(&c.tree);
        EXPECT_EQ(Passes(b, VDB_ROW_NONE), c.pass) << c.name;
        // The real row holds 7 and "abc", so each result must turn around; this rules out a test
        // that gives the same answer for any row.
        EXPECT_NE(Passes(b, 0), c.pass) << c.name << " (a real row)";
        _VDbExprFree(b);
    }
}

TEST_F(ExprTest, CopyIsDeepAndFindsColumns) {
    ASSERT_EQ(Insert(t, {N(A, 1), N(B, 2), S(TX, "abc")}), VDB_ERROR_NONE);
    ASSERT_EQ(Insert(t, {N(A, 1), N(B, 2), S(TX, "xyz")}), VDB_ERROR_NONE);
    VDbExprNode_t text = Node(Column(kTbl, TX), VDB_OPRELAT_EQ, T("abc"));
    VDbExprNode_t lt = Node(Column(kTbl, A), VDB_OPRELAT_LT, Column(kTbl, B));
    const VDbExprNode_t tree =
        Node(Sub(VDB_COLTYPE_UINTEXPR, &text), VDB_OPLOGIC_AND, Sub(VDB_COLTYPE_UINTEXPR, &lt));
    VDbExprNode_t* b = Bind(&tree);
    VDbExprNode_t* c = nullptr;
    ASSERT_EQ(_VDbExprCopy(b, &c), VDB_ERROR_NONE);
    // Equal pointers would mean that both trees free the same text.
    EXPECT_NE(c->leftVal.d.expression->rightVal.d.stringData, b->leftVal.d.expression->rightVal.d.stringData);
    // The original goes first, so the copy is evaluated with nothing left of it.
    _VDbExprFree(b);
    // A < B holds in both rows, so the text test decides and keeps row 0.
    EXPECT_EQ(Matches(c), "10");

    // A bound tree stores resolved positions and not the four-letter references, so the search has
    // to be given positions too.
    const u32 colB = _VDbTblResolveColRef(t, B), colK = _VDbTblResolveColRef(t, K);
    EXPECT_EQ(_VDbExprFindTableCol(c, {0, colB}), 1);
    // K exists in the table but does not occur in the tree; the line after it asks for the right
    // column in the wrong table.
    EXPECT_EQ(_VDbExprFindTableCol(c, {0, colK}), 0);
    EXPECT_EQ(_VDbExprFindTableCol(c, {1, colB}), 0);

    VDbExprNode_t* d = nullptr;
    g_mem.failAfter = 0; // the text literal's copy
    EXPECT_EQ(_VDbExprCopy(c, &d), VDB_ERROR_NOMEM);
    // Unlike a failed bind, a failed copy leaves the output null, so the caller has nothing to
    // free.
    EXPECT_EQ(d, nullptr);
    g_mem.failAfter = -1;
    _VDbExprFree(c);
}

} // namespace
} // namespace vdbtest
