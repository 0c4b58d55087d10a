// Row indexes: key order, equal keys, seeks, filters, re-keying and the
// index records.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vdb_fixture.h"

namespace vdbtest {
namespace {

// Exercises row indexes on small tables by calling the index functions directly and comparing the
// row numbers an in-order walk gives with a written-out list. Insert keeps existing indexes up to
// date by itself, while updates are made in steps: find the row's node, write the value, then call
// _VDbIndexRowUpdated. The fixture supplies the table t, and tests with several cases make further
// tables at kTbl + 1 and kTbl + 2 and destroy them before the next case takes the same ids. Cursor
// tests also go through the global query list _vDbQueries.
constexpr u32 A = FourCC('A', 'A', 'A', 'A');
constexpr u32 K = FourCC('K', 'K', 'K', 'K');
constexpr u32 TX = FourCC('T', 'E', 'X', 'T');
constexpr u32 I1 = FourCC('I', 'D', 'X', '1');

class IndexTest : public VDbTest {
  protected:
    VDbTable_t* t = nullptr;
    void SetUp() override {
        VDbTest::SetUp();
        t = MakeTable(
            {Col(VDB_COLTYPE_UINT, A, 16), Col(VDB_COLTYPE_INT, K, 8), Col(VDB_COLTYPE_STRING, TX, 32)}, 16);
    }
    // Rows are numbered in the order given, starting at 0 on a fresh table, which is what the
    // expected walks below count on. The other columns are not given a value.
    void InsertA(std::vector<u32> keys) {
        for (u32 k : keys)
            ASSERT_EQ(Insert(t, {N(A, k)}), VDB_ERROR_NONE);
    }
    // Updates one column of a row the way an update statement does.
    VDbErrorE Update(VDbIndex_t* idx, u16 row, const Val& v) {
        // The lookup comes before the write, so the node belongs to the old key. It is null for a
        // row the index does not hold, and the update may then add the row.
        VDbIndexNode_t* node = _VDbIndexRowFindNode(idx, row);
        Set(t, row, v);
        return _VDbIndexRowUpdated(idx, node, row);
    }
    // Reads the values from t, so it only suits an index on that table with A as its key.
    std::vector<u32> Keys(const VDbIndex_t* idx) {
        std::vector<u32> keys;
        for (u16 r : Walk(idx))
            keys.push_back(Get(t, r, A));
        return keys;
    }
};

// Each walk lists row numbers, not keys: signed 1, -1, 0 in rows 0 to 2 walks as 1, 2, 0. Float
// keys are passed as raw bits, and the one with the sign bit set walks first. In the text cases a
// prefix sorts before the longer text, so "ab" comes before "abcd".
TEST_F(IndexTest, KeyOrderByColumnType) {
    struct Case {
        const char* name;
        VDbColDef_t col;
        std::vector<Val> values;
        bool desc;
        std::vector<u16> walk;
    } cases[] = {
        {"signed", Col(VDB_COLTYPE_INT, A, 8), {N(A, 1), N(A, u32(-1)), N(A, 0)}, false, {1, 2, 0}},
        {"unsigned", Col(VDB_COLTYPE_UINT, A, 32), {N(A, 1), N(A, 0xFFFFFFFF), N(A, 0)}, false, {2, 0, 1}},
        {"float",
         Col(VDB_COLTYPE_FLOAT, A, 32),
         {N(A, 0x40000000), N(A, 0xBFC00000), N(A, 0)},
         false,
         {1, 2, 0}},
        {"text over the width",
         Col(VDB_COLTYPE_STRING, A, 32),
         {S(A, "b"), S(A, "abcd"), S(A, "ab"), S(A, "a")},
         false,
         {3, 2, 1, 0}},
        {"descending text",
         Col(VDB_COLTYPE_STRING, A, 32),
         {S(A, "b"), S(A, "abcd"), S(A, "ab")},
         true,
         {0, 1, 2}},
        {"binary",
         Col(VDB_COLTYPE_BINARY, A, 16),
         {S(A, "\x01\x02"), S(A, "\x01\x01"), S(A, "\x02")},
         false,
         {1, 0, 2}},
    };
    for (const Case& c : cases) {
        VDbTable_t* tt = MakeTable({c.col}, 4, kTbl + 1);
        for (const Val& v : c.values)
            ASSERT_EQ(Insert(tt, {v}), VDB_ERROR_NONE) << c.name;
        VDbIndex_t* idx = MakeIndex(tt, I1, {{A, c.desc}}, false);
        EXPECT_EQ(Walk(idx), c.walk) << c.name;
        // Only column types that are stored through a pointer may set the pointer-key flag.
        EXPECT_EQ(idx->flags & VDB_IDXFLAG_PTRKEY, _VDbColIsPointer(c.col.eType) ? VDB_IDXFLAG_PTRKEY : 0)
            << c.name;
        // The table goes while its index is still on it, which frees the id for the next case.
        ASSERT_EQ(_VDbTblDestroy(tt), VDB_ERROR_NONE);
    }
    // The row-number pseudo column.
    InsertA({5, 6, 7});
    // The key is the row number itself, so the values 5 6 7 play no part and descending order
    // gives 2 1 0.
    EXPECT_EQ(Walk(MakeIndex(t, I1, {{VDB_COLIDX_ROWNUM, true}}, false)), (std::vector<u16>{2, 1, 0}));
}

// With three equal keys, row 1 goes after root 0; row 2 goes after the root but before row 1,
// giving 0 2 1, and rebalancing lifts row 2 to the root. Rows 3 and 4 then go after root 2 and
// before the nodes below it, giving 0 2 4 3 1.
TEST_F(IndexTest, EqualKeysGoAfterTheRootAndBeforeDeeperNodes) {
    struct Case {
        const char* name;
        u32 first;                // equal rows added first, rows 0 ..
        std::vector<u16> removed; // then removed
        u32 more;                 // then added
        std::vector<u16> walk;
        u16 root;
    } cases[] = {
        {"three", 3, {}, 0, {0, 2, 1}, 2},
        {"five", 5, {}, 0, {0, 2, 4, 3, 1}, 2},
        {"the root removed", 3, {2}, 1, {0, 1, 3}, 1},
    };
    for (const Case& c : cases) {
        VDbTable_t* tt = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 8, kTbl + 1);
        VDbIndex_t* idx = MakeIndex(tt, I1, {{A, false}}, false);
        for (u32 i = 0; i < c.first; ++i)
            ASSERT_EQ(Insert(tt, {N(A, 7)}), VDB_ERROR_NONE);
        for (u16 r : c.removed)
            ASSERT_EQ(_VDbIndexRowDelete(idx, r), VDB_ERROR_NONE);
        // The root is checked before the further rows go in, because it decides on which side they
        // land: with row 1 as root, row 3 goes after it.
        EXPECT_EQ(idx->idxTree.RootNode->Data.Value, c.root) << c.name;
        for (u32 i = 0; i < c.more; ++i)
            ASSERT_EQ(Insert(tt, {N(A, 7)}), VDB_ERROR_NONE);
        EXPECT_EQ(Walk(idx), c.walk) << c.name;
        ASSERT_EQ(_VDbTblDestroy(tt), VDB_ERROR_NONE);
    }
}

// A sound red-black tree: parent links agree, no red node has a red child,
// every path down has the same count of black nodes. Answers that count.
int BlackHeight(const VDbIndexNode_t* n, const VDbIndexNode_t* parent, std::string* fault) {
    // An empty link counts as one black node, so a single black node has height 2.
    if (!n) return 1;
    // A fault is noted and the descent goes on, so the string ends up with the last one found. It
    // stays untouched for a sound tree, and the caller must pass it in empty.
    if (n->pParent != parent) *fault = "parent link";
    if (n->color == VDB_IDX_RED && parent && parent->color == VDB_IDX_RED) *fault = "red under red";
    const int before = BlackHeight(n->link[VDB_IDX_LINK_BEFORE], n, fault);
    const int after = BlackHeight(n->link[VDB_IDX_LINK_AFTER], n, fault);
    if (before != after) *fault = "black heights differ";
    // A red node adds nothing. A red root is not reported here; the caller checks that colour
    // itself.
    return before + (n->color == VDB_IDX_BLACK);
}

// An index made over rows already in the table (sorted once and hung as a
// balanced tree where no keys tie) walks exactly as one that took the rows
// one insert at a time, before and after later changes.
TEST_F(IndexTest, BuildOverExistingRowsWalksAsRowByRowInserts) {
    std::vector<u32> shuffled;
    // 17 and 45 share no factor, so this gives each of 0 to 44 once, starting 0, 17, 34, 6.
    for (u32 i = 0; i < 45; ++i)
        shuffled.push_back((i * 17) % 45);
    std::vector<u32> ascending, descending, ties;
    for (u32 i = 0; i < 45; ++i) {
        ascending.push_back(i * 3);
        descending.push_back(200 - i);
        // Only six different keys over 45 rows, so each key has seven or eight rows.
        ties.push_back(i % 6);
    }
    static const char* const kWords[] = {"pear", "apple", "fig", "kiwi", "date", "lime", "plum", "nut"};
    constexpr u32 kBulk = kTbl + 1, kInserted = kTbl + 2;
    // Odd rows only.
    auto oddRows = [](u32 ref) {
        return VDbExprNode_t{{VDB_COLTYPE_TABLECOLREF, 0, {.tableColRef = {ref, K}}},
                             {VDB_COLTYPE_INT, 0, {.intData = 0}},
                             VDB_OPRELAT_GT,
                             0,
                             0};
    };
    const VDbExprNode_t bulkFilter = oddRows(kBulk), insertedFilter = oddRows(kInserted);
    struct Case {
        const char* name;
        std::vector<u32> a; // column A per row; K is the row's parity, TX a word
        std::vector<std::pair<u32, bool>> keys;
        bool unique;
        bool filtered;
        std::vector<u16> deleted; // before the index is made
        VDbErrorE expect;
    } cases[] = {
        {"no rows", {}, {{A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"one row", {4}, {{A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"two rows", {4, 2}, {{A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"three rows", {4, 2, 9}, {{A, true}}, false, false, {}, VDB_ERROR_NONE},
        {"in key order", ascending, {{A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"in reverse order", descending, {{A, false}}, true, false, {}, VDB_ERROR_NONE},
        {"shuffled", shuffled, {{A, false}}, false, false, {3, 30}, VDB_ERROR_NONE},
        {"shuffled, descending", shuffled, {{A, true}}, true, false, {}, VDB_ERROR_NONE},
        {"ties", ties, {{A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"ties broken by a second key",
         ties,
         {{A, false}, {VDB_COLIDX_ROWNUM, true}},
         false,
         false,
         {},
         VDB_ERROR_NONE},
        {"ties on a unique index", ties, {{A, false}}, true, false, {}, VDB_ERROR_NONUNIQUEVALUE},
        {"text", shuffled, {{TX, false}, {A, false}}, false, false, {}, VDB_ERROR_NONE},
        {"filtered", shuffled, {{A, false}}, false, true, {}, VDB_ERROR_NONE},
    };
    for (const Case& c : cases) {
        VDbTable_t* bulk = MakeTable(
            {Col(VDB_COLTYPE_UINT, A, 16), Col(VDB_COLTYPE_INT, K, 8), Col(VDB_COLTYPE_STRING, TX, 32)}, 64,
            kBulk);
        VDbTable_t* inserted = MakeTable(
            {Col(VDB_COLTYPE_UINT, A, 16), Col(VDB_COLTYPE_INT, K, 8), Col(VDB_COLTYPE_STRING, TX, 32)}, 64,
            kInserted);
        // Left out when the build is meant to fail: the second table then has no index, and there
        // is no walk to compare with.
        VDbIndex_t* one = c.expect == VDB_ERROR_NONE ? MakeIndex(inserted, I1, c.keys, c.unique,
                                                                 c.filtered ? &insertedFilter : nullptr)
                                                     : nullptr;
        VDbErrorE insertErr = VDB_ERROR_NONE;
        for (size_t i = 0; i < c.a.size(); ++i) {
            const std::vector<Val> row = {N(A, c.a[i]), N(K, u32(i % 2)), S(TX, kWords[c.a[i] % 8])};
            ASSERT_EQ(Insert(bulk, row), VDB_ERROR_NONE) << c.name;
            const VDbErrorE e = Insert(inserted, row);
            // Keeps the first error, so a later good insert cannot hide it. It is checked only
            // where success is expected.
            if (insertErr == VDB_ERROR_NONE) insertErr = e;
        }
        // The bulk table gets these gaps before its index exists, while the other index has to
        // remove nodes it already holds.
        for (u16 r : c.deleted) {
            Delete(bulk, r);
            Delete(inserted, r);
        }
        VDbIndex_t* built =
            MakeIndex(bulk, I1, c.keys, c.unique, c.filtered ? &bulkFilter : nullptr, c.expect);
        if (c.expect != VDB_ERROR_NONE) {
            EXPECT_EQ(built, nullptr) << c.name;
            // A build that fails must not leave a half-made index on the table's list.
            EXPECT_EQ(bulk->pIndexes, nullptr) << c.name;
        } else {
            ASSERT_EQ(insertErr, VDB_ERROR_NONE) << c.name;
            EXPECT_EQ(Walk(built), Walk(one)) << c.name;
            EXPECT_EQ(built->nodeCount, one->nodeCount) << c.name;
            std::string fault;
            // An index without rows has no root, and fault then stays empty.
            if (built->idxTree.RootNode) {
                EXPECT_EQ(built->idxTree.RootNode->color, VDB_IDX_BLACK) << c.name;
                BlackHeight(built->idxTree.RootNode, nullptr, &fault);
            }
            EXPECT_EQ(fault, "") << c.name;
            const std::vector<u16> walk = Walk(built);
            // The middle row must be the root: 45 rows put walk[22] there, two rows walk[1]. Only
            // the plain ties case is left out, since equal keys follow the placement rule instead.
            // This has to come before the changes below, which may move the root.
            if (std::string(c.name) != "ties" && !walk.empty()) {
                EXPECT_EQ(built->idxTree.RootNode->Data.Value, walk[walk.size() / 2])
                    << c.name << ": balanced";
            }
            // Later rows (new keys) and deletions keep the two in step.
            for (u32 k : {1000u, 300u, 500u}) {
                const std::vector<Val> row = {N(A, k), N(K, 1), S(TX, "zzz")};
                ASSERT_EQ(Insert(bulk, row), VDB_ERROR_NONE) << c.name;
                ASSERT_EQ(Insert(inserted, row), VDB_ERROR_NONE) << c.name;
            }
            for (u16 r = 1; r < bulk->nextRow; r += 4) {
                // A row that is already gone must not be deleted a second time.
                if (_VDbTblRowIsDeleted(bulk, r)) continue;
                Delete(bulk, r);
                Delete(inserted, r);
            }
            EXPECT_EQ(Walk(built), Walk(one)) << c.name;
        }
        // Both ids are used again by the next case.
        ASSERT_EQ(_VDbTblDestroy(bulk), VDB_ERROR_NONE);
        ASSERT_EQ(_VDbTblDestroy(inserted), VDB_ERROR_NONE);
    }
}

// Float keys with NaNs among them (outside input can hold any bits) order
// against nothing: the build over existing rows still walks as the inserts.
TEST_F(IndexTest, BuildOverFloatKeysWithNaNsWalksAsRowByRowInserts) {
    std::vector<u32> bits;
    for (u32 i = 0; i < 40; ++i) {
        // 7 and 40 share no factor, so the ordinary values are distinct and lie between -20 and
        // 19.
        const f32 f = f32((i * 7) % 40) - 20.0f;
        u32 b;
        std::memcpy(&b, &f, 4);
        // Every fifth row, from row 2 on, becomes a NaN, eight of the 40. Adding i gives each its
        // own bits.
        bits.push_back(i % 5 == 2 ? 0x7FC00000 + i : b);
    }
    VDbTable_t* bulk = MakeTable({Col(VDB_COLTYPE_FLOAT, A, 32)}, 64, kTbl + 1);
    VDbTable_t* inserted = MakeTable({Col(VDB_COLTYPE_FLOAT, A, 32)}, 64, kTbl + 2);
    VDbIndex_t* one = MakeIndex(inserted, I1, {{A, false}}, false);
    for (u32 b : bits) {
        ASSERT_EQ(Insert(bulk, {N(A, b)}), VDB_ERROR_NONE);
        ASSERT_EQ(Insert(inserted, {N(A, b)}), VDB_ERROR_NONE);
    }
    EXPECT_EQ(Walk(MakeIndex(bulk, I1, {{A, false}}, false)), Walk(one));
}

struct SeekCase {
    VDbExprOpE op;
    u32 key;
    std::optional<u32> found; // key of the node, which is the first of its run in index order
};

// A seek answers with the first matching node in index order. Ascending, LT 2 gives 1, the start
// of the index. Descending 5 3 1, GT 4 gives 5, again the start, while LT 4 gives 3, the first
// node past the larger keys.
TEST_F(IndexTest, SeeksByOperator) {
    struct Case {
        const char* name;
        bool desc;
        std::vector<u32> keys;
        std::vector<SeekCase> seeks;
    } cases[] = {
        {"ascending 1 3 3 5",
         false,
         {3, 1, 5, 3},
         {{VDB_OPRELAT_EQ, 3, 3},
          {VDB_OPRELAT_EQ, 4, std::nullopt},
          {VDB_OPRELAT_GT, 3, 5},
          {VDB_OPRELAT_GT, 5, std::nullopt},
          {VDB_OPRELAT_GT, 0, 1},
          {VDB_OPRELAT_LT, 2, 1},
          {VDB_OPRELAT_LT, 1, std::nullopt},
          {VDB_OPRELAT_LE, 1, 1},
          {VDB_OPRELAT_LE, 0, std::nullopt},
          {VDB_OPRELAT_GE, 3, 3},
          {VDB_OPRELAT_GE, 4, 5},
          {VDB_OPRELAT_GE, 6, std::nullopt}}},
        {"descending 5 3 1",
         true,
         {1, 3, 5},
         {{VDB_OPRELAT_LT, 4, 3},
          {VDB_OPRELAT_GT, 4, 5},
          {VDB_OPRELAT_EQ, 4, std::nullopt},
          {VDB_OPRELAT_GT, 5, std::nullopt},
          {VDB_OPRELAT_GE, 3, 5},
          {VDB_OPRELAT_LE, 3, 3},
          {VDB_OPRELAT_LE, 0, std::nullopt},
          {VDB_OPRELAT_LT, 1, std::nullopt}}},
    };
    for (const Case& c : cases) {
        VDbTable_t* tt = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 8, kTbl + 1);
        for (u32 k : c.keys)
            ASSERT_EQ(Insert(tt, {N(A, k)}), VDB_ERROR_NONE);
        VDbIndex_t* idx = MakeIndex(tt, I1, {{A, c.desc}}, false);
        const std::vector<u16> walk = Walk(idx);
        for (const SeekCase& s : c.seeks) {
            VDbColData_u key{};
            key.uintData = s.key;
            VDbIndexNode_t* n = _VDbIdxSeek(&idx->idxTree, &key, s.op);
            ASSERT_EQ(n != nullptr, s.found.has_value())
                << c.name << " op " << std::hex << s.op << " " << s.key;
            // The assertion above has already confirmed that no node was expected here.
            if (!n) continue;
            EXPECT_EQ(Get(tt, u16(n->Data.Value), A), *s.found) << c.name << " op " << std::hex << s.op;
            u32 first = 0;
            // Finds where the run of equal keys starts in the walk. The loop ends only because
            // each expected key is one of the case's own keys.
            while (Get(tt, walk[first], A) != *s.found)
                ++first;
            EXPECT_EQ(n->Data.Value, walk[first]) << c.name << ": the first of its run";
        }
        VDbColData_u key{};
        key.uintData = 3;
        // The closest seek also has to give the start of the run when the key exists: in both
        // cases position 1 of the walk holds the first 3.
        EXPECT_EQ(_VDbIdxSeekClosest(&idx->idxTree, &key)->Data.Value, walk[1]) << c.name;
        key.uintData = 4;
        const u32 near = Get(tt, u16(_VDbIdxSeekClosest(&idx->idxTree, &key)->Data.Value), A);
        // 4 lies between 3 and 5, and either neighbour is accepted.
        EXPECT_TRUE(near == 3 || near == 5) << c.name;
        ASSERT_EQ(_VDbTblDestroy(tt), VDB_ERROR_NONE);
    }
    VDbColData_u key{};
    VDbIndex_t* empty = MakeIndex(t, I1, {{A, false}}, false);
    // With no nodes the answer is null for these comparisons, and also for VDB_OP_NONE.
    for (VDbExprOpE op : {VDB_OPRELAT_EQ, VDB_OPRELAT_LT, VDB_OPRELAT_GE, VDB_OP_NONE})
        EXPECT_EQ(_VDbIdxSeek(&empty->idxTree, &key, op), nullptr);
}

TEST_F(IndexTest, FilteredIndexFollowsUpdates) {
    // Admits rows with A below 10, so of 5, 15 and 8 only rows 0 and 2 are indexed.
    const VDbExprNode_t filter = {{VDB_COLTYPE_TABLECOLREF, 0, {.tableColRef = {kTbl, A}}},
                                  {VDB_COLTYPE_INT, 0, {.intData = 10}},
                                  VDB_OPRELAT_LT,
                                  0,
                                  0};
    InsertA({5, 15, 8});
    VDbIndex_t* idx = MakeIndex(t, I1, {{A, false}}, false, &filter);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{0, 2}));
    ASSERT_EQ(Insert(t, {N(A, 30)}), VDB_ERROR_NONE);
    EXPECT_EQ(idx->nodeCount, 2u) << "a failing row is not added";

    // Row 1 has no node yet, so the update gets null and must add the row. Its key 3 is now the
    // smallest and it walks first.
    ASSERT_EQ(Update(idx, 1, N(A, 3)), VDB_ERROR_NONE);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{1, 0, 2}));
    VDbQuery_t* q = CursorOn(idx, _VDbIndexRowFindNode(idx, 0));
    // 20 fails the filter, so the row leaves the index without an error. The cursor stood on it
    // and has to move to the node before, which is row 1.
    ASSERT_EQ(Update(idx, 0, N(A, 20)), VDB_ERROR_NONE);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{1, 2}));
    EXPECT_EQ(idx->nodeCount, 2u);
    EXPECT_EQ(q->cur.pNode, _VDbIndexRowFindNode(idx, 1)) << "cursors leave a node that leaves the index";
}

TEST_F(IndexTest, UpdatesReKeyAndMoveCursors) {
    InsertA({10, 20, 30});
    VDbIndex_t* idx = MakeIndex(t, I1, {{A, false}}, false);
    VDbQuery_t* q = CursorOn(idx, _VDbIndexRowFindNode(idx, 0));
    // Moving 10 to 25 puts row 0 between 20 and 30. The row count stays at three, which shows the
    // old node was replaced or moved and not added to.
    ASSERT_EQ(Update(idx, 0, N(A, 25)), VDB_ERROR_NONE);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{1, 0, 2}));
    EXPECT_EQ(q->cur.pNode, _VDbIndexRowFindNode(idx, 0)) << "the cursor follows its row";
    EXPECT_EQ(idx->nodeCount, 3u);

    // An unchanged key leaves the node and the cursors alone.
    VDbIndexNode_t* same = _VDbIndexRowFindNode(idx, 1);
    q->cur.pNode = same;
    // K is not part of the key. The same node pointer must still be there afterwards, so this
    // update may not remove the node and insert it again.
    ASSERT_EQ(Update(idx, 1, N(K, 99)), VDB_ERROR_NONE);
    EXPECT_EQ(_VDbIndexRowFindNode(idx, 1), same);
    EXPECT_EQ(q->cur.pNode, same);
}

TEST_F(IndexTest, TextKeysWithNumbersAreReKeyedWhole) {
    // All texts are equal, so at first the number in the second key column alone decides the
    // order.
    for (u32 a : {1u, 2u, 3u})
        ASSERT_EQ(Insert(t, {S(TX, "aa"), N(A, a)}), VDB_ERROR_NONE);
    VDbIndex_t* idx = MakeIndex(t, I1, {{TX, false}, {A, false}}, false);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{0, 1, 2}));
    // Only the number changes: the keys become 9, 2, 3 and row 0 goes last. Comparing the text
    // alone would leave the row where it was.
    ASSERT_EQ(Update(idx, 0, N(A, 9)), VDB_ERROR_NONE);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{1, 2, 0})) << "the number in the key changed too";
    // "a0" sorts before "aa", so the text now decides and row 2 goes first in spite of its larger
    // number.
    ASSERT_EQ(Update(idx, 2, S(TX, "a0")), VDB_ERROR_NONE);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{2, 1, 0}));
    EXPECT_EQ(idx->nodeCount, 3u);
}

