// Statement compiler: a recursive-descent parser that reads one statement
// straight into the engine's argument structures (column list, join list,
// filter tree, sort keys, destinations). Every word of the grammar is checked
// and the statement must end after its last construct: text outside the
// grammar answers VDB_ERROR_BADARGUMENT, and a full stack VDB_ERROR_NOMEM.
#include <cstring>
#include <initializer_list>

#include "V3DbStmtInt.h"

namespace {

// Parentheses nest at most this deep, so hostile text cannot exhaust the
// native stack (every other recursion takes an expression node).
constexpr u32 kMaxGroupDepth = 32;

// Entries are looked up by token type, so their order must follow the value placeholders: type 0
// is the placeholder 0x80 and type 9 is 0x89. The 0 bits of text and binary mean that the
// placeholder itself carries no size.
struct IntoKind {
    VDbColTypeE type;
    u32 bits;
};
// Destinations of the placeholders 0x80-0x89.
constexpr IntoKind kIntoKinds[] = {
    {VDB_COLTYPE_INT, 8},    {VDB_COLTYPE_INT, 16},   {VDB_COLTYPE_INT, 32},   {VDB_COLTYPE_UINT, 8},
    {VDB_COLTYPE_UINT, 16},  {VDB_COLTYPE_UINT, 32},  {VDB_COLTYPE_FLOAT, 32}, {VDB_COLTYPE_FLOAT, 64},
    {VDB_COLTYPE_STRING, 0}, {VDB_COLTYPE_BINARY, 0},
};

// The value placeholders sit at the start of the token enumeration, so one comparison is enough.
// It is also the bounds check for kIntoKinds: Into and Assignments index that table only after
// this test.
bool IsValuePlaceholder(V3DB_TOKEN_TYPE t) {
    return t <= TOKEN_BINARY_PARAM;
}
bool IsAggregate(V3DB_TOKEN_TYPE t) {
    return t >= TOKEN_FIRST_AGGREGATE && t <= TOKEN_LAST_AGGREGATE;
}

// Checks an operator that the caller passes as a plain number. The low 16 bits are its index, the
// high 16 its class, and both must agree: index 10 passes only with the class VDB_OPLOGIC_MASK,
// index 13 only with VDB_OPSMATH_MASK.
bool IsKnownOperator(u32 op) {
    const u32 idx = op & 0xFFFF;
    if (op == VDB_OP_NONE) return true;
    if (idx == 0 || idx > (VDB_OP_LAST & 0xFFFF)) return false;
    // The class bits must be the ones of the operation's grid row.
    const u32 cls = idx <= 8    ? VDB_OPRELAT_MASK
                    : idx <= 12 ? VDB_OPLOGIC_MASK
                    : idx <= 19 ? VDB_OPSMATH_MASK
                    : idx <= 23 ? VDB_OPBMATH_MASK
                                : VDB_OPFMATH_MASK;
    // The shifts clear the index and leave the class bits, so a valid index under a foreign class
    // is refused.
    return (op >> 16) << 16 == cls;
}

// The grammar methods return false once something fails, and their callers pass that straight up;
// the reason stays in err. Results go into info as the text is read, so after a failure info may
// hold half a statement. Lists are kept as a pointer to the first entry plus a count, which works
// only while the entries taken from a stack are consecutive.
struct Parser {
    V3DB_ParseInfo_t* info;
    V3DB_Lexer_t* lx;
    VDbErrorE err = VDB_ERROR_NONE;
    u32 depth = 0;

    // The first error wins. A caller may therefore add its own Fail() after a failed call without
    // turning an earlier VDB_ERROR_NOMEM into VDB_ERROR_BADARGUMENT. The result is false in each
    // case, so it can end a return expression.
    bool Fail(VDbErrorE e = VDB_ERROR_BADARGUMENT) {
        if (err == VDB_ERROR_NONE) err = e;
        return false;
    }

    // Reads the current token without lexing, so both entries of TokenList must be filled before
    // Statement() starts.
    V3DB_TOKEN_TYPE Peek() const { return lx->TokenList[0].Type; }

    // Tokens move field by field, as the lexer writes them: one wide load
    // over several fresh narrow stores would wait for them to reach the
    // cache, on every token.
    static void CopyToken(V3DB_Token_t* pTo, const V3DB_Token_t* pFrom) {
        pTo->Type = pFrom->Type;
        pTo->Data = pFrom->Data;
        pTo->pSource = pFrom->pSource;
        pTo->Pad = pFrom->Pad;
    }

    // One step: the look-ahead becomes the current token.
    void Advance() {
        CopyToken(&lx->TokenList[0], &lx->TokenList[1]);
        V3DB_Lexer_GetTokens(lx, 1);
    }

