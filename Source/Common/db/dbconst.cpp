// The constants buffer. Each constants table contributes its rows (in order
// of its order column, else table order) and, per row, the 32-bit value of
// every numeric column in byte-reversed reference order.
#include "dbconst.h"

#include <cstring>

#include "Mem.h"
#include "Sort.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"

// Flattens the numeric columns of a listed set of tables into one array, where a value is found by
// position alone. A refresh reads the table list through a cursor, then appends table after table
// at the shared value count. A table that cannot be enumerated or queried adds nothing and the
// next one follows, while a full buffer ends the refresh. Shutdown frees the buffer, and a later
// refresh allocates it again.
u32* DBC_Buffer = nullptr;

namespace {

u32 s_uValueCount = 0;

// 0x11223344 becomes 0x44332211, so the sort compares the lowest byte of a reference first.
u32 ByteReversed(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Ascending byte-reversed reference (the sort swaps a and b when this is negative).
s32 _CompareColDefs(void* a, void* b) {
    const u32 ra = ByteReversed(static_cast<VDbColDef_t*>(a)->ref);
    const u32 rb = ByteReversed(static_cast<VDbColDef_t*>(b)->ref);
    return ra > rb ? -1 : (ra < rb ? 1 : 0);
}

bool IsNumeric(VDbColTypeE type) {
    return type == VDB_COLTYPE_INT || type == VDB_COLTYPE_UINT || type == VDB_COLTYPE_FLOAT;
}

// Appends one table's values; false once the buffer is full.
bool AppendTable(u32 table, u32 orderColumn) {
    // Static, so every call overwrites it and two calls must not overlap.
    static VDbColDef_t defs[DBC_MAX_COLUMNS];
    u32 count = DBC_MAX_COLUMNS;
    if (VDbTblColEnum(DB_GAME, table, defs, &count) != VDB_ERROR_NONE) return true;
    if (count > DBC_MAX_COLUMNS) count = DBC_MAX_COLUMNS;
    if (orderColumn != 0) {
        for (u32 i = 0; i < count; ++i) {
            if (defs[i].ref == orderColumn) {
                // The order column sorts the rows but adds no value of its own. The last entry
                // fills its gap, which is harmless because the sort comes afterwards.
                defs[i] = defs[count - 1];
                --count;
                break;
            }
        }
    }
    if (count > 1) {
        SortArray(SORT_TYPE_BUBBLE, defs, count, sizeof(VDbColDef_t), _CompareColDefs, nullptr, nullptr, 0);
    }
    // Only numeric columns add values; the others are not retrieved at all.
    VDbColLiteral_t lits[DBC_MAX_COLUMNS + 1];
    // Counts the packed entries of the list, which has one spare slot so the end mark fits even if
    // all columns are numeric.
    u32 numeric = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!IsNumeric(defs[i].eType)) continue;
        lits[numeric] = {};
        lits[numeric].colRef = defs[i].ref;
        ++numeric;
    }
    lits[numeric] = {};
    lits[numeric].colRef = VDB_LIST_END;
    if (numeric == 0) return true;

    VDbJoinExpr_t joins[2] = {{table, VDB_JOINTYPE_INNER, nullptr},
                              {VDB_LIST_END, VDB_JOINTYPE_INNER, nullptr}};
    VDbColSort_t sort[2] = {};
    sort[0] = {0, orderColumn, VDB_SORTORDER_ASCEND, 0};
    sort[1] = {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0};
    u32 query = 0;
    VDbReturn_t ret = {};
    if (_VDbQrySelect(DB_GAME, joins, nullptr, orderColumn ? sort : nullptr, &query, &ret) !=
        VDB_ERROR_NONE) {
        return true;
    }
    bool room = true;
    for (s32 row = 0; room; ++row) {
        // Rows are addressed from the top, and the first failed retrieval ends the table.
        if (VDbQryRetrieve(query, VDB_SEEK_TOP, row, lits) != VDB_ERROR_NONE) break;
        for (u32 i = 0; i < numeric; ++i) {
            // Tested before each write, so a table may be cut in the middle of a row. An exactly
            // full buffer still counts as having room until one more value arrives.
            if (s_uValueCount == DBC_MAX_VALUES) {
                room = false;
                break;
            }
            // The raw 32 bits are stored whatever the column type, so a float keeps its bit
            // pattern and the reader has to know the type.
            DBC_Buffer[s_uValueCount++] = lits[i].uData.uintData;
        }
    }
    VDbQryDestroy(query);
    return room;
}

} // namespace

u32 _GetTableAndOrderList(u32* tablelist, u32* orderbycollist, u32 max) {
    // The fetch below writes text as wide as the column into fixed buffers, so both widths are
    // checked first; otherwise the list stays empty.
    if (!DbUtilNameColumnFits(DbUtilRefFromCode("TSNC"), DbUtilRefFromCode("MANT")) ||
        !DbUtilNameColumnFits(DbUtilRefFromCode("TSNC"), DbUtilRefFromCode("BDRO"))) {
        return 0;
    }
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(nullptr,
                            "declare \x8a cursor for select 'MANT' and 'BDRO' from 'TSNC' order by 'MANT'\n",
                            &cursor) != VDB_ERROR_NONE) {
        VDbSQLDestroyCursor(&cursor);
        return 0;
    }
    u32 count = 0;
    while (count < max) {
        char name[DB_NAME_BUFFER_SIZE] = {};
        char order[DB_NAME_BUFFER_SIZE] = {};
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'TSNC'.'MANT' into \x88 and 'TSNC'.'BDRO' into \x88\n",
                                &cursor, name, order) != VDB_ERROR_NONE) {
            break;
        }
        tablelist[count] = DbUtilRefFromStoredName(name);
        orderbycollist[count] = DbUtilRefFromStoredName(order);
        ++count;
    }
    VDbSQLDestroyCursor(&cursor);
    return count;
}

void DBCInit(void) {
    DBCRefresh();
}

// Rebuilds the buffer from the start; values past the 176th are dropped.
void DBCRefresh(void) {
    if (!DBC_Buffer) {
        DBC_Buffer = static_cast<u32*>(MemAllocMem(DBC_BUFFER_SIZE, 0, 0));
        if (!DBC_Buffer) return;
    }
    // Only the count is reset: old values stay in memory until overwritten, so the count tells
    // which entries are current.
    s_uValueCount = 0;
    static u32 tables[DBC_MAX_TABLES];
    static u32 orders[DBC_MAX_TABLES];
    const u32 n = _GetTableAndOrderList(tables, orders, DBC_MAX_TABLES);
    for (u32 i = 0; i < n; ++i) {
        if (!AppendTable(tables[i], orders[i])) break;
    }
}

void DBCShutdown(void) {
    if (DBC_Buffer) {
        MemFree(DBC_Buffer);
        DBC_Buffer = nullptr;
    }
    s_uValueCount = 0;
}

u32 DBCGetValueCount(void) {
    return s_uValueCount;
}
