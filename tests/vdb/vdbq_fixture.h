// A started engine with one database 'bdmg' pushed as the default, and
// helpers to make tables, filters, join lists and literal lists, and to read
// whole query results.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "V3DbInt.h"
#include "VDbExt.h"
#include "test_doubles.h"

namespace vdbtest {

// Builds everything a query test needs and takes it down again: an engine with its own heap and
// database, tables with rows and indexes, and the lists and filter trees the query calls take.
// SetUp must finish before a helper of VDbApiTest is used, and TearDown counts the heap blocks
// once both shutdowns have run. The engine is handed bare arrays, so each list builder ends its
// array with an entry holding kEnd. Lits and Exprs own what they hand out pointers to, so they
// must outlive the calls that use them.
constexpr u32 kHeap = 0x80000000;
constexpr u32 kDb = FourCC('b', 'd', 'm', 'g');
constexpr u32 kEnd = VDB_LIST_END;

inline VDbColDef_t ColDef(VDbColTypeE type, u32 ref, u32 size) {
    return {type, 0, ref, size};
}

// A literal list: numbers in place, text through buffers the list owns
// (copies point at their own buffers).
class Lits {
  public:
    // The terminator is there from the start, so data() is a valid list even before a literal is
    // added.
    Lits() { Close(); }
    // The copied literals still hold pointers into the other list's buffers. Point() aims them at
    // this list's own, and without it a read through the copy would land in the original.
    Lits(const Lits& o) : v_(o.v_), bufs_(o.bufs_), bufOf_(o.bufOf_) { Point(); }
    Lits& operator=(const Lits& o) {
        v_ = o.v_;
        bufs_ = o.bufs_;
        bufOf_ = o.bufOf_;
        Point();
        return *this;
    }
    Lits& Num(u32 col, u32 value, u32 table = 0) {
        VDbColLiteral_t l{};
        l.uData.uintData = value;
        return Add(l, table, col, -1);
    }
    // The buffer is 64 bytes, zero-filled behind the text, and anything beyond 64 characters is
    // cut off. The literal goes in with index bufs_.size() - 1, from which Point() sets its
    // address.
    Lits& Text(u32 col, const char* text, u32 table = 0) {
        bufs_.emplace_back(text);
        bufs_.back().resize(64, '\0');
        VDbColLiteral_t l{};
        return Add(l, table, col, s32(bufs_.size() - 1));
    }
    // A text or binary column to read into a buffer of its own.
    Lits& Buf(u32 col, u32 table = 0) { return Text(col, "", table); }
    // The pointer holds until the next Num, Text or Buf, since adding a literal may move the
    // array.
    VDbColLiteral_t* data() { return v_.data(); }
    u32 U(size_t i) const { return v_[i].uData.uintData; }
    s32 I(size_t i) const { return v_[i].uData.intData; }
    // Valid for literals made by Text or Buf alone, as a number would be taken for an address. The
    // string stops at the first zero byte, so binary data may come back shortened.
    std::string S(size_t i) const { return v_[i].uData.stringData; }

