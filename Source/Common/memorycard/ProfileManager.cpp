// Save profiles over the save storage layer. Every storage operation is
// started, then polled to completion with music serviced between polls.
#include "memorycard/ProfileManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GLib.h"
#include "Mem.h"
#include "System.h"
#include "V3DbStmt.h"
#include "VDbIO.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "interface/HomeMenu.h"
#include "memorycard/LLMemCard.h"
#include "os.h"
#include "sound/music.h"

ProfileManager ProfileMan;
ProfileManager* ProfileManager::sInstance = &ProfileMan;

namespace {

const char* const kDamagedLines[] = {"The system memory has been damaged.",
                                     "Refer to the console's Operations Manual for details.", nullptr};
const char* const kUnknownLines[] = {"An error occurred while accessing system memory.",
                                     "Refer to the console's Operations Manual for details.", nullptr};

constexpr u32 kBlock = 16384;
constexpr const char* kBannerName = "banner.bin";

u32 RoundUp(u32 v, u32 to) {
    return (v + to - 1) / to * to;
}

void PutBE32(u8* p, s32 v) {
    u32 u = static_cast<u32>(v);
    p[0] = static_cast<u8>(u >> 24);
    p[1] = static_cast<u8>(u >> 16);
    p[2] = static_cast<u8>(u >> 8);
    p[3] = static_cast<u8>(u);
}

s32 GetBE32(const u8* p) {
    return static_cast<s32>((u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]));
}

void ImageName(char* out, u32 len, s32 slot) {
    std::snprintf(out, len, "Profile%d.db", slot);
}

void HeaderName(char* out, u32 len, s32 slot) {
    std::snprintf(out, len, "Profile%d.hdr", slot);
}

u8 EnableHomeMenu(u8 enable) {
    return HomeMenu::sInstance ? HomeMenu::sInstance->EnableHomeMenu(enable) : 0;
}

void AsideName(char* out, u32 len, const char* name) {
    std::snprintf(out, len, "%s.damaged", name);
}

// A slot's header as a fresh, empty profile has it.
void ClearProfile(PlayerProfile& p) {
    p.bExists = 0;
    p.iNumTrophies = 0;
    p.iDefaultDriver = -1;
    p.iDefaultTeammate = -1;
}

s32 CountOf(const char* stmt, s32 key) {
    s32 n = -1;
    if (VDbCompilePerformOp(nullptr, stmt, &n, key) != VDB_ERROR_NONE) return -1;
    return n;
}

} // namespace

ProfileManager::ProfileManager()
    : iActiveProfile(-1), eActivePort(MEMC_PORT_FLASH), bIsSavingEnabled(0), bOldReset(0), bOldHomeMenu(0),
      bBannerWhole(0), bStorageFailed(0) {
    std::memset(profiles, 0, sizeof profiles);
    for (SlotStateE& s : slotState)
        s = SLOT_ABSENT;
}

ProfileManager::~ProfileManager() {}

ProfileManager* ProfileManager::GetInstance() {
    return sInstance;
}

void ProfileManager::Init() {
    for (PlayerProfile& p : profiles)
        ClearProfile(p);
    for (SlotStateE& s : slotState)
        s = SLOT_ABSENT;
    bBannerWhole = 0;
    bStorageFailed = 0;
}

void ProfileManager::SetPort(MemCPortE port) {
    eActivePort = port;
}

void ProfileManager::Shutdown() {}

void ProfileManager::PackHeader(const PlayerProfile& p, u8 out[PROFILE_HEADER_SIZE]) {
    PutBE32(out + 0, p.bIsDirty);
    PutBE32(out + 4, p.bExists);
    PutBE32(out + 8, p.iNumTrophies);
    PutBE32(out + 12, p.iDefaultDriver);
    PutBE32(out + 16, p.iDefaultTeammate);
}

