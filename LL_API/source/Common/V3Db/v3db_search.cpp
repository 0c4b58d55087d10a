// Searches over one table or up to 10 joined tables: binding the join
// conditions and the filter, handing filter terms to the tables they test,
// choosing an index (and a seek) per table, temporary cursor indexes, and
// stepping through the matching row combinations as nested loops.
#include <cstring>
#include <utility>

#include "v3db_bitsP.h"
#include "VDbExt.h"

// Runs a search in stages that share one VDbQrySearch_t. _VDbQryPrepSearch binds one condition per
// table into pExprs and leaves the remaining filter terms in pFilter. _VDbQryPlan, or
// _VDbQryPrepSimple when a sort or temporary index is wanted, then picks pIndexes and pSeekExpr by
// lowest score. Last, _VDbQrySyncStart finds the first row combination and _VDbQrySyncSkip the
// next ones, leaving them in rowNums. The order matters: scoring reads the bound conditions, and
// stepping reads the plan. Stepping tests pExprs but not pFilter, so a combination still has to go
// through _VDbQryFilterPasses.
static bool _VDbIsSubExpr(VDbColTypeE t) {
    return t >= VDB_COLTYPE_FIRST_EXPR && t <= VDB_COLTYPE_LAST_EXPR;
}
static bool _VDbIsStorage(VDbColTypeE t) {
    return t <= VDB_COLTYPE_LAST_STORAGETYPE;
}
static bool _VDbIsSeekOp(VDbExprOpE op) {
    return op >= VDB_OPRELAT_LT && op <= VDB_OPRELAT_GE;
}
static bool _VDbIsRelat(VDbExprOpE op) {
    return (u32(op) & 0xFFFF0000u) == VDB_OPRELAT_MASK;
}
static bool _VDbIsLogic(VDbExprOpE op) {
    return (u32(op) & 0xFFFF0000u) == VDB_OPLOGIC_MASK;
}
static const VDbColDef_t* _VDbColDefOf(VDbTable_t* const* ppTables, const VDbExprValue_t* pVal) {
    return &ppTables[pVal->d.tableColRef.tableRef]->ColDefList[pVal->d.tableColRef.colRef];
}

// A reference of 0 stands for the first table. One that is not in the search gives tblCount, which
// is one past the last valid position, so it has to be checked before it indexes pTables.
u32 _VDbQryFindSearchTable(const VDbQrySearch_t* pQData, u32 tableRef) {
    if (tableRef == 0) return 0;
    for (u32 t = 0; t < pQData->tblCount; ++t)
        if (pQData->pTables[t]->tableRef == tableRef) return t;
    return pQData->tblCount;
}

// For a one-table search pFilter stays null, because _VDbQryPrepSearch merges the filter into
// pExprs[0].
bool _VDbQryFilterPasses(const VDbQrySearch_t* pQData) {
    return _VDbExprPasses(pQData->pFilter, pQData->pTables, pQData->rowNums);
}

// ---------------------------------------------------------------------------
// Preparing

// *ppCond becomes (*ppCond AND pTerm), as the compiler builds ANDs: two
// unsigned sub-expression operands. The term is consumed either way.
static VDbErrorE _VDbQryAndInto(VDbExprNode_t** ppCond, VDbExprNode_t* pTerm) {
    // A null term means "always true" and leaves the condition as it was.
    if (!pTerm) return VDB_ERROR_NONE;
    if (!*ppCond) {
        *ppCond = pTerm;
        return VDB_ERROR_NONE;
    }
    VDbExprNode_t* pAnd = nullptr;
    // On failure *ppCond keeps its old tree, which its owner still frees; the term is gone, so the
    // caller must not touch it again.
    if (_VDbExprNewNode(&pAnd) != VDB_ERROR_NONE) {
        _VDbExprFree(pTerm);
        return VDB_ERROR_NOMEM;
    }
    pAnd->operation = VDB_OPLOGIC_AND;
    pAnd->leftVal.type = VDB_COLTYPE_UINTEXPR;
    pAnd->leftVal.d.expression = *ppCond;
    pAnd->rightVal.type = VDB_COLTYPE_UINTEXPR;
    pAnd->rightVal.d.expression = pTerm;
    *ppCond = pAnd;
    return VDB_ERROR_NONE;
}

// tblCount sets how many conditions are freed, so it must already count a table whose condition is
// half built. The pointers are nulled, so a second call finds nothing left to free.
void _VDbQryPrepFree(VDbQrySearch_t* pQData) {
    for (u32 t = 0; t < pQData->tblCount; ++t) {
        _VDbExprFree(pQData->pExprs[t]);
        pQData->pExprs[t] = nullptr;
        // This pointed into the tree just freed, so it is cleared rather than freed itself.
        pQData->pSeekExpr[t] = nullptr;
    }
    _VDbExprFree(pQData->pFilter);
    pQData->pFilter = nullptr;
}

