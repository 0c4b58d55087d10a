// Row operations through searches: reading the first match, updates with
// change sets and re-keying, deletions of the main table's rows, copies of
// selected values into another table, column statistics, and tables made
// from a query's rows.
#include <cstring>

#include "v3db_bitsP.h"
#include "VDbExt.h"

// Groups the types whose literal carries a buffer rather than a number in its union. Row copies
// use it to keep the two kinds apart, and null rows use it to choose between empty text and zero.
static bool _VDbColIsText(VDbColTypeE t) {
    return _VDbColIsPointer(t) || _VDbColIsBlob(t);
}

// Position of a literal's table in a search: every literal belongs to the
// only table of a one-table search.
static u32 _VDbQryLitTable(const VDbQrySearch_t* pQData, u32 tableRef) {
    // With one table the literal's tableRef is not looked at, so a wrong one passes. With several,
    // a reference that is not found comes back as tblCount, which callers must test before
    // indexing pTables.
    return pQData->tblCount == 1 ? 0 : _VDbQryFindSearchTable(pQData, tableRef);
}

// Turns the column references into positions in the table's ColDefList. It has to succeed before
// the literals are read or written, since those steps index ColDefList with _colIdx unchecked.
// After a failure, the literals ahead of the bad one already hold their new _colIdx.
VDbErrorE _VDbQryPrepColLits(const VDbQrySearch_t* pQData, VDbColLiteral_t* pColLits) {
    for (VDbColLiteral_t* l = pColLits; l->colRef != VDB_LIST_END; ++l) {
        const u32 t = _VDbQryLitTable(pQData, l->tableRef);
        if (t == pQData->tblCount) return VDB_ERROR_TABLENOTEXISTS;
        const u8 col = _VDbTblResolveColRef(pQData->pTables[t], l->colRef);
        if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
        l->_colIdx = col;
    }
    return VDB_ERROR_NONE;
}

// Loads one column into a resolved literal. A null row of a join gives a default value instead:
// zero bytes, empty text or 0. Text and binary literals must already point to a buffer, because
// the default is written through that pointer.
void _VDbQryReadLit(const VDbTable_t* pTable, u16 row, VDbColLiteral_t* pLit) {
    const VDbColDef_t* pDef = &pTable->ColDefList[pLit->_colIdx];
    if (row != VDB_ROW_NONE) {
        // Binary is tested ahead of the text group because its whole width has to be cleared, not
        // just a first byte. Sizes are in bits, so a 64-bit binary column clears 8 bytes.
        _VDbTblReadCol(pTable, pLit->_colIdx, _VDbTblRow(pTable, row), pLit, 1);
    } else if (pDef->eType == VDB_COLTYPE_BINARY) {
        memset(pLit->uData.binaryData, 0, pDef->size / 8);
    } else if (_VDbColIsText(pDef->eType)) {
        pLit->uData.stringData[0] = 0;
    } else {
        pLit->uData.uintData = 0;
    }
}

// Reads through rowNums, so the literals hold the combination the search currently stands on. They
// must have been through _VDbQryPrepColLits, as the table position is used here without a test.
void _VDbQryFillToColLits(const VDbQrySearch_t* pQData, VDbColLiteral_t* pColLits) {
    for (VDbColLiteral_t* l = pColLits; l->colRef != VDB_LIST_END; ++l) {
        const u32 t = _VDbQryLitTable(pQData, l->tableRef);
        _VDbQryReadLit(pQData->pTables[t], pQData->rowNums[t], l);
    }
}

// ---------------------------------------------------------------------------
// Updates

static void _VDbQrySetBit(VDbTblColBits_t* pBits, u32 i) {
    // Bit i sits in word i / 32: literal 37 sets bit 5 of word 1. Positions from 256 on are not
    // recorded, which keeps the write inside the set.
    if (i < 256) pBits->colBits[i / 32] |= 1u << (i % 32);
}