    // Returns a copy because Advance() overwrites the current entry. The token is consumed even if
    // the caller then rejects it, which does no harm as a rejection ends the parse.
    V3DB_Token_t Next() {
        V3DB_Token_t t;
        CopyToken(&t, &lx->TokenList[0]);
        Advance();
        return t;
    }

    // For optional words: without a match, neither the token position nor err changes, so the
    // caller can try the next alternative.
    bool Accept(V3DB_TOKEN_TYPE t) {
        if (Peek() != t) return false;
        Advance();
        return true;
    }

    // For required words: the same step as Accept, but a mismatch records an error.
    bool Expect(V3DB_TOKEN_TYPE t) { return Accept(t) || Fail(); }

    // Fetches the argument behind one placeholder, from the callback if there is one, else from
    // the variable argument list. Arguments carry no names, so they match only because each
    // placeholder fetches its own exactly once and in text order. Any change to the parsing order
    // changes which argument a placeholder gets.
    bool Arg(VDbStmtArgKindE kind, V3DB_TOKEN_TYPE placeholder, VDbStmtArg_u* out) {
        out->p = nullptr;
        const V3DB_ArgSource_t& a = info->args;
        // The callback sees the placeholder as its byte in the statement text: token type 2 is
        // passed as 0x82.
        if (a.pFunc) return a.pFunc(a.pCtx, kind, 0x80u + placeholder, out) || Fail();
        if (!a.pArgs) return Fail();
        // A reference, not a copy: each fetch has to move the caller's list on for the next
        // placeholder.
        va_list& va = *a.pArgs;
        switch (kind) {
        case VDB_STMTARG_INTO:
        case VDB_STMTARG_CURSOR:
        case VDB_STMTARG_EXPRESSION:
            out->p = va_arg(va, void*);
            break;
        case VDB_STMTARG_VALUE:
            // Variable arguments arrive promoted, so 8-bit and 16-bit integers are read as int and
            // a 32-bit float as double. Unsigned values are read as int too and later taken from
            // the union through u.
            if (placeholder <= TOKEN_UINT32_PARAM)
                out->i = va_arg(va, int);
            else if (placeholder <= TOKEN_FLOAT64_PARAM)
                out->f = va_arg(va, double);
            else
                out->p = va_arg(va, void*);
            break;
        default:
            out->u = va_arg(va, unsigned);
            break;
        }
        return true;
    }

    // Takes one entry of a shared compiler stack. A null result has already recorded
    // VDB_ERROR_NOMEM, so callers just return.
    template <class T> T* Take(VDbObjectStack_t* stack) {
        T* p = static_cast<T*>(_V3DBStackTake(stack, 1));
        if (!p) Fail(VDB_ERROR_NOMEM);
        return p;
    }

    // ---- names ---------------------------------------------------------

    // A four-character code, a 0x8C argument, or for an identifier "none".
    bool Name(u32* ref) {
        const V3DB_Token_t t = Next();
        switch (t.Type) {
        case TOKEN_STRING_IDENTIFIER: {
            if (t.Data.nStringSize != 4) return Fail(); // a compact byte of this type
            const u8* s = reinterpret_cast<const u8*>(t.pSource);
            *ref = FourCC(char(s[0]), char(s[1]), char(s[2]), char(s[3]));
            return true;
        }
        case TOKEN_REF32_PARAM: {
            VDbStmtArg_u a;
            if (!Arg(VDB_STMTARG_REF32, t.Type, &a)) return false;
            *ref = a.u;
            return true;
        }
        // VDB_LIST_END doubles as "no name". ColumnRef lets it through, so that a test or sort key
        // on it can drop out later, while TableName refuses it.
        case TOKEN_IDENTIFIER:
            *ref = VDB_LIST_END;
            return true;
        default:
            return Fail();
        }
    }

    // Table names must name something: the engine's lists end at 0xFFFFFFFF.
    bool TableName(u32* ref) { return Name(ref) && (*ref != VDB_LIST_END || Fail()); }

    // Has to list the same token types that Name() accepts, since Operand uses it to choose the
    // column path before consuming anything.
    bool IsNameStart(V3DB_TOKEN_TYPE t) const {
        return t == TOKEN_STRING_IDENTIFIER || t == TOKEN_REF32_PARAM || t == TOKEN_IDENTIFIER;
    }

    // Whether the first name is a table or a column shows only at the token after it. A lone name
    // is stored with VDB_LIST_END as its table, because in a select the columns come before "from"
    // and the table is not known yet; _V3DBFillPartialTableColRefs fills it in after the parse.
    bool ColumnRef(VDbTableColRef_t* ref) {
        u32 first;
        if (!Name(&first)) return false;
        if (!Accept(TOKEN_FIELD)) {
            *ref = {VDB_LIST_END, first};
            return true;
        }
        ref->tableRef = first;
        return Name(&ref->colRef);
    }

