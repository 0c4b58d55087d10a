// Save profiles: four player profiles on the flash storage, each a database
// image "Profile%d.db" and a 20-byte header "Profile%d.hdr", and the save
// banner. Creates, selects, updates and deletes them, checks that a save is
// whole, and stops the game on the storage error screen when the storage
// reports damage or an unclassified fault.
#pragma once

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

class ProfileManager {
  public:
    ProfileManager();
    virtual ~ProfileManager();

    static ProfileManager* GetInstance();
    static ProfileManager* sInstance;

    void Init();
    void SetPort(MemCPortE port);
    void Shutdown();

    // 1 no save, 0 a whole save, -1 an inconsistent one.
    s32 CheckSaveData();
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
    static bool ValidSlot(s32 slot) { return slot >= 0 && slot < PROFILE_COUNT; }
    s32 _Wait();
    s32 _Read(const char* name, void* buf, s32 len);
    u8 _WriteImage(s32 slot, u8 bCreate);
    u8 _WriteHeader(s32 slot, u8 bCreate);
    u8 _CheckSpace(s32 bit);
    void _EnterWrite();
    void _LeaveWrite();

    s32 iActiveProfile;
    MemCPortE eActivePort;
    u8 bIsSavingEnabled;
    u8 bOldReset;
    u8 bOldHomeMenu;
    PlayerProfile profiles[PROFILE_COUNT];
};

extern ProfileManager ProfileMan;
