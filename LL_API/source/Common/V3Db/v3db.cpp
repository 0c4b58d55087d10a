// The database engine's public face: starting and stopping, databases, the
// default-database stack, table information, the public row and query
// calls, and the data-equivalence checksum.
#include <algorithm>
#include <cstring>

#include "V3DbInt.h"
#include "VDbExt.h"
#include "VDbIO.h"

VDbDatabase_t* _vDbDatabaseList;
VDbQuery_t* _vDbQueries;
_VDbStackElem_t _vDbDefaultDbStack[VDB_DEFAULT_DB_STACK_SIZE];
// Holds the number of stack entries in use, or 0xFFFFFFFF while the engine is stopped. VDbInit
// sets it to 0 and VDbShutdown puts the marker back, so it doubles as the running flag.
u32 _vDbDefaultDbStackUsed = 0xFFFFFFFF;
VDbMemPool_t _vDbGlobalExprPool;
VDbMemPool_t _vDbQryMem;
VDbMemPool_t _vDbQrySearchMem;
VDbMemPool_t _vDbIndexPool;
u32 _vDbGlobalMemoryHeapID;
VDbQryCallbackName_t _vDbQryCallbackNames[VDB_QRY_CALLBACK_NAMES];
VDbMemAllocInfoCallback_t _vDbMemAllocInfoCallback;
VDbStrlenFunc_t VDbStrlen = strlen;
VDbStrncmpFunc_t VDbStrncmp = strncmp;
VDbStrcpyFunc_t VDbStrcpy = strcpy;
VDbStrncpyFunc_t VDbStrncpy = strncpy;

enum : u32 { VDB_ENGINE_STOPPED = 0xFFFFFFFF, VDB_ENGINE_MEMREF = 0xFFFFFFFF };

// ---------------------------------------------------------------------------
// Look-ups

static u32 _VDbStackUsed(void) {
    // The stopped marker must not be taken for a count, or the look-ups below would walk far past
    // the end of the stack.
    return _vDbDefaultDbStackUsed == VDB_ENGINE_STOPPED ? 0 : _vDbDefaultDbStackUsed;
}

// A hidden database counts as not found unless the caller asks for hidden ones. The search can end
// at the first match because VDbCreate refuses a reference that is already listed.
VDbDatabase_t* _VDbFindDatabase(u32 dbRef, u8 bIncludeHidden) {
    for (VDbDatabase_t* db = _vDbDatabaseList; db; db = db->pNextDb)
        if (db->dbRef == dbRef) return (bIncludeHidden || db->uDbState != VDB_DBSTATE_HIDDEN) ? db : nullptr;
    return nullptr;
}

// The topmost whole-database default.
static u32 _VDbWholeDbDefault(void) {
    // The index is tested before it is lowered, so an unsigned count of 3 visits 2, 1, 0 and an
    // empty stack visits nothing. The result 0 then means that no default exists.
    for (u32 i = _VDbStackUsed(); i-- > 0;)
        if (_vDbDefaultDbStack[i].tableRef == 0) return _vDbDefaultDbStack[i].dbRef;
    return 0;
}

// An entry for the table itself beats a whole-database entry, even one pushed later. With {db 1,
// all}, {db 2, table 5}, {db 3, all} on the stack, table 5 resolves to db 2 and table 6 to db 3.
// Table 0 is left out of the match because it marks whole-database entries.
u32 _VDbTblDefaultDbFind(u32 tableRef) {
    for (u32 i = _VDbStackUsed(); i-- > 0;)
        if (tableRef != 0 && _vDbDefaultDbStack[i].tableRef == tableRef) return _vDbDefaultDbStack[i].dbRef;
    return _VDbWholeDbDefault();
}

VDbErrorE _VDbTblFindDbTable(u32 dbRef, u32 tableRef, VDbDatabase_t** ppDb, VDbTable_t** ppTable) {
    *ppDb = nullptr;
    *ppTable = nullptr;
    // A zero database reference resolves through the table's own default first. *ppDb is filled in
    // even when the table is missing, and VDbQryCreateTbl depends on that to know where to create
    // its table.
    if (dbRef == 0) dbRef = _VDbTblDefaultDbFind(tableRef);
    VDbDatabase_t* pDb = dbRef ? _VDbFindDatabase(dbRef, 0) : nullptr;
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    *ppDb = pDb;
    *ppTable = _VDbTblFindTable(pDb, tableRef);
    return *ppTable ? VDB_ERROR_NONE : VDB_ERROR_TABLENOTEXISTS;
}

// Calls naming no single table: 0 takes the topmost whole-database default.
static VDbDatabase_t* _VDbFindWholeDb(u32 dbRef) {
    if (dbRef == 0) dbRef = _VDbWholeDbDefault();
    return dbRef ? _VDbFindDatabase(dbRef, 0) : nullptr;
}

// The caller's return record, or the call's own; null for a completion
// callback given without one.
static VDbReturn_t* _VDbApiRet(VDbReturn_t* pRet, VDbCallback_t pCallback, VDbReturn_t* pLocal) {
    // A record from the caller wins. With neither record nor callback the call is synchronous and
    // its local record will do. The callers turn the null result into VDB_ERROR_BADARGUMENT.
    if (pRet) return pRet;
    return pCallback ? nullptr : pLocal;
}