void ProfileManager::UnpackHeader(const u8 in[PROFILE_HEADER_SIZE], PlayerProfile* p) {
    p->bIsDirty = GetBE32(in + 0);
    p->bExists = GetBE32(in + 4);
    p->iNumTrophies = GetBE32(in + 8);
    p->iDefaultDriver = GetBE32(in + 12);
    p->iDefaultTeammate = GetBE32(in + 16);
}

// ---- waiting and the file steps ----

// The console's storage error screen, drawn field by field until the
// console is turned off (on the host also when the input script has been
// played or --frames is spent). The game then leaves through its own
// shut-down, as for the power button, and the run ends with status 1; no
// storage operation runs after it.
void ProfileManager::_ShowStorageError(const char* const* lines) {
    bStorageFailed = 1;
    std::fprintf(stderr, "storage error:");
    for (s32 i = 0; lines[i]; i++)
        std::fprintf(stderr, " %s", lines[i]);
    std::fprintf(stderr, "\n");
    EnableHomeMenu(0);
    LLErrorMessageShowUntilPowerOff(lines);
}

// The save-file layer's no-space message, with the size of a whole save.
void ProfileManager::_ShowNoSpace() {
    char size[32], title[16], body[300], options[100];
    LLmcStringFormatSize(static_cast<s32>(GetSizeOfSaveFile()), size, sizeof size, nullptr);
    LLMCGenericStringFormatMessage(97, eActivePort, nullptr, size, title, sizeof title, body, sizeof body,
                                   options, sizeof options);
    // One screen line per text line.
    const char* lines[4] = {body, nullptr, nullptr, nullptr};
    s32 n = 1;
    for (char* p = body; *p && n < 3; p++) {
        if (*p != '\n') continue;
        *p = 0;
        lines[n++] = p + 1;
    }
    _ShowStorageError(lines);
}

// Polls the running operation to completion, servicing music; damage,
// unclassified faults and a full storage end the game on the error screen.
s32 ProfileManager::_Wait() {
    s32 result = 0;
    while (MemCAsyncPoll(&result) == 0) {
        MusicProcess();
        MemCWaitCompletion();
    }
    if (bStorageFailed) return result < 0 ? result : MEMC_ERROR_UNKNOWN;
    if (result == MEMC_ERROR_DAMAGED) _ShowStorageError(kDamagedLines);
    if (result == MEMC_ERROR_UNKNOWN) _ShowStorageError(kUnknownLines);
    if (result == MEMC_ERROR_NOSPACE) _ShowNoSpace();
    return result;
}

// Bytes read, or a negative error.
s32 ProfileManager::_Read(const char* name, void* buf, s32 len) {
    if (bStorageFailed) return MEMC_ERROR_UNKNOWN;
    MemCAsyncOpen(eActivePort, name, 1, 0, 0);
    s32 r = _Wait();
    if (r < 0) return r;
    MemCAsyncRead(0, buf, static_cast<u32>(len));
    s32 got = _Wait();
    MemCAsyncFlush(0);
    _Wait();
    MemCAsyncClose(0);
    r = _Wait();
    return got < 0 ? got : r < 0 ? r : got;
}

u8 ProfileManager::ReadDataFromFile(char* name, void* buf, s32 len) {
    return _Read(name, buf, len) >= 0;
}

u8 ProfileManager::WriteDataToFile(char* name, void* buf, s32 len, u8 bCreate) {
    if (bStorageFailed) return 0;
    MemCAsyncOpen(eActivePort, name, 2, bCreate ? 1 : 0, static_cast<u32>(len));
    if (_Wait() < 0) return 0;
    MemCAsyncWrite(0, buf, static_cast<u32>(len));
    s32 wrote = _Wait();
    bool ok = wrote == len;
    if (ok) {
        MemCAsyncFlush(0);
        ok = _Wait() >= 0;
    }
    // Closing puts the written file in place; after a failed write the
    // storage drops it and the file stays as it was.
    MemCAsyncClose(0);
    s32 closed = _Wait();
    return ok && closed >= 0;
}

