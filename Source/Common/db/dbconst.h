// The constants buffer: the numeric columns of the constants tables named in
// TSNC, flattened into 176 native 32-bit words (floats copied bit for bit).
#pragma once

#include "types.h"

enum : u32 {
    DBC_MAX_VALUES = 176,
    DBC_BUFFER_SIZE = DBC_MAX_VALUES * 4,
    DBC_MAX_TABLES = 200, // TSNC holds at most 199 rows
    DBC_MAX_COLUMNS = 200,
};

extern u32* DBC_Buffer;

void DBCInit(void);
void DBCRefresh(void);
void DBCShutdown(void);
u32 _GetTableAndOrderList(u32* tablelist, u32* orderbycollist, u32 max);
// Values written by the last refresh.
u32 DBCGetValueCount(void);
