// Database images: the loader. An image is outside input (a profile on the
// player's storage can be crafted, and its CRCs then still match), so a new
// table is checked whole before it joins the database: its section's content
// check first, so plain damage shows as a CRC failure, then its layout
// against its column definitions, its counts and deleted-row list, its blob
// area, and every index record before the index is built.
#include <cstring>

#include "v3db_ioP.h"
#include "VDbExt.h"

// Surplus row images and skipped operand bytes are read into this.
static u8 s_vDbIODiscard[VDB_IO_DISCARD_SCRATCH];

// An index record stores its column count in one byte, so keys[] sized for 255 entries holds
// whatever count the image gives; the read in _VDbIOReadIndex needs no bounds test for that
// reason.
constexpr u32 VDB_IO_MAX_KEYS = 255;
// A tree node is two branches of two bytes each.
constexpr u32 VDB_HUFF_NODE_BYTES = 4;
// A branch names its child node in one byte, so node numbers run from 0 to 255 and the state and
// path arrays of _VDbIOCheckHuffTree can be indexed by them directly.
constexpr u32 VDB_HUFF_MAX_NODES = 256;

// One index record as read, kept until its section's content check passed.
struct VDbIOIndexRec_t {
    // The fields are held as stored and stay unchecked until _VDbIOBuildIndex, which refuses a
    // column count of 0 and flags other than 0 or 1.
    u32 indexRef;
    u8 colCount;
    u8 bDupesOkay;
    u8 bFilter;
    u8 keys[VDB_IO_ICOLSORT_SIZE * VDB_IO_MAX_KEYS]; // {colIdx u32, bSortAscend u32} each
    VDbExprNode_t node;                              // text and binary operands own their data
};

// Bytes the header says are left: nothing in a section can be larger.
static u32 _VDbIORemaining(const VDbIOHandle_t* pFile) {
    // Stops at 0 rather than wrapping when more was consumed than the header announced.
    // nBytesWritten counts bytes read and skipped here, so the result shrinks as the load moves
    // on.
    return pFile->nMaxPaddedSize > pFile->nBytesWritten ? pFile->nMaxPaddedSize - pFile->nBytesWritten : 0;
}

// Moves forward without reading, so neither CRC sees the skipped bytes; a caller whose check value
// covers them has to continue the CRC itself, as _VDbIOReadTableData does for the blob padding.
static VDbErrorE _VDbIOSkip(VDbIOHandle_t* pFile, u32 count) {
    if (count == 0) return VDB_ERROR_NONE;
    // fSeek gets a signed distance, and a larger count would turn negative and move backwards.
    if (count > 0x7FFFFFFF) return VDB_ERROR_IO_BADSTREAM;
    const VDbErrorE err = pFile->pCallbacks->fSeek(pFile->ioData, s32(count));
    if (err == VDB_ERROR_NONE) pFile->nBytesWritten += count;
    return err;
}

// Reads bytes nobody keeps, through the scratch area.
static VDbErrorE _VDbIODiscard(VDbIOHandle_t* pFile, u32 count) {
    // Unlike _VDbIOSkip this goes through _VDbIOReadBytes, so the bytes still count in the
    // section's check value.
    VDbErrorE err = VDB_ERROR_NONE;
    while (count > 0 && err == VDB_ERROR_NONE) {
        // The last round takes what is left: a count of one scratch area plus 10 gives one full
        // read and one of 10 bytes.
        const u32 n = count < VDB_IO_DISCARD_SCRATCH ? count : u32(VDB_IO_DISCARD_SCRATCH);
        err = _VDbIOReadBytes(pFile, s_vDbIODiscard, n);
        count -= n;
    }
    return err;
}

// Temporary memory from the global heap, or null on failure. A size of 0 asks for 1 byte, so null
// can be read as out of memory by every caller.
static void* _VDbIOAllocTemp(u32 size) {
    void* p = nullptr;
    return VDbExtMemAllocTemp(_vDbGlobalMemoryHeapID, size ? size : 1, &p) == VDB_ERROR_NONE ? p : nullptr;
}

// ---------------------------------------------------------------------------
// Index records and filter nodes

static void _VDbIODecodeOperand(const u8* p, VDbExprValue_t* pVal) {
    // The type is taken from the image unchecked; _VDbIOCheckFilter judges it before the node is
    // used to create an index.
    pVal->type = VDbColTypeE(BEGet32(p));
    pVal->size = BEGet32(p + 4);
    pVal->d.rangeData = {BEGet32(p + 8), BEGet32(p + 12)};
    // The two words just stored share their place with the pointer. Left there, file bytes would
    // be taken for an address and _VDbIOFreeNodeData would try to free it.
    if (_VDbColIsPointer(pVal->type)) pVal->d.binaryData = nullptr; // its data follows the node
}

// Can run on a node that was zeroed, partly read or already released: only a pointer-type operand
// with a non-null address is freed, and the address is cleared afterwards.
static void _VDbIOFreeNodeData(VDbExprNode_t* pNode) {
    VDbExprValue_t* ops[2] = {&pNode->leftVal, &pNode->rightVal};
    for (VDbExprValue_t* v : ops) {
        // The size handed back includes the terminator byte that _VDbIOReadExprNode added to the
        // allocation.
        if (_VDbColIsPointer(v->type) && v->d.binaryData)
            VDbExtMemFree(_vDbGlobalMemoryHeapID, v->d.binaryData, v->size + 1);
        v->d.binaryData = nullptr;
    }
}

// Reads a filter node and its operand bytes; when skipping the bytes are
// only consumed. Text gets a terminator of its own: the stored bytes need
// not carry one.
static VDbErrorE _VDbIOReadExprNode(VDbExprNode_t* pNode, VDbIOHandle_t* pFile, u8 bFakeRead) {
    u8 raw[VDB_IO_EXPRNODE_SIZE];
    // Both operand pointers must be null before the first read can fail, because callers release
    // the node's data whatever the outcome.
    memset(pNode, 0, sizeof(*pNode));
    VDbErrorE err = _VDbIOReadBytes(pFile, raw, sizeof(raw));
    if (err != VDB_ERROR_NONE) return err;
    _VDbIODecodeOperand(raw, &pNode->leftVal);
    _VDbIODecodeOperand(raw + 16, &pNode->rightVal);
    pNode->operation = VDbExprOpE(BEGet32(raw + 32));
    pNode->_bFreePointers = BEGet16(raw + 36);
    pNode->_iPad = BEGet16(raw + 38);
    VDbExprValue_t* ops[2] = {&pNode->leftVal, &pNode->rightVal};
    // Operand bytes follow the fixed part of the node, left before right, and only for pointer
    // types; reading them in another order would give each operand the other's bytes.
    for (u32 i = 0; i < 2 && err == VDB_ERROR_NONE; ++i) {
        VDbExprValue_t* v = ops[i];
        if (!_VDbColIsPointer(v->type)) continue;
        // Bounds the allocation by what the image can still contain. It also keeps size + 1 from
        // wrapping: a stored size of 0xFFFFFFFF would otherwise ask for 0 bytes and then write the
        // terminator outside them.
        if (v->size > _VDbIORemaining(pFile)) {
            err = VDB_ERROR_IO_BADSTREAM;
        } else if (bFakeRead) {
            err = _VDbIODiscard(pFile, v->size);
        } else {
            u8* pData = static_cast<u8*>(_VDbIOAllocTemp(v->size + 1));
            if (!pData) {
                err = VDB_ERROR_NOMEM;
                break;
            }
            // Attached before the bytes are read, so the release at the end finds the block if
            // that read fails.
            v->d.binaryData = pData;
            pData[v->size] = 0;
            err = _VDbIOReadBytes(pFile, pData, v->size);
        }
    }
    // One good operand does not survive the other's failure: when the left text was read and the
    // right size is too large, the left block is freed here.
    if (err != VDB_ERROR_NONE) _VDbIOFreeNodeData(pNode);
    return err;
}