// Writes the literals into the current rows; nodes holds room for the
// index nodes of the table with the most indexes. 1 if anything was written.
static u8 _VDbQryFillFromColLits(const VDbQrySearch_t* pQData, const VDbColLiteral_t* pColLits,
                                 VDbTblColBits_t* pColsChanged, VDbIndexNode_t** nodes) {
    u8 written = 0;
    for (u32 t = 0; t < pQData->tblCount; ++t) {
        const u16 row = pQData->rowNums[t];
        // The null row of a join has no storage to write to.
        if (row == VDB_ROW_NONE) continue;
        VDbTable_t* pTable = pQData->pTables[t];
        u8* pRow = _VDbTblRow(pTable, row);
        bool changed = false;
        for (u32 i = 0; pColLits[i].colRef != VDB_LIST_END; ++i) {
            const VDbColLiteral_t* l = &pColLits[i];
            if (_VDbQryLitTable(pQData, l->tableRef) != t) continue;
            const VDbColDef_t* pDef = &pTable->ColDefList[l->_colIdx];
            // Blob columns are left as they are; an update does not write them.
            if (_VDbColIsBlob(pDef->eType)) continue;
            // Text and binary columns are not compared with their old contents, so naming one in
            // the list always counts as a change and goes through the indexes.
            if (!_VDbColIsPointer(pDef->eType)) {
                u32 cur = 0;
                cur = _VDbBitsGet(pRow, pDef->_offset, pDef->size, 0);
                // Only the bits the column can hold are compared. A 4-bit column holding 5 against
                // a literal of 0x15 differs by 0x10, which the mask 0xF removes, so nothing is
                // written. Full-width columns take the fixed mask because shifting a 32-bit value
                // by 32 is undefined.
                const u32 mask = pDef->size >= 32 ? 0xFFFFFFFFu : (1u << pDef->size) - 1;
                if (((cur ^ l->uData.uintData) & mask) == 0) continue;
            }
            // Done once per row, ahead of its first write. A later literal would find the key
            // already altered and the lookup could miss the node.
            if (!changed) {
                // Find the row's nodes while they still hold its old key.
                u32 k = 0;
                for (VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex)
                    nodes[k++] = _VDbIndexRowFindNode(idx, row);
                changed = true;
            }
            _VDbTblWriteCol(pTable, l->_colIdx, pRow, l);
            // The bit is the literal's position in the list, not the column's position in the
            // table.
            _VDbQrySetBit(pColsChanged, i);
        }
        if (!changed) continue;
        // Walks the index list in the same order as the lookup above, so nodes[k] belongs to the
        // index it is handed to.
        u32 k = 0;
        for (VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex)
            _VDbIndexRowUpdated(idx, nodes[k++], row); // a refusing unique index loses the row
        written = 1;
    }
    return written;
}

// The count lets a caller that stopped part way release just the tables it marked itself.
static void _VDbQryClearBusy(const VDbQrySearch_t* pQData, u32 count) {
    for (u32 t = 0; t < count; ++t)
        pQData->pTables[t]->tableFlags &= ~VDB_TBLFLAG_BUSY;
}

