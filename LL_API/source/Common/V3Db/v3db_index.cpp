// Row indexes: a red-black tree per index whose nodes carry the row and a
// copy of its key, kept in step with the table's inserts, updates and
// deletions.
#include <algorithm>
#include <cstring>

#include "LLAssert.h"
#include "v3db_bitsP.h"
#include "VDbExt.h"

void _VDbIdxCreateKey(const VDbIndexTree_t* pIdxTree, u16 rowNum, VDbIndexNode_t* pNode) {
    for (u32 i = 0; i < pIdxTree->colCount; ++i) {
        const VDbIndexColSort_t* pCol = &pIdxTree->colList[i];
        VDbColData_u& key = pNode->KeyData[i];
        key.binaryData = nullptr;
        if (pCol->colIdx == VDB_COLIDX_ROWNUM) {
            key.uintData = rowNum;
            continue;
        }
        const VDbColDef_t* pDef = &pCol->pTable->ColDefList[pCol->colIdx];
        u8* pRow = _VDbTblRow(pCol->pTable, rowNum);
        if (_VDbColIsPointer(pDef->eType))
            key.binaryData = pRow + pDef->_offset / 8;
        else
            key.uintData = _VDbBitsGet(pRow, pDef->_offset, pDef->size, pDef->eType == VDB_COLTYPE_INT);
    }
}

static VDbIndexNode_t* _VDbIndexNewNode(VDbIndex_t* pIndex) {
    void* pBlock = nullptr;
    if (__VDbMemPoolAlloc(&pIndex->nodeMem, &pBlock) != VDB_ERROR_NONE) return nullptr;
    return static_cast<VDbIndexNode_t*>(pBlock);
}

// Readies a node for insertion from the root: no links, red.
static VDbErrorE _VDbIndexLink(VDbIndex_t* pIndex, VDbIndexNode_t* pNode) {
    pNode->link[0] = pNode->link[1] = nullptr;
    pNode->pParent = nullptr;
    pNode->color = VDB_IDX_RED;
    pNode->Flags = 0;
    return _VDbIdxTreeInsert(&pIndex->idxTree, pNode, pIndex->idxTree.RootNode);
}

// Takes a node out of the tree and gives it back to the pool.
static void _VDbIndexDropNode(VDbIndex_t* pIndex, VDbIndexNode_t* pNode) {
    LL_ASSERT(pIndex->nodeCount > 0);
    _VDbIdxTreeDelete(&pIndex->idxTree, pNode);
    __VDbMemPoolFree(&pIndex->nodeMem, pNode);
    pIndex->changeFlag = 1;
    pIndex->nodeCount--;
}

VDbErrorE _VDbIndexRowAdd(VDbIndex_t* pIndex, u16 rowNum) {
    if (pIndex->pExprTree && !_VDbExprPasses(pIndex->pExprTree, &pIndex->pTable, &rowNum))
        return VDB_ERROR_NONE;
    VDbIndexNode_t* pNode = _VDbIndexNewNode(pIndex);
    if (!pNode) return VDB_ERROR_NOMEM;
    _VDbIdxCreateKey(&pIndex->idxTree, rowNum, pNode);
    pNode->Data.Pointer = nullptr;
    pNode->Data.Value = rowNum;
    const VDbErrorE err = _VDbIndexLink(pIndex, pNode);
    if (err != VDB_ERROR_NONE) {
        __VDbMemPoolFree(&pIndex->nodeMem, pNode);
        return err;
    }
    pIndex->changeFlag = 1;
    pIndex->nodeCount++;
    return VDB_ERROR_NONE;
}

// The row's node among the nodes equal to pKey on the first key column.
static VDbIndexNode_t* _VDbIndexFindInRun(const VDbIndex_t* pIndex, const VDbColData_u* pKey, u16 rowNum) {
    const VDbIndexTree_t* pTree = &pIndex->idxTree;
    for (VDbIndexNode_t* p = _VDbIdxSeek(pTree, pKey, VDB_OPRELAT_EQ);
         p && _VDbIdxCompare(pTree, pKey, p->KeyData, 1) == 0; p = _VDbIdxTreeMoveRight(pTree, p))
        if (p->Data.Value == rowNum) return p;
    return nullptr;
}

VDbIndexNode_t* _VDbIndexRowFindNode(VDbIndex_t* pIndex, u16 rowNum) {
    VDbIndexNode_t* pScratch = _VDbIndexNewNode(pIndex);
    if (!pScratch) return nullptr;
    _VDbIdxCreateKey(&pIndex->idxTree, rowNum, pScratch);
    VDbIndexNode_t* pFound = _VDbIndexFindInRun(pIndex, pScratch->KeyData, rowNum);
    __VDbMemPoolFree(&pIndex->nodeMem, pScratch);
    return pFound;
}

