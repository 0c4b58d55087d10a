// Queries: cursors over a table, an index, a temporary index or a query
// index of joined rows; retrieval by position, query-index upkeep, cursor
// fix-ups when rows go or change keys, change flags and query triggers.
#include <cstring>

#include "v3db_bitsP.h"
#include "VDbExt.h"

// Keeps the open queries in one linked list, _vDbQueries, and moves a cursor for each of them.
// Creation prepares a search and settles the kind of query: several tables give a query index that
// owns the search and a node for each joined row, one table gives a walk over an index or over the
// row numbers. Retrieval first moves the cursor, then reads the asked columns from the row or rows
// it stands on. Code that deletes rows or changes keys must call the fix-ups here, which go
// through the same list, so that no cursor is left on a node that is about to be freed. The fields
// seqNext and bSeqAhead carry a fetch walk from one call to the next and across those fix-ups.
VDbQuery_t* _VDbQryFind(u32 qryRef) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
        if (q->ref == qryRef) return q;
    return nullptr;
}

static u32 _VDbQryLiveRows(const VDbTable_t* pTable) {
    return u32(pTable->nextRow - pTable->deleteCount);
}

static u16* _VDbQryNodeRows(const VDbIndexNode_t* pNode) {
    return pNode->Data.Pointer;
}

// ---------------------------------------------------------------------------
// Query indexes

static void _VDbQryFreeQIdx(VDbQryIdx_t* pQIdx) {
    VDbQrySearch_t* pSearch = pQIdx->searchData;
    // Read first, because the heap id is reached through the search, which is given back before
    // the index block itself is freed.
    const u32 memId = pSearch->pTables[0]->pParentDb->dbMemID;
    // Dropping the two pools releases all nodes and their row lists at once, so the tree need not
    // be taken apart. The pools lie inside pQIdx, which is therefore freed last.
    _VDbMemPoolDeinit(&pQIdx->nodeMem);
    _VDbMemPoolDeinit(&pQIdx->nodeData);
    _VDbQryPrepFree(pSearch);
    __VDbMemPoolFree(&_vDbQrySearchMem, pSearch);
    VDbExtMemFree(memId, pQIdx, 0);
}

// Makes an empty index; _VDbQryFillQIdx adds the nodes. On success the index owns pQData, on
// failure it stays with the caller. The resolved column numbers are also written back into the
// caller's sort list.
VDbErrorE _VDbQryCreateQIdx(VDbQrySearch_t* pQData, VDbColSort_t* pColSort, VDbQryIdx_t** ppNewQIdx) {
    *ppNewQIdx = nullptr;
    VDbColSort_t rowNumKey[2] = {{0, VDB_COLIDX_ROWNUM, VDB_SORTORDER_ASCEND, 0},
                                 {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0}};
    // Without a sort order the row number serves as the only key, so the tree has at least one key
    // column.
    VDbColSort_t* pKeys = (pColSort && pColSort[0].colRef != VDB_LIST_END) ? pColSort : rowNumKey;
    VDbIndexColSort_t cols[VDB_QIDX_MAX_KEYS];
    u32 count = 0, nullWidth = 0;
    for (; pKeys[count].colRef != VDB_LIST_END; ++count) {
        // A rebuild keeps the cursor's key in room for this many key words.
        if (count == VDB_QIDX_MAX_KEYS) return VDB_ERROR_EXCEEDED;
        const u32 t = _VDbQryFindSearchTable(pQData, pKeys[count].tableRef);
        if (t == pQData->tblCount) return VDB_ERROR_TABLENOTEXISTS;
        VDbTable_t* pTable = pQData->pTables[t];
        const u8 col = pKeys[count].colRef == VDB_COLIDX_ROWNUM
                           ? u8(VDB_COLIDX_ROWNUM)
                           : _VDbTblResolveColRef(pTable, pKeys[count].colRef);
        if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
        pKeys[count]._colIdx = col;
        cols[count] = {pTable, u8(t), col, u8(pKeys[count].eOrder == VDB_SORTORDER_ASCEND)};
        // Sizes are in bits: a pointer column of 128 bits needs 16 bytes. The widest such key
        // column sets the length of the zero block that stands in for the column of a missing row.
        if (col != VDB_COLIDX_ROWNUM && _VDbColIsPointer(pTable->ColDefList[col].eType) &&
            pTable->ColDefList[col].size / 8 > nullWidth)
            nullWidth = pTable->ColDefList[col].size / 8;
    }
    const u32 memId = pQData->pTables[0]->pParentDb->dbMemID;
    void* pMem = nullptr;
    if (VDbExtMemAlloc(memId, u32(sizeof(VDbQryIdx_t)) + nullWidth, &pMem) != VDB_ERROR_NONE)
        return VDB_ERROR_NOMEM;
    VDbQryIdx_t* pQIdx = static_cast<VDbQryIdx_t*>(pMem);
    memset(pQIdx, 0, sizeof(VDbQryIdx_t) + nullWidth);
    // The zero block lies directly behind the structure in the same allocation, so it goes when
    // pQIdx is freed and outlives a reset of the node pools.
    pQIdx->pNullKey = nullWidth ? reinterpret_cast<u8*>(pQIdx + 1) : nullptr;
    const u32 rowCount = pQData->tblCount > VDB_QIDX_MIN_ROWS ? pQData->tblCount : VDB_QIDX_MIN_ROWS;
    VDbErrorE err = _VDbMemPoolInit(&pQIdx->nodeMem, memId, _VDbIdxNodeSize(count), VDB_QIDX_POOL_COUNT,
                                    VDB_QIDX_POOL_COUNT);
    if (err == VDB_ERROR_NONE) {
        err = _VDbMemPoolInit(&pQIdx->nodeData, memId, rowCount * u32(sizeof(u16)), VDB_QIDX_POOL_COUNT,
                              VDB_QIDX_POOL_COUNT);
        if (err != VDB_ERROR_NONE) _VDbMemPoolDeinit(&pQIdx->nodeMem);
    }
    if (err != VDB_ERROR_NONE) {
        VDbExtMemFree(memId, pQIdx, 0);
        return err;
    }
    pQIdx->searchData = pQData;
    // Different joined rows may have equal sort keys, and each still needs its own node.
    pQIdx->idxTree.DuplicatesOk = 1;
    pQIdx->idxTree.colCount = u8(count);
    pQIdx->idxTree.colList = pQIdx->colList;
    memcpy(pQIdx->colList, cols, count * sizeof(VDbIndexColSort_t));
    *ppNewQIdx = pQIdx;
    return VDB_ERROR_NONE;
}

