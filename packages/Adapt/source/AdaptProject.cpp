// The UI project file: the record is decoded once into native arrays (names
// copied, every offset, count and index checked against the block), then
// movies are found by the hash of their path's tail and opened through their
// group files with counted references.
#include <cstdio>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptRenderUnit.h"
#include "BigEndian.h"
#include "Kyt/KytCharacter.h"
#include "Mem.h"
#include "Resource.h"

namespace {

// Shared by the project file and its group files, which are opened the same way.
constexpr s32 kFileFlags = 44;

// Asks the game's interface at each call instead of caching the id, and falls back to a fixed one
// while no instance or interface exists.
u32 MainHeap() {
    Adapt* a = Adapt::s_pInstance;
    return a && a->GetInterface() ? a->GetInterface()->m_MainResHeapID : 0x40000000;
}
u32 AuxHeap() {
    Adapt* a = Adapt::s_pInstance;
    return a && a->GetInterface() ? a->GetInterface()->m_AuxResHeapID : 0x40000000;
}

void Dec(u16* p) {
    // Stops at 0, since a u16 taken below it would wrap to 65535 and keep a file open.
    if (*p) --*p;
}

// Length of the text at offset o of the block, or -1 when it does not end
// inside it.
s32 TextLength(const u8* p, u32 size, u32 o) {
    // Must come first: with o beyond size, size - o would wrap to a huge length and the search
    // would leave the block.
    if (o >= size) return -1;
    const void* z = std::memchr(p + o, 0, size - o);
    return z ? s32(static_cast<const u8*>(z) - (p + o)) : -1;
}

// Decodes a stored project record; null (with the reason) when it is bad.
AdaptProjFileT* Decode(const u8* p, u32 size, const char** pWhy) {
    // The counts and offsets below lie in the header, so its presence is checked before any of
    // them is read.
    if (size < kAdaptProjHeaderSize) {
        *pWhy = "shorter than its header";
        return nullptr;
    }
    const u32 nGroups = BEGet16(p), nMovies = BEGet16(p + 2);
    const u32 oGroups = BEGet32(p + 4), oMovies = BEGet32(p + 8);
    // The sums are made in 64 bits so that a large offset cannot wrap. Offset 0xFFFFFFF0 plus 0x20
    // bytes is 0x100000010 and fails, where a 32-bit sum would be 0x10 and pass.
    if (u64(oGroups) + u64(nGroups) * kAdaptProjGroupSize > size ||
        u64(oMovies) + u64(nMovies) * kAdaptProjMovieSize > size) {
        *pWhy = "its arrays end outside the record";
        return nullptr;
    }
    // This first pass checks the group names and adds up their lengths with terminators, so that
    // one allocation can hold everything.
    u64 names = 0;
    for (u32 i = 0; i < nGroups; ++i) {
        s32 n = TextLength(p, size, BEGet32(p + oGroups + i * kAdaptProjGroupSize));
        if (n < 0) {
            *pWhy = "a group name ends outside the record";
            return nullptr;
        }
        names += u64(n) + 1;
    }
    for (u32 i = 0; i < nMovies; ++i) {
        // With this check made once, the other methods can index aGroups by a movie's uGroupIdx
        // without testing it again.
        if (BEGet16(p + oMovies + i * kAdaptProjMovieSize + 12) >= nGroups) {
            *pWhy = "a movie names a group that does not exist";
            return nullptr;
        }
    }
    // One block holds the file struct, the groups, the movies and then the name text, so a single
    // MemFree releases it all. The text goes last because characters need no alignment.
    const u32 bytes = u32(sizeof(AdaptProjFileT) + nGroups * sizeof(AdaptProjGroupT) +
                          nMovies * sizeof(AdaptProjMovieT) + names);
    u8* block = static_cast<u8*>(MemAllocMem(bytes, 0, 0));
    if (!block) {
        *pWhy = "out of memory";
        return nullptr;
    }
    auto* f = reinterpret_cast<AdaptProjFileT*>(block);
    f->uNumGroups = u16(nGroups);
    f->uNumMovies = u16(nMovies);
    f->aGroups = reinterpret_cast<AdaptProjGroupT*>(block + sizeof(AdaptProjFileT));
    f->aMovies = reinterpret_cast<AdaptProjMovieT*>(f->aGroups + nGroups);
    char* text = reinterpret_cast<char*>(f->aMovies + nMovies);
    for (u32 i = 0; i < nGroups; ++i) {
        const u8* g = p + oGroups + i * kAdaptProjGroupSize;
        const char* name = reinterpret_cast<const char*>(p + BEGet32(g));
        // The first pass found a terminator inside the record for this name, so strlen stays
        // within it.
        const size_t n = std::strlen(name) + 1;
        std::memcpy(text, name, n);
        f->aGroups[i] = {text, BEGet16(g + 4), BEGet16(g + 6), nullptr};
        text += n;
    }
    for (u32 i = 0; i < nMovies; ++i) {
        const u8* m = p + oMovies + i * kAdaptProjMovieSize;
        // The trailing null is the movie's file handle: nothing is open until LoadMovie asks for
        // it.
        f->aMovies[i] = {BEGet32(m),      BEGet32(m + 4),  BEGet32(m + 8),  BEGet16(m + 12),
                         BEGet16(m + 14), BEGet16(m + 16), BEGet16(m + 18), nullptr};
    }
    return f;
}

// A movie's resource file as the runtime would take it: its image and
// constant file decode, its asset table is whole and every asset loads.
// False with the reason in szWhy.
bool MovieLoads(void* movie, char* szWhy, size_t nWhy) {
    const u32 nRes = ResGetNumResources(movie);
    // Resource 0 is the image, 1 the constant file, 2 the asset table, and asset i is resource i +
    // 3.
    if (nRes < 3) {
        std::snprintf(szWhy, nWhy, "it has %u resources, not the three it needs", nRes);
        return false;
    }
    const u32 heap = MainHeap();
    bool ok = false;
    void* image = ResLoad(movie, 0, heap);
    void* constants = ResLoad(movie, 1, heap);
    const u8* table = static_cast<const u8*>(ResLoad(movie, 2, heap));
    const u32 size = table ? ResGetSize(movie, 2) : 0;
    // The table is a four-byte count followed by eight bytes per asset. A count of 2 therefore
    // needs 20 bytes of table and 5 resources in the file. A table too short for its count leaves
    // n at 0 and is refused by the size test below.
    const s32 n = size >= 4 ? s32(BEGet32(table)) : 0;
    KytResolveError err;
    if (!image || !constants || !table) {
        std::snprintf(szWhy, nWhy, "its %s cannot be read",
                      !image       ? "image"
                      : !constants ? "constant file"
                                   : "asset table");
    } else if (size < 4 || n < 0 || u64(n) * 8 + 4 > size || u64(n) + 3 > nRes) {
        std::snprintf(szWhy, nWhy, "bad asset table");
    } else if (!KytCharacterAnimation::Check(image, ResGetSize(movie, 0), constants, ResGetSize(movie, 1),
                                             &err)) {
        std::snprintf(szWhy, nWhy, "%s", err.szWhy);
    } else {
        ok = true;
        // Each asset is unloaded before the next is loaded, so the check holds one at a time. The
        // loop ends at the first that fails, which keeps its message in szWhy.
        for (s32 i = 0; i < n && ok; ++i) {
            ok = ResLoad(movie, i + 3, heap) != nullptr;
            if (!ok) std::snprintf(szWhy, nWhy, "asset %u cannot be read", BEGet32(table + 4 + i * 8));
            ResUnLoad(movie, i + 3);
        }
    }
    // Reached by good and bad movies alike, so the image, constants and table loaded above do not
    // stay behind.
    ResUnLoadAll(movie);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Project

bool AdaptProject::Open(const char* szPath, u32 uHeap) {
    // Releases the previous project's movies and groups first, and leaves m_pProjFile null so that
    // the tests at the end speak of this attempt.
    Close();
    void* file = ResOpenDevice(szPath, kFileFlags);
    if (!file) {
        std::printf("Adapt: project %s cannot be opened\n", szPath);
        return false;
    }
    const u32 size = ResGetNumResources(file) ? ResGetSize(file, 0) : 0;
    void* buf = size ? MemHAllocMem(uHeap, size, 0, 0) : nullptr;
    // This reason stands for failures before decoding; Decode replaces it with its own when it
    // rejects the record.
    const char* why = "its record cannot be read";
    if (buf && ResLoadToBuffer(file, 0, buf)) m_pProjFile = Decode(static_cast<const u8*>(buf), size, &why);
    // Decode has copied what it needs, names included, so the raw record and its file can go at
    // once.
    MemFree(buf);
    ResClose(file);
    if (!m_pProjFile) std::printf("Adapt: project %s: %s\n", szPath, why);
    if (m_pProjFile) std::snprintf(m_szPath, sizeof m_szPath, "%s", szPath);
    return m_pProjFile != nullptr;
}

void AdaptProject::Close() {
    if (!m_pProjFile) return;
    // The open handles are kept in the project block, so they must be closed before the block is
    // freed.
    UnloadAllResources();
    MemFree(m_pProjFile);
    m_pProjFile = nullptr;
    m_szPath[0] = 0;
}

// The caller owns the returned handle. LoadMovie stores it in the group, while MoviesOpen may
// close it again after its check.
void* AdaptProject::OpenGroup(const AdaptProjGroupT& g) const {
    void* file = ResOpenDevice(g.strFileName, kFileFlags);
    if (!file) std::printf("%s: names group %s, which cannot be opened\n", m_szPath, g.strFileName);
    return file;
}

// groupFile must be the open file of the group that m belongs to, because uResourceIdx is an index
// into that file.
void* AdaptProject::OpenMovie(const AdaptProjMovieT& m, void* groupFile) const {
    const char* group = m_pProjFile->aGroups[m.uGroupIdx].strFileName;
    const u32 n = ResGetNumResources(groupFile);
    if (m.uResourceIdx >= n) {
        std::printf("%s: names movie %u of group %s, which holds %u\n", m_szPath, u32(m.uResourceIdx), group,
                    n);
        return nullptr;
    }
    void* movie = ResOpenRam(groupFile, m.uResourceIdx, MainHeap(), AuxHeap());
    if (!movie) std::printf("Adapt: group %s: movie %u cannot be opened\n", group, u32(m.uResourceIdx));
    return movie;
}

// Walks back from the end to find a tail of at most two folders and the name. For "a/b/c/d" the
// third separator from the end stops the walk, so "b/c/d" is hashed with 2 folders. The folder
// count tells FindMovie which stored key to compare.
u32 AdaptProject::HashMovieName(const char* szPath, u8* pFolders) {
    const u32 len = u32(std::strlen(szPath));
    u32 start = 0;
    int budget = 3;
    for (u32 i = len; i-- > 0;) {
        const char c = szPath[i];
        if (c == '.') {
            // Skips the dot and the character after it: "../ui/menu" stops at the second dot and
            // hashes "ui/menu". A dot too near the end leaves an empty tail.
            start = i + 2 < len ? i + 2 : len;
            break;
        }
        if (c == '\\' || c == '/') {
            if (budget == 1) {
                start = i + 1;
                break;
            }
            --budget;
        }
    }
    // The folders are the separators inside the hashed tail: a leading "./"
    // or "../" spends none.
    u8 folders = 0;
    // 32-bit FNV-1, which multiplies before the xor. The result is compared with keys stored in
    // the project, so the constants, this order and the folding below must not change.
    // Lower-casing and turning '/' into '\\' make "UI/Menu" and "ui\\menu" hash alike.
    u32 h = 0x811C9DC5u;
    for (u32 i = start; i < len; ++i) {
        u8 c = u8(szPath[i]);
        if (c >= 'A' && c <= 'Z') c = u8(c + 32);
        if (c == '/') c = '\\';
        if (c == '\\') ++folders;
        h = (h * 16777619u) ^ c;
    }
    if (pFolders) *pFolders = folders;
    return h;
}

// The folder count selects the key: the name alone, with its parent, or with two parents.
// HashMovieName gives no more than 2. If several movies share a key, the first in the array wins.
AdaptProjMovieT* AdaptProject::FindMovie(u32 uKey, u8 uFolders) {
    if (!m_pProjFile || uFolders > 2) return nullptr;
    for (u32 i = 0; i < m_pProjFile->uNumMovies; ++i) {
        AdaptProjMovieT& m = m_pProjFile->aMovies[i];
        const u32 k = uFolders == 0   ? m.uKeyMovie
                      : uFolders == 1 ? m.uKeyParentMovie
                                      : m.uKeyParentParentMovie;
        if (k == uKey) return &m;
    }
    return nullptr;
}

void* AdaptProject::LoadMovie(const char* szPath, u32* pSize) {
    if (pSize) *pSize = 0;
    u8 folders = 0;
    const u32 key = HashMovieName(szPath, &folders);
    AdaptProjMovieT* m = FindMovie(key, folders);
    if (!m) return nullptr;
    AdaptProjGroupT& g = m_pProjFile->aGroups[m->uGroupIdx];
    bool opened = false;
    if (!g.resFile) {
        g.resFile = OpenGroup(g);
        if (!g.resFile) return nullptr;
        // The open itself holds one reference, apart from those of the movies. From a count of 0,
        // the first load leaves the group at 2, and releasing that movie brings it to 1, where
        // CloseGroupIfUnused closes it.
        ++g.uRefCount;
        opened = true;
    }
    // Only the first reference opens the movie; later loads share the same handle.
    if (m->uRefCount == 0) {
        m->pMovieResFile = OpenMovie(*m, g.resFile);
        if (!m->pMovieResFile) {
            // Undoes the group open only if this call made it; a group opened earlier keeps its
            // reference.
            if (opened) {
                Dec(&g.uRefCount);
                CloseGroupIfUnused(&g);
            }
            return nullptr;
        }
    }
    ++m->uRefCount;
    ++g.uRefCount;
    if (pSize) *pSize = ResGetSize(g.resFile, m->uResourceIdx);
    return m->pMovieResFile;
}

// A trial run over the whole project: each movie not already open is opened, checked and closed
// again. No reference counts change, and the first failure ends it.
bool AdaptProject::MoviesOpen() {
    if (!m_pProjFile) return false;
    for (u32 gi = 0; gi < m_pProjFile->uNumGroups; ++gi) {
        const AdaptProjGroupT& g = m_pProjFile->aGroups[gi];
        // Uses the group's open file if there is one. Otherwise a temporary handle is opened,
        // which the comparison with g.resFile below recognises and closes.
        void* file = g.resFile ? g.resFile : OpenGroup(g);
        if (!file) return false;
        bool ok = true;
        for (u32 i = 0; i < m_pProjFile->uNumMovies && ok; ++i) {
            const AdaptProjMovieT& m = m_pProjFile->aMovies[i];
            if (m.uGroupIdx != gi || m.pMovieResFile) continue;
            void* movie = OpenMovie(m, file);
            if (!movie) {
                ok = false;
                break;
            }
            char why[160];
            if (!MovieLoads(movie, why, sizeof why)) {
                std::printf("Adapt: group %s: movie %u does not load: %s\n", g.strFileName,
                            u32(m.uResourceIdx), why);
                ok = false;
            }
            ResUnLoadAll(movie);
            ResClose(movie);
        }
        if (file != g.resFile) ResClose(file);
        if (!ok) return false;
    }
    return true;
}

// A group whose only reference left is its open is closed.
void AdaptProject::CloseGroupIfUnused(AdaptProjGroupT* g) {
    // One reference is the open's own, so movies still hold the group only when the count is above
    // 1.
    if (g->uRefCount > 1 || !g->resFile) return;
    g->uRefCount = 0;
    ResClose(g->resFile);
    g->resFile = nullptr;
}

// One reference of a movie and of its group.
void AdaptProject::ReleaseMovie(AdaptProjMovieT* m) {
    // An extra release must do nothing, or it would take a group reference that belongs to another
    // movie.
    if (m->uRefCount == 0) return;
    AdaptProjGroupT& g = m_pProjFile->aGroups[m->uGroupIdx];
    Dec(&g.uRefCount);
    if (--m->uRefCount == 0 && m->pMovieResFile) {
        // The movie was opened out of the group file, so it is closed before the group gets its
        // chance to close.
        ResUnLoadAll(m->pMovieResFile);
        ResClose(m->pMovieResFile);
        m->pMovieResFile = nullptr;
    }
    CloseGroupIfUnused(&g);
}

void AdaptProject::UnloadMovie(u32 uKey, u8* pFolders) {
    // A null pFolders means a key made from the name alone. An unknown key is ignored.
    if (AdaptProjMovieT* m = FindMovie(uKey, pFolders ? *pFolders : 0)) ReleaseMovie(m);
}

void AdaptProject::ReleasePreloads() {
    if (!m_pProjFile) return;
    auto releasePreload = [&](AdaptProjMovieT* m) {
        if (!m) return;
        // A preload is counted twice, as a preload and as an ordinary reference, so both are given
        // back together.
        Dec(&m->uPreloadCount);
        ReleaseMovie(m);
    };
    for (u32 gi = 0; gi < m_pProjFile->uNumGroups; ++gi) {
        AdaptProjGroupT& g = m_pProjFile->aGroups[gi];
        // Each round gives back one preload of the group, which stands for one reference on each
        // of its movies. The group's count drops every round, so the loop ends even for a group
        // without movies.
        while (g.uPreloadCount) {
            for (u32 i = 0; i < m_pProjFile->uNumMovies; ++i)
                if (m_pProjFile->aMovies[i].uGroupIdx == gi)
                    releasePreload(FindMovie(m_pProjFile->aMovies[i].uKeyParentParentMovie, 2));
            Dec(&g.uPreloadCount);
            CloseGroupIfUnused(&g);
        }
    }
    for (u32 i = 0; i < m_pProjFile->uNumMovies; ++i) {
        AdaptProjMovieT& m = m_pProjFile->aMovies[i];
        while (m.uPreloadCount) {
            // The lookup returns the first movie with this key, which may be an earlier entry than
            // m. If it is m itself, its count has already dropped in releasePreload and must not
            // drop twice.
            AdaptProjMovieT* f = FindMovie(m.uKeyParentParentMovie, 2);
            releasePreload(f);
            // A stored preload count of a movie never loaded still ends.
            if (f != &m) Dec(&m.uPreloadCount);
        }
    }
}

void AdaptProject::UnloadAllResources() {
    if (!m_pProjFile) return;
    for (u32 i = 0; i < m_pProjFile->uNumMovies; ++i) {
        AdaptProjMovieT& m = m_pProjFile->aMovies[i];
        if (m.uRefCount) {
            // Forcing the count to 1 makes the single release below close the movie, however many
            // users it had.
            m.uRefCount = 1;
            ReleaseMovie(&m);
        }
        m.uPreloadCount = 0;
    }
    for (u32 i = 0; i < m_pProjFile->uNumGroups; ++i) {
        AdaptProjGroupT& g = m_pProjFile->aGroups[i];
        // Forced releases can leave surplus group references. A movie loaded three times puts its
        // group at 4, one release leaves 3, and the group stays open until it is closed here
        // regardless of its count.
        if (g.uRefCount || g.resFile) {
            g.uRefCount = 0;
            if (g.resFile) ResClose(g.resFile);
            g.resFile = nullptr;
        }
        g.uPreloadCount = 0;
    }
}

// ---------------------------------------------------------------------------
// Movies

AdaptAnimation::AdaptAnimation(const char* szPath) {
    std::memset(m_strBaseName, 0, sizeof m_strBaseName);
    // The buffer was zeroed and its last byte is not written, so a long path is cut but still
    // terminated.
    std::strncpy(m_strBaseName, szPath, sizeof m_strBaseName - 1);
    Adapt* a = Adapt::s_pInstance;
    AdaptProject* proj = a ? a->GetInstanceProject() : nullptr;
    m_resFile = proj ? proj->LoadMovie(szPath, nullptr) : nullptr;
    // The key and folder count are kept because the destructor needs them to give the movie back
    // through UnloadMovie.
    m_MovieId = AdaptProject::HashMovieName(szPath, &m_uNumFolders);
    if (!m_resFile) return;
    // Set only after a successful load, so the destructor does not release a reference that was
    // not taken. The early returns below keep it set, as the reference is held by then.
    m_bInProject = true;
    const u32 heap = MainHeap();
    const u32 nRes = ResGetNumResources(m_resFile);
    if (nRes < 3) {
        std::printf("Adapt: movie %s has %u resources, not the three it needs\n", szPath, nRes);
        return;
    }
    m_pMovieData = ResLoad(m_resFile, 0, heap);
    m_uMovieSize = m_pMovieData ? ResGetSize(m_resFile, 0) : 0;
    m_pConstData = ResLoad(m_resFile, 1, heap);
    m_uConstSize = m_pConstData ? ResGetSize(m_resFile, 1) : 0;
    const u8* table = static_cast<const u8*>(ResLoad(m_resFile, 2, heap));
    const u32 size = table ? ResGetSize(m_resFile, 2) : 0;
    const s32 n = size >= 4 ? s32(BEGet32(table)) : 0;
    // The bounds are the same as in MovieLoads: the entries must fit in the table and each must
    // have a resource behind it.
    if (size < 4 || n < 0 || u64(n) * 8 + 4 > size || u64(n) + 3 > nRes) {
        std::printf("Adapt: movie %s: bad asset table\n", szPath);
        return;
    }
    if (n == 0) return;
    m_pAssets = static_cast<AssetLookup*>(MemAllocMem(u32(n) * sizeof(AssetLookup), 0, 0));
    if (!m_pAssets) return;
    // Set only once the array exists, so the loops over the assets cannot run on a null pointer.
    m_iNumAssets = n;
    for (s32 i = 0; i < n; ++i)
        m_pAssets[i] = {BEGet32(table + 4 + i * 8), AssetType(BEGet32(table + 8 + i * 8)), nullptr};
}

AdaptAnimation::~AdaptAnimation() {
    // Resources are unloaded while the file is still open; the steps below may close it.
    if (m_pMovieData) ResUnLoad(m_resFile, 0);
    if (m_pConstData) ResUnLoad(m_resFile, 1);
    MemFree(m_pAssets);
    // With this flag the file is closed directly. Otherwise the project decides, since other
    // animations may share the same movie.
    if (m_uFlags & 1) {
        if (m_resFile) ResClose(m_resFile);
    } else if (m_bInProject) {
        Adapt* a = Adapt::s_pInstance;
        if (a && a->GetInstanceProject()) a->GetInstanceProject()->UnloadMovie(m_MovieId, &m_uNumFolders);
    }
}

void AdaptAnimation::FreeConstData() {
    if (!m_pConstData) return;
    ResUnLoad(m_resFile, 1);
    // The null keeps a second call, and the destructor, from unloading resource 1 again.
    m_pConstData = nullptr;
}

bool AdaptAnimation::HasAsset(s32 iID, AssetType eType) const {
    for (s32 i = 0; i < m_iNumAssets; ++i)
        if (m_pAssets[i].m_uID == u32(iID)) return m_pAssets[i].m_eType == eType;
    return false;
}

AdaptAsset* AdaptAnimation::LoadAsset(s32 iID, void* pData, void* pUserData) {
    s32 i = 0;
    while (i < m_iNumAssets && m_pAssets[i].m_uID != u32(iID))
        ++i;
    if (i >= m_iNumAssets) return nullptr;
    AssetLookup& e = m_pAssets[i];
    u32 size = ResGetSize(m_resFile, i + 3);
    // The caller's data replaces the stored resource, but size still comes from the file, so the
    // data passed in must be at least that long.
    if (!pData) pData = ResLoad(m_resFile, i + 3, MainHeap());
    switch (e.m_eType) {
    case ASSET_TYPE_TEXTURE:
        e.m_pAsset = new AdaptTextureConsole(iID, pData, size, pUserData);
        break;
    case ASSET_TYPE_SOUND:
        // A sound is given the file and resource index instead of the loaded data.
        e.m_pAsset = new AdaptSound(m_resFile, i + 3);
        break;
    case ASSET_TYPE_RENDER_UNIT:
        e.m_pAsset = new AdaptRenderUnitConsole(iID, pData, pData ? size : 0);
        break;
    default:
        return nullptr;
    }
    return e.m_pAsset;
}

void AdaptAnimation::BindTexture(AdaptTexture* pTexture, s32 iTexID) {
    if (!pTexture) return;
    pTexture->BindTexture();
    // Only render units loaded so far are reached; one loaded later does not get this texture from
    // this call.
    for (s32 i = 0; i < m_iNumAssets; ++i)
        if (m_pAssets[i].m_eType == ASSET_TYPE_RENDER_UNIT && m_pAssets[i].m_pAsset)
            static_cast<AdaptRenderUnit*>(m_pAssets[i].m_pAsset)->BindTexture(pTexture, iTexID);
}