// Reads the fixed part, then colCount sort keys, then a filter node if bFilter is 1. Nothing is
// judged here, because the content check that covers these bytes comes only after the last index
// record.
static VDbErrorE _VDbIOReadIndex(VDbIOIndexRec_t* pRec, VDbIOHandle_t* pFile, u8 bFakeRead) {
    u8 head[VDB_IO_SAVEINDEX_SIZE];
    // Done before the first read so that a record that failed early still has null operand
    // pointers when _VDbIOReadTable releases all of them.
    memset(&pRec->node, 0, sizeof(pRec->node));
    VDbErrorE err = _VDbIOReadBytes(pFile, head, sizeof(head));
    if (err != VDB_ERROR_NONE) return err;
    pRec->indexRef = BEGet32(head);
    pRec->colCount = head[4];
    pRec->bDupesOkay = head[5];
    pRec->bFilter = head[6];
    err = _VDbIOReadBytes(pFile, pRec->keys, VDB_IO_ICOLSORT_SIZE * pRec->colCount);
    // Any other nonzero flag reads no node, and _VDbIOBuildIndex later refuses the record.
    if (err == VDB_ERROR_NONE && pRec->bFilter == 1) err = _VDbIOReadExprNode(&pRec->node, pFile, bFakeRead);
    return err;
}

// Consumes the index records so that the file position and the section CRC reach the check value.
// Each record overwrites the previous one in a single static buffer; with bFakeRead set no operand
// memory is allocated, so nothing has to be released between them.
static VDbErrorE _VDbIOSkipIndexes(u32 count, VDbIOHandle_t* pFile) {
    static VDbIOIndexRec_t s_scratch;
    VDbErrorE err = VDB_ERROR_NONE;
    for (u32 i = 0; i < count && err == VDB_ERROR_NONE; ++i)
        err = _VDbIOReadIndex(&s_scratch, pFile, 1);
    return err;
}

// Operation numbers index the evaluator's tables: only the defined ones,
// each with its own class bits, are taken.
static bool _VDbIOOperationValid(u32 op) {
    // No operation at all is accepted as it stands; it belongs to none of the ranges below.
    if (op == VDB_OP_NONE) return true;
    // The low 16 bits are the operation's number, the high 16 bits its class. The number selects
    // the range and with it the one class that is allowed.
    const u32 row = op & 0xFFFF;
    u32 cls;
    if (row >= (VDB_OPRELAT_FIRST & 0xFFFF) && row <= (VDB_OPRELAT_LAST & 0xFFFF))
        cls = VDB_OPRELAT_MASK;
    else if (row >= (VDB_OPLOGIC_FIRST & 0xFFFF) && row <= (VDB_OPLOGIC_LAST & 0xFFFF))
        cls = VDB_OPLOGIC_MASK;
    else if (row >= (VDB_OPSMATH_FIRST & 0xFFFF) && row <= (VDB_OPSMATH_LAST & 0xFFFF))
        cls = VDB_OPSMATH_MASK;
    else if (row >= (VDB_OPBMATH_FIRST & 0xFFFF) && row <= (VDB_OPBMATH_LAST & 0xFFFF))
        cls = VDB_OPBMATH_MASK;
    else if (row >= (VDB_OPFMATH_FIRST & 0xFFFF) && row <= (VDB_OPFMATH_LAST & 0xFFFF))
        cls = VDB_OPFMATH_MASK;
    else
        return false;
    // An exact comparison: a number from the relational range with logic class bits, or with one
    // extra bit set, is refused even though the number itself exists.
    return (op & 0xFFFF0000u) == cls;
}

static bool _VDbIOIsSubExpr(VDbColTypeE t) {
    return t >= VDB_COLTYPE_FIRST_EXPR && t <= VDB_COLTYPE_LAST_EXPR;
}

// A stored operand names no sub-expression (the image cannot hold one; its
// "pointer" would come from the file).
static VDbErrorE _VDbIOCheckFilter(const VDbExprNode_t* pNode) {
    // The operation is tested first because the test of the right operand below depends on it.
    if (!_VDbIOOperationValid(pNode->operation)) return VDB_ERROR_IO_BADSTREAM;
    // Values beyond the last known type are damage and reported as a bad stream; a sub-expression
    // type is a known type in a place where it is not supported, hence the different error below.
    if (pNode->leftVal.type > VDB_COLTYPE_NULL || pNode->rightVal.type > VDB_COLTYPE_NULL)
        return VDB_ERROR_IO_BADSTREAM;
    if (_VDbIOIsSubExpr(pNode->leftVal.type) ||
        (pNode->operation != VDB_OP_NONE && _VDbIOIsSubExpr(pNode->rightVal.type)))
        return VDB_ERROR_BADARGUMENT;
    return VDB_ERROR_NONE;
}

// Turns one checked record into the sort list and filter that _VDbIndexCreate expects. It must run
// after _VDbIOCheckNewTable, since creating the index depends on the table's columns and rows.
static VDbErrorE _VDbIOBuildIndex(VDbTable_t* pTable, VDbIOIndexRec_t* pRec) {
    if (pRec->colCount == 0 || pRec->bDupesOkay > 1 || pRec->bFilter > 1) return VDB_ERROR_IO_BADSTREAM;
    // One entry more than the largest key count, for the VDB_LIST_END terminator written after the
    // loop.
    VDbColSort_t sort[VDB_IO_MAX_KEYS + 1];
    for (u32 i = 0; i < pRec->colCount; ++i) {
        const u32 colIdx = BEGet32(pRec->keys + VDB_IO_ICOLSORT_SIZE * i);
        const u32 ascend = BEGet32(pRec->keys + VDB_IO_ICOLSORT_SIZE * i + 4);
        // The column test comes before ColDefList is indexed, and it also makes the narrowing to
        // u8 below lossless, because colCount itself is a u8.
        if (colIdx >= pTable->colCount || ascend > 1) return VDB_ERROR_IO_BADSTREAM;
        // The image names a key column by its position, the engine's sort list by its reference.
        // With refs 300, 310 and 320, a stored colIdx of 1 becomes ref 310 with position 1 kept
        // beside it.
        sort[i] = {0, pTable->ColDefList[colIdx].ref, ascend ? VDB_SORTORDER_ASCEND : VDB_SORTORDER_DESCEND,
                   u8(colIdx)};
    }
    sort[pRec->colCount] = {0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0};
    if (pRec->bFilter) {
        const VDbErrorE err = _VDbIOCheckFilter(&pRec->node);
        if (err != VDB_ERROR_NONE) return err;
    }
    // The stored flag says duplicates are allowed while the argument asks for the opposite, hence
    // the comparison with 0. The record still owns its operand bytes after the call;
    // _VDbIOReadTable releases them once all indexes are built.
    return _VDbIndexCreate(pTable, pRec->indexRef, sort, pRec->bFilter ? &pRec->node : nullptr,
                           pRec->bDupesOkay == 0, nullptr);
}

