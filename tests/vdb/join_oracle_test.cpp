// Seeded random data in one to three tables, random indexes (plain,
// descending, two-column, filtered) and random filters and join conditions
// (comparisons with constants and between columns, AND, OR, inner and left
// outer joins). Every search's row combinations must equal a plain
// nested-loop evaluation of the same conditions: cursors (in their sort
// order), statistics counts, single-row reads, counts and deletions.
//
// The nested loop follows the engine's documented join rules: a left outer
// table without a matching row joins as its null row (numbers read 0, text
// is empty and compares equal to any text), and filter terms comparing a
// column with a constant that are reached through ANDs only are tested with
// their table, before later tables join.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "vdbq_fixture.h"

namespace vdbtest {
namespace {

// Draws a small database and a search from one random generator, works out the answer twice and
// compares. MakeData fills the engine tables and the mirror in rows side by side; the condition
// makers append Cond trees to conds, Build turns a tree into engine nodes, and Expected evaluates
// the same tree over the mirror. Results meet as tuples of row IDs. RunCase fixes the order: the
// expected answer comes before the engine searches, and the deletion check comes last because it
// removes rows the other checks count.
constexpr u32 kTables[3] = {FourCC('P', '0', '_', '_'), FourCC('P', '1', '_', '_'),
                            FourCC('P', '2', '_', '_')};
constexpr u32 ID = FourCC('I', 'D', '_', '_'); // UINT 16: 1 + row number, never 0
constexpr u32 A = FourCC('A', 'A', 'A', 'A');  // INT 8
constexpr u32 B = FourCC('B', 'B', 'B', 'B');  // UINT 4
constexpr u32 S = FourCC('S', 'S', 'S', 'S');  // STRING 16: two bytes
constexpr u32 kCols[4] = {ID, A, B, S};
enum { cID, cA, cB, cS };
constexpr u16 kNull = VDB_ROW_NONE;
// The last text is longer than the two-byte column: it is stored as "ab" but keeps three
// characters as a literal. Compared over two bytes the two are equal.
const char* const kTexts[] = {"", "a", "b", "ab", "ba", "abc"};

// One row of the test's own copy of a table. Its place in the vector is id - 1, which CompareKey
// relies on, so a deleted row stays in place with live cleared.
struct Row {
    u32 id;
    s32 a;
    u32 b;
    std::array<char, 3> s; // the two stored bytes and a zero
    bool live;
};

// A test-side condition tree, turned into engine nodes by Build.
struct Cond {
    enum Kind { kLit, kCols, kAnd, kOr } kind;
    VDbExprOpE op;
    u32 t, c;   // column (table index, column index)
    u32 t2, c2; // second column (kCols)
    s32 lit;    // numeric literal, or an index into kTexts for text
    // Changes the engine node only: Build puts the constant on the left and mirrors the operator,
    // so a < 3 becomes 3 > a, while Eval reads the term the same either way.
    bool litLeft;
    const Cond* l;
    const Cond* r;
};

bool Holds(VDbExprOpE op, int c) {
    switch (op) {
    case VDB_OPRELAT_LT:
        return c < 0;
    case VDB_OPRELAT_LE:
        return c <= 0;
    case VDB_OPRELAT_EQ:
        return c == 0;
    case VDB_OPRELAT_GT:
        return c > 0;
    case VDB_OPRELAT_GE:
        return c >= 0;
    default:
        return c != 0;
    }
}

// The caller's choice of type decides signedness: the bits of -1 against 2 give -1 as s32 and 1 as
// u32. Comparing instead of subtracting avoids overflow.
template <typename V> int Order(V x, V y) {
    return x < y ? -1 : x > y ? 1 : 0;
}

class JoinOracle : public VDbApiTest {
  protected:
    // The seed is fixed, so one build repeats its cases from run to run. An added or moved draw
    // changes the cases after it, and another standard library may map the same numbers to other
    // draws.
    std::mt19937 rng{0x5EED};
    u32 nTables = 0;
    std::vector<Row> rows[3];
    // A deque, because push_back leaves its elements where they are: the trees point at their
    // parts by address, which a growing vector would break.
    std::deque<Cond> conds;
    Exprs built;

