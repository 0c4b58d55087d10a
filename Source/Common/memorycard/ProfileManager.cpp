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

// The console's storage error screen: drawn field by field until the
// console is turned off; the game goes no further.
[[noreturn]] void ShowStorageError(const char* const* lines) {
    SysEnableReset(false);
    EnableHomeMenu(0);
    LLErrorMessageRenderSetup();
    while (!OSHostPowerPressed())
        LLErrorMessageRender(lines);
    std::exit(1);
}

} // namespace

ProfileManager::ProfileManager()
    : iActiveProfile(-1), eActivePort(MEMC_PORT_FLASH), bIsSavingEnabled(0), bOldReset(0), bOldHomeMenu(0) {
    std::memset(profiles, 0, sizeof profiles);
}

ProfileManager::~ProfileManager() {}

ProfileManager* ProfileManager::GetInstance() {
    return sInstance;
}

void ProfileManager::Init() {
    for (PlayerProfile& p : profiles) {
        p.bExists = 0;
        p.iNumTrophies = 0;
        p.iDefaultDriver = -1;
        p.iDefaultTeammate = -1;
    }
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

// Polls the running operation to completion, servicing music; damage and
// unclassified faults end the game on the error screen.
s32 ProfileManager::_Wait() {
    s32 result = 0;
    while (MemCAsyncPoll(&result) == 0) {
        MusicProcess();
        MemCWaitCompletion();
    }
    if (result == MEMC_ERROR_DAMAGED) ShowStorageError(kDamagedLines);
    if (result == MEMC_ERROR_UNKNOWN) ShowStorageError(kUnknownLines);
    return result;
}

// Bytes read, or a negative error.
s32 ProfileManager::_Read(const char* name, void* buf, s32 len) {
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

s32 ProfileManager::CheckSaveData() {
    const u8 banner = MemCCheckBannerFile();
    const s32 imageSize = static_cast<s32>(DbUserFileGetSize());
    s32 present = 0;
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        char name[32];
        u8 exists = 0;
        s32 size = -1;
        HeaderName(name, sizeof name, slot);
        GetFileExistenceAndSize(name, &exists, &size);
        if (exists && size != static_cast<s32>(PROFILE_HEADER_SIZE)) return -1;
        present += exists;
        ImageName(name, sizeof name, slot);
        GetFileExistenceAndSize(name, &exists, &size);
        if (exists && size != imageSize) return -1;
        present += exists;
    }
    if (present == 2 * PROFILE_COUNT) return banner ? 0 : -1;
    if (present == 0) return banner ? -1 : 1;
    return -1;
}

void ProfileManager::CreateNewSaveData() {
    _EnterWrite();
    DbUtilResetSaveTables();
    for (PlayerProfile& p : profiles) {
        p.bExists = 0;
        p.iNumTrophies = 0;
        p.iDefaultDriver = -1;
        p.iDefaultTeammate = -1;
    }
    bool ok = true;
    for (s32 slot = 0; ok && slot < PROFILE_COUNT; ++slot)
        ok = _WriteImage(slot, 1) && _WriteHeader(slot, 1);
    if (ok) MemCCreateBannerFile();
    _LeaveWrite();
}

void ProfileManager::DeleteSaveData() {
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
    _LeaveWrite();
}

void ProfileManager::RefreshHeadersFromSave() {
    u8* buffer = static_cast<u8*>(MemHAllocMem(1, 32, 0x20, 0));
    if (!buffer) return;
    for (s32 slot = 0; slot < PROFILE_COUNT; ++slot) {
        char name[32];
        HeaderName(name, sizeof name, slot);
        std::memset(buffer, 0, 32);
        // Only a whole header replaces the one in memory.
        if (_Read(name, buffer, 32) >= static_cast<s32>(PROFILE_HEADER_SIZE))
            UnpackHeader(buffer, &profiles[slot]);
    }
    MemFree(buffer);
}

void ProfileManager::CreateProfile(s32 slot) {
    if (!ValidSlot(slot)) return;
    _EnterWrite();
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
    if (!ValidSlot(slot)) return;
    _EnterWrite();
    PlayerProfile& p = profiles[slot];
    p.iDefaultDriver = -1;
    p.iDefaultTeammate = -1;
    p.iNumTrophies = 0;
    p.bIsDirty = 0;
    p.bExists = 0;
    if (_WriteHeader(slot, 0)) {
        DbUtilResetSaveTables();
        _WriteImage(slot, 0);
    }
    _LeaveWrite();
}

void ProfileManager::SelectProfile(s32 slot) {
    if (!ValidSlot(slot)) return;
    profiles[slot].bIsDirty = 0;
    iActiveProfile = slot;
    const u32 size = DbUserFileGetSize();
    const u32 length = (size / 32 + 1) * 32;
    void* buffer = MemHAllocMem(1, length, 0x20, 0);
    bool loaded = false;
    if (buffer) {
        char name[32];
        ImageName(name, sizeof name, slot);
        if (_Read(name, buffer, static_cast<s32>(length)) == static_cast<s32>(size)) {
            VDbIOMemSpecT spec = {buffer, 0, size, 0};
            loaded = DbUserFileLoad(&spec, &vdbiomemCallback) == VDB_ERROR_NONE;
        }
        MemFree(buffer);
    }
    // An unreadable image must not leave the previous profile's tables
    // standing as this slot's saved state.
    if (!loaded) DbUtilResetSaveTables();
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
    if (!ValidSlot(slot)) return;
    _EnterWrite();
    if (_WriteImage(slot, 0) && _WriteHeader(slot, 0)) profiles[slot].bIsDirty = 0;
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