    // ---- lists ---------------------------------------------------------

    VDbColLiteral_t* NewColumn(u32 tableRef, u32 colRef, bool bWithInto) {
        VDbColLiteral_t* c = Take<VDbColLiteral_t>(&__V3DB_Compiler_SQLStack.ColLitStack);
        if (!c) return nullptr;
        *c = {};
        c->tableRef = tableRef;
        c->colRef = colRef;
        // Only the first column sets the start of the list; the rest are reached by index, up to
        // nCols.
        if (!info->columns) info->columns = c;
        info->nCols++;
        // The slot is taken together with the column, so intoType[i] belongs to columns[i]. Into()
        // and Assignments() find the slot by the column's index, so a list must not mix columns
        // with and without slots.
        if (bWithInto) {
            V3DB_IntoType_t* slot = Take<V3DB_IntoType_t>(&__V3DB_Compiler_SQLStack.ColIntoStack);
            if (!slot) return nullptr;
            *slot = {nullptr, VDB_COLTYPE_INVALID, 0};
            if (!info->intoType) info->intoType = slot;
        }
        return c;
    }

    // Closes the list with an entry whose two references are VDB_LIST_END. It counts in nCols: two
    // selected columns give nCols 3.
    bool EndColumns(bool bWithInto) { return NewColumn(VDB_LIST_END, VDB_LIST_END, bWithInto) != nullptr; }

    // Appends to the join list. Entry 0 is the base table, which has no join type and no
    // condition; the closing entry counts in nJoins as well.
    bool NewJoin(u32 tableRef, VDbJoinTypeE type, VDbExprNode_t* tree) {
        VDbJoinExpr_t* j = Take<VDbJoinExpr_t>(&__V3DB_Compiler_SQLStack.JoinStack);
        if (!j) return false;
        *j = {tableRef, type, tree};
        if (!info->joins) info->joins = j;
        info->nJoins++;
        return true;
    }

    // Builds the join list for statements that name their table without "from". They need it too,
    // since joins[0] supplies the table for columns and sort keys written without one.
    bool SingleTable(u32 tableRef) {
        return NewJoin(tableRef, VDB_JOINTYPE_INVALID, nullptr) &&
               NewJoin(VDB_LIST_END, VDB_JOINTYPE_INVALID, nullptr);
    }

    // Nodes lie in the order they are taken, not in tree order: for "a == 1 and b == 2" the tests
    // are nodes 0 and 1 and the "and" above them is node 2. The root is thus not the first entry,
    // and has to be reached through the pointer that Condition() hands back.
    VDbExprNode_t* NewNode() {
        VDbExprNode_t* n = Take<VDbExprNode_t>(&__V3DB_Compiler_SQLStack.ExpressionStack);
        if (!n) return nullptr;
        memset(n, 0, sizeof(*n));
        if (!info->Expressions) info->Expressions = n;
        info->nExpressions++;
        return n;
    }

    // Tells nodes made by this parse from those of a tree the caller passed in, by testing whether
    // the address falls within this statement's run of nodes.
    bool OwnNode(const VDbExprNode_t* n) const {
        return info->Expressions && n >= info->Expressions && n < info->Expressions + info->nExpressions;
    }

    // ---- destinations --------------------------------------------------

    // "into" and its placeholder, for the column just added.
    bool Into(VDbColLiteral_t* col) {
        const V3DB_Token_t t = Next();
        if (!IsValuePlaceholder(t.Type)) return Fail();
        VDbStmtArg_u a;
        if (!Arg(VDB_STMTARG_INTO, t.Type, &a)) return false;
        V3DB_IntoType_t& slot = info->intoType[col - info->columns];
        // The token type picks the destination's type and width: 0x84 is type 4, an unsigned
        // integer of 16 bits.
        slot = {a.p, kIntoKinds[t.Type].type, kIntoKinds[t.Type].bits};
        // Text and binary go straight into the caller's buffer.
        if (slot.Type == VDB_COLTYPE_STRING || slot.Type == VDB_COLTYPE_BINARY)
            col->uData.stringData = static_cast<char*>(a.p);
        return true;
    }

    // Reads a separated list and closes it. Without bIntoAllowed no slots are taken and "into" is
    // left unread, so it fails at whatever the caller expects next. The separator is the same
    // token type that means "and" in conditions.
    bool Columns(bool bIntoAllowed) {
        do {
            VDbTableColRef_t ref;
            if (!ColumnRef(&ref)) return false;
            VDbColLiteral_t* c = NewColumn(ref.tableRef, ref.colRef, bIntoAllowed);
            if (!c) return false;
            if (bIntoAllowed && Accept(TOKEN_INTO) && !Into(c)) return false;
        } while (Accept(TOKEN_AND_OP));
        return EndColumns(bIntoAllowed);
    }

