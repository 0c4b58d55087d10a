// Statements run against the engine: selects and their destinations,
// cursors, fast cursors, aggregates, row statements and select into a table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stmt_db.h"

namespace {

using vdbstmt::Ref;
using vdbstmt::StmtDb;

// Adds nothing to StmtDb but a suite name of its own; each test still gets a newly created engine
// and database from SetUp.
class StatementExec : public StmtDb {};

TEST_F(StatementExec, SelectWritesTheRowOrLeavesTheOutputAlone) {
    MakeTables("table 'SRAC' rows 8\n  column 'DIRC' int 32\n  column 'IDRO' int 32\n");
    Row(Ref("SRAC"), {1, 100});
    Row(Ref("SRAC"), {2, 200});
    // Bytes from 0x80 up stand for arguments: here the first \x82 takes the address of out and the
    // second the value compared with DIRC. Keep a space or quote after such an escape, since C++
    // reads any hex digits that follow into it.
    const char* text = "select 'IDRO' into \x82 from 'SRAC' where 'DIRC' = \x82\n";
    // No row holds -1, so an output left alone can be told from one that was written.
    s32 out = -1;
    VDbReturn_t ret;
    EXPECT_EQ(VDbCompilePerformOp(&ret, text, &out, 2), VDB_ERROR_NONE);
    EXPECT_EQ(out, 200);
    EXPECT_EQ(ret.rowsAffected, 1);
    out = -1;
    EXPECT_EQ(VDbCompilePerformOp(&ret, text, &out, 9), VDB_ERROR_NOROWRESOLVE);
    // The same text is run with a key no row has: the error goes into the record as well as the
    // return value, and rowsAffected is set back from 1 to 0.
    EXPECT_EQ(ret.eError, VDB_ERROR_NOROWRESOLVE);
    EXPECT_EQ(ret.rowsAffected, 0);
    EXPECT_EQ(out, -1);
    // No result record: the return value still tells.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, text, &out, 9), VDB_ERROR_NOROWRESOLVE);
    EXPECT_EQ(ParseStatesInUse(), 0u);
}

// Destinations take the low bits their width asks for; floats are copied as
// bits, and a 64-bit float destination gets the 32-bit value widened.
TEST_F(StatementExec, FetchedValuesTakeTheirDestinationsWidth) {
    MakeTables("table 'VALS' rows 4\n  column 'AINT' int 32\n  column 'BFLT' float\n");
    f32 onePointFive = 1.5f;
    u32 bits;
    // Row takes a u32 for each column, so the float goes in as its bit pattern. 1.5f is
    // 0x3FC00000, stored low byte first as 00 00 C0 3F, which the \x86 case expects; widened to 64
    // bits it is 0x3FF8000000000000, which the \x87 case expects.
    memcpy(&bits, &onePointFive, 4);
    // -2 is 0xFFFFFFFE, so its low byte FE differs from the FF bytes above it and none of the four
    // looks like the 0xAA filler.
    Row(Ref("VALS"), {u32(-2), bits});
    struct Case {
        const char* text;
        std::vector<u8> bytes; // the destination afterwards
    } cases[] = {
        {"select 'AINT' into \x80 from 'VALS'", {0xFE, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'AINT' into \x81 from 'VALS'", {0xFE, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'AINT' into \x82 from 'VALS'", {0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'AINT' into \x83 from 'VALS'", {0xFE, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'AINT' into \x84 from 'VALS'", {0xFE, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'AINT' into \x86 from 'VALS'", {0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'BFLT' into \x86 from 'VALS'", {0x00, 0x00, 0xC0, 0x3F, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"select 'BFLT' into \x87 from 'VALS'", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
    };
    for (const Case& c : cases) {
        u8 dest[8];
        // The filler shows how far a write reached: a destination of two bytes has to leave the
        // other six at 0xAA. Eight bytes hold the widest case, the 64-bit float.
        memset(dest, 0xAA, sizeof(dest));
        EXPECT_EQ(VDbCompilePerformOp(nullptr, c.text, dest), VDB_ERROR_NONE) << c.text;
        EXPECT_EQ(std::vector<u8>(dest, dest + 8), c.bytes) << c.text;
    }
}

// No precedence: A and (B or C), arguments in text order. A test on a
// column passed as 0xFFFFFFFF is true under "and", false under "or".
TEST_F(StatementExec, ConditionsAndDroppedTests) {
    MakeTables(
        "table 'TTTT' rows 8\n  column 'AAAA' int 32\n  column 'BBBB' int 32\n  column 'CCCC' int 32\n");
    // With 1 passed for all three tests, the first two rows match; the third fails on AAAA and the
    // fourth on both BBBB and CCCC. Reading from left to right as (A and B) or C would let the
    // third row in too and give 3 instead of 2.
    for (const std::vector<u32>& r : {std::vector<u32>{1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 0, 0}})
        Row(Ref("TTTT"), r);
    s32 count = -1;
    EXPECT_EQ(
        VDbCompilePerformOp(nullptr,
                            "select count(*) into \x82 from 'TTTT' where 'AAAA' = \x82 and 'BBBB' = \x82 or "
                            "'CCCC' = \x82",
                            &count, 1, 1, 1),
        VDB_ERROR_NONE);
    EXPECT_EQ(count, 2);
    // The column itself is an argument here, through \x8c. Its test is dropped, yet the 5 it would
    // be compared with must still be passed, or the 0 meant for AAAA would be taken in its place.
    // What is left, AAAA >= 0, holds for all four rows.
    EXPECT_EQ(VDbCompilePerformOp(
                  nullptr, "select count(*) into \x82 from 'TTTT' where \x8c = \x82 and 'AAAA' >= \x82",
                  &count, u32(VDB_LIST_END), 5, 0),
              VDB_ERROR_NONE);
    EXPECT_EQ(count, 4);
    // BBBB = 99 matches no row, so the count rests on the dropped test alone: were it true here as
    // it is under "and", the result would be 4.
    EXPECT_EQ(VDbCompilePerformOp(nullptr,
                                  "select count(*) into \x82 from 'TTTT' where \x8c = \x82 or 'BBBB' = \x82",
                                  &count, u32(VDB_LIST_END), 5, 99),
              VDB_ERROR_NONE);
    EXPECT_EQ(count, 0);
}

// Fixture for cursors and aggregates over one small table. The rows go in as 5, 9, 7, an order
// that is neither ascending nor descending, so a result in key order has to come from the sort.
class CursorExec : public StmtDb {
  protected:
    void SetUp() override {
        // The base class goes first, because MakeTables loads its image into the database created
        // there.
        StmtDb::SetUp();
        MakeTables("table 'AMSG' rows 8\n  column 'DIMA' int 16\n");
        for (u32 v : {5u, 9u, 7u})
            Row(Ref("AMSG"), {v});
    }
};

TEST_F(CursorExec, ThreeRowCursorFetchedFourTimes) {
    VDbExprCursor_t cur{};
    VDbReturn_t ret;
    // Declaring runs the select at once: rowsAffected already tells how many rows the cursor
    // covers, and TableRef names the table they come from, before any fetch.
    ASSERT_EQ(VDbCompilePerformOp(
                  &ret, "declare \x8a cursor for select 'DIMA' from 'AMSG' order by 'DIMA' desc\n", &cur),
              VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 3);
    EXPECT_EQ(cur.TableRef, Ref("AMSG"));
    // A plain cursor keeps no parse state, so each fetch below has to name its column and
    // destination again. A fast cursor differs in just this.
    EXPECT_EQ(cur._pInfo, nullptr);
    // Each fetch hands out one row and moves on, so three calls with the same text give 9, 7 and
    // 5.
    for (s16 want : {9, 7, 5}) {
        s16 v = -1;
        EXPECT_EQ(VDbCompilePerformOp(&ret, "fetch from \x8a 'DIMA' into \x81\n", &cur, &v), VDB_ERROR_NONE);
        EXPECT_EQ(v, want);
        EXPECT_EQ(ret.rowsAffected, 1);
    }
    s16 v = -1;
    // The fourth fetch is past the last row: it reports the end through its return value, writes
    // nothing to v and counts no row.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "fetch from \x8a 'DIMA' into \x81\n", &cur, &v), VDB_ERROR_SEEKEOF);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(ret.rowsAffected, 0);
    // A row asked for by number, as the game's list getters do.
    cur.CurrentRow = 1;
    // CurrentRow counts from zero in the cursor's own order, so 1 picks 7 out of 9, 7, 5. Setting
    // it also brings back a cursor that has already reached its end.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIMA' into \x81\n", &cur, &v), VDB_ERROR_NONE);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(VDbSQLDestroyCursor(&cur), VDB_ERROR_NONE);
    EXPECT_EQ(cur.QueryRef, 0u);
    EXPECT_EQ(VDbSQLDestroyCursor(&cur), VDB_ERROR_NONE); // a second destroy reaches no other query
}

TEST_F(CursorExec, FastCursorsKeepTheirParseStateUntilReleasedTogether) {
    VDbExprCursor_t first{}, second{};
    s16 a = -1, b = -1;
    // The destination is bound here: later fetches pass the cursor alone and write through the
    // address of a given now, so a must live as long as the cursor is fetched from.
    ASSERT_EQ(VDbCompilePerformOp(
                  nullptr, "declare \x8a fastcursor for select 'DIMA' into \x81 from 'AMSG' order by 'DIMA'",
                  &first, &a),
              VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(
                  nullptr,
                  "declare \x8a fastcursor for select 'DIMA' into \x81 from 'AMSG' order by 'DIMA' desc",
                  &second, &b),
              VDB_ERROR_NONE);
    // Both declarations still hold their parse state after the call has returned, whereas an
    // ordinary statement gives its own back before returning.
    EXPECT_EQ(ParseStatesInUse(), 2u);
    // Fetches reuse each declaration's columns and destinations.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a", &first), VDB_ERROR_NONE);
    // The fetches are interleaved to show that the cursors share neither position nor destination:
    // first goes to 5 and then 7 in ascending order, while second stays on 9, its first row in
    // descending order.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a", &second), VDB_ERROR_NONE);
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a", &first), VDB_ERROR_NONE);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(ParseStatesInUse(), 2u);
    EXPECT_EQ(VDbSQLDestroyCursor(&first), VDB_ERROR_NONE);
    // Destroying first gives nothing back yet: the count stays at 2 while second is still open,
    // then drops straight to 0 once both are gone. Code that counts free parse states must not
    // expect one back for each destroy.
    EXPECT_EQ(ParseStatesInUse(), 2u);
    EXPECT_EQ(first._pInfo, nullptr);
    EXPECT_EQ(VDbSQLDestroyCursor(&second), VDB_ERROR_NONE);
    EXPECT_EQ(ParseStatesInUse(), 0u);
    // The column literals held for the two declarations go back along with the parse states.
    EXPECT_EQ(__V3DB_Compiler_SQLStack.ColLitStack._idxCurObj, 0u);
    // A fetch through a destroyed fast cursor is refused, not followed.
    first._pInfo = second._pInfo = nullptr;
    VDbExprCursor_t stale = first;
    // Points at the bottom of the parse state stack: real memory, but no state is in use there now
    // that both cursors are destroyed. The fetch has to notice that and not rely on the pointer
    // being non-null.
    stale._pInfo = reinterpret_cast<V3DB_ParseInfo_t*>(__V3DB_Compiler_SQLStack.ParseInfoStack._pStack);
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a", &stale), VDB_ERROR_BADARGUMENT);
}

TEST_F(CursorExec, AggregatesShareOneStatisticsCall) {
    s16 lo = -1, hi = -1, hi2 = -1;
    s32 n = -1, sum = -1;
    VDbReturn_t ret;
    // Destinations are matched to the aggregates in text order, whatever their types: lo, hi, n,
    // sum, hi2. Over 5, 9 and 7 that gives 5, 9, 3, 21 and 9 again.
    EXPECT_EQ(VDbCompilePerformOp(
                  &ret,
                  "select min('DIMA') into \x81 and max('DIMA') into \x81 and count(*) into \x82 and "
                  "sum('DIMA') into \x82 and max('DIMA') into \x81 from 'AMSG'",
                  &lo, &hi, &n, &sum, &hi2),
              VDB_ERROR_NONE);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 9);
    EXPECT_EQ(hi2, 9); // the same aggregate twice: both get the value
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sum, 21);
    // rowsAffected counts the rows that went into the aggregates, not the single row of results.
    EXPECT_EQ(ret.rowsAffected, 3);
    // count(*) alone on one table counts through the filter.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "select count(*) into \x82 from 'AMSG' where 'DIMA' > \x81", &n, 6),
              VDB_ERROR_NONE);
    // Of 5, 9 and 7 two are above 6, and rowsAffected follows the filter too.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ret.rowsAffected, 2);
}

// count(*) over a join whose first table has a single column counts rows.
TEST_F(StatementExec, CountStarOverAJoinOfAOneColumnTable) {
    MakeTables("table 'ONEC' rows 8\n  column 'KKKK' int 32\ntable 'TWOC' rows 8\n  column 'KKKK' int 32\n  "
               "column 'VVVV' int 32\n");
    for (u32 k : {1u, 2u, 3u})
        Row(Ref("ONEC"), {k});
    Row(Ref("TWOC"), {2, 20});
    Row(Ref("TWOC"), {3, 30});
    Row(Ref("TWOC"), {3, 31});
    s32 n = -1;
    // Key 1 has no partner in TWOC, key 2 has one and key 3 has two, so the join yields 0 + 1 + 2
    // = 3 rows.
    EXPECT_EQ(
        VDbCompilePerformOp(nullptr,
                            "select count(*) into \x82 from 'ONEC' inner join 'TWOC' on 'TWOC'.'KKKK' = "
                            "'ONEC'.'KKKK'",
                            &n),
        VDB_ERROR_NONE);
    EXPECT_EQ(n, 3);
}

TEST_F(StatementExec, RowStatements) {
    // COPY repeats the three columns of PRPA in the same order, ready for the whole-row copies
    // further down.
    MakeTables("table 'PRPA' rows 8\n  column 'DILP' int 8\n  column 'DIRD' int 32\n  column 'PSER' uint "
               "8\ntable 'COPY' rows 8\n  column 'DILP' int 8\n  column 'DIRD' int 32\n"
               "  column 'PSER' uint 8\n");
    const u32 PRPA = Ref("PRPA"), COPY = Ref("COPY");
    VDbReturn_t ret;
    // The assignments are joined by "and" and need not follow the order of the columns: DIRD is
    // set before DILP, which comes first in the table. The arguments follow the text, not the
    // table.
    const char* insert = "insert into 'PRPA' set 'DIRD' = \x82 and 'DILP' = \x80 and 'PSER' = \x83\n";
    // Leaves four rows with DIRD 10, 20, 30, 40, DILP 1, 0, 1, 0 and PSER 3 throughout; the counts
    // below are built on these.
    for (s32 d = 1; d <= 4; ++d)
        ASSERT_EQ(VDbCompilePerformOp(&ret, insert, d * 10, d % 2, 3), VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(PRPA), 4u);
    EXPECT_EQ(VDbCompilePerformOp(&ret, "update 'PRPA' set 'PSER' = \x83 where 'DILP' = \x80", 7, 1),
              VDB_ERROR_NONE);
    // DILP is 1 in the rows with DIRD 10 and 30, and these two now have PSER 7.
    EXPECT_EQ(ret.rowsAffected, 2);
    u8 pser = 0;
    EXPECT_EQ(
        VDbCompilePerformOp(nullptr, "select 'PSER' into \x83 from 'PRPA' where 'DIRD' = \x82", &pser, 30),
        VDB_ERROR_NONE);
    EXPECT_EQ(pser, 7);
    // COPY grows by 4 rows, then by the 2 with PSER 7, then by the one with DIRD 40, which makes
    // 7. Each insert adds to what is there and replaces nothing.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "insert into 'COPY' * select * from 'PRPA'"), VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(COPY), 4u);
    EXPECT_EQ(VDbCompilePerformOp(&ret, "insert into 'COPY' * select * from 'PRPA' where 'PSER' = 7"),
              VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(COPY), 6u);
    EXPECT_EQ(VDbCompilePerformOp(&ret, "insert into 'COPY' 'DIRD' select * from 'PRPA' where 'DIRD' = 40"),
              VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(COPY), 7u);
    // Four rows of COPY have PSER 7, two from the full copy and two from the filtered one, so 7 -
    // 4 = 3 remain.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "delete from 'COPY' where 'PSER' = \x83", 7), VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(COPY), 3u);
    // Here \x8c takes the table's reference as a value, and without a condition the delete empties
    // the table.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "delete from \x8c", COPY), VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(COPY), 0u);
    // A unique index refuses a second equal key.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "create \x8b unique index on 'PRPA' order by 'DIRD'", Ref("IDIR")),
              VDB_ERROR_NONE);
    // DIRD 10 was stored by the first round of the loop above, so this insert meets an equal key
    // in the new index.
    EXPECT_EQ(VDbCompilePerformOp(&ret, insert, 10, 0, 0), VDB_ERROR_NONUNIQUEVALUE);
}

// An update visits each qualifying row once and ends, whatever it does to
// the keys of the index it walks.
TEST_F(StatementExec, UpdatesVisitEachRowOnce) {
    MakeTables("table 'TEXT' rows 8\n  column 'NAME' string 64\n  column 'NOTE' string 64\n"
               "  column 'NUMB' int 32\n");
    const u32 TEXT = Ref("TEXT");
    // Indexes on NAME and NUMB, the two columns the later updates both test and change, so a row's
    // place in the index can move while the update is still walking it.
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "create \x8b index on 'TEXT' order by 'NAME'", Ref("INAM")),
              VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "create \x8b index on 'TEXT' order by 'NUMB'", Ref("INUM")),
              VDB_ERROR_NONE);
    // Names must fit in 16 bytes with their terminator, as strcpy checks nothing. A failed
    // ASSERT_EQ leaves just this lambda, not the test around it.
    auto insert = [&](const char* name, s32 number) {
        char text[16];
        std::strcpy(text, name);
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'TEXT' set 'NAME' = \x88 and 'NUMB' = \x82", text,
                                      number),
                  VDB_ERROR_NONE);
    };
    // Returns -1 if the statement failed before writing its count. EXPECT_EQ is used because the
    // ASSERT macros cannot be used in a function that returns a value.
    auto count = [&](const char* where) {
        s32 n = -1;
        const std::string text = std::string("select count(*) into \x82 from 'TEXT' where ") + where;
        EXPECT_EQ(VDbCompilePerformOp(nullptr, text.c_str(), &n), VDB_ERROR_NONE) << where;
        return n;
    };
    insert("a", 1);
    insert("a", 2);
    VDbReturn_t ret;
    // Equal text keys, a column the index does not hold.
    ASSERT_EQ(VDbCompilePerformOp(&ret, "update 'TEXT' set 'NOTE' = [z] where 'NAME' = [a]"), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 2);
    EXPECT_EQ(count("'NOTE' = [z]"), 2);
    // An update that makes keys equal.
    insert("b", 3);
    // Both "a" rows become "b", a key the third row already has: two rows are updated and three
    // then share the key.
    ASSERT_EQ(VDbCompilePerformOp(&ret, "update 'TEXT' set 'NAME' = [b] where 'NAME' < [b]"), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 2);
    EXPECT_EQ(count("'NAME' = [b]"), 3);
    // Keys moved past the walk, text and number.
    ASSERT_EQ(VDbCompilePerformOp(&ret, "update 'TEXT' set 'NAME' = [y] where 'NAME' > [a]"), VDB_ERROR_NONE);
    // The new key "y" is still above "a", so a changed row goes on meeting the condition further
    // along the index. A count above 3 would mean that the walk had met it again.
    EXPECT_EQ(ret.rowsAffected, 3);
    // The same with numbers: NUMB holds 1, 2 and 3, the last two become 10, and 10 is still above
    // 1.
    ASSERT_EQ(VDbCompilePerformOp(&ret, "update 'TEXT' set 'NUMB' = 10 where 'NUMB' > 1"), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 2);
    EXPECT_EQ(count("'NUMB' = 10"), 2);
    EXPECT_EQ(count("'NUMB' = 1 and 'NAME' = [y]"), 1);
    // Three inserts and no deletes: the updates have neither added nor lost a row.
    EXPECT_EQ(LiveRows(TEXT), 3u);
}