// Returns the error it stores, so a caller can record the failure and leave in one statement. pRet
// must not be null.
static VDbErrorE _VDbFail(VDbReturn_t* pRet, VDbErrorE err) {
    pRet->rowsAffected = 0;
    pRet->eError = err;
    return err;
}

// ---------------------------------------------------------------------------
// Starting and stopping

void VDbSetDefaultInitParms(VDbInitParms_t* pParms) {
    if (!pParms) return;
    pParms->uMaxMem = 0;
    pParms->uExprNodeCount = 100;
    pParms->uExprNodeExpandCount = 20;
    pParms->uQueryCount = 10;
    pParms->uQueryExpandCount = 10;
    pParms->uQrySearchCount = 5;
    pParms->uQrySearchExpandCount = 5;
    pParms->uIndexCount = 100;
    pParms->uIndexExpandCount = 20;
    pParms->pStringCallback = nullptr;
}

VDbErrorE VDbInit(const VDbInitParms_t* pParms) {
    VDbInitParms_t defaults;
    if (!pParms) {
        VDbSetDefaultInitParms(&defaults);
        pParms = &defaults;
    }
    memset(_vDbQryCallbackNames, 0, sizeof(_vDbQryCallbackNames));
    _vDbDefaultDbStackUsed = 0;
    _vDbDatabaseList = nullptr;
    _vDbQueries = nullptr;
    VDbErrorE err = VDbExtMemInit(VDB_ENGINE_MEMREF, pParms->uMaxMem, &_vDbGlobalMemoryHeapID);
    if (err != VDB_ERROR_NONE) return err;
    // Keeping the four pools in one table lets the failure path undo exactly those that were set
    // up. All of them draw on the global heap opened just above.
    struct {
        VDbMemPool_t* pool;
        u32 size, count, expand;
    } const pools[] = {
        {&_vDbGlobalExprPool, sizeof(VDbExprNode_t), pParms->uExprNodeCount, pParms->uExprNodeExpandCount},
        {&_vDbQryMem, sizeof(VDbQuery_t), pParms->uQueryCount, pParms->uQueryExpandCount},
        {&_vDbQrySearchMem, sizeof(VDbQrySearch_t), pParms->uQrySearchCount, pParms->uQrySearchExpandCount},
        {&_vDbIndexPool, _VDbIndexRecordSize(VDB_IDX_POOLED_COLS), pParms->uIndexCount,
         pParms->uIndexExpandCount},
    };
    for (u32 i = 0; i < 4; ++i) {
        // The pool takes 16-bit counts, so the counts in the start parameters must stay within
        // 65535.
        err = _VDbMemPoolInit(pools[i].pool, _vDbGlobalMemoryHeapID, pools[i].size, u16(pools[i].count),
                              u16(pools[i].expand));
        if (err != VDB_ERROR_NONE) {
            // Counts down from the pool before the one that failed: a failure at index 2 releases
            // 1 and then 0. The heap closes last because the pools live in it.
            while (i-- > 0)
                _VDbMemPoolDeinit(pools[i].pool);
            VDbExtMemShutdown(_vDbGlobalMemoryHeapID);
            return err;
        }
    }
    const VDbStringCallback_t* cb = pParms->pStringCallback;
    // Each string function falls back to the C library on its own, so a callback record may supply
    // just some of them. Starting again without callbacks restores the standard ones.
    VDbStrlen = cb && cb->Strlen ? cb->Strlen : strlen;
    VDbStrncmp = cb && cb->Strncmp ? cb->Strncmp : strncmp;
    VDbStrcpy = cb && cb->Strcpy ? cb->Strcpy : strcpy;
    VDbStrncpy = cb && cb->Strncpy ? cb->Strncpy : strncpy;
    return VDB_ERROR_NONE;
}

// Takes down queries, then tables, then the list entry, then the memory. If a table refuses to go,
// the function returns early: the database stays listed and usable, but its queries and the tables
// before that one are already gone.
static VDbErrorE _VDbDestroyDb(VDbDatabase_t* pDb) {
    for (VDbQuery_t* q = _vDbQueries; q;) {
        // The next pointer is read first because destroying the query releases the record that
        // holds it.
        VDbQuery_t* pNext = q->pNextQuery;
        if (q->pParentDb == pDb) _VDbQryDestroy(q);
        q = pNext;
    }
    // The loop takes the head of the list each time, so it relies on a successful _VDbTblDestroy
    // unlinking that table.
    while (pDb->pTables) {
        const VDbErrorE err = _VDbTblDestroy(pDb->pTables);
        if (err != VDB_ERROR_NONE) return err;
    }
    // Walking the links instead of the records lets the first database be unlinked in the same way
    // as any other.
    for (VDbDatabase_t** pp = &_vDbDatabaseList; *pp; pp = &(*pp)->pNextDb) {
        if (*pp == pDb) {
            *pp = pDb->pNextDb;
            break;
        }
    }
    // The record lies in the heap that is about to close, so the heap's id is copied out before
    // the record is freed.
    const u32 memId = pDb->dbMemID;
    VDbExtMemFree(memId, pDb, sizeof(*pDb));
    VDbExtMemShutdown(memId);
    return VDB_ERROR_NONE;
}

