// Red-black trees of index nodes: key comparison, insertion with the usual
// fix-up, removal (without rebalancing, so equal keys keep the order the
// data was built with), in-order walks and seeks by relational operator.
#include <cstring>

#include "LLAssert.h"
#include "V3DbInt.h"

// Keeps index nodes sorted in a red-black tree that is linked through the nodes themselves, with
// the keys in KeyData. Inserting descends by key comparison, hangs the node and restores the
// colours by rotation; removal splices a node out and leaves the rest of the shape alone.
// Comparisons already include each column's sort direction, so walks and seeks work in index
// order. A seek looks at the first key column, finds a starting node by descent, and then steps to
// the exact one through the same in-order walk that callers use to go on.
template <class T> static inline s32 _VDbIdxOrder(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

static inline s32 _VDbIdxColCompare(const VDbIndexColSort_t* pCol, const VDbColData_u& a,
                                    const VDbColData_u& b) {
    s32 c = 0;
    // The row number is a pseudo column without an entry in ColDefList, so it must be handled
    // before the definition is looked up.
    if (pCol->colIdx == VDB_COLIDX_ROWNUM) {
        c = _VDbIdxOrder(a.uintData, b.uintData);
    } else {
        const VDbColDef_t* pDef = &pCol->pTable->ColDefList[pCol->colIdx];
        switch (pDef->eType) {
        case VDB_COLTYPE_UINT:
            c = _VDbIdxOrder(a.uintData, b.uintData);
            break;
        case VDB_COLTYPE_INT:
            c = _VDbIdxOrder(a.intData, b.intData);
            break;
        case VDB_COLTYPE_FLOAT:
            c = _VDbIdxOrder(a.floatData, b.floatData);
            break;
        case VDB_COLTYPE_STRING:
            // Column sizes are in bits, so a 256-bit text column compares at most 32 characters.
            c = VDbStrncmp(a.stringData, b.stringData, pDef->size / 8);
            break;
        case VDB_COLTYPE_BINARY:
            c = pDef->size >= 8 ? memcmp(a.binaryData, b.binaryData, pDef->size / 8) : 0;
            break;
        default:
            break;
        }
    }
    // The direction is applied here once, so a negative result means "earlier in the index" for
    // the rest of the code: on a descending column 9 against 5 gives -1.
    return pCol->bSortAscend ? c : -c;
}

static inline s32 _VDbIdxCompareCols(const VDbIndexTree_t* pTree, const VDbColData_u* n1Data,
                                     const VDbColData_u* n2Data, u32 numCols) {
    // The first differing column decides. A numCols below the tree's column count compares a key
    // prefix, and 0 makes any two keys equal.
    for (u32 i = 0; i < numCols; ++i) {
        const s32 c = _VDbIdxColCompare(&pTree->colList[i], n1Data[i], n2Data[i]);
        if (c != 0) return c;
    }
    return 0;
}

s32 _VDbIdxCompare(const VDbIndexTree_t* pTree, const VDbColData_u* n1Data, const VDbColData_u* n2Data,
                   u32 numCols) {
    return _VDbIdxCompareCols(pTree, n1Data, n2Data, numCols);
}

// Puts pNew where pOld hangs (its parent's link, or the root).
static void _VDbIdxReplace(VDbIndexTree_t* pTree, VDbIndexNode_t* pOld, VDbIndexNode_t* pNew) {
    VDbIndexNode_t* p = pOld->pParent;
    // The parent link and the child link must agree before the change; otherwise the new node
    // would be hung on the wrong side.
    LL_ASSERT(p ? p->link[VDB_IDX_LINK_BEFORE] == pOld || p->link[VDB_IDX_LINK_AFTER] == pOld
                : pTree->RootNode == pOld);
    if (!p)
        pTree->RootNode = pNew;
    else
        p->link[p->link[VDB_IDX_LINK_BEFORE] == pOld ? VDB_IDX_LINK_BEFORE : VDB_IDX_LINK_AFTER] = pNew;
    // pOld keeps its own links, so callers can still read or reuse them afterwards. A null pNew
    // simply empties the place.
    if (pNew) pNew->pParent = p;
}

void _VDbIdxTreeRotate(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode, u32 side) {
    // pNode sinks towards side and its child from the other side rises above it, so that child
    // must exist. The child's inner sub-tree changes parents, which keeps the in-order sequence.
    VDbIndexNode_t* pUp = pNode->link[1 - side];
    LL_ASSERT(pUp && pUp->pParent == pNode);
    pNode->link[1 - side] = pUp->link[side];
    if (pUp->link[side]) pUp->link[side]->pParent = pNode;
    // This reads pNode's parent, so it has to run before pNode is hung below pUp.
    _VDbIdxReplace(pTree, pNode, pUp);
    pUp->link[side] = pNode;
    pNode->pParent = pUp;
}

void _VDbIdxTreeInsertFixup(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode) {
    // Only a red node under a red parent needs work. Each turn either ends the conflict by
    // rotation or moves it two levels up.
    while (pNode != pTree->RootNode && pNode->pParent->color == VDB_IDX_RED) {
        VDbIndexNode_t* pParent = pNode->pParent;
        VDbIndexNode_t* pGrand = pParent->pParent;
        LL_ASSERT(pGrand); // the root is black: a red parent has a parent
        const u32 side =
            pGrand->link[VDB_IDX_LINK_BEFORE] == pParent ? VDB_IDX_LINK_BEFORE : VDB_IDX_LINK_AFTER;
        VDbIndexNode_t* pUncle = pGrand->link[1 - side];
        // A red uncle allows recolouring without a rotation; the grandparent turns red and may now
        // clash with its own parent. A missing uncle counts as black.
        if (pUncle && pUncle->color == VDB_IDX_RED) {
            pParent->color = VDB_IDX_BLACK;
            pUncle->color = VDB_IDX_BLACK;
            pGrand->color = VDB_IDX_RED;
            pNode = pGrand;
            continue;
        }
        // An inner grandchild is first rotated to the outside. pNode then names the old parent,
        // now the lower of the two red nodes, so the steps below fit both shapes.
        if (pNode == pParent->link[1 - side]) {
            pNode = pParent;
            _VDbIdxTreeRotate(pTree, pNode, side);
        }
        pNode->pParent->color = VDB_IDX_BLACK;
        pGrand->color = VDB_IDX_RED;
        _VDbIdxTreeRotate(pTree, pGrand, 1 - side);
    }
    // Recolouring may have reached the root and turned it red; the loop's use of a grandparent
    // depends on a black root.
    pTree->RootNode->color = VDB_IDX_BLACK;
}

// The descent of an insert with a comparison of the new key against a
// node's: the node to hang from (null: a unique index refused) and the side.
template <class Cmp>
static VDbIndexNode_t* _VDbIdxInsertPlace(const VDbIndexTree_t* pTree, VDbIndexNode_t* pRootNode, Cmp cmp,
                                          u32* pDir) {
    VDbIndexNode_t* pCur = pRootNode;
    VDbIndexNode_t* pParent = nullptr;
    u32 dir = VDB_IDX_LINK_AFTER;
    while (pCur) {
        const s32 c = cmp(pCur->KeyData);
        if (c == 0) {
            // The refusal comes before the tree is touched, so the caller still owns an unlinked
            // node.
            if (!pTree->DuplicatesOk) return nullptr;
            // Equal keys go after the root and before every deeper node.
            dir = pCur == pRootNode ? VDB_IDX_LINK_AFTER : VDB_IDX_LINK_BEFORE;
        } else {
            dir = c < 0 ? VDB_IDX_LINK_BEFORE : VDB_IDX_LINK_AFTER;
        }
        pParent = pCur;
        // Because of the root rule, equal keys do not follow insertion order: A, B, C, D with the
        // same key end up as A, C, D, B, as the third insert rotates C to the root. Where a new
        // duplicate lands thus depends on the shape of the tree.
        pCur = pCur->link[dir];
    }
    *pDir = dir;
    return pParent;
}

// The same for one integer key; flip 1 for a descending key.
template <class T>
static VDbIndexNode_t* _VDbIdxInsertPlaceInt(const VDbIndexTree_t* pTree, VDbIndexNode_t* pRootNode, T key,
                                             u32 flip, u32* pDir) {
    static_assert(VDB_IDX_LINK_BEFORE == 1 && VDB_IDX_LINK_AFTER == 0, "the side is the comparison");
    VDbIndexNode_t* pCur = pRootNode;
    VDbIndexNode_t* pParent = nullptr;
    u32 dir = VDB_IDX_LINK_AFTER;
    while (pCur) {
        T v;
        memcpy(&v, &pCur->KeyData[0], sizeof(v));
        if (key == v) {
            if (!pTree->DuplicatesOk) return nullptr;
            dir = pCur == pRootNode ? VDB_IDX_LINK_AFTER : VDB_IDX_LINK_BEFORE;
        } else {
            // The comparison gives 1, which is VDB_IDX_LINK_BEFORE, when the key is smaller. Key 5
            // at a node with 9 goes before it in an ascending index; flip turns that 1 into 0,
            // after it, in a descending one.
            dir = u32(key < v) ^ flip;
        }
        pParent = pCur;
        pCur = pCur->link[dir];
    }
    *pDir = dir;
    return pParent;
}

VDbErrorE _VDbIdxTreeInsert(VDbIndexTree_t* pTree, VDbIndexNode_t* pNewNode, VDbIndexNode_t* pRootNode) {
    // An empty tree needs no comparison and no fix-up: the node becomes the black root.
    if (!pRootNode) {
        pTree->RootNode = pNewNode;
        pNewNode->pParent = nullptr;
        pNewNode->color = VDB_IDX_BLACK;
        return VDB_ERROR_NONE;
    }
    const VDbColData_u* pKey = pNewNode->KeyData;
    // The short path needs exactly one key column; with more, the type is set to invalid and the
    // general comparison is used.
    const VDbIndexColSort_t* pFirst = pTree->colCount == 1 ? &pTree->colList[0] : nullptr;
    const VDbColTypeE type = !pFirst ? VDB_COLTYPE_INVALID
                             : pFirst->colIdx == VDB_COLIDX_ROWNUM
                                 ? VDB_COLTYPE_UINT
                                 : pFirst->pTable->ColDefList[pFirst->colIdx].eType;
    u32 dir = VDB_IDX_LINK_AFTER;
    VDbIndexNode_t* pParent;
    if (type == VDB_COLTYPE_UINT || type == VDB_COLTYPE_INT) {
        // One integer key, the usual index: the side is computed without a
        // branch, since it is a coin toss for keys in no particular order.
        const u32 flip = pFirst->bSortAscend ? 0 : 1;
        if (type == VDB_COLTYPE_UINT)
            pParent = _VDbIdxInsertPlaceInt(pTree, pRootNode, pKey->uintData, flip, &dir);
        else
            pParent = _VDbIdxInsertPlaceInt(pTree, pRootNode, pKey->intData, flip, &dir);
    } else {
        pParent = _VDbIdxInsertPlace(
            pTree, pRootNode,
            [&](const VDbColData_u* k) { return _VDbIdxCompareCols(pTree, pKey, k, pTree->colCount); }, &dir);
    }
    if (!pParent) return VDB_ERROR_NONUNIQUEVALUE;
    // On this path only the parent link is written, so the node must arrive with its colour set
    // and empty child links; an old link would graft foreign nodes into the tree.
    pParent->link[dir] = pNewNode;
    pNewNode->pParent = pParent;
    _VDbIdxTreeInsertFixup(pTree, pNewNode);
    return VDB_ERROR_NONE;
}

static VDbIndexNode_t* _VDbIdxExtreme(VDbIndexNode_t* pNode, u32 side) {
    while (pNode && pNode->link[side])
        pNode = pNode->link[side];
    return pNode;
}

VDbIndexNode_t* _VDbIdxTreeDelete(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode) {
    VDbIndexNode_t* pAfter = pNode->link[VDB_IDX_LINK_AFTER];
    VDbIndexNode_t* pBefore = pNode->link[VDB_IDX_LINK_BEFORE];
    LL_ASSERT((!pAfter || pAfter->pParent == pNode) && (!pBefore || pBefore->pParent == pNode));
    VDbIndexNode_t* pUp;
    // Without an after-child the before-child, which may be null, moves up as it is.
    if (!pAfter) {
        pUp = pBefore;
    } else if (!pAfter->link[VDB_IDX_LINK_BEFORE]) {
        // The after-child is itself the successor, so it keeps its after side and just takes over
        // the before side.
        pUp = pAfter;
        pUp->link[VDB_IDX_LINK_BEFORE] = pBefore;
        if (pBefore) pBefore->pParent = pUp;
    } else {
        // The successor leaves its place to its own after-child, then takes the node's.
        pUp = _VDbIdxExtreme(pAfter, VDB_IDX_LINK_BEFORE);
        LL_ASSERT(pUp->pParent->link[VDB_IDX_LINK_BEFORE] == pUp);
        // Taken before the successor's after-link is overwritten below. The child also inherits
        // the successor's colour, which has to happen before the successor takes the removed
        // node's colour.
        VDbIndexNode_t* pChild = pUp->link[VDB_IDX_LINK_AFTER];
        pUp->pParent->link[VDB_IDX_LINK_BEFORE] = pChild;
        if (pChild) {
            pChild->pParent = pUp->pParent;
            pChild->color = pUp->color;
        }
        pUp->link[VDB_IDX_LINK_AFTER] = pAfter;
        pAfter->pParent = pUp;
        pUp->link[VDB_IDX_LINK_BEFORE] = pBefore;
        if (pBefore) pBefore->pParent = pUp;
    }
    _VDbIdxReplace(pTree, pNode, pUp);
    // The replacement wears the removed node's colour, so a new root is black like the old one.
    if (pUp) pUp->color = pNode->color;
    LL_ASSERT(!pTree->RootNode || pTree->RootNode->color == VDB_IDX_BLACK);
    return pNode;
}

static VDbIndexNode_t* _VDbIdxStep(const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode, u32 dir) {
    // Null stands for a position outside the tree: moving right from it gives the first node,
    // moving left the last. A walk that has ended with null therefore starts over if it is stepped
    // again.
    if (!pNode) return _VDbIdxExtreme(pTree->RootNode, 1 - dir);
    if (pNode->link[dir]) return _VDbIdxExtreme(pNode->link[dir], 1 - dir);
    VDbIndexNode_t* pParent = pNode->pParent;
    // Climb as long as we come from the side we are heading for, since those ancestors were
    // already passed. Running out of parents means pNode was the last in that direction.
    while (pParent && pParent->link[dir] == pNode) {
        pNode = pParent;
        pParent = pParent->pParent;
    }
    return pParent;
}

VDbIndexNode_t* _VDbIdxTreeMoveRight(const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode) {
    return _VDbIdxStep(pTree, pNode, VDB_IDX_LINK_AFTER);
}

VDbIndexNode_t* _VDbIdxTreeMoveLeft(const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode) {
    return _VDbIdxStep(pTree, pNode, VDB_IDX_LINK_BEFORE);
}

// Seeks look at the first key column only, in index order.
static s32 _VDbIdxSeekCompare(const VDbIndexTree_t* pTree, const VDbColData_u* pKey,
                              const VDbIndexNode_t* pNode) {
    return _VDbIdxColCompare(&pTree->colList[0], pKey[0], pNode->KeyData[0]);
}

// Descends as an insert would until a node compares equal; *ppLast is the
// last node visited. Answers the equal node or null.
static VDbIndexNode_t* _VDbIdxDescend(const VDbIndexTree_t* pTree, const VDbColData_u* pKey,
                                      VDbIndexNode_t** ppLast) {
    VDbIndexNode_t* pCur = pTree->RootNode;
    *ppLast = nullptr;
    // Without an equal node, the last one visited is a direct neighbour of the key's place in
    // index order, which lets _VDbIdxForwardFrom finish in a step or two.
    while (pCur) {
        *ppLast = pCur;
        const s32 c = _VDbIdxSeekCompare(pTree, pKey, pCur);
        if (c == 0) return pCur;
        pCur = pCur->link[c < 0 ? VDB_IDX_LINK_BEFORE : VDB_IDX_LINK_AFTER];
    }
    return nullptr;
}

static VDbIndexNode_t* _VDbIdxFirstOfRun(const VDbIndexTree_t* pTree, const VDbColData_u* pKey,
                                         VDbIndexNode_t* pNode) {
    // The descent stops at whichever equal node it meets first, and others may lie on its left.
    // The walk is linear in the length of the run.
    for (VDbIndexNode_t* p = _VDbIdxTreeMoveLeft(pTree, pNode); p && _VDbIdxSeekCompare(pTree, pKey, p) == 0;
         p = _VDbIdxTreeMoveLeft(pTree, p))
        pNode = p;
    return pNode;
}

// From pNode forward, the first node whose key sorts after the key (orEqual:
// at or after it).
static VDbIndexNode_t* _VDbIdxForwardFrom(const VDbIndexTree_t* pTree, const VDbColData_u* pKey,
                                          VDbIndexNode_t* pNode, bool orEqual) {
    // For keys 10, 20, 30 and a search after 20, the start at 20 compares equal and is stepped
    // over, so 30 is returned; orEqual would stop at 20.
    while (pNode) {
        const s32 c = _VDbIdxSeekCompare(pTree, pKey, pNode);
        if (c < 0 || (orEqual && c == 0)) break;
        pNode = _VDbIdxTreeMoveRight(pTree, pNode);
    }
    return pNode;
}

VDbIndexNode_t* _VDbIdxSeek(const VDbIndexTree_t* pIndexTree, const VDbColData_u* pSeekData,
                            VDbExprOpE seekType) {
    if (!pIndexTree->RootNode) return nullptr;
    const bool asc = pIndexTree->colList[0].bSortAscend != 0;
    // "Before the key" and "after the key" in index order, whatever the direction.
    const VDbExprOpE before = asc ? VDB_OPRELAT_LT : VDB_OPRELAT_GT;
    const VDbExprOpE atOrBefore = asc ? VDB_OPRELAT_LE : VDB_OPRELAT_GE;
    const VDbExprOpE after = asc ? VDB_OPRELAT_GT : VDB_OPRELAT_LT;
    const VDbExprOpE atOrAfter = asc ? VDB_OPRELAT_GE : VDB_OPRELAT_LE;
    if (seekType == before || seekType == atOrBefore) {
        VDbIndexNode_t* pFirst = _VDbIdxTreeMoveRight(pIndexTree, nullptr);
        const s32 c = _VDbIdxSeekCompare(pIndexTree, pSeekData, pFirst);
        // Matches form the front of the index, so the first node is the answer if it qualifies at
        // all. For LT 10 on 10, 20, 30 it compares equal and the result is null.
        return (c > 0 || (c == 0 && seekType == atOrBefore)) ? pFirst : nullptr;
    }
    VDbIndexNode_t* pLast;
    VDbIndexNode_t* pEqual = _VDbIdxDescend(pIndexTree, pSeekData, &pLast);
    if (seekType == VDB_OPRELAT_EQ)
        return pEqual ? _VDbIdxFirstOfRun(pIndexTree, pSeekData, pEqual) : nullptr;
    // After an equal hit pLast is that node, so the forward walk skips the remainder of its run.
    if (seekType == after) return _VDbIdxForwardFrom(pIndexTree, pSeekData, pLast, false);
    if (seekType == atOrAfter) {
        if (pEqual) return _VDbIdxFirstOfRun(pIndexTree, pSeekData, pEqual);
        // Seeking GE 15 in 10, 20, 30 ends the descent at 10; the walk forward then gives 20.
        return _VDbIdxForwardFrom(pIndexTree, pSeekData, pLast, true);
    }
    // Any other operator gets the node where the descent ended, which is not null because the tree
    // has a root.
    return pLast;
}

VDbIndexNode_t* _VDbIdxSeekClosest(const VDbIndexTree_t* pIndexTree, const VDbColData_u* pSeekData) {
    VDbIndexNode_t* pLast;
    VDbIndexNode_t* pEqual = _VDbIdxDescend(pIndexTree, pSeekData, &pLast);
    // An equal key gives the start of its run, otherwise a neighbour on either side of the key. In
    // an empty tree the descent leaves pLast null and that is returned.
    return pEqual ? _VDbIdxFirstOfRun(pIndexTree, pSeekData, pEqual) : pLast;
}