  private:
    Lits& Add(VDbColLiteral_t l, u32 table, u32 col, s32 buf) {
        l.tableRef = table;
        l.colRef = col;
        // The new literal goes in front of the terminator, so v_ holds one entry more than bufOf_
        // and index i means the same literal in both. After Num(1, 5).Num(2, 6), U(0) is 5, U(1)
        // is 6 and v_[2] is the end.
        v_.insert(v_.end() - 1, l);
        bufOf_.push_back(buf);
        Point();
        return *this;
    }
    void Point() {
        for (size_t i = 0; i < bufOf_.size(); ++i)
            if (bufOf_[i] >= 0) v_[i].uData.stringData = bufs_[size_t(bufOf_[i])].data();
    }
    void Close() {
        VDbColLiteral_t end{};
        end.colRef = kEnd;
        v_.push_back(end);
    }
    std::vector<VDbColLiteral_t> v_;
    // A deque keeps its elements in place as it grows at the end, so buffers handed out earlier
    // stay where they are.
    std::deque<std::string> bufs_;
    std::vector<s32> bufOf_; // per literal: its buffer, or -1
};

// Expression trees as the statement compiler builds them, kept alive by
// the arena.
class Exprs {
  public:
    VDbExprNode_t* Cmp(u32 table, u32 col, VDbExprOpE op, u32 value, VDbColTypeE litType = VDB_COLTYPE_INT) {
        VDbExprNode_t* n = Node(op);
        Column(&n->leftVal, table, col);
        // The caller has to give the literal's type, because the value is stored as plain 32 bits
        // whatever it means.
        n->rightVal.type = litType;
        n->rightVal.d.uintData = value;
        return n;
    }
    VDbExprNode_t* CmpText(u32 table, u32 col, VDbExprOpE op, const char* text) {
        VDbExprNode_t* n = Node(op);
        Column(&n->leftVal, table, col);
        n->rightVal.type = VDB_COLTYPE_STRING;
        // The size counts the terminating zero, so "ab" has size 3. The text is not copied: the
        // node keeps the caller's pointer, which must live as long as the tree.
        n->rightVal.size = u32(strlen(text)) + 1;
        n->rightVal.d.stringData = const_cast<char*>(text);
        return n;
    }
    VDbExprNode_t* Cols(u32 t1, u32 c1, VDbExprOpE op, u32 t2, u32 c2) {
        VDbExprNode_t* n = Node(op);
        Column(&n->leftVal, t1, c1);
        Column(&n->rightVal, t2, c2);
        return n;
    }
    // The literal on the left: value OP column.
    VDbExprNode_t* LitCmp(u32 value, VDbExprOpE op, u32 table, u32 col) {
        VDbExprNode_t* n = Node(op);
        n->leftVal.type = VDB_COLTYPE_INT;
        n->leftVal.d.uintData = value;
        Column(&n->rightVal, table, col);
        return n;
    }
    VDbExprNode_t* And(VDbExprNode_t* a, VDbExprNode_t* b) { return Logic(VDB_OPLOGIC_AND, a, b); }
    VDbExprNode_t* Or(VDbExprNode_t* a, VDbExprNode_t* b) { return Logic(VDB_OPLOGIC_OR, a, b); }
    VDbExprNode_t* Not(VDbExprNode_t* a) {
        VDbExprNode_t* n = Node(VDB_OPLOGIC_NOT);
        n->leftVal.type = VDB_COLTYPE_UINTEXPR;
        n->leftVal.d.expression = a;
        // A one-operand node: the right side is marked as null, so the operand sits on the left.
        n->rightVal.type = VDB_COLTYPE_NULL;
        return n;
    }
    // The operands are linked by pointer, not copied, so one node may serve in several trees of
    // the same arena.
    VDbExprNode_t* Logic(VDbExprOpE op, VDbExprNode_t* a, VDbExprNode_t* b) {
        VDbExprNode_t* n = Node(op);
        n->leftVal.type = VDB_COLTYPE_UINTEXPR;
        n->leftVal.d.expression = a;
        n->rightVal.type = VDB_COLTYPE_UINTEXPR;
        n->rightVal.d.expression = b;
        return n;
    }

  private:
    VDbExprNode_t* Node(VDbExprOpE op) {
        nodes_.emplace_back();
        VDbExprNode_t* n = &nodes_.back();
        // Zeroed first, so the fields a builder does not set, such as the size of a number
        // literal, read as 0.
        memset(n, 0, sizeof(*n));
        n->operation = op;
        return n;
    }
    static void Column(VDbExprValue_t* v, u32 table, u32 col) {
        v->type = VDB_COLTYPE_TABLECOLREF;
        v->d.tableColRef = {table, col};
    }
    // A deque, because trees point at their nodes. A vector would move them when it grows and
    // break the links.
    std::deque<VDbExprNode_t> nodes_;
};

struct Join {
    u32 table;
    VDbJoinTypeE type;
    VDbExprNode_t* cond;
};
inline std::vector<VDbJoinExpr_t> Joins(std::initializer_list<Join> list) {
    std::vector<VDbJoinExpr_t> v;
    for (const Join& j : list)
        v.push_back({j.table, j.type, j.cond});
    // The end is marked by the table reference, not by the join type: a list from One() has
    // VDB_JOINTYPE_INVALID in its real entry as well.
    v.push_back({kEnd, VDB_JOINTYPE_INVALID, nullptr});
    return v;
}
inline std::vector<VDbJoinExpr_t> One(u32 table) {
    return Joins({{table, VDB_JOINTYPE_INVALID, nullptr}});
}

// Sort keys {table, column, descending}.
struct Key {
    u32 table, col;
    bool desc;
};
inline std::vector<VDbColSort_t> Sort(std::initializer_list<Key> keys) {
    std::vector<VDbColSort_t> v;
    for (const Key& k : keys)
        v.push_back({k.table, k.col, k.desc ? VDB_SORTORDER_DESCEND : VDB_SORTORDER_ASCEND, 0});
    // Here kEnd stands in the column, while the table is 0. In a join list it stands in the table.
    v.push_back({0, kEnd, VDB_SORTORDER_ASCEND, 0});
    return v;
}

class VDbApiTest : public ::testing::Test {
  protected:
    Exprs ex;

