// The UI project file and movie assets. "UI_PROJ2.DAT" says which group
// resource file holds which movie; a movie's own resource file holds its
// image, constant file, asset table and one resource per asset. Image
// library slots are a second source of textures for swappable images.
#pragma once

#include "os.h"
#include "types.h"

// Stored layout of the project record (big-endian, offsets from its start).
constexpr u32 kAdaptProjHeaderSize = 12;
constexpr u32 kAdaptProjGroupSize = 12;
constexpr u32 kAdaptProjMovieSize = 24;

enum AssetType : u32 { ASSET_TYPE_RENDER_UNIT = 0, ASSET_TYPE_TEXTURE = 1, ASSET_TYPE_SOUND = 2 };

class AdaptAsset {
  public:
    AdaptAsset(AssetType eType, s32 iID) : m_eType(eType), m_iID(iID) {}
    virtual ~AdaptAsset() = default;
    AssetType m_eType;
    s32 m_iID;
};

struct AssetLookup {
    u32 m_uID;
    AssetType m_eType;
    AdaptAsset* m_pAsset;
};

// The project record decoded once: names copied, counts and handles native.
struct AdaptProjGroupT {
    char* strFileName;
    u16 uRefCount;
    u16 uPreloadCount;
    void* resFile;
};
struct AdaptProjMovieT {
    u32 uKeyMovie;
    u32 uKeyParentMovie;
    u32 uKeyParentParentMovie;
    u16 uGroupIdx;
    u16 uResourceIdx;
    u16 uRefCount;
    u16 uPreloadCount;
    void* pMovieResFile;
};
struct AdaptProjFileT {
    u16 uNumGroups;
    u16 uNumMovies;
    AdaptProjGroupT* aGroups;
    AdaptProjMovieT* aMovies;
};

class AdaptProject {
  public:
    ~AdaptProject() { Close(); }
    // False (with a print) when the file is missing or its record is bad;
    // nothing is then loaded.
    bool Open(const char* szPath, u32 uHeap);
    void Close();
    bool IsOpen() const { return m_pProjFile != nullptr; }
    const AdaptProjFileT* File() const { return m_pProjFile; }
    // The file the open project was read from ("" when none is open).
    const char* Path() const { return m_szPath; }

    // FNV-1 of the path's last name and at most two folders, lower case with
    // '/' read as a backslash; *pFolders gets the separators hashed.
    static u32 HashMovieName(const char* szPath, u8* pFolders);
    AdaptProjMovieT* FindMovie(u32 uKey, u8 uFolders);
    // The movie's resource file (opened in memory), or null; *pSize its size.
    void* LoadMovie(const char* szPath, u32* pSize);
    // Opens every movie from its group once and closes it again: false, with
    // a print naming the group file, when a group or a movie in it does not
    // open. Movies already open are left as they are.
    bool MoviesOpen();
    void UnloadMovie(u32 uKey, u8* pFolders);
    void ReleasePreloads();
    void UnloadAllResources();

  private:
    void ReleaseMovie(AdaptProjMovieT* m);
    void CloseGroupIfUnused(AdaptProjGroupT* g);
    // The group's file opened, or null with a print naming the project that
    // names it: a name the disc lacks is the project's damage.
    void* OpenGroup(const AdaptProjGroupT& g) const;
    // The movie opened in memory from its group's open file, or null with a
    // print: a resource the group lacks is named as the project's damage.
    void* OpenMovie(const AdaptProjMovieT& m, void* groupFile) const;
    AdaptProjFileT* m_pProjFile = nullptr;
    char m_szPath[64] = {};
};

// One loaded movie. The name comes first, so the record is also the name.
class AdaptAnimation {
  public:
    explicit AdaptAnimation(const char* szPath);
    ~AdaptAnimation();
    void* GetMovieData() const { return m_pMovieData; }
    void* GetConstData() const { return m_pConstData; }
    u32 GetMovieSize() const { return m_uMovieSize; }
    u32 GetConstSize() const { return m_uConstSize; }
    void FreeConstData();
    // The asset of the table entry with this id, made on first request; null
    // for an id not in the table or data that does not load.
    class AdaptAsset* LoadAsset(s32 iID, void* pData, void* pUserData);
    // Whether the table's entry with this id holds this kind of asset: the
    // runtime asks for a texture, sound or render unit by an id the movie
    // names, and an entry of another kind must not be handed back as one.
    bool HasAsset(s32 iID, AssetType eType) const;
    void BindTexture(class AdaptTexture* pTexture, s32 iTexID);

    char m_strBaseName[25];
    void* m_resFile = nullptr;
    s32 m_iNumAssets = 0;
    u32 m_uFlags = 0;
    u32 m_MovieId = 0;
    u8 m_uNumFolders = 0;
    AssetLookup* m_pAssets = nullptr;
    void* m_pMovieData = nullptr;
    void* m_pConstData = nullptr;
    void* m_pUserData = nullptr;

  private:
    bool m_bInProject = false;
    u32 m_uMovieSize = 0;
    u32 m_uConstSize = 0;
};

enum AdaptLibraryTypeE : s32 {
    ADAPT_LIBTYPE_INVALID = -1,
    ADAPT_LIBTYPE_PREOPEN = 0,
    ADAPT_LIBTYPE_PRELOAD = 1,
    ADAPT_LIBTYPE_ASYNC = 2
};

class AdaptTexture;

// One image library slot: a resource file of texture-material resources.
class AdaptLibraryC {
  public:
    struct _ItemDataT {
        u16 uRefCount;
        AdaptTexture* pData;
        // An asynchronous load's buffer, stored by the disc thread and made
        // into a texture by the main thread at the next Get.
        void* pPending;
    };
    AdaptLibraryC();
    ~AdaptLibraryC();
    void Set(u16 uNumber, const char* szName, AdaptLibraryTypeE eType);
    void Load(u16 uItem);
    void Unload(u16 uItem);
    AdaptTexture* Get(u16 uItem);
    u32 NumItems() const { return m_uNumItems; }
    static void AsyncLoadCallback(void* pResFile, s32 index, void* pData, u32 error, void* pUserData);

    u32 m_uID = 0xFFFFFFFF;
    _ItemDataT* m_pItemData = nullptr;
    void* m_ResourceFile = nullptr;
    AdaptLibraryTypeE m_eType = ADAPT_LIBTYPE_INVALID;

  private:
    void MakeTexture(u16 uItem, void* pData, u32 uSize);
    u32 m_uNumItems = 0;
    OSMutex m_Lock = {};
};