// Updates in phases: plan, mark the tables busy, resolve the literals, collect the matching
// combinations, write them, then bring the query indexes up to date and run triggers. Running out
// of memory while collecting leaves the rows untouched, because no write has begun by then.
VDbErrorE _VDbQrySetRow(u32 /*dbRef*/, VDbQrySearch_t* pQData, VDbColLiteral_t* pColLitLst, u8 bSingleRow,
                        VDbReturn_t* pDbRet) {
    _VDbQryClearModFlags();
    VDbTblColBits_t bits;
    memset(&bits, 0, sizeof(bits));
    pDbRet->rowsAffected = 0;
    VDbErrorE err = _VDbQryPlan(pQData);
    for (u32 t = 0; t < pQData->tblCount && err == VDB_ERROR_NONE; ++t) {
        // A table already marked belongs to another operation. The marks set so far, on tables 0
        // to t - 1, are taken back, and the flag found on table t stays with its owner.
        if (pQData->pTables[t]->tableFlags & VDB_TBLFLAG_BUSY) {
            _VDbQryClearBusy(pQData, t);
            err = VDB_ERROR_INUSE;
        } else {
            pQData->pTables[t]->tableFlags |= VDB_TBLFLAG_BUSY;
        }
    }
    if (err != VDB_ERROR_NONE) {
        pDbRet->eError = err;
        return err;
    }
    err = _VDbQryPrepColLits(pQData, pColLitLst);
    // The nodes of a changed row are noted before the write; tables with
    // more indexes than the fixed area get a block of their own.
    VDbIndexNode_t* area[VDB_UPDATE_INDEX_AREA];
    VDbIndexNode_t** nodes = area;
    // One node area serves all tables, as they are written one after another, so it is sized for
    // the table with the longest index list.
    u32 most = 0;
    for (u32 t = 0; t < pQData->tblCount; ++t) {
        u32 n = 0;
        for (VDbIndex_t* idx = pQData->pTables[t]->pIndexes; idx; idx = idx->pNextIndex)
            ++n;
        if (n > most) most = n;
    }
    if (err == VDB_ERROR_NONE && most > VDB_UPDATE_INDEX_AREA) {
        void* pMem = nullptr;
        err = VDbExtMemAlloc(_vDbGlobalMemoryHeapID, most * u32(sizeof(VDbIndexNode_t*)), &pMem);
        nodes = static_cast<VDbIndexNode_t**>(pMem);
    }
    // From here the tables are marked busy, so a failed literal lookup or allocation must clear
    // the marks before returning. The node block needs no release: either it was not requested or
    // its allocation failed.
    if (err != VDB_ERROR_NONE) {
        _VDbQryClearBusy(pQData, pQData->tblCount);
        _VDbQryCallTriggers();
        pDbRet->eError = err;
        return err;
    }
    // The qualifying rows are noted during the walk and written after it: a
    // write that moves a row within the index being walked would otherwise
    // meet it again, or trade places with an equal key for ever.
    const u32 width = pQData->tblCount;
    // A flat list of combinations, each taking width row numbers. With two tables, combination 3
    // starts at element 6.
    u16 comboArea[u32(VDB_UPDATE_COMBO_AREA) * u32(VDB_MAX_JOIN_TABLES)];
    u16* combos = comboArea;
    u32 room = VDB_UPDATE_COMBO_AREA, rows = 0;
    VDbErrorE r = _VDbQrySyncStart(pQData, 0);
    // Skipping at the last table moves to the next combination of rows, so a join's rows are
    // visited in all their pairings.
    for (; r == VDB_ERROR_NONE; r = _VDbQrySyncSkip(pQData, pQData->tblCount - 1)) {
        if (!_VDbQryFilterPasses(pQData)) continue;
        if (rows == room) {
            void* pMem = nullptr;
            // Computed in 64 bits so that the doubled size can be checked against the 32-bit
            // allocation limit before it is cut down. Growing from 100 combinations of 3 tables
            // asks for 100 * 2 * 3 * 2 = 1200 bytes.
            const u64 bytes = u64(room) * 2 * width * sizeof(u16);
            if (bytes > 0xFFFFFFFFu ||
                VDbExtMemAlloc(_vDbGlobalMemoryHeapID, u32(bytes), &pMem) != VDB_ERROR_NONE) {
                r = VDB_ERROR_NOMEM;
                break;
            }
            memcpy(pMem, combos, size_t(rows) * width * sizeof(u16));
            // The first list is on the stack and must not be handed to the heap; only a list from
            // an earlier growth is freed.
            if (combos != comboArea) VDbExtMemFree(_vDbGlobalMemoryHeapID, combos, 0);
            combos = static_cast<u16*>(pMem);
            room *= 2;
        }
        memcpy(combos + size_t(rows) * width, pQData->rowNums, width * sizeof(u16));
        rows++;
        if (bSingleRow) break;
    }
    if (r == VDB_ERROR_NOMEM) rows = 0; // nothing written: no half-done update
    // The write phase reuses rowNums to select its rows, so the position where the walk ended is
    // kept and put back afterwards.
    u16 walkEnd[VDB_MAX_JOIN_TABLES];
    memcpy(walkEnd, pQData->rowNums, width * sizeof(u16));
    // A row can occur in several combinations of a join. On its second visit the numeric columns
    // already hold the new values and are skipped, while text and binary ones are written again.
    for (u32 i = 0; i < rows; ++i) {
        memcpy(pQData->rowNums, combos + size_t(i) * width, width * sizeof(u16));
        _VDbQryFillFromColLits(pQData, pColLitLst, &bits, nodes);
    }
    memcpy(pQData->rowNums, walkEnd, width * sizeof(u16));
    if (combos != comboArea) VDbExtMemFree(_vDbGlobalMemoryHeapID, combos, 0);
    if (nodes != area) VDbExtMemFree(_vDbGlobalMemoryHeapID, nodes, 0);
    // Runs once after all rows are written, with the bits gathered over the whole update, and
    // while the tables are still marked busy.
    _VDbQryUpdateQIdxsFromLits(pQData, pColLitLst, &bits);
    _VDbQryClearBusy(pQData, pQData->tblCount);
    _VDbQryCallTriggers();
    // A walk that runs to its end reports that no row resolved, which is an error only if nothing
    // matched. The count covers matching combinations, including those whose values were already
    // equal.
    if (rows > 0 && r == VDB_ERROR_NOROWRESOLVE) r = VDB_ERROR_NONE;
    pDbRet->rowsAffected = u16(rows);
    pDbRet->eError = r;
    return r;
}

