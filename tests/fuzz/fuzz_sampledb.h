// The fuzz targets' game database: the sample data set's image built from
// FUZZ_DATA_DIR and loaded as the game's, the save tables ready. Aborts on
// any failure: a target without its database tests nothing. Answers the
// data set's description of the database.
#pragma once

#include <cstdlib>
#include <string>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "terflib.h"
#include "vdbimage.h"

// The database engine up and the sample image loaded as the game's, made
// the default; the host's disc is the caller's.
inline vdbtool::Database FuzzLoadSampleDb() {
    auto check = [](bool ok) {
        if (!ok) std::abort();
    };
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0xE1000, 8, 10};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0xE1000;
    check(VDbInit(&parms) == VDB_ERROR_NONE);
    check(VDbSQLInit(5, 1270, 400, 30, 150) == VDB_ERROR_NONE);
    check(VDbCreate(DB_GAME, 921600) == VDB_ERROR_NONE);
    terf::Bytes text;
    check(terf::ReadFile(std::string(FUZZ_DATA_DIR) + "/db/torvik.vdb", &text));
    vdbtool::Database desc;
    std::string err;
    check(vdbtool::ParseText(std::string(text.begin(), text.end()), &desc, &err));
    vdbtool::Bytes image;
    check(vdbtool::BuildImage(desc, &image, &err));
    check(VDbExtLoadFromMemory(DB_GAME, image.data(), u32(image.size()), VDB_LOADTYPE_REPLACE) ==
          VDB_ERROR_NONE);
    check(VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr) == VDB_ERROR_NONE);
    return desc;
}

inline vdbtool::Database FuzzStartSampleDb() {
    if (!terf::HostInit(".")) std::abort();
    vdbtool::Database desc = FuzzLoadSampleDb();
    DbUserFileInit();
    return desc;
}
