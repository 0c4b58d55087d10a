// Blob text: variable-length text stored outside the rows in a read-only
// area loaded from the database file, plain or Huffman-coded. The area is
// outside input, so every offset, length and tree branch is checked.
#include <cstring>

#include "V3DbInt.h"

enum : u32 { VDB_BLOB_EMPTY = 0xFFFFFFFF, VDB_HUFF_NODE_BYTES = 4 };

// Where a blob column's text lies: the length prefix has been read and the
// text's bytes (plain) or bit stream (coded) start at pText.
struct VDbBlobText_t {
    const u8* pText;
    u32 avail; // bytes from pText to the end of the area
    u32 length;
};

static u32 _VDbBlobPrefixBytes(VDbColTypeE t) {
    return t == VDB_COLTYPE_VARSTRING8 ? 1 : t == VDB_COLTYPE_VARSTRING16 ? 2 : 4;
}

enum VDbBlobWhere_e { VDB_BLOB_IS_EMPTY, VDB_BLOB_IS_TEXT, VDB_BLOB_IS_BAD };

// Anything that does not fit the area is bad.
static VDbBlobWhere_e _VDbBlobLocate(const VDbTable_t* pTable, const VDbColDef_t* pColDef, const u8* pRow,
                                     VDbBlobText_t* pText) {
    u32 offset;
    _VDbDataGetBitData(pRow, pColDef->_offset, 32, &offset, 0);
    if (offset == VDB_BLOB_EMPTY) return VDB_BLOB_IS_EMPTY;
    const u32 prefix = _VDbBlobPrefixBytes(pColDef->eType);
    if (!pTable->pBlobData || offset > pTable->uBlobSize || pTable->uBlobSize - offset < prefix)
        return VDB_BLOB_IS_BAD;
    const u8* p = pTable->pBlobData + offset;
    u32 length = 0;
    for (u32 i = 0; i < prefix; ++i)
        length = (length << 8) | p[i];
    pText->pText = p + prefix;
    pText->avail = pTable->uBlobSize - offset - prefix;
    pText->length = length;
    // A coded character takes at least one bit, a plain one a byte.
    const bool fits = (pTable->tableFlags & VDB_TBLFLAG_BLOBHUFF) ? u64(length) <= u64(pText->avail) * 8
                                                                  : length <= pText->avail;
    return fits ? VDB_BLOB_IS_TEXT : VDB_BLOB_IS_BAD;
}

u32 _VDbBlobGetLength(const VDbTable_t* pTable, const VDbColDef_t* pColDef, const u8* pRow) {
    VDbBlobText_t text;
    return _VDbBlobLocate(pTable, pColDef, pRow, &text) == VDB_BLOB_IS_TEXT ? text.length : 0;
}

bool _VDbBlobHuffDecode(const u8* pTree, u32 treeSize, const u8* pData, u32 dataSize, u32 count, char* pOut) {
    const u64 totalBits = u64(dataSize) * 8;
    u64 bit = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 node = 0;
        for (;;) {
            // Every step takes a bit, so a cycle in the tree ends with the stream.
            if (bit >= totalBits || (node + 1) * VDB_HUFF_NODE_BYTES > treeSize) return false;
            const u32 b = (pData[bit >> 3] >> (7 - (bit & 7))) & 1;
            ++bit;
            const u8* pBranch = pTree + node * VDB_HUFF_NODE_BYTES + 2 * b;
            if (pBranch[1] != 0) {
                pOut[i] = char(pBranch[1]);
                break;
            }
            node = pBranch[0];
        }
    }
    return true;
}

VDbErrorE _VDbBlobGetData(const VDbTable_t* pTable, const VDbColDef_t* pColDef, const u8* pRow,
                          char* strData) {
    strData[0] = 0;
    VDbBlobText_t text;
    const VDbBlobWhere_e where = _VDbBlobLocate(pTable, pColDef, pRow, &text);
    if (where != VDB_BLOB_IS_TEXT) return where == VDB_BLOB_IS_BAD ? VDB_ERROR_IO_BADSTREAM : VDB_ERROR_NONE;
    if (pTable->tableFlags & VDB_TBLFLAG_BLOBHUFF) {
        if (!_VDbBlobHuffDecode(pTable->pBlobData, pTable->uBlobSize, text.pText, text.avail, text.length,
                                strData)) {
            strData[0] = 0;
            return VDB_ERROR_IO_BADSTREAM;
        }
    } else {
        memcpy(strData, text.pText, text.length);
    }
    strData[text.length] = 0;
    return VDB_ERROR_NONE;
}