// Builds a node from the row numbers the search stands on at the moment, without putting it into
// the tree. A node takes a block from each of the two pools; if the second cannot be had, the
// first goes back.
VDbErrorE _VDbQryCreateQIdxKey(VDbQryIdx_t* pQIndex, VDbIndexNode_t** ppNode) {
    void* pBlock = nullptr;
    void* pRowsBlock = nullptr;
    if (__VDbMemPoolAlloc(&pQIndex->nodeMem, &pBlock) != VDB_ERROR_NONE) return VDB_ERROR_NOMEM;
    if (__VDbMemPoolAlloc(&pQIndex->nodeData, &pRowsBlock) != VDB_ERROR_NONE) {
        __VDbMemPoolFree(&pQIndex->nodeMem, pBlock);
        return VDB_ERROR_NOMEM;
    }
    const VDbQrySearch_t* s = pQIndex->searchData;
    VDbIndexNode_t* pNode = static_cast<VDbIndexNode_t*>(pBlock);
    for (u32 i = 0; i < pQIndex->idxTree.colCount; ++i) {
        const VDbIndexColSort_t& c = pQIndex->colList[i];
        VDbColData_u& key = pNode->KeyData[i];
        // Cleared first, so a number column of a missing row keeps this empty key.
        key.binaryData = nullptr;
        const u16 row = s->rowNums[c.tblIdx];
        if (c.colIdx == VDB_COLIDX_ROWNUM) {
            key.uintData = row;
            continue;
        }
        const VDbColDef_t* pDef = &c.pTable->ColDefList[c.colIdx];
        if (row == VDB_ROW_NONE) {
            if (_VDbColIsPointer(pDef->eType)) key.binaryData = pQIndex->pNullKey;
        } else if (_VDbColIsPointer(pDef->eType)) {
            // The key is an address inside the table row, not a copy. When the row's bytes change,
            // the key changes under the tree, and the order no longer holds until a rebuild.
            key.binaryData = _VDbTblRow(c.pTable, row) + pDef->_offset / 8;
        } else {
            key.uintData = _VDbBitsGet(_VDbTblRow(c.pTable, row), pDef->_offset, pDef->size,
                                       pDef->eType == VDB_COLTYPE_INT);
        }
    }
    u16* pRows = static_cast<u16*>(pRowsBlock);
    const u32 slots = s->tblCount > VDB_QIDX_MIN_ROWS ? s->tblCount : VDB_QIDX_MIN_ROWS;
    // Entries past the search's tables are filled as well, since a block from the pool may still
    // hold old data.
    for (u32 t = 0; t < slots; ++t)
        pRows[t] = t < s->tblCount ? s->rowNums[t] : u16(VDB_ROW_NONE);
    pNode->Data.Pointer = pRows;
    pNode->link[0] = pNode->link[1] = nullptr;
    pNode->pParent = nullptr;
    pNode->color = VDB_IDX_RED;
    pNode->Flags = 0;
    *ppNode = pNode;
    return VDB_ERROR_NONE;
}

