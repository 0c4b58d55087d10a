// The table database's statements against SQLite on the same schema, rows
// and indexes, in one run. Our statements compile on every call, as the game
// runs them; SQLite runs each call either as prepare-step-finalize or with
// statements prepared once and reset. Every workload's results are
// cross-checked before timing; the closing table prints time ratios
// (SQLite time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "V3DbInt.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"

namespace {

// FourCC names of the two databases: kDb holds the benchmark rows and is the default for
// statements, kDbLoad receives the copy that SaveAndLoad() reads back.
constexpr u32 kDb = FourCC('b', 'd', 'm', 'g');
constexpr u32 kDbLoad = FourCC('l', 'o', 'a', 'd');
// Key(), the coprime multipliers 37 and 7919 and the largest cursor workload (1000 rows) all
// depend on this value, so change them together.
constexpr u32 kRows = 1000;
constexpr u32 kTeams = 100;
// Seeded CHRN keys run from 0 to 499. The churn workload uses keys from 100000 up, so its inserts
// never meet a seeded key under the unique index.
constexpr u32 kChurnRows = 500;

// Ends the process with status 1, so callers need no cleanup or return path after it.
void Die(const char* what) {
    std::fprintf(stderr, "db_bench: %s\n", what);
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Our database

void OurTable(VDbDatabase_t* db, const char* ref, std::vector<VDbColDef_t> cols, u16 rows) {
    // The column list has no separate count and ends at a VDB_LIST_END entry. It is appended here,
    // on a by-value copy, which lets SetUpOurs() pass the same drvr vector for both DRVR and COPY.
    cols.push_back({VDB_COLTYPE_INT, 0, VDB_LIST_END, 0});
    if (_VDbTblCreate(db, FourCC(ref[0], ref[1], ref[2], ref[3]), cols.data(), rows, 0, nullptr) !=
        VDB_ERROR_NONE)
        Die("table");
}

// ref must have at least four characters, since the first four are packed into the column's
// FourCC.
VDbColDef_t Col(VDbColTypeE type, const char* ref, u32 bits) {
    return {type, 0, FourCC(ref[0], ref[1], ref[2], ref[3]), bits};
}

// Brings the engine up, creates both databases, then tables, rows and finally indexes. The rows
// must match those of Sql::SetUp() value for value, or the cross-check in main() stops the run.
void SetUpOurs() {
    MemHeapDef_t heap{};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    // The chain stops at the first failure and its order matters: the engine and its SQL layer
    // start before any database is created, and kDb must exist before it is pushed as default. The
    // later statements name just tables, so they rely on that default.
    if (VDbInit(&parms) != VDB_ERROR_NONE || VDbSQLInit(5, 1270, 400, 30, 150) != VDB_ERROR_NONE ||
        VDbCreate(kDb, 0) != VDB_ERROR_NONE || VDbCreate(kDbLoad, 0) != VDB_ERROR_NONE ||
        VDbTblDefaultDbPush(kDb, nullptr, nullptr) != VDB_ERROR_NONE)
        Die("engine");
    VDbDatabase_t* db = _VDbFindDatabase(kDb, 0);
    const std::vector<VDbColDef_t> drvr = {
        Col(VDB_COLTYPE_INT, "DIRD", 32), Col(VDB_COLTYPE_INT, "TEAM", 32),
        Col(VDB_COLTYPE_UINT, "SKIL", 8), Col(VDB_COLTYPE_STRING, "NAME", 120),
        Col(VDB_COLTYPE_INT, "GRPN", 32), Col(VDB_COLTYPE_INT, "SKEY", 32)};
    OurTable(db, "DRVR", drvr, kRows);
    OurTable(db, "COPY", drvr, kRows);
    OurTable(db, "CARS",
             {Col(VDB_COLTYPE_INT, "DIRC", 32), Col(VDB_COLTYPE_INT, "DIRD", 32),
              Col(VDB_COLTYPE_INT, "TYPE", 32)},
             kRows);
    OurTable(db, "TEAM", {Col(VDB_COLTYPE_INT, "TEAM", 32), Col(VDB_COLTYPE_INT, "RATE", 32)}, kTeams);
    // Twice the seeded row count, which leaves room for the row that a churn call inserts before
    // deleting it again.
    OurTable(db, "CHRN", {Col(VDB_COLTYPE_INT, "KEYC", 32), Col(VDB_COLTYPE_INT, "VALU", 32)},
             2 * kChurnRows);
    for (u32 i = 0; i < kRows; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "drv%03u", i);
        // Marker bytes in the text take the following arguments in order. The space after each
        // marker is needed: a C++ hex escape swallows any hex digits that follow, so "\x82and"
        // would not be the same byte. For i = 1 the rows are DIRD 2, TEAM 1, SKIL 1, NAME drv001,
        // GRPN 1, SKEY 919, and DIRC 2, DIRD 38, TYPE 1.
        if (VDbCompilePerformOp(
                nullptr,
                "insert into 'DRVR' set 'DIRD' = \x82 and 'TEAM' = \x82 and 'SKIL' = \x83 and "
                "'NAME' = \x88 and 'GRPN' = \x82 and 'SKEY' = \x82",
                i + 1, i % kTeams, i % 5, name, i, (i * 7919) % kRows) != VDB_ERROR_NONE ||
            VDbCompilePerformOp(nullptr,
                                "insert into 'CARS' set 'DIRC' = \x82 and 'DIRD' = \x82 and 'TYPE' = \x82",
                                i + 1, (i * 37) % kRows + 1, i % 4) != VDB_ERROR_NONE)
            Die("rows");
    }
    for (u32 t = 0; t < kTeams; ++t)
        if (VDbCompilePerformOp(nullptr, "insert into 'TEAM' set 'TEAM' = \x82 and 'RATE' = \x82", t,
                                t * 10) != VDB_ERROR_NONE)
            Die("teams");
    for (u32 k = 0; k < kChurnRows; ++k)
        if (VDbCompilePerformOp(nullptr, "insert into 'CHRN' set 'KEYC' = \x82 and 'VALU' = 0", k) !=
            VDB_ERROR_NONE)
            Die("churn rows");
    // Indexes are built after the rows are in, as on the SQLite side. Any nonzero result counts as
    // failure here. CARS gets no index, which the "no index" workload depends on.
    if (VDbCompilePerformOp(nullptr, "create \x8b index on 'DRVR' order by 'DIRD'",
                            FourCC('I', 'D', 'R', 'D')) ||
        VDbCompilePerformOp(nullptr, "create \x8b index on 'TEAM' order by 'TEAM'",
                            FourCC('I', 'T', 'E', 'M')) ||
        VDbCompilePerformOp(nullptr, "create \x8b unique index on 'CHRN' order by 'KEYC'",
                            FourCC('I', 'K', 'E', 'Y')))
        Die("indexes");
}

// The image of our database, written and read through the memory back end.
struct OurImage {
    // Sized on the first SaveAndLoad() and reused afterwards, so later images must not outgrow the
    // first. The churn and copy workloads delete what they insert.
    std::vector<u8> bytes;
    VDbIOMemSpecT spec{};

