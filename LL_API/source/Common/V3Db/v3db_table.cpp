// Tables: column placement, row slots and the deleted-row list, insertion,
// deletion, capacity and the table-to-table copy.
#include <cstring>

#include "v3db_bitsP.h"
#include "VDbExt.h"

// Holds each table's rows in one block of equal-sized slots, with columns at bit offsets and a
// delete flag in the slot's last bit. Creation checks the column definitions, sizes the slot and
// places the columns. Insert and copy share one path: grow an on-demand table, take a slot, fill
// it, add it to the indexes, and give the slot back if an index refuses it. Both hold the busy
// flag meanwhile and call the triggers only after dropping it. Slots below nextRow are live or on
// the deleted-row list, which is used up before a fresh slot is taken.
u32 _VDbTblRowSizeForBits(u64 sumBits) {
    if (sumBits < 16) sumBits = 16;
    // Rounds up to whole 32-bit words and leaves at least one bit over for the delete flag: 31
    // bits give 4 bytes, 32 bits give 8. The smallest row is 4 bytes, so the two link bytes of a
    // deleted row never reach the flag in its last bit.
    const u64 size = 4 * (sumBits / 32 + 1);
    return size > 0x1FFFFFFF ? 0 : u32(size); // 0: the delete flag's bit offset would not fit
}

// Text and binary sizes are in bits and must be whole bytes; a size of 0 passes. Floats and the
// three variable string types take exactly 32 bits in the row.
bool _VDbTblCheckColDef(const VDbColDef_t* pDef) {
    switch (pDef->eType) {
    case VDB_COLTYPE_STRING:
    case VDB_COLTYPE_BINARY:
        return pDef->size % 8 == 0;
    case VDB_COLTYPE_INT:
    case VDB_COLTYPE_UINT:
        return pDef->size >= 1 && pDef->size <= 32;
    case VDB_COLTYPE_FLOAT:
    case VDB_COLTYPE_VARSTRING8:
    case VDB_COLTYPE_VARSTRING16:
    case VDB_COLTYPE_VARSTRING32:
        return pDef->size == 32;
    default:
        return false;
    }
}

VDbTable_t* _VDbTblFindTable(VDbDatabase_t* pDb, u32 tableRef) {
    for (VDbTable_t* t = pDb->pTables; t; t = t->pNextTable)
        if (t->tableRef == tableRef) return t;
    return nullptr;
}