VDbErrorE _VDbIndexRowDelete(VDbIndex_t* pIndex, u16 rowNum) {
    VDbIndexNode_t* pScratch = _VDbIndexNewNode(pIndex);
    if (!pScratch) return VDB_ERROR_NOMEM;
    _VDbIdxCreateKey(&pIndex->idxTree, rowNum, pScratch);
    while (VDbIndexNode_t* pNode = _VDbIndexFindInRun(pIndex, pScratch->KeyData, rowNum))
        _VDbIndexDropNode(pIndex, pNode);
    __VDbMemPoolFree(&pIndex->nodeMem, pScratch);
    return VDB_ERROR_NONE;
}

// A re-insertion the unique index refused: the row leaves the index and
// cursors on its node go where they would have gone had it been removed.
static VDbErrorE _VDbIndexRefused(VDbIndex_t* pIndex, VDbIndexNode_t* pNode, VDbIndexNode_t* pInstead,
                                  VDbErrorE err) {
    _VDbQryQueryDeleteFixEx(pIndex, pNode, pInstead);
    __VDbMemPoolFree(&pIndex->nodeMem, pNode);
    pIndex->nodeCount--;
    pIndex->changeFlag = 1;
    return err;
}

VDbErrorE _VDbIndexRowUpdated(VDbIndex_t* pIndex, VDbIndexNode_t* pNode, u16 rowNum) {
    if (!pNode) return _VDbIndexRowAdd(pIndex, rowNum);
    VDbIndexTree_t* pTree = &pIndex->idxTree;
    if (pIndex->pExprTree && !_VDbExprPasses(pIndex->pExprTree, &pIndex->pTable, &rowNum)) {
        _VDbQryQueryDeleteFixEx(pIndex, pNode, nullptr);
        _VDbIndexDropNode(pIndex, pNode);
        return VDB_ERROR_NONE;
    }
    // Where cursors go if a unique index refuses the new key.
    VDbIndexNode_t* pInstead = _VDbIdxTreeMoveLeft(pTree, pNode);
    if (!pInstead) pInstead = _VDbIdxTreeMoveRight(pTree, pNode);

    if (pIndex->flags & VDB_IDXFLAG_PTRKEY) {
        // Text keys point into the row and already hold the new value; the
        // node's other key words are made again. A node still in order
        // between its neighbours stays where it is: taken out and put back,
        // it would go after the nodes of an equal key.
        _VDbIdxCreateKey(pTree, rowNum, pNode);
        const VDbIndexNode_t* pPrev = _VDbIdxTreeMoveLeft(pTree, pNode);
        const VDbIndexNode_t* pNext = _VDbIdxTreeMoveRight(pTree, pNode);
        const s32 most = pTree->DuplicatesOk ? 0 : -1; // a unique index keeps no equal neighbours
        if ((!pPrev || _VDbIdxCompare(pTree, pPrev->KeyData, pNode->KeyData, pTree->colCount) <= most) &&
            (!pNext || _VDbIdxCompare(pTree, pNode->KeyData, pNext->KeyData, pTree->colCount) <= most)) {
            pIndex->changeFlag = 1;
            return VDB_ERROR_NONE;
        }
        _VDbIdxTreeDelete(pTree, pNode);
        const VDbErrorE err = _VDbIndexLink(pIndex, pNode);
        if (err != VDB_ERROR_NONE) return _VDbIndexRefused(pIndex, pNode, pInstead, err);
        pIndex->changeFlag = 1;
        return VDB_ERROR_NONE;
    }
    VDbIndexNode_t* pNew = _VDbIndexNewNode(pIndex);
    if (!pNew) return VDB_ERROR_NOMEM;
    _VDbIdxCreateKey(pTree, rowNum, pNew);
    if (_VDbIdxCompare(pTree, pNew->KeyData, pNode->KeyData, pTree->colCount) == 0) {
        __VDbMemPoolFree(&pIndex->nodeMem, pNew);
        return VDB_ERROR_NONE;
    }
    _VDbQryQueryDeleteFixEx(pIndex, pNode, pNew);
    _VDbIdxTreeDelete(pTree, pNode);
    __VDbMemPoolFree(&pIndex->nodeMem, pNode);
    pNew->Data.Pointer = nullptr;
    pNew->Data.Value = rowNum;
    const VDbErrorE err = _VDbIndexLink(pIndex, pNew);
    if (err != VDB_ERROR_NONE) return _VDbIndexRefused(pIndex, pNew, pInstead, err);
    pIndex->changeFlag = 1;
    return VDB_ERROR_NONE;
}