    // Adds the directory, header and check sizes to the size of the saved tables. The directory
    // has one entry per persistent table, so those are counted first to give
    // _VDbIODatabaseSaveSize() an array of the right length.
    u32 Size() {
        VDbDatabase_t* db = _VDbFindDatabase(kDb, 0);
        u32 tables = 0;
        for (VDbTable_t* t = db->pTables; t; t = t->pNextTable)
            tables += (t->tableFlags & VDB_TBLFLAG_PERSISTENT) ? 1 : 0;
        std::vector<VDbIOTblOff_t> dir(tables);
        return _VDbIODatabaseSaveSize(db, dir.data()) + VDB_IO_TBLOFF_SIZE * tables + VDB_IO_HEADER_SIZE +
               VDB_IO_SAVEDB_SIZE + 2 * VDB_IO_CHECK_SIZE;
    }

    u64 SaveAndLoad() {
        if (bytes.empty()) bytes.resize(Size());
        // Rebuilt on each call so that saving starts again at the front of the buffer. The load
        // below then uses the same spec without another reset.
        spec = {bytes.data(), 0, u32(bytes.size()), 0};
        if (_VDbIOSaveDatabase(_VDbFindDatabase(kDb, 0), &spec, &vdbiomemCallback) != VDB_ERROR_NONE)
            Die("save");
        VDbDatabase_t* load = _VDbFindDatabase(kDbLoad, 1);
        if (_VDbIOLoadDatabase(load, nullptr, &spec, VDB_LOADTYPE_REPLACE, &vdbiomemCallback) !=
            VDB_ERROR_NONE)
            Die("load");
        // Live rows are the slots handed out less the deleted ones. The expected total is 1000
        // DRVR + 1000 CARS + 100 TEAM + 500 CHRN + 0 COPY = 2600, which SerializeAndLoad() must
        // also return.
        u64 rows = 0;
        for (VDbTable_t* t = load->pTables; t; t = t->pNextTable)
            rows += t->nextRow - t->deleteCount;
        return rows;
    }
};

// ---------------------------------------------------------------------------
// SQLite

struct Sql {
    sqlite3* db = nullptr;
    // Separate connection that receives the deserialized image, so loading never replaces the data
    // the other workloads query.
    sqlite3* loaded = nullptr;
    // Prepared statements keyed by their SQL text. Run() fills it on first use, and the string key
    // and map lookup are part of the cached variant's measured time.
    std::map<std::string, sqlite3_stmt*> cached;

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) Die(err ? err : sql);
    }

    void SetUp() {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK || sqlite3_open(":memory:", &loaded) != SQLITE_OK)
            Die("sqlite open");
        // Without a journal a failed statement cannot be rolled back, which is acceptable here
        // because Exec() ends the process on any error.
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        Exec("CREATE TABLE drvr(dird INTEGER, team INTEGER, skil INTEGER, name TEXT, grpn INTEGER, skey "
             "INTEGER);"
             "CREATE TABLE copy(dird INTEGER, team INTEGER, skil INTEGER, name TEXT, grpn INTEGER, skey "
             "INTEGER);"
             "CREATE TABLE cars(dirc INTEGER, dird INTEGER, type INTEGER);"
             "CREATE TABLE team(team INTEGER, rate INTEGER);"
             "CREATE TABLE chrn(keyc INTEGER, valu INTEGER);");
        // One transaction around the inserts spares a commit per statement. It covers loading
        // only; the timed statements run in autocommit mode.
        Exec("BEGIN");
        for (u32 i = 0; i < kRows; ++i) {
            char sql[256];
            // Uses the same formulas as SetUpOurs(); a change to one must be made in the other.
            std::snprintf(
                sql, sizeof(sql),
                "INSERT INTO drvr VALUES(%u,%u,%u,'drv%03u',%u,%u); INSERT INTO cars VALUES(%u,%u,%u);",
                i + 1, i % kTeams, i % 5, i, i, (i * 7919) % kRows, i + 1, (i * 37) % kRows + 1, i % 4);
            Exec(sql);
        }
        for (u32 t = 0; t < kTeams; ++t)
            Exec(("INSERT INTO team VALUES(" + std::to_string(t) + "," + std::to_string(t * 10) + ")")
                     .c_str());
        for (u32 k = 0; k < kChurnRows; ++k)
            Exec(("INSERT INTO chrn VALUES(" + std::to_string(k) + ",0)").c_str());
        Exec("COMMIT");
        Exec("CREATE INDEX drvr_dird ON drvr(dird); CREATE INDEX team_team ON team(team);"
             "CREATE UNIQUE INDEX chrn_keyc ON chrn(keyc);");
    }

    // Compiles just the first statement in the text, as the tail pointer is not requested. SQL
    // passed to Run() must therefore be a single statement.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql);
        return s;
    }

    // One statement run with integer arguments; the sum of every column of
    // every row, weighted by row position, is the result.
    u64 Run(const char* sql, std::initializer_list<s64> args, bool bCached) {
        sqlite3_stmt* s;
        if (bCached) {
            // A reference into the map, so the assignment below stores the new statement there. A
            // first lookup creates a null entry, which triggers the prepare.
            sqlite3_stmt*& c = cached[sql];
            if (!c) c = Prepare(sql);
            s = c;
        } else {
            s = Prepare(sql);
        }
        // SQLite numbers its parameters from 1.
        int i = 1;
        for (s64 a : args)
            sqlite3_bind_int64(s, i++, a);
        // The row weight makes the sum depend on order: values 5 then 7 give 1*5 + 2*7 = 19, while
        // 7 then 5 give 17. For a single row the weight is 1, leaving the plain sum of columns
        // that our point selects return.
        u64 sum = 0, row = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++row;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                sum += row * u64(sqlite3_column_int64(s, c));
        }
        if (rc != SQLITE_DONE) Die(sql);
        // Statements without result columns add their changed-row count. The factor is needed
        // because sqlite3_changes() keeps the count of the last insert, update or delete, so a
        // SELECT would otherwise pick up a stale number. This must come before the statement is
        // finalized.
        sum += u64(sqlite3_changes(db)) * (sqlite3_column_count(s) == 0);
        // A cached statement has to be reset before its parameters can be bound again on the next
        // call.
        if (bCached)
            sqlite3_reset(s);
        else
            sqlite3_finalize(s);
        return sum;
    }

    u64 SerializeAndLoad() {
        sqlite3_int64 size = 0;
        // With flags 0 SQLite allocates a copy of the database, which the caller owns until it is
        // handed to sqlite3_deserialize().
        unsigned char* image = sqlite3_serialize(db, "main", &size, 0);
        if (!image) Die("serialize");
        // FREEONCLOSE passes ownership of the image to SQLite, even when the call fails, so it is
        // not freed here. RESIZEABLE lets SQLite reallocate it.
        if (sqlite3_deserialize(loaded, "main", image, size, size,
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
            Die("deserialize");
        sqlite3_stmt* s = nullptr;
        // Counting the rows makes SQLite read the loaded image. If the prepare fails, s stays null
        // and 0 is returned, which the cross-check reports as a mismatch.
        sqlite3_prepare_v2(loaded,
                           "SELECT (SELECT count(*) FROM drvr) + (SELECT count(*) FROM copy) + "
                           "(SELECT count(*) FROM cars) + (SELECT count(*) FROM team) + "
                           "(SELECT count(*) FROM chrn)",
                           -1, &s, nullptr);
        u64 rows = 0;
        if (s && sqlite3_step(s) == SQLITE_ROW) rows = u64(sqlite3_column_int64(s, 0));
        // Needed before the next call: sqlite3_deserialize() refuses a connection that is still in
        // a read transaction. Finalizing null does nothing.
        sqlite3_finalize(s);
        return rows;
    }
};

// Globals, so the workload lambdas reach them without captures.
Sql g_sql;
OurImage g_image;

// ---------------------------------------------------------------------------
// Workloads: call i of each variant gives the same result.

using Call = std::function<u64(u32 i)>;
// Both functions take the call number and must return the same value for it, whichever value
// bCached has. A call that changes rows has to undo the change, because the checks and the timed
// runs share one set of data.
struct Workload {
    std::string name;
    Call ours;
    std::function<u64(u32, bool bCached)> sql;
};

// Spreads calls over the keys 1 to 1000. As 13 and 1000 share no factor, 1000 consecutive calls
// visit each key once: i = 0 gives 1, i = 1 gives 14, i = 77 gives 2.
u32 Key(u32 i) {
    return (i * 13) % kRows + 1;
}

// Reads the n rows with GRPN below n in SKEY order and weights them as Sql::Run() does. SKEY
// values are distinct because 7919 and 1000 share no factor, so the order has no ties. For n = 10
// the DIRD values arrive as 1, 10, 9, 8, 7, 6, 5, 4, 3, 2 and the result is 265.
u64 OurCursor(u32 n) {
    VDbExprCursor_t cur{};
    if (VDbCompilePerformOp(
            nullptr, "declare \x8a cursor for select 'DIRD' from 'DRVR' where 'GRPN' < \x82 order by 'SKEY'",
            &cur, n) != VDB_ERROR_NONE)
        Die("cursor");
    u64 sum = 0;
    for (u64 row = 1;; ++row) {
        s32 d = 0;
        // The end of the rows shows up as a result other than VDB_ERROR_NONE, which is the loop's
        // sole exit.
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82", &cur, &d) != VDB_ERROR_NONE)
            break;
        sum += row * u64(d);
    }
    VDbSQLDestroyCursor(&cur);
    return sum;
}

std::vector<Workload> Workloads() {
    std::vector<Workload> w;
    w.push_back(
        {"point select, index",
         [](u32 i) {
             s32 skil = 0, team = 0;
             // The same marker byte takes a pointer after "into" and a value in a condition. For i
             // = 1 the key is 14, whose row has SKIL 3 and TEAM 13, giving 16.
             VDbCompilePerformOp(
                 nullptr, "select 'SKIL' into \x82 and 'TEAM' into \x82 from 'DRVR' where 'DIRD' = \x82",
                 &skil, &team, Key(i));
             return u64(skil) + u64(team);
         },
         [](u32 i, bool c) { return g_sql.Run("SELECT skil, team FROM drvr WHERE dird = ?", {Key(i)}, c); }});
    w.push_back({"point select, no index",
                 [](u32 i) {
                     s32 d = 0;
                     VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'CARS' where 'DIRC' = \x82",
                                         &d, Key(i));
                     return u64(d);
                 },
                 [](u32 i, bool c) {
                     // DIRC is unique, so LIMIT 1 does not change the result; it lets SQLite stop
                     // at the match instead of scanning the rest of the table.
                     return g_sql.Run("SELECT dird FROM cars WHERE dirc = ? LIMIT 1", {Key(i)}, c);
                 }});
    w.push_back(
        {"count(*) with filter",
         [](u32 i) {
             s32 n = 0;
             VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'CARS' where 'TYPE' = \x82", &n,
                                 i % 4);
             // TYPE cycles through 0 to 3 over 1000 rows, so each call counts 250.
             return u64(n);
         },
         [](u32 i, bool c) { return g_sql.Run("SELECT count(*) FROM cars WHERE type = ?", {i % 4}, c); }});
    // GRPN equals the insertion number, so the filter passes exactly n rows and 1000 takes the
    // whole table. The lambdas capture n by value because they outlive the loop.
    for (u32 n : {10u, 100u, 1000u}) {
        w.push_back({"cursor " + std::to_string(n) + " rows, order by", [n](u32) { return OurCursor(n); },
                     [n](u32, bool c) {
                         return g_sql.Run("SELECT dird FROM drvr WHERE grpn < ? ORDER BY skey", {n}, c);
                     }});
    }
    w.push_back(
        {"3-table join",
         [](u32 i) {
             s32 type = 0, skil = 0, rate = 0;
             // For i = 1, DIRC 14 has TYPE 1 and DIRD 482; that driver has SKIL 1 and TEAM 81,
             // whose RATE is 810, so the result is 812.
             VDbCompilePerformOp(nullptr,
                                 "select 'CARS'.'TYPE' into \x82 and 'DRVR'.'SKIL' into \x82 and "
                                 "'TEAM'.'RATE' into \x82 from 'CARS' inner join 'DRVR' on 'DRVR'.'DIRD' = "
                                 "'CARS'.'DIRD' inner join 'TEAM' on 'TEAM'.'TEAM' = 'DRVR'.'TEAM' where "
                                 "'CARS'.'DIRC' = \x82",
                                 &type, &skil, &rate, Key(i));
             return u64(type) + u64(skil) + u64(rate);
         },
         [](u32 i, bool c) {
             return g_sql.Run("SELECT cars.type, drvr.skil, team.rate FROM cars JOIN drvr ON drvr.dird = "
                              "cars.dird JOIN team ON team.team = drvr.team WHERE cars.dirc = ? LIMIT 1",
                              {Key(i)}, c);
         }});
    w.push_back(
        {"insert/update/delete churn, index",
         [](u32 i) {
             VDbReturn_t r;
             u64 n = 0;
             const s32 k = s32(100000 + i);
             // Each statement overwrites r, so its count is added before the next one runs. One
             // row is inserted, updated and deleted, which gives 3 and leaves the table as it was.
             VDbCompilePerformOp(&r, "insert into 'CHRN' set 'KEYC' = \x82 and 'VALU' = \x82", k, s32(i));
             n += r.rowsAffected;
             VDbCompilePerformOp(&r, "update 'CHRN' set 'VALU' = \x82 where 'KEYC' = \x82", s32(i + 1), k);
             n += r.rowsAffected;
             VDbCompilePerformOp(&r, "delete from 'CHRN' where 'KEYC' = \x82", k);
             return n + r.rowsAffected;
         },
         [](u32 i, bool c) {
             const s64 k = 100000 + i;
             return g_sql.Run("INSERT INTO chrn VALUES(?, ?)", {k, i}, c) +
                    g_sql.Run("UPDATE chrn SET valu = ? WHERE keyc = ?", {i + 1, k}, c) +
                    g_sql.Run("DELETE FROM chrn WHERE keyc = ?", {k}, c);
         }});
    w.push_back({"whole-table copy",
                 [](u32) {
                     VDbReturn_t r;
                     // COPY has capacity for kRows rows, exactly one copy of DRVR, so it is
                     // emptied in the same call. The result is 1000 + 1000 = 2000.
                     VDbCompilePerformOp(&r, "insert into 'COPY' * select * from 'DRVR'");
                     const u64 n = r.rowsAffected;
                     VDbCompilePerformOp(&r, "delete from 'COPY'");
                     return n + r.rowsAffected;
                 },
                 [](u32, bool c) {
                     return g_sql.Run("INSERT INTO copy SELECT * FROM drvr", {}, c) +
                            g_sql.Run("DELETE FROM copy", {}, c);
                 }});
    // The SQLite side ignores the cached flag, so both of its columns in the closing table measure
    // the same work.
    w.push_back({"save and load the image", [](u32) { return g_image.SaveAndLoad(); },
                 [](u32, bool) { return g_sql.SerializeAndLoad(); }});
    return w;
}

