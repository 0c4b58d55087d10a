// Resource manager: resource files ("TERF" containers) opened by name or
// nested in memory, resources loaded by index (synchronously, asynchronously,
// into a heap or a caller's buffer, or the whole file as one block) and
// decompressed through the compression module. Also the container format's
// chunk writers and name hashes, which the tools share with the engine.
#pragma once

#include "types.h"

// Status codes (module 0x0F).
enum : u32 {
    RES_ERROR_ALREADYACTIVE = 0xF0001,
    RES_ERROR_NOTACTIVE = 0xF0002,
    RES_ERROR_NOMEMORY = 0xF0003,         // a table, record or destination could not be allocated
    RES_ERROR_BADFILE = 0xF0005,          // null or unknown file, or a damaged container
    RES_ERROR_BADINDEX = 0xF0006,         // index not below the file's resource count
    RES_ERROR_LOADED = 0xF0007,           // the to-buffer loads: the resource is already loaded
    RES_ERROR_WRITELOADED = 0xF000B,      // write to a loaded resource
    RES_ERROR_WRITECOMPRESSED = 0xF000C,  // write to a compressed resource
    RES_ERROR_STREAMCOMPRESSED = 0xF000E, // stream information of a compressed resource
    RES_ERROR_WRITECOUNT = 0xF0011,       // closing writer: fewer resources written than declared
    RES_ERROR_HASH = 0xF0012,             // closing writer: no collision-free name hash
};

// ---------------------------------------------------------------------------
// Container format. Every chunk starts with {u32 id, u32 length (header
// included)}, big-endian; the next chunk starts at chunk start + length.

constexpr u32 RES_ID_TERF = FourCC('T', 'E', 'R', 'F');
constexpr u32 RES_ID_DIR1 = FourCC('D', 'I', 'R', '1');
constexpr u32 RES_ID_COMP = FourCC('C', 'O', 'M', 'P');
constexpr u32 RES_ID_CMPX = FourCC('C', 'M', 'P', 'X'); // "COMP" converted in place in an image
constexpr u32 RES_ID_HSH1 = FourCC('H', 'S', 'H', '1');
constexpr u32 RES_ID_HSH2 = FourCC('H', 'S', 'H', '2');
constexpr u32 RES_ID_DATA = FourCC('D', 'A', 'T', 'A');

constexpr u32 RES_CHUNK_HEADER_SIZE = 8;
constexpr u32 RES_TERF_CHUNK_SIZE = 16; // header, version, endian, platform, align, count
constexpr u32 RES_DIR_ENTRY_SIZE = 8;
constexpr u32 RES_COMP_ENTRY_SIZE = 8;
constexpr u32 RES_DIR_OFFSET_STEP = 20; // the compact directory keeps every twentieth offset
constexpr u8 RES_ENDIAN_BIG = 1;
constexpr u8 RES_PLATFORM = 6;

enum ResHashTypeE : u32 {
    RES_HASHTYPE_NONE = 0,
    RES_HASHTYPE_HSH1 = 1,
    RES_HASHTYPE_HSH2 = 2,
};

// One directory entry: the offset from the first byte of the "DATA" chunk's
// header, and the stored (compressed) length.
struct ResDirEntry_t {
    u32 Offset;
    u32 Length;
};

// One compression table entry: a GCmpTypeID_t and the uncompressed size.
struct TERFCompressNode_t {
    u32 CompressType;
    u32 UncompressedSize;
};

// The name hash table of n names: every value distinct. "HSH1" searches the
// multiplier m (10 to 127) of HashString; "HSH2" is the 16-bit sum hash.
// False when a name is missing or no collision-free table exists. With fewer
// than two names it succeeds at once (HSH1 then keeps m = 10).
bool ProcBuildHashTable(ResHashTypeE type, const char* const* ppNames, u32 n, u32* pValues, u32* pMultiplier);
u32 ResHashHSH2(const char* pName);