// A node for every combination of the search that passes the filter.
static VDbErrorE _VDbQryFillQIdx(VDbQryIdx_t* pQIdx) {
    VDbQrySearch_t* s = pQIdx->searchData;
    // Steps at the last table's position, so the last table runs fastest and each combination
    // comes up once. Any result other than VDB_ERROR_NONE ends the loop and counts as the normal
    // end; only a node that cannot be made is reported, with the nodes added so far still in the
    // tree.
    for (VDbErrorE r = _VDbQrySyncStart(s, 0); r == VDB_ERROR_NONE; r = _VDbQrySyncSkip(s, s->tblCount - 1)) {
        if (!_VDbQryFilterPasses(s)) continue;
        VDbIndexNode_t* pNode = nullptr;
        const VDbErrorE err = _VDbQryCreateQIdxKey(pQIdx, &pNode);
        if (err != VDB_ERROR_NONE) return err;
        _VDbIdxTreeInsert(&pQIdx->idxTree, pNode, pQIdx->idxTree.RootNode);
        pQIdx->nodeCount++;
    }
    return VDB_ERROR_NONE;
}

// The caller must have moved the cursor off the node and fetched its neighbour before this. The
// node is freed after its row list because the list is reached through it.
static void _VDbQryQIdxDropNode(VDbQryIdx_t* pQIdx, VDbIndexNode_t* pNode) {
    _VDbIdxTreeDelete(&pQIdx->idxTree, pNode);
    __VDbMemPoolFree(&pQIdx->nodeData, pNode->Data.Pointer);
    __VDbMemPoolFree(&pQIdx->nodeMem, pNode);
    pQIdx->nodeCount--;
    pQIdx->changeFlag = 1;
}

// Whether a query-index node holds the row of the table at any of the
// table's positions in the search.
static bool _VDbQryNodeHolds(const VDbQrySearch_t* s, const VDbIndexNode_t* pNode, const VDbTable_t* pTable,
                             u16 row) {
    const u16* rows = _VDbQryNodeRows(pNode);
    for (u32 k = 0; k < s->tblCount; ++k)
        if (s->pTables[k] == pTable && rows[k] == row) return true;
    return false;
}

static bool _VDbQrySearchHas(const VDbQrySearch_t* s, const VDbTable_t* pTable) {
    for (u32 k = 0; k < s->tblCount; ++k)
        if (s->pTables[k] == pTable) return true;
    return false;
}

// Throws all nodes away and fills the tree anew from the tables. If ppCurrent is given, that
// cursor is placed again by its old key; other pointers to nodes of this index become invalid.
VDbErrorE _VDbQryRebuildQIdx(VDbQryIdx_t* pQIdx, VDbIndexNode_t** ppCurrent) {
    VDbColData_u key[VDB_QIDX_MAX_KEYS];
    memset(key, 0, sizeof(key));
    const bool placed = ppCurrent && *ppCurrent;
    // The key is copied out because the pool reset frees the node. Pointer keys stay usable, as
    // they lead into a table row or to pNullKey and not into the pools.
    if (placed) memcpy(key, (*ppCurrent)->KeyData, pQIdx->idxTree.colCount * sizeof(VDbColData_u));
    // Positions may shift in the new tree, so the next fetch has to count from the top again.
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
        if (q->qryType == VDB_QRYTYPE_QINDEX && q->obj.pQIdx == pQIdx) q->seqNext = 0;
    pQIdx->idxTree.RootNode = nullptr;
    pQIdx->nodeCount = 0;
    if (ppCurrent) *ppCurrent = nullptr;
    const VDbErrorE err = _VDbMemPoolReset(&pQIdx->nodeMem);
    _VDbMemPoolReset(&pQIdx->nodeData); // a failure shows when a node is made
    if (err != VDB_ERROR_NONE) return err;
    _VDbQryPrepComplex(pQIdx->searchData);
    const VDbErrorE fillErr = _VDbQryFillQIdx(pQIdx);
    pQIdx->changeFlag = 1;
    // A cursor that was not placed stays so: it starts at the first node.
    if (placed) *ppCurrent = _VDbIdxSeekClosest(&pQIdx->idxTree, key);
    return fillErr;
}

// Tells whether a change to the column can alter which rows the index holds or how they are
// sorted: it looks in the sort keys, the filter and the join expressions. VDB_COLIDX_NOTFOUND as
// the column stands for the whole row, so having the table in the search is enough.
u8 _VDbQryCheckQIdxUsage(const VDbTable_t* pTable, u32 colIdx, const VDbQryIdx_t* pQIdx) {
    const VDbQrySearch_t* s = pQIdx->searchData;
    for (u32 k = 0; k < s->tblCount; ++k) {
        // No early return on a mismatch, because a table joined to itself stands at several
        // positions, each with its own keys and expressions.
        if (s->pTables[k] != pTable) continue;
        if (colIdx == VDB_COLIDX_NOTFOUND) return 1;
        for (u32 i = 0; i < pQIdx->idxTree.colCount; ++i)
            if (pQIdx->colList[i].tblIdx == k && pQIdx->colList[i].colIdx == colIdx) return 1;
        const VDbTableColRef_t ref = {k, colIdx};
        if (_VDbExprFindTableCol(s->pFilter, ref)) return 1;
        for (u32 j = k; j < s->tblCount; ++j)
            if (_VDbExprFindTableCol(s->pExprs[j], ref)) return 1;
    }
    return 0;
}