// Small numbers are column positions and anything larger is a column reference, found by binary
// search. The search relies on the ascending order that _VDbTblFillColHeader leaves in ColDefList.
u8 _VDbTblResolveColRef(const VDbTable_t* pTable, u32 ref) {
    if (ref <= VDB_MAX_COLREF_POSITION) return ref < pTable->colCount ? u8(ref) : u8(VDB_COLIDX_NOTFOUND);
    // A first column with reference 65535 is left out of the search, so it can be reached only by
    // its position.
    s32 lo = (pTable->colCount > 0 && pTable->ColDefList[0].ref == 65535) ? 1 : 0;
    s32 hi = s32(pTable->colCount) - 1;
    while (lo <= hi) {
        const s32 mid = (lo + hi) / 2;
        const u32 r = pTable->ColDefList[mid].ref;
        if (r == ref) return u8(mid);
        if (r < ref)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return VDB_COLIDX_NOTFOUND;
}

void _VDbTblFillColHeader(VDbTable_t* pTable, const VDbColDef_t* pColDefs) {
    VDbColDef_t* defs = pTable->ColDefList;
    const u32 n = pTable->colCount;
    // Stable insertion sort by reference.
    for (u32 i = 0; i < n; ++i) {
        // The definition is copied out before anything moves, so shifting entries up cannot
        // overwrite the one being placed.
        VDbColDef_t d = pColDefs[i];
        u32 j = i;
        for (; j > 0 && defs[j - 1].ref > d.ref; --j)
            defs[j] = defs[j - 1];
        defs[j] = d;
    }
    // 32-bit columns first, then 16-bit ones, then the other whole bytes,
    // then everything else packed bit by bit.
    u32 offset = 0;
    // Four passes over the sorted list, one per size group, so offsets follow size while the list
    // stays in reference order. Sizes 1, 32, 8 and 16 get offsets 56, 0, 48 and 32. Groups 0 to 2
    // hold only whole bytes, which keeps every text column on a byte boundary; the whole-row copy
    // depends on that.
    for (u32 group = 0; group < 4; ++group) {
        for (u32 i = 0; i < n; ++i) {
            const u32 size = defs[i].size;
            const u32 g = size == 32 ? 0 : size == 16 ? 1 : size % 8 == 0 ? 2 : 3;
            if (g != group) continue;
            defs[i]._offset = offset;
            offset += size;
        }
    }
}

// The column list must end with a VDB_LIST_END reference. All checks run before the first
// allocation, and the table is linked into the database last, so a failed call leaves no trace
// there.
VDbErrorE _VDbTblCreate(VDbDatabase_t* pDb, u32 tableRef, const VDbColDef_t* pColDefs, u16 maxRows,
                        u8 /*flags*/, VDbTable_t** ppTable) {
    u32 count = 0;
    u64 sumBits = 0;
    for (; pColDefs[count].ref != VDB_LIST_END; ++count) {
        if (count == VDB_MAX_COLUMNS) return VDB_ERROR_EXCEEDED;
        // Low references are refused because _VDbTblResolveColRef reads small numbers as
        // positions.
        if (pColDefs[count].ref < 255 || !_VDbTblCheckColDef(&pColDefs[count])) return VDB_ERROR_BADARGUMENT;
        sumBits += pColDefs[count].size;
    }
    const u32 rowSize = _VDbTblRowSizeForBits(sumBits);
    if (rowSize == 0) return VDB_ERROR_BADARGUMENT;
    // Checked in 64 bits, so the 32-bit product passed to the allocator below cannot wrap.
    if (u64(rowSize) * maxRows > 0xFFFFFFFFull) return VDB_ERROR_NOMEM;

    void* pMem = nullptr;
    if (VDbExtMemAlloc(pDb->dbMemID, u32(_VDbTblRecordSize(count)), &pMem) != VDB_ERROR_NONE)
        return VDB_ERROR_NOMEM;
    VDbTable_t* pTable = static_cast<VDbTable_t*>(pMem);
    memset(pTable, 0, _VDbTblRecordSize(count));
    pTable->rowSize = rowSize;
    pTable->maxRows = pTable->maxRowSave = maxRows;
    pTable->rowDeleted = VDB_ROW_NONE;
    pTable->colCount = u8(count);
    // Bit 0 is the top bit of byte 0, so this is the lowest bit of the row's last byte: bit 63 for
    // an 8-byte row.
    pTable->delFlagOffset = rowSize * 8 - 1;
    pTable->pParentDb = pDb;
    pTable->tableRef = tableRef;
    pTable->tableFlags = VDB_TBLFLAG_PERSISTENT;
    if (maxRows > 0) {
        if (VDbExtMemAlloc(pDb->dbMemID, rowSize * maxRows, &pMem) != VDB_ERROR_NONE) {
            VDbExtMemFree(pDb->dbMemID, pTable, 0);
            return VDB_ERROR_NOMEM;
        }
        pTable->pRowData = static_cast<u8*>(pMem);
        memset(pTable->pRowData, 0, size_t(rowSize) * maxRows);
    }
    _VDbTblFillColHeader(pTable, pColDefs);
    // Appends at the tail. If two tables shared a reference, _VDbTblFindTable would return the
    // older one.
    VDbTable_t** ppLink = &pDb->pTables;
    while (*ppLink)
        ppLink = &(*ppLink)->pNextTable;
    *ppLink = pTable;
    if (ppTable) *ppTable = pTable;
    return VDB_ERROR_NONE;
}

// Looks through the global query list. A query can hold the table directly, through an index on
// it, or as one of the tables of a query index's search, so each kind is followed to its table.
static bool _VDbTblUsedByQuery(const VDbTable_t* pTable) {
    for (const VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        switch (q->qryType) {
        case VDB_QRYTYPE_TABLE:
            if (q->obj.pTable == pTable) return true;
            break;
        case VDB_QRYTYPE_INDEX:
        case VDB_QRYTYPE_TINDEX:
            if (q->obj.pIndex->pTable == pTable) return true;
            break;
        case VDB_QRYTYPE_QINDEX: {
            const VDbQrySearch_t* s = q->obj.pQIdx->searchData;
            for (u32 t = 0; t < s->tblCount; ++t)
                if (s->pTables[t] == pTable) return true;
            break;
        }
        }
    }
    return false;
}

// Refuses while a query still refers to the table, since that query would be left with a dangling
// pointer. If an index cannot be destroyed the call stops there, with the table still linked and
// its rows intact but the indexes before it already gone.
VDbErrorE _VDbTblDestroy(VDbTable_t* pTable) {
    if (_VDbTblUsedByQuery(pTable)) return VDB_ERROR_QUERYEXISTS;
    // Takes the head each time, so the loop ends only because destroying an index unlinks it from
    // the table.
    while (pTable->pIndexes) {
        VDbErrorE err = _VDbIndexDestroy(pTable->pIndexes);
        if (err != VDB_ERROR_NONE) return err;
    }
    const u32 memId = pTable->pParentDb->dbMemID;
    if (pTable->pOldTriggerData) VDbExtMemFree(memId, pTable->pOldTriggerData, 0);
    if (pTable->pNewTriggerData) VDbExtMemFree(memId, pTable->pNewTriggerData, 0);
    // Walks the links rather than the tables, so removing the first table needs no special case.
    for (VDbTable_t** pp = &pTable->pParentDb->pTables; *pp; pp = &(*pp)->pNextTable) {
        if (*pp == pTable) {
            *pp = pTable->pNextTable;
            break;
        }
    }
    if (pTable->maxRows > 0) VDbExtMemFree(memId, pTable->pRowData, 0);
    if ((pTable->tableFlags & VDB_TBLFLAG_BLOB) && pTable->pBlobData)
        VDbExtMemFree(memId, pTable->pBlobData, 0);
    VDbExtMemFree(memId, pTable, 0);
    return VDB_ERROR_NONE;
}

bool _VDbTblRowIsDeleted(const VDbTable_t* pTable, u16 row) {
    return _VDbBitsTest(_VDbTblRow(pTable, row), pTable->delFlagOffset);
}

// Valid only for a deleted row: its first two bytes hold the next deleted row, high byte first. In
// a live row the same bytes are column data.
static u16 _VDbTblNextDeleted(const VDbTable_t* pTable, u16 row) {
    const u8* p = _VDbTblRow(pTable, row);
    return u16((p[0] << 8) | p[1]);
}

// Marks a row deleted and makes it the head of the deleted-row list.
static void _VDbTblPushDeleted(VDbTable_t* pTable, u16 row) {
    u8* p = _VDbTblRow(pTable, row);
    _VDbBitsPut(p, pTable->delFlagOffset, true);
    // The link overwrites the first two bytes of column data, so whatever needs the old values
    // must read them before this. The row must not be on the list already, or it would be counted
    // twice and could link to itself.
    p[0] = u8(pTable->rowDeleted >> 8);
    p[1] = u8(pTable->rowDeleted);
    pTable->rowDeleted = row;
    pTable->deleteCount++;
}

// Reuses the most recently deleted row first, then the next unused slot. The slot is not cleared:
// a reused one still carries its delete flag and link bytes, so the caller must overwrite the
// whole row. Keep pbFromDeleted, as _VDbTblGiveRowBack needs it.
VDbErrorE _VDbTblTakeRow(VDbTable_t* pTable, u16* pRow, u8* pbFromDeleted) {
    if (pTable->deleteCount > 0) {
        const u16 row = pTable->rowDeleted;
        // The list may come from a file: never follow it off the used rows.
        if (row >= pTable->nextRow || row >= pTable->maxRows) return VDB_ERROR_MAXROWSEXCEEDED;
        pTable->rowDeleted = _VDbTblNextDeleted(pTable, row);
        pTable->deleteCount--;
        *pRow = row;
        *pbFromDeleted = 1;
        return VDB_ERROR_NONE;
    }
    if (pTable->nextRow < pTable->maxRows) {
        *pRow = pTable->nextRow++;
        *pbFromDeleted = 0;
        return VDB_ERROR_NONE;
    }
    return VDB_ERROR_MAXROWSEXCEEDED;
}

// Undoes the latest _VDbTblTakeRow, with no other take or delete in between. A reused row goes
// back to the head of the list, which restores the old order; a fresh row is returned by stepping
// nextRow back, which is right only while it is the last one used.
void _VDbTblGiveRowBack(VDbTable_t* pTable, u16 row, u8 bFromDeleted) {
    if (bFromDeleted) {
        memset(_VDbTblRow(pTable, row), 0, pTable->rowSize);
        _VDbTblPushDeleted(pTable, row);
    } else {
        pTable->nextRow--;
    }
}

// All or nothing: the row ends up in every index or in none. The undo visits all indexes,
// including the one that failed and those not yet reached, so it also asks for deletion where the
// row was never added.
VDbErrorE _VDbTblAddRowToIndexes(VDbTable_t* pTable, u16 row) {
    for (VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex) {
        const VDbErrorE err = _VDbIndexRowAdd(idx, row);
        if (err != VDB_ERROR_NONE) {
            for (VDbIndex_t* undo = pTable->pIndexes; undo; undo = undo->pNextIndex)
                _VDbIndexRowDelete(undo, row);
            return err;
        }
    }
    return VDB_ERROR_NONE;
}

// On-demand tables get their rows at the first insert; a failure shows as
// no free row.
static void _VDbTblGrowOnDemand(VDbTable_t* pTable) {
    if ((pTable->tableFlags & VDB_TBLFLAG_ONDEMAND) && pTable->maxRows == 0)
        _VDbTblRowGrow(pTable, pTable->maxRowSave);
}

// A query index may list the same table more than once, as in a self-join; the break rebuilds it
// once per query.
static void _VDbTblRebuildQueryIndexes(const VDbTable_t* pTable) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        if (q->qryType != VDB_QRYTYPE_QINDEX) continue;
        const VDbQrySearch_t* s = q->obj.pQIdx->searchData;
        for (u32 t = 0; t < s->tblCount; ++t) {
            if (s->pTables[t] == pTable) {
                _VDbQryRebuildQIdx(q->obj.pQIdx, &q->cur.pNode);
                break;
            }
        }
    }
}

