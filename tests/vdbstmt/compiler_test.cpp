// Statement compiler: what each construct builds, which argument each
// placeholder takes, and how text outside the grammar or beyond the stacks
// ends the statement. Statements are parsed without being run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "V3DbStmtInt.h"
#include "stmt_support.h"

namespace {

using vdbstmt::Arg;
using vdbstmt::ArgList;
using vdbstmt::Ptr;
using vdbstmt::Ref;

// These tests compile statement text without running it and then inspect the parse state it
// leaves: columns, destinations, joins, filter and sort keys. The fixture holds at most one parse
// state in m_info, and each Compile gives back the state before it. Arguments come from an
// ArgList, which hands them out in turn and counts what was taken. Many lists end in an entry
// holding VDB_LIST_END, and their counts include it, so one selected column gives nCols 2. Refused
// statements are also checked for stack entries that were not given back.
constexpr u32 SRAC = Ref("SRAC");
constexpr u32 TTTT = Ref("TTTT");

class StatementCompiler : public ::testing::Test {
  protected:
    void SetUp() override { Init(5, 1270, 400, 30, 150); }
    void TearDown() override {
        Release();
        VDbSQLShutdown();
    }

    // Shuts the compiler down first, so a test can call this again with other stack sizes. A
    // failed ASSERT leaves only this function, and the calling test goes on.
    void Init(u32 rec, u32 cols, u32 into, u32 joins, u32 exprs) {
        VDbSQLShutdown();
        ASSERT_EQ(VDbSQLInit(rec, cols, into, joins, exprs), VDB_ERROR_NONE);
    }

    // Parses one statement and leaves the result in m_info for the test to read. The state stays
    // held after an error too, until Release or the next Compile. Pointers or references into an
    // earlier result must not be used after a second call.
    VDbErrorE Compile(const std::string& text, ArgList& args) {
        Release();
        // The text is kept in a member, so the characters handed to the parser live on after this
        // call, as m_info does.
        m_text = text + "\n";
        m_info = _V3DBParseInfoTake(m_text.c_str());
        if (!m_info) return VDB_ERROR_NOMEM;
        m_info->args.pFunc = ArgList::Func;
        // Only the address of the caller's list is stored, so the list must outlive the parse.
        m_info->args.pCtx = &args;
        return _V3DBParse_Statement(m_info);
    }

    // Clearing the pointer makes a second call harmless, which matters because tests, Compile and
    // TearDown all call this.
    void Release() {
        if (m_info) _V3DBParseInfoRelease(m_info);
        m_info = nullptr;
    }

    // Adds up the current index of the five compiler stacks. Zero means that each parse state,
    // column, destination, join and expression has been given back.
    static u32 InUse() {
        const V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
        return s.ParseInfoStack._idxCurObj + s.ColLitStack._idxCurObj + s.ColIntoStack._idxCurObj +
               s.JoinStack._idxCurObj + s.ExpressionStack._idxCurObj;
    }

    std::string m_text;
    V3DB_ParseInfo_t* m_info = nullptr;
};

// A comparison node {table.column, op, INT value}.
void ExpectColumnTest(const VDbExprNode_t* n, u32 table, u32 col, VDbExprOpE op, s32 value) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->leftVal.type, VDB_COLTYPE_TABLECOLREF);
    EXPECT_EQ(n->leftVal.d.tableColRef.tableRef, table);
    EXPECT_EQ(n->leftVal.d.tableColRef.colRef, col);
    EXPECT_EQ(n->operation, op);
    EXPECT_EQ(n->rightVal.type, VDB_COLTYPE_INT);
    EXPECT_EQ(n->rightVal.d.intData, value);
}

// Follows a value that stands for a nested expression. The check is an EXPECT because a gtest
// ASSERT can only return from a void function.
const VDbExprNode_t* Sub(const VDbExprValue_t& v) {
    EXPECT_EQ(v.type, VDB_COLTYPE_UINTEXPR);
    return v.d.expression;
}

// The terms of a right-leaning chain of AND nodes.
std::vector<const VDbExprNode_t*> AndTerms(const VDbExprNode_t* n) {
    std::vector<const VDbExprNode_t*> terms;
    while (n->operation == VDB_OPLOGIC_AND) {
        terms.push_back(Sub(n->leftVal));
        n = Sub(n->rightVal);
    }
    terms.push_back(n);
    return terms;
}