// Literals past the 256 bits of a change set count as changed.
static bool _VDbQryBitSet(const VDbTblColBits_t* pBits, u32 i) {
    // Eight words of 32 bits: literal 37 is bit 5 of word 1. The range test comes first and keeps
    // the array access inside those words.
    return i >= 256 || (pBits->colBits[i / 32] >> (i % 32)) & 1;
}

void _VDbQryUpdateQIdxsFromLits(const VDbQrySearch_t* pQData, const VDbColLiteral_t* pColLits,
                                const VDbTblColBits_t* pChangeBits) {
    // Each query index is rebuilt at most once per call, at the first changed literal it depends
    // on. The literals must already carry their resolved _colIdx.
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        if (q->qryType != VDB_QRYTYPE_QINDEX) continue;
        bool rebuild = false;
        for (u32 t = 0; t < pQData->tblCount && !rebuild; ++t) {
            for (u32 i = 0; pColLits[i].colRef != VDB_LIST_END; ++i) {
                // With a single table all literals belong to it, so their table reference is not
                // looked up.
                if (pQData->tblCount > 1 && _VDbQryFindSearchTable(pQData, pColLits[i].tableRef) != t)
                    continue;
                if (!_VDbQryBitSet(pChangeBits, i)) continue;
                if (_VDbQryCheckQIdxUsage(pQData->pTables[t], pColLits[i]._colIdx, q->obj.pQIdx)) {
                    rebuild = true;
                    break;
                }
            }
        }
        if (rebuild) _VDbQryRebuildQIdx(q->obj.pQIdx, &q->cur.pNode);
    }
}

// Removes every joined row that contains the deleted row. A join can hold it in many nodes, in
// places the sort keys do not tell, so the whole tree is walked.
void _VDbQryQIdxRowDelete(VDbTable_t* pTable, u16 rowNum) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        if (q->qryType != VDB_QRYTYPE_QINDEX) continue;
        VDbQryIdx_t* pQIdx = q->obj.pQIdx;
        const VDbQrySearch_t* s = pQIdx->searchData;
        if (!_VDbQrySearchHas(s, pTable)) continue;
        const VDbIndexTree_t* pTree = &pQIdx->idxTree;
        VDbIndexNode_t* pNext = nullptr;
        for (VDbIndexNode_t* n = _VDbIdxTreeMoveRight(pTree, nullptr); n; n = pNext) {
            // Taken before the drop, because n is freed by then.
            pNext = _VDbIdxTreeMoveRight(pTree, n);
            if (!_VDbQryNodeHolds(s, n, pTable, rowNum)) continue;
            if (q->cur.pNode == n) {
                // The cursor goes to the nearest earlier node that stays, so the next step of a
                // walk reaches the row after the deleted ones. If there is none, it goes to the
                // first later node that stays, and bSeqAhead tells the walk to read that node
                // without stepping.
                VDbIndexNode_t* p = _VDbIdxTreeMoveLeft(pTree, n);
                while (p && _VDbQryNodeHolds(s, p, pTable, rowNum))
                    p = _VDbIdxTreeMoveLeft(pTree, p);
                VDbIndexNode_t* f = pNext;
                // Later nodes with the same row are passed over, since this very loop is about to
                // drop them.
                while (!p && f && _VDbQryNodeHolds(s, f, pTable, rowNum))
                    f = _VDbIdxTreeMoveRight(pTree, f);
                q->cur.pNode = p ? p : f;
                q->bSeqAhead = p == nullptr;
            }
            _VDbQryQIdxDropNode(pQIdx, n);
        }
    }
}

// ---------------------------------------------------------------------------
// Cursor fix-ups

// A cursor leaving its node for the one before, or the one after when none
// precedes it: the walk then already stands on the next row to read.
static void _VDbQryCursorOff(VDbQuery_t* q, const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode) {
    VDbIndexNode_t* p = _VDbIdxTreeMoveLeft(pTree, pNode);
    q->cur.pNode = p ? p : _VDbIdxTreeMoveRight(pTree, pNode);
    q->bSeqAhead = p == nullptr;
}