// The literals must end with VDB_LIST_END and have _colIdx already resolved. Columns without a
// literal stay zero. pDbRet may be null.
VDbErrorE _VDbTblInsertRow(VDbTable_t* pTable, VDbColLiteral_t* pColLits, VDbReturn_t* pDbRet) {
    if (pTable->tableFlags & VDB_TBLFLAG_BLOB) return VDB_ERROR_INVALID;
    VDbReturn_t local;
    if (!pDbRet) pDbRet = &local;
    pDbRet->rowsAffected = 0;
    pDbRet->eErrorSecondary = VDB_ERROR_NONE;
    _VDbQryClearModFlags();
    if (pTable->tableFlags & VDB_TBLFLAG_BUSY) {
        pDbRet->eError = VDB_ERROR_INUSE;
        return VDB_ERROR_INUSE;
    }
    // Marks the table as being changed, so a nested insert into it, or a copy that has it as
    // destination, gets VDB_ERROR_INUSE instead of changing rows half way through this one.
    pTable->tableFlags |= VDB_TBLFLAG_BUSY;
    _VDbTblGrowOnDemand(pTable);

    u16 row = 0;
    u8 fromDeleted = 0;
    VDbErrorE err = _VDbTblTakeRow(pTable, &row, &fromDeleted);
    if (err == VDB_ERROR_NONE) {
        u8* p = _VDbTblRow(pTable, row);
        // Clears the delete flag and link bytes of a reused row as well as old column data.
        memset(p, 0, pTable->rowSize);
        for (const VDbColLiteral_t* lit = pColLits; lit->colRef != VDB_LIST_END; ++lit)
            _VDbTblWriteCol(pTable, lit->_colIdx, p, lit);
        err = _VDbTblAddRowToIndexes(pTable, row);
        if (err == VDB_ERROR_NONE) {
            _VDbTblRebuildQueryIndexes(pTable);
            pTable->tableFlags |= VDB_TBLFLAG_MODIFIED;
        } else {
            _VDbTblGiveRowBack(pTable, row, fromDeleted);
        }
    }
    pTable->tableFlags &= ~VDB_TBLFLAG_BUSY;
    if (err != VDB_ERROR_NONE) {
        pDbRet->eError = err;
        return err;
    }
    // Runs after the busy flag is dropped, so a trigger may itself change this table.
    _VDbQryCallTriggers();
    pDbRet->rowsAffected = 1;
    pDbRet->eError = VDB_ERROR_NONE;
    return VDB_ERROR_NONE;
}