// ---------------------------------------------------------------------------
// Deletions

VDbErrorE _VDbQryDeleteRow(u32 /*dbRef*/, VDbQrySearch_t* pQData, VDbReturn_t* pDbRet) {
    pDbRet->rowsAffected = 0;
    VDbErrorE err = _VDbQryPlan(pQData);
    VDbTable_t* pTable = pQData->pTables[0];
    if (err == VDB_ERROR_NONE && (pTable->tableFlags & VDB_TBLFLAG_BUSY)) err = VDB_ERROR_INUSE;
    if (err != VDB_ERROR_NONE) {
        pDbRet->eError = err;
        return err;
    }
    pTable->tableFlags |= VDB_TBLFLAG_BUSY;
    const u32 last = pQData->tblCount - 1;
    u32 deleted = 0;
    VDbErrorE r = _VDbQrySyncStart(pQData, 0);
    while (r == VDB_ERROR_NONE) {
        // Kept in a local because the deletion steps and the later test for a deleted row must
        // refer to the same row.
        const u16 row = pQData->rowNums[0];
        if (_VDbQryFilterPasses(pQData)) {
            // Queries, indexes and query indexes are dealt with while the row still exists; its
            // slot is given up last. An index error ends the walk before the slot is released, and
            // that row is not counted.
            _VDbQryQueryDeleteFix(pTable, row);
            for (VDbIndex_t* idx = pTable->pIndexes; idx && err == VDB_ERROR_NONE; idx = idx->pNextIndex)
                err = _VDbIndexRowDelete(idx, row);
            _VDbQryQIdxRowDelete(pTable, row);
            if (err != VDB_ERROR_NONE) break;
            _VDbTblDeleteSingleRow(pTable, row);
            deleted++;
            if (pTable->maxRows == 0) break; // an on-demand table emptied and released
        }
        // Once the main row is gone its other combinations are skipped.
        r = _VDbTblRowIsDeleted(pTable, row) ? _VDbQrySyncSkip(pQData, 0) : _VDbQrySyncSkip(pQData, last);
    }
    pTable->tableFlags &= ~VDB_TBLFLAG_BUSY;
    _VDbQryCallTriggers();
    // All slots handed out so far are deleted, for example nextRow 5 and deleteCount 5. Starting
    // over at row 0 requires clearing rowDeleted too, or it would still name a slot past the new
    // nextRow.
    if (deleted > 0 && pTable->deleteCount == pTable->nextRow) {
        pTable->nextRow = 0;
        pTable->deleteCount = 0;
        pTable->rowDeleted = VDB_ROW_NONE;
    }
    // Also reached when the table was empty from the start or had its storage released during the
    // walk.
    if (pTable->nextRow == 0) _VDbQryTableReset(pTable);
    // An index error takes precedence over the walk's result. The end-of-walk code turns into
    // success once something was deleted.
    if (err == VDB_ERROR_NONE) err = r;
    if (deleted > 0 && err == VDB_ERROR_NOROWRESOLVE) err = VDB_ERROR_NONE;
    pDbRet->rowsAffected = u16(deleted);
    pDbRet->eError = err;
    return err;
}

// ---------------------------------------------------------------------------
// Insert-select

