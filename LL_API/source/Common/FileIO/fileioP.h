// File module internals shared by the portable half (stream table, request
// queue) and the console half (devices, disc file system, disc errors).
#pragma once

#include "FileIO.h"
#include "System.h"

// Module state of the portable half.
extern FileInitParmT _File_InitParms;
extern FileStreamInfo_t* _File_StreamInfo;
extern SysCriticalSection_t* File_HandleInUseCS;
extern FilevDeviceList_t* _File_CurrentDeviceList;
extern u32 _File_MemFlags;
// The disc's request in flight (guarded by the queue lock).
extern FileAsyncRequest_t* _pFile_CurRequest;

// The stream, when it is a slot in use; null otherwise.
FileStreamInfo_t* _FileGetStream(s32 stream);
// Fills the first free stream slot; the stream, or -1 with 0xA0005.
s32 _FileAllocStream(uptr handle, s32 device, s32 size, s32 access, const char* pName);
// Finishes an entry whose block is over (bytes delivered, 0 or the error);
// runs under the queue lock.
void _FileProcessRequestFinish(FileAsyncRequest_t* pRequest, s32 bytes, u32 error);

// Console half.
u32 FileLLInit(FileInitParmT* pParms);
s32 _FileOpenStream(s32 device, const char* pFilename, s32 access);
u32 FileCloseStream(s32 stream);
void _FileCDVDCallback(s32 result);

// Disc file system.
s32 CDVD_init(s32 count, s32 maxfiles, const char* pDirectory, void (*cbfunc)(s32));
s32 CDVD_open(const char* pFilename, s32 mode, s32* pHandle);
s32 CDVD_close(s32 handle);
s32 CDVD_read(s32 handle, void* pBuf, s32 offset, s32 bytes);
s32 CDVD_getattrfromhandle(s32 handle, const char* pName, s32* pLength);
constexpr u32 CDVD_NAME_LEN = 72;

// Host device: never opens a file on this console.
void FileHostInit(u32 maxOpen);
s32 FileHostOpen(const char* pName, s32 access);
void FileHostClose(s32 handle);
s32 FileHostRead(s32 handle, void* pBuf, s32 size);
s32 FileHostWrite(s32 handle, const void* pBuf, s32 size);
s32 FileHostLSeek(s32 handle, s32 offset, s32 whence);
s32 FileHostGetSize(s32 handle);

// Memory-card device: never opens a file on this console.
struct FileMCInfo_t {
    u8 SectorBuffer[8192];
    u32 Offset;
    u32 NextOffset;
    u32 Dirty;
    s32 Port;
};
void FileMCInit(void);
s32 FileMCGetPort(s32 device);
s32 FileMCGetSlot(s32 device);
s32 FileMCOpen(s32 port, s32 slot, const char* pName, s32 access, s32 create);
s32 FileMCSeek(s32 handle, s32 offset, s32 whence);
s32 FileMCRead(s32 handle, void* pBuf, s32 size);
s32 FileMCWrite(s32 handle, const void* pBuf, s32 size);
void FileMCClose(s32 handle);
