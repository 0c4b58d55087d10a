// Database images: the byte stream in which the table database keeps its
// persistent tables (the shipped database file, every player profile), the
// I/O back ends that move those bytes, and the engine's loader and writer.
#pragma once

#include "types.h"
#include "V3Db.h"

struct VDbDatabase_t;

// What a load does with a table of the image that the database already has.
enum VDbLoadTypeE : u32 {
    VDB_LOADTYPE_REPLACE = 0,      // destroyed and read anew
    VDB_LOADTYPE_APPEND = 1,       // refused with VDB_ERROR_TABLEEXISTS
    VDB_LOADTYPE_TABLEAPPEND = 2,  // the image's rows are appended
    VDB_LOADTYPE_TABLEREPLACE = 3, // its rows are deleted, then the image's appended
};

// A back end: every call gets the handle's private ioData area as pIOData.
// Errors: VDB_ERROR_BADARGUMENT for a call it cannot serve in its state or
// bounds, VDB_ERROR_IO_FAILED when the store fails.
struct VDbIOCallback_t {
    // nMaxDataSize: the image size a save will write (0 when loading).
    VDbErrorE (*fOpen)(void* pIOData, u32 nMaxDataSize, const void* pLocation, u8 bRead);
    VDbErrorE (*fClose)(void* pIOData);
    VDbErrorE (*fRead)(void* pIOData, void* pBuffer, u32 BufferSize, u32* pBytesAvailable);
    VDbErrorE (*fWrite)(void* pIOData, const void* pBuffer, u32 BufferSize, u32* pBytesWritten);
    VDbErrorE (*fSeek)(void* pIOData, s32 seekOffset); // relative to the current position
    u32 (*fPadding)(u32 size);
    u32 internalDataSize; // bytes of pIOData used, at most VDB_IO_DATA_SIZE
};

constexpr u32 VDB_IO_DATA_SIZE = 128;

// The memory back end's location: the image starts at pData + uReserved.
struct VDbIOMemSpecT {
    void* pData;
    u32 uReserved;
    u32 uSize; // image bytes
    u32 uPad;  // not used
};

// The resource back end's location: one entry of an open resource file.
struct VDbIOResSpecT {
    void* ResFile;
    u32 ResIndex;
};

extern const VDbIOCallback_t vdbiofioCallback; // a file of the file module (location: its name)
extern const VDbIOCallback_t vdbiomemCallback; // a memory block (location: VDbIOMemSpecT*)
extern const VDbIOCallback_t vdbioresCallback; // a resource entry (location: VDbIOResSpecT*)

// ---------------------------------------------------------------------------
// The image (all integers big-endian):
//   16-byte header, numTables (u32), header check,
//   numTables directory entries {tableRef u32, section offset u32}, directory check,
//   one section per table: 32-byte save record, record check, column
//   definitions, row images, blob area padded to 8 bytes, index records,
//   content check.
// Each check is a CRC-32/MPEG-2 of the bytes since the previous check.

constexpr u32 VDB_IO_HEADER_SIZE = 16;
constexpr u32 VDB_IO_SAVEDB_SIZE = 4;
constexpr u32 VDB_IO_CHECK_SIZE = 4;
constexpr u32 VDB_IO_TBLOFF_SIZE = 8;
constexpr u32 VDB_IO_SAVETABLE_SIZE = 32;
constexpr u32 VDB_IO_COLDEF_SIZE = 16;
constexpr u32 VDB_IO_SAVEINDEX_SIZE = 8;
constexpr u32 VDB_IO_ICOLSORT_SIZE = 8;
constexpr u32 VDB_IO_EXPRNODE_SIZE = 40;
constexpr u32 VDB_IO_BLOB_ALIGN = 8;
constexpr u32 VDB_IO_VERSION_HIGH = 0;
constexpr u32 VDB_IO_VERSION_LOW = 8;
constexpr u32 VDB_IO_ENDIAN_BIG = 1;
constexpr u32 VDB_IO_CRC_INIT = 0xFFFFFFFF;
constexpr u32 VDB_IO_DISCARD_SCRATCH = 8192; // surplus row images are read into this

// The state of one load or save.
struct VDbIOHandle_t {
    u32 nCRC;   // header and directory checks
    u32 tblCRC; // record and content checks
    const VDbIOCallback_t* pCallbacks;
    u8 bReadOnly;
    u32 nMaxSize;       // image size without padding
    u32 nMaxPaddedSize; // with padding
    u32 nBytesWritten;  // bytes moved so far, read or written
    alignas(16) u8 ioData[VDB_IO_DATA_SIZE];
};

// A directory entry as the engine holds it.
struct VDbIOTblOff_t {
    u32 tableRef;
    u32 offset; // from the first byte after the directory check
};

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, most significant bit first, no
// reflection, no final XOR), continued from crc.
u32 _VDbIOCRC32(const void* data, u32 length, u32 crc);
// The two ways it is computed, for tests that hold them to each other:
// byte tables (any host), and carry-less multiply folding (only where
// _VDbIOCRC32HasFolding() says the host has it).
u32 _VDbIOCRC32Tables(const void* data, u32 length, u32 crc);
u32 _VDbIOCRC32Folded(const void* data, u32 length, u32 crc);
bool _VDbIOCRC32HasFolding(void);
// The CRC continued over length zero bytes (crc * x^(8 length) mod P).
u32 _VDbIOCRC32Zeros(u32 crc, u32 length);

// Bytes of all table sections of the persistent tables; fills one directory
// entry per persistent table, in table-list order.
u32 _VDbIODatabaseSaveSize(const VDbDatabase_t* pDb, VDbIOTblOff_t* pDirectory);

VDbErrorE _VDbIOSaveDatabase(VDbDatabase_t* pDb, const void* pLocation, const VDbIOCallback_t* pCallbacks);

// pTblRefLst: null (every table of the image) or table references ended by
// VDB_LIST_END.
VDbErrorE _VDbIOLoadDatabase(VDbDatabase_t* pDb, const u32* pTblRefLst, const void* pLocation,
                             VDbLoadTypeE eLoadType, const VDbIOCallback_t* pCallbacks);