// ---------------------------------------------------------------------------
// Checks of a table read anew

static bool _VDbIOCheckLayout(VDbTable_t* pTable) {
    // Copies of the definitions as stored, because placing the columns again overwrites the
    // offsets in the table.
    VDbColDef_t stored[VDB_MAX_COLUMNS];
    // Summed in 64 bits so that large column sizes cannot wrap round to a plausible row size.
    u64 bits = 0;
    for (u32 c = 0; c < pTable->colCount; ++c) {
        const VDbColDef_t& d = pTable->ColDefList[c];
        // Reference VDB_LIST_END would end every list that names the column, so it cannot be a
        // column of its own.
        if (d.ref < 255 || d.ref == VDB_LIST_END || !_VDbTblCheckColDef(&d)) return false;
        // References must rise strictly from one column to the next, which rules out duplicates as
        // well as disorder.
        if (c > 0 && pTable->ColDefList[c - 1].ref >= d.ref) return false;
        bits += d.size;
        stored[c] = d;
    }
    const u32 rowSize = _VDbTblRowSizeForBits(bits);
    // The deleted flag has to be the very last bit of the row. For a row size of 12 bytes,
    // delFlagOffset must be 95; any other value could point into column data or outside the row.
    if (rowSize == 0 || rowSize != pTable->rowSize || pTable->delFlagOffset != rowSize * 8 - 1) return false;
    // Place the columns again; the stored positions must be the engine's own.
    _VDbTblFillColHeader(pTable, stored);
    for (u32 c = 0; c < pTable->colCount; ++c)
        if (pTable->ColDefList[c]._offset != stored[c]._offset) return false;
    return true;
}

// Counts, and a deleted-row list that runs through deleteCount deleted rows
// below nextRow and ends: a list with a loop or a live row would hand out
// one slot twice.
static bool _VDbIOCheckRowList(const VDbTable_t* pTable) {
    // Checked first because the walk below relies on these bounds: rows under nextRow must exist
    // in the row storage before one is touched.
    if (pTable->nextRow > pTable->maxRows || pTable->deleteCount > pTable->nextRow) return false;
    // A deleted row holds the number of the next deleted row in its first two bytes, high byte
    // first. With deleteCount 2 and rowDeleted 4, row 4 may hold 00 01 and row 1 must then hold
    // VDB_ROW_NONE.
    u16 row = pTable->rowDeleted;
    for (u32 k = 0; k < pTable->deleteCount; ++k) {
        if (row >= pTable->nextRow || !_VDbTblRowIsDeleted(pTable, row)) return false;
        const u8* p = _VDbTblRow(pTable, row);
        row = u16((p[0] << 8) | p[1]);
    }
    // After exactly deleteCount steps the chain must be at its end. A loop never reaches the end
    // mark and a longer chain has not reached it yet, so both fail here, while a shorter one fails
    // in the loop.
    return row == VDB_ROW_NONE;
}

// Every node reachable from the root lies in the area and no branch leads
// back to a node on its own path.
static bool _VDbIOCheckHuffTree(const u8* pTree, u32 size) {
    // The root, node 0, must be there before it is visited.
    if (size < VDB_HUFF_NODE_BYTES) return false;
    // A depth-first walk with its own stack. A node is pushed only while UNSEEN, so each of the
    // 256 possible nodes enters path at most once: the array cannot overflow and the walk always
    // ends.
    enum : u8 { UNSEEN, ON_PATH, DONE };
    u8 state[VDB_HUFF_MAX_NODES] = {};
    struct {
        u8 node;
        u8 branch;
    } path[VDB_HUFF_MAX_NODES];
    s32 top = 0;
    path[0] = {0, 0};
    state[0] = ON_PATH;
    while (top >= 0) {
        // Both branches were followed, so the node leaves the path and counts as DONE.
        if (path[top].branch == 2) {
            state[path[top].node] = DONE;
            --top;
            continue;
        }
        // The branch counter moves on before the child is entered, so the walk resumes with the
        // other branch when it returns. For node 3, branch 1 the two bytes lie at offset 4 * 3 + 2
        // = 14.
        const u8* b = pTree + VDB_HUFF_NODE_BYTES * path[top].node + 2 * path[top].branch++;
        if (b[1] != 0) continue; // a leaf
        const u32 child = b[0];
        // The whole child must lie in the area: in 8 bytes only nodes 0 and 1 fit, and child 2
        // would need 12. A child on the current path would send a decoder round in circles.
        if ((child + 1) * VDB_HUFF_NODE_BYTES > size || state[child] == ON_PATH) return false;
        // Two branches may share a subtree; it was checked the first time and need not be walked
        // again.
        if (state[child] == DONE) continue;
        state[child] = ON_PATH;
        path[++top] = {u8(child), 0};
    }
    return true;
}

// Width in bytes of the big-endian length stored in front of a text. Types other than the two
// named here use 4, so this is meant only for blob columns.
static u32 _VDbIOBlobPrefix(VDbColTypeE t) {
    return t == VDB_COLTYPE_VARSTRING8 ? 1 : t == VDB_COLTYPE_VARSTRING16 ? 2 : 4;
}

// Every text a live row names lies inside the area.
static bool _VDbIOCheckBlobTexts(const VDbTable_t* pTable) {
    // Compressed text stores its decoded length, which may exceed the number of bytes it takes up;
    // see the last test of the loop.
    const bool huff = pTable->tableFlags & VDB_TBLFLAG_BLOBHUFF;
    // Without a blob area the size counts as 0, so every offset other than the empty mark fails
    // and pBlobData is not read.
    const u32 size = pTable->pBlobData ? pTable->uBlobSize : 0;
    for (u16 r = 0; r < pTable->nextRow; ++r) {
        if (_VDbTblRowIsDeleted(pTable, r)) continue;
        for (u32 c = 0; c < pTable->colCount; ++c) {
            const VDbColDef_t& d = pTable->ColDefList[c];
            if (!_VDbColIsBlob(d.eType)) continue;
            u32 offset;
            _VDbDataGetBitData(_VDbTblRow(pTable, r), d._offset, 32, &offset, 0);
            // This offset marks a column without text.
            if (offset == 0xFFFFFFFF) continue;
            const u32 prefix = _VDbIOBlobPrefix(d.eType);
            // The offset is compared first so that the subtraction cannot wrap. An offset equal to
            // size passes that half but leaves no room for a prefix and fails the second.
            if (offset > size || size - offset < prefix) return false;
            u32 length = 0;
            for (u32 i = 0; i < prefix; ++i)
                length = (length << 8) | pTable->pBlobData[offset + i];
            const u64 avail = size - offset - prefix;
            // A code takes at least one bit, so each byte can yield at most 8 characters. With
            // size 100, offset 90 and a 2-byte prefix, 8 bytes remain: plain text may be 8 long,
            // compressed text 64.
            if (u64(length) > (huff ? avail * 8 : avail)) return false;
        }
    }
    return true;
}

