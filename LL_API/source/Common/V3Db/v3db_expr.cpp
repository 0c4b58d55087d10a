// Filter and value expressions: evaluation through the operation grid,
// binding to the tables of a search, copying and freeing.
#include <cmath>
#include <cstring>

#include "v3db_bitsP.h"
#include "VDbExt.h"

// Evaluates filter trees against the current rows of joined tables and turns caller-supplied trees
// into bound ones. _VDbExprPrepare copies a tree into pool nodes, replaces table and column
// references with positions in ppTables and ColDefList, and folds away conditions that hold for
// any row. _VDbExprTest then loads a node's operands, recursing into sub-expressions, and calls
// the grid cell picked by the operation's low half and the left operand's type. A null tree means
// true throughout. Bound trees own their nodes and copied literals until _VDbExprFree, and they
// fit only the table order they were bound with.
enum : u32 {
    VDB_EXPR_GRID_OPS = 28,
    VDB_EXPR_GRID_TYPES = 5,
    VDB_EXPR_SIZE_UNKNOWN = 0xFFFFFFFF,
};

// A text or binary column on a left outer join's null row.
static char s_vDbEmptyText[1];

// These types hold a child node in d.expression, so binding, copying, searching and freeing
// recurse on them.
static bool _VDbIsSubExpr(VDbColTypeE t) {
    return t >= VDB_COLTYPE_FIRST_EXPR && t <= VDB_COLTYPE_LAST_EXPR;
}
// Storage types are the ones with a column in the grid. _VDbExprTest indexes the grid by type
// after this check, so a type added to the range needs a grid column as well.
static bool _VDbIsStorage(VDbColTypeE t) {
    return t <= VDB_COLTYPE_LAST_STORAGETYPE;
}
// The high half of an operation is its class and the low half its grid row; this keeps the class
// for comparison with the VDB_OP..._MASK values.
static u32 _VDbOpClass(VDbExprOpE op) {
    return u32(op) & 0xFFFF0000u;
}

// ---------------------------------------------------------------------------
// Conversions written out so NaN and out-of-range values have fixed results.

static s32 _VDbFloatToInt(f32 f) {
    if (std::isnan(f)) return s32(0x80000000u);
    // 2147483647 has no exact f32 and rounds to 2147483648.0f, so the bound is tested with >=. The
    // next lower f32, 2147483520, still fits the cast below.
    if (f >= 2147483648.0f) return 0x7FFFFFFF;
    if (f <= -2147483648.0f) return s32(0x80000000u);
    return s32(f);
}

static u32 _VDbFloatToUInt(f32 f) {
    // NaN shares the overflow result here, while _VDbFloatToInt sends it to the minimum. A plain
    // cast of such values would be undefined behaviour.
    if (std::isnan(f) || f >= 4294967296.0f) return 0xFFFFFFFF;
    if (f <= 0.0f) return 0;
    return u32(f);
}

// ---------------------------------------------------------------------------
// The grid. A cell reads both operands as values of the left operand's type.

typedef void (*VDbExprOpFunc_t)(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res);

static void _VDbSetUInt(VDbExprValue_t* res, u32 v) {
    res->type = VDB_COLTYPE_UINT;
    res->d.rangeData = {v, 0};
}
static void _VDbSetInt(VDbExprValue_t* res, s32 v) {
    res->type = VDB_COLTYPE_INT;
    res->d.rangeData = {u32(v), 0};
}
static void _VDbSetFloat(VDbExprValue_t* res, f32 v) {
    res->type = VDB_COLTYPE_FLOAT;
    // The members of d share storage, so the words are cleared first and the float written last;
    // the other order would wipe the value.
    res->d.rangeData = {0, 0};
    res->d.floatData = v;
}

static void _VDbOpNone(const VDbExprValue_t* l, const VDbExprValue_t*, VDbExprValue_t* res) {
    // The left value passes through with its own type. A text or binary result is the operand's
    // pointer into a row or literal, not a copy, so it lives no longer than that storage.
    res->type = l->type;
    res->d = l->d;
}

static void _VDbOpFalse(const VDbExprValue_t*, const VDbExprValue_t*, VDbExprValue_t* res) {
    // Stands in the grid where an operation has no meaning for the left type, such as adding
    // texts; the node then yields unsigned 0 and counts as false.
    _VDbSetUInt(res, 0);
}

static bool _VDbRelat(u32 opIdx, s32 c) {
    // c is a three-way result of which only the sign counts. The labels are masked because the
    // cells pass the low half of the operation, not the full value.
    switch (opIdx) {
    case VDB_OPRELAT_LT & 0xFFFF:
        return c < 0;
    case VDB_OPRELAT_LE & 0xFFFF:
        return c <= 0;
    case VDB_OPRELAT_EQ & 0xFFFF:
        return c == 0;
    case VDB_OPRELAT_GT & 0xFFFF:
        return c > 0;
    case VDB_OPRELAT_GE & 0xFFFF:
        return c >= 0;
    default:
        return c != 0;
    }
}

