// Row operations through searches: updates, deletions, insert-select,
// column statistics and tables made from queries.
#include <gtest/gtest.h>

#include "vdbq_fixture.h"

namespace vdbtest {
namespace {

// Runs updates, deletions, copies, statistics and table creation over a small T joined to U, and
// compares the returned row counts with what the tables and indexes hold afterwards. The main
// distinction is between combinations and rows: a join can yield one T row several times, which
// statistics and created tables count each time but deletions count once. Error cases share a test
// with the successful calls, and several depend on the state those calls left, so statements
// cannot be reordered freely. Flags and node counts are read straight from the engine's
// structures.
constexpr u32 T = FourCC('T', 'T', 'T', 'T');
constexpr u32 U = FourCC('U', 'U', 'U', 'U');
constexpr u32 D = FourCC('D', 'D', 'D', 'D');
constexpr u32 N = FourCC('N', 'E', 'W', '_');
constexpr u32 ID = FourCC('I', 'D', '_', '_');
constexpr u32 V = FourCC('V', 'A', 'L', '_');
constexpr u32 S = FourCC('S', 'T', 'R', '_');
constexpr u32 REF = FourCC('R', 'E', 'F', '_');
constexpr u32 X = FourCC('X', 'X', 'X', 'X');

// The data holds repeats that the counts rest on: IDs 2 and 4 share V = 3 and the text b, and U
// refers to ID 2 twice and to ID 4 once, with X one more than REF.
class RowOpTest : public VDbApiTest {
  protected:
    VDbTable_t* t = nullptr;
    void SetUp() override {
        VDbApiTest::SetUp();
        t = MakeTable(T,
                      {ColDef(VDB_COLTYPE_UINT, ID, 16), ColDef(VDB_COLTYPE_INT, V, 16),
                       ColDef(VDB_COLTYPE_STRING, S, 32)},
                      16);
        MakeTable(U, {ColDef(VDB_COLTYPE_UINT, REF, 16), ColDef(VDB_COLTYPE_UINT, X, 8)}, 16);
        const s32 values[] = {-5, 3, 7, 3, 12};
        const char* texts[] = {"dd", "b", "zz", "b", "a"};
        for (u32 id = 1; id <= 5; ++id)
            Insert(T, Lits().Num(ID, id).Num(V, u32(values[id - 1])).Text(S, texts[id - 1]));
        for (u32 ref : {2u, 2u, 4u})
            Insert(U, Lits().Num(REF, ref).Num(X, ref + 1));
    }
    // T comes first and so is the table that a deletion acts on. The inner join gives 3
    // combinations, ID 2 twice and ID 4 once; the left outer join gives 6, adding IDs 1, 3 and 5
    // with a null U row.
    std::vector<VDbJoinExpr_t> TJoinU(VDbJoinTypeE type = VDB_JOINTYPE_INNER) {
        return Joins({{T, VDB_JOINTYPE_INVALID, nullptr}, {U, type, ex.Cols(U, REF, VDB_OPRELAT_EQ, T, ID)}});
    }
    static u16 Live(u32 table) {
        u16 n = 0;
        EXPECT_EQ(VDbTblGetCount(0, table, nullptr, &n), VDB_ERROR_NONE);
        return n;
    }
};

TEST_F(RowOpTest, UpdatesCountMatchesAndChangeOnlyWhatDiffers) {
    const u32 byV = Select(TJoinU(VDB_JOINTYPE_LEFTOUTER), nullptr, Sort({{T, V, false}}));
    const u32 byS = Select(TJoinU(VDB_JOINTYPE_LEFTOUTER), nullptr, Sort({{T, S, false}}));
    struct Case {
        const char* name;
        Lits set;
        u8 vRebuilt, sRebuilt;
    } cases[] = {
        {"equal values", Lits().Num(V, 3), 0, 0},
        {"a new value", Lits().Num(V, 4), 1, 0},
        {"text, even the same", Lits().Text(S, "b"), 0, 1},
    };
    // Each case matches IDs 2 and 4. The flags speak of the latest update alone: byV is marked by
    // the second case and must read 0 again after the third. Writing an equal number marks
    // nothing, while writing an equal text does.
    for (Case& c : cases) {
        VDbReturn_t ret{};
        ASSERT_EQ(VDbQrySetRow(0, One(T).data(), ex.CmpText(T, S, VDB_OPRELAT_EQ, "b"), c.set.data(), &ret,
                               nullptr),
                  VDB_ERROR_NONE)
            << c.name;
        EXPECT_EQ(ret.rowsAffected, 2) << c.name << ": rows match whether or not they change";
        EXPECT_EQ(Qry(byV)->obj.pQIdx->changeFlag, c.vRebuilt) << c.name;
        EXPECT_EQ(Qry(byS)->obj.pQIdx->changeFlag, c.sRebuilt) << c.name;
    }
    // ID 2 stands twice and ID 4 once in the left outer join, so two updated rows give three 4s.
    EXPECT_EQ(FetchAll(byV, V, T), (std::vector<u32>{u32(-5), 4, 4, 4, 7, 12}));

    VDbReturn_t ret{};
    Lits none;
    // An update that matches no row reports an error, unlike a deletion, which succeeds with a
    // count of 0.
    none.Num(V, 1);
    EXPECT_EQ(VDbQrySetRow(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_EQ, 99), none.data(), &ret, nullptr),
              VDB_ERROR_NOROWRESOLVE);
    EXPECT_EQ(ret.rowsAffected, 0);
    Lits bad;
    bad.Num(FourCC('N', 'O', 'N', 'E'), 1);
    EXPECT_EQ(VDbQrySetRow(0, One(T).data(), nullptr, bad.data(), &ret, nullptr), VDB_ERROR_COLNOTEXISTS);
    EXPECT_EQ(t->tableFlags & VDB_TBLFLAG_BUSY, 0u) << "the busy mark is cleared on error";
}

TEST_F(RowOpTest, AnUpdateStandsWhenAUniqueIndexRefusesTheRow) {
    ASSERT_EQ(Index(T, FourCC('I', 'I', 'D', '_'), Sort({{0, ID, false}}), nullptr, 1), VDB_ERROR_NONE);
    VDbReturn_t ret{};
    Lits set;
    // The row with V = 12 is ID 5, so its new ID collides with the existing ID 2 in the unique
    // index. The update still succeeds and is counted, while the index goes from 5 nodes to 4.
    set.Num(ID, 2);
    ASSERT_EQ(VDbQrySetRow(0, One(T).data(), ex.Cmp(T, V, VDB_OPRELAT_EQ, 12), set.data(), &ret, nullptr),
              VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 1);
    EXPECT_EQ(t->pIndexes->nodeCount, 4u) << "the refusing index lost the row";
    u16 n = 0;
    ASSERT_EQ(VDbTblGetCount(0, T, ex.Cmp(T, ID, VDB_OPRELAT_EQ, 2), &n), VDB_ERROR_NONE);
    EXPECT_EQ(n, 1) << "counted through the unique index";
    ASSERT_EQ(VDbTblGetCount(0, T, ex.Cmp(T, V, VDB_OPRELAT_EQ, 12), &n), VDB_ERROR_NONE);
    EXPECT_EQ(n, 1) << "the row holds its new value";
}

TEST_F(RowOpTest, DeletionsTakeEachMainRowOnce) {
    VDbReturn_t ret{};
    ASSERT_EQ(VDbQryDeleteRow(0, TJoinU().data(), nullptr, &ret, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 2) << "ID 2 matches two U rows and goes once";
    EXPECT_EQ(Live(T), 3);
    EXPECT_EQ(Live(U), 3) << "joined tables are conditions only";

    ASSERT_EQ(VDbQryDeleteRow(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_EQ, 99), &ret, nullptr),
              VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 0) << "no match is not an error";

    ASSERT_EQ(VDbQryDeleteRow(0, One(T).data(), nullptr, &ret, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 3);
    EXPECT_EQ(t->nextRow, 0) << "an emptied table starts again";
    EXPECT_EQ(t->rowDeleted, VDB_ROW_NONE);
    Insert(T, Lits().Num(ID, 9));
    EXPECT_EQ(t->nextRow, 1) << "the next insert takes row 0";

    // The busy mark is set on T by hand. In the last of the three calls U comes first and T
    // refuses after it, so whatever mark U received has to be undone on the way out.
    t->tableFlags |= VDB_TBLFLAG_BUSY;
    EXPECT_EQ(VDbQryDeleteRow(0, One(T).data(), nullptr, &ret, nullptr), VDB_ERROR_INUSE);
    Lits set;
    set.Num(V, 1);
    EXPECT_EQ(VDbQrySetRow(0, One(T).data(), nullptr, set.data(), &ret, nullptr), VDB_ERROR_INUSE);
    EXPECT_EQ(
        VDbQrySetRow(0, Joins({{U, VDB_JOINTYPE_INVALID, nullptr}, {T, VDB_JOINTYPE_INNER, nullptr}}).data(),
                     nullptr, set.data(), &ret, nullptr),
        VDB_ERROR_INUSE);
    EXPECT_EQ(_VDbTblFindTable(_VDbFindDatabase(kDb, 0), U)->tableFlags & VDB_TBLFLAG_BUSY, 0u)
        << "marks already set are cleared";
    t->tableFlags &= ~VDB_TBLFLAG_BUSY;
}

TEST_F(RowOpTest, InsertSelectSkipsRowsAUniqueIndexRefuses) {
    // D.V is text: T.V's numbers never land in it.
    VDbTable_t* d = MakeTable(D,
                              {ColDef(VDB_COLTYPE_UINT, ID, 16), ColDef(VDB_COLTYPE_STRING, V, 32),
                               ColDef(VDB_COLTYPE_STRING, S, 32)},
                              5);
    // D has room for 5 rows. The ID 3 inserted first takes one and the copied IDs 1, 2, 4 and 5
    // take the other four. The refused copy of ID 3 must not use up a row, or ID 5 would find none
    // left.
    ASSERT_EQ(Index(D, FourCC('I', 'I', 'D', '_'), Sort({{0, ID, false}}), nullptr, 1), VDB_ERROR_NONE);
    Insert(D, Lits().Num(ID, 3));
    Lits cols;
    cols.Num(ID, 0).Num(V, 0).Buf(S);
    VDbReturn_t ret{};
    ASSERT_EQ(VDbQryRowCopyTrig(0, One(T).data(), nullptr, cols.data(), 0, D, &ret, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 4) << "ID 3 is already there";
    EXPECT_EQ(d->pIndexes->nodeCount, 5u);
    Lits back;
    back.Buf(V).Buf(S);
    ASSERT_EQ(VDbQryGetSingleRow(0, One(D).data(), ex.Cmp(D, ID, VDB_OPRELAT_EQ, 5), back.data()),
              VDB_ERROR_NONE);
    EXPECT_EQ(back.S(0), "");
    EXPECT_EQ(back.S(1), "a");

    // No free row: the copy ends, the rows before stay.
    ASSERT_EQ(VDbQryDeleteRow(0, One(D).data(), nullptr, &ret, nullptr), VDB_ERROR_NONE);
    // One of the 5 rows is taken again, so IDs 1 to 4 go in and ID 5 fails. The count still
    // reports the 4 rows copied before the error.
    Insert(D, Lits().Num(ID, 100));
    EXPECT_EQ(VDbQryRowCopyTrig(0, One(T).data(), nullptr, cols.data(), 0, D, &ret, nullptr),
              VDB_ERROR_MAXROWSEXCEEDED);
    EXPECT_EQ(ret.rowsAffected, 4);
}

TEST_F(RowOpTest, ColumnStatistics) {
    char lo[8], hi[8];
    struct Case {
        const char* name;
        std::vector<VDbJoinExpr_t> joins;
        VDbExprNode_t* filter;
        VDbTableColRef_t col;
        u32 count;
        s32 min, max, sum;
    } cases[] = {
        {"-5, 3 and 7", One(T), ex.Cmp(T, ID, VDB_OPRELAT_LE, 3), {0, V}, 3, -5, 7, 5},
        {"a left outer join's null rows count as 0",
         TJoinU(VDB_JOINTYPE_LEFTOUTER),
         nullptr,
         {U, X},
         6,
         0,
         5,
         11},
    };
    // The first case covers IDs 1 to 3: -5 + 3 + 7 = 5. In the second, X reads 0, 3, 3, 0, 5, 0
    // over the six combinations, which gives minimum 0, maximum 5 and sum 11.
    for (Case& c : cases) {
        VDbColStats_t st{};
        VDbReturn_t ret{};
        ASSERT_EQ(VDbQryColStats(0, c.joins.data(), c.filter, c.col, &st, &ret), VDB_ERROR_NONE) << c.name;
        EXPECT_EQ(st.count, c.count) << c.name;
        EXPECT_EQ(ret.rowsAffected, c.count) << c.name;
        EXPECT_EQ(st.uMin.intData, c.min) << c.name;
        EXPECT_EQ(st.uMax.intData, c.max) << c.name;
        EXPECT_EQ(st.uSum.intData, c.sum) << c.name;
    }
    VDbColStats_t st{};
    // Text results go into buffers that the caller supplies through stringData, unlike the numbers
    // above, which come back in the struct itself.
    st.uMin.stringData = lo;
    st.uMax.stringData = hi;
    ASSERT_EQ(VDbQryColStats(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_LT, 4), {0, S}, &st, nullptr),
              VDB_ERROR_NONE);
    EXPECT_STREQ(lo, "b");
    EXPECT_STREQ(hi, "zz");
    EXPECT_EQ(VDbQryColStats(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_GT, 9), {0, V}, &st, nullptr),
              VDB_ERROR_NOROWRESOLVE);
    // The same st served the successful call before, so 0 shows that a search without rows resets
    // the count.
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(VDbQryColStats(0, TJoinU().data(), nullptr, {D, X}, &st, nullptr), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(VDbQryColStats(0, One(T).data(), nullptr, {0, X}, &st, nullptr), VDB_ERROR_COLNOTEXISTS);
}

TEST_F(RowOpTest, TablesMadeFromQueries) {
    const u32 q = Select(TJoinU(VDB_JOINTYPE_LEFTOUTER), nullptr, Sort({{T, V, true}, {T, ID, false}}));
    // Each entry packs the table into the high 32 bits and the column into the low 32, and an
    // entry of all ones ends the list. T.ID is listed twice, which leaves three distinct columns.
    const u64 pairs[] = {u64(T) << 32 | ID, u64(U) << 32 | X, u64(T) << 32 | ID, u64(T) << 32 | S, ~u64(0)};
    VDbReturn_t ret{};
    ASSERT_EQ(VDbQryCreateTbl(0, N, q, pairs, &ret), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 6);
    u32 count = 8;
    VDbColDef_t defs[8];
    ASSERT_EQ(VDbTblColEnum(0, N, defs, &count), VDB_ERROR_NONE);
    EXPECT_EQ(count, 3u) << "a repeated column is made once";
    u8 persistent = 1;
    ASSERT_EQ(VDbTblInfoGetPersistent(0, N, &persistent), VDB_ERROR_NONE);
    EXPECT_EQ(persistent, 0);
    // Without filter or order N is read in row order, which reveals the order of copying: V runs
    // 12, 7, 3, 3, 3, -5, and IDs 2 and 4, equal in V, follow by ID.
    const u32 all = Select(One(N));
    std::vector<std::pair<u32, u32>> rows;
    for (s32 n = 0;; ++n) {
        Lits l;
        l.Num(ID, 0).Num(X, 0);
        if (VDbQryRetrieve(all, VDB_SEEK_TOP, n, l.data()) != VDB_ERROR_NONE) break;
        rows.emplace_back(l.U(0), l.U(1));
    }
    EXPECT_EQ(rows, (std::vector<std::pair<u32, u32>>{{5, 0}, {3, 0}, {2, 3}, {2, 3}, {4, 5}, {1, 0}}))
        << "in the query's order, null rows as zeros";

    EXPECT_EQ(VDbQryCreateTbl(0, N, q, pairs, &ret), VDB_ERROR_TABLEEXISTS);
    // The failing calls on D must leave no table behind, or the creation from ids further down
    // would report TABLEEXISTS.
    EXPECT_EQ(VDbQryCreateTbl(0, D, 200, pairs, &ret), VDB_ERROR_QUERYNOTEXISTS);
    const u64 none[] = {~u64(0)};
    EXPECT_EQ(VDbQryCreateTbl(0, D, q, none, &ret), VDB_ERROR_BADARGUMENT);

    // With no rows the table exists but can never take one.
    const u32 empty = Select(One(T), ex.Cmp(T, ID, VDB_OPRELAT_GT, 99), {}, VDB_ERROR_NOROWRESOLVE);
    EXPECT_EQ(VDbQryCreateTbl(0, D, empty, pairs, &ret), VDB_ERROR_COLNOTEXISTS) << "T has no column X";
    const u64 ids[] = {u64(T) << 32 | ID, ~u64(0)};
    // NOROWRESOLVE does not mean that nothing was made: the persistence call that follows finds D.
    ASSERT_EQ(VDbQryCreateTbl(0, D, empty, ids, &ret), VDB_ERROR_NOROWRESOLVE);
    ASSERT_EQ(VDbTblInfoGetPersistent(0, D, &persistent), VDB_ERROR_NONE);
    EXPECT_EQ(persistent, 0);
    Insert(D, Lits().Num(ID, 1), VDB_ERROR_MAXROWSEXCEEDED);
}

} // namespace
} // namespace vdbtest
