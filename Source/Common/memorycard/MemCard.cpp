// The save-file layer over the save storage. Every file read is outside
// input: sizes and the header are checked before anything is copied.
#include "memorycard/MemCard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Mem.h"
#include "career/CareerPlayerRatings.h"
#include "db/dbuserfile.h"
#include "gamemanager/GameManager.h"
#include "interface/UIListener.h"
#include "memorycard/LLMemCard.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/track.h"
#include "V3DbStmt.h"

// Builds, checks and unpacks save-file images in memory and keeps the list of files found, with
// nearly all state in the shared _MemCardData. The list comes from MemCardAsyncGetDir, then
// MemCardSortFileList, then MemCardReadHdr and MemCardValidateHdr for a file. Saving runs
// MemCardAllocateIOBuffer, MemCardSaveToBuffer, MemCardCalculateChecksum and MemCardSaveWrite;
// loading runs MemCardAllocateIOBuffer, MemCardLoadRead, MemCardValidateChecksum and
// MemCardLoadFromBuffer. Finished stages go to MemCardStopBasicOperation, which leaves a message
// and its answers for MemCardProcessMessages.
_MemCardData_t _MemCardData;

namespace {

constexpr u32 kFileBlock = 16384;
constexpr u32 kSpaceBlock = 131072;
constexpr u32 kMaxFileSize = 16777216;
constexpr const char* kProductCode = "RPKW-37";

u8 _bForceMaxSize = 0;
EMemCardFileType _eForcedCardFileType = MEMCARD_TYPE_NONE;

typedef void (*OptionFn)(void);
OptionFn _1stOption, _2ndOption, _3rdOption;
// Set by the failure answers: 1 for retry, 2 for continue, 4 for no card. It keeps its value until
// another of those answers runs; MemCardInit does not reset it.
s32 _iStoredResult = 0;
// Ids from 0 up are messages waiting to be queued; -1 means none.
s32 _iPendingMessage = -1;

// Rounds up to a multiple of to, which must not be 0: with 16384, 16384 stays as it is and 16385
// becomes 32768. The sum is formed in 64 bits so that a v near the top of the u32 range does not
// wrap before the division.
u32 RoundUp(u32 v, u32 to) {
    return static_cast<u32>((static_cast<u64>(v) + to - 1) / to * to);
}

// Writes the highest byte first whatever the machine's own order, so 0x12345678 is stored as 12 34
// 56 78. PackHeader and UnpackHeader depend on this pair being exact inverses.
void PutBE32(u8* p, s32 v) {
    const u32 u = static_cast<u32>(v);
    p[0] = static_cast<u8>(u >> 24);
    p[1] = static_cast<u8>(u >> 16);
    p[2] = static_cast<u8>(u >> 8);
    p[3] = static_cast<u8>(u);
}

s32 GetBE32(const u8* p) {
    return static_cast<s32>((u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]));
}

// The file format is five 32-bit words at fixed offsets, independent of the struct's layout in
// memory. Words 8 and 12 go through the game member for every file type, and UnpackHeader reads
// them back the same way; change both together.
void PackHeader(const MemCardHeaderT& h, u8* out) {
    PutBE32(out, h.iSize);
    PutBE32(out + 4, h.eType);
    PutBE32(out + 8, h.u.game.iCompletion);
    PutBE32(out + 12, h.u.game.iPrestige);
    PutBE32(out + 16, h.iFileSize);
}

void UnpackHeader(const u8* in, MemCardHeaderT* h) {
    h->iSize = GetBE32(in);
    h->eType = static_cast<EMemCardFileType>(GetBE32(in + 4));
    h->u.game.iCompletion = GetBE32(in + 8);
    h->u.game.iPrestige = GetBE32(in + 12);
    h->iFileSize = GetBE32(in + 16);
}

// The digest length of the installed checksum: 0 without one or when it
// would not fit the header block.
u32 DigestSize() {
    const ChecksumType_t* c = _MemCardData.pChecksum;
    u32 size = 0;
    // GetSize is asked only between a successful Init and the Shutdown below, so every path that
    // has started the checksum also shuts it down.
    if (!c || c->Init(0) != CHECKSUM_ERROR_NONE) return 0;
    if (c->GetSize(&size) != CHECKSUM_ERROR_NONE || size > MEMCARD_MAX_DIGEST) size = 0;
    c->Shutdown();
    return size;
}