VDbErrorE _VDbQryPrepSearch(u32 dbRef, const VDbJoinExpr_t* pJoins, const VDbExprNode_t* pFilter,
                            VDbQrySearch_t* pQData) {
    // Zeroing comes before the first return, so _VDbQryPrepFree can be called on the structure
    // after a failure at any point.
    memset(pQData, 0, sizeof(*pQData));
    // An empty join list names no table to search.
    if (!pJoins || pJoins[0].tableRef == VDB_LIST_END) return VDB_ERROR_BADARGUMENT;
    VDbErrorE err = VDB_ERROR_NONE;
    for (u32 n = 0; pJoins[n].tableRef != VDB_LIST_END; ++n) {
        // The check sits before the arrays are written: exactly VDB_MAX_JOIN_TABLES entries are
        // accepted, and one more ends in an error.
        if (n == VDB_MAX_JOIN_TABLES) {
            err = VDB_ERROR_UNEXPECTED;
            break;
        }
        VDbDatabase_t* pDb = nullptr;
        VDbTable_t* pTable = nullptr;
        err = _VDbTblFindDbTable(dbRef, pJoins[n].tableRef, &pDb, &pTable);
        if (err != VDB_ERROR_NONE) break;
        pQData->pTables[n] = pTable;
        // The count is raised before the condition is bound, so that a tree left in pExprs[n] by a
        // failed bind is reached by _VDbQryPrepFree.
        pQData->tblCount = n + 1;
        pQData->joinType[n] = n == 0 ? VDB_JOINTYPE_INVALID : pJoins[n].joinType;
        // Passing n + 1 tables limits the condition to its own table and those before it. Those
        // are the tables that have a current row when the nested loops test it.
        err = _VDbExprPrepare(pJoins[n].exprTree, &pQData->pExprs[n], pQData->pTables, n + 1, 0);
        if (err != VDB_ERROR_NONE) break;
    }
    if (err == VDB_ERROR_NONE) {
        if (pQData->tblCount == 1) {
            // With a single table the filter and the table's own condition are tested at the same
            // moment, so they become one tree that index scoring can read as a whole. Until the
            // merge pBound belongs to nobody else, so a failed bind frees it here.
            VDbExprNode_t* pBound = nullptr;
            err = _VDbExprPrepare(pFilter, &pBound, pQData->pTables, 1, 0);
            if (err == VDB_ERROR_NONE)
                err = _VDbQryAndInto(&pQData->pExprs[0], pBound);
            else
                _VDbExprFree(pBound);
        } else {
            // The final 1 says that the root of the filter is reached through ANDs only, which is
            // what allows its terms to be moved to tables.
            err = _VDbQryPrepComplexFilter(pQData, pFilter, &pQData->pFilter, 1);
        }
    }
    if (err != VDB_ERROR_NONE) _VDbQryPrepFree(pQData);
    return err;
}

// Binds one operand of the filter of a several-table search; *pbTrue tells
// an operand that is always true.
static VDbErrorE _VDbQryBindOperand(VDbQrySearch_t* pQData, const VDbExprValue_t* pSrc, VDbExprValue_t* pDst,
                                    u8 bUnderAnd, bool bRight, bool* pbTrue) {
    *pbTrue = false;
    switch (pSrc->type) {
    case VDB_COLTYPE_TABLECOLREF:
        return _VDbExprBindColumn(pSrc, pDst, pQData->pTables, pQData->tblCount);
    case VDB_COLTYPE_INTEXPR:
    case VDB_COLTYPE_UINTEXPR:
    case VDB_COLTYPE_FLOATEXPR: {
        // The type is set before the recursion so that freeing the parent also finds a sub-tree
        // that was only partly built.
        pDst->type = pSrc->type;
        pDst->d.rangeData = {0, 0};
        const VDbErrorE err =
            _VDbQryPrepComplexFilter(pQData, pSrc->d.expression, &pDst->d.expression, bUnderAnd);
        *pbTrue = err == VDB_ERROR_NONE && !pDst->d.expression;
        return err;
    }
    case VDB_COLTYPE_STRING:
    case VDB_COLTYPE_BINARY:
        return _VDbExprCopyLiteral(pSrc, pDst);
    default:
        // A literal counts as true when its low word is 1. Another nonzero value, such as 3, is
        // not recognised and simply stays in the tree.
        pDst->type = pSrc->type;
        pDst->size = pSrc->size;
        pDst->d = pSrc->d;
        *pbTrue = pSrc->d.rangeData.low == 1 && (!bRight || _VDbIsStorage(pSrc->type)) &&
                  pSrc->type != VDB_COLTYPE_NULL;
        return VDB_ERROR_NONE;
    }
}

static void _VDbQrySetTrue(VDbExprValue_t* pVal) {
    pVal->type = VDB_COLTYPE_UINT;
    pVal->size = 0;
    pVal->d.rangeData = {1, 0};
}