TEST_F(StatementCompiler, SelectBuildsColumnsJoinsFilterAndDestinations) {
    s32 out = 0;
    ArgList args{Ptr(&out), Arg(7)};
    // The space after each placeholder matters to C++ as well: a hex escape takes in all hex
    // digits that follow, so \x82 run together with "from" would swallow the f.
    ASSERT_EQ(Compile("select 'IDRO' into \x82 from 'SRAC' where 'DIRC' = \x82", args), VDB_ERROR_NONE);
    const V3DB_ParseInfo_t& p = *m_info;
    EXPECT_EQ(p.eStatement, TOKEN_SELECT);
    // One selected column and the end entry.
    ASSERT_EQ(p.nCols, 2u);
    EXPECT_EQ(p.columns[0].tableRef, SRAC); // completed with the from table
    EXPECT_EQ(p.columns[0].colRef, Ref("IDRO"));
    EXPECT_EQ(p.columns[1].colRef, VDB_LIST_END);
    ASSERT_NE(p.intoType, nullptr);
    EXPECT_EQ(p.intoType[0].pAddress, &out);
    EXPECT_EQ(p.intoType[0].Type, VDB_COLTYPE_INT);
    // The size is in bits: 32 for \x82, and in later tests 16 for \x81 and 8 for \x80.
    EXPECT_EQ(p.intoType[0].iSize, 32u);
    ASSERT_EQ(p.nJoins, 2u);
    EXPECT_EQ(p.joins[0].tableRef, SRAC);
    // The from table is the first entry of the join list and has no join type of its own, so a
    // statement without joins still has two entries.
    EXPECT_EQ(p.joins[0].joinType, VDB_JOINTYPE_INVALID);
    EXPECT_EQ(p.joins[1].tableRef, VDB_LIST_END);
    ExpectColumnTest(p.pFilter, SRAC, Ref("DIRC"), VDB_OPRELAT_EQ, 7);
    EXPECT_EQ(args.used, 2u);
    // The same byte \x82 is asked for as a destination after "into" and as a plain value after
    // "=", so its place in the text decides the kind.
    EXPECT_EQ(args.kinds, (std::vector<VDbStmtArgKindE>{VDB_STMTARG_INTO, VDB_STMTARG_VALUE}));

    ArgList one{Ptr(&out)};
    // This Compile releases the state that p refers to, so the checks below go through m_info
    // again.
    ASSERT_EQ(Compile("select 'XXXX' into \x82 from 'TTTT'", one), VDB_ERROR_NONE);
    EXPECT_EQ(m_info->nJoins, 2u);
    EXPECT_EQ(m_info->pFilter, nullptr);
}

// No precedence: A and (B or C); the arguments go in text order.
TEST_F(StatementCompiler, ConditionsNestToTheRightAndTakeArgumentsInTextOrder) {
    // Left unset on purpose: parsing needs only its address, and nothing is fetched into it.
    s32 out;
    ArgList args{Ptr(&out), Arg(1), Arg(2), Arg(3)};
    ASSERT_EQ(
        Compile("select 'XXXX' into \x82 from 'TTTT' where 'AAAA'=\x82 and 'BBBB'=\x82 or 'CCCC'=\x82", args),
        VDB_ERROR_NONE);
    // The grouping changes results. With A false, B false and C true, this tree gives false, while
    // the usual precedence, (A and B) or C, would give true.
    const VDbExprNode_t* root = m_info->pFilter;
    ASSERT_EQ(root->operation, VDB_OPLOGIC_AND);
    ExpectColumnTest(Sub(root->leftVal), TTTT, Ref("AAAA"), VDB_OPRELAT_EQ, 1);
    const VDbExprNode_t* orNode = Sub(root->rightVal);
    ASSERT_EQ(orNode->operation, VDB_OPLOGIC_OR);
    ExpectColumnTest(Sub(orNode->leftVal), TTTT, Ref("BBBB"), VDB_OPRELAT_EQ, 2);
    ExpectColumnTest(Sub(orNode->rightVal), TTTT, Ref("CCCC"), VDB_OPRELAT_EQ, 3);
    EXPECT_EQ(args.used, 4u);
}