// Moves cursors off a row before it goes, while the nodes are still linked and their neighbours
// can be found. Example: a walk over A, B, C, D has read B with TOP plus 1; deleting B puts the
// cursor on A, and TOP plus 2 steps to C, where counting afresh would give D. Table queries need
// nothing, as their moves skip deleted rows.
void _VDbQryQueryDeleteFix(VDbTable_t* pTable, u16 rowNum) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        VDbIndexNode_t* n = q->cur.pNode;
        if (q->qryType == VDB_QRYTYPE_QINDEX) {
            const VDbQrySearch_t* s = q->obj.pQIdx->searchData;
            if (!n || !_VDbQryNodeHolds(s, n, pTable, rowNum)) continue;
            const VDbIndexTree_t* pTree = &q->obj.pQIdx->idxTree;
            // Joined rows with the deleted row can lie side by side, so it steps left past all of
            // them. If none is left the cursor becomes null, which the next step takes as standing
            // before the first node.
            do
                n = _VDbIdxTreeMoveLeft(pTree, n);
            while (n && _VDbQryNodeHolds(s, n, pTable, rowNum));
            q->cur.pNode = n;
            q->bSeqAhead = n == nullptr;
        } else if (q->qryType != VDB_QRYTYPE_TABLE) {
            VDbIndex_t* pIndex = q->obj.pIndex;
            if (pIndex->pTable == pTable && n && n->Data.Value == rowNum)
                _VDbQryCursorOff(q, &pIndex->idxTree, n);
        }
    }
}

// Takes the cursors of one index from pOldNode to pNewNode. A null pNewNode means the row has no
// node to follow, and the cursor steps aside as for a deletion. pOldNode must still be in the tree
// then, since its neighbours are looked up from it.
void _VDbQryQueryDeleteFixEx(VDbIndex_t* pIndex, VDbIndexNode_t* pOldNode, VDbIndexNode_t* pNewNode) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        if (q->qryType != VDB_QRYTYPE_INDEX && q->qryType != VDB_QRYTYPE_TINDEX) continue;
        if (q->obj.pIndex != pIndex || q->cur.pNode != pOldNode) continue;
        if (pNewNode) {
            // The row moved within the index: a fetch walk cannot tell where it stands.
            q->cur.pNode = pNewNode;
            q->seqNext = 0;
        } else {
            _VDbQryCursorOff(q, &pIndex->idxTree, pOldNode);
        }
    }
}

// Ends the fetch walks over the table, so the next TOP fetch counts its rows from the start. The
// cursor's row number is left alone.
void _VDbQryTableReset(const VDbTable_t* pTable) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
        if (q->qryType == VDB_QRYTYPE_TABLE && q->obj.pTable == pTable) q->seqNext = 0;
}

// ---------------------------------------------------------------------------
// Change flags and query triggers

void _VDbQryClearModFlags(void) {
    // The flags sit on the table or index and not on the query, so clearing one clears it for all
    // queries over the same object. Objects without a query keep theirs.
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        switch (q->qryType) {
        case VDB_QRYTYPE_TABLE:
            q->obj.pTable->tableFlags &= ~VDB_TBLFLAG_MODIFIED;
            break;
        case VDB_QRYTYPE_INDEX:
        case VDB_QRYTYPE_TINDEX:
            q->obj.pIndex->changeFlag = 0;
            break;
        case VDB_QRYTYPE_QINDEX:
            q->obj.pQIdx->changeFlag = 0;
            break;
        }
    }
}