// A null *ppExpr without an error means "always true": the part was simplified away or handed to a
// table. For "t0.a = 5 AND t1.b = t0.c" the left term moves to pExprs[0] and comes back null, so
// the AND is dropped and "t1.b = t0.c" alone becomes the result. On an error the partial tree
// stays in *ppExpr.
VDbErrorE _VDbQryPrepComplexFilter(VDbQrySearch_t* pQData, const VDbExprNode_t* pOrigTree,
                                   VDbExprNode_t** ppExpr, u8 bUnderAnd) {
    *ppExpr = nullptr;
    if (!pOrigTree) return VDB_ERROR_NONE;
    const VDbExprOpE op = pOrigTree->operation;
    if (bUnderAnd && op == VDB_OP_NONE && _VDbIsStorage(pOrigTree->leftVal.type)) return VDB_ERROR_NONE;
    VDbExprNode_t* pNode = nullptr;
    if (_VDbExprNewNode(&pNode) != VDB_ERROR_NONE) return VDB_ERROR_NOMEM;
    pNode->operation = op;
    *ppExpr = pNode; // whatever is built stays attached for the caller to free

    // Stays set only while this node and those above it are ANDs. Below an OR, XOR, NOT or
    // comparison a term need not hold for a matching row, so it may not move to a table.
    const u8 sub = bUnderAnd && op == VDB_OPLOGIC_AND;
    bool leftTrue = false, rightTrue = true;
    VDbErrorE err = _VDbQryBindOperand(pQData, &pOrigTree->leftVal, &pNode->leftVal, sub, false, &leftTrue);
    if (err != VDB_ERROR_NONE) return err;
    if (op != VDB_OP_NONE) {
        err = _VDbQryBindOperand(pQData, &pOrigTree->rightVal, &pNode->rightVal, sub, true, &rightTrue);
        if (err != VDB_ERROR_NONE) return err;
        // Puts the column on the left and the constant on the right, the form the checks below and
        // the index scoring look for: "5 < a" becomes "a > 5". The truth flags have to follow
        // their operands.
        if (pNode->rightVal.type == VDB_COLTYPE_TABLECOLREF && _VDbIsStorage(pNode->leftVal.type) &&
            (_VDbIsRelat(op) || _VDbIsLogic(op))) {
            const VDbExprValue_t tmp = pNode->leftVal;
            pNode->leftVal = pNode->rightVal;
            pNode->rightVal = tmp;
            std::swap(leftTrue, rightTrue);
            pNode->operation = _VDbExprMirror(op);
        }
    } else {
        pNode->rightVal.type = VDB_COLTYPE_NULL;
    }

    // Only logical operations are simplified.
    if (op == VDB_OPLOGIC_AND && (leftTrue || rightTrue)) {
        // Both sides hold, so the whole AND does, and the parent is told so by the null result.
        if (leftTrue && rightTrue) {
            _VDbExprFree(pNode);
            *ppExpr = nullptr;
            return VDB_ERROR_NONE;
        }
        VDbExprValue_t* pOther = leftTrue ? &pNode->rightVal : &pNode->leftVal;
        // "true AND x" is x, so the sub-tree takes this node's place. It must be detached before
        // the node is freed, or it would be freed along with it.
        if (_VDbIsSubExpr(pOther->type)) {
            *ppExpr = pOther->d.expression;
            pOther->type = VDB_COLTYPE_UINT; // the sub-tree now hangs from the parent
            _VDbExprFree(pNode);
            return VDB_ERROR_NONE;
        }
        // A bare column or literal cannot stand in for a node, so the AND is kept with a literal 1
        // on its true side. That side may be a sub-expression whose tree is already null.
        _VDbQrySetTrue(leftTrue ? &pNode->leftVal : &pNode->rightVal);
    } else if (op == VDB_OPLOGIC_OR && (leftTrue || rightTrue)) {
        // One true side settles an OR. The other side can be thrown away whole, because nothing
        // below an OR was handed to a table.
        _VDbExprFree(pNode);
        *ppExpr = nullptr;
        return VDB_ERROR_NONE;
    } else if (op == VDB_OPLOGIC_XOR || op == VDB_OPLOGIC_NOT) {
        // The result of these depends on both values, so a true side is written out as a literal 1
        // instead of being dropped.
        if (leftTrue) _VDbQrySetTrue(&pNode->leftVal);
        if (rightTrue && pNode->rightVal.type != VDB_COLTYPE_NULL) _VDbQrySetTrue(&pNode->rightVal);
    }

    VDbExprValue_t& l = pNode->leftVal;
    VDbExprValue_t& r = pNode->rightVal;
    if (op == VDB_OP_NONE || l.type != VDB_COLTYPE_TABLECOLREF || !_VDbIsStorage(r.type))
        return VDB_ERROR_NONE;
    // Unsigned columns: integer literals compare unsigned, and ">= 0" always holds.
    if (_VDbColDefOf(pQData->pTables, &l)->eType == VDB_COLTYPE_UINT) {
        if (r.type == VDB_COLTYPE_INT) r.type = VDB_COLTYPE_UINT;
        // Pointer kinds are left out because their value is an address, not a number. The null
        // result reads as true to the parent, below an OR as well.
        if (pNode->operation == VDB_OPRELAT_GE && !_VDbColIsPointer(r.type) && r.d.uintData == 0) {
            _VDbExprFree(pNode);
            *ppExpr = nullptr;
            return VDB_ERROR_NONE;
        }
    }
    // A column compared with a constant, reached through ANDs only, is tested
    // as soon as its table has a row.
    if (bUnderAnd && _VDbIsRelat(pNode->operation)) {
        *ppExpr = nullptr;
        // *ppExpr is cleared first because the table's condition now owns the node, or has freed
        // it on failure. The parent sees a null and folds its AND.
        return _VDbQryAndInto(&pQData->pExprs[l.d.tableColRef.tableRef], pNode);
    }
    return VDB_ERROR_NONE;
}

// ---------------------------------------------------------------------------
// Scoring indexes

// A condition operand against an index filter's operand; the filter names
// the index's table as table 0, the condition as table tblNum.
static bool _VDbQrySameOperand(const VDbExprValue_t* c, const VDbExprValue_t* f, u32 tblNum,
                               bool bBothWords) {
    if (c->type != f->type) return false;
    if (c->type == VDB_COLTYPE_TABLECOLREF)
        return c->d.tableColRef.tableRef == tblNum && f->d.tableColRef.tableRef == 0 &&
               c->d.tableColRef.colRef == f->d.tableColRef.colRef;
    // Addresses are compared, not contents, so equal text stored in two places counts as different
    // and the index is just not recognised.
    if (_VDbColIsPointer(c->type) || _VDbIsSubExpr(c->type)) return c->d.binaryData == f->d.binaryData;
    return c->d.rangeData.low == f->d.rangeData.low &&
           (!bBothWords || c->d.rangeData.high == f->d.rangeData.high);
}