// Keeps each run's time per call for the closing table.
class Collector : public benchmark::ConsoleReporter {
  public:
    // Keyed by the registered benchmark name, "workload/variant", which main() and RegisterCrc()
    // rebuild for their lookups. Values are nanoseconds as long as no benchmark sets another time
    // unit.
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the run.
        for (const Run& r : runs) {
            // A failed run leaves no entry, so its lookup later yields 0.
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
            // CPU time: on a shared machine the wall clock counts waiting for a core.
            ns[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
        // Keeps the usual console output, which this override would otherwise suppress.
        ConsoleReporter::ReportRuns(runs);
    }
};

// The index is the variant number: main() builds names from it when registering and looking up,
// and treats 2 as the cached one.
const char* const kVariants[] = {"ours", "sqlite prepare-step-finalize", "sqlite cached"};

} // namespace

// The image checksum alone: our CRC-32/MPEG-2 and zlib's crc32 over the same
// 1 MiB buffer (different polynomials, the same work). Ours is checked
// against a bit-at-a-time reference first.
std::vector<u8> CrcBuffer() {
    std::vector<u8> b(1u << 20);
    u32 x = 12345;
    for (u8& v : b) {
        // A linear congruential generator with a fixed seed, so each run checksums the same bytes.
        // Bits 16 to 23 are used because the lowest bits of such a generator repeat quickly. The
        // first step turns 12345 into 0xD3DC167E, giving the byte 0xDC.
        x = x * 1103515245u + 12345u;
        v = u8(x >> 16);
    }
    return b;
}