// A test whose column is passed as 0xFFFFFFFF drops out: true under "and",
// false under "or"; its value argument is consumed all the same.
TEST_F(StatementCompiler, ColumnPassedAsNoneDropsOutOfTheCondition) {
    s32 out;
    for (const char* op : {"and", "or"}) {
        // The 5 belongs to the test that drops out. Were it not consumed, 'BBBB' would be compared
        // with 5 instead of 6.
        ArgList args{Ptr(&out), Arg(u32(VDB_LIST_END)), Arg(5), Arg(6)};
        const std::string text =
            std::string("select 'XXXX' into \x82 from 'TTTT' where \x8c = \x82 ") + op + " 'BBBB' = \x82";
        ASSERT_EQ(Compile(text, args), VDB_ERROR_NONE) << op;
        EXPECT_EQ(args.used, 4u);
        const VDbExprNode_t* dropped = Sub(m_info->pFilter->leftVal);
        EXPECT_EQ(dropped->operation, VDB_OP_NONE);
        EXPECT_EQ(dropped->leftVal.type, VDB_COLTYPE_UINT);
        // The constant is the one that leaves the other side in charge: 1 and X is X, 0 or X is X.
        EXPECT_EQ(dropped->leftVal.d.uintData, std::string(op) == "and" ? 1u : 0u) << op;
        ExpectColumnTest(Sub(m_info->pFilter->rightVal), TTTT, Ref("BBBB"), VDB_OPRELAT_EQ, 6);
    }
}

// Unqualified columns of a join name the from table; qualified ones keep theirs.
TEST_F(StatementCompiler, JoinsAndUnqualifiedColumns) {
    s32 a, b;
    ArgList args{Ptr(&a), Ptr(&b), Arg(4)};
    ASSERT_EQ(Compile("select 'PMRC'.'DIRC' into \x82 and 'NTSC' into \x80 from 'PMRC' inner join 'SRAC' on "
                      "'SRAC'.'DIRC' = 'PMRC'.'DIRC' left outer join 'KSRC' on 'DIRC' = 'KSRC'.'DIRC' "
                      "where 'DILP' = \x80",
                      args),
              VDB_ERROR_NONE);
    const V3DB_ParseInfo_t& p = *m_info;
    const u32 PMRC = Ref("PMRC"), KSRC = Ref("KSRC");
    // The from table, two joined tables and the end entry.
    ASSERT_EQ(p.nJoins, 4u);
    EXPECT_EQ(p.joins[1].tableRef, SRAC);
    EXPECT_EQ(p.joins[1].joinType, VDB_JOINTYPE_INNER);
    EXPECT_EQ(p.joins[2].tableRef, KSRC);
    EXPECT_EQ(p.joins[2].joinType, VDB_JOINTYPE_LEFTOUTER);
    // 'DIRC' stands unqualified in the on clause of 'KSRC', yet it resolves to the from table PMRC
    // and not to the table being joined.
    EXPECT_EQ(p.joins[2].exprTree->leftVal.d.tableColRef.tableRef, PMRC);
    EXPECT_EQ(p.joins[2].exprTree->rightVal.d.tableColRef.tableRef, KSRC);
    EXPECT_EQ(p.joins[3].tableRef, VDB_LIST_END);
    EXPECT_EQ(p.columns[1].tableRef, PMRC);
    EXPECT_EQ(p.intoType[1].iSize, 8u);
    ExpectColumnTest(p.pFilter, PMRC, Ref("DILP"), VDB_OPRELAT_EQ, 4);
}

