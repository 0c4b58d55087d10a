// The profile image: a database image of the save tables (those BATS names),
// its size, the change check, and the user-file state record.
#pragma once

#include "types.h"
#include "V3Db.h"
#include "VDbIO.h"
#include "memorycard/MemCard.h"

struct DbUserFileData_t {
    MemCPortE ePort;
    u8 bSaved;   // 1 while the change check equals uChecksum
    u8 bRemoved; // the storage of the save was reported changed or removed
    u16 uSlot;   // 0xFFFF: no slot chosen
    u32 uChecksum;
};

enum : u32 {
    DBUSERFILE_MAX_TABLES = 330,
    DBUSERFILE_NO_SLOT = 0xFFFF,
};

// The counting back end: its location is a pointer to a u32 counter.
extern const VDbIOCallback_t vdb_SizeCalcCallback;

void DbUserFileInit(void);
void DbUserFileShutdown(void);
DbUserFileData_t* DbUserFileGetFile(void);
u32 DbUserFileGetSize(void);
VDbErrorE DbUserFileSave(void* pCallbackParams, const VDbIOCallback_t* pIoCallbacks);
VDbErrorE DbUserFileLoad(void* pSpec, const VDbIOCallback_t* pIoCallbacks);
// Whether an image would load, answered as DbUserFileLoad answers, with the
// game's tables untouched.
VDbErrorE DbUserFileCheck(void* pSpec, const VDbIOCallback_t* pIoCallbacks);
// One save table's contents: its live rows and their checksum (0 for none,
// so a table emptied by deletes and one never filled compare equal).
struct DbUserFileTableSum_t {
    u16 rows;
    u32 crc;
};
// The save tables as the game ships them, read from the game's data file at
// most once for a check of every slot: zeroed before the check, read at its
// first use (`bTried`), `bRead` 0 when they cannot be read.
struct DbUserFileShipped_t {
    u8 bTried;
    u8 bRead;
    DbUserFileTableSum_t aSums[DBUSERFILE_MAX_TABLES];
};
// DbUserFileCheck, and whether the image's save tables hold what the game
// ships (*pShipped), as an empty slot's image does. Shipped tables that
// cannot be read show nothing to be an empty slot's: *pShipped is 0.
VDbErrorE DbUserFileCheckShipped(void* pSpec, const VDbIOCallback_t* pIoCallbacks,
                                 DbUserFileShipped_t* pTables, u8* pShipped);
u32 DbUserFileCalculateCRC(DbUserFileData_t* pData, u8 bUpdate);
u8 DbUserFileAutoSaveEnabled(void);
void DbUserFileSetAutoSave(u8 bEnabled);
void DbUserFileDeviceStatusCallback(s32 changed, s32 removed);
u8 DbUserFileSaved(void);
bool DbUserFileValidSlot(void);
bool DbUserFileValidLocation(void);
void DbUserFileClearRemoval(void);
void DbUserFileClearSlot(void);

// The save tables (bCrcOnly: those in the change check), at most max.
u32 _DbUserFileGetSaveTables(u32* refs, u32 max, u8 bCrcOnly);