    // Reads items of the form kind(column) into destination, or kind(*). Here "into" is required,
    // and each item must be an aggregate, so plain columns cannot be mixed in.
    bool Aggregates() {
        do {
            const V3DB_Token_t kind = Next();
            if (!IsAggregate(kind.Type) || !Expect(TOKEN_LPAREN)) return Fail();
            VDbTableColRef_t ref = {0, 1}; // count(*): the first table
            u32 marker = 0;
            if (!Accept(TOKEN_MUL)) {
                if (!ColumnRef(&ref)) return false;
                marker = 1;
            }
            if (!Expect(TOKEN_RPAREN) || !Expect(TOKEN_INTO)) return false;
            VDbColLiteral_t* c = NewColumn(ref.tableRef, ref.colRef, true);
            if (!c) return false;
            // The column entry is reused to describe the aggregate: uData holds 0 for "*" and 1
            // for a named column, _colIdx holds the token type of the aggregate.
            c->uData.uintData = marker;
            c->_colIdx = kind.Type;
            if (!Into(c)) return false;
        } while (Accept(TOKEN_AND_OP));
        info->sqlObject.eCommand = V3DB_SQL_AGGREGATE;
        return EndColumns(true);
    }

    // ---- conditions ----------------------------------------------------

    bool Operand(VDbExprValue_t* v) {
        const V3DB_TOKEN_TYPE t = Peek();
        // Must come before Next(): ColumnRef reads its own tokens, including the first name.
        if (IsNameStart(t)) {
            VDbTableColRef_t ref;
            if (!ColumnRef(&ref)) return false;
            v->type = VDB_COLTYPE_TABLECOLREF;
            v->d.tableColRef = ref;
            return true;
        }
        const V3DB_Token_t tok = Next();
        if (IsValuePlaceholder(t)) {
            VDbStmtArg_u a;
            if (!Arg(VDB_STMTARG_VALUE, t, &a)) return false;
            // The chain of <= tests relies on the token order: signed integers, unsigned integers,
            // floats, then text and binary. Narrow integers need no case of their own because they
            // arrive widened.
            if (t <= TOKEN_INT32_PARAM) {
                v->type = VDB_COLTYPE_INT;
                v->d.intData = a.i;
            } else if (t <= TOKEN_UINT32_PARAM) {
                v->type = VDB_COLTYPE_UINT;
                v->d.uintData = a.u;
            } else if (t <= TOKEN_FLOAT64_PARAM) {
                v->type = VDB_COLTYPE_FLOAT;
                // Expressions hold 32-bit floats, so a double argument is rounded here: 0.1
                // becomes the nearest f32.
                v->d.floatData = f32(a.f);
            } else {
                // Text and binary are kept by pointer, not copied, so the caller's buffer has to
                // stay valid while the expression is in use.
                if (!a.p) return Fail();
                v->type = t == TOKEN_STRING_PARAM ? VDB_COLTYPE_STRING : VDB_COLTYPE_BINARY;
                v->d.stringData = static_cast<char*>(a.p);
            }
            return true;
        }
        switch (t) {
        case TOKEN_INTCONSTANT:
            v->type = VDB_COLTYPE_INT;
            v->d.intData = tok.Data.intData;
            return true;
        case TOKEN_FLOATCONSTANT:
            v->type = VDB_COLTYPE_FLOAT;
            v->d.floatData = tok.Data.floatData;
            return true;
        case TOKEN_STRING_LITERAL:
            if (!tok.Data.stringData) return Fail();
            v->type = VDB_COLTYPE_STRING;
            v->d.stringData = tok.Data.stringData;
            return true;
        default:
            return Fail();
        }
    }

    // Allows one pair of parentheses around a value. In practice this serves the right-hand side,
    // because Term() has already taken a "(" at the start of a test as the opening of a group.
    bool Value(VDbExprValue_t* v) {
        if (!Accept(TOKEN_LPAREN)) return Operand(v);
        return Operand(v) && Expect(TOKEN_RPAREN);
    }

    bool Relop(VDbExprOpE* op) {
        const V3DB_Token_t t = Next();
        switch (t.Type) {
        case TOKEN_LT:
            *op = VDB_OPRELAT_LT;
            return true;
        case TOKEN_LE_OP:
            *op = VDB_OPRELAT_LE;
            return true;
        case TOKEN_GT:
            *op = VDB_OPRELAT_GT;
            return true;
        case TOKEN_GE_OP:
            *op = VDB_OPRELAT_GE;
            return true;
        case TOKEN_EQ_OP:
            *op = VDB_OPRELAT_EQ;
            return true;
        case TOKEN_NE_OP:
            *op = VDB_OPRELAT_NE;
            return true;
        case TOKEN_VAROPERATOR_PARAM: {
            VDbStmtArg_u a;
            if (!Arg(VDB_STMTARG_OPERATOR, t.Type, &a)) return false;
            // The number comes from the caller, so it is checked before the cast. This path admits
            // more than the six written comparisons: any operator that IsKnownOperator accepts
            // will do.
            if (!IsKnownOperator(a.u)) return Fail();
            *op = VDbExprOpE(a.u);
            return true;
        }
        default:
            return Fail();
        }
    }