u8 ProfileManager::GetFileExistenceAndSize(char* name, u8* exists, s32* size) {
    *exists = 0;
    *size = -1;
    if (bStorageFailed) return 0;
    MemCAsyncOpen(eActivePort, name, 1, 0, 0);
    if (MemCGetInfo()->iError.load() != 0) {
        // Absent: the failed open is left for the next operation to replace.
        MemCAsyncPoll(nullptr);
        *exists = 0;
        *size = -1;
        return 1;
    }
    if (_Wait() < 0) {
        *exists = 0;
        *size = -1;
        return 0;
    }
    *exists = 1;
    *size = MemCGetInfo()->iFileSize;
    MemCAsyncClose(0);
    return _Wait() >= 0;
}

// ---- writing ----

void ProfileManager::_EnterWrite() {
    bOldReset = SysEnableReset(false);
    bOldHomeMenu = EnableHomeMenu(0);
}

void ProfileManager::_LeaveWrite() {
    // After the error screen the console is going off: reset stays on.
    if (bStorageFailed) return;
    SysEnableReset(bOldReset != 0);
    EnableHomeMenu(bOldHomeMenu);
}

// The slot's image: saved whole into memory first; the change check is
// stored only once the file holds it.
u8 ProfileManager::_WriteImage(s32 slot, u8 bCreate) {
    const u32 size = DbUserFileGetSize();
    void* buffer = MemHAllocMem(1, size ? size : 1, 0x20, 0);
    if (!buffer) return 0;
    VDbIOMemSpecT spec = {buffer, 0, size, 0};
    u8 ok = DbUserFileSave(&spec, &vdbiomemCallback) == VDB_ERROR_NONE;
    if (ok) {
        char name[32];
        ImageName(name, sizeof name, slot);
        ok = WriteDataToFile(name, buffer, static_cast<s32>(size), bCreate);
    }
    if (ok) DbUserFileCalculateCRC(DbUserFileGetFile(), 1);
    MemFree(buffer);
    return ok;
}

u8 ProfileManager::_WriteHeader(s32 slot, u8 bCreate) {
    u8* buffer = static_cast<u8*>(MemHAllocMem(1, PROFILE_HEADER_SIZE, 0x20, 0));
    if (!buffer) return 0;
    PackHeader(profiles[slot], buffer);
    char name[32];
    HeaderName(name, sizeof name, slot);
    u8 ok = WriteDataToFile(name, buffer, PROFILE_HEADER_SIZE, bCreate);
    MemFree(buffer);
    return ok;
}

// ---- checking and mending ----

// Header values the game can have written: flags 0 or 1, no more trophies
// than exist, drivers -1 or one of the database's.
bool ProfileManager::_ValidHeader(const PlayerProfile& p) {
    if ((p.bIsDirty != 0 && p.bIsDirty != 1) || (p.bExists != 0 && p.bExists != 1)) return false;
    const s32 trophies = CountOf("select count(*) into \x82 from 'HPRT'\n", 0);
    if (p.iNumTrophies < 0 || (trophies >= 0 && p.iNumTrophies > trophies)) return false;
    // (A database without the drivers' table cannot tell: any id passes.)
    const bool drivers = CountOf("select count(*) into \x82 from 'RVRD'\n", 0) >= 0;
    for (s32 driver : {p.iDefaultDriver, p.iDefaultTeammate}) {
        if (driver == -1) continue;
        if (driver < 0) return false;
        if (drivers && CountOf("select count(*) into \x82 from 'RVRD' where 'DIRD' = \x82\n", driver) < 1)
            return false;
    }
    return true;
}