// Does not take the row out of the indexes one by one; that is left to the caller. When the last
// live row of an on-demand table goes, say the third of three used, the row memory is freed, so
// row pointers held across this call may be stale.
void _VDbTblDeleteSingleRow(VDbTable_t* pTable, u16 row) {
    _VDbTblPushDeleted(pTable, row);
    pTable->tableFlags |= VDB_TBLFLAG_MODIFIED;
    if ((pTable->tableFlags & VDB_TBLFLAG_ONDEMAND) && pTable->deleteCount >= pTable->nextRow)
        _VDbTblRowTruncate(pTable);
}

// Drops all rows and their memory but keeps maxRowSave, which is how an on-demand table knows what
// capacity to take at its next insert.
VDbErrorE _VDbTblRowTruncate(VDbTable_t* pTable) {
    if (pTable->tableFlags & VDB_TBLFLAG_BLOB) return VDB_ERROR_INVALID;
    for (VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex)
        _VDbIndexZap(idx);
    if (pTable->maxRows > 0) VDbExtMemFree(pTable->pParentDb->dbMemID, pTable->pRowData, 0);
    pTable->pRowData = nullptr;
    pTable->maxRows = 0;
    pTable->nextRow = 0;
    pTable->deleteCount = 0;
    pTable->rowDeleted = VDB_ROW_NONE;
    return VDB_ERROR_NONE;
}