void VDbShutdown(void) {
    // Makes a shutdown before any start, or a second one in a row, do nothing.
    if (_vDbDefaultDbStackUsed == VDB_ENGINE_STOPPED) return;
    // Queries go first: a join may hold a table of another database, which
    // would refuse to go and leave the database in place.
    while (_vDbQueries)
        _VDbQryDestroy(_vDbQueries);
    // Each pass destroys the current head. A refusal has to end the loop, since the same head
    // would come up again forever.
    while (_vDbDatabaseList)
        if (_VDbDestroyDb(_vDbDatabaseList) != VDB_ERROR_NONE) break;
    _vDbDatabaseList = nullptr;
    _VDbMemPoolDeinit(&_vDbQryMem);
    _VDbMemPoolDeinit(&_vDbGlobalExprPool);
    _VDbMemPoolDeinit(&_vDbIndexPool);
    _VDbMemPoolDeinit(&_vDbQrySearchMem);
    // The global heap closes after the pools drawn from it. The stopped marker goes in last.
    VDbExtMemShutdown(_vDbGlobalMemoryHeapID);
    _vDbDefaultDbStackUsed = VDB_ENGINE_STOPPED;
}

// ---------------------------------------------------------------------------
// Databases and defaults

VDbErrorE VDbCreate(u32 dbRef, u32 uMaxMem) {
    // Hidden databases count here too. Otherwise two records could share one reference, and
    // look-ups would find just the first.
    if (_VDbFindDatabase(dbRef, 1)) return VDB_ERROR_DBEXISTS;
    u32 memId = 0;
    // Each database gets its own heap, and its record is allocated inside it. That is why a failed
    // allocation has to close the heap again.
    VDbErrorE err = VDbExtMemInit(dbRef, uMaxMem, &memId);
    if (err != VDB_ERROR_NONE) return err;
    void* pMem = nullptr;
    if (VDbExtMemAlloc(memId, sizeof(VDbDatabase_t), &pMem) != VDB_ERROR_NONE) {
        VDbExtMemShutdown(memId);
        return VDB_ERROR_NOMEM;
    }
    VDbDatabase_t* pDb = static_cast<VDbDatabase_t*>(pMem);
    // Zeroing leaves the table list and the next link null, as the list walks need.
    memset(pDb, 0, sizeof(*pDb));
    pDb->dbRef = dbRef;
    pDb->dbMemID = memId;
    pDb->uDbState = VDB_DBSTATE_IDLE;
    VDbDatabase_t** pp = &_vDbDatabaseList;
    while (*pp)
        pp = &(*pp)->pNextDb;
    *pp = pDb;
    return VDB_ERROR_NONE;
}

VDbErrorE VDbDestroy(u32 dbRef) {
    // A hidden database can't be destroyed through this call; it reports VDB_ERROR_DBNOTEXISTS.
    VDbDatabase_t* pDb = _VDbFindDatabase(dbRef, 0);
    return pDb ? _VDbDestroyDb(pDb) : VDB_ERROR_DBNOTEXISTS;
}

// Pushes one whole-database default and, if both lists are given, a table default for each pair
// above it. The lists run in parallel and end at the first VDB_LIST_END in either. With 2 entries
// in use and 2 pairs, slots 2, 3 and 4 are filled and the count becomes 5.
VDbErrorE VDbTblDefaultDbPush(u32 dbRef, const u32* pTableRefs, const u32* pDbRefs) {
    if (!_VDbFindDatabase(dbRef, 0)) return VDB_ERROR_DBNOTEXISTS;
    const u32 used = _VDbStackUsed();
    if (used >= VDB_DEFAULT_DB_STACK_SIZE) return VDB_ERROR_NOMEM;
    _vDbDefaultDbStack[used] = {dbRef, 0};
    _vDbDefaultDbStackUsed = used + 1;
    if (!pTableRefs || !pDbRefs) return VDB_ERROR_NONE;
    u32 n = 0;
    for (; pTableRefs[n] != VDB_LIST_END && pDbRefs[n] != VDB_LIST_END; ++n) {
        const u32 pos = used + 1 + n;
        // Running out of room here leaves the whole-database default in force. The pairs written
        // so far lie above the count, so look-ups don't see them.
        if (pos + 1 >= VDB_DEFAULT_DB_STACK_SIZE) return VDB_ERROR_NOMEM;
        _vDbDefaultDbStack[pos] = {pDbRefs[n], pTableRefs[n]};
    }
    // The table entries take effect together, once the whole list has been copied.
    _vDbDefaultDbStackUsed = used + 1 + n;
    return VDB_ERROR_NONE;
}

// ---------------------------------------------------------------------------
// Images