TEST_F(StatementCompiler, ValuesAndOperators) {
    s32 out;
    char text[] = "abc";
    // In text order: the destination, the float, the string, the operator for \x90 and then the
    // value that operator compares with.
    ArgList args{Ptr(&out), Arg(1.5), Ptr(text), Arg(u32(VDB_OPRELAT_GE)), Arg(u32(0xFFFFFFF0))};
    ASSERT_EQ(Compile("select 'XXXX' into \x82 from 'TTTT' where 'AAAA' < \x86 and 'BBBB' != \x88 and "
                      "'CCCC' \x90 (\x85) and 'DDDD' <= -3 and 'EEEE' > 2.5 and 'FFFF' == [lit]",
                      args),
              VDB_ERROR_NONE);
    const std::vector<const VDbExprNode_t*> t = AndTerms(m_info->pFilter);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0]->operation, VDB_OPRELAT_LT);
    EXPECT_EQ(t[0]->rightVal.type, VDB_COLTYPE_FLOAT);
    // Exact comparison works because 1.5, like the 2.5 below, has an exact float form.
    EXPECT_EQ(t[0]->rightVal.d.floatData, 1.5f);
    EXPECT_EQ(t[1]->operation, VDB_OPRELAT_NE);
    EXPECT_EQ(t[1]->rightVal.type, VDB_COLTYPE_STRING);
    // This compares addresses, so the node must point at the caller's own buffer. The [lit] text
    // further down has no such buffer and is compared by content.
    EXPECT_EQ(t[1]->rightVal.d.stringData, text);
    EXPECT_EQ(t[2]->operation, VDB_OPRELAT_GE);
    EXPECT_EQ(t[2]->rightVal.type, VDB_COLTYPE_UINT);
    // A value above the signed range shows that \x85 stays unsigned; the same bits read as s32
    // would be -16.
    EXPECT_EQ(t[2]->rightVal.d.uintData, 0xFFFFFFF0u);
    EXPECT_EQ(t[3]->operation, VDB_OPRELAT_LE);
    EXPECT_EQ(t[3]->rightVal.d.intData, -3);
    EXPECT_EQ(t[4]->rightVal.d.floatData, 2.5f);
    // The text has "==" here, and it gives the same operator as the single "=" used elsewhere.
    EXPECT_EQ(t[5]->operation, VDB_OPRELAT_EQ);
    EXPECT_STREQ(t[5]->rightVal.d.stringData, "lit");
}

TEST_F(StatementCompiler, OrderByKeysAndOrderArguments) {
    VDbExprCursor_t cur{};
    // The first \x8c gets no column and has a fixed "asc", the second gets CCCC, and \x8e takes
    // the last argument as its sort order.
    ArgList args{Ptr(&cur), Arg(u32(VDB_LIST_END)), Arg(Ref("CCCC")), Arg(u32(VDB_SORTORDER_DESCEND))};
    ASSERT_EQ(Compile("declare \x8a cursor for select 'AAAA' from 'TTTT' order by 'AAAA' and 'BBBB' desc and "
                      "\x8c asc and \x8c \x8e",
                      args),
              VDB_ERROR_NONE);
    const V3DB_ParseInfo_t& p = *m_info;
    EXPECT_EQ(p.sqlObject.eCommand, V3DB_SQL_CREATECURSOR);
    EXPECT_EQ(p.sqlObject.uData.pCursor, &cur);
    // Four keys are written. The one on no column falls away, leaving AAAA, BBBB and CCCC with the
    // end entry.
    ASSERT_EQ(p.nSortKeys, 4u); // the key on no column is not kept
    EXPECT_EQ(p.sortKeys[0].tableRef, TTTT);
    EXPECT_EQ(p.sortKeys[0].colRef, Ref("AAAA"));
    // No order is written after 'AAAA', so ascending is the default.
    EXPECT_EQ(p.sortKeys[0].eOrder, VDB_SORTORDER_ASCEND);
    EXPECT_EQ(p.sortKeys[1].eOrder, VDB_SORTORDER_DESCEND);
    EXPECT_EQ(p.sortKeys[2].colRef, Ref("CCCC"));
    EXPECT_EQ(p.sortKeys[2].eOrder, VDB_SORTORDER_DESCEND);
    EXPECT_EQ(p.sortKeys[3].colRef, VDB_LIST_END);
}