// Gives 1 when the condition and the index filter are the same, 0 when the filter is found as a
// part of the condition, and -1 when there is no match. A null on either side is no match.
s32 _VDbQryCompareIndexExpr(const VDbExprNode_t* pExpr, const VDbExprNode_t* pFilter, u32 tblNum) {
    if (!pExpr || !pFilter) return -1;
    const VDbExprOpE op = pExpr->operation;
    // A find below OR or XOR is turned into no match: "a = 1 OR b = 2" also wants rows that an
    // index filtered on "a = 1" leaves out.
    const s32 subMatch = (op == VDB_OPLOGIC_OR || op == VDB_OPLOGIC_XOR) ? -1 : 0;
    if (_VDbIsSubExpr(pExpr->leftVal.type)) {
        // For "a = 1 AND b = 2" against the filter "b = 2", the left side gives -1, the search
        // goes on, and the right side's 1 is returned as 0, because the condition asks for more
        // than the filter.
        if (_VDbQryCompareIndexExpr(pExpr->leftVal.d.expression, pFilter, tblNum) != -1) return subMatch;
    } else if (op != pFilter->operation ||
               !_VDbQrySameOperand(&pExpr->leftVal, &pFilter->leftVal, tblNum, false)) {
        return -1;
    }
    if (op != VDB_OP_NONE && _VDbIsSubExpr(pExpr->rightVal.type))
        return _VDbQryCompareIndexExpr(pExpr->rightVal.d.expression, pFilter, tblNum) == -1 ? -1 : subMatch;
    const bool same =
        op == pFilter->operation && _VDbQrySameOperand(&pExpr->leftVal, &pFilter->leftVal, tblNum, false) &&
        (op == VDB_OP_NONE || _VDbQrySameOperand(&pExpr->rightVal, &pFilter->rightVal, tblNum, true));
    return same ? 1 : -1;
}

// True when no column of table tblNum or later is named in the operand.
static bool _VDbQryOnlyEarlierTables(const VDbExprValue_t* pVal, u32 tblNum) {
    // With tblNum 0 no column passes, which leaves constants and expressions over constants.
    if (pVal->type == VDB_COLTYPE_TABLECOLREF) return pVal->d.tableColRef.tableRef < tblNum;
    if (!_VDbIsSubExpr(pVal->type)) return true;
    const VDbExprNode_t* e = pVal->d.expression;
    if (!e) return true;
    return _VDbQryOnlyEarlierTables(&e->leftVal, tblNum) &&
           (e->operation == VDB_OP_NONE || _VDbQryOnlyEarlierTables(&e->rightVal, tblNum));
}

// Whether an operand can give the seek key of an index column of table
// tblNum: known before the table's walk starts, and of a kind the key
// compare reads without running past it (text and binary keys compare the
// column's whole width).
static bool _VDbQrySeekOperandOk(VDbTable_t* const* ppTables, const VDbColDef_t* pKeyDef,
                                 const VDbExprValue_t* pVal, u32 tblNum) {
    if (!_VDbQryOnlyEarlierTables(pVal, tblNum)) return false;
    const bool keyPtr = _VDbColIsPointer(pKeyDef->eType);
    // Column sizes are in bits, while the key compare is counted in bytes: a 160-bit column reads
    // 20 bytes of key.
    const u32 width = pKeyDef->size / 8;
    if (pVal->type == VDB_COLTYPE_TABLECOLREF) {
        const VDbColDef_t* pDef = _VDbColDefOf(ppTables, pVal);
        if (_VDbColIsBlob(pDef->eType)) return false;
        if (!keyPtr) return !_VDbColIsPointer(pDef->eType);
        // The source must have the same type and be at least as wide; a 10-byte column cannot feed
        // a 20-byte key, because the compare would read on into whatever follows it.
        return pDef->eType == pKeyDef->eType && pDef->size / 8 >= width;
    }
    // An expression is passed on as a number by _VDbQrySeekKey, so it suits numeric keys only.
    if (_VDbIsSubExpr(pVal->type)) return !keyPtr;
    if (!_VDbIsStorage(pVal->type)) return false;
    if (!keyPtr) return !_VDbColIsPointer(pVal->type);
    if (pVal->type != pKeyDef->eType) return false;
    return pVal->type == VDB_COLTYPE_STRING || pVal->size >= width; // text literals end in a zero
}

// Finds a term that lets a walk start inside an index whose first key column is pCol. *ppTerm is
// written only on success and points into the condition, so it lives no longer than that tree.
u8 _VDbQryCompareIndexCol(VDbExprNode_t* pExpr, const VDbIndexColSort_t* pCol, VDbExprNode_t** ppTerm) {
    if (!pExpr || pCol->colIdx == VDB_COLIDX_ROWNUM) return 0;
    const VDbExprValue_t& l = pExpr->leftVal;
    if (_VDbIsSeekOp(pExpr->operation) && l.type == VDB_COLTYPE_TABLECOLREF &&
        l.d.tableColRef.tableRef == 0 && l.d.tableColRef.colRef == pCol->colIdx) {
        // The address of the single table pointer serves as a table array of one, which is enough
        // because the condition names its table as 0.
        if (_VDbQrySeekOperandOk(&pCol->pTable, &pCol->pTable->ColDefList[pCol->colIdx], &pExpr->rightVal,
                                 0)) {
            *ppTerm = pExpr;
            return 1;
        }
        return 0;
    }
    // Only ANDs are followed: a term below an OR may fail for a row that still matches, so it must
    // not bound the walk.
    if (pExpr->operation != VDB_OPLOGIC_AND) return 0;
    if (_VDbIsSubExpr(l.type) && _VDbQryCompareIndexCol(l.d.expression, pCol, ppTerm)) return 1;
    return _VDbIsSubExpr(pExpr->rightVal.type) &&
           _VDbQryCompareIndexCol(pExpr->rightVal.d.expression, pCol, ppTerm);
}

