// The profile image. The save tables are the tables BATS names; an image
// holds exactly those, and a load takes exactly those from an image, so a
// profile can never rewrite the game's other tables.
#include "db/dbuserfile.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"

namespace {

DbUserFileData_t _DbUserFile_Data = {MEMC_PORT_INVALID, 1, 0, DBUSERFILE_NO_SLOT, 0};

// Scratch database an image is read into before it touches the game's.
constexpr u32 kCheckDb = DbUtilRefFromCode("kchp");
constexpr u32 kCheckDbMem = 4 * 1024 * 1024;

void _ChangePersistentFlags(u8 bCrcOnly) {
    static u32 refs[DBUSERFILE_MAX_TABLES];
    const u32 n = _DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, bCrcOnly);
    for (u32 i = 0; i < n; ++i) {
        VDbTblInfoSetPersistent(DB_GAME, refs[i], 1);
    }
}

// Saves the save tables only; every table's persistent flag is as before afterwards.
VDbErrorE SaveTables(const void* pLocation, const VDbIOCallback_t* pCallbacks) {
    static u32 tables[DBUSERFILE_MAX_TABLES];
    static u8 persistent[DBUSERFILE_MAX_TABLES];
    u32 count = DBUSERFILE_MAX_TABLES;
    VDbTblEnum(DB_GAME, tables, &count);
    if (count > DBUSERFILE_MAX_TABLES) count = DBUSERFILE_MAX_TABLES;
    for (u32 i = 0; i < count; ++i) {
        persistent[i] = 0;
        VDbTblInfoGetPersistent(DB_GAME, tables[i], &persistent[i]);
        VDbTblInfoSetPersistent(DB_GAME, tables[i], 0);
    }
    _ChangePersistentFlags(0);
    const VDbErrorE err = VDbSave(DB_GAME, pLocation, pCallbacks);
    for (u32 i = 0; i < count; ++i) {
        VDbTblInfoSetPersistent(DB_GAME, tables[i], persistent[i]);
    }
    return err;
}

} // namespace

u32 _DbUserFileGetSaveTables(u32* refs, u32 max, u8 bCrcOnly) {
    if (!DbUtilNameColumnFits(DbUtilRefFromCode("BATS"), DbUtilRefFromCode("MANT"))) return 0;
    VDbExprCursor_t cursor = {};
    VDbErrorE err;
    if (bCrcOnly) {
        err = VDbCompilePerformOp(
            nullptr, "declare \x8a cursor for select 'MANT' from 'BATS' where 'CRCI' = 1\n", &cursor);
    } else {
        err = VDbCompilePerformOp(nullptr, "declare \x8a cursor for select 'MANT' from 'BATS'\n", &cursor);
    }
    u32 count = 0;
    while (err == VDB_ERROR_NONE && count < max) {
        char name[DB_NAME_BUFFER_SIZE] = {};
        if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'BATS'.'MANT' into \x88\n", &cursor, name) !=
            VDB_ERROR_NONE) {
            break;
        }
        refs[count++] = DbUtilRefFromStoredName(name);
    }
    VDbSQLDestroyCursor(&cursor);
    return count;
}

void DbUserFileInit(void) {
    _DbUserFile_Data = {MEMC_PORT_INVALID, 1, 0, DBUSERFILE_NO_SLOT, 0};
}

void DbUserFileShutdown(void) {}

DbUserFileData_t* DbUserFileGetFile(void) {
    return &_DbUserFile_Data;
}

u32 DbUserFileGetSize(void) {
    u32 counter = 0;
    SaveTables(&counter, &vdb_SizeCalcCallback);
    return counter;
}

VDbErrorE DbUserFileSave(void* pCallbackParams, const VDbIOCallback_t* pIoCallbacks) {
    return SaveTables(pCallbackParams, pIoCallbacks);
}