    // True for a column reference whose column is "none".
    static bool DropsOut(const VDbExprValue_t& v) {
        return v.type == VDB_COLTYPE_TABLECOLREF && v.d.tableColRef.colRef == VDB_LIST_END;
    }

    // Reads one of three forms: a group in parentheses, a tree supplied by the caller, or a single
    // test. A group returns the inner node itself and adds none of its own.
    bool Term(VDbExprNode_t** out) {
        if (Accept(TOKEN_LPAREN)) {
            // With the limit at 32, the 32nd open parenthesis still passes and the 33rd fails. The
            // early return leaves depth raised, which does not matter since the parse is over.
            if (++depth > kMaxGroupDepth) return Fail();
            const bool ok = Condition(out) && Expect(TOKEN_RPAREN);
            --depth;
            return ok;
        }
        if (Peek() == TOKEN_EXPRESSION_PARAM) {
            const V3DB_Token_t t = Next();
            VDbStmtArg_u a;
            if (!Arg(VDB_STMTARG_EXPRESSION, t.Type, &a)) return false;
            // The caller's tree is linked in by pointer and not copied. It stays the caller's and
            // must outlive the use of this statement's filter.
            if (!a.p) return Fail();
            *out = static_cast<VDbExprNode_t*>(a.p);
            return true;
        }
        VDbExprNode_t* n = NewNode();
        // The order of these calls is the order of the text, and with it the order in which
        // arguments are fetched.
        if (!n || !Value(&n->leftVal) || !Relop(&n->operation) || !Value(&n->rightVal)) return false;
        // Tested only after both sides are read. A dropped test has then still consumed its
        // arguments, and later placeholders keep getting theirs.
        if (DropsOut(n->leftVal) || DropsOut(n->rightVal)) {
            // A test on no column drops out of the condition.
            n->leftVal = {VDB_COLTYPE_UINT, 0, {}};
            // The value 1 is neutral under "and": 1 AND x is x. Condition() changes it to 0 if the
            // test turns out to stand directly under an "or".
            n->leftVal.d.uintData = 1;
            n->rightVal = n->leftVal;
            n->operation = VDB_OP_NONE;
        }
        *out = n;
        return true;
    }

    // No precedence: a and b or c is a AND (b OR c).
    bool Condition(VDbExprNode_t** out) {
        VDbExprNode_t* left = nullptr;
        if (!Term(&left)) return false;
        const V3DB_TOKEN_TYPE t = Peek();
        if (t != TOKEN_AND_OP && t != TOKEN_OR_OP) {
            *out = left;
            return true;
        }
        // The rest of the condition is parsed by recursion and becomes the right child, so chains
        // lean to the right: "a or b and c" is a OR (b AND c). Parentheses are the way to group
        // differently.
        Advance();
        VDbExprNode_t* right = nullptr;
        if (!Condition(&right)) return false;
        VDbExprNode_t* n = NewNode();
        if (!n) return false;
        n->leftVal.type = VDB_COLTYPE_UINTEXPR;
        n->leftVal.d.expression = left;
        n->rightVal.type = VDB_COLTYPE_UINTEXPR;
        n->rightVal.d.expression = right;
        n->operation = t == TOKEN_AND_OP ? VDB_OPLOGIC_AND : VDB_OPLOGIC_OR;
        // Under "or" the neutral value is 0, as 1 OR x would hold for every row. The child's
        // operator is known only now, which is why Term() cannot choose the value. Since a group
        // returns its inner node, a dropped test in parentheses is found here too.
        if (t == TOKEN_OR_OP) {
            // A dropped test is neutral under "or" too. Caller trees stay untouched.
            for (VDbExprNode_t* child : {left, right})
                if (OwnNode(child) && child->operation == VDB_OP_NONE) child->leftVal.d.uintData = 0;
        }
        *out = n;
        return true;
    }

    // ---- clauses -------------------------------------------------------