// The digest of data into out (size bytes); false without a checksum.
bool Digest(const u8* data, u32 bytes, u8* out, u32 size) {
    const ChecksumType_t* c = _MemCardData.pChecksum;
    if (!c || size == 0) return false;
    ChecksumResult_t* result = nullptr;
    // The chain stops at the first step that fails. The digest is copied out before Shutdown, and
    // on failure out is left untouched.
    bool ok = c->Init(0) == CHECKSUM_ERROR_NONE && c->Start() == CHECKSUM_ERROR_NONE &&
              c->Calculate(const_cast<u8*>(data), bytes) == CHECKSUM_ERROR_NONE &&
              c->Stop(&result) == CHECKSUM_ERROR_NONE && result && result->pDigest;
    if (ok) std::memcpy(out, result->pDigest, size);
    c->Shutdown();
    return ok;
}

void FillHeader(MemCardHeaderT* h, EMemCardFileType type) {
    std::memset(h, 0, sizeof *h);
    h->iSize = MEMCARD_HEADER_SIZE;
    h->eType = type;
    switch (type) {
    case MEMCARD_TYPE_GAME:
        h->u.game.iCompletion = 0;
        h->u.game.iPrestige = CareerPlayerRatingsGetPrestige();
        break;
    case MEMCARD_TYPE_GHOST:
        h->u.ghost.eSeries = GameGetActiveSeries();
        // Only the low byte of the track id is kept: 0x123 would be stored as 0x23.
        h->u.ghost.iTrackID = TrackGetTrackID() & 0xFF;
        break;
    default: {
        h->u.midrace.eGameMode = GameGetGameMode();
        u16 race = GameGetRaceId();
        // Preset so that the header holds 0xFFFF if the query stores no track.
        u16 track = 0xFFFF;
        VDbCompilePerformOp(nullptr, "select 'DIRT' into \x84 from 'ECAR' where 'DIAR' = \x84\n", &track,
                            race);
        h->u.midrace.iTrackID = track;
        break;
    }
    }
    h->iFileSize = static_cast<s32>(MemCardGetFileSize(type, false));
}

// The size of the whole image: header block, digest with padding, and payload. It is computed from
// the size fields alone, so it still gives the old total after the buffer has been freed.
u32 BufferTotal() {
    const VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    return b.uReserved + b.uPad + b.uSize;
}

void StopListener() {
    UIListenerStop();
}

void OptionShutDown() {
    StopListener();
}
void OptionGoIdle() {
    StopListener();
    flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, FLOW_STAGE_MEMCARD_IDLE);
}
void OptionFailedContinue() {
    _iStoredResult = 2;
    StopListener();
}
void OptionFailedRetry() {
    _iStoredResult = 1;
    StopListener();
}
void OptionFailedNoCard() {
    _iStoredResult = 4;
    StopListener();
}

// Only records the message; MemCardProcessMessages shows it later. There is one place for it, so a
// second call before then replaces the first message and its answers. A null answer means that
// reply does nothing.
void Ask(s32 message, OptionFn first, OptionFn second, OptionFn third) {
    _iPendingMessage = message;
    _1stOption = first;
    _2ndOption = second;
    _3rdOption = third;
}

} // namespace

// ---- state ----

void MemCardInit(const ChecksumType_t* checksum) {
    _MemCardData.pChecksum = checksum;
    std::memset(&_MemCardData.aList, 0, sizeof _MemCardData.aList);
    // 0 is a valid position in aLibList, so an empty slot needs -1.
    for (_MemCardEntry_t& e : _MemCardData.aList.pEntries)
        e.iIndex = -1;
    std::memset(_MemCardData.aDisplayList, 0, sizeof _MemCardData.aDisplayList);
    std::memset(_MemCardData.aHeaders, 0, sizeof _MemCardData.aHeaders);
    _MemCardData.eFilterType = MemCardGetCurrentSaveType();
    _iPendingMessage = -1;
}

void MemCardShutdown(void) {
    MemCardFreeIOBuffer();
    _MemCardData.pChecksum = nullptr;
}

void MemCardSetForcedFileType(EMemCardFileType type) {
    _eForcedCardFileType = type;
}

// A forced type wins over everything. Otherwise it is a game save outside a race, a ghost in the
// two best-lap events, and a mid-race save in any other event, also when there is no event
// manager.
EMemCardFileType MemCardGetCurrentSaveType(void) {
    if (_eForcedCardFileType != MEMCARD_TYPE_NONE) return _eForcedCardFileType;
    if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) return MEMCARD_TYPE_GAME;
    const EventManager* events = EventManager::sEventManagerInstance;
    const EventTypeE event = events ? events->mEventType : EVENTTYPE_INVALID;
    return event == EVENTTYPE_BESTLAP || event == EVENTTYPE_BESTLAP_REVERSE ? MEMCARD_TYPE_GHOST
                                                                            : MEMCARD_TYPE_MIDRACE;
}