TEST_F(StatementCompiler, AggregatesMarkTheirKindAndColumn) {
    s32 a, b, c;
    ArgList args{Ptr(&a), Ptr(&b), Ptr(&c)};
    ASSERT_EQ(Compile("select count(*) into \x82 and min('XXXX') into \x81 and max('TTTT'.'YYYY') into \x83 "
                      "from 'TTTT'",
                      args),
              VDB_ERROR_NONE);
    const V3DB_ParseInfo_t& p = *m_info;
    EXPECT_EQ(p.sqlObject.eCommand, V3DB_SQL_AGGREGATE);
    ASSERT_EQ(p.nCols, 4u);
    // For aggregates this field tells count(*), which is 0, from a named column, which is 1. The
    // named column then has a real table and column reference to resolve.
    EXPECT_EQ(p.columns[0].uData.uintData, 0u);
    EXPECT_EQ(p.columns[0].tableRef, 0u); // count(*): the first table, column position 1
    EXPECT_EQ(p.columns[0].colRef, 1u);
    // The column index field carries the token of the aggregate function here.
    EXPECT_EQ(p.columns[0]._colIdx, u32(TOKEN_COUNT));
    EXPECT_EQ(p.columns[1].uData.uintData, 1u);
    EXPECT_EQ(p.columns[1].tableRef, TTTT);
    EXPECT_EQ(p.columns[1]._colIdx, u32(TOKEN_MIN));
    EXPECT_EQ(p.intoType[1].iSize, 16u);
    EXPECT_EQ(p.columns[2]._colIdx, u32(TOKEN_MAX));
    // \x83 is an unsigned destination, unlike the signed \x82 and \x81 beside it.
    EXPECT_EQ(p.intoType[2].Type, VDB_COLTYPE_UINT);
}

// The statement forms beside the plain select, and what each leaves for execution.
TEST_F(StatementCompiler, StatementForms) {
    VDbExprCursor_t cur{};
    // The fetch case names no table in its text. Its join list is filled from the cursor, so the
    // cursor needs a table before parsing.
    cur.TableRef = SRAC;
    s32 out;
    const u32 DDDD = Ref("DDDD");
    struct Case {
        const char* text;
        std::vector<VDbStmtArg_u> args;
        V3DB_SQLCommandE cmd;
        // A destDb of 0 means no database was named, and a destTbl of VDB_LIST_END means no
        // destination table. Update and delete name their target in the join list, so they leave
        // destTbl empty. A "*" gives nCols 0, while two named columns give 3 with the end entry.
        u32 destDb, destTbl, nCols, nJoins;
    } cases[] = {
        {"select into 'TTTT' * from 'SSSS'", {}, V3DB_SQL_CREATETABLE, 0, TTTT, 0, 2},
        {"select into 'DDDD'.'TTTT' 'AAAA' and 'BBBB' from 'SSSS' order by 'AAAA'",
         {},
         V3DB_SQL_CREATETABLE,
         DDDD,
         TTTT,
         3,
         2},
        {"declare \x8a cursor for select into 'TTTT' * from 'SSSS'",
         {Ptr(&cur)},
         V3DB_SQL_CREATETABLE_AND_CURSOR,
         0,
         TTTT,
         0,
         2},
        {"declare \x8a fastcursor for select 'AAAA' into \x82 from 'SSSS'",
         {Ptr(&cur), Ptr(&out)},
         V3DB_SQL_CREATEFASTCURSOR,
         0,
         VDB_LIST_END,
         2,
         2},
        {"create \x8b unique index on 'SSSS' where 'AAAA' > 0 order by 'AAAA'",
         {Arg(Ref("IDX1"))},
         V3DB_SQL_CREATEINDEX,
         0,
         VDB_LIST_END,
         0,
         2},
        {"insert into 'TTTT' set 'AAAA' = \x82 and 'BBBB' = [x] and 'CCCC' = 1.5",
         {Arg(3)},
         V3DB_SQL_NONE,
         0,
         TTTT,
         4,
         2},
        {"insert into \x8c * select * from \x8c",
         {Arg(TTTT), Arg(SRAC)},
         V3DB_SQL_APPEND_TABLE,
         0,
         TTTT,
         0,
         2},
        {"insert into 'DDDD'.'TTTT' 'AAAA' and 'BBBB' select * from 'SSSS' inner join 'RRRR' on "
         "'SSSS'.'AAAA' = 'RRRR'.'AAAA' where 'AAAA' = 1",
         {},
         V3DB_SQL_APPEND_TABLE_COLUMNS,
         DDDD,
         TTTT,
         3,
         3},
        {"update 'TTTT' set 'AAAA' = -1 where 'BBBB' = \x80", {Arg(2)}, V3DB_SQL_NONE, 0, VDB_LIST_END, 2, 2},
        {"delete from 'TTTT' where 'BBBB' = \x80", {Arg(2)}, V3DB_SQL_NONE, 0, VDB_LIST_END, 0, 2},
        {"use 'DDDD' delete from 'TTTT'", {}, V3DB_SQL_NONE, DDDD, VDB_LIST_END, 0, 2},
        {"fetch from \x8a 'AAAA' into \x82 and 'BBBB' into \x82",
         {Ptr(&cur), Ptr(&out), Ptr(&out)},
         V3DB_SQL_FETCH,
         0,
         VDB_LIST_END,
         3,
         2},
    };
    for (const Case& c : cases) {
        ArgList args(c.args);
        ASSERT_EQ(Compile(c.text, args), VDB_ERROR_NONE) << c.text;
        const V3DB_ParseInfo_t& p = *m_info;
        EXPECT_EQ(p.sqlObject.eCommand, c.cmd) << c.text;
        EXPECT_EQ(p.sqlObject.destDb, c.destDb) << c.text;
        EXPECT_EQ(p.sqlObject.destTbl, c.destTbl) << c.text;
        EXPECT_EQ(p.nCols, c.nCols) << c.text;
        EXPECT_EQ(p.nJoins, c.nJoins) << c.text;
        // Catches a form that skips an argument as well as one that takes too few.
        EXPECT_EQ(args.used, c.args.size()) << c.text;
    }
}