    u32 Rand(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); }
    bool Chance(u32 percent) { return Rand(100) < percent; }

    // ---- data

    void MakeData() {
        for (u32 t = 0; t < nTables; ++t) {
            MakeTable(kTables[t],
                      {ColDef(VDB_COLTYPE_UINT, ID, 16), ColDef(VDB_COLTYPE_INT, A, 8),
                       ColDef(VDB_COLTYPE_UINT, B, 4), ColDef(VDB_COLTYPE_STRING, S, 16)},
                      16);
            const u32 n = Rand(10) + (t == 0 ? 1 : 0);
            // Some indexes before the rows, some after.
            if (Chance(50)) MakeIndexes(t);
            rows[t].clear();
            for (u32 i = 0; i < n; ++i) {
                Row r{i + 1, s32(Rand(7)) - 3, Rand(8), {0, 0, 0}, true};
                strncpy(r.s.data(), kTexts[Rand(6)], 2);
                rows[t].push_back(r);
                Insert(kTables[t], Lits().Num(ID, r.id).Num(A, u32(r.a)).Num(B, r.b).Text(S, r.s.data()));
            }
            for (Row& r : rows[t]) {
                if (!Chance(20)) continue;
                VDbReturn_t ret{};
                Exprs e;
                ASSERT_EQ(VDbQryDeleteRow(0, One(kTables[t]).data(),
                                          e.Cmp(kTables[t], ID, VDB_OPRELAT_EQ, r.id), &ret, nullptr),
                          VDB_ERROR_NONE);
                r.live = false;
            }
            if (Chance(60)) MakeIndexes(t);
        }
    }

    void MakeIndexes(u32 t) {
        const u32 table = kTables[t];
        for (u32 k = Rand(3); k > 0; --k) {
            const u32 ref = FourCC('I', 'X', char('0' + t), char('a' + Rand(26)));
            Exprs e;
            switch (Rand(6)) {
            case 0:
                Index(table, ref, Sort({{0, A, false}}));
                break;
            case 1:
                Index(table, ref, Sort({{0, A, true}}));
                break;
            case 2:
                Index(table, ref, Sort({{0, B, false}, {0, A, true}}));
                break;
            case 3:
                Index(table, ref, Sort({{0, S, false}}));
                break;
            case 4:
                Index(table, ref, Sort({{0, ID, true}}));
                break;
            default:
                // b runs from 0 to 7, so this index leaves out the rows with 4 to 7. A search that
                // used it without b < 4 being implied would lose rows.
                Index(table, ref, Sort({{0, B, false}}), e.Cmp(table, B, VDB_OPRELAT_LT, 4));
                break;
            }
        }
    }

    // ---- conditions