void MemCardSetFilterType(EMemCardFileType type) {
    _MemCardData.eFilterType = type;
}

// Must add up the same parts as MemCardAllocateIOBuffer, because this figure goes into the header
// as iFileSize and later decides how much is read back. Only game saves have a payload; the other
// types are header block and digest, rounded up.
u32 MemCardGetFileSize(EMemCardFileType type, bool) {
    const u32 image = type == MEMCARD_TYPE_GAME ? DbUserFileGetSize() : 0;
    return RoundUp(image + MEMCARD_HEADER_BLOCK + DigestSize(), kFileBlock);
}

u32 MemCardGetFileSize(void) {
    return MemCardGetFileSize(_MemCardData.eBufferType, _bForceMaxSize != 0);
}

s32 MemCardGetGenericType(MemCTypeE type) {
    return type == MEMC_TYPE_FLASH ? 1 : 0;
}

// ---- the file list ----

void MemCardAsyncGetDir(MemCPortE port, char*) {
    std::memset(_MemCardData.aLibList, 0, sizeof _MemCardData.aLibList);
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "%s*", kProductCode);
    MemCAsyncGetDir(port, pattern, _MemCardData.aLibList, MEMCARD_MAX_FILES);
}

// Turns the raw directory listing into slots. The last character of a name gives the slot, '1'
// being slot 0, so a name ending in 3 lands in slot 2. Names with no valid slot are dropped, and
// of two files claiming one slot the first listed keeps it. Run it after the listing has been
// filled, since the entries point into aLibList.
void MemCardSortFileList(s32 count) {
    if (count < 0) count = 0;
    if (count > static_cast<s32>(MEMCARD_MAX_FILES)) count = MEMCARD_MAX_FILES;
    _MemCardFileList_t& list = _MemCardData.aList;
    std::memset(&list, 0, sizeof list);
    for (_MemCardEntry_t& e : list.pEntries)
        e.iIndex = -1;
    for (s32 i = 0; i < count; ++i) {
        MemCEntry_t& lib = _MemCardData.aLibList[i];
        // The name comes from storage and may lack a terminator, which strlen below needs.
        lib.EntryName[sizeof lib.EntryName - 1] = 0;
        const size_t n = std::strlen(lib.EntryName);
        if (n == 0) continue;
        const s32 slot = lib.EntryName[n - 1] - '1';
        if (slot < 0 || slot >= static_cast<s32>(MEMCARD_MAX_FILES) || list.pEntries[slot].bUsed) continue;
        _MemCardEntry_t& e = list.pEntries[slot];
        e.bUsed = 1;
        e.bCorrupted = 1; // until its header is validated
        e.iIndex = i;
        e.pEntry = &lib;
        std::memcpy(e.cDisplayName, lib.EntryName, std::min(n, sizeof e.cDisplayName - 1)); // zeroed above
        list.iNumEntries++;
    }
    std::memset(_MemCardData.aDisplayList, 0, sizeof _MemCardData.aDisplayList);
    u32 at = 0;
    // Packs the used slots to the front in slot order, so a display position is not a slot number:
    // with slots 0 and 2 used, position 1 is slot 2.
    for (_MemCardEntry_t& e : list.pEntries)
        if (e.bUsed) _MemCardData.aDisplayList[at++] = &e;
}

// Corrupted files count as used, so their slots are not offered. Returns -1 when all are taken.
s8 MemCardGetFirstAvailableSlot(void) {
    for (u32 slot = 0; slot < MEMCARD_MAX_FILES; ++slot)
        if (!_MemCardData.aList.pEntries[slot].bUsed) return static_cast<s8>(slot);
    return -1;
}

// The index is a position in the display list, not a slot. A bad or empty position gives an empty
// string. The name is read through pEntry from aLibList, so a new MemCardAsyncGetDir wipes it.
void MemCardGetUniqueNameFromEntry(s32 index, char* out, s32 len) {
    if (!out || len <= 0) return;
    out[0] = 0;
    if (index < 0 || index >= static_cast<s32>(MEMCARD_MAX_FILES)) return;
    const _MemCardEntry_t* e = _MemCardData.aDisplayList[index];
    if (e && e->pEntry) std::snprintf(out, static_cast<size_t>(len), "%s", e->pEntry->EntryName);
}