// The order matters: reading the deleted flags and blob offsets of rows uses the row size, flag
// position and column offsets, which only the layout check has confirmed.
static bool _VDbIOCheckNewTable(VDbTable_t* pTable) {
    if (!_VDbIOCheckLayout(pTable) || !_VDbIOCheckRowList(pTable)) return false;
    if (!(pTable->tableFlags & VDB_TBLFLAG_BLOB)) return true;
    // The code tree sits at the start of the blob area; without an area there is no tree to check,
    // and the text check then accepts only rows with no text.
    if ((pTable->tableFlags & VDB_TBLFLAG_BLOBHUFF) && pTable->pBlobData &&
        !_VDbIOCheckHuffTree(pTable->pBlobData, pTable->uBlobSize))
        return false;
    return _VDbIOCheckBlobTexts(pTable);
}

// ---------------------------------------------------------------------------
// A table read anew

static VDbErrorE _VDbIOReadColDefs(VDbIOHandle_t* pFile, u32 count, VDbColDef_t* pDefs) {
    u8 buf[VDB_IO_COLDEF_SIZE * VDB_MAX_COLUMNS];
    const VDbErrorE err = _VDbIOReadBytes(pFile, buf, VDB_IO_COLDEF_SIZE * count);
    if (err == VDB_ERROR_NONE)
        for (u32 c = 0; c < count; ++c)
            _VDbIODecodeColDef(buf + VDB_IO_COLDEF_SIZE * c, &pDefs[c]);
    return err;
}

// The section's row images, blob area and index records, then its content
// check; the index records are kept in pRecs.
static VDbErrorE _VDbIOReadTableData(VDbTable_t* pTable, const VDbIOSaveTable_t* pRec, u16 rows,
                                     VDbIOIndexRec_t* pRecs, VDbIOHandle_t* pFile) {
    const u32 memId = pTable->pParentDb->dbMemID;
    // Sizes from the record are used below without further tests, because _VDbIOReadTable has
    // already held their sum against the bytes left. That also keeps rows * rowSize within 32
    // bits.
    VDbErrorE err = _VDbIOReadColDefs(pFile, pRec->colCount, pTable->ColDefList);
    if (err == VDB_ERROR_NONE && rows > 0) {
        void* pMem = nullptr;
        err = VDbExtMemAlloc(memId, u32(rows) * pRec->rowSize, &pMem);
        if (err == VDB_ERROR_NONE) {
            // The table owns the block from this moment, so if the read fails _VDbTblDestroy
            // releases it; the same goes for the blob area below.
            pTable->pRowData = static_cast<u8*>(pMem);
            // Set only once storage exists. For a section without row images maxRows stays 0, and
            // _VDbIOCheckRowList then refuses any nextRow above 0.
            pTable->maxRows = rows;
            err = _VDbIOReadBytes(pFile, pMem, u32(rows) * pRec->rowSize);
        }
    }
    if (err == VDB_ERROR_NONE && _VDbIOHasBlobArea(pRec->tableFlags, pRec->uBlobSize)) {
        void* pMem = nullptr;
        err = VDbExtMemAlloc(memId, pRec->uBlobSize, &pMem);
        if (err == VDB_ERROR_NONE) {
            pTable->pBlobData = static_cast<u8*>(pMem);
            err = _VDbIOReadBytes(pFile, pMem, pRec->uBlobSize);
        }
        // The padding is never read: it is zero by definition.
        const u32 pad = _VDbIOBlobPadding(pRec->uBlobSize);
        // Even unread padding has to be passed over, or the index records would be read from the
        // wrong place.
        if (err == VDB_ERROR_NONE) err = _VDbIOSkip(pFile, pad);
        if (err == VDB_ERROR_NONE) {
            static const u8 s_zeros[VDB_IO_BLOB_ALIGN] = {};
            // The check values cover the padding, so both CRCs are continued over as many zero
            // bytes as were skipped. Without this every image with a padded blob area would fail
            // its content check.
            pFile->nCRC = _VDbIOCRC32(s_zeros, pad, pFile->nCRC);
            pFile->tblCRC = _VDbIOCRC32(s_zeros, pad, pFile->tblCRC);
        }
    }
    for (u32 i = 0; i < pRec->idxCount && err == VDB_ERROR_NONE; ++i)
        err = _VDbIOReadIndex(&pRecs[i], pFile, 0);
    // Until here nothing read has been interpreted beyond finding the next bytes; the caller
    // checks the table and builds indexes only if this comparison succeeds.
    if (err == VDB_ERROR_NONE) err = _VDbIOReadCheck(pFile, pFile->tblCRC);
    return err;
}

