// The string table: texts by key from 'TXTM'.
#include "interface/StringTable.h"

#include <cstdio>

#include "V3DbStmt.h"
#include "db/columntext.h"

void StringTable::GetString(const char* key, char* out, u32 size) {
    if (!size) return;
    out[0] = 0;
    // The engine writes the column's full width: fetch wide, then cut.
    ColumnText text("TXTM", "TXET");
    if (!text.Ready()) return;
    const VDbErrorE e = VDbCompilePerformOp(
        nullptr, "select 'TXET' into \x88 from 'TXTM' where 'XTSM' = \x88\n", text.Buffer(), key);
    if (e == VDB_ERROR_NOROWRESOLVE) {
        std::snprintf(out, size, "Invalid");
        return;
    }
    text.CopyTo(out, size);
}
