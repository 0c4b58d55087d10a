// Queries and cursors: the four kinds, retrieval by position, cursors that
// follow deletions and re-keys, query-index rebuilds, and fetch walks that
// delete the rows they visit.
#include <gtest/gtest.h>

#include <functional>

#include "vdbq_fixture.h"

namespace vdbtest {
namespace {

// Opens cursors over a five-row table T and checks what positions, deletions, inserts and updates
// do to them. The engine picks the cursor kind itself, so Open reaches each one by varying the
// filter, the order and the joins. Reads go through the API, while a few checks look into the
// query and table structures behind it. A read can move its cursor, so the sequence of calls
// within a test matters, and tests that spoil the rows rebuild the fixture before the next kind.
constexpr u32 T = FourCC('T', 'T', 'T', 'T');
constexpr u32 U = FourCC('U', 'U', 'U', 'U');
constexpr u32 W = FourCC('W', 'W', 'W', 'W');
constexpr u32 ID = FourCC('I', 'D', '_', '_');
constexpr u32 V = FourCC('V', 'A', 'L', '_');
constexpr u32 S = FourCC('S', 'T', 'R', '_');
constexpr u32 REF = FourCC('R', 'E', 'F', '_');
constexpr u32 X = FourCC('X', 'X', 'X', 'X');

// The ways a cursor can walk T's five rows in ID order.
enum Kind { kTable, kIndex, kTIndex, kQIndex };
const char* const kKindNames[] = {"table", "index", "temporary index", "query index"};

// T holds IDs 1 to 5 with V ten times the ID, so a V in an expectation names its row: 30 is ID 3.
// Rows go in by rising ID, which makes plain row order and ID order the same.
class QueryTest : public VDbApiTest {
  protected:
    void SetUp() override {
        VDbApiTest::SetUp();
        MakeTable(T,
                  {ColDef(VDB_COLTYPE_UINT, ID, 16), ColDef(VDB_COLTYPE_INT, V, 16),
                   ColDef(VDB_COLTYPE_STRING, S, 64)},
                  16);
        MakeTable(U, {ColDef(VDB_COLTYPE_UINT, REF, 16), ColDef(VDB_COLTYPE_STRING, S, 64)}, 8);
        MakeTable(W, {ColDef(VDB_COLTYPE_UINT, X, 8)}, 4);
        for (u32 id = 1; id <= 5; ++id) {
            const std::string s = "r" + std::to_string(id);
            Insert(T, Lits().Num(ID, id).Num(V, id * 10).Text(S, s.c_str()));
        }
        // A single row keeps the join in Open at five results: with no join condition it pairs 5 T
        // rows with 1 W row. A second W row would show each ID twice.
        Insert(W, Lits().Num(X, 1));
    }

    // A cursor of the given kind over T in ID order.
    u32 Open(Kind kind, const VDbExprNode_t* filter = nullptr) {
        // kTable holds only while filter is null, because a filter without a matching index gives
        // a temporary index instead.
        switch (kind) {
        case kTable:
            return Select(One(T), filter);
        case kIndex:
            Index(T, FourCC('I', 'X', 'I', 'D'), Sort({{0, ID, false}})); // made once, then already there
            return Select(One(T), filter, Sort({{0, ID, false}}));
        case kTIndex:
            // A filter calls for the temporary index, so the default is one that passes all five
            // rows: the largest V is 50. The update walk below relies on it too, as V = 5000 drops
            // a row out.
            return Select(One(T), filter ? filter : ex.Cmp(T, V, VDB_OPRELAT_LT, 1000));
        case kQIndex:
            return Select(Joins({{T, VDB_JOINTYPE_INVALID, nullptr}, {W, VDB_JOINTYPE_INNER, nullptr}}),
                          filter, Sort({{T, ID, false}}));
        }
        return 0;
    }

