// Searches: join lists, filter terms handed to their tables, index choice
// and seeks, and the row combinations of inner and left outer joins.
#include <gtest/gtest.h>

#include "vdbq_fixture.h"

namespace vdbtest {
namespace {

// Checks how a search is prepared and walked, mostly below the public API. A search is prepared
// from a join list and a filter, then planned, which settles the index and seek for each table,
// and then stepped through its row combinations. The tests look at the plan in the per-table
// arrays and also count the combinations, so that a wrong index choice and a wrong result both
// show. Slots in those arrays follow the join list, so 0 is the first table and 1 the second.
constexpr u32 T = FourCC('T', 'T', 'T', 'T');
constexpr u32 U = FourCC('U', 'U', 'U', 'U');
constexpr u32 Z = FourCC('Z', 'Z', 'Z', 'Z');
constexpr u32 ID = FourCC('I', 'D', '_', '_');
constexpr u32 V = FourCC('V', 'A', 'L', '_');
constexpr u32 S = FourCC('S', 'T', 'R', '_');
constexpr u32 REF = FourCC('R', 'E', 'F', '_');
constexpr u32 X = FourCC('X', 'X', 'X', 'X');
constexpr u32 K1 = FourCC('K', '1', '_', '_');
constexpr u32 K2 = FourCC('K', '2', '_', '_');

// A prepared search, freed on scope exit.
struct Search {
    // Must stay ahead of err: members are initialised in declaration order, and the call that
    // gives err its value fills s. With the two swapped, s{} would wipe the prepared search.
    VDbQrySearch_t s{};
    VDbErrorE err;
    Search(const std::vector<VDbJoinExpr_t>& joins, const VDbExprNode_t* filter)
        : err(_VDbQryPrepSearch(0, joins.data(), filter, &s)) {}
    ~Search() { _VDbQryPrepFree(&s); }
    // The row numbers of every combination that passes the filter.
    std::vector<std::vector<u16>> Combos() {
        std::vector<std::vector<u16>> out;
        // A test that has not called one of the Prep functions itself can look at pSeekExpr only
        // after this planning step.
        EXPECT_EQ(_VDbQryPlan(&s), VDB_ERROR_NONE);
        // Begins at table 0 and then moves the last table on each time, so U's rows run fastest
        // under a T row. A combination that fails the filter is passed over; only a return code
        // other than NONE ends the walk.
        for (VDbErrorE r = _VDbQrySyncStart(&s, 0); r == VDB_ERROR_NONE;
             r = _VDbQrySyncSkip(&s, s.tblCount - 1))
            if (_VDbQryFilterPasses(&s)) out.emplace_back(s.rowNums, s.rowNums + s.tblCount);
        return out;
    }
};

// T row r holds ID r + 1, and U rows 0 to 3 hold REF 2, 2, 4, 9 with X 3, 3, 5, 10. Of the 5 * 4 =
// 20 pairs, 3 have REF equal to ID; the expected counts build on this.
class SearchTest : public VDbApiTest {
  protected:
    void SetUp() override {
        VDbApiTest::SetUp();
        MakeTable(T,
                  {ColDef(VDB_COLTYPE_UINT, ID, 16), ColDef(VDB_COLTYPE_INT, V, 16),
                   ColDef(VDB_COLTYPE_STRING, S, 32)},
                  16);
        MakeTable(U,
                  {ColDef(VDB_COLTYPE_UINT, REF, 16), ColDef(VDB_COLTYPE_STRING, S, 32),
                   ColDef(VDB_COLTYPE_UINT, X, 8)},
                  16);
        for (u32 id = 1; id <= 5; ++id)
            Insert(T, Lits().Num(ID, id).Num(V, id * 10));
        // U rows: REF 2, 2, 4, 9.
        for (u32 ref : {2u, 2u, 4u, 9u})
            Insert(U, Lits().Num(REF, ref).Num(X, ref + 1));
    }
};

TEST_F(SearchTest, JoinListsHoldOneToTenTables) {
    std::vector<VDbJoinExpr_t> joins(11, {T, VDB_JOINTYPE_INNER, nullptr});
    joins.push_back({kEnd, VDB_JOINTYPE_INVALID, nullptr});
    Lits l;
    l.Num(ID, 0);
    EXPECT_EQ(VDbQryGetSingleRow(0, joins.data(), nullptr, l.data()), VDB_ERROR_UNEXPECTED);
    // Ten tables remain and the end entry moves to position 10, which is why data() + 10 below is
    // an empty list.
    joins.erase(joins.begin());
    EXPECT_EQ(VDbQryGetSingleRow(0, joins.data(), nullptr, l.data()), VDB_ERROR_NONE);
    EXPECT_EQ(l.U(0), 1u);
    EXPECT_EQ(VDbQryGetSingleRow(0, joins.data() + 10, nullptr, l.data()), VDB_ERROR_BADARGUMENT)
        << "an empty join list names nothing to search";
    EXPECT_EQ(VDbQryGetSingleRow(0, One(Z).data(), nullptr, l.data()), VDB_ERROR_TABLENOTEXISTS);
}

TEST_F(SearchTest, TheSmallerSeekWins) {
    // A unique index with a seek scores 2, a non-unique one its node count.
    struct Case {
        u32 rows;
        u32 winner;
    } cases[] = {{3, FourCC('I', 'U', 'N', 'I')}, {1, FourCC('I', 'N', 'O', 'N')}};
    // With 3 rows the unique index wins by 2 against 3; with 1 row the other wins by 1 against 2.
    // Both can seek, as the filter fixes K1 and K2.
    for (const Case& c : cases) {
        MakeTable(Z, {ColDef(VDB_COLTYPE_UINT, K1, 8), ColDef(VDB_COLTYPE_UINT, K2, 8)}, 8);
        for (u32 r = 0; r < c.rows; ++r)
            Insert(Z, Lits().Num(K1, r + 1).Num(K2, 1));
        ASSERT_EQ(Index(Z, FourCC('I', 'N', 'O', 'N'), Sort({{0, K2, false}})), VDB_ERROR_NONE);
        ASSERT_EQ(Index(Z, FourCC('I', 'U', 'N', 'I'), Sort({{0, K1, false}}), nullptr, 1), VDB_ERROR_NONE);
        Search q(One(Z), ex.And(ex.Cmp(Z, K2, VDB_OPRELAT_EQ, 1), ex.Cmp(Z, K1, VDB_OPRELAT_EQ, 1)));
        ASSERT_EQ(_VDbQryPrepSimple(&q.s, nullptr, 0), VDB_ERROR_NONE);
        ASSERT_NE(q.s.pIndexes[0], nullptr);
        EXPECT_EQ(q.s.pIndexes[0]->ref, c.winner) << c.rows << " rows";
        EXPECT_NE(q.s.pSeekExpr[0], nullptr);
        EXPECT_EQ(q.Combos().size(), 1u);
        ASSERT_EQ(VDbTblDestroy(0, Z), VDB_ERROR_NONE);
    }
}

TEST_F(SearchTest, AnEmptyIndexWithASeekIsNotWalkedAsTheCursor) {
    // Score 0 from an empty non-unique index: walking it whole would show
    // rows inserted later that fail the filter.
    ASSERT_EQ(Index(U, FourCC('I', 'X', '_', '_'), Sort({{0, X, false}})), VDB_ERROR_NONE);
    VDbReturn_t ret{};
    ASSERT_EQ(VDbQryDeleteRow(0, One(U).data(), nullptr, &ret, nullptr), VDB_ERROR_NONE);
    // The query has to be opened while U is empty, so that the index scores 0. Rows with X 5 and 6
    // come afterwards, and only the first may appear.
    const u32 q = Select(One(U), ex.Cmp(U, X, VDB_OPRELAT_EQ, 5), {}, VDB_ERROR_NOROWRESOLVE);
    Insert(U, Lits().Num(REF, 1).Num(X, 5));
    Insert(U, Lits().Num(REF, 2).Num(X, 6));
    EXPECT_EQ(FetchAll(q, REF), std::vector<u32>{1});
}

TEST_F(SearchTest, FilterTermsOnConstantsUnderAndMoveToTheirTables) {
    const auto joins = Joins({{T, VDB_JOINTYPE_INVALID, nullptr}, {U, VDB_JOINTYPE_INNER, nullptr}});
    {
        // X < 5 concerns U alone and moves to slot 1, while ID = REF needs both rows and stays in
        // pFilter. U rows 0 and 1 have X = 3 and REF = 2, which pairs them with T row 1.
        Search q(joins, ex.And(ex.Cols(T, ID, VDB_OPRELAT_EQ, U, REF), ex.Cmp(U, X, VDB_OPRELAT_LT, 5)));
        ASSERT_EQ(q.err, VDB_ERROR_NONE);
        ASSERT_NE(q.s.pFilter, nullptr);
        EXPECT_EQ(q.s.pFilter->rightVal.type, VDB_COLTYPE_TABLECOLREF) << "the join term stays";
        ASSERT_NE(q.s.pExprs[1], nullptr);
        EXPECT_EQ(q.s.pExprs[1]->operation, VDB_OPRELAT_LT);
        EXPECT_EQ(q.s.pExprs[0], nullptr);
        EXPECT_EQ(q.Combos(), (std::vector<std::vector<u16>>{{1, 0}, {1, 1}}));
    }
    {
        // Neither half may move to its table: a pair with X = 10 still passes when ID is 1, and a
        // filter on U alone would lose it.
        Search q(joins, ex.Or(ex.Cmp(U, X, VDB_OPRELAT_LT, 5), ex.Cmp(T, ID, VDB_OPRELAT_EQ, 1)));
        ASSERT_NE(q.s.pFilter, nullptr);
        EXPECT_EQ(q.s.pFilter->operation, VDB_OPLOGIC_OR) << "an OR stays whole";
        EXPECT_EQ(q.s.pExprs[0], nullptr);
        EXPECT_EQ(q.s.pExprs[1], nullptr);
    }
    {
        Search q(joins, ex.LitCmp(5, VDB_OPRELAT_LT, U, X));
        EXPECT_EQ(q.s.pFilter, nullptr);
        ASSERT_NE(q.s.pExprs[1], nullptr);
        EXPECT_EQ(q.s.pExprs[1]->operation, VDB_OPRELAT_GT) << "5 < X is X > 5";
        EXPECT_EQ(q.s.pExprs[1]->leftVal.type, VDB_COLTYPE_TABLECOLREF);
        EXPECT_EQ(q.Combos().size(), 5u) << "one U row has X > 5";
    }
}

TEST_F(SearchTest, JoinTermsPutTheJoinedColumnLeftAndSeekOnIt) {
    const u32 ix = FourCC('I', 'R', 'E', 'F');
    ASSERT_EQ(Index(U, ix, Sort({{0, REF, false}})), VDB_ERROR_NONE);
    struct Case {
        VDbExprOpE written, planned;
        bool seek;
        size_t combos;
    } cases[] = {
        {VDB_OPRELAT_EQ, VDB_OPRELAT_EQ, true, 3},  // REF = ID
        {VDB_OPRELAT_LT, VDB_OPRELAT_GT, true, 10}, // ID < REF is REF > ID
        {VDB_OPRELAT_NE, VDB_OPRELAT_NE, false, 20 - 3},
    };
    // For ID < REF, the two REF 2 rows give one pair each, REF 4 gives three and REF 9 gives five,
    // 10 in all.
    for (const Case& c : cases) {
        VDbExprNode_t* term = ex.Cols(T, ID, c.written, U, REF);
        Search q(Joins({{T, VDB_JOINTYPE_INVALID, nullptr}, {U, VDB_JOINTYPE_INNER, term}}), nullptr);
        ASSERT_EQ(_VDbQryPrepComplex(&q.s), VDB_ERROR_NONE);
        VDbExprNode_t* bound = q.s.pExprs[1];
        EXPECT_EQ(bound->operation, c.planned);
        EXPECT_EQ(bound->leftVal.d.tableColRef.tableRef, 1u);
        EXPECT_EQ(q.s.parentTables[1], 0u);
        ASSERT_NE(q.s.pIndexes[1], nullptr);
        EXPECT_EQ(q.s.pIndexes[1]->ref, ix);
        // NE still gets the index to walk but no seek, since the wanted rows lie on both sides of
        // the key.
        EXPECT_EQ(q.s.pSeekExpr[1] == bound, c.seek);
        EXPECT_EQ(q.Combos().size(), c.combos) << c.written;
    }
}

TEST_F(SearchTest, OnlyTermsUnderAndSteerTheWalk) {
    // NOT (REF = ID) must not seek REF = ID.
    ASSERT_EQ(Index(U, FourCC('I', 'R', 'E', 'F'), Sort({{0, REF, false}})), VDB_ERROR_NONE);
    Search q(Joins({{T, VDB_JOINTYPE_INVALID, nullptr},
                    {U, VDB_JOINTYPE_INNER, ex.Not(ex.Cols(U, REF, VDB_OPRELAT_EQ, T, ID))}}),
             nullptr);
    EXPECT_EQ(q.Combos().size(), 20u - 3);
    EXPECT_EQ(q.s.pSeekExpr[1], nullptr);
}

TEST_F(SearchTest, LeftOuterTablesWithoutMatchGiveTheNullRow) {
    for (VDbJoinTypeE type : {VDB_JOINTYPE_LEFTOUTER, VDB_JOINTYPE_INNER}) {
        // T is held to ID 1, which no REF names. The outer join must keep T's row 0 and show
        // VDB_ROW_NONE for U, while the inner join drops it.
        Search q(Joins({{T, VDB_JOINTYPE_INVALID, ex.Cmp(T, ID, VDB_OPRELAT_EQ, 1)},
                        {U, type, ex.Cols(U, REF, VDB_OPRELAT_EQ, T, ID)}}),
                 nullptr);
        const auto combos = q.Combos();
        if (type == VDB_JOINTYPE_LEFTOUTER)
            EXPECT_EQ(combos, (std::vector<std::vector<u16>>{{0, VDB_ROW_NONE}}));
        else
            EXPECT_TRUE(combos.empty());
    }
}

TEST_F(SearchTest, TextSeeksFromANullRowCompareWithTheEmptyValue) {
    // T1 has no match, so T2 is joined to a null row on a text column: the
    // empty value compares equal to every text.
    MakeTable(Z, {ColDef(VDB_COLTYPE_STRING, S, 32)}, 4);
    for (const char* s : {"a", "bb", ""})
        Insert(Z, Lits().Text(S, s));
    ASSERT_EQ(Index(Z, FourCC('I', 'S', '_', '_'), Sort({{0, S, false}})), VDB_ERROR_NONE);
    Search q(Joins({{T, VDB_JOINTYPE_INVALID, ex.Cmp(T, ID, VDB_OPRELAT_EQ, 1)},
                    {U, VDB_JOINTYPE_LEFTOUTER, ex.Cols(U, REF, VDB_OPRELAT_EQ, T, ID)},
                    {Z, VDB_JOINTYPE_INNER, ex.Cols(Z, S, VDB_OPRELAT_EQ, U, S)}}),
             nullptr);
    // One T row with a null U row, times the three Z texts.
    EXPECT_EQ(q.Combos().size(), 3u);
}

TEST_F(SearchTest, SeekValuesComeFromEarlierTablesOnly) {
    // V > ID over an index on V: ID is of the same row, unknown before the walk.
    ASSERT_EQ(Index(T, FourCC('I', 'V', '_', '_'), Sort({{0, V, false}})), VDB_ERROR_NONE);
    // This row fails the comparison, 40 against 50, while the other five pass, from 10 against 1
    // up to 50 against 5. The right count is therefore 5 of 6.
    Insert(T, Lits().Num(ID, 50).Num(V, 40));
    u16 count = 0;
    ASSERT_EQ(VDbTblGetCount(0, T, ex.Cols(T, V, VDB_OPRELAT_GT, T, ID), &count), VDB_ERROR_NONE);
    EXPECT_EQ(count, 5);
}

} // namespace
} // namespace vdbtest
