// The game database: the engine, the shipped "torvik.db" loaded into it, the
// four working copies of the controller settings and every mode's copy
// tables reset from their primaries.
#include <cctype>

#include "Mem.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbutil.h"
#include "dvd.h"
#include "nflowmodules/nflowmodules.h"
#include "os.h"

// Brings up the database engine on its own heap, loads the primary data and then rebuilds the
// tables derived from it. A failed load ends the start with 0 before any table is touched.
// Stopping takes down the database, the SQL layer, the engine and its memory layer, in that order.
GS_FLOW_MODULE(FlowModuleDBC, FMDB, "DB", &FMResource)

namespace {

// 0xE1000 is 921600, the same number GSStart passes to VDbCreate; it also sizes the heap below and
// the engine's memory limit, so change them together.
constexpr u32 kDbMaxMem = 0xE1000;

MemHeapDef_t _TorvikMainInit_DBHeap = {"DB", 0x80000000, 0x0111F000, kDbMaxMem, 8, 10};

// Copy tables of the chase and time-trial modes, from their primaries.
const BackupTableSet_T aChaseTables[] = {{DbUtilRefFromCode("FRPA"), DbUtilRefFromCode("PRPA")},
                                         {DbUtilRefFromCode("CRTA"), DbUtilRefFromCode("RTIA")},
                                         {DbUtilRefFromCode("FMRC"), DbUtilRefFromCode("PMRC")},
                                         {DbUtilRefFromCode("FQRD"), DbUtilRefFromCode("SQRD")},
                                         {DbUtilRefFromCode("FPSD"), DbUtilRefFromCode("LPSD")},
                                         {DbUtilRefFromCode("FSRD"), DbUtilRefFromCode("SSRD")},
                                         {DbUtilRefFromCode("FIWP"), DbUtilRefFromCode("NIWP")},
                                         {DbUtilRefFromCode("FHCS"), DbUtilRefFromCode("DHCS")},
                                         {DbUtilRefFromCode("FDES"), DbUtilRefFromCode("TDES")},
                                         {DbUtilRefFromCode("HNWR"), DbUtilRefFromCode("NIWR")},
                                         {DbUtilRefFromCode("HNIG"), DbUtilRefFromCode("FNIG")},
                                         {0, 0}};
const BackupTableSet_T aTimeTrialTables[] = {{0, 0}};

// The null pointer ends this list and a zero BackupTable ends each set. The time-trial set holds
// only its end mark, so it copies nothing.
const BackupTableSet_T* const s_modeTables[] = {aCareerTables,    aSeasonTables,    aChaseTables,
                                                aQuickRaceTables, aTimeTrialTables, nullptr};

} // namespace

u8 FlowModuleDBC::GSStart() {
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = kDbMaxMem;
    VDbExtInit(&_TorvikMainInit_DBHeap);
    // Override heap 1 stays in force through engine set-up and database creation, and is switched
    // back to 0 before the load.
    VDbExtMemSetOverrideHeapID(1);
    VDbInit(&parms);
    VDbSQLInit(5, 1270, 400, 30, 150);
    VDbCreate(DB_GAME, 921600);
    VDbExtMemSetOverrideHeapID(0);
    // Without its data the game cannot run: say which file and why.
    const VDbErrorE err = DbUtilLoadPrimaryDB();
    if (err != VDB_ERROR_NONE) {
        // The file layer opens no empty file: the drive tells an empty one
        // from a missing one.
        char discName[32];
        u32 i = 0;
        // Stops at 31 characters to leave room for the final zero; "torvik.db" becomes
        // "TORVIK.DB".
        for (; DB_PRIMARY_FILE[i] && i + 1 < sizeof discName; i++)
            discName[i] = char(std::toupper(static_cast<unsigned char>(DB_PRIMARY_FILE[i])));
        discName[i] = 0;
        DVDFileInfo info;
        const bool present = DVDOpen(discName, &info);
        const bool empty = present && info.length == 0;
        if (present) DVDClose(&info);
        if (empty)
            OSReport("the game database \"%s\" is empty\n", DB_PRIMARY_FILE);
        else if (!present)
            OSReport("the game database \"%s\" is not on the disc\n", DB_PRIMARY_FILE);
        else
            OSReport("the game database \"%s\" is damaged (database error 0x%02X)\n", DB_PRIMARY_FILE,
                     u32(err));
        return 0;
    }
    VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);

    VDbCompilePerformOp(nullptr, "delete from 'TSCC'\n");
    for (s32 i = 0; i < 4; i++) {
        VDbCompilePerformOp(nullptr, "insert into 'TSCC' * select * from 'TSCD'\n");
        // Tags the new rows while they still hold -1. This must happen before the next insert: in
        // the second pass the first copy already holds 0, so only the fresh rows become 1.
        VDbCompilePerformOp(nullptr, "update 'TSCC' set 'DILP' = \x80 where 'DILP' = \x80\n", s8(i), s8(-1));
    }
    for (const BackupTableSet_T* const* list = s_modeTables; *list; list++) {
        for (const BackupTableSet_T* pair = *list; pair->BackupTable != 0; pair++) {
            // Emptying the table first keeps a second start from doubling its rows.
            VDbCompilePerformOp(nullptr, "delete from \x8c\n", pair->BackupTable);
            VDbCompilePerformOp(nullptr, "insert into \x8c * select * from \x8c\n", pair->BackupTable,
                                pair->WorkingTable);
        }
    }
    // Comes after the copying, so FMRC, filled from PMRC, keeps the loaded IAMT values.
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'IAMT' = -1\n");
    return 1;
}

u8 FlowModuleDBC::GSStop() {
    VDbDestroy(DB_GAME);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
    return 1;
}