TEST_F(StatementCompiler, AssignmentValues) {
    char name[] = "Bob";
    ArgList args{Arg(-7), Arg(2.25), Ptr(name)};
    ASSERT_EQ(Compile("insert into 'TTTT' set 'AAAA' = \x80 and 'BBBB' = \x86 and 'CCCC' = \x88 and "
                      "'DDDD' = 0x10 and 'EEEE' = [lit]",
                      args),
              VDB_ERROR_NONE);
    // Assigned values sit in the column entries themselves, next to the column they are for.
    const VDbColLiteral_t* c = m_info->columns;
    EXPECT_EQ(c[0].uData.intData, -7);
    EXPECT_EQ(c[1].uData.floatData, 2.25f);
    EXPECT_EQ(c[2].uData.stringData, name);
    // The literal 0x10 is read as hexadecimal, giving 16.
    EXPECT_EQ(c[3].uData.intData, 16);
    EXPECT_STREQ(c[4].uData.stringData, "lit");
    EXPECT_EQ(c[5].colRef, VDB_LIST_END);
    // Each value's type is noted, with no address to fetch into.
    const V3DB_IntoType_t* t = m_info->intoType;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].Type, VDB_COLTYPE_INT);
    EXPECT_EQ(t[1].Type, VDB_COLTYPE_FLOAT);
    EXPECT_EQ(t[2].Type, VDB_COLTYPE_STRING);
    // Sizes are in bits here too: three letters and the terminator are 4 bytes, so 32.
    EXPECT_EQ(t[4].iSize, 32u); // "lit" and its terminator
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t[i].pAddress, nullptr);
}

// A plain cursor's fetch reads through the cursor's table; a cursor that
// claims a parse state it does not own is refused.
TEST_F(StatementCompiler, FetchUsesTheCursorsTable) {
    VDbExprCursor_t cur{};
    cur.TableRef = SRAC;
    s16 v;
    ArgList args{Ptr(&cur), Ptr(&v)};
    ASSERT_EQ(Compile("fetch from \x8a 'DIMA' into \x81", args), VDB_ERROR_NONE);
    EXPECT_EQ(m_info->joins[0].tableRef, SRAC);
    EXPECT_EQ(m_info->columns[0].tableRef, SRAC);
    EXPECT_EQ(m_info->intoType[0].iSize, 16u);
    // That state came from a fetch and was never set up for this cursor. The next Compile also
    // releases it before parsing, so the cursor's claim is false by then.
    cur._pInfo = m_info;
    ArgList again{Ptr(&cur)};
    EXPECT_EQ(Compile("fetch from \x8a", again), VDB_ERROR_BADARGUMENT);
}

