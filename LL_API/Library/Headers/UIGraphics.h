// Interface graphics: libraries of interface assets (textures, fonts,
// movies, raw data) kept in resource files, loaded and unloaded by (library,
// item) with reference counts, optionally through an asynchronous queue, and
// the objects made from them (texture nodes, font nodes).
#pragma once

#include "DS.h"
#include "Font.h"
#include "MovieRcmp.h"
#include "Tex.h"
#include "gx.h"
#include "types.h"

enum UIGLibraryTypeE : u32 {
    UIGLIBRARY_RAWDATA = 0x01,
    UIGLIBRARY_COLORSYTLES = 0x01,
    UIGLIBRARY_TEXTSYTLES = 0x01,
    UIGLIBRARY_FMV = 0x02,
    UIGLIBRARY_TEXTURE = 0x04,
    UIGLIBRARY_FONT = 0x08,
    UIGLIBRARY_ASYNC = 0x10,
    UIGLIBRARY_PREOPEN = 0x20,
    UIGLIBRARY_PRELOAD = 0x40,
    UIGLIBRARY_UNLOADCOPY = 0x80,
    UIGLIBRARY_HEAPTEXTURES = 0x100,
};
constexpr u32 UIGLIBRARY_RAMBASED = 0x80000000; // Name is a RamResRef
constexpr u32 UIGLIBRARY_NOSTACK = 0x40000000;  // not recorded on pStack

// Item flags.
constexpr u8 UIGITEM_UNLOAD_REQUESTED = 0x01;
constexpr u8 UIGITEM_LOADING = 0x02;

union UIGLibraryNameU {
    const char* pFilename;
    struct {
        u16 RamBasedIndex;
        u16 Item;
    } RamResRef;
};

struct UIGLibraryItem_t {
    u16 uRefs;
    volatile u8 uFlags; // the loading flag is cleared by the file system's callback
    s8 iPreLoadedRefs;
    void* pData;
};

struct UIGLibraryEntry_t {
    u32 HeapID;
    u32 AltHeapID;
    s32 VramHeapID;
    UIGLibraryNameU Name;
    u32 eType; // 0: unused entry
    void* ResFile;
    void* pData;
    u16 iRefs;
    s16 nItems;
    UIGLibraryItem_t* pItems;
};

struct UIGLibraryInfo_t {
    u32 HeapID; // heap of the item tables
    u16 uiMaxLibrary;
    u16 uiMaxRamBased;
    DSStackHdr_t* pStack;      // s32 library numbers, in opening order
    DSStackHdr_t* pAsyncStack; // UIGLibraryItem_t* of queued loads
    UIGLibraryEntry_t* pRamEntries;
    UIGLibraryEntry_t* pEntries;
};

enum UIGLibraryGlobalE { UIGLIBRARY_GLOBAL_0 = 0, UIGLIBRARY_GLOBAL_1 = 1 };

struct UIGFontNode_T {
    PrFont_t* Font;
    u32 bDirty;
};

struct LLUIGTexNode_t {
    GlibTexture_t Texture;
    u32 hVram, hClut;
    u32 NumPolys;
    u8 IsBound;
    f32 ScaleU, ScaleV;
    void* pTexObj;
};
struct UIGTexNode_t {
    LLUIGTexNode_t LLTexNode;
};

// Sets. Nothing installs one in the game; SetGlobal is the host's way in.
UIGLibraryInfo_t* UIGLibraryGetGlobal(UIGLibraryGlobalE which);
void UIGLibrarySetGlobal(UIGLibraryGlobalE which, UIGLibraryInfo_t* set);
// A set with room for maxLibrary libraries, maxRamBased memory-resident
// parents and asyncSlots queued loads (all entries unused); null when out of
// memory. Destroy frees it (its libraries must be unloaded first).
UIGLibraryInfo_t* UIGLibraryCreateSet(u32 heap, u16 maxLibrary, u16 maxRamBased, u32 asyncSlots);
void UIGLibraryDestroySet(UIGLibraryInfo_t* set);