// Works from the top bit down, starting from all ones and with no final inversion; an empty buffer
// returns 0xFFFFFFFF. The top bit is tested before the shift drops it: 0x80000000 becomes 0 and
// then 0x04C11DB7.
u32 ReferenceCrc(const std::vector<u8>& b) {
    u32 crc = 0xFFFFFFFF;
    for (u8 v : b) {
        crc ^= u32(v) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Called twice: with report false, before the run, it checks our CRC and registers both
// benchmarks, and pCollector may be null. With report true, after the run, it prints the table
// line from the collected times.
double RegisterCrc(Collector* pCollector, bool report) {
    // Static, so the captureless benchmark lambdas can use it after this function has returned.
    static const std::vector<u8> buffer = CrcBuffer();
    if (!report) {
        if (_VDbIOCRC32(buffer.data(), u32(buffer.size()), 0xFFFFFFFF) != ReferenceCrc(buffer))
            Die("CRC-32/MPEG-2 differs from the reference");
        benchmark::RegisterBenchmark("CRC-32 of 1 MiB/ours", [](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(_VDbIOCRC32(buffer.data(), u32(buffer.size()), 0xFFFFFFFF));
            st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(buffer.size()));
        });
        benchmark::RegisterBenchmark("CRC-32 of 1 MiB/zlib crc32", [](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(crc32(0, buffer.data(), uInt(buffer.size())));
            st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(buffer.size()));
        });
        return 0;
    }
    // Indexing the map creates a 0 for a benchmark that was filtered out, hence the test before
    // dividing.
    const double ours = pCollector->ns["CRC-32 of 1 MiB/ours"],
                 zlib = pCollector->ns["CRC-32 of 1 MiB/zlib crc32"];
    if (ours > 0)
        std::printf("%-36s %12.0f %14s %14s   zlib/ours %.2f\n", "CRC-32 of 1 MiB", ours, "-", "-",
                    zlib / ours);
    return ours;
}