    bool From() {
        // Reads the base table, then any number of inner or left outer joins. The first word that
        // starts no join ends the loop unread, so Where() or the end check sees it. One join gives
        // three entries: base table, joined table and closing entry.
        u32 table;
        if (!Expect(TOKEN_FROM) || !TableName(&table) || !NewJoin(table, VDB_JOINTYPE_INVALID, nullptr))
            return false;
        for (;;) {
            VDbJoinTypeE type;
            if (Accept(TOKEN_INNER)) {
                type = VDB_JOINTYPE_INNER;
            } else if (Accept(TOKEN_LEFT)) {
                if (!Expect(TOKEN_OUTER)) return false;
                type = VDB_JOINTYPE_LEFTOUTER;
            } else {
                break;
            }
            VDbExprNode_t* on = nullptr;
            if (!Expect(TOKEN_JOIN) || !TableName(&table) || !Expect(TOKEN_ON) || !Condition(&on))
                return false;
            // Conditions take no join entries, so the list stays in one piece.
            if (!NewJoin(table, type, on)) return false;
        }
        return NewJoin(VDB_LIST_END, VDB_JOINTYPE_INVALID, nullptr);
    }

    // The clause is optional: without "where" this succeeds and leaves pFilter as it was.
    bool Where() { return !Accept(TOKEN_WHERE) || Condition(&info->pFilter); }

    bool OrderBy() {
        if (!Expect(TOKEN_ORDER) || !Expect(TOKEN_BY)) return false;
        u32 n = 0;
        do {
            VDbTableColRef_t ref;
            if (!ColumnRef(&ref)) return false;
            VDbSortOrderE order = VDB_SORTORDER_ASCEND;
            if (Accept(TOKEN_DESCENDING)) {
                order = VDB_SORTORDER_DESCEND;
            } else if (Peek() == TOKEN_ORDER_PARAM) {
                const V3DB_Token_t t = Next();
                VDbStmtArg_u a;
                if (!Arg(VDB_STMTARG_ORDER, t.Type, &a)) return false;
                // The direction comes from the caller as a number and is range-checked before it
                // becomes an enumeration value.
                if (a.u >= VDB_SORTORDER_MAX) return Fail();
                order = VDbSortOrderE(a.u);
            } else {
                Accept(TOKEN_ASCENDING);
            }
            if (ref.colRef == VDB_LIST_END) continue; // a key on no column is not kept
            // One place is held back for the closing entry, so at most V3DB_MAX_SORTKEYS - 1 real
            // keys fit.
            if (n + 1 >= V3DB_MAX_SORTKEYS) return Fail();
            // Sort keys are completed here because _V3DBFillPartialTableColRefs does not visit
            // them. This needs joins[0], so OrderBy() may run only after From() or SingleTable().
            if (ref.tableRef == VDB_LIST_END) ref.tableRef = info->joins[0].tableRef;
            info->sortKeys[n++] = {ref.tableRef, ref.colRef, order, 0};
        } while (Accept(TOKEN_AND_OP));
        info->sortKeys[n] = {VDB_LIST_END, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0};
        // The closing entry is counted, so nSortKeys is at least 1 once an order clause was read,
        // even if all its keys dropped out. CursorDecl() relies on that.
        info->nSortKeys = n + 1;
        return true;
    }

    // ---- statements ----------------------------------------------------

    // What follows "select": aggregates, "into" a table, or columns.
    bool SelectRest(bool bDeclare) {
        V3DB_SQLObject_t& so = info->sqlObject;
        if (IsAggregate(Peek())) {
            // A declaration makes a cursor, never a single aggregate row.
            if (bDeclare) return Fail();
            return Aggregates() && From() && Where();
        }
        if (Accept(TOKEN_INTO)) {
            u32 first, second;
            if (!TableName(&first)) return false;
            // As with columns, the first name turns out to be a database only if a field separator
            // follows. With a single name destDb keeps its value, which may come from "uses".
            if (Accept(TOKEN_FIELD)) {
                if (!TableName(&second)) return false;
                so.destDb = first;
                so.destTbl = second;
            } else {
                so.destTbl = first;
            }
            if (Accept(TOKEN_MUL))
                info->bSelectStar = 1;
            else if (!Columns(false))
                return false;
            // CursorDecl() has set the command before coming here, so a cursor declaration that
            // also fills a table becomes the combined command.
            so.eCommand =
                so.eCommand == V3DB_SQL_CREATECURSOR ? V3DB_SQL_CREATETABLE_AND_CURSOR : V3DB_SQL_CREATETABLE;
            return From() && Where() && (Peek() != TOKEN_ORDER || OrderBy());
        }
        // No order clause is read on this path. For a cursor CursorDecl() reads it next; in a
        // plain select it is left over and fails the end check.
        return Columns(true) && From() && Where();
    }