    // An ASSERT in here returns from this helper only, so the calling test runs on after a
    // failure. The deletion uses a search of its own, not the cursor under test.
    static void DeleteId(u32 id) {
        Exprs e;
        VDbReturn_t ret{};
        ASSERT_EQ(VDbQryDeleteRow(0, One(T).data(), e.Cmp(T, ID, VDB_OPRELAT_EQ, id), &ret, nullptr),
                  VDB_ERROR_NONE);
        ASSERT_EQ(ret.rowsAffected, 1);
    }
};

TEST_F(QueryTest, KindFollowsFilterOrderAndJoins) {
    struct Case {
        const char* name;
        std::function<u32()> open;
        VDbQryTypeE type;
        std::vector<u32> ids;
    } cases[] = {
        {"neither filter nor order", [&] { return Select(One(T)); }, VDB_QRYTYPE_TABLE, {1, 2, 3, 4, 5}},
        {"a filter, in row order",
         [&] { return Select(One(T), ex.Cmp(T, V, VDB_OPRELAT_GT, 20)); },
         VDB_QRYTYPE_TINDEX,
         {3, 4, 5}},
        {"an order without index",
         [&] {
             return Select(One(T), nullptr, Sort({{0, V, true}}));
         },
         VDB_QRYTYPE_TINDEX,
         {5, 4, 3, 2, 1}},
        {"joins", [&] { return Open(kQIndex); }, VDB_QRYTYPE_QINDEX, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const u32 q = c.open();
        ASSERT_NE(Qry(q), nullptr) << c.name;
        EXPECT_EQ(Qry(q)->qryType, c.type) << c.name;
        EXPECT_EQ(FetchAll(q, ID, T), c.ids) << c.name;
        EXPECT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);
    }
    // No case above may call Index, whose index would stay on T's list and make this fail.
    EXPECT_EQ(_VDbTblFindTable(_VDbFindDatabase(kDb, 0), T)->pIndexes, nullptr)
        << "temporary indexes leave with their last query";
}

TEST_F(QueryTest, AnIndexMatchingFilterAndOrderIsWalkedAsItIs) {
    // V > 20 holds for 30, 40 and 50. The query below spells out the same filter and order, and
    // that match lets it take IBIG instead of building its own index.
    VDbExprNode_t* big = ex.Cmp(T, V, VDB_OPRELAT_GT, 20);
    ASSERT_EQ(Index(T, FourCC('I', 'B', 'I', 'G'), Sort({{0, V, true}}), big), VDB_ERROR_NONE);
    const u32 q = Select(One(T), ex.Cmp(T, V, VDB_OPRELAT_GT, 20), Sort({{0, V, true}}));
    EXPECT_EQ(Qry(q)->qryType, VDB_QRYTYPE_INDEX);
    EXPECT_EQ(_VDbTblFindTable(_VDbFindDatabase(kDb, 0), T)->pIndexes->pNextIndex, nullptr)
        << "nothing built";
    EXPECT_EQ(FetchAll(q, ID), (std::vector<u32>{5, 4, 3}));
}

TEST_F(QueryTest, RetrievalByPositionOnFiveRows) {
    for (Kind k : {kTable, kIndex, kTIndex, kQIndex}) {
        SCOPED_TRACE(kKindNames[k]);
        const u32 q = Open(k);
        EXPECT_EQ(Read(q, VDB_SEEK_TOP, 4, ID), 5u);
        Read(q, VDB_SEEK_TOP, 5, ID, VDB_ERROR_SEEKEOF);
        EXPECT_EQ(Read(q, VDB_SEEK_BOTTOM, -4, ID), 1u);
        EXPECT_EQ(Read(q, VDB_SEEK_TOP, 2, ID), 3u);
        EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, -1, ID), 2u);
        EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 2, ID), 4u);
        Read(q, VDB_SEEK_TOP, -1, ID, VDB_ERROR_SEEKBOF);
        // At the first row a step back fails and leaves the cursor there.
        EXPECT_EQ(Read(q, VDB_SEEK_TOP, 0, ID), 1u);
        Read(q, VDB_SEEK_CURRENT, -1, ID, VDB_ERROR_SEEKBOF);
        EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 0, ID), 1u);
        Read(q, VDB_SEEK_BOTTOM, 1, ID, VDB_ERROR_SEEKEOF);

        // Off the end by a forward move.
        EXPECT_EQ(Read(q, VDB_SEEK_BOTTOM, 0, ID), 5u);
        Read(q, VDB_SEEK_CURRENT, 1, ID, VDB_ERROR_SEEKEOF);
        // From here the kinds differ. A table cursor remembers that it ran off the end, so offset
        // 0 fails again; the index-based kinds lose their node and begin anew at the first one.
        if (k == kTable) {
            // The table cursor stands past the end.
            Read(q, VDB_SEEK_CURRENT, 0, ID, VDB_ERROR_SEEKEOF);
            EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 1, ID), 1u) << "forward starts again at row 0";
            Read(q, VDB_SEEK_BOTTOM, 1, ID, VDB_ERROR_SEEKEOF);
            EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, -1, ID), 5u) << "backward starts from the last row";
        } else {
            EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 0, ID), 1u) << "a cleared cursor starts at the first node";
        }
        EXPECT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);
    }
}