static u16 _VDbIndexFirstChunk(const VDbTable_t* pTable, bool bFiltered) {
    const u32 count = (bFiltered ? pTable->maxRows / 4 : pTable->maxRows) + VDB_IDX_SPARE_NODES;
    return u16(count > 0xFFFF ? 0xFFFF : count);
}

static void _VDbIndexFreeRecord(VDbIndex_t* pIndex) {
    if (pIndex->flags & VDB_IDXFLAG_POOLED)
        __VDbMemPoolFree(&_vDbIndexPool, pIndex);
    else
        VDbExtMemFree(pIndex->pTable->pParentDb->dbMemID, pIndex, 0);
}

VDbErrorE _VDbIndexMake(VDbTable_t* pTable, u32 indexRef, const VDbColSort_t* pColSort, u32 count,
                        VDbExprNode_t* pBoundFilter, u8 bUnique, VDbIndex_t** ppIndex) {
    const u32 memId = pTable->pParentDb->dbMemID;
    void* pMem = nullptr;
    const bool pooled = count <= VDB_IDX_POOLED_COLS;
    const VDbErrorE memErr = pooled ? __VDbMemPoolAlloc(&_vDbIndexPool, &pMem)
                                    : VDbExtMemAlloc(memId, _VDbIndexRecordSize(count), &pMem);
    if (memErr != VDB_ERROR_NONE) {
        _VDbExprFree(pBoundFilter);
        return VDB_ERROR_NOMEM;
    }
    VDbIndex_t* pIndex = static_cast<VDbIndex_t*>(pMem);
    memset(pIndex, 0, sizeof(*pIndex));
    pIndex->pTable = pTable;
    pIndex->flags = pooled ? VDB_IDXFLAG_POOLED : 0;
    pIndex->idxTree.colList = reinterpret_cast<VDbIndexColSort_t*>(pIndex + 1);
    pIndex->pExprTree = pBoundFilter;
    const VDbErrorE err =
        _VDbMemPoolInit(&pIndex->nodeMem, memId, _VDbIdxNodeSize(count),
                        _VDbIndexFirstChunk(pTable, pBoundFilter != nullptr), VDB_IDX_GROW_NODES);
    if (err != VDB_ERROR_NONE) {
        _VDbExprFree(pBoundFilter);
        _VDbIndexFreeRecord(pIndex);
        return err;
    }
    pIndex->ref = indexRef;
    pIndex->idxTree.DuplicatesOk = bUnique ? 0 : 1;
    pIndex->idxTree.colCount = u8(count);
    for (u32 i = 0; i < count; ++i) {
        VDbIndexColSort_t* pCol = &pIndex->idxTree.colList[i];
        pCol->pTable = pTable;
        pCol->tblIdx = 0;
        pCol->colIdx = pColSort[i]._colIdx;
        pCol->bSortAscend = pColSort[i].eOrder == VDB_SORTORDER_ASCEND;
        if (pCol->colIdx != VDB_COLIDX_ROWNUM && _VDbColIsPointer(pTable->ColDefList[pCol->colIdx].eType))
            pIndex->flags |= VDB_IDXFLAG_PTRKEY;
    }
    *ppIndex = pIndex;
    return VDB_ERROR_NONE;
}

void _VDbIndexAppend(VDbTable_t* pTable, VDbIndex_t* pIndex) {
    VDbIndex_t** ppLink = &pTable->pIndexes;
    while (*ppLink)
        ppLink = &(*ppLink)->pNextIndex;
    *ppLink = pIndex;
    pIndex->pNextIndex = nullptr;
}

// Hangs nodes [lo, hi) of a sorted array as a balanced subtree: every path
// to a leaf is within one node of the others, so the last level red and
// the rest black is a sound colouring.
static VDbIndexNode_t* _VDbIndexHang(VDbIndexNode_t** ppNodes, u32 lo, u32 hi, u32 depth, u32 redDepth,
                                     VDbIndexNode_t* pParent) {
    if (lo >= hi) return nullptr;
    const u32 mid = lo + (hi - lo) / 2;
    VDbIndexNode_t* pNode = ppNodes[mid];
    pNode->pParent = pParent;
    pNode->color = depth && depth == redDepth ? VDB_IDX_RED : VDB_IDX_BLACK;
    pNode->Flags = 0;
    pNode->link[VDB_IDX_LINK_BEFORE] = _VDbIndexHang(ppNodes, lo, mid, depth + 1, redDepth, pNode);
    pNode->link[VDB_IDX_LINK_AFTER] = _VDbIndexHang(ppNodes, mid + 1, hi, depth + 1, redDepth, pNode);
    return pNode;
}