    bool CursorDecl() {
        const V3DB_Token_t t = Next();
        VDbStmtArg_u a;
        if (!Arg(VDB_STMTARG_CURSOR, t.Type, &a)) return false;
        if (!a.p) return Fail();
        V3DB_SQLObject_t& so = info->sqlObject;
        so.uData.pCursor = static_cast<VDbExprCursor_t*>(a.p);
        if (Accept(TOKEN_FASTCURSOR))
            so.eCommand = V3DB_SQL_CREATEFASTCURSOR;
        else if (Accept(TOKEN_CURSOR))
            so.eCommand = V3DB_SQL_CREATECURSOR;
        else
            return Fail();
        if (!Expect(TOKEN_FOR) || !Expect(TOKEN_SELECT)) return false;
        // "*" takes no column entries: bSelectStar stands for them and columns stays unset.
        if (Accept(TOKEN_MUL)) {
            info->bSelectStar = 1;
            if (!From() || !Where()) return false;
        } else if (!SelectRest(true)) {
            return false;
        }
        // Sort keys already present mean that the "into" form in SelectRest() has read the clause.
        // A second one is then left unread and refused at the end of the statement.
        return info->nSortKeys != 0 || Peek() != TOKEN_ORDER || OrderBy();
    }

    // Reads the index argument, an optional "unique", the table, and optional filter and sort
    // keys. The table goes through SingleTable(), so the sort keys can be written without a table
    // name.
    bool IndexDecl() {
        const V3DB_Token_t t = Next();
        VDbStmtArg_u a;
        if (!Arg(VDB_STMTARG_INDEX, t.Type, &a)) return false;
        info->sqlObject.eCommand = V3DB_SQL_CREATEINDEX;
        info->sqlObject.uData.indexRef = a.u;
        info->bUnique = Accept(TOKEN_UNIQUE) ? 1 : 0;
        u32 table;
        if (!Expect(TOKEN_INDEX) || !Expect(TOKEN_ON) || !TableName(&table) || !SingleTable(table))
            return false;
        return Where() && (Peek() != TOKEN_ORDER || OrderBy());
    }

    // Both opening words lead to the same paths; the placeholder that follows decides between
    // cursor and index.
    bool Declare() {
        Advance(); // "declare" or "create"
        if (Peek() == TOKEN_CURSOR_PARAM) return CursorDecl();
        if (Peek() == TOKEN_INDEX_PARAM) return IndexDecl();
        return Fail();
    }

    bool Fetch() {
        Advance();
        if (!Expect(TOKEN_FROM)) return false;
        const V3DB_Token_t t = Next();
        // The type is checked before the fetch, because the argument is taken as a cursor pointer.
        if (t.Type != TOKEN_CURSOR_PARAM) return Fail();
        VDbStmtArg_u a;
        if (!Arg(VDB_STMTARG_CURSOR, t.Type, &a)) return false;
        VDbExprCursor_t* c = static_cast<VDbExprCursor_t*>(a.p);
        if (!c) return Fail();
        info->sqlObject.eCommand = V3DB_SQL_FETCH;
        info->sqlObject.uData.pCursor = c;
        // A fast cursor fetches with the columns of its declaration.
        if (c->_pInfo) return _V3DBFastCursorInfo(c) != nullptr || Fail();
        // The cursor's own table becomes the base table, so columns in the fetch list may omit it.
        if (!SingleTable(c->TableRef)) return false;
        // A fetch without columns still gets a closed list, holding only the closing entry.
        return Peek() == TOKEN_EOF ? EndColumns(true) : Columns(true);
    }

    // Reads "column = value" pairs for both insert and update. The value is kept in the column
    // entry itself, and its type and width in the matching slot.
    bool Assignments() {
        do {
            VDbTableColRef_t ref;
            if (!ColumnRef(&ref) || !Expect(TOKEN_EQ_OP)) return false;
            VDbColLiteral_t* c = NewColumn(ref.tableRef, ref.colRef, true);
            if (!c) return false;
            // The slot notes the value's type for the checks before the write;
            // it has no address, so nothing is fetched into it.
            V3DB_IntoType_t& slot = info->intoType[c - info->columns];
            const V3DB_Token_t t = Next();
            if (IsValuePlaceholder(t.Type)) {
                VDbStmtArg_u a;
                if (!Arg(VDB_STMTARG_VALUE, t.Type, &a)) return false;
                slot = {nullptr, kIntoKinds[t.Type].type, kIntoKinds[t.Type].bits};
                if (t.Type <= TOKEN_UINT32_PARAM) {
                    // Signed and unsigned arguments share this store; the slot's type tells them
                    // apart.
                    c->uData.intData = a.i;
                } else if (t.Type <= TOKEN_FLOAT64_PARAM) {
                    c->uData.floatData = f32(a.f);
                } else {
                    if (!a.p) return Fail();
                    c->uData.stringData = static_cast<char*>(a.p);
                }
            } else if (t.Type == TOKEN_INTCONSTANT) {
                slot = {nullptr, VDB_COLTYPE_INT, 32};
                c->uData.intData = t.Data.intData;
            } else if (t.Type == TOKEN_FLOATCONSTANT) {
                slot = {nullptr, VDB_COLTYPE_FLOAT, 32};
                c->uData.floatData = t.Data.floatData;
            } else if (t.Type == TOKEN_STRING_LITERAL && t.Data.stringData) {
                // A literal's bytes are known: its text and terminator.
                slot = {nullptr, VDB_COLTYPE_STRING, u32(strlen(t.Data.stringData) + 1) * 8};
                // The width above is in bits and includes the terminator: the text "ab" gives 3
                // bytes, so 24.
                c->uData.stringData = t.Data.stringData;
            } else {
                return Fail();
            }
        } while (Accept(TOKEN_AND_OP));
        return EndColumns(true);
    }