namespace {

using TableSum_t = DbUserFileTableSum_t;

// Each listed table of a scratch database summed; false when one is missing.
bool SumTables(u32 db, const u32* refs, u32 n, TableSum_t* sums) {
    for (u32 i = 0; i < n; ++i) {
        u16 rows = 0;
        u32 crc = 0;
        if (VDbTblInfoSetPersistent(db, refs[i], 1) != VDB_ERROR_NONE ||
            VDbTblGetCount(db, refs[i], nullptr, &rows) != VDB_ERROR_NONE ||
            VDbInfoGetDataEquivalenceCRC(db, &refs[i], 1, 0, &crc) != VDB_ERROR_NONE)
            return false;
        sums[i] = {rows, rows ? crc : 0};
    }
    return true;
}

// The save tables as the game ships them, summed from the game's data file
// in a scratch database.
VDbErrorE ShippedSums(const u32* refs, u32 n, TableSum_t* sums) {
    static u32 list[DBUSERFILE_MAX_TABLES + 1];
    for (u32 i = 0; i < n; ++i)
        list[i] = refs[i];
    list[n] = VDB_LIST_END;
    VDbErrorE err = VDbCreate(kCheckDb, kCheckDbMem);
    if (err != VDB_ERROR_NONE) return err;
    err = VDbTblLoadMulti(kCheckDb, list, DB_PRIMARY_FILE, VDB_LOADTYPE_APPEND, &vdbiofioCallback);
    if (err == VDB_ERROR_NONE && !SumTables(kCheckDb, refs, n, sums)) err = VDB_ERROR_TABLENOTEXISTS;
    VDbDestroy(kCheckDb);
    return err;
}

// Reads an image whole into a scratch database and keeps only its save
// tables; one that does not read back whole, or lacks a save table, is
// refused. With pImage, the save tables are then written to a new buffer
// (the caller frees it) for the game's database; with pSums, each save table
// is summed. The game's tables are never touched here.
VDbErrorE ReadImage(void* pSpec, const VDbIOCallback_t* pIoCallbacks, void** pImage, u32* pSize,
                    TableSum_t* pSums = nullptr) {
    static u32 refs[DBUSERFILE_MAX_TABLES];
    const u32 n = _DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 0);
    if (n == 0) return VDB_ERROR_TABLENOTEXISTS;

    VDbErrorE err = VDbCreate(kCheckDb, kCheckDbMem);
    if (err != VDB_ERROR_NONE) return err;
    err = VDbLoad(kCheckDb, pSpec, VDB_LOADTYPE_REPLACE, pIoCallbacks);
    if (err == VDB_ERROR_NONE) {
        // Only the save tables stay persistent in the scratch copy.
        static u32 tables[DBUSERFILE_MAX_TABLES];
        u32 count = DBUSERFILE_MAX_TABLES;
        VDbTblEnum(kCheckDb, tables, &count);
        if (count > DBUSERFILE_MAX_TABLES) count = DBUSERFILE_MAX_TABLES;
        for (u32 i = 0; i < count; ++i)
            VDbTblInfoSetPersistent(kCheckDb, tables[i], 0);
        for (u32 i = 0; i < n && err == VDB_ERROR_NONE; ++i)
            err = VDbTblInfoSetPersistent(kCheckDb, refs[i], 1);
        if (err != VDB_ERROR_NONE) err = VDB_ERROR_TABLENOTEXISTS;
        if (err == VDB_ERROR_NONE && pSums && !SumTables(kCheckDb, refs, n, pSums))
            err = VDB_ERROR_TABLENOTEXISTS;
    }
    if (pImage) {
        if (err == VDB_ERROR_NONE) err = VDbSave(kCheckDb, pSize, &vdb_SizeCalcCallback);
        if (err == VDB_ERROR_NONE) {
            *pImage = MemAllocMem(*pSize, 0, 0);
            if (!*pImage) err = VDB_ERROR_NOMEM;
        }
        VDbIOMemSpecT spec = {*pImage, 0, *pSize, 0};
        if (err == VDB_ERROR_NONE) err = VDbSave(kCheckDb, &spec, &vdbiomemCallback);
    }
    VDbDestroy(kCheckDb);
    return err;
}

} // namespace