// The black height of the subtree under pNode, or -1 when a child does not
// point back at its parent, a red node has a red child or two paths differ
// in black nodes; *pCount gains the subtree's nodes.
static s32 _VDbIndexBlackHeight(const VDbIndexNode_t* pNode, const VDbIndexNode_t* pParent, u32* pCount) {
    if (!pNode) return 0;
    ++*pCount;
    if (pNode->pParent != pParent) return -1;
    const VDbIndexNode_t* pBefore = pNode->link[VDB_IDX_LINK_BEFORE];
    const VDbIndexNode_t* pAfter = pNode->link[VDB_IDX_LINK_AFTER];
    if (pNode->color == VDB_IDX_RED &&
        ((pBefore && pBefore->color == VDB_IDX_RED) || (pAfter && pAfter->color == VDB_IDX_RED)))
        return -1;
    const s32 h = _VDbIndexBlackHeight(pBefore, pNode, pCount);
    if (h < 0 || h != _VDbIndexBlackHeight(pAfter, pNode, pCount)) return -1;
    return h + (pNode->color == VDB_IDX_BLACK ? 1 : 0);
}

// A tree made by inserts alone keeps every red-black rule and holds every
// node counted (removals do not rebalance, so only a new build is checked).
static bool _VDbIndexSound(const VDbIndex_t* pIndex) {
    const VDbIndexNode_t* pRoot = pIndex->idxTree.RootNode;
    u32 count = 0;
    return (!pRoot || pRoot->color == VDB_IDX_BLACK) && _VDbIndexBlackHeight(pRoot, nullptr, &count) >= 0 &&
           count == pIndex->nodeCount;
}

// Indexes every row of the table into an empty index. Keys that never tie
// are sorted once and hung as a balanced tree, which walks exactly as the
// row-by-row inserts would. Where keys tie, their order depends on the
// shapes the inserts pass through, so the rows are inserted one by one
// (which also refuses them on a unique index).
VDbErrorE _VDbIndexBuild(VDbIndex_t* pIndex) {
    VDbTable_t* pTable = pIndex->pTable;
    VDbIndexTree_t* pTree = &pIndex->idxTree;
    const u32 memId = pTable->pParentDb->dbMemID;
    void* pMem = nullptr;
    LL_ASSERT(!pTree->RootNode && pIndex->nodeCount == 0);
    if (pTable->nextRow < 2 ||
        VDbExtMemAllocTemp(memId, u32(pTable->nextRow) * sizeof(VDbIndexNode_t*), &pMem) != VDB_ERROR_NONE) {
        VDbErrorE err = VDB_ERROR_NONE;
        for (u16 r = 0; r < pTable->nextRow && err == VDB_ERROR_NONE; ++r)
            if (!_VDbTblRowIsDeleted(pTable, r)) err = _VDbIndexRowAdd(pIndex, r);
        LL_ASSERT(_VDbIndexSound(pIndex));
        return err;
    }
    VDbIndexNode_t** ppNodes = static_cast<VDbIndexNode_t**>(pMem);
    u32 n = 0;
    // A NaN key orders against nothing, which a sort cannot be given.
    bool tie = false;
    for (u16 r = 0; r < pTable->nextRow; ++r) {
        if (_VDbTblRowIsDeleted(pTable, r)) continue;
        if (pIndex->pExprTree && !_VDbExprPasses(pIndex->pExprTree, &pIndex->pTable, &r)) continue;
        VDbIndexNode_t* pNode = _VDbIndexNewNode(pIndex);
        if (!pNode) {
            VDbExtMemFree(memId, pMem, 0);
            return VDB_ERROR_NOMEM;
        }
        _VDbIdxCreateKey(pTree, r, pNode);
        pNode->Data.Pointer = nullptr;
        pNode->Data.Value = r;
        ppNodes[n++] = pNode;
        for (u32 k = 0; k < pTree->colCount; ++k) {
            const VDbIndexColSort_t* pCol = &pTree->colList[k];
            if (pCol->colIdx != VDB_COLIDX_ROWNUM &&
                pTable->ColDefList[pCol->colIdx].eType == VDB_COLTYPE_FLOAT &&
                pNode->KeyData[k].floatData != pNode->KeyData[k].floatData)
                tie = true;
        }
    }
    auto before = [pTree](const VDbIndexNode_t* a, const VDbIndexNode_t* b) {
        return _VDbIdxCompare(pTree, a->KeyData, b->KeyData, pTree->colCount) < 0;
    };
    // Rows often arrive in key order already: one pass finds out.
    u32 i = 1;
    while (!tie && i < n && before(ppNodes[i - 1], ppNodes[i]))
        ++i;
    if (!tie && i < n) {
        std::sort(ppNodes, ppNodes + n, before);
        for (i = 1; i < n && !tie; ++i)
            tie = !before(ppNodes[i - 1], ppNodes[i]);
    }
    VDbErrorE err = VDB_ERROR_NONE;
    if (!tie) {
        pTree->RootNode = n ? _VDbIndexHang(ppNodes, 0, n, 0, 31 - __builtin_clz(n), nullptr) : nullptr;
        pIndex->nodeCount += n;
    } else {
        std::sort(ppNodes, ppNodes + n, [](const VDbIndexNode_t* a, const VDbIndexNode_t* b) {
            return a->Data.Value < b->Data.Value;
        });
        for (i = 0; i < n && err == VDB_ERROR_NONE; ++i) {
            err = _VDbIndexLink(pIndex, ppNodes[i]);
            if (err == VDB_ERROR_NONE) pIndex->nodeCount++;
        }
    }
    pIndex->changeFlag = 1;
    VDbExtMemFree(memId, pMem, 0);
    LL_ASSERT(_VDbIndexSound(pIndex));
    return err;
}