TEST_F(StatementExec, SelectIntoATableAndACursorOverIt) {
    MakeTables("table 'SRCE' rows 8\n  column 'KKKK' int 32\n  column 'VVVV' int 32\n");
    // Stores the keys as 3, 1, 2 with values 300, 100, 200, so storage order and key order differ.
    for (u32 k : {3u, 1u, 2u})
        Row(Ref("SRCE"), {k, k * 100});
    VDbReturn_t ret;
    // OUT1 is not in the schema: the select creates it and puts in the rows with keys 3 and 2.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "select into 'OUT1' * from 'SRCE' where 'KKKK' > 1"), VDB_ERROR_NONE);
    EXPECT_EQ(LiveRows(Ref("OUT1")), 2u);
    VDbExprCursor_t cur{};
    EXPECT_EQ(VDbCompilePerformOp(
                  &ret,
                  "declare \x8a cursor for select into 'OUT2' 'KKKK' and 'VVVV' from 'SRCE' order by 'KKKK'",
                  &cur),
              VDB_ERROR_NONE);
    // The cursor runs over the table just written, not over SRCE, so fetches read the copied rows.
    EXPECT_EQ(cur.TableRef, Ref("OUT2"));
    s32 v = 0;
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a 'VVVV' into \x82", &cur, &v), VDB_ERROR_NONE);
    // The lowest key is 1 and its value 100, so the cursor over OUT2 follows the order asked for,
    // although SRCE begins with key 3.
    EXPECT_EQ(v, 100);
    EXPECT_EQ(VDbSQLDestroyCursor(&cur), VDB_ERROR_NONE);
}