// Builds the table apart from the database and links it only when everything has succeeded, so a
// failed section leaves no half-read table in pDb's list.
static VDbErrorE _VDbIOReadTable(VDbDatabase_t* pDb, const VDbIOSaveTable_t* pRec, u32 tableRef,
                                 VDbIOHandle_t* pFile) {
    // Must precede the column read, whose stack buffer holds VDB_MAX_COLUMNS definitions.
    if (pRec->colCount > VDB_MAX_COLUMNS) return VDB_ERROR_IO_BADSTREAM;
    const u16 rows = _VDbIONoRowsSaved(pRec->tableFlags) ? 0 : pRec->maxRows;
    const bool bBlob = _VDbIOHasBlobArea(pRec->tableFlags, pRec->uBlobSize);
    // The least the section can take up, in 64 bits so that the products cannot wrap. Sort keys
    // and filter nodes are not included, as their sizes are known only once each index record is
    // read. Testing the sum first keeps a few damaged bytes from causing huge allocations.
    const u64 need = u64(VDB_IO_COLDEF_SIZE) * pRec->colCount + u64(rows) * pRec->rowSize +
                     (bBlob ? u64(pRec->uBlobSize) + _VDbIOBlobPadding(pRec->uBlobSize) : 0) +
                     u64(VDB_IO_SAVEINDEX_SIZE) * pRec->idxCount + VDB_IO_CHECK_SIZE;
    if (need > _VDbIORemaining(pFile)) return VDB_ERROR_IO_BADSTREAM;

    void* pMem = nullptr;
    if (VDbExtMemAlloc(pDb->dbMemID, u32(_VDbTblRecordSize(pRec->colCount)), &pMem) != VDB_ERROR_NONE)
        return VDB_ERROR_NOMEM;
    VDbTable_t* pTable = static_cast<VDbTable_t*>(pMem);
    // Every pointer must start as null, because _VDbTblDestroy may run on the table after any of
    // the following steps.
    memset(pTable, 0, _VDbTblRecordSize(pRec->colCount));
    pTable->pParentDb = pDb;
    pTable->tableRef = tableRef;
    pTable->rowSize = pRec->rowSize;
    pTable->delFlagOffset = pRec->delFlagOffset;
    // The busy flag describes a running table, so a stored one is dropped.
    pTable->tableFlags = pRec->tableFlags & ~VDB_TBLFLAG_BUSY;
    pTable->uBlobSize = pRec->uBlobSize;
    // The stored capacity is kept even when no row images follow; _VDbIOGrowOnDemand uses it later
    // to create the storage of an on-demand table.
    pTable->maxRowSave = pRec->maxRows;
    pTable->nextRow = pRec->nextRow;
    pTable->deleteCount = pRec->deleteCount;
    pTable->rowDeleted = pRec->rowDeleted;
    pTable->colCount = pRec->colCount;

    VDbIOIndexRec_t* pRecs = nullptr;
    VDbErrorE err = VDB_ERROR_NONE;
    if (pRec->idxCount > 0) {
        // idxCount is one byte, so at most 255 records are held at once.
        pRecs = static_cast<VDbIOIndexRec_t*>(_VDbIOAllocTemp(u32(sizeof(VDbIOIndexRec_t)) * pRec->idxCount));
        if (pRecs)
            memset(pRecs, 0, sizeof(VDbIOIndexRec_t) * pRec->idxCount);
        else
            err = VDB_ERROR_NOMEM;
    }
    // The three stages must keep this order: read and compare the content check, check the table,
    // then build indexes. Building an index over rows whose layout and counts are unchecked could
    // reach outside the row storage.
    if (err == VDB_ERROR_NONE) err = _VDbIOReadTableData(pTable, pRec, rows, pRecs, pFile);
    if (err == VDB_ERROR_NONE && !_VDbIOCheckNewTable(pTable)) err = VDB_ERROR_IO_BADSTREAM;
    for (u32 i = 0; i < pRec->idxCount && err == VDB_ERROR_NONE; ++i)
        err = _VDbIOBuildIndex(pTable, &pRecs[i]);
    // Runs on success and failure alike. Records that were never reached are still zeroed and have
    // nothing to release.
    if (pRecs) {
        for (u32 i = 0; i < pRec->idxCount; ++i)
            _VDbIOFreeNodeData(&pRecs[i].node);
        VDbExtMemFree(_vDbGlobalMemoryHeapID, pRecs, 0);
    }
    if (err != VDB_ERROR_NONE) {
        _VDbTblDestroy(pTable); // not linked yet: frees its indexes, rows, blob and record
        return err;
    }
    // The table goes to the end of the list, so tables keep the order in which their sections were
    // read.
    VDbTable_t** ppLink = &pDb->pTables;
    while (*ppLink)
        ppLink = &(*ppLink)->pNextTable;
    *ppLink = pTable;
    return VDB_ERROR_NONE;
}

// Frames the read with the allocation hook's notes, so the table's allocations are attributed to
// it and the note is withdrawn on every outcome.
static VDbErrorE _VDbIOReadTableNew(VDbDatabase_t* pDb, const VDbIOSaveTable_t* pRec, u32 tableRef,
                                    VDbIOHandle_t* pFile) {
    _VDbIOTellAlloc(VDB_MEMTYPE_TABLE, pDb->dbRef, tableRef);
    const VDbErrorE err = _VDbIOReadTable(pDb, pRec, tableRef, pFile);
    _VDbIOTellAllocDone();
    return err;
}

// ---------------------------------------------------------------------------
// Appending to a table the database has

// One row image into a free slot of the table (unused slots first, then the
// deleted-row list), or discarded. A failed row gives its slot back.
static VDbErrorE _VDbIOReadTableRow(VDbTable_t* pTable, VDbIOHandle_t* pFile, u8 bDummyRead) {
    // Discarding still reads the row so that the CRC covers it. The row must fit the scratch area
    // in one piece; _VDbIOCheckAppend refuses wider rows up front when images will be left over.
    if (bDummyRead) {
        if (pTable->rowSize > VDB_IO_DISCARD_SCRATCH) return VDB_ERROR_EXCEEDED;
        return _VDbIOReadBytes(pFile, s_vDbIODiscard, pTable->rowSize);
    }
    u16 row;
    u8 fromDeleted = 0;
    // Example: with maxRows 10 and nextRow 9 the first row takes slot 9; the next finds nextRow at
    // 10 and takes the head of the deleted-row list.
    if (pTable->nextRow < pTable->maxRows) {
        row = pTable->nextRow++;
    } else {
        row = pTable->rowDeleted;
        if (pTable->deleteCount == 0 || row >= pTable->nextRow) return VDB_ERROR_MAXROWSEXCEEDED;
        const u8* p = _VDbTblRow(pTable, row);
        // The link must be taken out before the read, since the incoming image overwrites the two
        // bytes that hold it.
        pTable->rowDeleted = u16((p[0] << 8) | p[1]);
        pTable->deleteCount--;
        fromDeleted = 1;
    }
    VDbErrorE err = _VDbIOReadBytes(pFile, _VDbTblRow(pTable, row), pTable->rowSize);
    // A deleted image has no place in a live slot. The slot is given back below, and
    // _VDbIOReadTableAppend treats this error as a row to pass over, not as a failure.
    if (err == VDB_ERROR_NONE && _VDbTblRowIsDeleted(pTable, row)) err = VDB_ERROR_ROWDELETED;
    if (err == VDB_ERROR_NONE) err = _VDbTblAddRowToIndexes(pTable, row);
    // fromDeleted tells the two origins apart, so the slot returns to where it was taken from. It
    // also covers a row that an index refused.
    if (err != VDB_ERROR_NONE) _VDbTblGiveRowBack(pTable, row, fromDeleted);
    return err;
}

// Deletes every row of the table as a statement would: a one-table search
// without filter in the table's own database, so open queries are told.
static VDbErrorE _VDbIODeleteAllRows(VDbTable_t* pTable) {
    // The second entry only ends the list of joined tables.
    const VDbJoinExpr_t joins[2] = {{pTable->tableRef, VDB_JOINTYPE_INNER, nullptr},
                                    {VDB_LIST_END, VDB_JOINTYPE_INNER, nullptr}};
    VDbQrySearch_t search;
    VDbErrorE err = _VDbQryPrepSearch(pTable->pParentDb->dbRef, joins, nullptr, &search);
    if (err != VDB_ERROR_NONE) return err;
    VDbReturn_t ret{};
    err = _VDbQryDeleteRow(pTable->pParentDb->dbRef, &search, &ret);
    // The prepared search is released before the result is looked at, so a failed delete does not
    // keep it.
    _VDbQryPrepFree(&search);
    // A table without rows matches nothing, which for this purpose is success.
    return err == VDB_ERROR_NOROWRESOLVE ? VDB_ERROR_NONE : err;
}

// Unused slots plus deleted ones: maxRows 10, nextRow 6 and deleteCount 2 give 10 - 6 + 2 = 6.
static u32 _VDbIOFreeSlots(const VDbTable_t* pTable) {
    return u32(pTable->maxRows) - pTable->nextRow + pTable->deleteCount;
}

// Gives an on-demand table that has no row storage yet its saved capacity. Tables with storage, or
// with no saved capacity, are left as they are.
static void _VDbIOGrowOnDemand(VDbTable_t* pTable) {
    if ((pTable->tableFlags & VDB_TBLFLAG_ONDEMAND) && pTable->maxRows == 0 && pTable->maxRowSave != 0)
        _VDbTblRowGrow(pTable, pTable->maxRowSave); // a failure shows in the capacity test
}

