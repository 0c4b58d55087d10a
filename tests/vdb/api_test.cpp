// The engine's public face: lifecycle, databases and the default stack,
// table information, query references, argument errors and the
// data-equivalence checksum.
#include <gtest/gtest.h>

#include <strings.h>

#include "VDbIO.h"
#include "vdbq_fixture.h"

namespace vdbtest {
namespace {

// Exercises the engine through its public calls and reads internal state where a result alone
// would not prove enough. The base fixture supplies a running engine with the database kDb as its
// default, so database 0 means kDb until a test pushes another default. Tests that need a second
// database create kDb2, and those that restart the engine must create and push their databases
// again. Allocation counts in g_mem show whether shutdowns and failed starts give everything back.
// The checksum tests write rows and blob text straight into a table, so that they control order
// and placement exactly.
constexpr u32 kDb2 = FourCC('d', 'b', '_', '2');
constexpr u32 T = FourCC('T', 'T', 'T', 'T');
constexpr u32 U = FourCC('U', 'U', 'U', 'U');
constexpr u32 A = FourCC('A', 'A', 'A', 'A');
constexpr u32 B = FourCC('B', 'B', 'B', 'B');
constexpr u32 S = FourCC('S', 'S', 'S', 'S');

// Adds two helpers for counting and filling; both take an explicit database, where 0 goes through
// the default stack.
class ApiTest : public VDbApiTest {
  protected:
    // n starts at 0xFFFF so that a call which reports success without writing does not look like
    // an empty table. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    static u16 Count(u32 db, u32 table) {
        u16 n = 0xFFFF;
        EXPECT_EQ(VDbTblGetCount(db, table, nullptr, &n), VDB_ERROR_NONE);
        return n;
    }
    // Inserts rows with A = 0, 1, 2 and so on, so each row differs. The row count is what later
    // tells one database from another.
    static void Fill(u32 db, u32 table, u32 rows) {
        for (u32 i = 0; i < rows; ++i) {
            Lits l;
            l.Num(A, i);
            ASSERT_EQ(VDbInsertRow(db, table, l.data(), nullptr, nullptr), VDB_ERROR_NONE);
        }
    }
};

TEST_F(ApiTest, LifecycleAndDatabases) {
    // The fixture has already created kDb, so a second creation must be refused.
    EXPECT_EQ(VDbCreate(kDb, 0), VDB_ERROR_DBEXISTS);
    ASSERT_EQ(VDbCreate(kDb2, 0), VDB_ERROR_NONE);
    MakeTable(T, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4, kDb2);
    Fill(kDb2, T, 2);
    u32 ref = 0;
    EXPECT_EQ(_VDbQrySelect(0, One(T).data(), nullptr, nullptr, &ref, nullptr), VDB_ERROR_TABLENOTEXISTS)
        << "bdmg has no table T";
    // Leaves a live query on kDb2 on purpose: the destroy below must succeed and remove it, which
    // the null look-up of ref confirms.
    ASSERT_EQ(_VDbQrySelect(kDb2, One(T).data(), nullptr, nullptr, &ref, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(VDbDestroy(kDb2), VDB_ERROR_NONE) << "its queries go with it";
    EXPECT_EQ(Qry(ref), nullptr);
    EXPECT_EQ(VDbDestroy(kDb2), VDB_ERROR_DBNOTEXISTS);

    // A hidden database is absent to every look-up but creation's.
    _VDbFindDatabase(kDb, 1)->uDbState = VDB_DBSTATE_HIDDEN;
    u32 n = 0;
    EXPECT_EQ(VDbTblEnum(kDb, nullptr, &n), VDB_ERROR_DBNOTEXISTS);
    EXPECT_EQ(VDbDestroy(kDb), VDB_ERROR_DBNOTEXISTS);
    EXPECT_EQ(VDbCreate(kDb, 0), VDB_ERROR_DBEXISTS);
    EXPECT_EQ(VDbSave(kDb, nullptr, &vdbiomemCallback), VDB_ERROR_DBNOTEXISTS);
    // A load finds it all the same, and leaves it idle whatever the image.
    u8 junk[8] = {};
    // Eight zero bytes need not load; the check is that the error, if there is one, is not about a
    // missing database.
    EXPECT_NE(VDbExtLoadFromMemory(kDb, junk, sizeof(junk), VDB_LOADTYPE_REPLACE), VDB_ERROR_DBNOTEXISTS);
    EXPECT_EQ(_VDbFindDatabase(kDb, 1)->uDbState, VDB_DBSTATE_IDLE);
    // kDb2 was destroyed above, so here the database really is absent, in contrast to the hidden
    // one.
    EXPECT_EQ(VDbExtLoadFromMemory(kDb2, junk, sizeof(junk), VDB_LOADTYPE_REPLACE), VDB_ERROR_DBNOTEXISTS);

    VDbShutdown();
    VDbShutdown(); // a stopped engine: nothing to do
    EXPECT_EQ(VDbTblEnum(0, nullptr, &n), VDB_ERROR_DBNOTEXISTS);
    // No engine allocation may survive a shutdown, whatever tables and databases were still there.
    EXPECT_EQ(g_mem.live, 0);

    // Started again without a default: reference 0 names nothing.
    ASSERT_EQ(VDbInit(nullptr), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCreate(kDb, 0), VDB_ERROR_NONE);
    MakeTable(T, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4);
    u16 rows = 0;
    // The table exists in kDb, but nothing was pushed after the restart, so 0 resolves to no
    // database while the explicit reference on the next line works.
    EXPECT_EQ(VDbTblGetCount(0, T, nullptr, &rows), VDB_ERROR_DBNOTEXISTS);
    EXPECT_EQ(VDbTblGetCount(kDb, T, nullptr, &rows), VDB_ERROR_NONE);
    // A push checks that its database exists; kDb2 was not created again after the restart.
    EXPECT_EQ(VDbTblDefaultDbPush(kDb2, nullptr, nullptr), VDB_ERROR_DBNOTEXISTS);
}

TEST_F(ApiTest, AFailedStartReleasesWhatItMade) {
    VDbShutdown();
    // The baseline is taken after the shutdown, so each failed start must return to exactly this
    // count.
    const s32 live = g_mem.live;
    for (s32 allowed = 0; allowed < 4; ++allowed) {
        // The value is how many allocations may succeed: 0 fails the first and 3 lets three
        // through and fails the fourth. Each round therefore leaves one more pool to release.
        g_mem.failAfter = allowed; // the pools come one allocation each
        EXPECT_EQ(VDbInit(nullptr), VDB_ERROR_NOMEM) << allowed;
        EXPECT_EQ(g_mem.live, live) << allowed;
    }
    // -1 turns the failures off; left on, they would make the following start fail as well.
    g_mem.failAfter = -1;
    ASSERT_EQ(VDbInit(nullptr), VDB_ERROR_NONE);
}

TEST_F(ApiTest, DefaultDatabaseResolution) {
    ASSERT_EQ(VDbCreate(kDb2, 0), VDB_ERROR_NONE);
    for (u32 db : {kDb, kDb2})
        for (u32 table : {T, U})
            MakeTable(table, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 8, db);
    // kDb gets one row per table and kDb2 two, so a count of 1 or 2 tells which database a
    // reference of 0 resolved to.
    Fill(kDb, T, 1);
    Fill(kDb, U, 1);
    Fill(kDb2, T, 2);
    Fill(kDb2, U, 2);

    // db_2 for everything, except T which stays in bdmg.
    const u32 tables[] = {T, kEnd}, dbs[] = {kDb, kEnd};
    // The two lists run in parallel and each ends with kEnd; the table at position i is looked up
    // in the database at position i.
    ASSERT_EQ(VDbTblDefaultDbPush(kDb2, tables, dbs), VDB_ERROR_NONE);
    EXPECT_EQ(Count(0, T), 1);
    EXPECT_EQ(Count(0, U), 2);
    ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(Count(0, U), 1) << "a later whole-database default hides the earlier one";

    // SetUp pushed one entry and the test three: fill up to 49.
    while (_vDbDefaultDbStackUsed < VDB_DEFAULT_DB_STACK_SIZE - 1)
        ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
    // A push with one listed table needs two entries, one for the whole database and one for T.
    // With 49 of 50 used, the first fits and the second does not, so the call fails although the
    // stack has grown.
    EXPECT_EQ(VDbTblDefaultDbPush(kDb, tables, dbs), VDB_ERROR_NOMEM);
    EXPECT_EQ(_vDbDefaultDbStackUsed, VDB_DEFAULT_DB_STACK_SIZE) << "the whole-database entry stays";
    // Both tables now resolve to kDb, whose tables hold one row each.
    EXPECT_EQ(Count(0, U), 1);
    EXPECT_EQ(Count(0, T), 1);
    // With the stack full, even a push of a single entry fails.
    EXPECT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NOMEM);
}

TEST_F(ApiTest, TableInformation) {
    MakeTable(T,
              {ColDef(VDB_COLTYPE_UINT, B, 8), ColDef(VDB_COLTYPE_VARSTRING16, S, 32),
               ColDef(VDB_COLTYPE_INT, A, 5)},
              7);
    MakeTable(U, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 3);
    u32 refs[2] = {0, 0};
    u32 n = 0;
    ASSERT_EQ(VDbTblEnum(0, refs, &n), VDB_ERROR_NONE);
    // n carries the capacity in and the number of tables out, so a call with capacity 0 can be
    // used to size the array.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(refs[0], 0u) << "capacity 0 writes nothing";
    n = 1;
    ASSERT_EQ(VDbTblEnum(0, refs, &n), VDB_ERROR_NONE);
    // With a capacity of 1 the first reference is written and the second slot must keep its 0.
    EXPECT_EQ(refs[0], T);
    EXPECT_EQ(refs[1], 0u);
    EXPECT_EQ(VDbTblEnum(0, refs, nullptr), VDB_ERROR_BADARGUMENT);

    VDbColDef_t defs[3];
    n = 3;
    ASSERT_EQ(VDbTblColEnum(0, T, defs, &n), VDB_ERROR_NONE);
    ASSERT_EQ(n, 3u);
    // The columns were created as B, S, A and come back as A, B, S; the size of 5 confirms that
    // the whole definition moved with its reference.
    EXPECT_EQ(defs[0].ref, A) << "column order is reference order";
    EXPECT_EQ(defs[0].size, 5u);
    EXPECT_EQ(defs[2].eType, VDB_COLTYPE_STRING) << "blob text is reported as text";
    EXPECT_EQ(defs[2]._offset, 0xFFFFFFFFu);
    EXPECT_EQ(VDbTblColEnum(0, T, defs, nullptr), VDB_ERROR_BADARGUMENT);
    // A names a column and not a table, so the table look-up fails.
    EXPECT_EQ(VDbTblColEnum(0, A, defs, &n), VDB_ERROR_TABLENOTEXISTS);

    u16 maxRows = 0;
    ASSERT_EQ(VDbTblInfoGetMaxRows(0, T, &maxRows), VDB_ERROR_NONE);
    EXPECT_EQ(maxRows, 7);
    // Starts at a value that no expected result has, so a getter that writes nothing is noticed.
    u8 p = 9;
    for (u8 set : {0, 1, 2}) {
        ASSERT_EQ(VDbTblInfoSetPersistent(0, T, set), VDB_ERROR_NONE);
        ASSERT_EQ(VDbTblInfoGetPersistent(0, T, &p), VDB_ERROR_NONE);
        EXPECT_EQ(p, set == 1 ? 1 : 0) << "only 1 marks the table persistent";
    }

    // U has no rows, so the select reports that none resolved, yet the query exists and holds the
    // table. Destroying U is refused until that query is gone.
    const u32 q = Select(One(U), nullptr, {}, VDB_ERROR_NOROWRESOLVE);
    EXPECT_EQ(VDbTblDestroy(0, U), VDB_ERROR_QUERYEXISTS);
    ASSERT_EQ(VDbQryDestroy(q), VDB_ERROR_NONE);
    EXPECT_EQ(VDbTblDestroy(0, U), VDB_ERROR_NONE);
    EXPECT_EQ(VDbTblDestroy(0, U), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(VDbTblDestroy(kDb2, U), VDB_ERROR_DBNOTEXISTS);
}

TEST_F(ApiTest, ArgumentAndLookUpErrors) {
    MakeTable(T, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4);
    // An empty key list is passed as a null pointer, which is how the missing-keys case below is
    // made.
    auto idx = [](u32 table, u32 ref, std::vector<VDbColSort_t> keys) {
        return VDbIdxCreate(0, table, ref, keys.empty() ? nullptr : keys.data(), nullptr, 0);
    };
    // Both the index reference 0 and the missing table U are wrong here; the bad argument has to
    // win.
    EXPECT_EQ(idx(U, 0, Sort({{0, A, false}})), VDB_ERROR_BADARGUMENT) << "before the look-up";
    EXPECT_EQ(idx(U, B, {}), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(idx(U, B, Sort({{0, A, false}})), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(idx(T, B, Sort({{0, S, false}})), VDB_ERROR_COLNOTEXISTS);
    EXPECT_EQ(idx(T, B, Sort({{0, A, false}})), VDB_ERROR_NONE);
    EXPECT_EQ(idx(T, B, Sort({{0, A, false}})), VDB_ERROR_INDEXEXISTS);

    // Starts with a non-zero value and no error, so the checks after each call see what that call
    // wrote.
    VDbReturn_t ret{0xAA, 0, VDB_ERROR_NONE, VDB_ERROR_NONE};
    Lits l;
    l.Num(S, 1);
    EXPECT_EQ(VDbInsertRow(0, T, l.data(), &ret, nullptr), VDB_ERROR_COLNOTEXISTS);
    EXPECT_EQ(ret.eError, VDB_ERROR_COLNOTEXISTS);
    EXPECT_EQ(ret.rowsAffected, 0);
    EXPECT_EQ(VDbInsertRow(0, U, l.data(), &ret, nullptr), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(ret.eError, VDB_ERROR_TABLENOTEXISTS);
    auto callback = [](u16, VDbErrorE) {};
    Lits ok;
    ok.Num(A, 1);
    // The row literals are valid, so what is wrong is a callback given without a return block. The
    // same rule is checked for insert, delete, set and both forms of row copy.
    EXPECT_EQ(VDbInsertRow(0, T, ok.data(), nullptr, callback), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(VDbQryDeleteRow(0, One(T).data(), nullptr, nullptr, callback), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(VDbQrySetRow(0, One(T).data(), nullptr, ok.data(), nullptr, callback), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(VDbTblRowCopyTrig(0, T, 0, T, nullptr, callback), VDB_ERROR_BADARGUMENT);
    EXPECT_EQ(VDbQryRowCopyTrig(0, One(T).data(), nullptr, ok.data(), 0, T, nullptr, callback),
              VDB_ERROR_BADARGUMENT);
    // The source table exists and the destination does not; the error must reach both the result
    // and the return block.
    EXPECT_EQ(VDbTblRowCopyTrig(0, T, 0, U, &ret, nullptr), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(ret.eError, VDB_ERROR_TABLENOTEXISTS);

    Lits refs;
    refs.Num(A, 0, T).Num(7, 0, U);
    u64 pairs[3] = {};
    ASSERT_EQ(VDbUtilFillTableColRefsForTableColLits(refs.data(), pairs), VDB_ERROR_NONE);
    // Each pair holds the table reference in the upper 32 bits and the column reference in the
    // lower 32.
    EXPECT_EQ(pairs[0], u64(T) << 32 | A);
    EXPECT_EQ(pairs[1], u64(U) << 32 | 7);
    EXPECT_EQ(u32(pairs[2]), kEnd) << "the end entry is copied too";
}

TEST_F(ApiTest, QueryReferencesRunFrom1To255) {
    MakeTable(T, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4);
    Fill(kDb, T, 1);
    // With no query freed in between, references are handed out in rising order, and 255 is the
    // last one.
    for (u32 expect = 1; expect <= 255; ++expect)
        ASSERT_EQ(Select(One(T)), expect);
    // Starts at 77 so that the 0 expected after the failure shows that the call cleared it.
    u32 ref = 77;
    VDbReturn_t ret{};
    EXPECT_EQ(_VDbQrySelect(0, One(T).data(), nullptr, nullptr, &ref, &ret), VDB_ERROR_QUERYNOTEXISTS);
    EXPECT_EQ(ref, 0u);
    ASSERT_EQ(VDbQryDestroy(7), VDB_ERROR_NONE);
    EXPECT_EQ(Select(One(T)), 7u) << "the smallest free reference";
    // U does not exist, but the reference is sought first, so running out of references is the
    // error reported.
    EXPECT_EQ(_VDbQrySelect(0, One(U).data(), nullptr, nullptr, &ref, &ret), VDB_ERROR_QUERYNOTEXISTS)
        << "none free";
    ASSERT_EQ(VDbQryDestroy(200), VDB_ERROR_NONE);
    // The same call with reference 200 free gets further and fails on the table instead.
    EXPECT_EQ(_VDbQrySelect(0, One(U).data(), nullptr, nullptr, &ref, &ret), VDB_ERROR_TABLENOTEXISTS);
    EXPECT_EQ(ref, 0u) << "a failed query keeps no reference";
}

TEST_F(ApiTest, ShutdownWithAJoinAcrossDatabases) {
    // The query belongs to db_2 but holds bdmg's table, which refuses to go
    // while it lives.
    ASSERT_EQ(VDbCreate(kDb2, 0), VDB_ERROR_NONE);
    MakeTable(T, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4);
    MakeTable(U, {ColDef(VDB_COLTYPE_UINT, A, 8)}, 4, kDb2);
    const u32 tables[] = {U, kEnd}, dbs[] = {kDb2, kEnd};
    // Everything defaults to kDb except U, which resolves to kDb2, so one select can join tables
    // of both databases.
    ASSERT_EQ(VDbTblDefaultDbPush(kDb, tables, dbs), VDB_ERROR_NONE);
    Select(Joins({{U, VDB_JOINTYPE_INVALID, nullptr}, {T, VDB_JOINTYPE_INNER, nullptr}}), nullptr, {},
           VDB_ERROR_NOROWRESOLVE);
    // The query is not among kDb's own, so destroying kDb does not remove it and its hold on T
    // makes the destroy fail.
    EXPECT_EQ(VDbDestroy(kDb), VDB_ERROR_QUERYEXISTS);
    EXPECT_NE(_VDbFindDatabase(kDb, 0), nullptr) << "a failed destroy leaves the database";
    // Shutdown has to get past that refusal whatever the order of the databases, and must end with
    // an empty list and no allocation left.
    VDbShutdown();
    EXPECT_EQ(_vDbDatabaseList, nullptr);
    EXPECT_EQ(g_mem.live, 0);
}

TEST_F(ApiTest, StringFunctionsComeFromTheParameters) {
    VDbShutdown();
    // Supplies a comparison that ignores case, so that a match between "abc" and "ABC" can come
    // from nowhere else.
    VDbStringCallback_t strings{nullptr, strncasecmp, nullptr, nullptr};
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    // A null pointer must be accepted here without effect.
    VDbSetDefaultInitParms(nullptr);
    parms.pStringCallback = &strings;
    ASSERT_EQ(VDbInit(&parms), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCreate(kDb, 0), VDB_ERROR_NONE);
    ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
    MakeTable(T, {ColDef(VDB_COLTYPE_STRING, S, 32)}, 4);
    Insert(T, Lits().Text(S, "abc"));
    u16 n = 0;
    ASSERT_EQ(VDbTblGetCount(0, T, ex.CmpText(T, S, VDB_OPRELAT_EQ, "ABC"), &n), VDB_ERROR_NONE);
    EXPECT_EQ(n, 1);
    VDbShutdown();
    // The comparison function outlives a shutdown as a global, so a start without parameters has
    // to put the library's own back.
    ASSERT_EQ(VDbInit(nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(VDbStrncmp, strncmp) << "library defaults again";
}

// ---------------------------------------------------------------------------
// Data-equivalence checksum

class EquivalenceTest : public ApiTest {
  protected:
    // A persistent table of (A, blob text) rows in the given order, with
    // its blob texts laid out from the back of the area.
    static void MakeRows(u32 db, u32 table, const std::vector<std::pair<u32, const char*>>& rows,
                         u32 junk = 0) {
        // Bypasses the insert call: rows are taken with nextRow and their bits set directly. The
        // capacity covers the junk rows as well as the real ones.
        VDbTable_t* t =
            MakeTable(table, {ColDef(VDB_COLTYPE_UINT, A, 8), ColDef(VDB_COLTYPE_VARSTRING8, S, 32)},
                      u16(rows.size() + junk), db);
        // Filled with 0xEE, so bytes outside the texts would disturb the checksum if they were
        // counted. The size also changes with junk, which moves the offsets.
        std::vector<u8> blob(64 + junk, 0xEE);
        u32 at = u32(blob.size());
        for (u32 i = 0; i < junk; ++i) // rows deleted before the real ones: another free-list history
            _VDbTblDeleteSingleRow(t, t->nextRow++);
        for (const auto& [a, text] : rows) {
            const u32 len = u32(strlen(text));
            // Each text takes its length plus one byte for the length itself. With no junk, "abc",
            // "" and "xyz" land at 60, 59 and 55 of 64. Nothing checks the space, so the texts
            // must fit in 64 + junk bytes and each length in one byte.
            at -= len + 1;
            blob[at] = u8(len);
            memcpy(&blob[at + 1], text, len);
            u8* p = _VDbTblRow(t, t->nextRow++);
            // Definitions are sorted by reference, so index 0 is A and index 1 is S, whose 32 bits
            // hold the offset of the text.
            _VDbDataSetBitData(p, t->ColDefList[0]._offset, 8, a);
            _VDbDataSetBitData(p, t->ColDefList[1]._offset, 32, at);
        }
        void* mem = nullptr;
        // Comes from the engine's allocator because the table takes the block over as its own blob
        // area.
        ASSERT_EQ(VDbExtMemAlloc(kHeap, u32(blob.size()), &mem), VDB_ERROR_NONE);
        memcpy(mem, blob.data(), blob.size());
        t->pBlobData = static_cast<u8*>(mem);
        t->uBlobSize = u32(blob.size());
        t->tableFlags |= VDB_TBLFLAG_BLOBPLAIN;
    }
    // count has a meaning only together with a list; with a null list the call considers all
    // tables.
    static u32 CRC(u32 db, u32 flags = 0, const u32* list = nullptr, u32 count = 0) {
        u32 crc = 0;
        EXPECT_EQ(VDbInfoGetDataEquivalenceCRC(db, list, count, flags, &crc), VDB_ERROR_NONE);
        return crc;
    }
};

TEST_F(EquivalenceTest, RowOrderAndPlacementDoNotCount) {
    ASSERT_EQ(VDbCreate(kDb2, 0), VDB_ERROR_NONE);
    MakeRows(kDb, T, {{1, "abc"}, {2, ""}, {3, "xyz"}});
    MakeRows(kDb2, T, {{3, "xyz"}, {1, "abc"}, {2, ""}}, 2);
    // The two tables differ in row order, text offsets and deleted rows, but hold the same three
    // records.
    EXPECT_EQ(CRC(kDb), CRC(kDb2));
    EXPECT_NE(CRC(kDb, 1), CRC(kDb2, 1)) << "flag bit 0 keeps the row order";

    // What counts: persistent tables with rows, in the list when one is given.
    const u32 base = CRC(kDb);
    MakeRows(kDb, U, {{9, "q"}});
    EXPECT_NE(CRC(kDb), base);
    // The flag alone takes U out of the sum; its row is still there.
    ASSERT_EQ(VDbTblInfoSetPersistent(0, U, 0), VDB_ERROR_NONE);
    EXPECT_EQ(CRC(kDb), base);
    ASSERT_EQ(VDbTblInfoSetPersistent(0, U, 1), VDB_ERROR_NONE);
    const u32 list[] = {T, U};
    // The list names two tables, but a count of 1 stops after T.
    EXPECT_EQ(CRC(kDb, 0, list, 1), base);
    // No table is taken in, so the start value comes back unchanged.
    EXPECT_EQ(CRC(kDb, 0, list, 0), 0xFFFFFFFFu) << "a count of 0 takes no table";
    _VDbTblDeleteSingleRow(_VDbTblFindTable(_VDbFindDatabase(kDb, 0), U), 0);
    EXPECT_EQ(CRC(kDb), base) << "a table of deleted rows adds the CRC of nothing";

    // Text counts by content.
    ASSERT_EQ(VDbTblDestroy(kDb2, T), VDB_ERROR_NONE);
    // One letter differs in case, which is enough to change the sum.
    MakeRows(kDb2, T, {{3, "xyZ"}, {1, "abc"}, {2, ""}});
    EXPECT_NE(CRC(kDb2), base);
    u32 crc = 0;
    EXPECT_EQ(VDbInfoGetDataEquivalenceCRC(FourCC('n', 'o', 'n', 'e'), nullptr, 0, 0, &crc),
              VDB_ERROR_DBNOTEXISTS);
}

TEST_F(EquivalenceTest, TheChecksumIsTheEnginesCRC) {
    // One table, one live row {A = 0x41, empty text}: the CRC of the row
    // image with the text's CRC in place of its offset, then the CRC of
    // that row CRC as four big-endian bytes.
    MakeRows(kDb, T, {{0x41, ""}});
    VDbTable_t* t = _VDbTblFindTable(_VDbFindDatabase(kDb, 0), T);
    // Works on a copy, so that putting the text's CRC in place of the offset leaves the table as
    // the engine will read it.
    std::vector<u8> row(_VDbTblRow(t, 0), _VDbTblRow(t, 0) + t->rowSize);
    _VDbDataSetBitData(row.data(), t->ColDefList[1]._offset, 32, _VDbIOCRC32("", 0, 0xFFFFFFFF));
    const u32 rowCrc = _VDbIOCRC32(row.data(), t->rowSize, 0xFFFFFFFF);
    // Split by shifts so that the byte order is the same on a host of either endianness.
    const u8 be[4] = {u8(rowCrc >> 24), u8(rowCrc >> 16), u8(rowCrc >> 8), u8(rowCrc)};
    EXPECT_EQ(CRC(kDb), _VDbIOCRC32(be, 4, 0xFFFFFFFF));
    // This is the published check value of CRC-32/MPEG-2, which is neither reflected nor inverted
    // at the end. It pins the function itself, since the comparison above would hold for any CRC
    // used on both sides.
    EXPECT_EQ(_VDbIOCRC32("123456789", 9, 0xFFFFFFFF), 0x0376E6E7u);
}

} // namespace
} // namespace vdbtest