    const Cond* Lit(u32 tables) {
        Cond c{};
        c.kind = Cond::kLit;
        c.op = VDbExprOpE(VDB_OPRELAT_LT + Rand(6));
        c.t = Rand(tables);
        c.c = Rand(4);
        c.litLeft = Chance(20);
        // The ranges reach past the stored values: a from -4 to 4 against -3 to 3, b from -1 to 8
        // against 0 to 7, IDs from 0 to 13 against 1 to 10. For b, Eval takes -1 as the largest
        // unsigned number, so b < -1 holds for every row.
        c.lit = c.c == cS   ? s32(Rand(6))
                : c.c == cA ? s32(Rand(9)) - 4
                : c.c == cB ? s32(Rand(10)) - 1
                            : s32(Rand(14));
        conds.push_back(c);
        return &conds.back();
    }
    // A column of table t against one of an earlier table (or any, when free).
    const Cond* ColPair(u32 t, u32 tables) {
        Cond c{};
        c.kind = Cond::kCols;
        c.op = VDbExprOpE(VDB_OPRELAT_LT + Rand(6));
        if (Chance(60)) c.op = VDB_OPRELAT_EQ;
        // One column on both sides keeps the types alike; Eval picks text, signed or unsigned
        // comparison from the first column alone.
        c.c = c.c2 = Rand(4);
        c.t = t;
        c.t2 = Rand(tables);
        // Swaps the sides without mirroring the operator, so unlike litLeft this makes a different
        // condition: P1.a < P0.a turns into P0.a < P1.a.
        if (Chance(50)) {
            std::swap(c.t, c.t2);
            std::swap(c.c, c.c2);
        }
        conds.push_back(c);
        return &conds.back();
    }
    const Cond* Logic(Cond::Kind kind, const Cond* l, const Cond* r) {
        Cond c{};
        c.kind = kind;
        c.l = l;
        c.r = r;
        conds.push_back(c);
        return &conds.back();
    }
    const Cond* Tree(u32 tables, u32 depth) {
        if (depth == 0 || Chance(40))
            return Chance(70) || tables == 1 ? Lit(tables) : ColPair(Rand(tables), tables);
        return Logic(Chance(65) ? Cond::kAnd : Cond::kOr, Tree(tables, depth - 1), Tree(tables, depth - 1));
    }
    // The condition of joined table t: usually a join term, with more.
    const Cond* JoinCond(u32 t) {
        if (Chance(10)) return nullptr;
        const Cond* term = ColPair(t, t);
        switch (Rand(4)) {
        case 0:
            // With t + 1 the extra terms can read table t and those before it, but none after it,
            // whose entries in combo are not set yet when the condition is tested.
            return Logic(Cond::kAnd, term, Tree(t + 1, 1));
        case 1:
            return Logic(Cond::kOr, term, Lit(t + 1));
        default:
            return term;
        }
    }

    VDbExprNode_t* Build(const Cond* c) {
        if (!c) return nullptr;
        switch (c->kind) {
        case Cond::kAnd:
            return built.And(Build(c->l), Build(c->r));
        case Cond::kOr:
            return built.Or(Build(c->l), Build(c->r));
        case Cond::kCols:
            return built.Cols(kTables[c->t], kCols[c->c], c->op, kTables[c->t2], kCols[c->c2]);
        case Cond::kLit:
            break;
        }
        if (c->c == cS) {
            VDbExprNode_t* n = built.CmpText(kTables[c->t], S, c->op, kTexts[c->lit]);
            if (c->litLeft) {
                std::swap(n->leftVal, n->rightVal);
                n->operation = _VDbExprMirror(c->op);
            }
            return n;
        }
        if (c->litLeft) return built.LitCmp(u32(c->lit), _VDbExprMirror(c->op), kTables[c->t], kCols[c->c]);
        return built.Cmp(kTables[c->t], kCols[c->c], c->op, u32(c->lit));
    }

    // ---- the nested loop

    const Row* At(u32 t, const u16* combo) const { return combo[t] == kNull ? nullptr : &rows[t][combo[t]]; }

    // The null row reads 0. Column a comes back as its 32-bit pattern, so callers cast to s32
    // before ordering it; they deal with text before calling.
    static u32 Num(const Row* r, u32 c) {
        if (!r) return 0;
        return c == cID ? r->id : c == cA ? u32(r->a) : r->b;
    }