// The number at the end is what MemCardSortFileList and MemCardValidateHdr read back as the slot,
// so nothing may be appended after it.
void MemCardGenerateUniqueName(const char* prefix, s32 slot, char* out, s32 len) {
    if (!out || len <= 0) return;
    std::snprintf(out, static_cast<size_t>(len), "%sTorvik%d", prefix ? prefix : kProductCode, slot + 1);
}

// Checks the header block read for listed file index: the header's digest at
// 2112, the header behind it. A valid header is kept for the file's slot.
void MemCardValidateHdr(s32 index, s32) {
    if (index < 0 || index >= static_cast<s32>(MEMCARD_MAX_FILES)) return;
    const MemCEntry_t& lib = _MemCardData.aLibList[index];
    const size_t n = strnlen(lib.EntryName, sizeof lib.EntryName);
    if (n == 0) return;
    const s32 slot = lib.EntryName[n - 1] - '1';
    if (slot < 0 || slot >= static_cast<s32>(MEMCARD_MAX_FILES)) return;
    _MemCardEntry_t& e = _MemCardData.aList.pEntries[slot];
    // A file that lost its slot to an earlier one with the same digit must not validate or
    // overwrite that one's header.
    if (!e.bUsed || e.iIndex != index) return;
    const u8* block = reinterpret_cast<const u8*>(_MemCardData.HdrBuffer);
    const u32 size = DigestSize();
    const u8* header = block + MEMCARD_HEADER_AT + size;
    bool valid = true;
    // Without a checksum the digest test is skipped and the field checks below decide alone.
    if (size > 0) {
        u8 digest[MEMCARD_MAX_DIGEST];
        valid = Digest(header, MEMCARD_HEADER_SIZE, digest, size) &&
                std::memcmp(digest, block + MEMCARD_HEADER_AT, size) == 0;
    }
    MemCardHeaderT h;
    UnpackHeader(header, &h);
    // The header's own fields must describe a file this layer can read.
    valid = valid && h.iSize == static_cast<s32>(MEMCARD_HEADER_SIZE) && h.eType >= MEMCARD_TYPE_GAME &&
            h.eType <= MEMCARD_TYPE_MIDRACE && h.iFileSize > 0 &&
            h.iFileSize <= static_cast<s32>(kMaxFileSize) && h.iFileSize % static_cast<s32>(kFileBlock) == 0;
    // A rejected header leaves aHeaders as it was, so check bCorrupted before using the slot's
    // header.
    e.bCorrupted = !valid;
    if (valid) _MemCardData.aHeaders[slot] = h;
}

// ---- the file image ----

void MemCardAllocateIOBuffer(u8 bHeaderOnly, EMemCardFileType type) {
    // Frees the previous image first, so pointers into it are dead after this call. If the
    // allocation fails pData is null, while the sizes are already set.
    MemCardFreeIOBuffer();
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    b.uReserved = MEMCARD_HEADER_BLOCK;
    if (bHeaderOnly) {
        b.uSize = 0;
        b.uPad = 0;
    } else {
        _MemCardData.eBufferType = type;
        b.uSize = type == MEMCARD_TYPE_GAME ? DbUserFileGetSize() : 0;
        const u32 digest = DigestSize();
        // The padding takes in the digest as well as the filler. With a 20-byte digest and a sum
        // of 20000, the total rounds up to 32768 and uPad is 12788. This leaves room to shift the
        // payload by the digest's length.
        b.uPad = RoundUp(b.uReserved + digest + b.uSize, kFileBlock) - b.uReserved - b.uSize;
    }
    b.pData = MemHAllocMem(1, BufferTotal(), 0x20, 0);
    if (b.pData) std::memset(b.pData, 0, BufferTotal());
}

void MemCardFreeIOBuffer(void) {
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    if (b.pData) MemFree(b.pData);
    b.pData = nullptr;
}