TEST_F(IndexTest, UniqueRefusalOnUpdateDropsTheRow) {
    // Both tables are filled on each pass, but only the target gets an index, so text and number
    // keys go through the same steps.
    for (bool text : {false, true}) {
        VDbTable_t* tt = MakeTable({Col(VDB_COLTYPE_STRING, TX, 32)}, 8, kTbl + 1);
        for (const char* s : {"a", "b", "c"})
            ASSERT_EQ(Insert(tt, {S(TX, s)}), VDB_ERROR_NONE);
        // A numeric twin of the same test: keys 1 2 3 in A.
        VDbTable_t* nt = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 8, kTbl + 2);
        for (u32 k : {1u, 2u, 3u})
            ASSERT_EQ(Insert(nt, {N(A, k)}), VDB_ERROR_NONE);
        VDbTable_t* target = text ? tt : nt;
        VDbIndex_t* idx = MakeIndex(target, I1, {{text ? TX : A, false}}, true);
        // Fetched before the refusal, as the cursor on row 2 is expected to end up on this very
        // node.
        VDbIndexNode_t* before = _VDbIndexRowFindNode(idx, 1);
        VDbIndexNode_t* node = _VDbIndexRowFindNode(idx, 2);
        VDbQuery_t* q = CursorOn(idx, node);
        // Row 2 takes the key of row 0. The table keeps the value, but the unique index must drop
        // the row.
        Set(target, 2, text ? S(TX, "a") : N(A, 1));
        EXPECT_EQ(_VDbIndexRowUpdated(idx, node, 2), VDB_ERROR_NONUNIQUEVALUE);
        EXPECT_EQ(Walk(idx), (std::vector<u16>{0, 1}));
        EXPECT_EQ(idx->nodeCount, 2u);
        EXPECT_EQ(q->cur.pNode, before) << "cursors go to the node before";
        // Takes q off the query list, which works because it stands at the head. The rest of the
        // pass then runs without a cursor.
        _vDbQueries = q->pNextQuery;

        // Once its key is free again the row comes back.
        Set(target, 2, text ? S(TX, "d") : N(A, 4));
        // The lookup gives null, as the row was dropped, so this is the path that adds a row and
        // not the one that re-keys it.
        EXPECT_EQ(_VDbIndexRowUpdated(idx, _VDbIndexRowFindNode(idx, 2), 2), VDB_ERROR_NONE);
        EXPECT_EQ(Walk(idx), (std::vector<u16>{0, 1, 2}));
        ASSERT_EQ(_VDbTblDestroy(tt), VDB_ERROR_NONE);
        ASSERT_EQ(_VDbTblDestroy(nt), VDB_ERROR_NONE);
    }
}