int main(int argc, char** argv) {
    SetUpOurs();
    g_sql.SetUp();
    const std::vector<Workload> work = Workloads();
    // The same results from all three before anything is timed.
    for (const Workload& w : work) {
        // These calls also prepare the cached statements and allocate the image buffer, so that
        // one-time work stays out of the timings. They run whatever the command line says, as the
        // flags are parsed later.
        for (u32 i = 0; i < 50; ++i) {
            const u64 a = w.ours(i), b = w.sql(i, false), c = w.sql(i, true);
            if (a != b || a != c) {
                std::fprintf(stderr, "db_bench: %s call %u: ours %llu, sqlite %llu / %llu\n", w.name.c_str(),
                             i, (unsigned long long)a, (unsigned long long)b, (unsigned long long)c);
                return 1;
            }
        }
    }
    for (const Workload& w : work) {
        benchmark::RegisterBenchmark((w.name + "/" + kVariants[0]).c_str(),
                                     [f = w.ours](benchmark::State& st) {
                                         // Restarts at 0 each time the library invokes the
                                         // function, which it may do several times to settle on an
                                         // iteration count. Repeating churn keys is fine because
                                         // each call deletes its own row.
                                         u32 i = 0;
                                         for (auto _ : st)
                                             benchmark::DoNotOptimize(f(i++));
                                     });
        for (int v = 1; v <= 2; ++v)
            benchmark::RegisterBenchmark((w.name + "/" + kVariants[v]).c_str(),
                                         [f = w.sql, cached = v == 2](benchmark::State& st) {
                                             u32 i = 0;
                                             for (auto _ : st)
                                                 benchmark::DoNotOptimize(f(i++, cached));
                                         });
    }
    RegisterCrc(nullptr, false);
    // Takes the library's own flags out of argv; a filter given there can leave some benchmarks
    // without a time.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n%-36s %12s %14s %14s\n", "workload (CPU ns per call)", "ours", "sqlite/ours", "cached/ours");
    for (const Workload& w : work) {
        // Returns 0 for a variant that did not run. Without our time the row is skipped, which
        // also avoids dividing by zero; without an SQLite time its ratio prints as 0.00. With 500
        // ns for ours and 1500 for SQLite the ratio is 3.00.
        auto get = [&](int v) {
            auto it = collector.ns.find(w.name + "/" + kVariants[v]);
            return it == collector.ns.end() ? 0.0 : it->second;
        };
        const double ours = get(0);
        if (ours <= 0) continue;
        std::printf("%-36s %12.0f %14.2f %14.2f\n", w.name.c_str(), ours, get(1) / ours, get(2) / ours);
    }
    RegisterCrc(&collector, true);
    benchmark::Shutdown();
    return 0;
}