TEST_F(QueryTest, EmptyQueriesAndBadReads) {
    const u32 q = Select(One(T), ex.Cmp(T, V, VDB_OPRELAT_GT, 999), {}, VDB_ERROR_NOROWRESOLVE);
    ASSERT_NE(q, 0u) << "a query with no rows exists";
    for (VDbSeekE seek : {VDB_SEEK_TOP, VDB_SEEK_CURRENT, VDB_SEEK_BOTTOM})
        Read(q, seek, 0, ID, VDB_ERROR_SEEKEOF);

    const u32 j = Open(kQIndex);
    Lits unknownTable;
    unknownTable.Num(ID, 0, T).Num(ID, 0, FourCC('N', 'O', 'N', 'E'));
    EXPECT_EQ(VDbQryRetrieve(j, VDB_SEEK_TOP, 0, unknownTable.data()), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(unknownTable.U(0), 1u) << "the literals before the bad one are read";
    Lits unknownCol;
    unknownCol.Num(FourCC('N', 'O', 'N', 'E'), 0);
    // On the empty query the seek fails before the column matters, so the same bad literal gives
    // SEEKEOF here and COLNOTEXISTS on j, which has rows.
    EXPECT_EQ(VDbQryRetrieve(q, VDB_SEEK_TOP, 0, unknownCol.data()), VDB_ERROR_SEEKEOF);
    EXPECT_EQ(VDbQryRetrieve(j, VDB_SEEK_TOP, 0, unknownCol.data()), VDB_ERROR_COLNOTEXISTS);

    EXPECT_EQ(VDbQryRetrieve(77, VDB_SEEK_TOP, 0, nullptr), VDB_ERROR_QUERYNOTEXISTS);
    EXPECT_EQ(VDbQryDestroy(77), VDB_ERROR_QUERYNOTEXISTS);
    EXPECT_EQ(VDbQryDestroy(0), VDB_ERROR_NONE);
    // The busy state is set by hand. Destroying must refuse and leave the query in place, since
    // the line that restores the idle state still reaches the database through j.
    Qry(j)->pParentDb->uDbState = VDB_DBSTATE_BUSY;
    EXPECT_EQ(VDbQryRetrieve(j, VDB_SEEK_TOP, 0, nullptr), VDB_ERROR_LOCKED);
    EXPECT_EQ(VDbQryDestroy(j), VDB_ERROR_LOCKED);
    Qry(j)->pParentDb->uDbState = VDB_DBSTATE_IDLE;
}

TEST_F(QueryTest, CursorsMoveOffDeletedRows) {
    for (Kind k : {kTable, kIndex, kTIndex, kQIndex}) {
        SCOPED_TRACE(kKindNames[k]);
        const u32 q = Open(k);
        EXPECT_EQ(Read(q, VDB_SEEK_TOP, 2, ID), 3u);
        DeleteId(3);
        // With 3 gone, one step forward gives 4 and not 5, as if the cursor stood on ID 2.
        EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 1, ID), 4u) << "the row after the deleted one";
        // The first row has nothing before it to fall back on, so there the cursor ends up on ID 2
        // itself and offset 0 reads that row.
        if (k != kTable) {
            // A deleted first row leaves the cursor on the row after it.
            EXPECT_EQ(Read(q, VDB_SEEK_TOP, 0, ID), 1u);
            DeleteId(1);
            EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 0, ID), 2u);
        }
        EXPECT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);
        // The deletions changed T, so the fixture is built again for the next kind. Ending on
        // SetUp matters: the framework calls TearDown once more after the test body.
        TearDown();
        SetUp();
    }
}

