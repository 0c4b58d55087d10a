// A seeded run of inserts, updates and deletes over one table with five
// indexes (ascending, descending, unique, two-column, filtered); walks and
// seeks are checked against a std::multiset model of each index.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vdb_fixture.h"

namespace vdbtest {
namespace {

// Drives one table with five indexes through ten thousand random changes and mirrors them in a
// model: live holds the row values, members the rows that belong in each index. DoInsert, DoUpdate
// and DoDelete take the expected outcome from the model, change the table and bring the model in
// line. CheckAll then rebuilds each index's key order from the model and compares it with the
// tree, and CheckSeeks uses the walked nodes as the positions a seek must answer.
// MakeTableAndIndexes must run first, and members must stay a subset of live, because rows are
// looked up with live.at.
constexpr u32 A = FourCC('A', 'A', 'A', 'A'); // INT 8: many equal keys
constexpr u32 B = FourCC('B', 'B', 'B', 'B'); // UINT 16: the unique key
constexpr u32 C = FourCC('C', 'C', 'C', 'C'); // UINT 4: second key, filter
constexpr u16 kCapacity = 200;

struct Values {
    s32 a;
    u32 b, c;
};

struct IndexDef {
    const char* name;
    std::vector<std::pair<u32, bool>> keys; // column, descending
    bool unique;
    bool filtered; // C < 8
};

// Keys in index order: a descending column is negated, so every index
// sorts its normalised keys ascending.
typedef std::array<s64, 2> Key;

class IndexOracle : public VDbTest {
  protected:
    VDbTable_t* t = nullptr;
    std::vector<IndexDef> defs;
    std::vector<VDbIndex_t*> idx;
    std::map<u16, Values> live;
    // A live row can be absent here for two reasons: the filter turns it away, or an update gave
    // it a key that a unique index already holds.
    std::vector<std::set<u16>> members; // rows each index holds
    // The fixed seed makes a failing step come up again on the next run with the same standard
    // library.
    std::mt19937 rng{20240611};

    // Widening to s64 keeps unsigned values positive and leaves room for KeyOf to negate them.
    static s64 Raw(const Values& v, u32 col) { return col == A ? v.a : col == B ? s64(v.b) : s64(v.c); }
    Key KeyOf(size_t i, const Values& v) const {
        // A one-column index leaves the second slot at 0 in all its keys, so the array comparison
        // is decided by the first slot alone.
        Key k{0, 0};
        for (size_t c = 0; c < defs[i].keys.size(); ++c) {
            const s64 raw = Raw(v, defs[i].keys[c].first);
            k[c] = defs[i].keys[c].second ? -raw : raw;
        }
        return k;
    }
    bool Admits(size_t i, const Values& v) const { return !defs[i].filtered || v.c < 8; }
    // Another row of a unique index with this key.
    bool Collides(size_t i, const Values& v, u16 self) const {
        if (!defs[i].unique) return false;
        for (u16 r : members[i])
            if (r != self && KeyOf(i, live.at(r)) == KeyOf(i, v)) return true;
        return false;
    }
    // Gives 0 to n - 1. n must be at least 1, since 0 would wrap to the full u32 range.
    u32 Rand(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); }
    // A runs from -20 to 20, so 41 values spread over up to 200 rows give many ties. B has 300
    // values, which makes unique collisions common, and C covers 0 to 15, so the filter admits
    // about half the rows.
    Values RandomValues() { return {s32(Rand(41)) - 20, Rand(300), Rand(16)}; }
    // Needs at least one live row; the caller tests live.empty() first.
    u16 RandomLiveRow() {
        auto it = live.begin();
        std::advance(it, Rand(u32(live.size())));
        return it->first;
    }