// The sort keys are the index's leading key columns, in the same directions.
static bool _VDbQrySortMatches(const VDbIndex_t* pIndex, const VDbColSort_t* pColSort) {
    for (u32 i = 0; pColSort[i].colRef != VDB_LIST_END; ++i) {
        // A sort longer than the index cannot be served, while extra index columns do no harm: an
        // index on (a, b) serves a sort by a, but not one by a, b, c. The _colIdx fields must have
        // been resolved before this.
        if (i >= pIndex->idxTree.colCount) return false;
        const VDbIndexColSort_t& c = pIndex->idxTree.colList[i];
        if (c.colIdx != pColSort[i]._colIdx ||
            (c.bSortAscend != 0) != (pColSort[i].eOrder == VDB_SORTORDER_ASCEND))
            return false;
    }
    return true;
}

// Lower is better. 0 means the index gives the wanted rows in the wanted order, then come a filter
// match in the wrong order (1), a seek, and at VDB_SCORE_NO_SEEK and above a walk over a whole
// index that is merely smaller than the table. *ppSeekTerm is set for the seek case alone.
u32 _VDbQryScoreIndex(const VDbIndex_t* pIndex, const VDbExprNode_t* pCond, const VDbColSort_t* pColSort,
                      VDbExprNode_t** ppSeekTerm) {
    *ppSeekTerm = nullptr;
    const bool hasSort = pColSort && pColSort[0].colRef != VDB_LIST_END;
    if (!pCond && !hasSort) return VDB_SCORE_UNUSABLE;
    s32 match;
    if (pCond)
        match = pIndex->pExprTree ? _VDbQryCompareIndexExpr(pCond, pIndex->pExprTree, 0) : 0;
    else
        match = pIndex->pExprTree ? -1 : 1;
    if (match == 1) {
        if (!hasSort || _VDbQrySortMatches(pIndex, pColSort)) return 0;
        // The rows are right but the order is not. With a condition the index still narrows the
        // rows; without one it offers nothing over a plain scan.
        return pCond ? 1u : u32(VDB_SCORE_UNUSABLE);
    }
    if (match == 0) {
        // A unique index scores a flat 2 and a non-unique one its node count, so with 100 nodes
        // the unique one wins. The sort plays no part in this score.
        if (_VDbQryCompareIndexCol(const_cast<VDbExprNode_t*>(pCond), &pIndex->idxTree.colList[0],
                                   ppSeekTerm))
            return pIndex->idxTree.DuplicatesOk ? pIndex->nodeCount : 2;
        const VDbTable_t* t = pIndex->pTable;
        // Walking a whole index is accepted when it holds at most half of the live rows: with 100
        // live rows, 50 nodes qualify and 51 do not.
        if (u32(t->nextRow - t->deleteCount) / 2 >= pIndex->nodeCount)
            return pIndex->nodeCount + VDB_SCORE_NO_SEEK;
    }
    return VDB_SCORE_UNUSABLE;
}

u8 _VDbQryFindJoinColumn(VDbExprNode_t* pCond, u32 tblNum, const VDbQrySearch_t* pQData, u32* pOtherTable,
                         VDbExprNode_t** ppTerm) {
    if (!pCond) return VDB_COLIDX_NOTFOUND;
    // Only terms every matching row satisfies may steer the walk: below an
    // AND, never below OR, XOR or NOT.
    if (pCond->operation == VDB_OPLOGIC_AND) {
        if (_VDbIsSubExpr(pCond->leftVal.type)) {
            const u8 c =
                _VDbQryFindJoinColumn(pCond->leftVal.d.expression, tblNum, pQData, pOtherTable, ppTerm);
            // The first usable term wins, and the left side is searched before the right.
            if (c != VDB_COLIDX_NOTFOUND) return c;
        }
        if (_VDbIsSubExpr(pCond->rightVal.type))
            return _VDbQryFindJoinColumn(pCond->rightVal.d.expression, tblNum, pQData, pOtherTable, ppTerm);
        return VDB_COLIDX_NOTFOUND;
    }
    if (!_VDbIsRelat(pCond->operation) || pCond->operation > VDB_OPRELAT_NE ||
        pCond->leftVal.type != VDB_COLTYPE_TABLECOLREF || pCond->rightVal.type != VDB_COLTYPE_TABLECOLREF)
        return VDB_COLIDX_NOTFOUND;
    // Turns the term round inside the stored condition so that this table's column is on the left:
    // for table 1, "t0.a < t1.b" becomes "t1.b > t0.a". Its truth is unchanged, and _VDbQrySeekKey
    // depends on finding the key source on the right.
    if (pCond->rightVal.d.tableColRef.tableRef == tblNum && pCond->leftVal.d.tableColRef.tableRef != tblNum) {
        std::swap(pCond->leftVal, pCond->rightVal);
        pCond->operation = _VDbExprMirror(pCond->operation);
    }
    const VDbExprValue_t& l = pCond->leftVal;
    // The other column must belong to an earlier table, so a comparison of two columns of table
    // tblNum itself is refused here.
    if (l.d.tableColRef.tableRef != tblNum ||
        !_VDbQrySeekOperandOk(pQData->pTables, _VDbColDefOf(pQData->pTables, &l), &pCond->rightVal, tblNum))
        return VDB_COLIDX_NOTFOUND;
    *pOtherTable = pCond->rightVal.d.tableColRef.tableRef;
    *ppTerm = pCond;
    return u8(l.d.tableColRef.colRef);
}