    void SetUp() override {
        ResetDoubles();
        MemHeapDef_t def{};
        memcpy(def.HeapName, "DB", 3);
        def.HeapID = kHeap;
        VDbExtInit(&def);
        VDbInitParms_t parms;
        VDbSetDefaultInitParms(&parms);
        // A failed ASSERT ends SetUp and the test body is skipped, but TearDown still runs.
        ASSERT_EQ(VDbInit(&parms), VDB_ERROR_NONE);
        ASSERT_EQ(VDbCreate(kDb, 921600), VDB_ERROR_NONE);
        ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
    }

    void TearDown() override {
        // A test may have left failAfter set, so it goes back to -1 before the engine shuts down.
        g_mem.failAfter = -1;
        VDbShutdown();
        VDbExtShutdown();
        EXPECT_EQ(g_mem.live, 0) << "heap blocks left allocated";
    }

    static VDbTable_t* MakeTable(u32 ref, std::vector<VDbColDef_t> cols, u16 rows, u32 dbRef = kDb) {
        // The columns come by value, so the terminator is added to a copy and the caller's list
        // can be used again.
        cols.push_back({VDB_COLTYPE_INT, 0, kEnd, 0});
        VDbTable_t* t = nullptr;
        EXPECT_EQ(_VDbTblCreate(_VDbFindDatabase(dbRef, 1), ref, cols.data(), rows, 0, &t), VDB_ERROR_NONE);
        // A failed create is reported without stopping the test, so the result may be null.
        return t;
    }

    static void Insert(u32 table, Lits& lits, VDbErrorE expect = VDB_ERROR_NONE) {
        EXPECT_EQ(VDbInsertRow(0, table, lits.data(), nullptr, nullptr), expect);
    }

    static VDbErrorE Index(u32 table, u32 ref, std::vector<VDbColSort_t> keys,
                           const VDbExprNode_t* filter = nullptr, u8 unique = 0) {
        // No terminator is added here: the keys must come from Sort(), which has already put one
        // in.
        return VDbIdxCreate(0, table, ref, keys.data(), filter, unique);
    }

    // A cursor over the joins; the sort list must outlive the call only.
    static u32 Select(const std::vector<VDbJoinExpr_t>& joins, const VDbExprNode_t* filter = nullptr,
                      std::vector<VDbColSort_t> sort = {}, VDbErrorE expect = VDB_ERROR_NONE) {
        u32 ref = 0;
        // An empty vector means no sort list at all, and the engine gets null. Sort({}) is not
        // empty, as it holds the terminator.
        EXPECT_EQ(_VDbQrySelect(0, joins.data(), filter, sort.empty() ? nullptr : sort.data(), &ref, nullptr),
                  expect);
        return ref;
    }

    // Every row of a query from the top, one numeric column per row, read
    // the way the statement layer fetches: TOP plus 0, 1, 2, ...
    static std::vector<u32> FetchAll(u32 qry, u32 col, u32 table = 0) {
        std::vector<u32> out;
        for (s32 n = 0;; ++n) {
            Lits l;
            l.Num(col, 0, table);
            // Any error ends the loop, not just the end of the rows, so a failing read shows up as
            // a list that is too short.
            if (VDbQryRetrieve(qry, VDB_SEEK_TOP, n, l.data()) != VDB_ERROR_NONE) break;
            out.push_back(l.U(0));
        }
        return out;
    }

    static u32 Read(u32 qry, VDbSeekE seek, s32 offset, u32 col, VDbErrorE expect = VDB_ERROR_NONE) {
        Lits l;
        // The value starts as 0xDEAD, so a retrieve that writes nothing can be told from one that
        // reads 0.
        l.Num(col, 0xDEAD);
        EXPECT_EQ(VDbQryRetrieve(qry, seek, offset, l.data()), expect);
        return l.U(0);
    }

    static VDbQuery_t* Qry(u32 ref) { return _VDbQryFind(ref); }
};

} // namespace vdbtest