// Whether the slot's image would load into the database and agrees with
// its header: a slot whose header says it is empty holds an empty slot's
// image (the shipped save tables), so that header beside a profile's
// progress is damage, never an empty slot to write over. The game's tables
// stay as they are, so a check never leaves a tried image standing.
u8 ProfileManager::_ImageAgrees(s32 slot, u32 size, const PlayerProfile& header,
                                DbUserFileShipped_t* shipped) {
    const u32 length = (size / 32 + 1) * 32;
    void* buffer = MemHAllocMem(1, length, 0x20, 0);
    if (!buffer) return 1; // cannot tell: not refused
    char name[32];
    ImageName(name, sizeof name, slot);
    u8 agrees = 0;
    if (_Read(name, buffer, static_cast<s32>(length)) == static_cast<s32>(size)) {
        VDbIOMemSpecT spec = {buffer, 0, size, 0};
        u8 empty = 0;
        if (header.bExists)
            agrees = DbUserFileCheck(&spec, &vdbiomemCallback) == VDB_ERROR_NONE;
        else
            agrees =
                DbUserFileCheckShipped(&spec, &vdbiomemCallback, shipped, &empty) == VDB_ERROR_NONE && empty;
    }
    MemFree(buffer);
    return agrees;
}

// One slot's files: absent, whole or damaged.
ProfileManager::SlotStateE ProfileManager::_CheckSlot(s32 slot, s32 imageSize, DbUserFileShipped_t* shipped) {
    char name[32];
    u8 hdrExists = 0, imgExists = 0;
    s32 hdrSize = -1, imgSize = -1;
    HeaderName(name, sizeof name, slot);
    GetFileExistenceAndSize(name, &hdrExists, &hdrSize);
    ImageName(name, sizeof name, slot);
    GetFileExistenceAndSize(name, &imgExists, &imgSize);
    if (!hdrExists && !imgExists) return SLOT_ABSENT;
    if (!hdrExists || !imgExists || hdrSize != static_cast<s32>(PROFILE_HEADER_SIZE) || imgSize != imageSize)
        return SLOT_DAMAGED;
    u8 header[32] = {};
    HeaderName(name, sizeof name, slot);
    PlayerProfile p;
    if (_Read(name, header, 32) != static_cast<s32>(PROFILE_HEADER_SIZE)) return SLOT_DAMAGED;
    UnpackHeader(header, &p);
    if (!_ValidHeader(p)) return SLOT_DAMAGED;
    return _ImageAgrees(slot, static_cast<u32>(imageSize), p, shipped) ? SLOT_WHOLE : SLOT_DAMAGED;
}

s32 ProfileManager::CheckSaveData() {
    if (bStorageFailed) return -1;
    u8 banner = MemCCheckBannerFile();
    u8 exists = 0;
    s32 size = -1;
    char bannerName[32];
    std::snprintf(bannerName, sizeof bannerName, "%s", kBannerName);
    GetFileExistenceAndSize(bannerName, &exists, &size);
    // A banner of another size is refused, and written again by a repair.
    bBannerWhole =
        banner && exists && size == static_cast<s32>(NAND_BANNER_SIZE_ONE_ICON) && MemCBannerFileIsTheGames();
    // A banner that is there but not the game's (cut, grown, bits flipped).
    if (exists && size > 0 && !bBannerWhole)
        OSReport("%s: damaged, not the banner the game writes\n", kBannerName);
    const s32 imageSize = static_cast<s32>(DbUserFileGetSize());
    s32 absent = 0, whole = 0;
    // The shipped tables are read once, for the first slot that says it is empty.
    static DbUserFileShipped_t shipped;
    shipped.bTried = 0;
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        slotState[slot] = _CheckSlot(slot, imageSize, &shipped);
        absent += slotState[slot] == SLOT_ABSENT;
        whole += slotState[slot] == SLOT_WHOLE;
    }
    if (absent == PROFILE_COUNT) return banner ? -1 : 1;
    if (whole == PROFILE_COUNT) return bBannerWhole ? 0 : -1;
    // Beside other profiles a missing pair is a damaged slot.
    for (SlotStateE& s : slotState)
        if (s == SLOT_ABSENT) s = SLOT_DAMAGED;
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        if (slotState[slot] != SLOT_DAMAGED) continue;
        char line[PROFILE_DAMAGE_TEXT];
        FormatDamage(slot, line, sizeof line);
        OSReport("%s\n", line);
    }
    return -1;
}

u8 ProfileManager::IsProfileDamaged(s32 slot) {
    return ValidSlot(slot) && (slotState[slot] == SLOT_DAMAGED || slotState[slot] == SLOT_REFUSED);
}