// The row counters of a table before a bulk append, which is what _VDbIOUndoBulk needs to take it
// back.
struct VDbIORowCounts_t {
    u16 nextRow;
    u16 deleteCount;
    u16 rowDeleted;
};

// Takes rows appended in bulk out of the indexes again and makes their slots
// free, so the table is as it was.
static void _VDbIOUndoBulk(VDbTable_t* pTable, const VDbIORowCounts_t& before) {
    // Runs before nextRow is put back, because nextRow is the upper end of the range to remove.
    // Rows below before.nextRow were there already and keep their index entries.
    for (VDbIndex_t* idx = pTable->pIndexes; idx; idx = idx->pNextIndex)
        for (u16 r = before.nextRow; r < pTable->nextRow; ++r)
            if (!_VDbTblRowIsDeleted(pTable, r)) _VDbIndexRowDelete(idx, r);
    pTable->nextRow = before.nextRow;
    pTable->deleteCount = before.deleteCount;
    pTable->rowDeleted = before.rowDeleted;
}

// The checks an append must pass before anything is read into the table.
static VDbErrorE _VDbIOCheckAppend(VDbTable_t* pTable, const VDbIOSaveTable_t* pRec, u32 live, u32 slots,
                                   bool bReplace, VDbIOHandle_t* pFile) {
    // Blob columns hold offsets into their own table's area, so row images copied into another
    // table would point at the wrong texts; either side having blobs is enough to refuse.
    if ((pTable->tableFlags | pRec->tableFlags) & VDB_TBLFLAG_BLOB) return VDB_ERROR_INVALID;
    const u64 need = u64(VDB_IO_COLDEF_SIZE) * pRec->colCount + u64(slots) * pRec->rowSize +
                     u64(VDB_IO_SAVEINDEX_SIZE) * pRec->idxCount + VDB_IO_CHECK_SIZE;
    // Deleted rows cannot outnumber used ones, nor used rows the images stored. The sum bounds the
    // section as in _VDbIOReadTable, without a blob part.
    if (pRec->deleteCount > pRec->nextRow || pRec->nextRow > slots || need > _VDbIORemaining(pFile))
        return VDB_ERROR_IO_BADSTREAM;
    if (bReplace) {
        // Judged as the table will be once its rows are gone.
        const bool bOnDemand = (pTable->tableFlags & VDB_TBLFLAG_ONDEMAND) && pTable->maxRows == 0;
        // All slots count as free here, since the deletion has not happened yet. Testing now means
        // an image that is too large is refused while the old rows are still there.
        if (live > (bOnDemand ? pTable->maxRowSave : pTable->maxRows)) return VDB_ERROR_MAXROWSEXCEEDED;
    } else {
        // Growing comes first, or an on-demand table without storage would show 0 free slots and
        // refuse every row.
        if (live > 0) _VDbIOGrowOnDemand(pTable);
        if (live > _VDbIOFreeSlots(pTable)) return VDB_ERROR_MAXROWSEXCEEDED;
    }
    // Also bounds the read that follows: the image's column count now equals that of an existing
    // table, so it fits defs. After that read the file stands at the first row image.
    if (pTable->colCount != pRec->colCount) return VDB_ERROR_TABLEMISMATCH;
    VDbColDef_t defs[VDB_MAX_COLUMNS];
    const VDbErrorE err = _VDbIOReadColDefs(pFile, pRec->colCount, defs);
    if (err != VDB_ERROR_NONE) return err;
    for (u32 c = 0; c < pRec->colCount; ++c) {
        const VDbColDef_t& a = defs[c];
        const VDbColDef_t& b = pTable->ColDefList[c];
        // Types, positions, references and sizes must all agree, because row images are copied
        // byte for byte and not converted column by column.
        if (a.eType != b.eType || a._offset != b._offset || a.ref != b.ref || a.size != b.size)
            return VDB_ERROR_TABLEMISMATCH;
    }
    if (pRec->rowSize != pTable->rowSize || pRec->delFlagOffset != pTable->delFlagOffset)
        return VDB_ERROR_TABLEMISMATCH;
    // Row images that cannot be placed are discarded through the scratch area.
    if (pTable->rowSize > VDB_IO_DISCARD_SCRATCH && slots > live) return VDB_ERROR_EXCEEDED;
    return VDB_ERROR_NONE;
}

static VDbErrorE _VDbIOReadTableAppend(VDbTable_t* pTable, const VDbIOSaveTable_t* pRec, bool bReplace,
                                       VDbIOHandle_t* pFile) {
    const u32 slots = _VDbIONoRowsSaved(pRec->tableFlags) ? 0 : pRec->maxRows; // row images in the section
    // Inconsistent counts give 0 here instead of wrapping; _VDbIOCheckAppend then refuses the
    // record.
    const u32 live = pRec->deleteCount > pRec->nextRow ? 0 : u32(pRec->nextRow) - pRec->deleteCount;
    VDbErrorE err = _VDbIOCheckAppend(pTable, pRec, live, slots, bReplace, pFile);
    if (err != VDB_ERROR_NONE) return err;
    // The rows are deleted only after the image has passed the checks above. Capacity is tested
    // again because it was only predicted before.
    if (bReplace) {
        err = _VDbIODeleteAllRows(pTable);
        if (err != VDB_ERROR_NONE) return err;
        if (live > 0) _VDbIOGrowOnDemand(pTable);
        if (live > _VDbIOFreeSlots(pTable)) return VDB_ERROR_MAXROWSEXCEEDED;
    }

    // Taken after any deletion, so undoing a replace returns to the emptied table and not to the
    // old rows.
    const VDbIORowCounts_t before = {pTable->nextRow, pTable->deleteCount, pTable->rowDeleted};
    const u32 rowSize = pTable->rowSize;
    bool bBulk = false, bAdopted = false;
    u32 consumed = 0;
    if (pRec->nextRow > 0) {
        // Three ways to place rows: adopt the image's slots in an empty table, copy a block
        // without deleted rows behind the last used slot, or go row by row. With maxRows 10,
        // nextRow 8 and 3 deleted, an image of 5 rows with 1 deleted has 4 live rows for 5 free
        // slots, yet no block of 5, so it goes row by row.
        if (pTable->nextRow == 0 && pRec->nextRow <= pTable->maxRows) {
            // Empty table: the rows keep their slots and the image's deleted-row list.
            err = _VDbIOReadBytes(pFile, pTable->pRowData, pRec->nextRow * rowSize);
            // The counters are set whether or not the read succeeded; every failure after a bulk
            // placement ends in _VDbIOUndoBulk, which restores them.
            pTable->nextRow = pRec->nextRow;
            pTable->deleteCount = pRec->deleteCount;
            pTable->rowDeleted = pRec->rowDeleted;
            bBulk = bAdopted = true;
            consumed = pRec->nextRow;
        } else if (pRec->deleteCount == 0 && pRec->nextRow <= pTable->maxRows - pTable->nextRow) {
            // Clean tail: behind the table's last used slot.
            err = _VDbIOReadBytes(pFile, _VDbTblRow(pTable, pTable->nextRow), pRec->nextRow * rowSize);
            // Bulk rows are not yet in any index; that waits until the content check has passed.
            pTable->nextRow += pRec->nextRow;
            bBulk = true;
            consumed = pRec->nextRow;
        } else {
            // Ends once all live rows are placed; image rows after the last live one are handled
            // with the leftovers below.
            for (u32 taken = 0; taken < live && err == VDB_ERROR_NONE;) {
                if (consumed == pRec->nextRow) {
                    err = VDB_ERROR_IO_BADSTREAM; // fewer live rows than the counts say
                    break;
                }
                err = _VDbIOReadTableRow(pTable, pFile, 0);
                // Counts every image read, deleted or not, while taken counts only the rows kept.
                // Images L, D, L give consumed 3 and taken 2.
                consumed++;
                if (err == VDB_ERROR_ROWDELETED)
                    err = VDB_ERROR_NONE;
                else if (err == VDB_ERROR_NONE)
                    taken++;
            }
        }
    }
    // The images not placed: into unused slots when they fit, else discarded.
    const u32 rest = slots - consumed;
    // Leftover images must be read for the content check. In unused slots they stay beyond
    // nextRow, so the table does not count them as rows: with 10 images and 7 consumed, 3 land
    // there and nextRow is unchanged. With rest 0 no row address is formed.
    if (err == VDB_ERROR_NONE && pTable->deleteCount == 0 && rest <= u32(pTable->maxRows) - pTable->nextRow)
        err = _VDbIOReadBytes(pFile, rest ? _VDbTblRow(pTable, pTable->nextRow) : nullptr, rest * rowSize);
    else
        for (u32 i = 0; i < rest && err == VDB_ERROR_NONE; ++i)
            err = _VDbIOReadTableRow(pTable, pFile, 1);
    // The table keeps its own indexes; the image's are only consumed.
    if (err == VDB_ERROR_NONE) err = _VDbIOSkipIndexes(pRec->idxCount, pFile);
    if (err == VDB_ERROR_NONE) err = _VDbIOReadCheck(pFile, pFile->tblCRC);
    // Rows placed one at a time were entered in the indexes by _VDbIOReadTableRow, so the work
    // below concerns bulk rows only.
    if (!bBulk) return err;

    // Only an adopted image brings a deleted-row list of its own; it has to be checked before the
    // table may hand out slots from it.
    if (err == VDB_ERROR_NONE && bAdopted && !_VDbIOCheckRowList(pTable)) err = VDB_ERROR_IO_BADSTREAM;
    for (VDbIndex_t* idx = pTable->pIndexes; idx && err == VDB_ERROR_NONE; idx = idx->pNextIndex)
        for (u16 r = before.nextRow; r < pTable->nextRow && err == VDB_ERROR_NONE; ++r)
            if (!_VDbTblRowIsDeleted(pTable, r)) err = _VDbIndexRowAdd(idx, r);
    // One failed index entry takes back the whole block, not just the row concerned.
    if (err != VDB_ERROR_NONE) _VDbIOUndoBulk(pTable, before);
    return err;
}