void _VDbQryCallTriggers(void) {
    for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery) {
        if (!q->pTrigger) continue;
        switch (q->qryType) {
        case VDB_QRYTYPE_TABLE:
            if (q->obj.pTable->tableFlags & VDB_TBLFLAG_MODIFIED) {
                // Cleared before the call, so that a change made by the trigger itself sets the
                // flag again and is not lost.
                q->obj.pTable->tableFlags &= ~VDB_TBLFLAG_MODIFIED;
                q->pTrigger(q->ref);
            }
            break;
        case VDB_QRYTYPE_INDEX:
        case VDB_QRYTYPE_TINDEX:
            if (q->obj.pIndex->changeFlag) {
                q->obj.pIndex->changeFlag = 0;
                q->pTrigger(q->ref);
            }
            break;
        case VDB_QRYTYPE_QINDEX:
            q->obj.pQIdx->changeFlag = 0;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Creating and destroying

VDbErrorE _VDbQryCreate(u32 dbRef, const VDbJoinExpr_t* pJoins, const VDbExprNode_t* pFilter,
                        VDbColSort_t* pColSort, u32 qryRef, VDbReturn_t* pRet) {
    pRet->rowsAffected = 0;
    void* pQBlock = nullptr;
    void* pSBlock = nullptr;
    VDbErrorE err =
        __VDbMemPoolAlloc(&_vDbQryMem, &pQBlock) == VDB_ERROR_NONE ? VDB_ERROR_NONE : VDB_ERROR_NOMEM;
    if (err == VDB_ERROR_NONE && __VDbMemPoolAlloc(&_vDbQrySearchMem, &pSBlock) != VDB_ERROR_NONE) {
        __VDbMemPoolFree(&_vDbQryMem, pQBlock);
        err = VDB_ERROR_NOMEM;
    }
    if (err != VDB_ERROR_NONE) {
        pRet->eError = err;
        return err;
    }
    VDbQuery_t* q = static_cast<VDbQuery_t*>(pQBlock);
    memset(q, 0, sizeof(*q));
    VDbQrySearch_t* s = static_cast<VDbQrySearch_t*>(pSBlock);
    u32 rows = 0;
    err = _VDbQryPrepSearch(dbRef, pJoins, pFilter, s);
    if (err == VDB_ERROR_NONE) {
        q->pParentDb = s->pTables[0]->pParentDb;
        if (s->tblCount > 1) {
            _VDbQryPrepComplex(s);
            VDbQryIdx_t* pQIdx = nullptr;
            err = _VDbQryCreateQIdx(s, pColSort, &pQIdx);
            if (err == VDB_ERROR_NONE) {
                // From here _VDbQryFreeQIdx releases the search together with the index; the null
                // keeps the code further down from freeing it a second time.
                s = nullptr; // the query index owns the search now
                err = _VDbQryFillQIdx(pQIdx);
                if (err != VDB_ERROR_NONE) {
                    _VDbQryFreeQIdx(pQIdx);
                } else {
                    q->qryType = VDB_QRYTYPE_QINDEX;
                    q->obj.pQIdx = pQIdx;
                    q->cur.pNode = _VDbIdxTreeMoveRight(&pQIdx->idxTree, nullptr);
                    rows = pQIdx->nodeCount;
                }
            }
        } else {
            err = _VDbQryPrepSimple(s, pColSort, 1);
            if (err == VDB_ERROR_NONE) {
                if (VDbIndex_t* pIndex = s->pIndexes[0]) {
                    // The preparation chose an index for the single table. Whether it is a
                    // temporary one matters at the end: the last query over a temporary index
                    // destroys it.
                    q->qryType = pIndex->bIsTemp ? VDB_QRYTYPE_TINDEX : VDB_QRYTYPE_INDEX;
                    q->obj.pIndex = pIndex;
                    // Counts the queries over the index; _VDbQryDestroy takes one off again.
                    pIndex->qryCount++;
                    q->cur.pNode = _VDbIdxTreeMoveRight(&pIndex->idxTree, nullptr);
                    rows = pIndex->nodeCount;
                } else {
                    q->qryType = VDB_QRYTYPE_TABLE;
                    q->obj.pTable = s->pTables[0];
                    q->cur.rowNum = 0;
                    rows = _VDbQryLiveRows(s->pTables[0]);
                }
            }
        }
        // A query over one table keeps only its table or index, so the search is released on
        // success too. After a failed _VDbQryPrepSearch this is not reached, and only the block
        // goes back to its pool.
        if (s) _VDbQryPrepFree(s);
    }
    if (s) __VDbMemPoolFree(&_vDbQrySearchMem, s);
    if (err != VDB_ERROR_NONE) {
        __VDbMemPoolFree(&_vDbQryMem, q);
        pRet->eError = err;
        return err;
    }
    q->ref = qryRef;
    q->pNextQuery = _vDbQueries;
    _vDbQueries = q;
    // VDB_ERROR_NOROWRESOLVE does not mean the query is missing: it is in the list with no rows
    // yet and still has to be destroyed.
    err = rows == 0 ? VDB_ERROR_NOROWRESOLVE : VDB_ERROR_NONE;
    pRet->rowsAffected = u16(rows);
    pRet->eError = err;
    return err;
}

VDbErrorE _VDbQryDestroy(VDbQuery_t* pQuery) {
    // Walks the links rather than the queries, so the head of the list needs no case of its own.
    // Unlinking comes first, so nothing that runs through the list meets a query whose index is
    // already gone.
    for (VDbQuery_t** pp = &_vDbQueries; *pp; pp = &(*pp)->pNextQuery) {
        if (*pp == pQuery) {
            *pp = pQuery->pNextQuery;
            break;
        }
    }
    switch (pQuery->qryType) {
    case VDB_QRYTYPE_TINDEX:
        // Other queries may share the temporary index, so it goes only with the last of them. A
        // normal index just loses a user.
        if (--pQuery->obj.pIndex->qryCount == 0) _VDbIndexDestroy(pQuery->obj.pIndex);
        break;
    case VDB_QRYTYPE_INDEX:
        pQuery->obj.pIndex->qryCount--;
        break;
    case VDB_QRYTYPE_QINDEX:
        _VDbQryFreeQIdx(pQuery->obj.pQIdx);
        break;
    case VDB_QRYTYPE_TABLE:
        break;
    }
    __VDbMemPoolFree(&_vDbQryMem, pQuery);
    return VDB_ERROR_NONE;
}

// ---------------------------------------------------------------------------
// Retrieving

static u16 _VDbQryNextLive(const VDbTable_t* pTable, u16 row) {
    // VDB_ROW_NONE means before the first row. The count runs in 32 bits, so adding 1 to a 16-bit
    // row cannot wrap. With rows 1 and 2 of five deleted, row 0 is followed by 3.
    for (u32 r = row == VDB_ROW_NONE ? 0 : u32(row) + 1; r < pTable->nextRow; ++r)
        if (!_VDbTblRowIsDeleted(pTable, u16(r))) return u16(r);
    return VDB_ROW_NONE;
}

static u16 _VDbQryPrevLive(const VDbTable_t* pTable, u16 row) {
    // r is one above the row being tested, so the unsigned count can stop at 0 without passing
    // below it. A start beyond nextRow is cut to nextRow, and the search begins at the last row in
    // use.
    for (u32 r = row > pTable->nextRow ? pTable->nextRow : row; r > 0; --r)
        if (!_VDbTblRowIsDeleted(pTable, u16(r - 1))) return u16(r - 1);
    return VDB_ROW_NONE;
}

// Table queries: the cursor is a row number; moves skip deleted rows.
static VDbErrorE _VDbQryMoveRow(VDbQuery_t* q, VDbSeekE eSeek, s64 offset) {
    const VDbTable_t* pTable = q->obj.pTable;
    // With at least one live row, the search from the top below is sure to find one.
    if (_VDbQryLiveRows(pTable) == 0) return VDB_ERROR_SEEKEOF;
    u16 row;
    switch (eSeek) {
    case VDB_SEEK_TOP:
        row = _VDbQryNextLive(pTable, VDB_ROW_NONE);
        break;
    case VDB_SEEK_CURRENT:
        row = q->cur.rowNum;
        break;
    case VDB_SEEK_BOTTOM:
        row = _VDbQryPrevLive(pTable, VDB_ROW_NONE);
        if (row == VDB_ROW_NONE) return VDB_ERROR_SEEKBOF;
        break;
    default:
        return VDB_ERROR_BADARGUMENT;
    }
    if (offset == 0) {
        // Past the end, or on a row no longer in use: nothing to read.
        if (row >= pTable->nextRow) {
            q->cur.rowNum = VDB_ROW_NONE;
            return VDB_ERROR_SEEKEOF;
        }
    }
    for (; offset < 0; ++offset) {
        const u16 prev = _VDbQryPrevLive(pTable, row);
        if (prev == VDB_ROW_NONE) {
            // Running off the front leaves the cursor on the first live row reached. With live
            // rows 2, 5 and 7 and the cursor on 5, an offset of -2 ends on 2 and answers
            // VDB_ERROR_SEEKBOF.
            q->cur.rowNum = row;
            return VDB_ERROR_SEEKBOF;
        }
        row = prev;
    }
    for (; offset > 0; --offset) {
        row = _VDbQryNextLive(pTable, row);
        if (row == VDB_ROW_NONE) {
            q->cur.rowNum = VDB_ROW_NONE;
            return VDB_ERROR_SEEKEOF;
        }
    }
    q->cur.rowNum = row;
    return VDB_ERROR_NONE;
}

// For the index kinds only: both a normal and a temporary index are reached through pIndex, a
// query index through pQIdx.
static const VDbIndexTree_t* _VDbQryTree(const VDbQuery_t* q, u32* pCount) {
    if (q->qryType == VDB_QRYTYPE_QINDEX) {
        *pCount = q->obj.pQIdx->nodeCount;
        return &q->obj.pQIdx->idxTree;
    }
    *pCount = q->obj.pIndex->nodeCount;
    return &q->obj.pIndex->idxTree;
}

// Index kinds: the cursor is a node (null: not placed, starting at the first).
static VDbErrorE _VDbQryMoveNode(VDbQuery_t* q, VDbSeekE eSeek, s64 offset, bool bSeq, bool bAhead) {
    u32 count = 0;
    const VDbIndexTree_t* pTree = _VDbQryTree(q, &count);
    if (count == 0) return VDB_ERROR_SEEKEOF;
    if (bSeq) {
        // The next step of a fetch walk: no descent from the root.
        VDbIndexNode_t* n = bAhead && q->cur.pNode ? q->cur.pNode : _VDbIdxTreeMoveRight(pTree, q->cur.pNode);
        q->cur.pNode = n;
        return n ? VDB_ERROR_NONE : VDB_ERROR_SEEKEOF;
    }
    VDbIndexNode_t* pFirst = _VDbIdxTreeMoveRight(pTree, nullptr);
    // A relative move from an unplaced cursor thus counts from the first node: CURRENT plus 1
    // gives the second.
    if (!q->cur.pNode) q->cur.pNode = pFirst;
    VDbIndexNode_t* n;
    switch (eSeek) {
    case VDB_SEEK_CURRENT:
        n = q->cur.pNode;
        break;
    case VDB_SEEK_BOTTOM:
        n = _VDbIdxTreeMoveLeft(pTree, nullptr);
        if (offset > 0) return VDB_ERROR_SEEKEOF;
        break;
    case VDB_SEEK_TOP:
        if (offset < 0) return VDB_ERROR_SEEKBOF;
        // Walks from the nearer end. With 10 nodes, TOP plus 8 starts at the last node with 8 - 9
        // = -1, one step back; TOP plus 12 gives 3, which is past the end.
        if (offset > count / 2) {
            n = _VDbIdxTreeMoveLeft(pTree, nullptr);
            offset -= count - 1;
            if (offset > 0) return VDB_ERROR_SEEKEOF;
        } else {
            n = pFirst;
        }
        break;
    default:
        return VDB_ERROR_BADARGUMENT;
    }
    for (; offset < 0; ++offset) {
        n = _VDbIdxTreeMoveLeft(pTree, n);
        if (!n) {
            // Running off the front parks the cursor on the first node, running off the back makes
            // it null, so that the next relative move starts from the first node again.
            q->cur.pNode = pFirst;
            return VDB_ERROR_SEEKBOF;
        }
    }
    for (; offset > 0; --offset) {
        n = _VDbIdxTreeMoveRight(pTree, n);
        if (!n) {
            q->cur.pNode = nullptr;
            return VDB_ERROR_SEEKEOF;
        }
    }
    q->cur.pNode = n;
    return VDB_ERROR_NONE;
}

// Needs a cursor that a successful move has just placed, as it is not tested here. On an unknown
// table or column it stops, with the literals before it already filled.
static VDbErrorE _VDbQryReadCursor(const VDbQuery_t* q, VDbColLiteral_t* pLits) {
    if (q->qryType == VDB_QRYTYPE_QINDEX) {
        const VDbQrySearch_t* s = q->obj.pQIdx->searchData;
        const u16* rows = _VDbQryNodeRows(q->cur.pNode);
        for (VDbColLiteral_t* l = pLits; l->colRef != VDB_LIST_END; ++l) {
            const u32 t = _VDbQryFindSearchTable(s, l->tableRef);
            if (t == s->tblCount) return VDB_ERROR_TABLENOTEXISTS;
            const u8 col = _VDbTblResolveColRef(s->pTables[t], l->colRef);
            if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
            l->_colIdx = col;
            // The row may be VDB_ROW_NONE where the joined row has none for this table, so the row
            // number is passed on and no row address is formed here.
            _VDbQryReadLit(s->pTables[t], rows[t], l);
        }
        return VDB_ERROR_NONE;
    }
    const bool table = q->qryType == VDB_QRYTYPE_TABLE;
    const VDbTable_t* pTable = table ? q->obj.pTable : q->obj.pIndex->pTable;
    const u16 row = table ? q->cur.rowNum : u16(q->cur.pNode->Data.Value);
    for (VDbColLiteral_t* l = pLits; l->colRef != VDB_LIST_END; ++l) {
        const u8 col = _VDbTblResolveColRef(pTable, l->colRef);
        if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
        l->_colIdx = col;
        _VDbTblReadCol(pTable, col, _VDbTblRow(pTable, row), l, 1);
    }
    return VDB_ERROR_NONE;
}

// Moves the cursor, then reads the columns; a null pColLitLst makes it a move alone.
VDbErrorE _VDbQryRetrieve(VDbQuery_t* pQry, VDbSeekE eSeek, s32 iSeekOffset, VDbColLiteral_t* pColLitLst) {
    // A fetch walk (TOP plus 0, 1, 2, ...) continues from the cursor, which
    // the deletion fix-ups keep beside the last row read.
    const bool bSeq =
        eSeek == VDB_SEEK_TOP && pQry->seqNext != 0 && iSeekOffset >= 0 && u32(iSeekOffset) == pQry->seqNext;
    const bool bAhead = pQry->bSeqAhead != 0;
    // Both are cleared before the move, so a failed move or any other kind of seek ends the walk.
    // The old bSeqAhead is kept in bAhead for this one call.
    pQry->seqNext = 0;
    pQry->bSeqAhead = 0;
    VDbErrorE err;
    if (pQry->qryType == VDB_QRYTYPE_TABLE)
        err = bSeq ? _VDbQryMoveRow(pQry, VDB_SEEK_CURRENT, 1) : _VDbQryMoveRow(pQry, eSeek, iSeekOffset);
    else
        err = _VDbQryMoveNode(pQry, eSeek, iSeekOffset, bSeq, bAhead);
    if (err != VDB_ERROR_NONE) return err;
    // After TOP plus 4 the walk expects TOP plus 5, and asking for 4 again counts from the top.
    // The largest offset is left out because the one after it does not fit the signed argument.
    // This is set before the columns are read, so a read error does not undo the move.
    if (eSeek == VDB_SEEK_TOP && iSeekOffset >= 0 && iSeekOffset < 0x7FFFFFFF)
        pQry->seqNext = u32(iSeekOffset) + 1;
    return pColLitLst ? _VDbQryReadCursor(pQry, pColLitLst) : VDB_ERROR_NONE;
}