// Asking for zero rows or for no more than the present capacity succeeds and changes nothing.
// Growing can move the row block, so row pointers must be fetched again afterwards. The table's
// fields change only once the memory has been obtained.
VDbErrorE _VDbTblRowGrow(VDbTable_t* pTable, u16 newCapacity) {
    if (pTable->tableFlags & VDB_TBLFLAG_BLOB) return VDB_ERROR_INVALID;
    if (newCapacity == 0) return VDB_ERROR_NONE;
    const u32 memId = pTable->pParentDb->dbMemID;
    const u64 bytes = u64(pTable->rowSize) * newCapacity;
    if (bytes > 0xFFFFFFFFull) return VDB_ERROR_NOMEM;
    void* pMem = nullptr;
    VDbErrorE err;
    if (pTable->maxRows == 0)
        err = VDbExtMemAlloc(memId, u32(bytes), &pMem);
    else if (newCapacity <= pTable->maxRows)
        return VDB_ERROR_NONE; // a table is never made smaller
    else
        err = VDbExtMemRealloc(memId, pTable->pRowData, pTable->rowSize * pTable->maxRows, u32(bytes), &pMem);
    if (err != VDB_ERROR_NONE) return err;
    // The new slots hold what the heap held before, and a save writes every
    // slot: they start as zeros.
    const u64 kept = u64(pTable->rowSize) * pTable->maxRows;
    // With 8-byte rows growing from 10 to 15, the first 80 bytes are kept and the next 40 are
    // cleared.
    memset(static_cast<u8*>(pMem) + kept, 0, size_t(bytes - kept));
    pTable->pRowData = static_cast<u8*>(pMem);
    pTable->maxRows = pTable->maxRowSave = newCapacity;
    return VDB_ERROR_NONE;
}