// ---------------------------------------------------------------------------
// The image

struct VDbIOLoad_t {
    // State of one load, passed through the steps; pFile belongs to the caller's stack frame.
    VDbDatabase_t* pDb;
    // Ends with VDB_LIST_END; null selects every table of the image.
    const u32* pTblRefLst;
    VDbLoadTypeE eLoadType;
    VDbIOHandle_t* pFile;
    // Start of one temporary block that also contains pSelected, so freeing pDir releases both.
    VDbIOTblOff_t* pDir;
    // One bit per directory entry, lowest bit first.
    u8* pSelected;
    u32 numTables;
};

static VDbErrorE _VDbIOReadHead(VDbIOLoad_t* pLoad) {
    VDbIOHandle_t* pFile = pLoad->pFile;
    u8 head[VDB_IO_HEADER_SIZE];
    VDbErrorE err = _VDbIOReadBytes(pFile, head, sizeof(head));
    if (err != VDB_ERROR_NONE) return err;
    // A wrong signature means this is no image at all; a right one with another version or byte
    // order is reported separately as a mismatch.
    if (head[0] != 'D' || head[1] != 'B') return VDB_ERROR_IO_BADSTREAM;
    if (head[2] != VDB_IO_VERSION_HIGH || head[3] != VDB_IO_VERSION_LOW || head[4] != VDB_IO_ENDIAN_BIG)
        return VDB_ERROR_VERSION_MISMATCH;
    // From here on _VDbIORemaining has a limit to work with. Its first use comes after the
    // header's check value has been compared.
    pFile->nMaxPaddedSize = BEGet32(head + 8);
    pFile->nMaxSize = pFile->nMaxPaddedSize - BEGet32(head + 12);
    u8 count[VDB_IO_SAVEDB_SIZE];
    err = _VDbIOReadBytes(pFile, count, sizeof(count));
    if (err == VDB_ERROR_NONE) err = _VDbIOReadCheck(pFile, pFile->nCRC);
    // The directory has a check value of its own, which starts afresh.
    pFile->nCRC = VDB_IO_CRC_INIT;
    pLoad->numTables = BEGet32(count);
    return err;
}

static VDbErrorE _VDbIOReadDirectory(VDbIOLoad_t* pLoad) {
    VDbIOHandle_t* pFile = pLoad->pFile;
    const u32 n = pLoad->numTables;
    // Must come before the allocation: it bounds the table count by the image's size, so the
    // 32-bit dirBytes below cannot wrap.
    if (u64(VDB_IO_TBLOFF_SIZE) * n + VDB_IO_CHECK_SIZE > _VDbIORemaining(pFile))
        return VDB_ERROR_IO_BADSTREAM;
    const u32 dirBytes = VDB_IO_TBLOFF_SIZE * n;
    // The selection bits follow the directory, rounded up to whole bytes: 10 tables need (10 + 7)
    // / 8 = 2.
    u8* pBlock = static_cast<u8*>(_VDbIOAllocTemp(dirBytes + (n + 7) / 8));
    if (!pBlock) return VDB_ERROR_NOMEM;
    // Stored before the read, so _VDbIOLoad frees the block on failure too.
    pLoad->pDir = reinterpret_cast<VDbIOTblOff_t*>(pBlock);
    pLoad->pSelected = pBlock + dirBytes;
    VDbErrorE err = _VDbIOReadBytes(pFile, pBlock, dirBytes);
    if (err == VDB_ERROR_NONE) err = _VDbIOReadCheck(pFile, pFile->nCRC);
    if (err != VDB_ERROR_NONE) return err;
    // Converts the entries in place, after the check value was compared over the stored bytes.
    // Both fields are read before the entry is overwritten, which works as long as an entry in
    // memory is no larger than a stored one.
    for (u32 i = 0; i < n; ++i) {
        const u8* p = pBlock + VDB_IO_TBLOFF_SIZE * i;
        pLoad->pDir[i] = {BEGet32(p), BEGet32(p + 4)};
    }
    return VDB_ERROR_NONE;
}

// Table 10 is bit 2 of byte 1, as 10 / 8 = 1 and 10 % 8 = 2.
static bool _VDbIOSelected(const VDbIOLoad_t* pLoad, u32 i) {
    return pLoad->pSelected[i / 8] & (1u << (i % 8));
}