// Chunk writers. Each writes a whole chunk, header included, big-endian, at
// p and answers its length; the Size functions answer that length first.
u32 ResTerfChunkSize(void);
u32 ResPutTerfChunk(u8* p, const u8 version[2], u16 align, u16 numResources);
u32 ResDirChunkSize(u32 n);
u32 ResPutDirChunk(u8* p, const ResDirEntry_t* pDir, u32 n);
u32 ResCompChunkSize(u32 n);
u32 ResPutCompChunk(u8* p, const TERFCompressNode_t* pComp, u32 n);
// The hash chunk's body (header, information, values) plus its header,
// rounded up to align; zero padding fills the rest.
u32 ResHashChunkSize(ResHashTypeE type, u32 n, u32 align);
u32 ResPutHashChunk(u8* p, ResHashTypeE type, const u32* pValues, u32 n, u32 multiplier, u32 align);
void ResPutChunkHeader(u8* p, u32 id, u32 length);

// ---------------------------------------------------------------------------
// Resource manager.

struct ResInitParmsT {
    u16 uMaxOpen;  // capacity of the open-file list
    u16 uMaxAsync; // pooled asynchronous-load records; 0: allocate each on heap 1
};

// File flags (uFlags).
enum : u32 {
    RES_FILEFLAG_KEEPOPEN = 0x1, // stays open while other openers remain
    RES_FILEFLAG_UNLOADATCLOSE = 0x2,
};

// Per-resource state bits (ResourceFlags).
enum : u8 {
    RES_STATE_OWNED = 0x1, // the manager frees the memory on unload
    RES_STATE_LOADED = 0x2,
    RES_STATE_HANDEDOUT = 0x4,
    RES_STATE_INBLOCK = 0x8,
    RES_STATE_LOADING = 0x10, // an asynchronous load is in flight
    RES_STATE_INPLACE = 0x20, // lies in place inside a memory image
};

// How a file's data is held (ResLoadInfo_t::Type).
enum : u16 {
    RES_LOADTYPE_FILE = 0,  // a file on the disc
    RES_LOADTYPE_BLOCK = 1, // a disc file whose data chunk was read whole into a block
    RES_LOADTYPE_RAM = 2,   // a memory image
};

struct ResInfoT {
    u32 NumResources;
    u16 Align;
    u8 Endian;
    u8 Platform;
    u8 Version[2];
    u32 TerfDirType;
    u32 TerfHashType;
    u8 bAllowCompression;
    u32 DirOffset, CompOffset, HashOffset, DataOffset; // chunk starts in the file or image
    u32 DirSize, CompSize, HashSize, DataSize;         // chunk lengths
    u32 MaxWriteSize, BytesWritten, NumResourcesWritten;
    u8 bCreatedFile;
};

// Both shapes of the load information in one record: the block fields for
// types 0 and 1, the image fields for type 2.
struct ResLoadInfo_t {
    u16 Type;
    u16 LockCount; // block: resources handed out of it
    // Block (type 1)
    u32 BlockSize;
    u32 Heap;
    u8* BlockData;
    u32* pBlockOffset; // where each resource starts inside the block
    // Image (type 2)
    u32 Size;
    u8* Data;
    struct ResResourceFile_t* ResFile; // the parent file
    s32 ResID;                         // the image's index in the parent
    u32 AuxRamHeap;
};

struct ResResourceFile_t {
    s32 FileID; // stream; -1 for a memory image
    char* Filename;
    ResInfoT FileInfo;
    // Directory: the full table inside an image (big-endian entries), or the
    // compact form of a disc file.
    const u8* pDirData;
    void* pDirLengths; // u16[n] when bHalfDirLengths, else u32[n]
    u32* pDirOffsets;  // offsets of entries 0, 20, 40, ...
    // Compression: n big-endian u32 uncompressed sizes then n codec ids.
    u8* pUncompressedSizes;
    u8* pCompTypes;
    u8* pCompBlock; // the disc file's own copy of the table (null for an image)
    // Name hashes: header, information and values, as stored.
    u8* pHash;
    u8* pHashInfo;
    u8* pHashData;
    u8* pHashBlock; // the disc file's own copy (null for an image)
    char** pHashLabels;
    ResLoadInfo_t Load;
    void** ResourceData;
    u8* ResourceFlags;
    u32 bIsInBigFile, HeaderOffset;
    s32 CacheFileID;
    u32* pCacheInfo;
    u32 uFlags;
    u32 uRefCount;
    u32 uTimedMinTick, uTimedMinSize, uTimedMaxTick, uTimedMaxSize;
    u8 bHalfDirLengths, bSkipDirOffsets;
};