// Text and binary compares need a text or binary right operand.
template <u32 OP>
static void _VDbOpRelatText(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    // A number on the right has no address to read from, so the answer is 0 for each relation, NE
    // included.
    if (!_VDbColIsPointer(r->type)) return _VDbSetUInt(res, 0);
    // _VDbExprTest has already cut l->size to the shorter operand. A 32-byte column against the
    // copied literal "abc" (size 4) compares up to four characters, so the literal's terminator
    // takes part and "abcd" does not match.
    _VDbSetUInt(res, _VDbRelat(OP, VDbStrncmp(l->d.stringData, r->d.stringData, l->size)));
}

template <u32 OP>
static void _VDbOpRelatBinary(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    if (!_VDbColIsPointer(r->type)) return _VDbSetUInt(res, 0);
    // With no bytes to compare the operands count as equal, without calling memcmp.
    const s32 c = l->size ? memcmp(l->d.binaryData, r->d.binaryData, l->size) : 0;
    _VDbSetUInt(res, _VDbRelat(OP, c));
}

template <typename T> static T _VDbNum(const VDbExprValue_t* v);
template <> s32 _VDbNum<s32>(const VDbExprValue_t* v) {
    return v->d.intData;
}
template <> u32 _VDbNum<u32>(const VDbExprValue_t* v) {
    return v->d.uintData;
}
template <> f32 _VDbNum<f32>(const VDbExprValue_t* v) {
    return v->d.floatData;
}

// Ordering compares by value; EQ and NE compare the 32-bit patterns.
template <typename T, u32 OP>
static void _VDbOpRelatNum(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    // The right operand is reinterpreted, not converted. A left unsigned 1 against a float literal
    // 1.0 (pattern 0x3F800000) is compared with 1065353216, so LT holds. Callers who mix types
    // need a typed sub-expression, which _VDbExprGetOperand converts.
    const T a = _VDbNum<T>(l), b = _VDbNum<T>(r);
    bool v;
    switch (OP) {
    case VDB_OPRELAT_LT & 0xFFFF:
        v = a < b;
        break;
    case VDB_OPRELAT_LE & 0xFFFF:
        v = a <= b;
        break;
    case VDB_OPRELAT_GT & 0xFFFF:
        v = a > b;
        break;
    case VDB_OPRELAT_GE & 0xFFFF:
        v = a >= b;
        break;
    case VDB_OPRELAT_EQ & 0xFFFF:
        // For floats this makes -0.0 and 0.0 unequal, although LE and GE both hold for them, and
        // makes a NaN equal to another with the same pattern.
        v = l->d.uintData == r->d.uintData;
        break;
    default:
        v = l->d.uintData != r->d.uintData;
        break;
    }
    _VDbSetUInt(res, v);
}

// Range bounds: signed, unsigned, or unsigned words converted to float.
template <typename T> static T _VDbBound(u32 w) {
    return T(w);
}
template <> s32 _VDbBound<s32>(u32 w) {
    return s32(w);
}

template <typename T, bool INSIDE>
static void _VDbOpRange(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    const T v = _VDbNum<T>(l);
    // Both bounds sit in the one right operand and belong to the range. For a float column the
    // words 10 and 20 become 10.0 and 20.0, so 20.0 is inside and 20.5 outside; for a signed one
    // the word 0xFFFFFFFB is -5.
    const T lo = _VDbBound<T>(r->d.rangeData.low), hi = _VDbBound<T>(r->d.rangeData.high);
    // A NaN fails each of these comparisons, so it is neither inside nor outside.
    _VDbSetUInt(res, INSIDE ? (lo <= v && v <= hi) : (v < lo || v > hi));
}

// Truth of an operand: text is true when it has a first character.
static bool _VDbTruth(const VDbExprValue_t* v) {
    if (v->type == VDB_COLTYPE_STRING) return v->d.stringData && v->d.stringData[0] != 0;
    // Matters for right operands only: the logic rows of the grid send a binary left operand to
    // _VDbOpFalse.
    if (v->type == VDB_COLTYPE_BINARY) return v->d.binaryData != nullptr;
    return v->d.uintData != 0;
}

template <u32 OP>
static void _VDbOpLogic(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    const bool a = _VDbTruth(l);
    bool v;
    switch (OP) {
    case VDB_OPLOGIC_AND & 0xFFFF:
        // Both operands were loaded before the cell ran, so the short circuit saves just the truth
        // test. A sub-expression on the right has been evaluated either way.
        v = a && _VDbTruth(r);
        break;
    case VDB_OPLOGIC_OR & 0xFFFF:
        v = a || _VDbTruth(r);
        break;
    case VDB_OPLOGIC_XOR & 0xFFFF:
        v = a != _VDbTruth(r);
        break;
    default:
        v = !a;
        break;
    }
    _VDbSetUInt(res, v);
}

template <typename T> static void _VDbSetNum(VDbExprValue_t* res, T v);
template <> void _VDbSetNum<s32>(VDbExprValue_t* res, s32 v) {
    _VDbSetInt(res, v);
}
template <> void _VDbSetNum<u32>(VDbExprValue_t* res, u32 v) {
    _VDbSetUInt(res, v);
}
template <> void _VDbSetNum<f32>(VDbExprValue_t* res, f32 v) {
    _VDbSetFloat(res, v);
}