VDbErrorE VDbLoad(u32 dbRef, const void* pIOData, VDbLoadTypeE eLoadType, const VDbIOCallback_t* pCallbacks) {
    // Unlike the other calls, loading also finds a hidden database. The state is set to idle
    // afterwards whether or not the load worked, which makes the database visible to ordinary
    // look-ups.
    VDbDatabase_t* pDb = _VDbFindDatabase(dbRef ? dbRef : _VDbWholeDbDefault(), 1);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    const VDbErrorE err = _VDbIOLoadDatabase(pDb, nullptr, pIOData, eLoadType, pCallbacks);
    pDb->uDbState = VDB_DBSTATE_IDLE;
    return err;
}

VDbErrorE VDbTblLoadMulti(u32 dbRef, const u32* pTableList, const void* pIOData, VDbLoadTypeE eLoadType,
                          const VDbIOCallback_t* pCallbacks) {
    // A partial load needs a database that is already visible, and it leaves the state as the
    // loader left it.
    VDbDatabase_t* pDb = _VDbFindWholeDb(dbRef);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    return _VDbIOLoadDatabase(pDb, pTableList, pIOData, eLoadType, pCallbacks);
}

VDbErrorE VDbSave(u32 dbRef, const void* pIOData, const VDbIOCallback_t* pCallbacks) {
    VDbDatabase_t* pDb = _VDbFindWholeDb(dbRef);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    const VDbErrorE err = _VDbIOSaveDatabase(pDb, pIOData, pCallbacks);
    pDb->uDbState = VDB_DBSTATE_IDLE;
    return err;
}

VDbErrorE VDbExtLoadFromMemory(u32 dbRef, void* pBuffer, u32 bufferSize, VDbLoadTypeE eLoadType) {
    const VDbIOMemSpecT spec = {pBuffer, 0, bufferSize, 0};
    return VDbLoad(dbRef, &spec, eLoadType, &vdbiomemCallback);
}

// The checksum of a blob column's text: its stored bytes (coded or plain),
// kept within the blob area.
static u32 _VDbBlobTextCRC(const VDbTable_t* pTable, const VDbColDef_t* pDef, const u8* pRow) {
    u32 offset = 0;
    // The row stores a 32-bit offset into the blob area, not the text. 0xFFFFFFFF marks a column
    // without text and is passed on as its checksum.
    _VDbDataGetBitData(pRow, pDef->_offset, 32, &offset, 0);
    if (offset == 0xFFFFFFFF) return 0xFFFFFFFF;
    // The text follows a length of 1, 2 or 4 bytes, depending on the column type.
    const u32 lenBytes = pDef->eType == VDB_COLTYPE_VARSTRING8    ? 1
                         : pDef->eType == VDB_COLTYPE_VARSTRING16 ? 2
                                                                  : 4;
    // The offset is compared with the area's size first, so the subtraction after it can't wrap
    // below zero. At least the length bytes must fit before they are read.
    if (!pTable->pBlobData || offset > pTable->uBlobSize || pTable->uBlobSize - offset < lenBytes)
        return 0xFFFFFFFF;
    u32 length = 0;
    // The length is stored high byte first: the two bytes 01 2C give 1 * 256 + 44 = 300.
    for (u32 i = 0; i < lenBytes; ++i)
        length = (length << 8) | pTable->pBlobData[offset + i];
    const u32 start = offset + lenBytes;
    // A length that runs past the blob area is cut to what remains there.
    return _VDbIOCRC32(pTable->pBlobData + start, std::min(length, pTable->uBlobSize - start), 0xFFFFFFFF);
}

// Continues the checksum with one table's rows; a table it cannot buffer is skipped.
static u32 _VDbTableEquivalenceCRC(const VDbTable_t* pTable, u32 uFlags, u32 crc) {
    const u32 memId = pTable->pParentDb->dbMemID;
    void* pScratch = nullptr;
    void* pArray = nullptr;
    if (VDbExtMemAlloc(memId, pTable->rowSize, &pScratch) != VDB_ERROR_NONE) return crc;
    // Sized by all row slots, deleted ones included, so it has room for a sum from each live row.
    if (VDbExtMemAlloc(memId, pTable->nextRow * u32(sizeof(u32)), &pArray) != VDB_ERROR_NONE) {
        VDbExtMemFree(memId, pScratch, pTable->rowSize);
        return crc;
    }
    u8* scratch = static_cast<u8*>(pScratch);
    u32* sums = static_cast<u32*>(pArray);
    u32 n = 0;
    for (u16 r = 0; r < pTable->nextRow; ++r) {
        if (_VDbTblRowIsDeleted(pTable, r)) continue;
        const u8* pRow = _VDbTblRow(pTable, r);
        // Works on a copy because the blob offsets are about to be overwritten. Replacing each
        // offset with its text's checksum makes rows equal when their text is equal, wherever the
        // text lies in the blob area.
        memcpy(scratch, pRow, pTable->rowSize);
        for (u32 c = 0; c < pTable->colCount; ++c) {
            const VDbColDef_t* pDef = &pTable->ColDefList[c];
            if (_VDbColIsBlob(pDef->eType))
                _VDbDataSetBitData(scratch, pDef->_offset, 32, _VDbBlobTextCRC(pTable, pDef, pRow));
        }
        // Each row's sum starts from the same seed, so it doesn't depend on the row's position or
        // on the rows before it.
        sums[n++] = _VDbIOCRC32(scratch, pTable->rowSize, 0xFFFFFFFF);
    }
    // Unless bit 0 of the flags is set, sorting makes the result independent of row order: sums 9,
    // 4 and sums 4, 9 are both fed on as 4, 9.
    if (!(uFlags & 1)) std::sort(sums, sums + n);
    for (u32 i = 0; i < n; ++i) {
        // Splitting the sum high byte first gives the same checksum on machines of either byte
        // order.
        const u8 be[4] = {u8(sums[i] >> 24), u8(sums[i] >> 16), u8(sums[i] >> 8), u8(sums[i])};
        crc = _VDbIOCRC32(be, 4, crc);
    }
    VDbExtMemFree(memId, pArray, 0);
    VDbExtMemFree(memId, pScratch, 0);
    return crc;
}