// Text outside the grammar ends the statement with an error, and everything
// it took goes back.
TEST_F(StatementCompiler, TextOutsideTheGrammarIsRefused) {
    s32 out;
    VDbExprCursor_t cur{};
    // This text compiles as it stands, as the first test shows, so a case that appends to it fails
    // because of the added part.
    const std::string sel = "select 'XXXX' into \x82 from 'TTTT'";
    struct Case {
        std::string text;
        // Each case supplies the arguments its text asks for. A table passed as VDB_LIST_END is
        // refused, although a column passed that way merely drops out of a condition.
        std::vector<VDbStmtArg_u> args;
    } cases[] = {
        {"SELECT 'XXXX' into \x82 from 'TTTT'", {Ptr(&out)}},
        {"Select 'XXXX' into \x82 from 'TTTT'", {Ptr(&out)}},
        {sel + " junk", {Ptr(&out)}},
        {"select 'XXXX', 'YYYY' into \x82 from 'TTTT'", {Ptr(&out)}},
        {"select 'XXXX' into \x82", {Ptr(&out)}},
        {"select 'XXXX' into \x8a from 'TTTT'", {Ptr(&cur)}},
        {sel + " where", {Ptr(&out)}},
        {sel + " where 'AAAA' = ", {Ptr(&out)}},
        {sel + " where 'AAAA' ~ 1", {Ptr(&out)}},
        {sel + " where ('AAAA' = 1", {Ptr(&out)}},
        {sel + " where 'AAAA = 1", {Ptr(&out)}},
        {sel + " order by 'XXXX'", {Ptr(&out)}},
        {sel + " inner 'RRRR' on 'AAAA' = 1", {Ptr(&out)}},
        {"select 'XXXX' into \x82 from some", {Ptr(&out)}},
        {"select 'XXXX' into \x82 from \x8c", {Ptr(&out), Arg(u32(VDB_LIST_END))}},
        {"select count('XXXX' into \x82 from 'TTTT'", {Ptr(&out)}},
        {"declare \x8a cursor for select count(*) into \x82 from 'TTTT'", {Ptr(&cur), Ptr(&out)}},
        {"declare \x8a curse for select 'AAAA' from 'TTTT'", {Ptr(&cur)}},
        {"declare \x8a cursor select 'AAAA' from 'TTTT'", {Ptr(&cur)}},
        {"fetch \x8a 'AAAA' into \x82", {Ptr(&cur), Ptr(&out)}},
        {"fetch from 'AAAA' into \x82", {Ptr(&out)}},
        {"insert into 'TTTT' set 'AAAA' 1", {}},
        {"insert into 'TTTT' set 'AAAA' = some", {}},
        {"insert into 'TTTT' * select 'AAAA' from 'SSSS'", {}},
        {"update 'TTTT' 'AAAA' = 1", {}},
        {"delete 'TTTT'", {}},
        {"use select 'XXXX' into \x82 from 'TTTT'", {Ptr(&out)}},
        {sel + " where 'AAAA' = [" + std::string(120, 'z') + "]", {Ptr(&out)}},
        {sel + " where 'AAAA' = 1 order by 'AAAA' and 'BBBB' and 'CCCC' and 'DDDD' and 'EEEE' and 'FFFF' and "
               "'GGGG' and 'HHHH'",
         {Ptr(&out)}},
        {sel + " where " + std::string(40, '(') + "'AAAA' = 1" + std::string(40, ')'), {Ptr(&out)}},
        {"", {}},
        {"\xff", {}},
        // Compact bytes of types that carry data carry none.
        {"select 'XXXX' into \x82 from \xb3", {Ptr(&out)}},
        {sel + " where 'AAAA' = \xb2", {Ptr(&out)}},
        {"update 'TTTT' set 'AAAA' = \xb2", {}},
    };
    for (const Case& c : cases) {
        ArgList args(c.args);
        EXPECT_EQ(Compile(c.text, args), VDB_ERROR_BADARGUMENT) << c.text;
        // A failed parse still holds its state in m_info, so the stacks can only be checked once
        // it is released.
        Release();
        EXPECT_EQ(InUse(), 0u) << c.text;
    }
    // Seven sort keys fit (the eighth entry ends the list); a few groups nest.
    ArgList args{Ptr(&cur)};
    // The counterpart of the refusals above: three nested groups are accepted where forty are not,
    // and an "order by" is accepted on a declared cursor.
    EXPECT_EQ(
        Compile("declare \x8a cursor for select * from 'TTTT' where ((('AAAA' = 1))) order by 'AAAA' and "
                "'BBBB' and 'CCCC' and 'DDDD' and 'EEEE' and 'FFFF' and 'GGGG'",
                args),
        VDB_ERROR_NONE);
}