VDbErrorE _VDbIndexCreate(VDbTable_t* pTable, u32 indexRef, const VDbColSort_t* pColSort,
                          const VDbExprNode_t* pFilter, u8 bUnique, VDbIndex_t** ppIndex) {
    u32 count = 0;
    for (; pColSort[count].colRef != VDB_LIST_END; ++count) {
        const u8 col = pColSort[count]._colIdx;
        if (count == VDB_MAX_COLUMNS || (col >= pTable->colCount && col != VDB_COLIDX_ROWNUM))
            return VDB_ERROR_BADARGUMENT;
    }
    if (count == 0) return VDB_ERROR_BADARGUMENT;

    VDbExprNode_t* pBound = nullptr;
    VDbErrorE err = _VDbExprPrepare(pFilter, &pBound, &pTable, 1, 0);
    if (err != VDB_ERROR_NONE) {
        _VDbExprFree(pBound);
        return err;
    }
    VDbIndex_t* pIndex = nullptr;
    err = _VDbIndexMake(pTable, indexRef, pColSort, count, pBound, bUnique, &pIndex);
    if (err != VDB_ERROR_NONE) return err;
    err = _VDbIndexBuild(pIndex);
    if (err != VDB_ERROR_NONE) {
        _VDbMemPoolDeinit(&pIndex->nodeMem);
        _VDbExprFree(pIndex->pExprTree);
        _VDbIndexFreeRecord(pIndex);
        return err;
    }
    _VDbIndexAppend(pTable, pIndex);
    if (ppIndex) *ppIndex = pIndex;
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbIndexZap(VDbIndex_t* pIndex) {
    _VDbMemPoolDeinit(&pIndex->nodeMem);
    pIndex->idxTree.RootNode = nullptr;
    pIndex->nodeCount = 0;
    return _VDbMemPoolInit(&pIndex->nodeMem, pIndex->nodeMem.dbMemID, pIndex->nodeMem.chunkSize,
                           _VDbIndexFirstChunk(pIndex->pTable, false), VDB_IDX_GROW_NODES);
}

VDbErrorE _VDbIndexDestroy(VDbIndex_t* pIndex) {
    if (pIndex->qryCount > 0) {
        // Queries still walk it: the last of them destroys it.
        pIndex->bIsTemp = 1;
        pIndex->ref = 0;
        for (VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
            if (q->qryType == VDB_QRYTYPE_INDEX && q->obj.pIndex == pIndex) q->qryType = VDB_QRYTYPE_TINDEX;
        return VDB_ERROR_NONE;
    }
    VDbIndex_t** ppLink = &pIndex->pTable->pIndexes;
    while (*ppLink && *ppLink != pIndex)
        ppLink = &(*ppLink)->pNextIndex;
    if (!*ppLink) return VDB_ERROR_BADARGUMENT;
    *ppLink = pIndex->pNextIndex;
    _VDbMemPoolDeinit(&pIndex->nodeMem);
    _VDbExprFree(pIndex->pExprTree);
    _VDbIndexFreeRecord(pIndex);
    return VDB_ERROR_NONE;
}
