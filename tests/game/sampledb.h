// The sample game database, started as the game starts its own: one database
// heap, the engine, the statement compiler and the game database loaded from
// the disc, made the default. Shared by the test areas that read it.
#pragma once

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbutil.h"

inline VDbErrorE StartSampleDb() {
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0xE1000, 8, 10};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0xE1000;
    VDbErrorE e = VDbInit(&parms);
    if (e == VDB_ERROR_NONE) e = VDbSQLInit(5, 1270, 400, 30, 150);
    if (e == VDB_ERROR_NONE) e = VDbCreate(DB_GAME, 921600);
    if (e == VDB_ERROR_NONE) e = DbUtilLoadPrimaryDB();
    if (e == VDB_ERROR_NONE) e = VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
    return e;
}

inline void StopSampleDb() {
    VDbDestroy(DB_GAME);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
}