u32 _VDbQryScoreIndexComplex(const VDbIndex_t* pIndex, const VDbExprNode_t* pCond, u32 tblNum, u8 joinCol,
                             const VDbExprNode_t* pJoinTerm) {
    // True when the join term is the entire condition, and also when both are null, in which case
    // there is nothing an index could help with.
    const bool wholeCond = pJoinTerm == pCond;
    const VDbExprNode_t* pFilter = pIndex->pExprTree;
    if (joinCol != VDB_COLIDX_NOTFOUND && pIndex->idxTree.colList[0].colIdx == joinCol) {
        // An unfiltered index led by the join column is as good as it gets when no other term is
        // left to test.
        if (!pFilter) return wholeCond ? 0 : pIndex->nodeCount;
        // A filtered index leaves rows out, so the condition must contain its filter. A condition
        // made of just the join term cannot.
        if (wholeCond || _VDbQryCompareIndexExpr(pCond, pFilter, tblNum) == -1) return VDB_SCORE_UNUSABLE;
        return pIndex->nodeCount;
    }
    if (wholeCond || !pFilter || _VDbQryCompareIndexExpr(pCond, pFilter, tblNum) == -1)
        return VDB_SCORE_UNUSABLE;
    // The index is useful for its filter alone. The high score tells _VDbQryPrepComplex not to
    // seek in it, because its first column is not the join column.
    return pIndex->nodeCount + VDB_SCORE_NO_SEEK;
}

// ---------------------------------------------------------------------------
// Planning

static void _VDbQryClearTable(VDbQrySearch_t* pQData, u32 t) {
    pQData->pIndexes[t] = nullptr;
    pQData->pSeekExpr[t] = nullptr;
    pQData->pIdxNodes[t] = nullptr;
    pQData->parentTables[t] = 0;
    pQData->bSeekActive[t] = 0;
}