VDbErrorE VDbInfoGetDataEquivalenceCRC(u32 dbRef, const u32* pTableList, u32 uNumTables, u32 uFlags,
                                       u32* pCRC) {
    const VDbDatabase_t* pDb = _VDbFindWholeDb(dbRef);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    u32 crc = 0xFFFFFFFF;
    // The checksum runs on from table to table in list order, so two databases match when their
    // tables also come in the same order. A null pTableList takes in all tables.
    for (const VDbTable_t* t = pDb->pTables; t; t = t->pNextTable) {
        if (pTableList &&
            std::find(pTableList, pTableList + uNumTables, t->tableRef) == pTableList + uNumTables)
            continue;
        // Tables that are not persistent or have never held a row don't count. A table whose rows
        // are all deleted adds no sums either, so it leaves the checksum unchanged too.
        if (!(t->tableFlags & VDB_TBLFLAG_PERSISTENT) || t->nextRow == 0) continue;
        crc = _VDbTableEquivalenceCRC(t, uFlags, crc);
    }
    *pCRC = crc;
    return VDB_ERROR_NONE;
}

// ---------------------------------------------------------------------------
// Tables

VDbErrorE VDbTblDestroy(u32 dbRef, u32 tableRef) {
    // A zero dbRef resolves to the whole-database default here; a default pushed for this table
    // alone is not consulted.
    VDbDatabase_t* pDb = _VDbFindWholeDb(dbRef);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    VDbTable_t* pTable = _VDbTblFindTable(pDb, tableRef);
    return pTable ? _VDbTblDestroy(pTable) : VDB_ERROR_TABLENOTEXISTS;
}

VDbErrorE VDbTblEnum(u32 dbRef, u32* pTableRefs, u32* pCount) {
    const VDbDatabase_t* pDb = _VDbFindWholeDb(dbRef);
    if (!pDb) return VDB_ERROR_DBNOTEXISTS;
    if (!pCount) return VDB_ERROR_BADARGUMENT;
    // *pCount goes in as the capacity and comes out as the full number of tables. With 5 tables
    // and room for 3, three references are written and 5 is returned. A null pTableRefs just asks
    // for the number.
    const u32 capacity = *pCount;
    u32 n = 0;
    for (const VDbTable_t* t = pDb->pTables; t; t = t->pNextTable, ++n)
        if (pTableRefs && n < capacity) pTableRefs[n] = t->tableRef;
    *pCount = n;
    return VDB_ERROR_NONE;
}

VDbErrorE VDbTblColEnum(u32 dbRef, u32 tableRef, VDbColDef_t* pColDefLst, u32* pMaxItems) {
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err != VDB_ERROR_NONE) return err;
    if (!pMaxItems) return VDB_ERROR_BADARGUMENT;
    const u32 capacity = *pMaxItems;
    for (u32 c = 0; pColDefLst && c < pTable->colCount && c < capacity; ++c) {
        const VDbColDef_t& d = pTable->ColDefList[c];
        // Blob-stored strings are reported as plain VDB_COLTYPE_STRING, which keeps the storage
        // form internal. As in VDbTblEnum, the count returned is the full one, even if fewer
        // columns fitted.
        pColDefLst[c] = {_VDbColIsBlob(d.eType) ? VDB_COLTYPE_STRING : d.eType, 0xFFFFFFFF, d.ref, d.size};
    }
    *pMaxItems = pTable->colCount;
    return VDB_ERROR_NONE;
}

VDbErrorE VDbTblInfoGetMaxRows(u32 dbRef, u32 tableRef, u16* pMaxRowCount) {
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err == VDB_ERROR_NONE) *pMaxRowCount = pTable->maxRows;
    return err;
}

VDbErrorE VDbTblInfoGetPersistent(u32 dbRef, u32 tableRef, u8* bPersistent) {
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err == VDB_ERROR_NONE) *bPersistent = (pTable->tableFlags & VDB_TBLFLAG_PERSISTENT) ? 1 : 0;
    return err;
}

VDbErrorE VDbTblInfoSetPersistent(u32 dbRef, u32 tableRef, u8 bPersistent) {
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err != VDB_ERROR_NONE) return err;
    // Exactly 1 sets the flag; any other value, including 2, clears it.
    if (bPersistent == 1)
        pTable->tableFlags |= VDB_TBLFLAG_PERSISTENT;
    else
        pTable->tableFlags &= ~VDB_TBLFLAG_PERSISTENT;
    return VDB_ERROR_NONE;
}