VDbErrorE _VDbQryRowCopyTrig(u32 /*dbRef*/, VDbQrySearch_t* pQData, VDbColLiteral_t* pSrcLits,
                             VDbTable_t* pDestTbl, VDbReturn_t* pRet) {
    // Copies the selected values row by row, matching columns by reference. Rows added before a
    // failure stay in the destination, and rowsAffected tells how many there are.
    pRet->rowsAffected = 0;
    VDbErrorE err = VDB_ERROR_NONE;
    if (pDestTbl->tableFlags & VDB_TBLFLAG_BUSY)
        err = VDB_ERROR_INUSE;
    else if (pDestTbl->tableFlags & VDB_TBLFLAG_BLOB)
        err = VDB_ERROR_INVALID;
    if (err == VDB_ERROR_NONE) {
        _VDbQryClearModFlags();
        err = _VDbQryPlan(pQData);
    }
    if (err == VDB_ERROR_NONE) err = _VDbQryPrepColLits(pQData, pSrcLits);
    if (err != VDB_ERROR_NONE) {
        pRet->eError = err;
        return err;
    }
    u32 copied = 0;
    VDbErrorE r = _VDbQrySyncStart(pQData, 0);
    for (; r == VDB_ERROR_NONE; r = _VDbQrySyncSkip(pQData, pQData->tblCount - 1)) {
        if (!_VDbQryFilterPasses(pQData)) continue;
        // Overwrites the caller's literals for each match, so after the call they hold the last
        // row read.
        _VDbQryFillToColLits(pQData, pSrcLits);
        // An on-demand table without rows has no storage to take a slot from, so it is grown to
        // its saved row count first.
        if ((pDestTbl->tableFlags & VDB_TBLFLAG_ONDEMAND) && pDestTbl->maxRows == 0)
            _VDbTblRowGrow(pDestTbl, pDestTbl->maxRowSave);
        u16 row = 0;
        // Remembers where the slot came from, so that a refused row can be returned the same way.
        u8 fromDeleted = 0;
        err = _VDbTblTakeRow(pDestTbl, &row, &fromDeleted);
        if (err != VDB_ERROR_NONE) break;
        u8* pRow = _VDbTblRow(pDestTbl, row);
        // A slot may hold an earlier row's bytes. Clearing it makes columns missing from the
        // literal list read as zero or empty.
        memset(pRow, 0, pDestTbl->rowSize);
        for (const VDbColLiteral_t* l = pSrcLits; l->colRef != VDB_LIST_END; ++l) {
            const u8 dc = _VDbTblResolveColRef(pDestTbl, l->colRef);
            // The literal's one reference names both source and destination column; those the
            // destination lacks are passed over.
            if (dc == VDB_COLIDX_NOTFOUND) continue;
            const VDbColDef_t* pDst = &pDestTbl->ColDefList[dc];
            const VDbColDef_t* pSrc =
                &pQData->pTables[_VDbQryLitTable(pQData, l->tableRef)]->ColDefList[l->_colIdx];
            // A number never lands in a text or binary column, nor a text in a number.
            if (_VDbColIsText(pSrc->eType) != _VDbColIsText(pDst->eType)) continue;
            // A 64-bit binary source offers 8 bytes even if the destination column is 128 bits
            // wide. A source of another type offers 0 bytes, since its buffer has no known binary
            // length.
            if (pDst->eType == VDB_COLTYPE_BINARY)
                // The caller's buffer holds the source's width, no more.
                _VDbDataSetPtrData(pRow, pDst->_offset, pDst->size, l->uData.binaryData,
                                   pSrc->eType == VDB_COLTYPE_BINARY ? pSrc->size / 8 : 0);
            else
                _VDbTblWriteCol(pDestTbl, dc, pRow, l);
        }
        // A row that an index refuses, such as a duplicate key in a unique one, is dropped without
        // ending the copy and does not count.
        if (_VDbTblAddRowToIndexes(pDestTbl, row) != VDB_ERROR_NONE) {
            _VDbTblGiveRowBack(pDestTbl, row, fromDeleted);
            continue;
        }
        _VDbBitsPut(pRow, pDestTbl->delFlagOffset, false);
        pDestTbl->tableFlags |= VDB_TBLFLAG_MODIFIED;
        copied++;
    }
    // A failed slot request leaves the loop with err set and must not be replaced by r, which is
    // still without error at that point.
    if (err == VDB_ERROR_NONE) err = r;
    if (copied > 0) {
        if (err == VDB_ERROR_NOROWRESOLVE) err = VDB_ERROR_NONE;
        _VDbQryCallTriggers();
    }
    pRet->rowsAffected = u16(copied);
    pRet->eError = err;
    return err;
}

// ---------------------------------------------------------------------------
// Column statistics