    bool Eval(const Cond* c, const u16* combo, const std::set<const Cond*>& skip) const {
        // A skipped term counts as true. This works only because Distribute takes terms reached
        // through ANDs; under an OR, a true would decide the whole branch. Terms are matched by
        // node address, not by content.
        if (!c || skip.count(c)) return true;
        switch (c->kind) {
        case Cond::kAnd:
            return Eval(c->l, combo, skip) && Eval(c->r, combo, skip);
        case Cond::kOr:
            return Eval(c->l, combo, skip) || Eval(c->r, combo, skip);
        default:
            break;
        }
        const Row* x = At(c->t, combo);
        if (c->c == cS) {
            // Text compares over the shorter operand: the null row's empty
            // value has no length and equals every text.
            const char* other;
            size_t n;
            if (c->kind == Cond::kLit) {
                other = kTexts[c->lit];
                // The literal's terminator counts: "" has length 1, so a stored "ab" differs from
                // it at the first byte, and "a" has length 2, so it differs from "ab".
                n = std::min<size_t>(2, strlen(other) + 1);
            } else {
                const Row* y = At(c->t2, combo);
                other = y ? y->s.data() : "";
                n = y ? 2 : 0;
            }
            // With n at 0 strncmp returns 0, so a null row passes =, <= and >= against text and
            // fails <, > and <>.
            if (!x) n = 0;
            return Holds(c->op, strncmp(x ? x->s.data() : "", other, n));
        }
        const u32 v = Num(x, c->c);
        const u32 w = c->kind == Cond::kLit ? u32(c->lit) : Num(At(c->t2, combo), c->c2);
        return Holds(c->op, c->c == cA ? Order(s32(v), s32(w)) : Order(v, w));
    }

    // Terms of the filter comparing a column with a constant, reached
    // through ANDs only: each is tested with its table.
    static void Distribute(const Cond* c, std::vector<const Cond*> perTable[3],
                           std::set<const Cond*>* moved) {
        if (!c) return;
        // In (a < 2 AND (b = 1 OR b = 3)) AND P0.ID = P1.ID only a < 2 is moved; the OR and the
        // column pair stay for the final pass.
        if (c->kind == Cond::kAnd) {
            Distribute(c->l, perTable, moved);
            Distribute(c->r, perTable, moved);
        } else if (c->kind == Cond::kLit) {
            perTable[c->t].push_back(c);
            // Remembered so that the final pass does not test it again. With P1 left outer, its
            // rows holding b = 1 and 5 and the filter P1.b = 7, no row passes and the null row
            // joins; testing b = 7 again would read 0 and drop that combination.
            moved->insert(c);
        }
    }

    std::vector<std::vector<u16>> Expected(const Cond* const* joinConds, const bool* leftOuter,
                                           const Cond* filter) {
        std::vector<const Cond*> tableTerms[3];
        std::set<const Cond*> moved;
        Distribute(filter, tableTerms, &moved);
        std::vector<std::vector<u16>> all;
        u16 combo[3] = {kNull, kNull, kNull};
        const std::set<const Cond*> none;
        // Tries the rows of table t under the rows already in combo and returns whether at least
        // one combination was completed. It is a std::function because the lambda calls itself by
        // name.
        std::function<bool(u32)> loop = [&](u32 t) -> bool {
            bool found = false;
            for (u16 r = 0; r < rows[t].size(); ++r) {
                if (!rows[t][r].live) continue;
                combo[t] = r;
                bool pass = Eval(joinConds[t], combo, none);
                for (const Cond* term : tableTerms[t])
                    pass = pass && Eval(term, combo, none);
                if (!pass) continue;
                if (t + 1 == nTables) {
                    all.emplace_back(combo, combo + nTables);
                    found = true;
                } else if (loop(t + 1)) {
                    // A row counts as a match only if the later tables complete it. If a P1 row
                    // passes but an inner-joined P2 has nothing for it, found stays false, and a
                    // left outer P1 is then tried as its null row.
                    found = true;
                }
            }
            if (found || t == 0 || !leftOuter[t]) return found;
            // The null row is tested neither against the join condition nor against the moved
            // terms of its table; later tables may still reject it.
            combo[t] = kNull;
            if (t + 1 == nTables) {
                all.emplace_back(combo, combo + nTables);
                return true;
            }
            return loop(t + 1);
        };
        loop(0);
        std::vector<std::vector<u16>> out;
        // What is left of the filter runs on finished combinations. One dropped here does not
        // bring a null row back, because that choice was made in the loop.
        for (const auto& c : all)
            if (Eval(filter, c.data(), moved)) out.push_back(c);
        return out;
    }

