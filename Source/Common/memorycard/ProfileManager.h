// Save profiles: four player profiles on the flash storage, each a database
// image "Profile%d.db" and a 20-byte header "Profile%d.hdr", and the save
// banner. Creates, selects, updates and deletes them, checks that a save is
// whole, and stops the game on the storage error screen when the storage
// reports damage, an unclassified fault or no space. A damaged profile is
// refused alone: its files are kept aside as "<name>.damaged" before its
// slot is written anew, and every whole profile stays as it was.
#pragma once

#include "db/dbuserfile.h"
#include "memorycard/memorycard.h"
#include "types.h"

struct PlayerProfile {
    s32 bIsDirty;
    s32 bExists;
    s32 iNumTrophies;
    s32 iDefaultDriver;
    s32 iDefaultTeammate;
};

constexpr u32 PROFILE_HEADER_SIZE = 20;
constexpr s32 PROFILE_COUNT = 4;
// Room for the line of a refused profile ("Profile N: " and a message body).
constexpr u32 PROFILE_DAMAGE_TEXT = 320;

class ProfileManager {
  public:
    ProfileManager();
    virtual ~ProfileManager();

    static ProfileManager* GetInstance();
    static ProfileManager* sInstance;

    void Init();
    void SetPort(MemCPortE port);
    void Shutdown();

    // 1 no save, 0 a whole save, -1 an inconsistent one; notes which slots
    // are damaged (wrong sizes, a file missing beside its pair, header values
    // out of range, an image that does not load, a header that says the slot
    // is empty beside an image that is not an empty slot's) and whether the
    // banner is whole.
    s32 CheckSaveData();
    // After a check answered -1: every slot that is not whole is kept aside
    // and written anew as an empty slot, and the banner written when it is
    // not whole; whole slots are not touched.
    void RepairSaveData();
    // Whether the last check, header read or load refused the slot.
    u8 IsProfileDamaged(s32 slot);
    // The line the player is shown for a refused slot.
    void FormatDamage(s32 slot, char* out, u32 len);
    // Whether a storage fault ended the game on the error screen; no storage
    // operation runs after that.
    u8 HasStorageFailed() { return bStorageFailed; }
    void CreateNewSaveData();
    void DeleteSaveData();
    void RefreshHeadersFromSave();
    void CreateProfile(s32 slot);
    void DeleteProfile(s32 slot);
    void SelectProfile(s32 slot);
    void UpdateProfileFiles(s32 slot);

    u8 ProfileIsDirty(s32 slot);
    s32 GetActiveProfile();
    u8 DoesProfileExist(s32 slot);
    s32 GetProfileDriver(s32 slot);
    s32 GetProfileTeammate(s32 slot);
    s32 GetProfileNumTrophies(s32 slot);
    void SetProfileDriver(s32 slot, s32 value);
    void SetProfileTeammate(s32 slot, s32 value);
    void SetProfileNumTrophies(s32 slot, s32 value);

    void EnableSaving();
    void DisableSaving();
    u8 IsSavingEnabled();

    u8 HasSufficientHomeSpaceForNewSave();
    u8 HasSufficientHomeInodesForNewSave();
    u8 HasSufficientUserSpaceForNewSave();
    u8 HasSufficientUserInodesForNewSave();
    u32 GetSizeOfSaveFile();

    // File steps: false when a step fails (the file then stays as it was).
    u8 ReadDataFromFile(char* name, void* buf, s32 len);
    u8 WriteDataToFile(char* name, void* buf, s32 len, u8 bCreate);
    u8 GetFileExistenceAndSize(char* name, u8* exists, s32* size);

    // The header as stored: five big-endian words.
    static void PackHeader(const PlayerProfile& p, u8 out[PROFILE_HEADER_SIZE]);
    static void UnpackHeader(const u8 in[PROFILE_HEADER_SIZE], PlayerProfile* p);

  private:
    // Refused: damaged, its files already kept aside.
    enum SlotStateE : u8 { SLOT_ABSENT, SLOT_WHOLE, SLOT_DAMAGED, SLOT_REFUSED };
    static bool ValidSlot(s32 slot) { return slot >= 0 && slot < PROFILE_COUNT; }
    s32 _Wait();
    s32 _Read(const char* name, void* buf, s32 len);
    u8 _WriteImage(s32 slot, u8 bCreate);
    u8 _WriteHeader(s32 slot, u8 bCreate);
    u8 _CheckSpace(s32 bit);
    void _EnterWrite();
    void _LeaveWrite();
    void _ShowStorageError(const char* const* lines);
    void _ShowNoSpace();
    static bool _ValidHeader(const PlayerProfile& p);
    SlotStateE _CheckSlot(s32 slot, s32 imageSize, DbUserFileShipped_t* shipped);
    u8 _ImageAgrees(s32 slot, u32 size, const PlayerProfile& header, DbUserFileShipped_t* shipped);
    u8 _SetAside(s32 slot);
    u8 _KeepAside(const char* file);
    u8 _RenewSlot(s32 slot);

    s32 iActiveProfile;
    MemCPortE eActivePort;
    u8 bIsSavingEnabled;
    u8 bOldReset;
    u8 bOldHomeMenu;
    PlayerProfile profiles[PROFILE_COUNT];
    SlotStateE slotState[PROFILE_COUNT];
    u8 bBannerWhole;
    u8 bStorageFailed;
};

extern ProfileManager ProfileMan;