// 32-bit wrapping arithmetic on integers.
static s32 _VDbWrap(u32 v) {
    return s32(v);
}
template <typename T> static T _VDbAdd(T a, T b) {
    return a + b;
}
template <> s32 _VDbAdd<s32>(s32 a, s32 b) {
    // Signed overflow is undefined in C++, so the sum is formed in u32 and reinterpreted:
    // 2147483647 + 1 gives -2147483648. Subtraction and multiplication go the same way.
    return _VDbWrap(u32(a) + u32(b));
}
template <typename T> static T _VDbSub(T a, T b) {
    return a - b;
}
template <> s32 _VDbSub<s32>(s32 a, s32 b) {
    return _VDbWrap(u32(a) - u32(b));
}
template <typename T> static T _VDbMul(T a, T b) {
    return a * b;
}
template <> s32 _VDbMul<s32>(s32 a, s32 b) {
    return _VDbWrap(u32(a) * u32(b));
}
template <typename T> static T _VDbDiv(T a, T b) {
    // A zero divisor yields zero, so a row that holds one cannot trap an integer division or bring
    // an infinity into a float result.
    return b == T(0) ? T(0) : a / b;
}
template <> s32 _VDbDiv<s32>(s32 a, s32 b) {
    if (b == 0) return 0;
    if (b == -1) return _VDbWrap(0u - u32(a)); // -2147483648 / -1 wraps instead of trapping
    return a / b;
}
template <typename T> static T _VDbPct(T a, T b) {
    // Multiplying before dividing keeps small integer percentages: 50 percent of 7 is 350 / 100 =
    // 3, whereas 50 / 100 would already be 0.
    return _VDbMul(a, b) / T(100);
}

template <typename T, u32 OP>
static void _VDbOpArith(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    const T a = _VDbNum<T>(l), b = _VDbNum<T>(r);
    T v;
    switch (OP) {
    case VDB_OPSMATH_ADD & 0xFFFF:
        v = _VDbAdd(a, b);
        break;
    case VDB_OPSMATH_SUB & 0xFFFF:
        v = _VDbSub(a, b);
        break;
    case VDB_OPSMATH_DIV & 0xFFFF:
        v = _VDbDiv(a, b);
        break;
    case VDB_OPSMATH_MUL & 0xFFFF:
        v = _VDbMul(a, b);
        break;
    case VDB_OPSMATH_PCT & 0xFFFF:
        v = _VDbPct(a, b);
        break;
    case VDB_OPSMATH_MINOF & 0xFFFF:
        // When either float is a NaN the comparison fails and the right operand is taken, here and
        // in the maximum below.
        v = a < b ? a : b;
        break;
    default:
        v = a > b ? a : b;
        break;
    }
    _VDbSetNum<T>(res, v);
}

template <u32 OP>
static void _VDbOpBits(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    // Signed operands are taken as raw patterns and the result is unsigned, so the complement of a
    // signed 0 comes out as 4294967295, not -1.
    const u32 a = l->d.uintData, b = r->d.uintData;
    switch (OP) {
    case VDB_OPBMATH_AND & 0xFFFF:
        return _VDbSetUInt(res, a & b);
    case VDB_OPBMATH_OR & 0xFFFF:
        return _VDbSetUInt(res, a | b);
    case VDB_OPBMATH_XOR & 0xFFFF:
        return _VDbSetUInt(res, a ^ b);
    default:
        return _VDbSetUInt(res, ~a);
    }
}

template <typename T>
static void _VDbOpFDiv(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    const T b = _VDbNum<T>(r);
    // Unlike the arithmetic division, integers are converted first and the result is a float: 7
    // and 2 give 3.5, where VDB_OPSMATH_DIV gives 3.
    _VDbSetFloat(res, b == T(0) ? 0.0f : f32(_VDbNum<T>(l)) / f32(b));
}

static void _VDbOpRound(const VDbExprValue_t* l, const VDbExprValue_t*, VDbExprValue_t* res) {
    const f32 sum = l->d.floatData + 0.5f;
    _VDbSetInt(res, _VDbFloatToInt(sum));
}

static void _VDbOpSqrt(const VDbExprValue_t* l, const VDbExprValue_t*, VDbExprValue_t* res) {
    // A negative operand gives NaN. If the node sits under an integer sub-expression,
    // _VDbFloatToInt then turns that into -2147483648.
    _VDbSetFloat(res, std::sqrt(l->d.floatData));
}

template <typename T>
static void _VDbOpMkPct(const VDbExprValue_t* l, const VDbExprValue_t* r, VDbExprValue_t* res) {
    const T b = _VDbNum<T>(r);
    if (b == T(0)) return _VDbSetUInt(res, 0);
    // Scaling as a float keeps large integers from wrapping. 3 of 8 gives 300.0 / 8 = 37.5, which
    // is cut to 37; a negative quotient ends as 0 in _VDbFloatToUInt.
    const f32 scaled = 100.0f * f32(_VDbNum<T>(l));
    _VDbSetUInt(res, _VDbFloatToUInt(scaled / f32(b)));
}