// Returns 1 only when a game image has been stored. The header is written before the type is
// checked, so a 0 does not mean the buffer is unchanged.
u8 MemCardSaveToBuffer(char* name) {
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    if (!b.pData) return 0;
    u8* data = static_cast<u8*>(b.pData);
    LLmcReservedWrite(data, MemoryCardGetFileSlot(), name);
    MemCardHeaderT h;
    FillHeader(&h, _MemCardData.eBufferType);
    // The header and its digest are stored where the reading side finds them.
    const u32 size = DigestSize();
    PackHeader(h, data + MEMCARD_HEADER_AT + size);
    if (size > 0 &&
        !Digest(data + MEMCARD_HEADER_AT + size, MEMCARD_HEADER_SIZE, data + MEMCARD_HEADER_AT, size))
        return 0;
    if (_MemCardData.eBufferType != MEMCARD_TYPE_GAME) return 0;
    // The database code is given no padding and writes its image directly behind the header block,
    // where the digest belongs, which is why it is moved afterwards.
    VDbIOMemSpecT spec = {b.pData, b.uReserved, b.uSize, 0};
    if (DbUserFileSave(&spec, &vdbiomemCallback) != VDB_ERROR_NONE) return 0;
    // The image goes right behind the digest.
    if (size > 0) std::memmove(data + b.uReserved + size, data + b.uReserved, b.uSize);
    // Clears the leftover image bytes from the digest's place. MemCardValidateChecksum rejects an
    // all-zero digest, so an image written without MemCardCalculateChecksum is refused on loading.
    std::memset(data + b.uReserved, 0, size);
    return 1;
}

// Run after MemCardSaveToBuffer has moved the image and before MemCardSaveWrite. The digest covers
// the uSize payload bytes, not the padding; the header has its own. It reports no failure, but the
// digest then stays zero and loading refuses the file.
void MemCardCalculateChecksum(void) {
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    const u32 size = DigestSize();
    if (!b.pData || size == 0 || b.uPad < size) return;
    u8* data = static_cast<u8*>(b.pData);
    Digest(data + b.uReserved + size, b.uSize, data + b.uReserved, size);
}

// Returns 0 for a good image and non-zero for a bad one, the reverse of MemCardSaveToBuffer and
// MemCardLoadFromBuffer. A short read counts as bad. It must run before MemCardLoadFromBuffer,
// which overwrites the stored digest.
u8 MemCardValidateChecksum(s32 bytesRead) {
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    if (!b.pData || bytesRead < 0 || static_cast<u32>(bytesRead) != BufferTotal()) return 1;
    const u32 size = DigestSize();
    // Without a checksum nothing can be trusted.
    if (size == 0 || b.uPad < size) return 1;
    const u8* data = static_cast<const u8*>(b.pData);
    u8 digest[MEMCARD_MAX_DIGEST];
    bool zero = true;
    for (u32 i = 0; i < size; ++i)
        zero = zero && data[b.uReserved + i] == 0;
    if (zero || !Digest(data + b.uReserved + size, b.uSize, digest, size)) return 1;
    return std::memcmp(digest, data + b.uReserved, size) != 0;
}

u8 MemCardLoadFromBuffer(void) {
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    if (!b.pData || _MemCardData.eBufferType != MEMCARD_TYPE_GAME) return 0;
    u8* data = static_cast<u8*>(b.pData);
    const u32 size = DigestSize();
    if (b.uPad < size) return 0;
    // Undoes the shift made when saving, so the database code finds the image right behind the
    // header block. Call this once per read: a second call would shift the image again and lose
    // its start.
    std::memmove(data + b.uReserved, data + b.uReserved + size, b.uSize);
    VDbIOMemSpecT spec = {b.pData, b.uReserved, b.uSize, 0};
    return DbUserFileLoad(&spec, &vdbiomemCallback) == VDB_ERROR_NONE;
}

void MemCardSaveWrite(s32 fd, char*) {
    const u32 bytes = MemCardGetFileSize();
    const u32 have = BufferTotal();
    // The smaller of the two sizes, so the write does not run past the buffer even if the file
    // size has grown since it was allocated.
    MemCAsyncWrite(fd, _MemCardData.IOBuffer.pData, bytes < have ? bytes : have);
}

void MemCardLoadRead(s32 fd, u32 slot) {
    // As many bytes as the file's header gives, never more than the image holds.
    u32 bytes = slot < MEMCARD_MAX_FILES ? static_cast<u32>(_MemCardData.aHeaders[slot].iFileSize) : 0;
    const u32 have = BufferTotal();
    if (bytes > have) bytes = have;
    MemCAsyncRead(fd, _MemCardData.IOBuffer.pData, bytes);
}

void MemCardReadHdr(s32 fd) {
    // There is one header buffer for all files, so each header must be validated before the next
    // is read.
    MemCAsyncRead(fd, _MemCardData.HdrBuffer, MEMCARD_HEADER_BLOCK);
}