TEST_F(IndexTest, RowDeleteTakesOnlyThatRow) {
    InsertA({4, 4, 4, 2});
    VDbIndex_t* idx = MakeIndex(t, I1, {{A, false}}, false);
    // Three rows share the key 4, so a delete that went by key alone could take the wrong one. The
    // lookups below show that row 1 is gone and row 2 is still there.
    ASSERT_EQ(_VDbIndexRowDelete(idx, 1), VDB_ERROR_NONE);
    EXPECT_EQ(Keys(idx), (std::vector<u32>{2, 4, 4}));
    EXPECT_EQ(_VDbIndexRowFindNode(idx, 1), nullptr);
    EXPECT_NE(_VDbIndexRowFindNode(idx, 2), nullptr);
    EXPECT_EQ(idx->nodeCount, 3u);
}

TEST_F(IndexTest, CreationChecksAndFailures) {
    InsertA({1, 2, 2});
    VDbIndex_t* two = MakeIndex(t, I1, {{A, false}, {K, true}}, false);
    // An index with two key columns uses pooled nodes; the one with three below does not.
    EXPECT_TRUE(two->flags & VDB_IDXFLAG_POOLED);
    VDbIndex_t* three = MakeIndex(t, I1 + 1, {{A, false}, {K, true}, {TX, false}}, false);
    EXPECT_FALSE(three->flags & VDB_IDXFLAG_POOLED);
    // New indexes go to the end of the table's list, so the first one made stays at its head.
    EXPECT_EQ(t->pIndexes, two);
    EXPECT_EQ(two->pNextIndex, three);

    // The first list is refused for the 7 in its last field. Starting at the second entry gives a
    // list that ends at once, so it has no key columns and is refused too.
    std::vector<VDbColSort_t> bad = {{0, A, VDB_SORTORDER_ASCEND, 7},
                                     {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0}};
    EXPECT_EQ(_VDbIndexCreate(t, I1 + 2, bad.data(), nullptr, 0, nullptr), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(_VDbIndexCreate(t, I1 + 2, &bad[1], nullptr, 0, nullptr), VDB_ERROR_BADARGUMENT);

    // Rows 1 and 2 both hold the key 2, so a unique index cannot be built over them.
    MakeIndex(t, I1 + 3, {{A, false}}, true, nullptr, VDB_ERROR_NONUNIQUEVALUE);
    // The filter names a column the table does not have, which must be found out when the index is
    // made.
    const VDbExprNode_t badFilter = {
        {VDB_COLTYPE_TABLECOLREF, 0, {.tableColRef = {kTbl, FourCC('N', 'O', 'N', 'E')}}},
        {VDB_COLTYPE_INT, 0, {.intData = 1}},
        VDB_OPRELAT_EQ,
        0,
        0};
    MakeIndex(t, I1 + 4, {{A, false}}, false, &badFilter, VDB_ERROR_COLNOTEXISTS);
    g_mem.failAfter = 0; // the node pool
    MakeIndex(t, I1 + 5, {{A, false}}, false, nullptr, VDB_ERROR_NOMEM);
    // Switched off again at once, so that later allocations are not refused as well.
    g_mem.failAfter = -1;
    // three was the last index on the list before the failed attempts and must still be.
    EXPECT_EQ(three->pNextIndex, nullptr) << "failed indexes are not listed";
}

TEST_F(IndexTest, DestroyWhileQueriesWalkIt) {
    InsertA({1});
    VDbIndex_t* idx = MakeIndex(t, I1, {{A, false}}, false);
    // The query is set up by hand: it sits on the global list and is counted in qryCount, which
    // together mark the index as in use.
    VDbQuery_t q{};
    q.qryType = VDB_QRYTYPE_INDEX;
    q.obj.pIndex = idx;
    _vDbQueries = &q;
    idx->qryCount = 1;
    // Destroying an index in use succeeds but only marks it: it stays on the table's list with no
    // references, becomes temporary, and the query's type changes to match.
    EXPECT_EQ(_VDbIndexDestroy(idx), VDB_ERROR_NONE);
    EXPECT_EQ(t->pIndexes, idx) << "still serves its query";
    EXPECT_EQ(idx->ref, 0u);
    EXPECT_EQ(idx->bIsTemp, 1);
    EXPECT_EQ(q.qryType, VDB_QRYTYPE_TINDEX);
    // q is a local variable, so it must be off the global list before the test returns. With no
    // query counted, the second destroy really takes the index off the table.
    _vDbQueries = nullptr;
    idx->qryCount = 0;
    EXPECT_EQ(_VDbIndexDestroy(idx), VDB_ERROR_NONE);
    EXPECT_EQ(t->pIndexes, nullptr);

    VDbIndex_t* other = MakeIndex(t, I1, {{A, false}}, false);
    // An index that its table does not list is refused and not released, so it can be put back on
    // the list afterwards.
    t->pIndexes = nullptr;
    EXPECT_EQ(_VDbIndexDestroy(other), VDB_ERROR_BADARGUMENT);
    t->pIndexes = other;
}

} // namespace
} // namespace vdbtest