// One grid row per operation: text, binary, integer, unsigned, float.
#define VDB_ROW_NONE_ALL                                                                                     \
    { _VDbOpNone, _VDbOpNone, _VDbOpNone, _VDbOpNone, _VDbOpNone }
// The mask must match the one on the case labels inside the cells. An unmasked operation would
// miss the labels and fall into their default branch.
#define VDB_ROW_ORDER(op)                                                                                    \
    {                                                                                                        \
        _VDbOpRelatText<op & 0xFFFF>, _VDbOpRelatBinary<op & 0xFFFF>, _VDbOpRelatNum<s32, op & 0xFFFF>,      \
            _VDbOpRelatNum<u32, op & 0xFFFF>, _VDbOpRelatNum<f32, op & 0xFFFF>                               \
    }
#define VDB_ROW_RANGE(in)                                                                                    \
    { _VDbOpFalse, _VDbOpFalse, _VDbOpRange<s32, in>, _VDbOpRange<u32, in>, _VDbOpRange<f32, in> }
#define VDB_ROW_LOGIC(op)                                                                                    \
    {                                                                                                        \
        _VDbOpLogic<op & 0xFFFF>, _VDbOpFalse, _VDbOpLogic<op & 0xFFFF>, _VDbOpLogic<op & 0xFFFF>,           \
            _VDbOpLogic<op & 0xFFFF>                                                                         \
    }
#define VDB_ROW_ARITH(op)                                                                                    \
    {                                                                                                        \
        _VDbOpFalse, _VDbOpFalse, _VDbOpArith<s32, op & 0xFFFF>, _VDbOpArith<u32, op & 0xFFFF>,              \
            _VDbOpArith<f32, op & 0xFFFF>                                                                    \
    }
#define VDB_ROW_BITS(op)                                                                                     \
    { _VDbOpFalse, _VDbOpFalse, _VDbOpBits<op & 0xFFFF>, _VDbOpBits<op & 0xFFFF>, _VDbOpFalse }
#define VDB_ROW_FLOAT(fn)                                                                                    \
    { _VDbOpFalse, _VDbOpFalse, _VDbOpFalse, _VDbOpFalse, fn }

// The row number is the low half of the operation, so rows must stay in the order of those values,
// and the columns in the order of the storage types. A new operation needs its row here and a
// higher VDB_EXPR_GRID_OPS, or the bounds check in _VDbExprTest turns it into 0.
static const VDbExprOpFunc_t _vDbExprGrid[VDB_EXPR_GRID_OPS][VDB_EXPR_GRID_TYPES] = {
    VDB_ROW_NONE_ALL,
    VDB_ROW_ORDER(VDB_OPRELAT_LT),
    VDB_ROW_ORDER(VDB_OPRELAT_LE),
    VDB_ROW_ORDER(VDB_OPRELAT_EQ),
    VDB_ROW_ORDER(VDB_OPRELAT_GT),
    VDB_ROW_ORDER(VDB_OPRELAT_GE),
    VDB_ROW_ORDER(VDB_OPRELAT_NE),
    VDB_ROW_RANGE(true),
    VDB_ROW_RANGE(false),
    VDB_ROW_LOGIC(VDB_OPLOGIC_AND),
    VDB_ROW_LOGIC(VDB_OPLOGIC_OR),
    VDB_ROW_LOGIC(VDB_OPLOGIC_XOR),
    VDB_ROW_LOGIC(VDB_OPLOGIC_NOT),
    VDB_ROW_ARITH(VDB_OPSMATH_ADD),
    VDB_ROW_ARITH(VDB_OPSMATH_SUB),
    VDB_ROW_ARITH(VDB_OPSMATH_DIV),
    VDB_ROW_ARITH(VDB_OPSMATH_MUL),
    VDB_ROW_ARITH(VDB_OPSMATH_PCT),
    VDB_ROW_ARITH(VDB_OPSMATH_MINOF),
    VDB_ROW_ARITH(VDB_OPSMATH_MAXOF),
    VDB_ROW_BITS(VDB_OPBMATH_AND),
    VDB_ROW_BITS(VDB_OPBMATH_OR),
    VDB_ROW_BITS(VDB_OPBMATH_XOR),
    VDB_ROW_BITS(VDB_OPBMATH_NOT),
    {_VDbOpFalse, _VDbOpFalse, _VDbOpFDiv<s32>, _VDbOpFDiv<u32>, _VDbOpArith<f32, VDB_OPSMATH_DIV & 0xFFFF>},
    VDB_ROW_FLOAT(_VDbOpRound),
    VDB_ROW_FLOAT(_VDbOpSqrt),
    {_VDbOpFalse, _VDbOpFalse, _VDbOpMkPct<s32>, _VDbOpMkPct<u32>, _VDbOpMkPct<f32>},
};

// ---------------------------------------------------------------------------
// Evaluation