    void MakeTableAndIndexes() {
        t = MakeTable({Col(VDB_COLTYPE_INT, A, 8), Col(VDB_COLTYPE_UINT, B, 16), Col(VDB_COLTYPE_UINT, C, 4)},
                      kCapacity);
        // The order matters: position 2 is the unique index on B, which the churn phase reaches as
        // members[2].
        defs = {
            {"A ascending", {{A, false}}, false, false},
            {"A descending", {{A, true}}, false, false},
            {"B unique", {{B, false}}, true, false},
            {"A ascending, C descending", {{A, false}, {C, true}}, false, false},
            {"A where C < 8", {{A, false}}, false, true},
        };
        // The constant 8 has to agree with Admits, which decides the same condition for the model.
        // Static storage keeps the expression valid after this function returns.
        static const VDbExprNode_t filter = {{VDB_COLTYPE_TABLECOLREF, 0, {.tableColRef = {kTbl, C}}},
                                             {VDB_COLTYPE_UINT, 0, {.uintData = 8}},
                                             VDB_OPRELAT_LT,
                                             0,
                                             0};
        for (size_t i = 0; i < defs.size(); ++i)
            idx.push_back(
                MakeIndex(t, u32(i + 1), defs[i].keys, defs[i].unique, defs[i].filtered ? &filter : nullptr));
        members.resize(defs.size());
    }

    void DoInsert(const Values& v) {
        // The row number is predicted before the insert, because the insert itself moves the free
        // list or nextRow. A deleted row is reused before a new one is taken.
        const u16 row = t->deleteCount ? t->rowDeleted : t->nextRow;
        // One refusing index is enough to refuse the whole insert. 0xFFFF stands for no row, as
        // row numbers stay below kCapacity, so no held row is skipped.
        bool refused = false;
        for (size_t i = 0; i < defs.size(); ++i)
            refused |= Admits(i, v) && Collides(i, v, 0xFFFF);
        const VDbErrorE err = Insert(t, {N(A, u32(v.a)), N(B, v.b), N(C, v.c)});
        // A full table is tested first: there the row limit is the expected error even when the
        // key would also collide.
        if (live.size() == kCapacity) {
            ASSERT_EQ(err, VDB_ERROR_MAXROWSEXCEEDED);
            return;
        }
        ASSERT_EQ(err, refused ? VDB_ERROR_NONUNIQUEVALUE : VDB_ERROR_NONE);
        // A refused insert leaves the model untouched, so a node left behind in one of the indexes
        // shows up in the next CheckAll.
        if (refused) return;
        live[row] = v;
        for (size_t i = 0; i < defs.size(); ++i)
            if (Admits(i, v)) members[i].insert(row);
    }

    void DoUpdate(u16 row, const Values& v) {
        // The nodes are looked up while the row still has its old values, and are handed to
        // _VDbIndexRowUpdated after the new ones are written.
        std::vector<VDbIndexNode_t*> nodes;
        for (VDbIndex_t* x : idx)
            nodes.push_back(_VDbIndexRowFindNode(x, row));
        Set(t, row, N(A, u32(v.a)));
        Set(t, row, N(B, v.b));
        Set(t, row, N(C, v.c));
        for (size_t i = 0; i < defs.size(); ++i) {
            EXPECT_EQ(nodes[i] != nullptr, members[i].count(row) == 1) << defs[i].name;
            // Unlike a refused insert, a refused update keeps the new values in the table and only
            // drops the row from the index that refused it. The other indexes still take the new
            // key.
            const bool in = Admits(i, v) && !Collides(i, v, row);
            const VDbErrorE want = Admits(i, v) && !in ? VDB_ERROR_NONUNIQUEVALUE : VDB_ERROR_NONE;
            ASSERT_EQ(_VDbIndexRowUpdated(idx[i], nodes[i], row), want) << defs[i].name;
            if (in)
                members[i].insert(row);
            else
                members[i].erase(row);
        }
        // Written last, which is fine for the loop above: Collides skips the row itself and so
        // does not read its old values.
        live[row] = v;
    }

    void DoDelete(u16 row) {
        Delete(t, row);
        live.erase(row);
        for (auto& m : members)
            m.erase(row);
    }