// A fetch loop (TOP plus 0, 1, 2, ...) that removes rows from the cursor as
// it goes visits every row once.
TEST_F(QueryTest, FetchWalksSurviveTheirOwnChanges) {
    struct Change {
        const char* name;
        bool (*picks)(u32 id);
        bool byUpdate; // the row leaves the cursor's filter instead of the table
    } changes[] = {
        {"delete every row", [](u32) { return true; }, false},
        {"delete the odd rows", [](u32 id) { return id % 2 == 1; }, false},
        {"delete the even rows", [](u32 id) { return id % 2 == 0; }, false},
        {"update every row out of the filter", [](u32) { return true; }, true},
    };
    for (const Change& c : changes) {
        for (Kind k : {kTable, kIndex, kTIndex, kQIndex}) {
            // Only the temporary-index cursor is opened with a filter, V < 1000, that a row can be
            // updated out of. In the other kinds a row with V = 5000 would simply stay.
            if (c.byUpdate && k != kTIndex) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + kKindNames[k]);
            const u32 q = Open(k);
            std::vector<u32> seen, kept;
            // n keeps rising although rows vanish under the cursor: with ID 1 deleted at n = 0,
            // TOP plus 1 must give ID 2, where a fresh count over the remaining rows would give 3.
            // The limit of 10 stops a walk that does not reach an end.
            for (s32 n = 0; n < 10; ++n) {
                Lits l;
                l.Num(ID, 0, T);
                if (VDbQryRetrieve(q, VDB_SEEK_TOP, n, l.data()) != VDB_ERROR_NONE) break;
                const u32 id = l.U(0);
                seen.push_back(id);
                if (!c.picks(id)) {
                    kept.push_back(id);
                } else if (c.byUpdate) {
                    Lits set;
                    set.Num(V, 5000);
                    VDbReturn_t ret{};
                    ASSERT_EQ(VDbQrySetRow(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_EQ, id), set.data(),
                                           &ret, nullptr),
                              VDB_ERROR_NONE);
                } else {
                    DeleteId(id);
                }
            }
            EXPECT_EQ(seen, (std::vector<u32>{1, 2, 3, 4, 5}));
            // Deleting the odd IDs keeps 2 and 4, so the table must count 2 live rows. Updated
            // rows stay in the table without being in kept, so the comparison does not fit them.
            if (!c.byUpdate) {
                u16 live = 0;
                ASSERT_EQ(VDbTblGetCount(0, T, nullptr, &live), VDB_ERROR_NONE);
                EXPECT_EQ(live, kept.size());
            }
            EXPECT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);
            TearDown();
            SetUp();
        }
    }
}

TEST_F(QueryTest, JoinCursorStaysNearItsKeyWhenRebuilt) {
    const u32 q = Select(Joins({{T, VDB_JOINTYPE_INVALID, nullptr}, {W, VDB_JOINTYPE_INNER, nullptr}}),
                         nullptr, Sort({{T, V, false}}));
    // Puts the cursor on position 2 of 10, 20, 30, 40, 50. The insert of 25 shifts 30 to position
    // 3, so reading 30 again shows that the cursor follows its key and not its position.
    EXPECT_EQ(Read(q, VDB_SEEK_TOP, 2, V), 30u);
    Insert(T, Lits().Num(ID, 6).Num(V, 25));
    EXPECT_EQ(Qry(q)->obj.pQIdx->nodeCount, 6u) << "the insert rebuilt the query index";
    EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, 0, V), 30u);
    EXPECT_EQ(Read(q, VDB_SEEK_CURRENT, -1, V), 25u);

    // Changing a column the query sorts on rebuilds it; others do not.
    Lits set;
    set.Num(V, 45);
    ASSERT_EQ(VDbQrySetRow(0, One(T).data(), ex.Cmp(T, ID, VDB_OPRELAT_EQ, 1), set.data(), nullptr, nullptr),
              VDB_ERROR_NONE);
    EXPECT_EQ(FetchAll(q, V), (std::vector<u32>{20, 25, 30, 40, 45, 50}));
    Lits text;
    text.Text(S, "zz");
    ASSERT_EQ(VDbQrySetRow(0, One(T).data(), nullptr, text.data(), nullptr, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(Qry(q)->obj.pQIdx->changeFlag, 0) << "S plays no part in the join";
}

TEST_F(QueryTest, LeftOuterRowsWithoutMatchReadZeroAndEmptyText) {
    Insert(U, Lits().Num(REF, 2).Text(S, "two"));
    const u32 q = Select(Joins({{T, VDB_JOINTYPE_INVALID, nullptr},
                                {U, VDB_JOINTYPE_LEFTOUTER, ex.Cols(U, REF, VDB_OPRELAT_EQ, T, ID)}}),
                         nullptr, Sort({{T, ID, false}}));
    for (s32 n : {0, 1}) {
        Lits l;
        // The U literals start with 0xDEAD and a text, so that zero and an empty text can only
        // come from the retrieval and not from literals left untouched.
        l.Num(ID, 0, T).Num(REF, 0xDEAD, U).Text(S, "stale", U);
        ASSERT_EQ(VDbQryRetrieve(q, VDB_SEEK_TOP, n, l.data()), VDB_ERROR_NONE);
        EXPECT_EQ(l.U(0), u32(n + 1));
        EXPECT_EQ(l.U(1), n == 1 ? 2u : 0u);
        EXPECT_EQ(l.S(2), n == 1 ? "two" : "");
    }
}

} // namespace
} // namespace vdbtest