// Text goes straight into the caller's buffer; a text column with no
// buffer of the caller's is read into scratch space, never through a null
// pointer.
TEST_F(StatementExec, TextColumns) {
    MakeTables("table 'RVRD' rows 8\n  column 'DIRD' int 32\n  column 'MANF' string 120\n");
    char bob[] = "Bob";
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'RVRD' set 'DIRD' = 1 and 'MANF' = \x88", bob),
              VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'RVRD' set 'DIRD' = 2 and 'MANF' = [Al]"),
              VDB_ERROR_NONE);
    // No size is passed along with the address, so the buffer must have room for the stored text
    // and its terminator: 4 bytes for "Bob".
    char name[16] = "?";
    EXPECT_EQ(
        VDbCompilePerformOp(nullptr, "select 'MANF' into \x88 from 'RVRD' where 'DIRD' = \x82", name, 1),
        VDB_ERROR_NONE);
    EXPECT_STREQ(name, "Bob");
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "select 'MANF' into \x88 from 'RVRD' where 'MANF' = [Al]", name),
              VDB_ERROR_NONE);
    EXPECT_STREQ(name, "Al");
    s32 id = 0, bits = 0;
    // MANF has no "into" and so takes no argument: id belongs to DIRD, and bob to the \x88 in the
    // condition.
    EXPECT_EQ(VDbCompilePerformOp(
                  nullptr, "select 'MANF' and 'DIRD' into \x82 from 'RVRD' where 'MANF' = \x88", &id, bob),
              VDB_ERROR_NONE);
    EXPECT_EQ(id, 1);
    // A text column with a number as its destination is accepted; the test checks the return value
    // and leaves open what lands in bits.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "select 'MANF' into \x82 from 'RVRD'", &bits), VDB_ERROR_NONE);
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "select min('MANF') into \x88 from 'RVRD'", name), VDB_ERROR_NONE);
    EXPECT_STREQ(name, "Al");
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "select max('MANF') into \x82 from 'RVRD'", &bits),
              VDB_ERROR_NONE);
    VDbExprCursor_t cur{};
    ASSERT_EQ(VDbCompilePerformOp(nullptr,
                                  "declare \x8a cursor for select * from 'RVRD' order by 'DIRD' desc", &cur),
              VDB_ERROR_NONE);
    // The first row in descending order has DIRD 2. MANF is named without a destination here as
    // well, so the cursor is followed by one address alone.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "fetch from \x8a 'MANF' and 'DIRD' into \x82", &cur, &id),
              VDB_ERROR_NONE);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(VDbSQLDestroyCursor(&cur), VDB_ERROR_NONE);
}