VDbErrorE VDbIdxCreate(u32 dbRef, u32 tableRef, u32 indexRef, VDbColSort_t* pColSort,
                       const VDbExprNode_t* pFilter, u8 bUnique) {
    if (indexRef == 0 || !pColSort) return VDB_ERROR_BADARGUMENT;
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err != VDB_ERROR_NONE) return err;
    // Index references need to be unique within their table only, so just this table's indexes are
    // searched.
    for (const VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex)
        if (idx->ref == indexRef) return VDB_ERROR_INDEXEXISTS;
    // Resolves every column before anything is created. The result is written into the caller's
    // own list, which must be writable and end with VDB_LIST_END.
    for (VDbColSort_t* k = pColSort; k->colRef != VDB_LIST_END; ++k) {
        const u8 col = _VDbTblResolveColRef(pTable, k->colRef);
        if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
        k->_colIdx = col;
    }
    return _VDbIndexCreate(pTable, indexRef, pColSort, pFilter, bUnique, nullptr);
}

// ---------------------------------------------------------------------------
// Searches for the public calls

// A search from the pool, prepared; errors go into the return record.
static VDbErrorE _VDbApiSearch(u32 dbRef, const VDbJoinExpr_t* pJoins, const VDbExprNode_t* pFilter,
                               VDbQrySearch_t** ppSearch, VDbReturn_t* pRet) {
    void* pBlock = nullptr;
    if (__VDbMemPoolAlloc(&_vDbQrySearchMem, &pBlock) != VDB_ERROR_NONE)
        return _VDbFail(pRet, VDB_ERROR_NOMEM);
    VDbQrySearch_t* s = static_cast<VDbQrySearch_t*>(pBlock);
    // If preparing fails, the block goes back to the pool here and *ppSearch is left alone.
    // Callers therefore free the search only after success.
    const VDbErrorE err = _VDbQryPrepSearch(dbRef, pJoins, pFilter, s);
    if (err != VDB_ERROR_NONE) {
        __VDbMemPoolFree(&_vDbQrySearchMem, s);
        return _VDbFail(pRet, err);
    }
    *ppSearch = s;
    return VDB_ERROR_NONE;
}

static void _VDbApiFreeSearch(VDbQrySearch_t* s) {
    // What the search holds is released before its block returns to the pool, where it may be
    // handed out again.
    _VDbQryPrepFree(s);
    __VDbMemPoolFree(&_vDbQrySearchMem, s);
}

VDbErrorE VDbTblGetCount(u32 dbRef, u32 tableRef, const VDbExprNode_t* pFilter, u16* pRowCount) {
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err != VDB_ERROR_NONE) return err;
    // Without a filter no search is needed. nextRow counts the slots used so far, deleted rows
    // included, so 10 slots with 3 deleted give 7.
    if (!pFilter) {
        *pRowCount = u16(pTable->nextRow - pTable->deleteCount);
        return VDB_ERROR_NONE;
    }
    const VDbJoinExpr_t joins[2] = {{tableRef, VDB_JOINTYPE_INNER, nullptr},
                                    {VDB_LIST_END, VDB_JOINTYPE_INVALID, nullptr}};
    VDbReturn_t ret;
    VDbQrySearch_t* s = nullptr;
    // Passes the reference of the database already found, not the caller's, which may be 0. The
    // search thus stays with the database that the table's default chose.
    err = _VDbApiSearch(pDb->dbRef, joins, pFilter, &s, &ret);
    if (err != VDB_ERROR_NONE) return err;
    u32 count = 0;
    if (_VDbQryPrepSimple(s, nullptr, 0) == VDB_ERROR_NONE)
        for (VDbErrorE r = _VDbQrySyncStart(s, 0); r == VDB_ERROR_NONE; r = _VDbQrySyncSkip(s, 0))
            ++count;
    _VDbApiFreeSearch(s);
    *pRowCount = u16(count);
    return VDB_ERROR_NONE;
}

// ---------------------------------------------------------------------------
// Rows

VDbErrorE VDbInsertRow(u32 dbRef, u32 tableRef, VDbColLiteral_t* pColLitLst, VDbReturn_t* pDbRet,
                       VDbCallback_t pCallback) {
    VDbReturn_t local;
    pDbRet = _VDbApiRet(pDbRet, pCallback, &local);
    if (!pDbRet) return VDB_ERROR_BADARGUMENT;
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err != VDB_ERROR_NONE) return _VDbFail(pDbRet, err);
    // All columns are resolved before the insert, so an unknown one fails the call with the table
    // untouched. The list must not be null and must end with VDB_LIST_END.
    for (VDbColLiteral_t* l = pColLitLst; l->colRef != VDB_LIST_END; ++l) {
        l->_colIdx = _VDbTblResolveColRef(pTable, l->colRef);
        if (l->_colIdx == VDB_COLIDX_NOTFOUND) return _VDbFail(pDbRet, VDB_ERROR_COLNOTEXISTS);
    }
    return _VDbTblInsertRow(pTable, pColLitLst, pDbRet);
}