// Completion of an asynchronous load: (file, index, data, error, user data).
// It runs on the disc read-completion thread (or at once on the caller's for
// a loaded resource or an image), exactly once for every load that passed its
// argument checks: with the data and 0, with the data and RES_ERROR_LOADED
// for a to-buffer load of a loaded resource, or with null and the error when
// the load failed. On the read thread it must not wait for the disc or call
// the manager (whose lock the main thread may hold while it waits).
typedef void (*ResAsyncCallback_t)(void* pResFile, s32 index, void* pData, u32 error, void* pUserData);

u32 ResInit(ResInitParmsT* pParms);
u32 ResShutdown(void);

void* ResOpenDevice(const char* pName, s32 device);
// Opens resource index of the parent as a resource file in memory, loading it
// onto heap; the fourth value is not used.
void* ResOpenRam(void* pParent, s32 index, u32 heap, u32 auxHeap);
u32 ResClose(void* pResFile);
bool ResIsOpen(const char* pName);

void* ResLoad(void* pResFile, s32 index, u32 heap);
void* ResLoadAsync(void* pResFile, s32 index, u32 heap, s32 priority, ResAsyncCallback_t callback,
                   void* pUserData);
void* ResLoadToBuffer(void* pResFile, s32 index, void* pBuffer);
void* ResLoadAsyncToBuffer(void* pResFile, s32 index, u32 heap, void* pBuffer, s32 priority,
                           ResAsyncCallback_t callback, void* pUserData);
u32 ResCopyToBuffer(void* pResFile, s32 index, void* pBuffer);
// Bytes written to a disc file, 0 for an image, -1 on failure (last error set).
s32 ResWriteFromBuffer(void* pResFile, s32 index, const void* pBuffer);
u32 ResUnLoad(void* pResFile, s32 index);
u32 ResLoadAll(void* pResFile, u32 heap, u8 blockLoad);
u32 ResUnLoadAll(void* pResFile);

u32 ResGetSize(void* pResFile, s32 index);
u32 ResGetNumResources(void* pResFile);
// The name the file was opened by, for messages; "?" for no open file.
const char* ResGetFileName(void* pResFile);
bool ResIsLoaded(void* pResFile, s32 index);
bool ResIsLoading(void* pResFile, s32 index);
// Where an uncompressed resource lies in its file, for streaming it directly:
// its size, its offset in the file and the file module's stream; 0 or the error.
u32 ResGetStreamInfo(void* pResFile, s32 index, u32* pSize, u32* pOffset, s32* pStream);
// With 0: waits until no asynchronous load is pending and delivers due timed
// loads. Answers the pending count.
u32 ResSync(u32 wait);
u32 ResSetFlags(void* pResFile, u32 bits);
u32 ResClearFlags(void* pResFile, u32 bits);
u32 ResSetMemFlags(u32 flags); // answers the old flags
u32 ResGetMemAllocFlags(void);
// Sets the timing tick (-1 keeps it) and delivers the timed loads now due.
void ResCallTimedAsync(s32 tick);

// ---------------------------------------------------------------------------
// Resource cache: mirrors resource files onto a cache device (off in the game).

void ResCacheSetDevice(s32 device);
u32 ResCacheOpen(ResResourceFile_t* pResFile, const char* pName);
u32 ResCacheWrite(ResResourceFile_t* pResFile, s32 index, u32 offset, const void* pData, u32 size);
u32 ResCacheUpdateState(ResResourceFile_t* pResFile);
u32 ResCacheClose(ResResourceFile_t* pResFile);
constexpr u32 RES_CACHE_MAX_FILE_SIZE = 280000000; // larger files get no mirror

// Quickload index: resource files packed inside larger index-described files.
// No index file is ever added, so every look-up answers false.
enum : u32 { RES_QUICKLOAD_HEADER = 0, RES_QUICKLOAD_RESOURCE = 1, RES_QUICKLOAD_DATA = 2 };
u32 ResQuickloadInit(u32 maxFiles);
void ResQuickloadShutdown(void);
bool ResQuickloadIsInFile(u32 type, const char* pName, s32 resIndex, s32* pStream, u32* pOffset);