VDbErrorE _VDbQryColStats(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                          VDbTableColRef_t tblColRef, VDbColStats_t* pColStats, VDbReturn_t* pRet) {
    // Walks the search once, keeping running minimum, maximum and sum. The search block comes from
    // a pool and has to go back to it on each way out, after _VDbQryPrepFree.
    pRet->rowsAffected = 0;
    pColStats->count = 0;
    void* pBlock = nullptr;
    if (__VDbMemPoolAlloc(&_vDbQrySearchMem, &pBlock) != VDB_ERROR_NONE) {
        pRet->eError = VDB_ERROR_NOMEM;
        return VDB_ERROR_NOMEM;
    }
    VDbQrySearch_t* s = static_cast<VDbQrySearch_t*>(pBlock);
    VDbErrorE err = _VDbQryPrepSearch(dbRef, pJoinList, pFilter, s);
    if (err == VDB_ERROR_NONE) err = _VDbQryPlan(s);
    u32 t = 0;
    u8 col = VDB_COLIDX_NOTFOUND;
    if (err == VDB_ERROR_NONE) {
        t = s->tblCount == 1 ? 0 : _VDbQryFindSearchTable(s, tblColRef.tableRef);
        if (t == s->tblCount)
            err = VDB_ERROR_TABLENOTEXISTS;
        else if ((col = _VDbTblResolveColRef(s->pTables[t], tblColRef.colRef)) == VDB_COLIDX_NOTFOUND)
            err = VDB_ERROR_COLNOTEXISTS;
    }
    if (err != VDB_ERROR_NONE) {
        _VDbQryPrepFree(s);
        __VDbMemPoolFree(&_vDbQrySearchMem, s);
        pRet->eError = err;
        return err;
    }
    const VDbTable_t* pTable = s->pTables[t];
    const VDbColDef_t* pDef = &pTable->ColDefList[col];
    const VDbColTypeE type = pDef->eType;
    const u32 width = pDef->size / 8;
    // Clearing the pointer member zeroes the numeric ones that share the union. For text and
    // binary columns uMin and uMax already point to the caller's buffers, so those two are left
    // alone.
    pColStats->uSum.binaryData = nullptr;
    if (!_VDbColIsPointer(type)) {
        pColStats->uMax.binaryData = nullptr;
        pColStats->uMin.binaryData = nullptr;
    }
    // Separate from count, because null rows are counted without giving a text. For a null row,
    // then "b", then "a", count is 3, and "b" must still be taken as the first minimum and
    // maximum.
    bool haveText = false;
    VDbErrorE r = _VDbQrySyncStart(s, 0);
    for (; r == VDB_ERROR_NONE; r = _VDbQrySyncSkip(s, s->tblCount - 1)) {
        if (!_VDbQryFilterPasses(s)) continue;
        const bool first = pColStats->count == 0;
        pColStats->count++;
        const u16 row = s->rowNums[t];
        if (_VDbColIsPointer(type)) {
            if (row == VDB_ROW_NONE) continue;
            // Offsets are in bits, and text and binary columns begin on a byte boundary.
            const u8* v = _VDbTblRow(pTable, row) + pDef->_offset / 8;
            const bool text = type == VDB_COLTYPE_STRING;
            auto cmp = [&](const u8* m) {
                return text ? VDbStrncmp(reinterpret_cast<const char*>(v), reinterpret_cast<const char*>(m),
                                         width)
                            : memcmp(v, m, width);
            };
            auto take = [&](u8* m) {
                if (text) {
                    VDbStrncpy(reinterpret_cast<char*>(m), reinterpret_cast<const char*>(v), width);
                    // A text may fill its column with no terminator, so the caller's buffers need
                    // one byte more than the column's width.
                    m[width] = 0;
                } else {
                    memcpy(m, v, width);
                }
            };
            if (!haveText || cmp(pColStats->uMin.binaryData) < 0) take(pColStats->uMin.binaryData);
            if (!haveText || cmp(pColStats->uMax.binaryData) > 0) take(pColStats->uMax.binaryData);
            haveText = true;
            continue;
        }
        // Starts as zero, and a null row leaves it so; unlike text, it then takes part in the
        // figures. Values 5, null and 7 give count 3, sum 12, minimum 0 and maximum 7.
        VDbColData_u v;
        v.binaryData = nullptr;
        if (row != VDB_ROW_NONE)
            v.uintData =
                _VDbBitsGet(_VDbTblRow(pTable, row), pDef->_offset, pDef->size, type == VDB_COLTYPE_INT);
        VDbColData_u& mn = pColStats->uMin;
        VDbColData_u& mx = pColStats->uMax;
        VDbColData_u& sum = pColStats->uSum;
        switch (type) {
        case VDB_COLTYPE_INT:
            if (first || v.intData < mn.intData) mn.intData = v.intData;
            if (first || v.intData > mx.intData) mx.intData = v.intData;
            // Added as unsigned, where overflow wraps instead of being undefined. The bits come
            // out right for signed values: 0xFFFFFFFD (-3) plus 5 gives 2.
            sum.uintData += v.uintData;
            break;
        case VDB_COLTYPE_UINT:
            if (first || v.uintData < mn.uintData) mn.uintData = v.uintData;
            if (first || v.uintData > mx.uintData) mx.uintData = v.uintData;
            sum.uintData += v.uintData;
            break;
        case VDB_COLTYPE_FLOAT:
            if (first || v.floatData < mn.floatData) mn.floatData = v.floatData;
            if (first || v.floatData > mx.floatData) mx.floatData = v.floatData;
            sum.floatData += v.floatData;
            break;
        // Remaining types, blobs among them, are counted but have no minimum, maximum or sum.
        default:
            break;
        }
    }
    _VDbQryPrepFree(s);
    __VDbMemPoolFree(&_vDbQrySearchMem, s);
    if (pColStats->count > 0 && r == VDB_ERROR_NOROWRESOLVE) r = VDB_ERROR_NONE;
    pRet->rowsAffected = u16(pColStats->count);
    pRet->eError = r;
    return r;
}