// pColLits needs room for colCount + 1 entries, the last being the end marker.
void _VDbTblGetFullRow(const VDbTable_t* pTable, u16 row, VDbColLiteral_t* pColLits) {
    const u8* p = _VDbTblRow(pTable, row);
    for (u32 i = 0; i < pTable->colCount; ++i) {
        _VDbTblReadCol(pTable, i, p, &pColLits[i], 1);
        pColLits[i].colRef = pTable->ColDefList[i].ref;
    }
    pColLits[pTable->colCount].colRef = VDB_LIST_END;
}

static bool _VDbColIsText(VDbColTypeE t) {
    return _VDbColIsPointer(t) || _VDbColIsBlob(t);
}

// Bytes a scratch buffer needs to carry the source column's values into the
// destination column, terminator included.
static u32 _VDbTblCopyScratchSize(const VDbTable_t* pSrc, const VDbColDef_t* pSrcDef,
                                  const VDbColDef_t* pDstDef, u16 srcRows) {
    // Takes the larger of the two columns' sizes: a 10-byte source and a 20-byte destination need
    // 21 bytes with the terminator. A blob column has no fixed length, so the longest value among
    // the live source rows counts instead.
    u32 need = _VDbColIsPointer(pDstDef->eType) ? pDstDef->size / 8 : 0;
    if (_VDbColIsPointer(pSrcDef->eType)) {
        if (pSrcDef->size / 8 > need) need = pSrcDef->size / 8;
    } else {
        for (u16 r = 0; r < srcRows; ++r) {
            if (_VDbTblRowIsDeleted(pSrc, r)) continue;
            const u32 len = _VDbBlobGetLength(pSrc, pSrcDef, _VDbTblRow(pSrc, r));
            if (len > need) need = len;
        }
    }
    return need + 1;
}

// Copying between tables of one layout moves whole rows: each source row
// masked to the bits of the columns, then every text cut after its first
// zero byte, which is what reading and writing column by column leaves
// (blob columns are not written, so they stay out of the mask).
enum : u32 { VDB_COPY_WHOLE_MAX_BYTES = 512 };

// Worked out once per copy and then applied to each row. Only the first rowSize bytes of mask and
// the first textCount entries of the two arrays are filled in.
struct _VDbTblCopyPlan_t {
    u32 words; // 0: copy column by column
    u32 textCount;
    u8 mask[VDB_COPY_WHOLE_MAX_BYTES];
    u16 textByte[VDB_MAX_COLUMNS];
    u16 textBytes[VDB_MAX_COLUMNS];
};

// Succeeds only if both tables have the same row size and matching types, sizes and offsets,
// column by column. words stays 0 until every check has passed, and that is what the caller tests,
// not the return value.
static bool _VDbTblPlanWholeRows(const VDbTable_t* pSrc, const VDbTable_t* pDest, const u8* map,
                                 _VDbTblCopyPlan_t* pPlan) {
    pPlan->words = 0;
    pPlan->textCount = 0;
    const u32 rowSize = pDest->rowSize;
    if (pSrc->rowSize != rowSize || pSrc->colCount != pDest->colCount || rowSize > VDB_COPY_WHOLE_MAX_BYTES ||
        rowSize % 4 != 0)
        return false;
    memset(pPlan->mask, 0, rowSize);
    for (u32 c = 0; c < pDest->colCount; ++c) {
        const VDbColDef_t& d = pDest->ColDefList[c];
        const VDbColDef_t& sd = pSrc->ColDefList[c];
        if (map[c] != c || sd.eType != d.eType || sd.size != d.size || sd._offset != d._offset) return false;
        if (_VDbColIsBlob(d.eType)) continue;
        // Must come before the loop below, because it keeps the mask index within rowSize and so
        // within the array.
        if (u64(d._offset) + d.size > u64(rowSize) * 8) return false;
        for (u32 b = d._offset; b < d._offset + d.size; ++b) {
            u8& m = pPlan->mask[b >> 3];
            const u8 bit = u8(0x80u >> (b & 7));
            // Refusing the delete flag's bit also keeps it out of the mask, so a copied row comes
            // out as not deleted.
            if ((m & bit) || b == pDest->delFlagOffset) return false; // columns overlap
            m |= bit;
        }
        // Only strings are cut at a zero byte; binary columns may hold zeros in the middle and are
        // copied in full.
        if (d.eType == VDB_COLTYPE_STRING && d.size >= 8) {
            pPlan->textByte[pPlan->textCount] = u16(d._offset / 8);
            pPlan->textBytes[pPlan->textCount++] = u16(d.size / 8);
        }
    }
    pPlan->words = rowSize / 4;
    return true;
}