static VDbErrorE _VDbIOSelect(VDbIOLoad_t* pLoad) {
    const u32 n = pLoad->numTables;
    // Selecting all also sets spare bits past the last table; they do no harm because the loops
    // stop at numTables.
    memset(pLoad->pSelected, pLoad->pTblRefLst ? 0 : 0xFF, (n + 7) / 8);
    if (!pLoad->pTblRefLst) return VDB_ERROR_NONE;
    for (const u32* pRef = pLoad->pTblRefLst; *pRef != VDB_LIST_END; ++pRef) {
        u32 i = 0;
        while (i < n && pLoad->pDir[i].tableRef != *pRef)
            ++i;
        // One unknown reference fails the load before any section is read, so tables named before
        // it are not loaded either.
        if (i == n) return VDB_ERROR_TABLENOTEXISTS;
        pLoad->pSelected[i / 8] |= u8(1u << (i % 8));
    }
    return VDB_ERROR_NONE;
}

static VDbErrorE _VDbIOReadSection(VDbIOLoad_t* pLoad, u32 tableRef) {
    VDbIOHandle_t* pFile = pLoad->pFile;
    u8 raw[VDB_IO_SAVETABLE_SIZE];
    // The save record and the rest of the section carry separate check values, so tblCRC is
    // restarted here and again after the record's check. Sizes in the record are thus compared
    // before they are used.
    pFile->tblCRC = VDB_IO_CRC_INIT;
    VDbErrorE err = _VDbIOReadBytes(pFile, raw, sizeof(raw));
    if (err == VDB_ERROR_NONE) err = _VDbIOReadCheck(pFile, pFile->tblCRC);
    if (err != VDB_ERROR_NONE) return err;
    pFile->tblCRC = VDB_IO_CRC_INIT;
    VDbIOSaveTable_t rec;
    _VDbIODecodeSaveTable(raw, &rec);

    // Looked up for each section, so a table that an earlier section of the same image created
    // counts as existing.
    VDbTable_t* pTable = _VDbTblFindTable(pLoad->pDb, tableRef);
    switch (pLoad->eLoadType) {
    case VDB_LOADTYPE_REPLACE:
        if (pTable) {
            // The old table goes before the new one is read; if the section then fails, the
            // database has neither. An error from the destroy ends the load with the section
            // unread.
            err = _VDbTblDestroy(pTable);
            if (err != VDB_ERROR_NONE) return err;
        }
        return _VDbIOReadTableNew(pLoad->pDb, &rec, tableRef, pFile);
    case VDB_LOADTYPE_APPEND:
        // This type adds whole tables only and does not touch one that exists; the two types below
        // work on its rows.
        return pTable ? VDB_ERROR_TABLEEXISTS : _VDbIOReadTableNew(pLoad->pDb, &rec, tableRef, pFile);
    case VDB_LOADTYPE_TABLEAPPEND:
    case VDB_LOADTYPE_TABLEREPLACE:
        if (!pTable) return _VDbIOReadTableNew(pLoad->pDb, &rec, tableRef, pFile);
        return _VDbIOReadTableAppend(pTable, &rec, pLoad->eLoadType == VDB_LOADTYPE_TABLEREPLACE, pFile);
    default:
        return VDB_ERROR_BADARGUMENT;
    }
}

static VDbErrorE _VDbIOReadImage(VDbIOLoad_t* pLoad) {
    VDbErrorE err = _VDbIOReadHead(pLoad);
    if (err == VDB_ERROR_NONE) err = _VDbIOReadDirectory(pLoad);
    if (err == VDB_ERROR_NONE) err = _VDbIOSelect(pLoad);
    if (err != VDB_ERROR_NONE) return err;
    VDbIOHandle_t* pFile = pLoad->pFile;
    // Directory offsets count from the first section, which starts right after the directory and
    // its check value.
    const u32 sectionsStart = pFile->nBytesWritten;
    for (u32 i = 0; i < pLoad->numTables && err == VDB_ERROR_NONE; ++i) {
        // An unselected section is not passed over here; the skip for the next selected one covers
        // it, and those after the last selected one are not visited.
        if (!_VDbIOSelected(pLoad, i)) continue;
        const u32 consumed = pFile->nBytesWritten - sectionsStart;
        const u32 offset = pLoad->pDir[i].offset;
        // Sections are only ever skipped forward; an image whose sections
        // overlap is not one the writer makes.
        if (offset < consumed) return VDB_ERROR_IO_BADSTREAM;
        // Example: if the sections start at byte 100 and 400 bytes are consumed, 300 lie behind; a
        // section at offset 512 needs a skip of 212.
        err = _VDbIOSkip(pFile, offset - consumed);
        if (err == VDB_ERROR_NONE) err = _VDbIOReadSection(pLoad, pLoad->pDir[i].tableRef);
    }
    return err;
}

// Tables loaded from earlier sections stay when a later one fails, as nothing here takes them out
// again.
static VDbErrorE _VDbIOLoad(VDbDatabase_t* pDb, const u32* pTblRefLst, const void* pLocation,
                            VDbLoadTypeE eLoadType, const VDbIOCallback_t* pCallbacks) {
    // Only a replace without a table list clears the whole database; with a list,
    // _VDbIOReadSection replaces the tables one by one. The clearing happens before the image is
    // opened.
    if (eLoadType == VDB_LOADTYPE_REPLACE && !pTblRefLst) {
        // A table an open query uses stays; the load cannot replace the database then.
        while (pDb->pTables) {
            const VDbErrorE err = _VDbTblDestroy(pDb->pTables);
            if (err != VDB_ERROR_NONE) return err;
        }
    }
    VDbIOHandle_t file{};
    file.pCallbacks = pCallbacks;
    file.bReadOnly = 1;
    file.nCRC = file.tblCRC = VDB_IO_CRC_INIT;
    VDbErrorE err = pCallbacks->fOpen(file.ioData, 0, pLocation, 1);
    if (err != VDB_ERROR_NONE) return err;

    VDbIOLoad_t load = {pDb, pTblRefLst, eLoadType, &file, nullptr, nullptr, 0};
    err = _VDbIOReadImage(&load);
    // Frees the directory and the selection bits together; null means the load stopped before they
    // were allocated.
    if (load.pDir) VDbExtMemFree(_vDbGlobalMemoryHeapID, load.pDir, 0);
    const VDbErrorE closeErr = pCallbacks->fClose(file.ioData);
    // The file is closed whatever the load returned, and the load's own error takes precedence
    // over one from closing.
    return err != VDB_ERROR_NONE ? err : closeErr;
}

VDbErrorE _VDbIOLoadDatabase(VDbDatabase_t* pDb, const u32* pTblRefLst, const void* pLocation,
                             VDbLoadTypeE eLoadType, const VDbIOCallback_t* pCallbacks) {
    // Allocations made outside a single table's read are attributed to the database as a whole;
    // the call after the load withdraws the note on failure as well.
    _VDbIOTellAlloc(VDB_MEMTYPE_DATABASE, pDb->dbRef, 0xFFFFFFFF);
    const VDbErrorE err = _VDbIOLoad(pDb, pTblRefLst, pLocation, eLoadType, pCallbacks);
    _VDbIOTellAllocDone();
    return err;
}
