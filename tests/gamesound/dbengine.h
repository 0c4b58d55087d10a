// The database engine as the game starts it, with the game database
// created empty (a test loads its image).
#pragma once

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbutil.h"

inline VDbErrorE StartDbEngine() {
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0xE1000, 8, 10};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0xE1000;
    VDbErrorE e = VDbInit(&parms);
    if (e == VDB_ERROR_NONE) e = VDbSQLInit(5, 1270, 400, 30, 150);
    if (e == VDB_ERROR_NONE) e = VDbCreate(DB_GAME, 921600);
    return e;
}