static void _VDbExprGetOperand(const VDbExprValue_t* pOp, VDbExprValue_t* w, VDbTable_t* const* ppTables,
                               const u16* rowNums) {
    // The unknown size is the largest u32, so it never wins when _VDbExprTest takes the shorter of
    // two lengths.
    w->size = VDB_EXPR_SIZE_UNKNOWN;
    w->d.rangeData = {0, 0};
    switch (pOp->type) {
    case VDB_COLTYPE_TABLECOLREF: {
        // In a bound tree this is a position in ppTables and rowNums, put there by
        // _VDbExprBindColumn, and no longer the caller's table reference.
        const u32 t = pOp->d.tableColRef.tableRef;
        const VDbTable_t* pTable = ppTables[t];
        const VDbColDef_t* pDef = &pTable->ColDefList[pOp->d.tableColRef.colRef];
        w->type = pDef->eType;
        const u16 row = rowNums[t];
        if (_VDbColIsPointer(pDef->eType)) {
            if (row == VDB_ROW_NONE) {
                // The null row gives a real pointer to an empty text, so cells can read through
                // it. Numeric columns keep the zero stored above.
                w->d.stringData = s_vDbEmptyText;
                w->size = 0;
            } else {
                // Column offsets and sizes are in bits, hence the divisions. The operand points
                // into the row itself, so the row must stay in place while the result is used.
                w->d.binaryData = _VDbTblRow(pTable, row) + pDef->_offset / 8;
                w->size = pDef->size / 8;
            }
        } else if (row != VDB_ROW_NONE) {
            w->d.uintData = _VDbBitsGet(_VDbTblRow(pTable, row), pDef->_offset, pDef->size,
                                        pDef->eType == VDB_COLTYPE_INT);
        }
        break;
    }
    case VDB_COLTYPE_INTEXPR:
    case VDB_COLTYPE_UINTEXPR:
    case VDB_COLTYPE_FLOATEXPR: {
        VDbExprValue_t sub;
        // The child decides its own result type; the parent's type then says how that is
        // converted. A signed -1 becomes 4294967295 under UINTEXPR and -1.0 under FLOATEXPR, while
        // floats go through the clamping helpers to become integers.
        _VDbExprTest(pOp->d.expression, &sub, ppTables, rowNums);
        if (pOp->type == VDB_COLTYPE_INTEXPR) {
            w->type = VDB_COLTYPE_INT;
            w->d.intData = sub.type == VDB_COLTYPE_FLOAT ? _VDbFloatToInt(sub.d.floatData) : sub.d.intData;
        } else if (pOp->type == VDB_COLTYPE_UINTEXPR) {
            w->type = VDB_COLTYPE_UINT;
            w->d.uintData = sub.type == VDB_COLTYPE_FLOAT ? _VDbFloatToUInt(sub.d.floatData) : sub.d.uintData;
        } else {
            w->type = VDB_COLTYPE_FLOAT;
            w->d.floatData = sub.type == VDB_COLTYPE_INT    ? f32(sub.d.intData)
                             : sub.type == VDB_COLTYPE_UINT ? f32(sub.d.uintData)
                                                            : sub.d.floatData;
        }
        break;
    }
    case VDB_COLTYPE_STRING:
    case VDB_COLTYPE_BINARY:
        w->type = pOp->type;
        w->size = pOp->size;
        w->d = pOp->d;
        break;
    default:
        w->type = pOp->type;
        w->d = pOp->d;
        break;
    }
}

void _VDbExprTest(const VDbExprNode_t* pExpr, VDbExprValue_t* pResult, VDbTable_t* const* ppTables,
                  const u16* rowNums) {
    // An absent filter accepts the row. _VDbExprPrepare relies on this when it answers null for a
    // condition that always holds.
    if (!pExpr) return _VDbSetUInt(pResult, 1);
    // The grid cells fill in type and value only, so the size is settled here.
    pResult->size = 0;
    VDbExprValue_t l, r;
    _VDbExprGetOperand(&pExpr->leftVal, &l, ppTables, rowNums);
    // A text literal on the left carries no length: its terminator ends it.
    if (pExpr->leftVal.type == VDB_COLTYPE_STRING) l.size = VDB_EXPR_SIZE_UNKNOWN;
    if (pExpr->operation != VDB_OP_NONE) {
        // The right operand is loaded even for operations that ignore it, such as NOT, so it must
        // hold a readable value, with any column reference bound.
        _VDbExprGetOperand(&pExpr->rightVal, &r, ppTables, rowNums);
        // Both text and binary cells compare l->size units, so cutting it to the shorter operand
        // keeps them from reading past the end of the right one.
        if (_VDbColIsPointer(r.type) && r.size < l.size) l.size = r.size;
    } else {
        r.type = VDB_COLTYPE_NULL;
        r.size = 0;
        r.d.rangeData = {0, 0};
    }
    const u32 opIdx = u32(pExpr->operation) & 0xFFFF;
    // Both grid indexes are checked here, since the cell is called without a further test. An
    // operation outside the table or a left type without a column yields 0.
    if (opIdx >= VDB_EXPR_GRID_OPS || !_VDbIsStorage(l.type)) return _VDbSetUInt(pResult, 0);
    _vDbExprGrid[opIdx][l.type](&l, &r, pResult);
}