// Loads the save tables from an image: an image refused by ReadImage leaves
// the game's tables as they were, and only the save tables then go into the
// game database, so an image can rewrite nothing else.
VDbErrorE DbUserFileLoad(void* pSpec, const VDbIOCallback_t* pIoCallbacks) {
    void* image = nullptr;
    u32 size = 0;
    VDbErrorE err = ReadImage(pSpec, pIoCallbacks, &image, &size);
    VDbIOMemSpecT spec = {image, 0, size, 0};
    if (err == VDB_ERROR_NONE) err = VDbLoad(DB_GAME, &spec, VDB_LOADTYPE_TABLEREPLACE, &vdbiomemCallback);
    if (image) MemFree(image);
    return err;
}

VDbErrorE DbUserFileCheck(void* pSpec, const VDbIOCallback_t* pIoCallbacks) {
    return ReadImage(pSpec, pIoCallbacks, nullptr, nullptr);
}

// An empty slot's image is written from the shipped save tables; compared
// table by table, so neither the order of the tables nor that of their rows
// counts.
VDbErrorE DbUserFileCheckShipped(void* pSpec, const VDbIOCallback_t* pIoCallbacks,
                                 DbUserFileShipped_t* pTables, u8* pShipped) {
    static u32 refs[DBUSERFILE_MAX_TABLES];
    static TableSum_t image[DBUSERFILE_MAX_TABLES];
    *pShipped = 0;
    const u32 n = _DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 0);
    const VDbErrorE err = ReadImage(pSpec, pIoCallbacks, nullptr, nullptr, image);
    if (err != VDB_ERROR_NONE) return err;
    if (!pTables->bTried) {
        pTables->bTried = 1;
        pTables->bRead = ShippedSums(refs, n, pTables->aSums) == VDB_ERROR_NONE;
    }
    if (!pTables->bRead) return VDB_ERROR_NONE;
    *pShipped = 1;
    for (u32 i = 0; i < n; ++i)
        if (image[i].rows != pTables->aSums[i].rows || image[i].crc != pTables->aSums[i].crc) *pShipped = 0;
    return VDB_ERROR_NONE;
}

u32 DbUserFileCalculateCRC(DbUserFileData_t* pData, u8 bUpdate) {
    static u32 refs[DBUSERFILE_MAX_TABLES];
    const u32 n = _DbUserFileGetSaveTables(refs, DBUSERFILE_MAX_TABLES, 1);
    u32 crc = 0;
    VDbInfoGetDataEquivalenceCRC(DB_GAME, refs, n, 0, &crc);
    if (bUpdate) pData->uChecksum = crc;
    pData->bSaved = pData->uChecksum == crc ? 1 : 0;
    return crc;
}

u8 DbUserFileAutoSaveEnabled(void) {
    u8 enabled = 0;
    VDbCompilePerformOp(nullptr, "select 'VASA' into \x83 from 'SYSC'\n", &enabled);
    return enabled;
}

void DbUserFileSetAutoSave(u8 bEnabled) {
    VDbCompilePerformOp(nullptr, "update 'SYSC' set 'VASA' = \x83\n", u32(bEnabled));
}

void DbUserFileDeviceStatusCallback(s32 changed, s32 removed) {
    if (_DbUserFile_Data.uSlot == DBUSERFILE_NO_SLOT) return;
    const s32 port = _DbUserFile_Data.ePort;
    if (port < 0 || port >= 32) return;
    const u32 bit = 1u << port;
    if ((u32(changed) & bit) || (u32(removed) & bit)) _DbUserFile_Data.bRemoved = 1;
}

u8 DbUserFileSaved(void) {
    return _DbUserFile_Data.bSaved;
}

bool DbUserFileValidSlot(void) {
    return _DbUserFile_Data.uSlot != DBUSERFILE_NO_SLOT;
}

bool DbUserFileValidLocation(void) {
    return _DbUserFile_Data.bRemoved == 0;
}

void DbUserFileClearRemoval(void) {
    _DbUserFile_Data.bRemoved = 0;
}

void DbUserFileClearSlot(void) {
    _DbUserFile_Data.uSlot = DBUSERFILE_NO_SLOT;
}