// Links a new temporary index into the table's list; the rows are added by _VDbQryPrepSimple.
// Without sort keys it is ordered by row number, so the rows come in table order.
VDbErrorE _VDbQryCreateTIdx(VDbTable_t* pTable, const VDbColSort_t* pColSort, const VDbExprNode_t* pCond,
                            VDbIndex_t** ppIndex) {
    static const VDbColSort_t s_rowNumKey[2] = {
        {0, VDB_COLIDX_ROWNUM, VDB_SORTORDER_ASCEND, u8(VDB_COLIDX_ROWNUM)},
        {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0},
    };
    const VDbColSort_t* pKeys = (pColSort && pColSort[0].colRef != VDB_LIST_END) ? pColSort : s_rowNumKey;
    u32 count = 0;
    while (pKeys[count].colRef != VDB_LIST_END)
        ++count;
    VDbExprNode_t* pFilter = nullptr;
    // The index gets its own copy of the condition, because _VDbQryPrepFree frees the search's
    // tree independently of the index.
    VDbErrorE err = _VDbExprCopy(pCond, &pFilter);
    if (err != VDB_ERROR_NONE) return err;
    VDbIndex_t* pIndex = nullptr;
    err = _VDbIndexMake(pTable, 0, pKeys, count, pFilter, 0, &pIndex);
    if (err != VDB_ERROR_NONE) return err;
    pIndex->bIsTemp = 1;
    _VDbIndexAppend(pTable, pIndex);
    *ppIndex = pIndex;
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbQryPrepSimple(VDbQrySearch_t* pQData, VDbColSort_t* pColSort, u8 bCreateTemp) {
    VDbTable_t* pTable = pQData->pTables[0];
    _VDbQryClearTable(pQData, 0);
    const bool hasSort = pColSort && pColSort[0].colRef != VDB_LIST_END;
    for (u32 i = 0; hasSort && pColSort[i].colRef != VDB_LIST_END; ++i) {
        const u8 col = _VDbTblResolveColRef(pTable, pColSort[i].colRef);
        if (col == VDB_COLIDX_NOTFOUND) return VDB_ERROR_COLNOTEXISTS;
        // Written back into the caller's list, because _VDbQrySortMatches compares _colIdx and not
        // colRef.
        pColSort[i]._colIdx = col;
    }
    VDbExprNode_t* pCond = pQData->pExprs[0];
    // With nothing to test and nothing to sort, pIndexes[0] stays null and stepping scans the
    // table.
    if (!pCond && !hasSort) return VDB_ERROR_NONE;

    u32 best = VDB_SCORE_UNUSABLE;
    VDbIndex_t* pWinner = nullptr;
    VDbExprNode_t* pSeek = nullptr;
    for (VDbIndex_t* idx = pTable->pIndexes; idx && best != 0; idx = idx->pNextIndex) {
        VDbExprNode_t* pTerm = nullptr;
        const u32 score = _VDbQryScoreIndex(idx, pCond, hasSort ? pColSort : nullptr, &pTerm);
        // The comparison is strict, so on equal scores the index earlier in the list is kept.
        if (score < best) {
            best = score;
            pWinner = idx;
            pSeek = pTerm;
        }
    }
    // A perfect index holds exactly the rows wanted in the order wanted; an
    // empty non-unique index with a seek term scores 0 as well but would
    // show later rows that fail the condition.
    if ((best == 0 && !pSeek) || !bCreateTemp) {
        pQData->pIndexes[0] = pWinner;
        pQData->pSeekExpr[0] = pSeek;
        return VDB_ERROR_NONE;
    }
    VDbIndex_t* pTemp = nullptr;
    VDbErrorE err = _VDbQryCreateTIdx(pTable, hasSort ? pColSort : nullptr, pCond, &pTemp);
    if (err != VDB_ERROR_NONE) return err;
    if (pWinner) {
        // The winning index is put in place for a moment so that the normal stepping collects the
        // matching rows for the temporary index.
        pQData->pIndexes[0] = pWinner;
        pQData->pSeekExpr[0] = pSeek;
        for (VDbErrorE r = _VDbQrySyncStart(pQData, 0); r == VDB_ERROR_NONE && err == VDB_ERROR_NONE;
             r = _VDbQrySyncSkip(pQData, 0))
            err = _VDbIndexRowAdd(pTemp, pQData->rowNums[0]);
    } else {
        // No index helps, so each live row is offered without a test here; the temporary index
        // carries the condition as its filter.
        for (u16 r = 0; r < pTable->nextRow && err == VDB_ERROR_NONE; ++r)
            if (!_VDbTblRowIsDeleted(pTable, r)) err = _VDbIndexRowAdd(pTemp, r);
    }
    // The plan used for filling must go: its seek term would otherwise be applied to a walk over
    // the temporary index, which is ordered by other keys.
    _VDbQryClearTable(pQData, 0);
    if (err != VDB_ERROR_NONE) {
        _VDbIndexDestroy(pTemp);
        return err;
    }
    pQData->pIndexes[0] = pTemp;
    // Sets the cursor on the first node, so the next step forward delivers the first row.
    pQData->pIdxNodes[0] = _VDbIdxTreeMoveRight(&pTemp->idxTree, nullptr);
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbQryPrepComplex(VDbQrySearch_t* pQData) {
    for (u32 t = 0; t < pQData->tblCount; ++t) {
        _VDbQryClearTable(pQData, t);
        pQData->rowNums[t] = 0;
        VDbExprNode_t* pCond = pQData->pExprs[t];
        u8 joinCol = VDB_COLIDX_NOTFOUND;
        VDbExprNode_t* pJoinTerm = nullptr;
        if (t > 0 && pCond) {
            u32 other = 0;
            joinCol = _VDbQryFindJoinColumn(pCond, t, pQData, &other, &pJoinTerm);
            if (joinCol != VDB_COLIDX_NOTFOUND) pQData->parentTables[t] = other;
        }
        u32 best = VDB_SCORE_UNUSABLE;
        VDbExprNode_t* pSeek = nullptr;
        for (VDbIndex_t* idx = pQData->pTables[t]->pIndexes; idx && best != 0; idx = idx->pNextIndex) {
            VDbExprNode_t* pTerm = nullptr;
            // Table 0 has no table before it, so its seek key can come from constants alone. Later
            // tables seek by the join column, and a term like "t1.b = 5" gives them no seek.
            const u32 score = t == 0 ? _VDbQryScoreIndex(idx, pCond, nullptr, &pTerm)
                                     : _VDbQryScoreIndexComplex(idx, pCond, t, joinCol, pJoinTerm);
            if (score < best) {
                best = score;
                pQData->pIndexes[t] = idx;
                pSeek = pTerm;
            }
        }
        // For later tables a score of VDB_SCORE_NO_SEEK or more means the index does not start
        // with the join column, so a seek would compare the key with the wrong column.
        if (t == 0)
            pQData->pSeekExpr[0] = pSeek;
        else if (pQData->pIndexes[t] && best < VDB_SCORE_NO_SEEK && pJoinTerm &&
                 _VDbIsSeekOp(pJoinTerm->operation))
            pQData->pSeekExpr[t] = pJoinTerm;
    }
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbQryPlan(VDbQrySearch_t* pQData) {
    return pQData->tblCount == 1 ? _VDbQryPrepSimple(pQData, nullptr, 0) : _VDbQryPrepComplex(pQData);
}

// ---------------------------------------------------------------------------
// Stepping

// The seek key of table t: the term's right operand over the current rows
// of the tables before it. False for text or binary read from a null row:
// the empty value compares equal to everything, so the walk cannot start at
// a seek.
static bool _VDbQrySeekKey(const VDbQrySearch_t* pQData, const VDbExprNode_t* pTerm, VDbColData_u* pKey) {
    const VDbExprValue_t& r = pTerm->rightVal;
    pKey->binaryData = nullptr;
    if (r.type == VDB_COLTYPE_TABLECOLREF) {
        const u32 p = r.d.tableColRef.tableRef;
        const VDbColDef_t* pDef = _VDbColDefOf(pQData->pTables, &r);
        const u16 row = pQData->rowNums[p];
        if (row == VDB_ROW_NONE) return !_VDbColIsPointer(pDef->eType);
        u8* pRow = _VDbTblRow(pQData->pTables[p], row);
        // The key points straight into the row and is not copied, so it is good only while that
        // row stays in place.
        if (_VDbColIsPointer(pDef->eType))
            pKey->binaryData = pRow + pDef->_offset / 8;
        else
            pKey->uintData = _VDbBitsGet(pRow, pDef->_offset, pDef->size, pDef->eType == VDB_COLTYPE_INT);
        return true;
    }
    if (_VDbIsSubExpr(r.type)) {
        // _VDbExprTest evaluates nodes, not bare operands, so the operand is wrapped in a
        // one-sided node. The node borrows the sub-tree, and nothing is freed afterwards.
        VDbExprNode_t n;
        memset(&n, 0, sizeof(n));
        n.leftVal = r;
        n.operation = VDB_OP_NONE;
        n.rightVal.type = VDB_COLTYPE_NULL;
        VDbExprValue_t res;
        _VDbExprTest(&n, &res, pQData->pTables, pQData->rowNums);
        pKey->uintData = res.d.uintData;
        return true;
    }
    if (_VDbColIsPointer(r.type))
        pKey->binaryData = r.d.binaryData;
    else
        pKey->uintData = r.d.uintData;
    return true;
}

// Works in u32 although row numbers are u16, so the row after 65535 is 65536 and does not wrap
// round to 0. A result of nextRow or more means no live row is left.
static u32 _VDbQryLiveRowFrom(const VDbTable_t* pTable, u32 row) {
    while (row < pTable->nextRow && _VDbTblRowIsDeleted(pTable, u16(row)))
        ++row;
    return row;
}

// Puts table t on its first candidate row; false when it has none.
static bool _VDbQryFirst(VDbQrySearch_t* pQData, u32 t) {
    VDbIndex_t* pIndex = pQData->pIndexes[t];
    pQData->bSeekActive[t] = 0;
    if (!pIndex) {
        const u32 row = _VDbQryLiveRowFrom(pQData->pTables[t], 0);
        if (row >= pQData->pTables[t]->nextRow) return false;
        pQData->rowNums[t] = u16(row);
        return true;
    }
    VDbIndexNode_t* pNode;
    VDbColData_u key;
    const VDbExprNode_t* pTerm = pQData->pSeekExpr[t];
    if (pTerm && _VDbQrySeekKey(pQData, pTerm, &key)) {
        // Set only when the walk really starts at a seek. In a walk from the leftmost node the
        // seek term can fail on early nodes and hold on later ones, so it must not end that walk.
        pQData->bSeekActive[t] = 1;
        pNode = _VDbIdxSeek(&pIndex->idxTree, &key, pTerm->operation);
    } else {
        pNode = _VDbIdxTreeMoveRight(&pIndex->idxTree, nullptr);
    }
    if (!pNode) {
        pQData->rowNums[t] = VDB_ROW_NONE;
        return false;
    }
    pQData->rowNums[t] = u16(pNode->Data.Value);
    // pIdxNodes holds the node to read next, not the one whose row is current.
    pQData->pIdxNodes[t] = _VDbIdxTreeMoveRight(&pIndex->idxTree, pNode);
    return true;
}

// Moves table t to its next candidate row; false when it has none (an index
// that runs out leaves the null row, a scan its last row).
static bool _VDbQryNext(VDbQrySearch_t* pQData, u32 t) {
    VDbIndex_t* pIndex = pQData->pIndexes[t];
    if (!pIndex) {
        const u32 row = _VDbQryLiveRowFrom(pQData->pTables[t], u32(pQData->rowNums[t]) + 1);
        if (row >= pQData->pTables[t]->nextRow) return false;
        pQData->rowNums[t] = u16(row);
        return true;
    }
    VDbIndexNode_t* pNode = pQData->pIdxNodes[t];
    if (!pNode) {
        pQData->rowNums[t] = VDB_ROW_NONE;
        return false;
    }
    pQData->rowNums[t] = u16(pNode->Data.Value);
    pQData->pIdxNodes[t] = _VDbIdxTreeMoveRight(&pIndex->idxTree, pNode);
    return true;
}

static bool _VDbQryTest(const VDbQrySearch_t* pQData, const VDbExprNode_t* pExpr) {
    return _VDbExprPasses(pExpr, pQData->pTables, pQData->rowNums);
}

// The seek term is one of the terms ANDed into the table's condition, over
// the index's first key column: once it fails in index order it fails for
// every later node, so the range is over.
static bool _VDbQryInRange(const VDbQrySearch_t* pQData, u32 t) {
    return !pQData->bSeekActive[t] || _VDbQryTest(pQData, pQData->pSeekExpr[t]);
}

// Looks for the first full combination of rows from tblNum on, with the tables before it standing
// still. If the deeper tables find nothing, this table moves on and they start again, with seek
// keys computed from its new row.
VDbErrorE _VDbQrySyncStart(VDbQrySearch_t* pQData, u32 tblNum) {
    const bool last = tblNum + 1 == pQData->tblCount;
    for (bool have = _VDbQryFirst(pQData, tblNum); have; have = _VDbQryNext(pQData, tblNum)) {
        if (!_VDbQryInRange(pQData, tblNum)) break;
        if (!_VDbQryTest(pQData, pQData->pExprs[tblNum])) continue;
        if (last || _VDbQrySyncStart(pQData, tblNum + 1) == VDB_ERROR_NONE) return VDB_ERROR_NONE;
    }
    // A left outer table whose walk gave no combination stands on the null row, so the rows of the
    // tables before it are kept and the deeper tables are tried against that.
    if (tblNum > 0 && pQData->joinType[tblNum] == VDB_JOINTYPE_LEFTOUTER) {
        pQData->rowNums[tblNum] = VDB_ROW_NONE;
        return last ? VDB_ERROR_NONE : _VDbQrySyncStart(pQData, tblNum + 1);
    }
    return VDB_ERROR_NOROWRESOLVE;
}

// Called with the last table to get the next combination, it advances the deepest table that still
// has a row. _VDbQrySyncStart must have succeeded before, because this reads its cursors and
// bSeekActive.
VDbErrorE _VDbQrySyncSkip(VDbQrySearch_t* pQData, u32 tblNum) {
    VDbErrorE res = VDB_ERROR_NOROWRESOLVE;
    const bool last = tblNum + 1 == pQData->tblCount;
    const VDbExprNode_t* pCond = pQData->pExprs[tblNum];
    const VDbExprNode_t* pSeek = pQData->bSeekActive[tblNum] ? pQData->pSeekExpr[tblNum] : nullptr;
    // A table on the null row has nothing further to offer, so the step passes straight to the
    // table before it.
    if (pQData->rowNums[tblNum] != VDB_ROW_NONE) {
        while (_VDbQryNext(pQData, tblNum)) {
            if (!_VDbQryInRange(pQData, tblNum)) break;
            // When the seek term is the entire condition, the range check has just tested it, so a
            // second test is saved.
            if (pCond != pSeek && !_VDbQryTest(pQData, pCond)) continue;
            // The deeper tables are used up for the old row, so they start over from their first
            // candidates.
            if (last || _VDbQrySyncStart(pQData, tblNum + 1) == VDB_ERROR_NONE) {
                res = VDB_ERROR_NONE;
                break;
            }
        }
    }
    // No null row is supplied here: a left outer table that stood on a real row has already had
    // its match. Once table 0 runs out, the search is over.
    if (res == VDB_ERROR_NONE || tblNum == 0) return res;
    return _VDbQrySyncSkip(pQData, tblNum - 1);
}