bool _VDbExprPasses(const VDbExprNode_t* pExpr, VDbTable_t* const* ppTables, const u16* rowNums) {
    VDbExprValue_t res;
    _VDbExprTest(pExpr, &res, ppTables, rowNums);
    // The 32-bit pattern is tested whatever type the result has; comparisons and logic leave 0 or
    // 1 there.
    return res.d.uintData != 0;
}

// ---------------------------------------------------------------------------
// Binding, copying and freeing

VDbErrorE _VDbExprNewNode(VDbExprNode_t** ppNode) {
    void* pBlock = nullptr;
    if (__VDbMemPoolAlloc(&_vDbGlobalExprPool, &pBlock) != VDB_ERROR_NONE) return VDB_ERROR_NOMEM;
    VDbExprNode_t* pNode = static_cast<VDbExprNode_t*>(pBlock);
    memset(pNode, 0, sizeof(*pNode));
    // Neither default type owns memory, so a node can go to _VDbExprFree before its operands have
    // been filled in.
    pNode->leftVal.type = VDB_COLTYPE_UINT;
    pNode->rightVal.type = VDB_COLTYPE_NULL;
    *ppNode = pNode;
    return VDB_ERROR_NONE;
}

// Copies a text or binary literal into a block of the engine's memory.
VDbErrorE _VDbExprCopyLiteral(const VDbExprValue_t* pSrc, VDbExprValue_t* pDst) {
    const bool text = pSrc->type == VDB_COLTYPE_STRING;
    // A text is measured up to its terminator and the caller's size is ignored; "abc" is stored
    // with size 4. A binary value has no terminator, so its size must be right.
    const u32 size = text ? u32(strlen(pSrc->d.stringData)) + 1 : pSrc->size;
    void* pMem = nullptr;
    if (VDbExtMemAlloc(_vDbGlobalMemoryHeapID, size ? size : 1, &pMem) != VDB_ERROR_NONE)
        return VDB_ERROR_NOMEM;
    if (size) memcpy(pMem, pSrc->d.binaryData, size);
    pDst->type = pSrc->type;
    pDst->size = size;
    pDst->d.rangeData = {0, 0};
    pDst->d.binaryData = static_cast<u8*>(pMem);
    return VDB_ERROR_NONE;
}

static void _VDbExprFreeOperand(VDbExprValue_t* pVal) {
    // A sub-expression goes back to the node pool and a literal to the heap it was copied into.
    // Column references and numbers own nothing.
    if (_VDbIsSubExpr(pVal->type))
        _VDbExprFree(pVal->d.expression);
    else if (_VDbColIsPointer(pVal->type) && pVal->d.binaryData)
        VDbExtMemFree(_vDbGlobalMemoryHeapID, pVal->d.binaryData, pVal->size);
    // The operand is left as a plain number, so freeing it a second time finds nothing to release.
    pVal->type = VDB_COLTYPE_UINT;
    pVal->d.rangeData = {0, 0};
}

void _VDbExprFree(VDbExprNode_t* pExprTree) {
    if (!pExprTree) return;
    _VDbExprFreeOperand(&pExprTree->leftVal);
    // Without an operation the right operand is not owned: _VDbExprCopy duplicates it bit for bit,
    // and freeing it here could release the source's memory.
    if (pExprTree->operation != VDB_OP_NONE) _VDbExprFreeOperand(&pExprTree->rightVal);
    __VDbMemPoolFree(&_vDbGlobalExprPool, pExprTree);
}

static void _VDbSetTrueLiteral(VDbExprValue_t* pVal) {
    pVal->type = VDB_COLTYPE_UINT;
    pVal->size = 0;
    pVal->d.rangeData = {1, 0};
}

VDbErrorE _VDbExprBindColumn(const VDbExprValue_t* pSrc, VDbExprValue_t* pDst, VDbTable_t* const* ppTables,
                             u32 tblCount) {
    u32 t = 0;
    // If two tables carry the same reference, the first one in ppTables is used.
    while (t < tblCount && ppTables[t]->tableRef != pSrc->d.tableColRef.tableRef)
        ++t;
    if (t == tblCount) return VDB_ERROR_TABLENOTEXISTS;
    const u8 col = _VDbTblResolveColRef(ppTables[t], pSrc->d.tableColRef.colRef);
    if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
    pDst->type = VDB_COLTYPE_TABLECOLREF;
    // From here on the reference means positions, so a bound tree must not be bound again: the
    // search above would take the position for a table reference.
    pDst->d.tableColRef = {t, col};
    return VDB_ERROR_NONE;
}