// Arguments refused by their source, and values no statement can use.
TEST_F(StatementCompiler, BadArgumentsAreRefused) {
    s32 out;
    VDbExprCursor_t cur{};
    const std::string sel = "select 'XXXX' into \x82 from 'TTTT'";
    struct Case {
        std::string text;
        // The arguments are the fault here, not the grammar: a null string or cursor, an operator
        // value that is no single comparison, and a sort order of 2.
        std::vector<VDbStmtArg_u> args;
    } cases[] = {
        {sel + " where 'AAAA' = \x82", {Ptr(&out)}}, // one argument short
        {sel + " where 'AAAA' = \x88", {Ptr(&out), Ptr(nullptr)}},
        {"insert into 'TTTT' set 'AAAA' = \x88", {Ptr(nullptr)}},
        {sel + " where 'AAAA' \x90 1", {Ptr(&out), Arg(u32(0x1234))}},
        {sel + " where 'AAAA' \x90 1", {Ptr(&out), Arg(u32(VDB_OPRELAT_LT | VDB_OPLOGIC_MASK))}},
        {sel + " where \x8f", {Ptr(&out), Ptr(nullptr)}},
        {"declare \x8a cursor for select * from 'TTTT'", {Ptr(nullptr)}},
        {"declare \x8a cursor for select * from 'TTTT' order by 'AAAA' \x8e", {Ptr(&cur), Arg(u32(2))}},
    };
    for (const Case& c : cases) {
        ArgList args(c.args);
        EXPECT_EQ(Compile(c.text, args), VDB_ERROR_BADARGUMENT) << c.text;
    }
}

// Statements that need more stack entries than there are end with
// VDB_ERROR_NOMEM and give everything back.
TEST_F(StatementCompiler, FullStacksEndTheStatement) {
    s32 out;
    struct Case {
        // Same order as the parameters of Init. Each case shrinks one stack and leaves the others
        // at their usual size. With 2 column entries, AAAA and BBBB fit but the end entry does
        // not. With 2 expressions, the two tests fit but the AND node that joins them does not.
        u32 rec, cols, into, joins, exprs;
        const char* text;
    } cases[] = {
        {5, 2, 400, 30, 150, "select 'AAAA' into \x82 and 'BBBB' into \x82 from 'TTTT'"},
        {5, 1270, 1, 30, 150, "select 'AAAA' into \x82 from 'TTTT'"},
        {5, 1270, 400, 2, 150, "select 'AAAA' into \x82 from 'TTTT' inner join 'RRRR' on 'AAAA' = 'BBBB'"},
        {5, 1270, 400, 30, 2, "select 'AAAA' into \x82 from 'TTTT' where 'AAAA' = \x82 and 'BBBB' = \x82"},
    };
    for (const Case& c : cases) {
        // The held state must go back before Init shuts down the stacks it came from.
        Release();
        Init(c.rec, c.cols, c.into, c.joins, c.exprs);
        // Four arguments are more than any of these statements takes, so running out of arguments
        // cannot be the cause of the error.
        ArgList args{Ptr(&out), Ptr(&out), Arg(1), Arg(2)};
        EXPECT_EQ(Compile(c.text, args), VDB_ERROR_NOMEM) << c.text;
        Release();
        EXPECT_EQ(InUse(), 0u);
    }
    Init(1, 10, 10, 10, 10);
    // Taken directly, since Compile would first give back the state it holds and could never have
    // two out at once.
    V3DB_ParseInfo_t* first = _V3DBParseInfoTake("");
    ASSERT_NE(first, nullptr);
    // With a single parse state in the pool, a second take returns null until the first is
    // released.
    EXPECT_EQ(_V3DBParseInfoTake(""), nullptr);
    _V3DBParseInfoRelease(first);
    VDbSQLShutdown();
    // A stack size of zero is refused at initialisation.
    EXPECT_EQ(VDbSQLInit(5, 0, 1, 1, 1), VDB_ERROR_BADARGUMENT);
}

} // namespace
