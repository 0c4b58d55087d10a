// Movie files, the loader that asks the host for them and decodes them, and
// the linker that puts a linked movie into the level or clip waiting for it.
#pragma once

#include "types.h"
#include "Kyt/KytSharedPtr.h"
#include "Kyt/ZoString.h"

class KytCIH;
struct KytCharacter;
struct KytLoaderNode;

// File names match whatever the letter case and slash direction.
bool KytFileNameCompare(const char* str1, const char* str2);

struct KytFile : KytSharedPtrRefCount {
    enum State {
        Invalid = 0,
        Queued = 1,
        WaitingForData = 2,
        WaitingForImports = 3,
        Resolved = 4,
        Zombie = 5
    };

    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    bool isFileImported(const KytSharedPtr<KytFile>& f) const;

    ZoStringC mName;
    State mState = Queued;
    void* mKytData = nullptr;
    u32 mnDataSize = 0;
    KytCharacter* mCharacter = nullptr;
    void* mUserData = nullptr;
    KytLoaderNode* mpNode = nullptr;
    bool mbCancelling = false; // on the path of CancelPreloadedAnimation
};

void KytSharedPtrDelete(KytFile* pFile);

struct KytLoaderNode {
    KytFile* pFile;
    KytLoaderNode* pNext;
};

class KytLoader {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    KytLoader() = default;
    ~KytLoader();

    KytSharedPtr<KytFile> Load(const ZoStringC& sFilename);
    KytSharedPtr<KytFile> findFile(const ZoStringC& sFilename);
    KytSharedPtr<KytFile> IsLoaded(const ZoStringC& sFilename);
    bool AllImportsAvailable(const KytSharedPtr<KytFile>& f);
    void Update();
    // The host's delivery: decodes and checks the blocks; a refused file
    // goes to Invalid and its blocks go straight back.
    void CompleteLoad(KytSharedPtr<KytFile> f, void* pData, u32 nDataSize, void* pConstTable, u32 nConstSize,
                      void* pUserData);
    void notify(KytSharedPtr<KytFile> f);
    void CancelPreloadedAnimation(const ZoStringC& sName);

    // Unlinks a freed file's node.
    void RemoveNode(KytFile* pFile);

    KytLoaderNode* mFiles = nullptr;
};

struct KytLinkerThingy : KytSharedPtrRefCount {
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    KytSharedPtr<KytFile> mFile;
    KytCIH* pTarget = nullptr;
    bool mAttachedToMovie = false;
};

void KytSharedPtrDelete(KytLinkerThingy* pThingy);

struct KytLinkerNode {
    KytSharedPtr<KytLinkerThingy> thingy;
    KytLinkerNode* pNext;
};

class KytLinker {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    KytLinker() = default;
    ~KytLinker();

    void Load(const ZoStringC& sFilename, ZoStringC sTarget);
    void Update();
    void Notify(KytSharedPtr<KytFile> f);
    void CancelLoad(KytCIH* pCIH);
    int isFileImported(const KytSharedPtr<KytFile>& f);
    KytLinkerThingy* findThingy(KytCIH* pCIH);

    KytLinkerNode* mThingys = nullptr;
    // Files that reached Resolved since the last update.
    KytSharedPtr<KytFile>* mLoadedFilesWaitingForLink = mInline;
    s32 mnWaiting = 0;
    s32 mnWaitingCapacity = 2;
    KytSharedPtr<KytFile> mInline[2];

  private:
    void RemoveThingy(KytLinkerNode* pNode);
};

void GlobalNotificationFunction(KytSharedPtr<KytFile> f);