// Text or binary against a number would have the engine read a number as a
// text address: such statements are refused before anything runs.
TEST_F(StatementExec, TextAgainstNumbersIsRefused) {
    MakeTables("table 'RVRD' rows 8\n  column 'DIRD' int 32\n  column 'MANF' string 120\n  column 'PICT' "
               "binary 64\n");
    // Eight characters are accepted for the binary 64 column; the five of [short] below are
    // refused.
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'RVRD' set 'DIRD' = 1 and 'PICT' = [12345678]"),
              VDB_ERROR_NONE);
    s32 v = 0;
    char name[16];
    // Covers the places where the types can clash: a value being set, a constant on either side of
    // a comparison, and one column against another.
    for (const char* text : {
             "update 'RVRD' set 'MANF' = 1",
             "update 'RVRD' set 'MANF' = 1.5",
             "insert into 'RVRD' set 'DIRD' = [two]",
             "insert into 'RVRD' set 'PICT' = [short]",
             "delete from 'RVRD' where 'MANF' = 0",
             "delete from 'RVRD' where 7 < 'MANF'",
             "delete from 'RVRD' where 'DIRD' = 'MANF'",
         }) {
        EXPECT_EQ(VDbCompilePerformOp(nullptr, text), VDB_ERROR_BADARGUMENT) << text;
    }
    // The same rule holds when the number arrives as an argument, even for 0.
    EXPECT_EQ(VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'RVRD' where 'MANF' = \x82", &v, 0),
              VDB_ERROR_BADARGUMENT);
    // Five of the refused statements would have deleted or inserted rows; the single row from the
    // start is still the whole table.
    EXPECT_EQ(LiveRows(Ref("RVRD")), 1u);
    // Binary against a literal of the full length is an allowed comparison, so the refusals above
    // do not rule out every test on such a column.
    EXPECT_EQ(
        VDbCompilePerformOp(nullptr, "select 'MANF' into \x88 from 'RVRD' where 'PICT' = [12345678]", name),
        VDB_ERROR_NONE);
}