VDbErrorE VDbTblRowCopyTrig(u32 dbRef, u32 tableRef, u32 destDb, u32 destTbl, VDbReturn_t* pDbRet,
                            VDbCallback_t pCallback) {
    VDbReturn_t local;
    pDbRet = _VDbApiRet(pDbRet, pCallback, &local);
    if (!pDbRet) return VDB_ERROR_BADARGUMENT;
    VDbDatabase_t* pDb;
    VDbTable_t* pSrc;
    VDbTable_t* pDest;
    VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pSrc);
    // pDb is overwritten by the second look-up, which does no harm since only the two tables are
    // used afterwards. Either reference may be 0 and then follows its own table's default.
    if (err == VDB_ERROR_NONE) err = _VDbTblFindDbTable(destDb, destTbl, &pDb, &pDest);
    if (err != VDB_ERROR_NONE) return _VDbFail(pDbRet, err);
    return _VDbTblRowCopyTrig(pSrc, pDest, pDbRet);
}

VDbErrorE VDbQryRowCopyTrig(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                            VDbColLiteral_t* pSrcLits, u32 destDb, u32 destTbl, VDbReturn_t* pRet,
                            VDbCallback_t pCallback) {
    VDbReturn_t local;
    pRet = _VDbApiRet(pRet, pCallback, &local);
    if (!pRet) return VDB_ERROR_BADARGUMENT;
    VDbDatabase_t* pDb;
    VDbTable_t* pDest;
    // The destination is checked before the search is built, so this failure has nothing to
    // release.
    VDbErrorE err = _VDbTblFindDbTable(destDb, destTbl, &pDb, &pDest);
    if (err != VDB_ERROR_NONE) return _VDbFail(pRet, err);
    VDbQrySearch_t* s = nullptr;
    err = _VDbApiSearch(dbRef, pJoinList, pFilter, &s, pRet);
    // _VDbApiSearch has already filled the return record and given back its block, so the error
    // can be returned as it is.
    if (err != VDB_ERROR_NONE) return err;
    err = _VDbQryRowCopyTrig(dbRef, s, pSrcLits, pDest, pRet);
    _VDbApiFreeSearch(s);
    return err;
}

VDbErrorE VDbQryDeleteRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                          VDbReturn_t* pDbRet, VDbCallback_t pCallback) {
    VDbReturn_t local;
    pDbRet = _VDbApiRet(pDbRet, pCallback, &local);
    if (!pDbRet) return VDB_ERROR_BADARGUMENT;
    VDbQrySearch_t* s = nullptr;
    VDbErrorE err = _VDbApiSearch(dbRef, pJoinList, pFilter, &s, pDbRet);
    if (err != VDB_ERROR_NONE) return err;
    err = _VDbQryDeleteRow(dbRef, s, pDbRet);
    _VDbApiFreeSearch(s);
    // Finding no row to delete counts as success. Both the return value and the record are changed
    // so that they agree.
    if (err == VDB_ERROR_NOROWRESOLVE) err = pDbRet->eError = VDB_ERROR_NONE;
    return err;
}

VDbErrorE VDbQryGetSingleRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                             VDbColLiteral_t* pColLitLst) {
    VDbReturn_t ret;
    VDbQrySearch_t* s = nullptr;
    VDbErrorE err = _VDbApiSearch(dbRef, pJoinList, pFilter, &s, &ret);
    if (err != VDB_ERROR_NONE) return err;
    err = _VDbQryPlan(s);
    if (err == VDB_ERROR_NONE) {
        err = _VDbQrySyncStart(s, 0);
        // The synchronised tables may yield row combinations that the filter still rejects. Each
        // step moves on from the last table of the join, index 2 for three tables, until one
        // passes or the rows run out.
        while (err == VDB_ERROR_NONE && !_VDbQryFilterPasses(s))
            err = _VDbQrySyncSkip(s, s->tblCount - 1);
    }
    // The caller's literals are prepared and filled only once a row has been found. If none is,
    // they stay as they were and the search's error is returned.
    if (err == VDB_ERROR_NONE) err = _VDbQryPrepColLits(s, pColLitLst);
    if (err == VDB_ERROR_NONE) _VDbQryFillToColLits(s, pColLitLst);
    _VDbApiFreeSearch(s);
    return err;
}

VDbErrorE VDbQrySetRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                       VDbColLiteral_t* pColLitLst, VDbReturn_t* pDbRet, VDbCallback_t pCallback) {
    VDbReturn_t local;
    pDbRet = _VDbApiRet(pDbRet, pCallback, &local);
    if (!pDbRet) return VDB_ERROR_BADARGUMENT;
    VDbQrySearch_t* s = nullptr;
    VDbErrorE err = _VDbApiSearch(dbRef, pJoinList, pFilter, &s, pDbRet);
    if (err != VDB_ERROR_NONE) return err;
    err = _VDbQrySetRow(dbRef, s, pColLitLst, 0, pDbRet);
    _VDbApiFreeSearch(s);
    return err;
}