    // ---- checks

    // A combination as the IDs of its rows, 0 for a null row.
    std::vector<u32> Ids(const std::vector<u16>& combo) const {
        std::vector<u32> ids;
        for (u32 t = 0; t < nTables; ++t)
            ids.push_back(combo[t] == kNull ? 0 : rows[t][combo[t]].id);
        return ids;
    }

    // Sort keys compare as the index does: text over its width, the null
    // row's key as empty text or 0.
    int CompareKey(const std::vector<u32>& a, const std::vector<u32>& b, const Key& k) const {
        auto row = [&](const std::vector<u32>& ids) -> const Row* {
            return ids[k.table] ? &rows[k.table][ids[k.table] - 1] : nullptr;
        };
        const Row* x = row(a);
        const Row* y = row(b);
        int c;
        if (k.col == cS)
            c = strncmp(x ? x->s.data() : "", y ? y->s.data() : "", 2);
        else if (k.col == cA)
            c = Order(s32(Num(x, cA)), s32(Num(y, cA)));
        else
            c = Order(Num(x, k.col), Num(y, k.col));
        return k.desc ? -c : c;
    }

    void RunCase(u32 caseNo) {
        nTables = 1 + Rand(3);
        MakeData();
        const Cond* joinConds[3] = {nullptr, nullptr, nullptr};
        bool leftOuter[3] = {false, false, false};
        std::vector<Join> joins;
        joinConds[0] = Chance(30) ? Tree(1, 1) : nullptr;
        joins.push_back({kTables[0], VDB_JOINTYPE_INVALID, Build(joinConds[0])});
        for (u32 t = 1; t < nTables; ++t) {
            joinConds[t] = JoinCond(t);
            leftOuter[t] = Chance(40);
            joins.push_back({kTables[t], leftOuter[t] ? VDB_JOINTYPE_LEFTOUTER : VDB_JOINTYPE_INNER,
                             Build(joinConds[t])});
        }
        std::vector<VDbJoinExpr_t> list;
        for (const Join& j : joins)
            list.push_back({j.table, j.type, j.cond});
        list.push_back({kEnd, VDB_JOINTYPE_INVALID, nullptr});
        const Cond* filter = Chance(80) ? Tree(nTables, 2) : nullptr;
        VDbExprNode_t* engineFilter = Build(filter);

        const auto expected = Expected(joinConds, leftOuter, filter);
        // Expected yields a combination once, so a multiset also catches the engine returning one
        // twice, which a set would hide.
        std::multiset<std::vector<u32>> want;
        for (const auto& c : expected)
            want.insert(Ids(c));
        SCOPED_TRACE("case " + std::to_string(caseNo) + ": " + std::to_string(nTables) + " tables, " +
                     std::to_string(want.size()) + " combinations");

        // A cursor, in a random order.
        std::vector<Key> keys;
        for (u32 k = Rand(3); k > 0; --k)
            keys.push_back({Rand(nTables), Rand(4), Chance(50)});
        std::vector<VDbColSort_t> sort;
        for (const Key& k : keys)
            sort.push_back(
                {kTables[k.table], kCols[k.col], k.desc ? VDB_SORTORDER_DESCEND : VDB_SORTORDER_ASCEND, 0});
        sort.push_back({0, kEnd, VDB_SORTORDER_ASCEND, 0});
        u32 q = 0;
        VDbReturn_t ret{};
        const VDbErrorE made =
            _VDbQrySelect(0, list.data(), engineFilter, sort.size() > 1 ? sort.data() : nullptr, &q, &ret);
        // Finding no rows is an error code here, yet the cursor must still be one that
        // VDbQryDestroy accepts further down.
        ASSERT_EQ(made, want.empty() ? VDB_ERROR_NOROWRESOLVE : VDB_ERROR_NONE);
        std::vector<std::vector<u32>> got;
        for (s32 n = 0;; ++n) {
            Lits l;
            for (u32 t = 0; t < nTables; ++t)
                l.Num(ID, 0, kTables[t]);
            if (VDbQryRetrieve(q, VDB_SEEK_TOP, n, l.data()) != VDB_ERROR_NONE) break;
            std::vector<u32> ids;
            for (u32 t = 0; t < nTables; ++t)
                ids.push_back(l.U(t));
            got.push_back(ids);
        }
        EXPECT_EQ(std::multiset<std::vector<u32>>(got.begin(), got.end()), want);
        for (size_t i = 1; i < got.size(); ++i) {
            // The first key that differs decides; rows equal in all keys may come in either order.
            for (const Key& k : keys) {
                const int c = CompareKey(got[i - 1], got[i], k);
                ASSERT_LE(c, 0) << "cursor out of order at " << i;
                if (c < 0) break;
            }
        }
        EXPECT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);