// "Profile N: " and the save-file layer's text for a failed load.
void ProfileManager::FormatDamage(s32 slot, char* out, u32 len) {
    char title[16], body[300], options[100];
    LLMCGenericStringFormatMessage(53, eActivePort, nullptr, nullptr, title, sizeof title, body, sizeof body,
                                   options, sizeof options);
    std::snprintf(out, len, "Profile %d: %s", slot + 1, body);
}

// Copies a file to "<name>.damaged"; false when it is there and could not
// be kept.
u8 ProfileManager::_KeepAside(const char* file) {
    char name[32], aside[48];
    std::snprintf(name, sizeof name, "%s", file);
    u8 exists = 0;
    s32 size = -1;
    GetFileExistenceAndSize(name, &exists, &size);
    if (!exists || size <= 0) return 1;
    AsideName(aside, sizeof aside, name);
    if (static_cast<u32>(size) > GetSizeOfSaveFile()) {
        OSReport("%s: %d bytes, too large to keep as %s\n", name, size, aside);
        return 1;
    }
    void* buffer = MemHAllocMem(1, static_cast<u32>(size), 0x20, 0);
    u8 ok = buffer && _Read(name, buffer, size) == size && WriteDataToFile(aside, buffer, size, 1);
    if (buffer) MemFree(buffer);
    if (ok) OSReport("%s: kept as %s\n", name, aside);
    return ok;
}

// Copies each of the slot's files to "<name>.damaged"; false when a file
// that is there could not be kept.
u8 ProfileManager::_SetAside(s32 slot) {
    char image[32], header[32];
    ImageName(image, sizeof image, slot);
    HeaderName(header, sizeof header, slot);
    const u8 keptImage = _KeepAside(image);
    return _KeepAside(header) && keptImage;
}

// A refused slot kept aside and written anew, empty, from the shipped tables.
u8 ProfileManager::_RenewSlot(s32 slot) {
    if (slotState[slot] != SLOT_REFUSED && !_SetAside(slot)) return 0;
    profiles[slot].bIsDirty = 0;
    ClearProfile(profiles[slot]);
    DbUtilResetSaveTables();
    if (!_WriteImage(slot, 1) || !_WriteHeader(slot, 1)) return 0;
    slotState[slot] = SLOT_WHOLE;
    return 1;
}

void ProfileManager::RepairSaveData() {
    if (bStorageFailed) return;
    _EnterWrite();
    bool ok = true;
    for (s32 slot = 0; ok && slot < PROFILE_COUNT; ++slot)
        if (slotState[slot] != SLOT_WHOLE) ok = _RenewSlot(slot);
    // A banner that is not the game's is kept aside before it is written anew.
    if (ok && !bBannerWhole && _KeepAside(kBannerName)) bBannerWhole = MemCCreateBannerFile();
    _LeaveWrite();
}

void ProfileManager::CreateNewSaveData() {
    if (bStorageFailed) return;
    _EnterWrite();
    DbUtilResetSaveTables();
    for (PlayerProfile& p : profiles)
        ClearProfile(p);
    bool ok = true;
    for (s32 slot = 0; ok && slot < PROFILE_COUNT; ++slot) {
        ok = _WriteImage(slot, 1) && _WriteHeader(slot, 1);
        slotState[slot] = ok ? SLOT_WHOLE : SLOT_DAMAGED;
    }
    if (ok) bBannerWhole = MemCCreateBannerFile();
    _LeaveWrite();
}

void ProfileManager::DeleteSaveData() {
    if (bStorageFailed) return;
    _EnterWrite();
    char name[32];
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        ImageName(name, sizeof name, slot);
        MemCAsyncDelete(eActivePort, name);
        _Wait();
        HeaderName(name, sizeof name, slot);
        MemCAsyncDelete(eActivePort, name);
        _Wait();
    }
    MemCAsyncDelete(eActivePort, kBannerName);
    _Wait();
    for (SlotStateE& s : slotState)
        s = SLOT_ABSENT;
    bBannerWhole = 0;
    _LeaveWrite();
}