VDbErrorE VDbQryColStats(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                         VDbTableColRef_t tblColRef, VDbColStats_t* pColStats, VDbReturn_t* pRet) {
    VDbReturn_t local;
    // There is no callback here, so a missing return record can simply be replaced by the local
    // one.
    return _VDbQryColStats(dbRef, pJoinList, pFilter, tblColRef, pColStats, pRet ? pRet : &local);
}

// ---------------------------------------------------------------------------
// Queries

VDbErrorE _VDbQrySelect(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                        VDbColSort_t* pColSort, u32* pQryRef, VDbReturn_t* pRet) {
    VDbReturn_t local;
    if (!pRet) pRet = &local;
    if (!pQryRef) return _VDbFail(pRet, VDB_ERROR_BADARGUMENT);
    // The smallest reference no open query holds.
    bool used[VDB_QRY_MAX_REF + 1] = {};
    // Marks the references in use by number. The bound check keeps a larger reference from writing
    // outside the array.
    for (const VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
        if (q->ref <= VDB_QRY_MAX_REF) used[q->ref] = true;
    // Counting starts at 1 because 0 stands for no query. With 1, 2 and 4 taken, the new query
    // gets 3.
    u32 ref = 1;
    while (ref <= VDB_QRY_MAX_REF && used[ref])
        ++ref;
    if (ref > VDB_QRY_MAX_REF) {
        *pQryRef = 0;
        return _VDbFail(pRet, VDB_ERROR_QUERYNOTEXISTS);
    }
    // VDB_ERROR_NOROWRESOLVE still hands out the reference: the query exists but has no rows, and
    // the caller has to destroy it. Any other error sets the reference to 0.
    const VDbErrorE err = _VDbQryCreate(dbRef, pJoinList, pFilter, pColSort, ref, pRet);
    *pQryRef = (err == VDB_ERROR_NONE || err == VDB_ERROR_NOROWRESOLVE) ? ref : 0;
    return err;
}

VDbErrorE VDbQryDestroy(u32 qryRef) {
    // Accepts the 0 that a failed _VDbQrySelect leaves behind, so callers can clean up without
    // testing it.
    if (qryRef == 0) return VDB_ERROR_NONE;
    VDbQuery_t* q = _VDbQryFind(qryRef);
    if (!q) return VDB_ERROR_QUERYNOTEXISTS;
    // A query can't go while its database is busy; the caller gets VDB_ERROR_LOCKED and the query
    // stays open.
    if (q->pParentDb->uDbState == VDB_DBSTATE_BUSY) return VDB_ERROR_LOCKED;
    return _VDbQryDestroy(q);
}

VDbErrorE VDbQryRetrieve(u32 qryRef, VDbSeekE eSeek, s32 iSeekOffset, VDbColLiteral_t* pColLitLst) {
    VDbQuery_t* q = _VDbQryFind(qryRef);
    if (!q) return VDB_ERROR_QUERYNOTEXISTS;
    // Reading is refused while the database is busy, just as destroying is.
    if (q->pParentDb->uDbState == VDB_DBSTATE_BUSY) return VDB_ERROR_LOCKED;
    return _VDbQryRetrieve(q, eSeek, iSeekOffset, pColLitLst);
}

VDbErrorE VDbQryCreateTbl(u32 dbRef, u32 tableRef, u32 qryRef, const u64* pTblColRefLst,
                          VDbReturn_t* pDbRet) {
    VDbReturn_t local;
    if (!pDbRet) pDbRet = &local;
    VDbQuery_t* q = _VDbQryFind(qryRef);
    if (!q) return _VDbFail(pDbRet, VDB_ERROR_QUERYNOTEXISTS);
    VDbDatabase_t* pDb;
    VDbTable_t* pTable;
    // Here a missing table is the wanted outcome, so VDB_ERROR_TABLENOTEXISTS is let through with
    // pDb set. A missing database ends the call, and a table that is found means the reference is
    // taken.
    const VDbErrorE err = _VDbTblFindDbTable(dbRef, tableRef, &pDb, &pTable);
    if (err == VDB_ERROR_DBNOTEXISTS) return _VDbFail(pDbRet, err);
    if (pTable) return _VDbFail(pDbRet, VDB_ERROR_TABLEEXISTS);
    if (!pTblColRefLst) return _VDbFail(pDbRet, VDB_ERROR_BADARGUMENT);
    return _VDbQryCreateTbl(pDb, tableRef, q, pTblColRefLst, pDbRet);
}

VDbErrorE VDbUtilFillTableColRefsForTableColLits(const VDbColLiteral_t* pColLits, u64* pTblColRefs) {
    for (u32 i = 0;; ++i) {
        // Packs the table into the high 32 bits and the column into the low 32: table 2, column 5
        // becomes 0x0000000200000005. The end marker is packed as well before the loop stops, so
        // pTblColRefs needs one slot more than there are columns.
        pTblColRefs[i] = (u64(pColLits[i].tableRef) << 32) | pColLits[i].colRef;
        if (pColLits[i].colRef == VDB_LIST_END) return VDB_ERROR_NONE;
    }
}
