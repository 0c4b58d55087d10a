// Resets of table sets to the shipped contents of "torvik.db".
#include "db/dbutil.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "VDbIO.h"
#include "career/CareerUpgradeMgr.h"
#include "db/dbuserfile.h"
#include "sound/music.h"

// ---------------------------------------------------------------------------
// Resets

namespace {

// Puts table sets back to their shipped contents. The kind picks a control table; each name
// fetched from it is turned into a table reference, the table is emptied and listed, and one load
// at the end refills everything listed. The story reset also clears the upgrades of each car
// series and, in one mode, the chosen save slot.
enum ResetKindE { RESET_ALL, RESET_STORY, RESET_SAVE };

// Walks a control table's names: TLED 1 (or every row without TLED) empties
// the table and lists it, TLED 2 destroys it. The walk ends at the first
// failing fetch or delete; what was listed is reloaded from the shipped file.
void ResetTables(ResetKindE kind) {
    const u32 control = kind == RESET_ALL     ? DbUtilRefFromCode("SRDC")
                        : kind == RESET_STORY ? DbUtilRefFromCode("TRDC")
                                              : DbUtilRefFromCode("BATS");
    if (!DbUtilNameColumnFits(control, DbUtilRefFromCode("MANT"))) return;

    VDbExprCursor_t cursor = {};
    VDbReturn_t ret = {};
    if (kind == RESET_ALL) {
        VDbCompilePerformOp(&ret, "declare \x8a cursor for select 'MANT' and 'TLED' from 'SRDC'\n", &cursor);
    } else if (kind == RESET_STORY) {
        VDbCompilePerformOp(&ret, "declare \x8a cursor for select 'MANT' from 'TRDC'\n", &cursor);
    } else {
        VDbCompilePerformOp(&ret, "declare \x8a cursor for select 'MANT' from 'BATS'\n", &cursor);
    }
    if (ret.eError != VDB_ERROR_NONE) return;

    // The declare reports its row count, which bounds the list; the extra entry holds the end
    // mark.
    const u32 room = u32(ret.rowsAffected);
    u32* list = static_cast<u32*>(MemAllocMem((room + 1) * sizeof(u32), 0, 0));
    if (!list) {
        VDbSQLDestroyCursor(&cursor);
        return;
    }
    u32 listed = 0;
    for (;;) {
        // Called on each turn because the walk can be long; the save table reset leaves it out.
        if (kind != RESET_SAVE) MusicProcess();
        // Fresh on each turn: the zeroed name ends a short one, and action stays 1 for control
        // tables without TLED.
        char name[DB_NAME_BUFFER_SIZE] = {};
        u32 action = 1;
        VDbErrorE err;
        if (kind == RESET_ALL) {
            err = VDbCompilePerformOp(nullptr, "fetch from \x8a 'MANT' into \x88 and 'TLED' into \x85\n",
                                      &cursor, name, &action);
        } else {
            err = VDbCompilePerformOp(nullptr, "fetch from \x8a 'MANT' into \x88\n", &cursor, name);
        }
        if (err != VDB_ERROR_NONE) break;
        const u32 table = DbUtilRefFromStoredName(name);
        if (action == 2) {
            VDbTblDestroy(DB_GAME, table);
            // Not listed, so the destroyed table is not loaded again.
            continue;
        }
        // Any other TLED value leaves the table as it is.
        if (action != 1) continue;
        if (listed == room) break;
        // Listed only once emptied, because the load appends: shipped rows would otherwise be
        // added to those still there.
        if (VDbCompilePerformOp(nullptr, "delete from \x8c\n", table) != VDB_ERROR_NONE) break;
        list[listed++] = table;
    }
    if (kind != RESET_SAVE) MusicProcess();
    VDbSQLDestroyCursor(&cursor);
    list[listed] = VDB_LIST_END;
    // With nothing listed the file is not opened at all.
    if (listed) {
        VDbTblLoadMulti(DB_GAME, list, DB_PRIMARY_FILE, VDB_LOADTYPE_TABLEAPPEND, &vdbiofioCallback);
    }
    MemFree(list);
}

} // namespace

void DbUtilResetDB(void) {
    ResetTables(RESET_ALL);
}

void DbUtilResetStoryDB(void) {
    ResetTables(RESET_STORY);
    u8 mode = 0;
    // Read after the reset, so a DOMG table that was itself reset answers with its shipped value.
    VDbCompilePerformOp(nullptr, "select 'RTSC' into \x83 from 'DOMG'\n", &mode);
    if (mode == 2) DbUserFileClearSlot();
    // Both bounds are included, so each upgrade of every series from first to last goes back to
    // level 0.
    for (s32 series = SERIES_VELTRA; series <= SERIES_MODIFIED; ++series) {
        for (s32 upgrade = CARUPGRADE_DURABILITY; upgrade <= CARUPGRADE_TIRES; ++upgrade) {
            CareerUpgradeMgr_CarSetUpgrade(SeriesE(series), CarUpgradeE(upgrade), 0);
        }
    }
}

void DbUtilResetSaveTables(void) {
    ResetTables(RESET_SAVE);
}
