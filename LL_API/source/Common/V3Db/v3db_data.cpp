// Byte fields of packed rows (text and binary columns start on a byte) and
// the read and write rules that move a column to and from a literal.
#include <cstring>

#include "v3db_bitsP.h"

void _VDbDataGetPtrData(const u8* pRow, u32 bitOffset, u32 fieldBits, u8* bufStart, u32 bufSize) {
    const u32 fieldBytes = fieldBits / 8;
    const u32 n = bufSize < fieldBytes ? bufSize : fieldBytes;
    memcpy(bufStart, pRow + bitOffset / 8, n);
    memset(bufStart + n, 0, bufSize - n);
}

void _VDbDataSetPtrData(u8* memStart, u32 bitOffset, u32 fieldBits, const u8* pSrc, u32 srcLen) {
    const u32 fieldBytes = fieldBits / 8;
    const u32 n = srcLen < fieldBytes ? srcLen : fieldBytes;
    u8* pField = memStart + bitOffset / 8;
    memcpy(pField, pSrc, n);
    memset(pField + n, 0, fieldBytes - n);
}

void _VDbTblReadCol(const VDbTable_t* pTable, u32 colIdx, const u8* pRow, VDbColLiteral_t* pLit,
                    u8 bTerminate) {
    const VDbColDef_t* pDef = &pTable->ColDefList[colIdx];
    if (_VDbColIsBlob(pDef->eType)) {
        _VDbBlobGetData(pTable, pDef, pRow, pLit->uData.stringData);
    } else if (_VDbColIsPointer(pDef->eType)) {
        const u32 bytes = pDef->size / 8;
        _VDbDataGetPtrData(pRow, pDef->_offset, pDef->size, pLit->uData.binaryData, bytes);
        if (bTerminate && pDef->eType == VDB_COLTYPE_STRING) pLit->uData.stringData[bytes] = 0;
    } else {
        // Numeric columns are 1 to 32 bits wide (checked when a table is made or loaded).
        pLit->uData.uintData = _VDbBitsGet(pRow, pDef->_offset, pDef->size, pDef->eType == VDB_COLTYPE_INT);
    }
}

void _VDbTblWriteCol(const VDbTable_t* pTable, u32 colIdx, u8* pRow, const VDbColLiteral_t* pLit) {
    const VDbColDef_t* pDef = &pTable->ColDefList[colIdx];
    if (_VDbColIsBlob(pDef->eType)) return; // blob text cannot be written
    if (pDef->eType == VDB_COLTYPE_STRING) {
        const char* s = pLit->uData.stringData;
        // Only the part that fits is looked at: the rest is cut anyway.
        _VDbDataSetPtrData(pRow, pDef->_offset, pDef->size, reinterpret_cast<const u8*>(s),
                           u32(strnlen(s, pDef->size / 8)));
    } else if (pDef->eType == VDB_COLTYPE_BINARY) {
        _VDbDataSetPtrData(pRow, pDef->_offset, pDef->size, pLit->uData.binaryData, pDef->size / 8);
    } else {
        _VDbBitsSet(pRow, pDef->_offset, pDef->size, pLit->uData.uintData);
    }
}