void MemCardCreateSys(void) {
    LLmcCreateSys();
}

// ---- messages ----

void MemCardStringFormatMessage(s32 id, MemCPortE port, char* title, u32 titleLen, char* body, u32 bodyLen,
                                char* options, u32 optionsLen, s32 bytes) {
    char size[48];
    LLmcStringFormatSize(bytes, size, sizeof size, nullptr);
    LLMCGenericStringFormatMessage(id, port, MemoryCardGetLastAction(), size, title, titleLen, body, bodyLen,
                                   options, optionsLen);
}

void MemCardGetRequiredSpaceAndEntries(s32* bytes, s32* entries) {
    // Space is counted in blocks of 131072, so a file of 150000 bytes would need 262144.
    if (bytes) *bytes = static_cast<s32>(RoundUp(static_cast<u32>(LLmcGetFileSize()), kSpaceBlock));
    if (entries) *entries = 3;
}

u8 MemCardEnoughSpace(u32 entries, u32 bytes) {
    s32 need = 0, needEntries = 0;
    MemCardGetRequiredSpaceAndEntries(&need, &needEntries);
    return entries >= static_cast<u32>(needEntries) && bytes >= static_cast<u32>(need);
}

// Meant to be called repeatedly. One call queues the waiting message and returns; later calls run
// the queue and look for a reply. The answers stay stored after the message is queued because the
// reply comes in a later call.
void MemCardProcessMessages(void) {
    if (!UIListenerIsInitialized()) return;
    if (_iPendingMessage >= 0) {
        UIListenerQueueMessageById(_iPendingMessage, 0);
        _iPendingMessage = -1;
        return;
    }
    UIListenerProcessQueue();
    UIListenerReplyE reply = UILISTENER_NONE;
    if (!UIListenerGetUserInput(&reply)) return;
    OptionFn fn = reply == UILISTENER_YES      ? _1stOption
                  : reply == UILISTENER_NO     ? _2ndOption
                  : reply == UILISTENER_CANCEL ? _3rdOption
                                               : nullptr;
    if (fn) fn();
}

// Maps a finished stage and its result to a message and its answers.
void MemCardStopBasicOperation(s32 stage, s32 result) {
    // These range tests rely on the order of the stage constants, so a stage added or moved there
    // changes which group it falls into.
    const bool load =
        stage >= FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART && stage <= FLOW_STAGE_MEMCARD_LOAD_CLOSEFILE;
    const bool save =
        (stage >= FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART && stage <= FLOW_STAGE_MEMCARD_SAVE_CLOSESYS) ||
        stage == FLOW_STAGE_MEMCARD_OVERWRITE_DELETESYS;
    const bool remove =
        stage >= FLOW_STAGE_MEMCARD_DELETE_WAITTOSTART && stage <= FLOW_STAGE_MEMCARD_DELETE_FILE;
    const bool format =
        stage >= FLOW_STAGE_MEMCARD_FORMAT_WAITTOSTART && stage <= FLOW_STAGE_MEMCARD_FORMAT_FORMAT;
    // Tested before the stage, so a missing card gives the same message whatever was under way.
    if (result == MEMC_ERROR_NOCARD) {
        Ask(6, OptionFailedNoCard, nullptr, nullptr);
    } else if (load) {
        // Loading accepts 0 alone as success, while saving and deleting accept any result that is
        // not negative: a 5 is a failure here but a success there.
        if (result == 0)
            Ask(12, OptionGoIdle, nullptr, nullptr);
        else
            Ask(4, OptionFailedContinue, nullptr, nullptr);
    } else if (save) {
        if (result >= 0)
            Ask(11, OptionGoIdle, nullptr, nullptr);
        else
            Ask(5, OptionFailedContinue, nullptr, nullptr);
    } else if (remove) {
        if (result >= 0)
            Ask(13, OptionGoIdle, nullptr, nullptr);
        else
            Ask(15, OptionFailedContinue, nullptr, nullptr);
    } else if (format) {
        Ask(16, OptionShutDown, nullptr, nullptr);
    } else if (result < 0) {
        Ask(7, OptionFailedRetry, nullptr, nullptr);
    }
}

// Turns to -1 as soon as the message is queued, so -1 does not mean that the user has answered.
s32 MemCardGetPendingMessage(void) {
    return _iPendingMessage;
}

s32 MemCardGetStoredResult(void) {
    return _iStoredResult;
}