// Binds one operand; *pbTrue tells an operand that is always true (a
// sub-expression that binds to nothing, or the integer literal 1).
static VDbErrorE _VDbExprBindOperand(const VDbExprValue_t* pSrc, VDbExprValue_t* pDst,
                                     VDbTable_t* const* ppTables, u32 tblCount, u8 bReadFromDisk,
                                     bool* pbTrue) {
    *pbTrue = false;
    switch (pSrc->type) {
    case VDB_COLTYPE_TABLECOLREF:
        return _VDbExprBindColumn(pSrc, pDst, ppTables, tblCount);
    case VDB_COLTYPE_INTEXPR:
    case VDB_COLTYPE_UINTEXPR:
    case VDB_COLTYPE_FLOATEXPR: {
        pDst->type = pSrc->type;
        // Type and null child are set before the recursion, so that a sub-tree which fails halfway
        // hangs from this node and is freed with it.
        pDst->d.rangeData = {0, 0};
        const VDbErrorE err =
            _VDbExprPrepare(pSrc->d.expression, &pDst->d.expression, ppTables, tblCount, bReadFromDisk);
        *pbTrue = err == VDB_ERROR_NONE && !pDst->d.expression;
        return err;
    }
    case VDB_COLTYPE_STRING:
    case VDB_COLTYPE_BINARY:
        return _VDbExprCopyLiteral(pSrc, pDst);
    default:
        pDst->type = pSrc->type;
        pDst->size = pSrc->size;
        pDst->d = pSrc->d;
        *pbTrue = (pSrc->type == VDB_COLTYPE_INT || pSrc->type == VDB_COLTYPE_UINT) && pSrc->d.uintData == 1;
        return VDB_ERROR_NONE;
    }
}

VDbExprOpE _VDbExprMirror(VDbExprOpE op) {
    // Gives the operation that keeps its meaning once the operands change sides: 5 < col becomes
    // col > 5. Equality and the symmetric logic operations come back unchanged.
    switch (op) {
    case VDB_OPRELAT_LT:
        return VDB_OPRELAT_GT;
    case VDB_OPRELAT_GT:
        return VDB_OPRELAT_LT;
    case VDB_OPRELAT_LE:
        return VDB_OPRELAT_GE;
    case VDB_OPRELAT_GE:
        return VDB_OPRELAT_LE;
    default:
        return op;
    }
}