        VDbColStats_t st{};
        EXPECT_EQ(VDbQryColStats(0, list.data(), engineFilter, {kTables[0], ID}, &st, nullptr),
                  want.empty() ? VDB_ERROR_NOROWRESOLVE : VDB_ERROR_NONE);
        // Counts combinations, not distinct main rows: a row of table 0 with three partners counts
        // three times.
        EXPECT_EQ(st.count, want.size());
        // This call takes a filter but no join list, so it is comparable only for one table
        // without a condition of its own. An empty result is 0 with no error, unlike the searches
        // above.
        if (nTables == 1 && !joinConds[0]) {
            u16 n = 0;
            EXPECT_EQ(VDbTblGetCount(0, kTables[0], engineFilter, &n), VDB_ERROR_NONE);
            EXPECT_EQ(n, want.size());
        }
        Lits one;
        for (u32 t = 0; t < nTables; ++t)
            one.Num(ID, 0, kTables[t]);
        const VDbErrorE single = VDbQryGetSingleRow(0, list.data(), engineFilter, one.data());
        if (want.empty()) {
            EXPECT_EQ(single, VDB_ERROR_NOROWRESOLVE);
        } else {
            EXPECT_EQ(single, VDB_ERROR_NONE);
            std::vector<u32> ids;
            for (u32 t = 0; t < nTables; ++t)
                ids.push_back(one.U(t));
            EXPECT_GE(want.count(ids), 1u);
        }

        // Deleting through the search takes every main row of a combination.
        std::set<u32> gone;
        for (const auto& w : want)
            gone.insert(w[0]);
        EXPECT_EQ(VDbQryDeleteRow(0, list.data(), engineFilter, &ret, nullptr), VDB_ERROR_NONE);
        // A main row that appears in several combinations is deleted and counted once, hence the
        // set.
        EXPECT_EQ(ret.rowsAffected, gone.size());
        std::set<u32> left;
        u32 all = 0;
        _VDbQrySelect(0, One(kTables[0]).data(), nullptr, nullptr, &all, nullptr);
        for (u32 id : FetchAll(all, ID))
            left.insert(id);
        VDbQryDestroy(all);
        for (const Row& r : rows[0]) {
            if (!r.live) continue;
            EXPECT_EQ(left.count(r.id), gone.count(r.id) ? 0u : 1u) << "row " << r.id;
        }
    }
};

TEST_F(JoinOracle, SearchesAgreeWithANestedLoop) {
    for (u32 i = 0; i < 250; ++i) {
        RunCase(i);
        if (HasFailure()) return; // the first failing case tells enough
        // The framework sets the fixture up just once per test, so each further case asks for its
        // fresh database here.
        TearDown();
        SetUp();
        conds.clear();
    }
}

} // namespace
} // namespace vdbtest
