// Database images: what the writer and the loader share (big-endian field
// access, the transfer steps through a back end, the save record).
#pragma once

#include "V3DbInt.h"
#include "VDbIO.h"
#include "BigEndian.h"

// The 32-byte save record of a table section, as the engine holds it.
struct VDbIOSaveTable_t {
    u32 tableFlags;
    u32 rowSize;
    u32 delFlagOffset;
    u32 uBlobSize; // padding not counted
    u16 maxRows;   // row slots stored, or the capacity of a section without rows
    u16 nextRow;
    u16 deleteCount;
    u16 rowDeleted;
    u8 colCount;
    u8 idxCount;
};

void _VDbIOEncodeSaveTable(const VDbIOSaveTable_t* pRec, u8* pOut);
void _VDbIODecodeSaveTable(const u8* pIn, VDbIOSaveTable_t* pRec);
void _VDbIOEncodeColDef(const VDbColDef_t* pDef, u8* pOut);
void _VDbIODecodeColDef(const u8* pIn, VDbColDef_t* pDef);

// A section without row images: an on-demand table saved without storage.
inline bool _VDbIONoRowsSaved(u32 tableFlags) {
    const u32 both = VDB_TBLFLAG_ONDEMAND | VDB_TBLFLAG_NOROWSSAVED;
    return (tableFlags & both) == both;
}
inline bool _VDbIOHasBlobArea(u32 tableFlags, u32 uBlobSize) {
    return (tableFlags & VDB_TBLFLAG_BLOB) && uBlobSize != 0;
}
inline u32 _VDbIOBlobPadding(u32 uBlobSize) {
    return (VDB_IO_BLOB_ALIGN - uBlobSize % VDB_IO_BLOB_ALIGN) % VDB_IO_BLOB_ALIGN;
}

// Tells the allocation-attribution hook, when one is installed, who the
// allocations that follow are for.
inline void _VDbIOTellAlloc(VDbMemAllocTypeE eType, u32 dbRef, u32 tableRef) {
    if (!_vDbMemAllocInfoCallback) return;
    const VDbMemAllocInfo_t info = {eType, dbRef, tableRef};
    _vDbMemAllocInfoCallback(&info);
}
inline void _VDbIOTellAllocDone(void) {
    _VDbIOTellAlloc(VDB_MEMTYPE_INVALID, 0xFFFFFFFF, 0xFFFFFFFF);
}

// One transfer through the back end; covered bytes continue both CRCs.
// A byte count other than the request is VDB_ERROR_IO_FAILED.
VDbErrorE _VDbIOWriteBytes(VDbIOHandle_t* pFile, const void* pData, u32 count, bool bCovered);
VDbErrorE _VDbIOReadBytes(VDbIOHandle_t* pFile, void* pData, u32 count);
// Reads a check value (not covered) and compares it with crc.
VDbErrorE _VDbIOReadCheck(VDbIOHandle_t* pFile, u32 crc);