    // Every parent link points back, and the tree holds nodeCount nodes.
    static u32 CheckLinks(const VDbIndexNode_t* n) {
        if (!n) return 0;
        u32 count = 1;
        for (const VDbIndexNode_t* child : n->link) {
            if (!child) continue;
            EXPECT_EQ(child->pParent, n);
            count += CheckLinks(child);
        }
        return count;
    }

    void CheckAll() {
        for (size_t i = 0; i < defs.size(); ++i) {
            SCOPED_TRACE(defs[i].name);
            const VDbIndexTree_t* tree = &idx[i]->idxTree;
            std::multiset<Key> model;
            std::vector<std::pair<Key, u16>> modelRows;
            for (u16 r : members[i]) {
                model.insert(KeyOf(i, live.at(r)));
                modelRows.push_back({KeyOf(i, live.at(r)), r});
            }
            ASSERT_EQ(idx[i]->nodeCount, model.size());
            if (tree->RootNode) {
                EXPECT_EQ(tree->RootNode->pParent, nullptr);
            }
            // Comes before the walks, so that a lost or doubled subtree is reported as a count and
            // not as a wrong order.
            ASSERT_EQ(CheckLinks(tree->RootNode), model.size());

            // Walks are bounded so a broken link fails instead of looping.
            std::vector<VDbIndexNode_t*> nodes;
            // Starting from nullptr gives the first node in key order. The bound lets one node
            // more than the model through, so a walk that is too long differs in length and fails
            // the comparison.
            for (VDbIndexNode_t* n = _VDbIdxTreeMoveRight(tree, nullptr); n && nodes.size() <= model.size();
                 n = _VDbIdxTreeMoveRight(tree, n))
                nodes.push_back(n);
            std::vector<Key> walked;
            std::vector<std::pair<Key, u16>> walkedRows;
            for (VDbIndexNode_t* n : nodes) {
                walked.push_back(KeyOf(i, live.at(u16(n->Data.Value))));
                walkedRows.push_back({walked.back(), u16(n->Data.Value)});
            }
            ASSERT_EQ(walked, std::vector<Key>(model.begin(), model.end()));
            // The model does not fix the order of rows with equal keys. Sorting both lists by key
            // and row checks that the right rows are there without asking for an order among ties.
            std::sort(modelRows.begin(), modelRows.end());
            std::sort(walkedRows.begin(), walkedRows.end());
            ASSERT_EQ(walkedRows, modelRows);
            std::vector<VDbIndexNode_t*> back;
            for (VDbIndexNode_t* n = _VDbIdxTreeMoveLeft(tree, nullptr); n && back.size() <= model.size();
                 n = _VDbIdxTreeMoveLeft(tree, n))
                back.push_back(n);
            // This compares node pointers, so the backward walk must also pass equal keys in
            // exactly the reverse order.
            ASSERT_EQ(std::vector<VDbIndexNode_t*>(back.rbegin(), back.rend()), nodes);

            CheckSeeks(i, nodes);
        }
    }

