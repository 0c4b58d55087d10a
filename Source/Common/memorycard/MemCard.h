// Save-file layer: save files of a memory-card style on the storage, each a
// 2560-byte header block, the digest of a pluggable checksum and a database
// image; a sorted list of the files found; and the save messages with their
// answer options. Driven by the memory-card flow group.
//
// File image: header block (older product title in bytes 0-15, the save's
// OSTime big-endian at 16-23, "%d-%s" from byte 32, the header's digest at
// 2112 and the 20-byte MemCardHeaderT behind it), then the image's digest,
// then the image, zero-padded to a multiple of 16384 bytes.
#pragma once

#include "VDbIO.h"
#include "memorycard/memorycard.h"
#include "types.h"

enum EMemCardFileType : s32 {
    MEMCARD_TYPE_NONE = -1,
    MEMCARD_TYPE_GAME = 0,
    MEMCARD_TYPE_GHOST = 1,
    MEMCARD_TYPE_MIDRACE = 2,
};

enum ChecksumErrorE : s32 {
    CHECKSUM_ERROR_NONE = 0,
    CHECKSUM_ERROR_OUTOFMEMORY = 1,
    CHECKSUM_ERROR_INVALIDPARAMETERS = 2,
    CHECKSUM_ERROR_STARTED = 3,
    CHECKSUM_ERROR_NOTSTARTED = 4,
    CHECKSUM_ERROR_INITIALIZED = 5,
    CHECKSUM_ERROR_NOTINITIALIZED = 6,
    CHECKSUM_ERROR_INTERNAL = 7,
};

struct ChecksumResult_t {
    u8* pDigest;
};

struct ChecksumType_t {
    ChecksumErrorE (*Init)(u32);
    ChecksumErrorE (*Shutdown)(void);
    u8 (*IsInitialized)(void);
    ChecksumErrorE (*Start)(void);
    ChecksumErrorE (*Calculate)(u8* data, u32 size);
    ChecksumErrorE (*Stop)(ChecksumResult_t** result);
    ChecksumErrorE (*GetSize)(u32* size);
};

// Stored as five big-endian words.
struct MemCardHeaderT {
    s32 iSize; // 20
    EMemCardFileType eType;
    union {
        struct {
            s32 iCompletion;
            s32 iPrestige;
        } game;
        struct {
            s32 eSeries;
            s32 iTrackID;
        } ghost;
        struct {
            s32 eGameMode;
            s32 iTrackID;
        } midrace;
    } u;
    s32 iFileSize;
};

enum : u32 {
    MEMCARD_MAX_FILES = 99,
    MEMCARD_HEADER_BLOCK = 2560,
    MEMCARD_HEADER_AT = 2112, // the header's digest, then the header
    MEMCARD_HEADER_SIZE = 20,
    MEMCARD_MAX_DIGEST = 64,
    MEMCARD_MESSAGE_COUNT = 98,
};

struct _MemCardEntry_t {
    u8 bUsed;
    u8 bCorrupted;
    char cDisplayName[13];
    s32 iIndex; // position in aLibList, -1 none
    MemCEntry_t* pEntry;
};

struct _MemCardFileList_t {
    s32 iNumEntries;
    _MemCardEntry_t pEntries[MEMCARD_MAX_FILES];
};

struct _MemCardData_t {
    MemCEntry_t aLibList[MEMCARD_MAX_FILES];
    _MemCardFileList_t aList;
    _MemCardEntry_t* aDisplayList[MEMCARD_MAX_FILES];
    MemCardHeaderT aHeaders[MEMCARD_MAX_FILES];
    VDbIOMemSpecT IOBuffer;
    EMemCardFileType eBufferType;
    EMemCardFileType eFilterType;
    bool bHideLoadWarnings;
    const ChecksumType_t* pChecksum;
    char SysBuffer[2136];
    char HdrBuffer[MEMCARD_HEADER_BLOCK];
};

extern _MemCardData_t _MemCardData;

void MemCardInit(const ChecksumType_t* checksum);
void MemCardShutdown(void);
void MemCardAsyncGetDir(MemCPortE port, char* name);
void MemCardSortFileList(s32 count);
s8 MemCardGetFirstAvailableSlot(void);
void MemCardValidateHdr(s32 index, s32 size);
void MemCardAllocateIOBuffer(u8 bHeaderOnly, EMemCardFileType type);
void MemCardFreeIOBuffer(void);
u8 MemCardSaveToBuffer(char* name);
void MemCardCalculateChecksum(void);
// True when the file read is corrupted.
u8 MemCardValidateChecksum(s32 bytesRead);
u8 MemCardLoadFromBuffer(void);
void MemCardSaveWrite(s32 fd, char* name);
void MemCardLoadRead(s32 fd, u32 slot);
void MemCardReadHdr(s32 fd);
void MemCardCreateSys(void);
void MemCardGetUniqueNameFromEntry(s32 index, char* out, s32 len);
void MemCardGenerateUniqueName(const char* prefix, s32 slot, char* out, s32 len);
void MemCardSetFilterType(EMemCardFileType type);
EMemCardFileType MemCardGetCurrentSaveType(void);
u32 MemCardGetFileSize(EMemCardFileType type, bool bMax);
u32 MemCardGetFileSize(void);
s32 MemCardGetGenericType(MemCTypeE type);
void MemCardSetForcedFileType(EMemCardFileType type); // MEMCARD_TYPE_NONE: none

// Messages: the title (always empty), the body and the options ("|" between
// answers, "^" before the default) of message id.
void MemCardStringFormatMessage(s32 id, MemCPortE port, char* title, u32 titleLen, char* body, u32 bodyLen,
                                char* options, u32 optionsLen, s32 bytes);
void MemCardGetRequiredSpaceAndEntries(s32* bytes, s32* entries);
u8 MemCardEnoughSpace(u32 entries, u32 bytes);
void MemCardProcessMessages(void);
void MemCardStopBasicOperation(s32 stage, s32 result);
// The message the layer waits to queue (-1 none) and the stored result.
s32 MemCardGetPendingMessage(void);
s32 MemCardGetStoredResult(void);