void ProfileManager::RefreshHeadersFromSave() {
    u8* buffer = static_cast<u8*>(MemHAllocMem(1, 32, 0x20, 0));
    if (!buffer) return;
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        char name[32];
        HeaderName(name, sizeof name, slot);
        std::memset(buffer, 0, 32);
        // Only a whole header with values in range replaces the one in
        // memory; another refuses the slot, which then reads as empty.
        PlayerProfile p;
        const s32 got = _Read(name, buffer, 32);
        if (got < 0) continue;
        UnpackHeader(buffer, &p);
        if (got == static_cast<s32>(PROFILE_HEADER_SIZE) && _ValidHeader(p) && !IsProfileDamaged(slot)) {
            profiles[slot] = p;
            continue;
        }
        if (!IsProfileDamaged(slot)) slotState[slot] = SLOT_DAMAGED;
        ClearProfile(profiles[slot]);
    }
    MemFree(buffer);
}

void ProfileManager::CreateProfile(s32 slot) {
    if (!ValidSlot(slot) || bStorageFailed) return;
    _EnterWrite();
    // A refused slot's files are kept aside before anything replaces them.
    if (IsProfileDamaged(slot) && !_RenewSlot(slot)) {
        _LeaveWrite();
        return;
    }
    PlayerProfile& p = profiles[slot];
    p.bExists = 1;
    p.bIsDirty = p.iDefaultDriver != -1 || p.iDefaultTeammate != -1 || p.iNumTrophies != 0;
    p.iDefaultDriver = -1;
    p.iDefaultTeammate = -1;
    p.iNumTrophies = 0;
    if (_WriteHeader(slot, 0)) {
        DbUtilResetSaveTables();
        _WriteImage(slot, 0);
    }
    _LeaveWrite();
}

void ProfileManager::DeleteProfile(s32 slot) {
    if (!ValidSlot(slot) || bStorageFailed) return;
    _EnterWrite();
    if (IsProfileDamaged(slot) && !_RenewSlot(slot)) {
        _LeaveWrite();
        return;
    }
    PlayerProfile& p = profiles[slot];
    p.iDefaultDriver = -1;
    p.iDefaultTeammate = -1;
    p.iNumTrophies = 0;
    p.bIsDirty = 0;
    p.bExists = 0;
    // The empty image before the header: a header that says the slot is
    // empty beside the old profile's image would be refused as damaged.
    DbUtilResetSaveTables();
    if (_WriteImage(slot, 0)) _WriteHeader(slot, 0);
    _LeaveWrite();
}

void ProfileManager::SelectProfile(s32 slot) {
    if (!ValidSlot(slot) || bStorageFailed) return;
    profiles[slot].bIsDirty = 0;
    iActiveProfile = slot;
    const u32 size = DbUserFileGetSize();
    const u32 length = (size / 32 + 1) * 32;
    void* buffer = MemHAllocMem(1, length, 0x20, 0);
    bool loaded = false, read = false;
    if (buffer) {
        char name[32];
        ImageName(name, sizeof name, slot);
        const s32 got = _Read(name, buffer, static_cast<s32>(length));
        read = got >= 0;
        if (got == static_cast<s32>(size)) {
            VDbIOMemSpecT spec = {buffer, 0, size, 0};
            loaded = DbUserFileLoad(&spec, &vdbiomemCallback) == VDB_ERROR_NONE;
        }
        MemFree(buffer);
    }
    // An unreadable image must not leave the previous profile's tables
    // standing as this slot's saved state. An image that was read and does
    // not load is damaged: the player is told, and it is kept aside before
    // the next save replaces it.
    if (!loaded) DbUtilResetSaveTables();
    if (read && !loaded && !bStorageFailed && slotState[slot] != SLOT_REFUSED) {
        char line[PROFILE_DAMAGE_TEXT];
        FormatDamage(slot, line, sizeof line);
        OSReport("%s\n", line);
        slotState[slot] = _SetAside(slot) ? SLOT_REFUSED : SLOT_DAMAGED;
    }
    DbUserFileCalculateCRC(DbUserFileGetFile(), 1);
    // The image is written before the header, so a power cut between the two
    // leaves the header behind its image: the trophy count follows the
    // image's trophies, and a changed count makes the next save rewrite it.
    if (loaded) {
        s32 trophies = -1;
        if (VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RERT'\n", &trophies) ==
                VDB_ERROR_NONE &&
            trophies >= 0)
            SetProfileNumTrophies(slot, trophies);
    }
    DbUtilsRefreshControllerSettings();
}

