// The game database started as the game starts its own: one database heap,
// the engine, the statement compiler and the game database, loaded from the
// disc or from an image and made the default. Shared by the test areas that
// read it.
#pragma once

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbutil.h"

// The engine with the game database created empty (a test loads its image).
inline VDbErrorE StartDbEngine(u32 heapSize = 0xE1000, u32 dbSize = 921600) {
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0, 8, 10};
    heap.HeapSize = heapSize;
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = heapSize;
    VDbErrorE e = VDbInit(&parms);
    if (e == VDB_ERROR_NONE) e = VDbSQLInit(5, 1270, 400, 30, 150);
    if (e == VDB_ERROR_NONE) e = VDbCreate(DB_GAME, dbSize);
    return e;
}

// An image made the game database and the default one (the load works in
// place: the image is changed).
inline VDbErrorE LoadGameDb(void* image, u32 size) {
    VDbErrorE e = VDbExtLoadFromMemory(DB_GAME, image, size, VDB_LOADTYPE_REPLACE);
    if (e == VDB_ERROR_NONE) e = VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
    return e;
}

inline VDbErrorE StartDbFromImage(void* image, u32 size) {
    const VDbErrorE e = StartDbEngine();
    return e == VDB_ERROR_NONE ? LoadGameDb(image, size) : e;
}

// The disc's "torvik.db" through the game's own loader (the file layer must
// be up).
inline VDbErrorE StartSampleDb() {
    VDbErrorE e = StartDbEngine();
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