// Queries (a library number outside the set acts as an unused entry).
u32 UIGLibraryGetType(UIGLibraryInfo_t* set, s32 lib);
s32 UIGLibraryGetVramHeapID(UIGLibraryInfo_t* set, s32 lib);
u32 UIGLibraryGetMemoryHeapID(UIGLibraryInfo_t* set, s32 lib);
const char* UIGLibraryGetFilename(UIGLibraryInfo_t* set, s32 lib);
void* UIGLibraryGetResFile(UIGLibraryInfo_t* set, s32 lib);
void UIGLibrarySetResFile(UIGLibraryInfo_t* set, s32 lib, void* file);
void* UIGLibraryGetData(UIGLibraryInfo_t* set, s32 lib);
void UIGLibrarySetData(UIGLibraryInfo_t* set, s32 lib, void* data);
void* UIGLibraryGetItemData(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGLibrarySetItemData(UIGLibraryInfo_t* set, s32 lib, s32 item, void* data);
void* UIGLibraryIsItemDataAvailable(UIGLibraryInfo_t* set, s32 lib, s32 item);
bool UIGLibraryIsItemPreloaded(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGLibrarySelfManagedInit(UIGLibraryInfo_t* set, s32 lib, s32 count);

// Loading.
void* UIGLibraryLoadItem(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGLibraryUnLoadItem(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGLibraryProcess(UIGLibraryInfo_t* set);
bool UIGLibraryLoadType(UIGLibraryInfo_t* set, u32 type, s32 lib, s32 item, void* data);

// Memory tracking hooks (none installed by the game).
void UIGLibrarySetMemInfo(s32 lib, s32 item);
void UIGLibraryClearMemInfo(void);
void UIGLibrarySetMemCallbacks(void (*track)(s32 lib, s32 item), void (*type)(u32 type));

// Texture nodes.
void UIGTexNodeLoad(UIGLibraryInfo_t* set, s32 lib, s32 item, void* data);
void UIGTexNodeUnLoad(UIGLibraryInfo_t* set, s32 lib, s32 item);
UIGTexNode_t* LLUIGTexNodeSetImage(s32 lib, s32 item, void* resource, u32 frame, s32 heap);
void LLUIGTexNodeFreeImage(s32 lib, s32 item, UIGTexNode_t* node);
// Drawing set-up by the host: the shared texture (and palette) objects from
// the node, then loaded; 1 when an indirect stage reads a 32-bit palette.
void LLUIGSetClamp(GXTexWrapMode wrapS, GXTexWrapMode wrapT, UIGTexNode_t* node);
s32 LLUIGTexNodeRegisterObj(UIGTexNode_t* node);
extern GXTexObj LLUIGTexTexObj;
extern GXTexObj LLUIGTexTlutTexObj;
extern GXTlutObj LLUIGTexTlutObj;

// Font libraries.
void UIGFontCreateFontLibrary(UIGLibraryInfo_t* set, s32 lib);
void UIGFontDestroyFontLibrary(UIGLibraryInfo_t* set, s32 lib);
void UIGFontCreateFont(UIGLibraryInfo_t* set, s32 lib, s32 item, void* data);
void UIGFontDestroyFont(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFontUnloadPreloadedFont(s32 item);

void UIGCSResetColorStyleCache(void);

// ---- movie textures ----
// Movie libraries: each item an instance owning a 320 x 240 32-bit texture
// that the playing movie's frames are converted and tiled into. One movie
// plays at a time.
struct LLUIGFmvInstance_t {
    s32 iWidth, iHeight; // the texture
    void* streambuff;
    s32 streamrequestid;
    STREAMHANDLE stream;
    s16 iTicks;
    s16 bAlpha;
    void* pRawData;
    u8* pBuffer; // the texture's pixels
    STREAMHANDLE audiotap;
    MovieRcmpInfo_t MovieInfo;
    s32 iMovieWidth, iMovieHeight;
    void* pLastFrame;
};
struct UIGFmvInstance_t {
    UIGTexNode_t TexNode;
    s32 iLibrary, iItem;
    s16 bUpdate;
    u16 uFlags;
    LLUIGFmvInstance_t LLData;
};
constexpr u16 UIGFMV_FLAG_LOOP = 0x0001;
constexpr u16 UIGFMV_FLAG_ENDED = 0x0002;
constexpr u16 UIGFMV_FLAG_DAMAGE_NAMED = 0x0004; // its damaged frames were named once
constexpr u32 UIGFMV_BUFFER_SIZE = 320 * 240 * 4;

extern u8 UIGFMV_bPlay;
extern u8 UIGFMV_AlphaMap;
extern u8 UIGFMV_Sound;

void UIGFmvInit(UIGLibraryInfo_t* set, s32 lib);
void UIGFmvShutdown(UIGLibraryInfo_t* set, s32 lib);
void UIGFmvAddInstance(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFmvDeleteInstance(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFmvStart(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFmvStop(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFmvProcess(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UIGFmvUpdate(UIGLibraryInfo_t* set, s32 lib, s32 item);
void UigFmvSetLooping(UIGLibraryInfo_t* set, s32 lib, s32 item, bool on);
u8 UIGFmvIsFinished(void);
u8 UIGFmvHaveAlphaMap(void);
u8 UIGFmvHaveSound(void);
u32 UIGFmvGetHeap(void);
void LLUIGFMVSizzle32to32(s32 width, s32 height, u8* buffer);

// The smallest power of two at or above v, reached by rounding up to
// multiples of 2, 4, 8, ... in turn; 0 stays 0.
u32 LLUIGTexNodeRoundToPowerOf2(u32 v);

// Movie texture size and its pixel buffer (32-bit texels).
constexpr s32 UIGFMV_TEX_WIDTH = 320;
constexpr s32 UIGFMV_TEX_HEIGHT = 240;

// One 4 x 4 tile of the RGBA8 tiled layout from a buffer of (b, g, r, a)
// texels width wide: texel (i, j) of the tile puts (a, r) at byte 8i + 2j
// and (g, b) at 32 + 8i + 2j; texels outside the image leave their bytes.
void _PackTile_RGBA8(const u8* src, s32 x, s32 y, u8* dst, s32 width, s32 height);
// Rearranges a width x height buffer of (b, g, r, a) texels into the tiled
// layout in place, through scratch; both hold LLUIGFMVTiledSize bytes.
void LLUIGFMVTileBuffer(s32 width, s32 height, u8* buffer, u8* scratch);
// Bytes of the tiled image: whole 4 x 4 tiles of 64 bytes.
u32 LLUIGFMVTiledSize(s32 width, s32 height);