TEST_F(StatementExec, StatementsThatCannotRunChangeNothing) {
    MakeTables("table 'TTTT' rows 8\n  column 'AAAA' int 32\n");
    Row(Ref("TTTT"), {1});
    VDbReturn_t ret;
    // In turn: a keyword in capitals, which the lexer reads as a plain identifier, a condition
    // left out, a statement of no known kind, and a complete delete with a stray character after
    // it. The last shows that the whole text is checked before any row is touched.
    for (const char* text :
         {"DELETE from 'TTTT'", "delete from 'TTTT' where", "drop 'TTTT'", "delete from 'TTTT' ]"}) {
        EXPECT_EQ(VDbCompilePerformOp(&ret, text), VDB_ERROR_BADARGUMENT) << text;
        EXPECT_EQ(ret.eError, VDB_ERROR_BADARGUMENT);
    }
    EXPECT_EQ(LiveRows(Ref("TTTT")), 1u);
    // Without a function to supply arguments the call is refused, although this text asks for
    // none.
    EXPECT_EQ(VDbCompilePerformOpArgs(&ret, "delete from 'TTTT'", nullptr, nullptr), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(LiveRows(Ref("TTTT")), 1u);
    // Statements that fail give their parse state back too; otherwise repeated errors would use up
    // the stack.
    EXPECT_EQ(ParseStatesInUse(), 0u);
    // Engine errors come back as the engine gave them.
    s32 v;
    // Both statements are well formed, so they get past the parser, and the code tells a missing
    // table from a missing column.
    EXPECT_EQ(VDbCompilePerformOp(&ret, "select 'AAAA' into \x82 from 'NONE'", &v), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(VDbCompilePerformOp(&ret, "select 'AAAA' into \x82 from 'TTTT' where 'ZZZZ' = 1", &v),
              VDB_ERROR_COLNOTEXISTS);
}

} // namespace