static void _VDbTblCopyWholeRow(const _VDbTblCopyPlan_t* pPlan, const u8* pFrom, u8* pTo) {
    u32 w = 0;
    // Eight bytes at a time, with one 4-byte word left when the count is odd: a 12-byte row takes
    // one round here and one step below. memcpy spares the rows any alignment demand, and since
    // row and mask are loaded alike, byte order does not matter.
    for (; w + 2 <= pPlan->words; w += 2) {
        u64 v, m;
        memcpy(&v, pFrom + 4 * w, 8);
        memcpy(&m, pPlan->mask + 4 * w, 8);
        v &= m;
        memcpy(pTo + 4 * w, &v, 8);
    }
    if (w < pPlan->words) {
        u32 v, m;
        memcpy(&v, pFrom + 4 * w, 4);
        memcpy(&m, pPlan->mask + 4 * w, 4);
        v &= m;
        memcpy(pTo + 4 * w, &v, 4);
    }
    for (u32 t = 0; t < pPlan->textCount; ++t) {
        u8* pField = pTo + pPlan->textByte[t];
        const u32 bytes = pPlan->textBytes[t];
        // In a 5-byte field holding a, b, 0, x, y the zero is at 2, so the last 3 bytes are
        // cleared. A text that fills its field has no zero and is left as it is.
        if (const void* z = memchr(pField, 0, bytes))
            memset(const_cast<void*>(z), 0, bytes - u32(static_cast<const u8*>(z) - pField));
    }
}

// One mapped column of a row, by the read and write rules.
static void _VDbTblCopyColumn(const VDbTable_t* pSrc, u32 srcCol, const u8* pFrom, VDbTable_t* pDest,
                              u32 destCol, u8* pTo, void* pScratch, u32 scratchSize) {
    const VDbColDef_t& sd = pSrc->ColDefList[srcCol];
    if (!_VDbColIsText(sd.eType)) { // a number, and so is the destination column
        const VDbColDef_t& d = pDest->ColDefList[destCol];
        _VDbBitsSet(pTo, d._offset, d.size,
                    _VDbBitsGet(pFrom, sd._offset, sd.size, sd.eType == VDB_COLTYPE_INT));
        return;
    }
    // Wipes what the previous column or row left, so a shorter value is not followed by the tail
    // of a longer one.
    memset(pScratch, 0, scratchSize);
    VDbColLiteral_t lit;
    lit.uData.binaryData = static_cast<u8*>(pScratch);
    _VDbTblReadCol(pSrc, srcCol, pFrom, &lit, 1);
    _VDbTblWriteCol(pDest, destCol, pTo, &lit);
}