    bool Insert() {
        Advance();
        V3DB_SQLObject_t& so = info->sqlObject;
        u32 first, second;
        if (!Expect(TOKEN_INTO) || !TableName(&first)) return false;
        if (Accept(TOKEN_FIELD)) {
            if (!TableName(&second)) return false;
            so.destDb = first;
            so.destTbl = second;
        } else {
            so.destTbl = first;
        }
        // The one-row form. The table must be in the join list before the assignments are read,
        // and nothing but the end may follow them.
        if (Accept(TOKEN_SET)) return SingleTable(so.destTbl) && Assignments();
        if (Accept(TOKEN_MUL)) {
            so.eCommand = V3DB_SQL_APPEND_TABLE;
        } else {
            so.eCommand = V3DB_SQL_APPEND_TABLE_COLUMNS;
            if (!Columns(false)) return false;
        }
        // Both copying forms take their rows from "select *"; only the destination columns can be
        // listed.
        return Expect(TOKEN_SELECT) && Expect(TOKEN_MUL) && From() && Where();
    }

    // The chain follows the grammar word by word and stops at the first part that fails, so later
    // parts fetch no arguments.
    bool Update() {
        Advance();
        u32 table;
        return TableName(&table) && SingleTable(table) && Expect(TOKEN_SET) && Assignments() && Where();
    }

    bool Statement() {
        if (Accept(TOKEN_USES)) {
            u32 db;
            if (!Name(&db)) return false;
            // Set in both places, so that a statement naming a database for its destination table
            // replaces destDb while dbRef keeps the one from "uses".
            info->dbRef = info->sqlObject.destDb = db;
        }
        // Recorded before the keyword is consumed. Each branch must then step over it once: here
        // for select and delete, inside the called method for the others.
        info->eStatement = Peek();
        bool ok;
        switch (info->eStatement) {
        case TOKEN_SELECT:
            Advance();
            ok = SelectRest(false);
            break;
        case TOKEN_DECLARE:
        case TOKEN_CREATE:
            ok = Declare();
            break;
        case TOKEN_FETCH:
            ok = Fetch();
            break;
        case TOKEN_INSERT:
            ok = Insert();
            break;
        case TOKEN_UPDATE:
            ok = Update();
            break;
        case TOKEN_DELETE:
            Advance();
            ok = From() && Where();
            break;
        default:
            ok = Fail();
            break;
        }
        // Without this check, trailing text that no clause recognised would be ignored silently.
        return ok && Expect(TOKEN_EOF);
    }
};

} // namespace

// Gives the first table to each column written without one: with base table T, the column
// {VDB_LIST_END, c} becomes {T, c}. It needs the finished join list, so it runs after the parse.
// Only nodes of this statement are visited; trees passed in by the caller keep their references.
void _V3DBFillPartialTableColRefs(V3DB_ParseInfo_t* pInfo) {
    if (!pInfo->joins) return;
    const u32 first = pInfo->joins[0].tableRef;
    for (u32 i = 0; i < pInfo->nExpressions; ++i) {
        VDbExprNode_t& n = pInfo->Expressions[i];
        for (VDbExprValue_t* v : {&n.leftVal, &n.rightVal})
            if (v->type == VDB_COLTYPE_TABLECOLREF && v->d.tableColRef.tableRef == VDB_LIST_END)
                v->d.tableColRef.tableRef = first;
    }
    // Stops before the last entry: that one closes the list, and filling in its table would
    // destroy the end mark.
    for (u32 i = 0; i + 1 < pInfo->nCols; ++i)
        if (pInfo->columns[i].tableRef == VDB_LIST_END) pInfo->columns[i].tableRef = first;
}

// Runs the parser and then completes the references, which is skipped on failure because the lists
// may be incomplete. Stack entries taken during the parse are not given back here, whether it
// succeeds or fails.
VDbErrorE _V3DBParse_Statement(V3DB_ParseInfo_t* pInfo) {
    Parser p{pInfo, &pInfo->Lexer};
    if (!p.Statement()) return p.err;
    _V3DBFillPartialTableColRefs(pInfo);
    return VDB_ERROR_NONE;
}