void ProfileManager::UpdateProfileFiles(s32 slot) {
    if (!ValidSlot(slot) || bStorageFailed) return;
    _EnterWrite();
    if (_WriteImage(slot, 0) && _WriteHeader(slot, 0)) {
        profiles[slot].bIsDirty = 0;
        slotState[slot] = SLOT_WHOLE;
    }
    _LeaveWrite();
}

// ---- state ----

u8 ProfileManager::ProfileIsDirty(s32 slot) {
    if (!ValidSlot(slot)) return 0;
    DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
    return !DbUserFileGetFile()->bSaved || profiles[slot].bIsDirty;
}

s32 ProfileManager::GetActiveProfile() {
    return iActiveProfile;
}

u8 ProfileManager::DoesProfileExist(s32 slot) {
    return ValidSlot(slot) && profiles[slot].bExists;
}

s32 ProfileManager::GetProfileDriver(s32 slot) {
    return ValidSlot(slot) ? profiles[slot].iDefaultDriver : -1;
}

s32 ProfileManager::GetProfileTeammate(s32 slot) {
    return ValidSlot(slot) ? profiles[slot].iDefaultTeammate : -1;
}

s32 ProfileManager::GetProfileNumTrophies(s32 slot) {
    return ValidSlot(slot) ? profiles[slot].iNumTrophies : 0;
}

static void SetField(PlayerProfile& p, s32 PlayerProfile::*field, s32 value) {
    if (p.*field != value) p.bIsDirty = 1;
    p.*field = value;
}

void ProfileManager::SetProfileDriver(s32 slot, s32 value) {
    if (ValidSlot(slot)) SetField(profiles[slot], &PlayerProfile::iDefaultDriver, value);
}

void ProfileManager::SetProfileTeammate(s32 slot, s32 value) {
    if (ValidSlot(slot)) SetField(profiles[slot], &PlayerProfile::iDefaultTeammate, value);
}

void ProfileManager::SetProfileNumTrophies(s32 slot, s32 value) {
    if (ValidSlot(slot)) SetField(profiles[slot], &PlayerProfile::iNumTrophies, value);
}

void ProfileManager::EnableSaving() {
    bIsSavingEnabled = 1;
}

void ProfileManager::DisableSaving() {
    bIsSavingEnabled = 0;
}

u8 ProfileManager::IsSavingEnabled() {
    return bIsSavingEnabled;
}

// ---- space ----

u32 ProfileManager::GetSizeOfSaveFile() {
    return (RoundUp(DbUserFileGetSize(), kBlock) + kBlock) * PROFILE_COUNT + 2 * kBlock;
}

u8 ProfileManager::_CheckSpace(s32 bit) {
    return (MemCCheckForSpace(eActivePort, GetSizeOfSaveFile(), 9) & bit) == 0;
}

u8 ProfileManager::HasSufficientHomeSpaceForNewSave() {
    return _CheckSpace(MEMC_SPACE_HOME_BYTES);
}

u8 ProfileManager::HasSufficientHomeInodesForNewSave() {
    return _CheckSpace(MEMC_SPACE_HOME_FILES);
}

u8 ProfileManager::HasSufficientUserSpaceForNewSave() {
    return _CheckSpace(MEMC_SPACE_USER_BYTES);
}

u8 ProfileManager::HasSufficientUserInodesForNewSave() {
    return _CheckSpace(MEMC_SPACE_USER_FILES);
}