// Copies live rows one at a time and stops at the first failure. Rows copied before that stay in
// the destination, so rowsAffected can be above zero together with an error. pDbRet may be null.
VDbErrorE _VDbTblRowCopyTrig(VDbTable_t* pSrc, VDbTable_t* pDest, VDbReturn_t* pDbRet) {
    VDbReturn_t local;
    if (!pDbRet) pDbRet = &local;
    pDbRet->rowsAffected = 0;
    VDbErrorE err = VDB_ERROR_NONE;
    if (pDest->tableFlags & VDB_TBLFLAG_BUSY)
        err = VDB_ERROR_INUSE;
    else if (pDest->tableFlags & VDB_TBLFLAG_BLOB)
        err = VDB_ERROR_INVALID;
    if (err != VDB_ERROR_NONE) {
        pDbRet->eError = err;
        return err;
    }
    pDest->tableFlags |= VDB_TBLFLAG_BUSY;

    // A copy sees the source rows present when it starts, also when a table
    // is copied into itself.
    const u16 srcRows = pSrc->nextRow;
    // Destination column -> source column. A numeric value never lands in a
    // text or binary column, nor a text in a number: such columns stay zero.
    u8 map[VDB_MAX_COLUMNS];
    u32 scratchSize = 0;
    for (u32 c = 0; c < pDest->colCount; ++c) {
        const VDbColDef_t* pDstDef = &pDest->ColDefList[c];
        u8 s = _VDbTblResolveColRef(pSrc, pDstDef->ref);
        if (s != VDB_COLIDX_NOTFOUND &&
            _VDbColIsText(pSrc->ColDefList[s].eType) != _VDbColIsText(pDstDef->eType))
            s = VDB_COLIDX_NOTFOUND;
        map[c] = s;
        if (s != VDB_COLIDX_NOTFOUND && _VDbColIsText(pSrc->ColDefList[s].eType)) {
            const u32 size = _VDbTblCopyScratchSize(pSrc, &pSrc->ColDefList[s], pDstDef, srcRows);
            // One buffer serves all columns, so it takes the largest need. With only numeric
            // columns mapped the size stays 0 and nothing is allocated.
            if (size > scratchSize) scratchSize = size;
        }
    }
    const u32 memId = pDest->pParentDb->dbMemID;
    void* pScratch = nullptr;
    if (scratchSize > 0 && VDbExtMemAlloc(memId, scratchSize, &pScratch) != VDB_ERROR_NONE) {
        // The busy flag is already set here, so this early exit must drop it or later inserts
        // would be refused.
        pDest->tableFlags &= ~VDB_TBLFLAG_BUSY;
        pDbRet->eError = VDB_ERROR_NOMEM;
        return VDB_ERROR_NOMEM;
    }
    _VDbQryClearModFlags();
    _VDbTblCopyPlan_t plan;
    _VDbTblPlanWholeRows(pSrc, pDest, map, &plan);

    u16 copied = 0;
    for (u16 r = 0; r < srcRows && err == VDB_ERROR_NONE; ++r) {
        if (_VDbTblRowIsDeleted(pSrc, r)) continue;
        _VDbTblGrowOnDemand(pDest);
        u16 row = 0;
        u8 fromDeleted = 0;
        err = _VDbTblTakeRow(pDest, &row, &fromDeleted);
        if (err != VDB_ERROR_NONE) break;
        // Row addresses are taken only after the destination may have grown, as growing replaces
        // its row block.
        const u8* pFrom = _VDbTblRow(pSrc, r);
        u8* pTo = _VDbTblRow(pDest, row);
        if (plan.words) {
            _VDbTblCopyWholeRow(&plan, pFrom, pTo);
        } else {
            memset(pTo, 0, pDest->rowSize);
            for (u32 c = 0; c < pDest->colCount; ++c)
                if (map[c] != VDB_COLIDX_NOTFOUND)
                    _VDbTblCopyColumn(pSrc, map[c], pFrom, pDest, c, pTo, pScratch, scratchSize);
        }
        err = _VDbTblAddRowToIndexes(pDest, row);
        if (err != VDB_ERROR_NONE) {
            _VDbTblGiveRowBack(pDest, row, fromDeleted);
            break;
        }
        _VDbBitsPut(pTo, pDest->delFlagOffset, false);
        pDest->tableFlags |= VDB_TBLFLAG_MODIFIED;
        copied++;
    }

    if (pScratch) VDbExtMemFree(memId, pScratch, scratchSize);
    pDest->tableFlags &= ~VDB_TBLFLAG_BUSY;
    // Triggers also run when the copy stopped early, because the rows already copied remain. As
    // with an insert, the busy flag is dropped first.
    if (copied > 0) _VDbQryCallTriggers();
    pDbRet->rowsAffected = copied;
    pDbRet->eError = err;
    return err;
}