VDbErrorE _VDbExprPrepare(const VDbExprNode_t* pOrigExpr, VDbExprNode_t** ppExpr, VDbTable_t* const* ppTables,
                          u32 tblCount, u8 bReadFromDisk) {
    *ppExpr = nullptr;
    if (!pOrigExpr) return VDB_ERROR_NONE;
    const VDbExprOpE op = pOrigExpr->operation;
    // A condition read from disk may hold columns and literals but no nested nodes, where the
    // stored value would have to be a pointer. This is refused before a node is allocated.
    if (bReadFromDisk && (_VDbIsSubExpr(pOrigExpr->leftVal.type) ||
                          (op != VDB_OP_NONE && _VDbIsSubExpr(pOrigExpr->rightVal.type))))
        return VDB_ERROR_BADARGUMENT;
    VDbExprNode_t* pNode;
    if (_VDbExprNewNode(&pNode) != VDB_ERROR_NONE) return VDB_ERROR_NOMEM;
    pNode->operation = op;
    *ppExpr = pNode; // whatever is built stays attached for the caller to free

    // Without an operation the right side is not bound and its flag keeps this start value, so
    // later uses of rightTrue must check the operation first.
    bool leftTrue, rightTrue = true;
    VDbErrorE err = _VDbExprBindOperand(&pOrigExpr->leftVal, &pNode->leftVal, ppTables, tblCount,
                                        bReadFromDisk, &leftTrue);
    // The partly built node stays in *ppExpr on an error, so the caller has to free it even though
    // the call failed.
    if (err != VDB_ERROR_NONE) return err;
    if (op != VDB_OP_NONE) {
        err = _VDbExprBindOperand(&pOrigExpr->rightVal, &pNode->rightVal, ppTables, tblCount, bReadFromDisk,
                                  &rightTrue);
        if (err != VDB_ERROR_NONE) return err;
        const u32 cls = _VDbOpClass(op);
        // The grid takes its type from the left, so the column is moved there to let it decide how
        // the literal is read. Arithmetic keeps its order, because subtraction and division depend
        // on it.
        if (pNode->rightVal.type == VDB_COLTYPE_TABLECOLREF && _VDbIsStorage(pNode->leftVal.type) &&
            (cls == VDB_OPRELAT_MASK || cls == VDB_OPLOGIC_MASK)) {
            const VDbExprValue_t tmp = pNode->leftVal;
            pNode->leftVal = pNode->rightVal;
            pNode->rightVal = tmp;
            // The flags describe sides, so they must swap along with the operands, or the folding
            // below would drop the wrong one.
            const bool t = leftTrue;
            leftTrue = rightTrue;
            rightTrue = t;
            pNode->operation = _VDbExprMirror(op);
        }
    }

    if (op == VDB_OPLOGIC_AND && (leftTrue || rightTrue)) {
        VDbExprValue_t* pOther = leftTrue ? &pNode->rightVal : &pNode->leftVal;
        // Both sides always hold, so the whole condition does and is reported as null, which the
        // parent in turn treats as true.
        if (leftTrue && rightTrue) {
            _VDbExprFree(pNode);
            *ppExpr = nullptr;
            return VDB_ERROR_NONE;
        }
        // True AND X is just X, so the child takes the place of this node and evaluation saves a
        // level.
        if (_VDbIsSubExpr(pOther->type)) {
            *ppExpr = pOther->d.expression;
            pOther->type = VDB_COLTYPE_UINT; // the sub-tree now hangs from the parent
            _VDbExprFree(pNode);
            return VDB_ERROR_NONE;
        }
        // The other side is a column or literal that cannot stand as a tree by itself, so the node
        // remains, with 1 on the true side.
        _VDbSetTrueLiteral(leftTrue ? &pNode->leftVal : &pNode->rightVal);
    } else if (op == VDB_OPLOGIC_OR && (leftTrue || rightTrue)) {
        // One true side settles an OR, so the other side is dropped along with the columns it
        // refers to.
        _VDbExprFree(pNode);
        *ppExpr = nullptr;
        return VDB_ERROR_NONE;
    } else {
        // A sub-expression that bound to nothing has no node left; the literal 1 gives the operand
        // its value directly.
        if (leftTrue) _VDbSetTrueLiteral(&pNode->leftVal);
        if (rightTrue && op != VDB_OP_NONE) _VDbSetTrueLiteral(&pNode->rightVal);
    }

    // Unsigned columns: integer literals compare unsigned, and ">= 0" always holds.
    const VDbExprValue_t& l = pNode->leftVal;
    VDbExprValue_t& r = pNode->rightVal;
    if (op != VDB_OP_NONE && l.type == VDB_COLTYPE_TABLECOLREF && _VDbIsStorage(r.type) &&
        ppTables[l.d.tableColRef.tableRef]->ColDefList[l.d.tableColRef.colRef].eType == VDB_COLTYPE_UINT) {
        // Only the type changes, not the bits: a literal -1 is then compared as 4294967295.
        if (r.type == VDB_COLTYPE_INT) r.type = VDB_COLTYPE_UINT;
        // The mirrored operation is tested, so 0 <= col, turned into col >= 0 above, is also
        // dropped. Text and binary are excluded because their value is a pointer.
        if (pNode->operation == VDB_OPRELAT_GE && !_VDbColIsPointer(r.type) && r.d.uintData == 0) {
            _VDbExprFree(pNode);
            *ppExpr = nullptr;
        }
    }
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbExprCopy(const VDbExprNode_t* pOrigExpr, VDbExprNode_t** ppNewExpr) {
    *ppNewExpr = nullptr;
    if (!pOrigExpr) return VDB_ERROR_NONE;
    VDbExprNode_t* pNode;
    if (_VDbExprNewNode(&pNode) != VDB_ERROR_NONE) return VDB_ERROR_NOMEM;
    pNode->operation = pOrigExpr->operation;
    VDbErrorE err = VDB_ERROR_NONE;
    const VDbExprValue_t* src[2] = {&pOrigExpr->leftVal, &pOrigExpr->rightVal};
    VDbExprValue_t* dst[2] = {&pNode->leftVal, &pNode->rightVal};
    for (u32 i = 0; i < 2 && err == VDB_ERROR_NONE; ++i) {
        // The right operand is unused here and _VDbExprFree skips it, so a plain copy creates no
        // second owner.
        if (i == 1 && pOrigExpr->operation == VDB_OP_NONE) {
            *dst[1] = *src[1];
            break;
        }
        if (_VDbIsSubExpr(src[i]->type)) {
            dst[i]->type = src[i]->type;
            err = _VDbExprCopy(src[i]->d.expression, &dst[i]->d.expression);
        } else if (_VDbColIsPointer(src[i]->type)) {
            err = _VDbExprCopyLiteral(src[i], dst[i]);
        } else {
            *dst[i] = *src[i];
        }
    }
    if (err != VDB_ERROR_NONE) {
        // Both operands are in a state that can be freed at this point: copied, with a null child,
        // or still at the defaults from _VDbExprNewNode.
        _VDbExprFree(pNode);
        return err;
    }
    *ppNewExpr = pNode;
    return VDB_ERROR_NONE;
}

u8 _VDbExprFindTableCol(const VDbExprNode_t* pExpr, VDbTableColRef_t tableColRef) {
    if (!pExpr) return 0;
    const VDbExprValue_t* vals[2] = {&pExpr->leftVal, &pExpr->rightVal};
    // A leftover right value of a node without an operation must not count as a use of the column.
    const u32 n = pExpr->operation == VDB_OP_NONE ? 1 : 2;
    for (u32 i = 0; i < n; ++i) {
        const VDbExprValue_t* v = vals[i];
        // The numbers are compared as stored, so the caller must pass its own references for an
        // unbound tree and positions for a bound one.
        if (v->type == VDB_COLTYPE_TABLECOLREF && v->d.tableColRef.tableRef == tableColRef.tableRef &&
            v->d.tableColRef.colRef == tableColRef.colRef)
            return 1;
        if (_VDbIsSubExpr(v->type) && _VDbExprFindTableCol(v->d.expression, tableColRef)) return 1;
    }
    return 0;
}