// ---------------------------------------------------------------------------
// Tables made from queries

VDbErrorE _VDbQryCreateTbl(VDbDatabase_t* pDb, u32 tableRef, VDbQuery_t* pQry, const u64* pTblColRefLst,
                           VDbReturn_t* pDbRet) {
    memset(pDbRet, 0, sizeof(*pDbRet));
    // A column reference of all ones ends every list, whatever the table word.
    u32 pairs = 0;
    // Only the low word, the column reference, is tested; the table reference is in the high word.
    while (u32(pTblColRefLst[pairs]) != VDB_LIST_END)
        ++pairs;
    if (pairs == 0) {
        pDbRet->eError = VDB_ERROR_BADARGUMENT;
        return VDB_ERROR_BADARGUMENT;
    }
    // The query's kind decides the source. A query index has a search over possibly several
    // tables, so s is set; a plain table or an ordinary index has one table, held in pOnly.
    const VDbQrySearch_t* s = pQry->qryType == VDB_QRYTYPE_QINDEX ? pQry->obj.pQIdx->searchData : nullptr;
    const VDbTable_t* pOnly = pQry->qryType == VDB_QRYTYPE_TABLE ? pQry->obj.pTable
                              : s                                ? nullptr
                                                                 : pQry->obj.pIndex->pTable;
    // Each column: its definition and where its values come from.
    struct Source {
        u32 tbl;
        u8 col;
    };
    void* pMem = nullptr;
    // One block holds both arrays, definitions first and sources behind them. The extra element
    // leaves room for the definition that ends the list.
    const u32 bytes = (pairs + 1) * u32(sizeof(VDbColDef_t) + sizeof(Source));
    if (VDbExtMemAlloc(_vDbGlobalMemoryHeapID, bytes, &pMem) != VDB_ERROR_NONE) {
        pDbRet->eError = VDB_ERROR_NOMEM;
        return VDB_ERROR_NOMEM;
    }
    VDbColDef_t* defs = static_cast<VDbColDef_t*>(pMem);
    Source* src = reinterpret_cast<Source*>(defs + pairs + 1);
    VDbErrorE err = VDB_ERROR_NONE;
    u32 n = 0;
    for (u32 i = 0; i < pairs && err == VDB_ERROR_NONE; ++i) {
        // 0x0000000200000007 asks for column 7 of table 2. For a query on one table the table word
        // is ignored.
        const u32 pairTbl = u32(pTblColRefLst[i] >> 32), pairCol = u32(pTblColRefLst[i]);
        const u32 t = s ? _VDbQryFindSearchTable(s, pairTbl) : 0;
        if (s && t == s->tblCount) {
            err = VDB_ERROR_TABLENOTEXISTS;
            break;
        }
        const VDbTable_t* pSrc = s ? s->pTables[t] : pOnly;
        const u8 col = _VDbTblResolveColRef(pSrc, pairCol);
        if (col == VDB_COLIDX_NOTFOUND) {
            err = VDB_ERROR_COLNOTEXISTS;
            break;
        }
        const VDbColDef_t& d = pSrc->ColDefList[col];
        bool repeat = false;
        for (u32 j = 0; j < n && !repeat; ++j)
            repeat = defs[j].ref == d.ref;
        if (repeat) continue; // a table cannot hold two columns of one reference
        // n advances only for columns kept, so defs and src stay in step after a repeat is
        // dropped. The first column listed under a reference wins, even when the later one is from
        // another table.
        defs[n] = {d.eType, 0, d.ref, d.size};
        src[n] = {t, col};
        ++n;
    }
    u32 rows = 0;
    if (err == VDB_ERROR_NONE) {
        defs[n] = {VDB_COLTYPE_INT, 0, VDB_LIST_END, 0};
        // For a plain table, slots in use less the deleted ones: nextRow 10 with deleteCount 3
        // makes 7 rows.
        rows = s                                    ? pQry->obj.pQIdx->nodeCount
               : pQry->qryType == VDB_QRYTYPE_TABLE ? u32(pOnly->nextRow - pOnly->deleteCount)
                                                    : pQry->obj.pIndex->nodeCount;
        if (rows > 0xFFFF) err = VDB_ERROR_MAXROWSEXCEEDED; // more rows than a table can number
    }
    VDbTable_t* pNew = nullptr;
    if (err == VDB_ERROR_NONE) err = _VDbTblCreate(pDb, tableRef, defs, u16(rows), 0, &pNew);
    if (err == VDB_ERROR_NONE) {
        pNew->tableFlags &= ~VDB_TBLFLAG_PERSISTENT;
        // An empty query still leaves the new table created; the return code tells the caller that
        // it has no rows.
        if (rows == 0) err = VDB_ERROR_NOROWRESOLVE;
    }
    if (err == VDB_ERROR_NONE) {
        pNew->tableFlags |= VDB_TBLFLAG_BUSY;
        // All rows are claimed at once, as their number is known and the loop below fills slots 0
        // to rows - 1 directly.
        pNew->nextRow = u16(rows);
        pDbRet->rowsAffected = u16(rows);
        // The source rows in the query's order.
        const VDbIndexTree_t* pTree = s                                    ? &pQry->obj.pQIdx->idxTree
                                      : pQry->qryType == VDB_QRYTYPE_TABLE ? nullptr
                                                                           : &pQry->obj.pIndex->idxTree;
        VDbIndexNode_t* pNode = pTree ? _VDbIdxTreeMoveRight(pTree, nullptr) : nullptr;
        u16 tableRow = 0;
        for (u32 r = 0; r < rows; ++r) {
            u8* pTo = _VDbTblRow(pNew, u16(r));
            u16 oneRow = 0;
            if (!pTree) {
                // Ends in time because rows equals the number of live slots. With slot 1 deleted,
                // new rows 0 and 1 come from slots 0 and 2.
                while (_VDbTblRowIsDeleted(pOnly, tableRow))
                    ++tableRow;
                oneRow = tableRow++;
            } else {
                // An ordinary index node holds one row number, while a query index node holds one
                // for each table of its search, picked by the column's source below.
                if (!s) oneRow = u16(pNode->Data.Value);
            }
            for (u32 c = 0; c < n; ++c) {
                const VDbTable_t* pSrc = s ? s->pTables[src[c].tbl] : pOnly;
                const u16 row = s ? pNode->Data.Pointer[src[c].tbl] : oneRow;
                const VDbColDef_t& sd = pSrc->ColDefList[src[c].col];
                // Looked up by reference, since the new table's own definition supplies the
                // offset; the one in the source table applies to another row layout.
                const VDbColDef_t& dd = pNew->ColDefList[_VDbTblResolveColRef(pNew, defs[c].ref)];
                if (_VDbColIsBlob(sd.eType)) {
                    // The new table has no blob area: its text columns hold the empty marker.
                    _VDbBitsSet(pTo, dd._offset, 32, 0xFFFFFFFF);
                    continue;
                }
                if (row == VDB_ROW_NONE) continue; // the null row: zeros and empty text
                const u8* pFrom = _VDbTblRow(pSrc, row);
                if (_VDbColIsPointer(sd.eType)) {
                    // The new column was defined with the source's size, so the widths agree and
                    // the bytes can be copied whole.
                    memcpy(pTo + dd._offset / 8, pFrom + sd._offset / 8, sd.size / 8);
                } else {
                    u32 v = 0;
                    v = _VDbBitsGet(pFrom, sd._offset, sd.size, sd.eType == VDB_COLTYPE_INT);
                    _VDbBitsSet(pTo, dd._offset, dd.size, v);
                }
            }
            // Steps along with r in index order. For a plain table pNode stays null and tableRow
            // does the advancing.
            if (pNode) pNode = _VDbIdxTreeMoveRight(pTree, pNode);
        }
        pNew->tableFlags &= ~VDB_TBLFLAG_BUSY;
    }
    // Reached on success and on failure alike, so errors after the allocation must fall through to
    // here rather than return.
    VDbExtMemFree(_vDbGlobalMemoryHeapID, pMem, bytes);
    pDbRet->eError = err;
    return err;
}