    // Seeks on the first key column against the model's first keys.
    void CheckSeeks(size_t i, const std::vector<VDbIndexNode_t*>& nodes) {
        std::multiset<s64> firsts;
        for (u16 r : members[i])
            firsts.insert(KeyOf(i, live.at(r))[0]);
        const bool desc = defs[i].keys[0].second;
        const u32 col = defs[i].keys[0].first;
        // The fixed probes sit at and just past the ends of the random ranges: -21 and 21 lie
        // outside A, 300 lies above the random B keys. Four random values are added.
        std::vector<s64> probes = {-21, -20, 0, 20, 21, 299, 300};
        for (u32 n = 0; n < 4; ++n)
            probes.push_back(Raw(RandomValues(), col));
        for (s64 raw : probes) {
            // For B and C the probe -21 becomes 4294967275, which is above all their keys, and its
            // low 32 bits are what the seek is given.
            if (col != A) raw = s64(u32(s32(raw))); // unsigned columns compare unsigned
            const s64 k = desc ? -raw : raw;
            VDbColData_u key{};
            key.intData = s32(raw);
            for (VDbExprOpE op :
                 {VDB_OPRELAT_LT, VDB_OPRELAT_LE, VDB_OPRELAT_EQ, VDB_OPRELAT_GT, VDB_OPRELAT_GE}) {
                // The same condition in the normalised, ascending order.
                VDbExprOpE norm = op;
                // Negating the key turns the comparison round: on a descending A, a < 5 means -a >
                // -5, so LT becomes GT. Equality stays as it is.
                if (desc && op != VDB_OPRELAT_EQ)
                    norm = op == VDB_OPRELAT_LT   ? VDB_OPRELAT_GT
                           : op == VDB_OPRELAT_LE ? VDB_OPRELAT_GE
                           : op == VDB_OPRELAT_GT ? VDB_OPRELAT_LT
                                                  : VDB_OPRELAT_LE;
                auto it = firsts.end();
                // The answer is the first match in index order, not the nearest key. For LT and LE
                // that is the very first node, if it matches at all: with keys 1 3 3 5, LT 4 wants
                // the 1.
                if (norm == VDB_OPRELAT_LT && !firsts.empty() && *firsts.begin() < k) it = firsts.begin();
                if (norm == VDB_OPRELAT_LE && !firsts.empty() && *firsts.begin() <= k) it = firsts.begin();
                if (norm == VDB_OPRELAT_EQ && firsts.count(k)) it = firsts.lower_bound(k);
                if (norm == VDB_OPRELAT_GT) it = firsts.upper_bound(k);
                if (norm == VDB_OPRELAT_GE) it = firsts.lower_bound(k);
                VDbIndexNode_t* want =
                    it == firsts.end() ? nullptr : nodes[size_t(std::distance(firsts.begin(), it))];
                ASSERT_EQ(_VDbIdxSeek(&idx[i]->idxTree, &key, op), want)
                    << "op " << std::hex << op << " " << raw;
            }
        }
    }
};

TEST_F(IndexOracle, TenThousandChangesAgreeWithTheModel) {
    MakeTableAndIndexes();
    u32 nextB = 1000; // churn keys, above the random ones
    for (u32 step = 0; step < 10000; ++step) {
        // Two thousand steps that take nodes from the low end and add them at the high end, which
        // forces rebalancing that random changes rarely cause.
        const bool churn = step >= 5000 && step < 7000;
        if (churn) {
            // Delete the smallest unique key, insert a larger one than any.
            if (!members[2].empty()) {
                u16 smallest = *members[2].begin();
                for (u16 r : members[2])
                    if (live.at(r).b < live.at(smallest).b) smallest = r;
                DoDelete(smallest);
            }
            Values v = RandomValues();
            // nextB only grows, from 1000 to 2999 over the phase, so these keys cannot collide and
            // still fit the 16-bit column.
            v.b = nextB++;
            DoInsert(v);
        } else {
            const u32 dice = Rand(100);
            // Below 100 rows the split is 55 percent inserts, 35 updates and 10 deletes, which
            // makes the table grow; from there on it is 35, 35 and 30.
            const u32 target = live.size() < 100 ? 55 : 35;
            if (live.empty() || dice < target)
                DoInsert(RandomValues());
            else if (dice < target + 35)
                DoUpdate(RandomLiveRow(), RandomValues());
            else
                DoDelete(RandomLiveRow());
        }
        // An ASSERT inside a helper returns only from that helper, so the test has to stop the run
        // itself.
        if (HasFatalFailure()) return;
        if (step % 25 == 24) {
            CheckAll();
            if (HasFatalFailure()) FAIL() << "after step " << step;
        }
    }
    CheckAll();
}

} // namespace
} // namespace vdbtest
