// Movie textures: a movie library's items are instances, each owning a
// 320 x 240 texture; the one playing movie decodes its due frames into it.
#include <cstdio>

#include "Mem.h"
#include "Resource.h"
#include "Sound.h"
#include "UIGraphics.h"
#include "YuvConv.h"
#include "os.h"

// Set and cleared together with s_pPlaying. It stays set when a movie runs out of frames, so a
// Stop or Delete is needed before another movie can start.
u8 UIGFMV_bPlay = 0;
// Copied into the instance by StartInstance, so a change during play counts only from the next
// start or loop.
u8 UIGFMV_AlphaMap = 1;
u8 UIGFMV_Sound = 0;

namespace {

u32 _UIGFMV_HeapId = 1;
// Starts at 1, so that with no movie started a caller waiting for the end does not wait.
u8 _bIsFinished = 1;
u8 _bAbortPlayback = 0;
// Scratch picture for tiling, shared by the instances. It is allocated on first use and freed
// whenever an instance is deleted; the next tiling allocates it again.
u8* _pToImage = nullptr;
// The instance that plays: only its Stop or Delete ends the play.
UIGFmvInstance_t* s_pPlaying = nullptr;

UIGLibraryItem_t* ItemOf(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    if (!set || !set->pEntries || lib < 0 || lib >= s32(set->uiMaxLibrary)) return nullptr;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    if (!e->pItems || item < 0 || item >= e->nItems) return nullptr;
    return &e->pItems[item];
}

UIGFmvInstance_t* InstanceOf(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    return it ? static_cast<UIGFmvInstance_t*>(it->pData) : nullptr;
}

u8* NewBuffer(void) {
    u8* b = static_cast<u8*>(MemHAllocMem(_UIGFMV_HeapId, UIGFMV_BUFFER_SIZE, 0x20, 0));
    if (b) {
        // The fill is written back from the data cache because the graphics processor reads main
        // memory.
        MemFill(b, UIGFMV_BUFFER_SIZE, 0, 1);
        DCStoreRange(b, UIGFMV_BUFFER_SIZE);
    }
    return b;
}

void InitTexture(UIGFmvInstance_t* in, s32 w, s32 h) {
    GlibTexture_t& t = in->TexNode.LLTexNode.Texture;
    t = {};
    t.Width = u16(w);
    t.Height = u16(h);
    t.TexStorageType = GLIB_TEXSTORAGETYPE_32BIT;
    t.pTexData = in->LLData.pBuffer;
    t.PalStorageType = GLIB_PALSTORAGETYPE_NONE;
    // The scales are the rounded size over the real one: if 320 rounds up to 512, ScaleU is 1.6.
    in->TexNode.LLTexNode.ScaleU = f32(LLUIGTexNodeRoundToPowerOf2(u32(w))) / f32(w);
    in->TexNode.LLTexNode.ScaleV = f32(LLUIGTexNodeRoundToPowerOf2(u32(h))) / f32(h);
}

UIGFmvInstance_t* AddInstance(s32 lib, s32 item) {
    auto* in = static_cast<UIGFmvInstance_t*>(MemAllocMem(sizeof(UIGFmvInstance_t), 0, 0));
    if (!in) return nullptr;
    *in = {};
    in->LLData.iWidth = UIGFMV_TEX_WIDTH;
    in->LLData.iHeight = UIGFMV_TEX_HEIGHT;
    // This may be null when the heap is full; StartInstance tries again.
    in->LLData.pBuffer = NewBuffer();
    InitTexture(in, UIGFMV_TEX_WIDTH, UIGFMV_TEX_HEIGHT);
    in->iItem = item;
    in->iLibrary = lib;
    _bAbortPlayback = 1;
    return in;
}

// The instance must hold no stream on entry, since stream and streambuff are overwritten.
// UIGFmvStart sees to this through UIGFMV_bPlay, and the loop in NextFrame by stopping first.
void StartInstance(UIGLibraryInfo_t* set, UIGFmvInstance_t* in) {
    LLUIGFmvInstance_t& d = in->LLData;
    // StopInstance frees the pixels, so a restart needs a new buffer, and the texture must be
    // pointed at it again.
    if (!d.pBuffer) d.pBuffer = NewBuffer();
    in->TexNode.LLTexNode.Texture.pTexData = d.pBuffer;
    d.streambuff = MemHAllocMem(_UIGFMV_HeapId, UIGFMV_BUFFER_SIZE, 0, 0);
    d.stream = d.streambuff ? STREAM_create(2, 2, 2, d.streambuff, s32(UIGFMV_BUFFER_SIZE)) : nullptr;
    // Without a stream MovieInfo stays zeroed, and the pointer test in UIGFmvUpdate then skips the
    // movie.
    if (!d.stream) {
        MemFree(d.streambuff);
        d.streambuff = nullptr;
        return;
    }
    // Interface movies are silent: their audio chunks are dropped.
    d.audiotap = nullptr;
    STREAM_setfilter(d.stream, 1, 0xFFFF, 0x4353, -1);
    // The item number doubles as the resource number in the library's file, which is why
    // UIGFmvInit makes one item per resource.
    StreamFile_t desc{set->pEntries[in->iLibrary].ResFile, in->iItem};
    d.streamrequestid = STREAM_queuefile(d.stream, &desc, 0, 0);
    MovieRcmpInitVideo(&d.MovieInfo, d.stream);
    // A width of 0 means the size is not known yet. If no first frame is ready here, NextFrame
    // takes the size from the first one it gets.
    d.iMovieWidth = d.iMovieHeight = 0;
    d.pLastFrame = MovieRcmpGetFrame(&d.MovieInfo, 0);
    if (d.pLastFrame) MovieRcmpGetSizeFromFrame(d.pLastFrame, &d.iMovieWidth, &d.iMovieHeight);
    in->bUpdate = 1;
    d.iTicks = 0;
    d.bAlpha = UIGFmvHaveAlphaMap();
    _bIsFinished = 0;
    _bAbortPlayback = 0;
}

void StopInstance(UIGFmvInstance_t* in) {
    if (in->iItem == -1) {
        _bIsFinished = 1;
        return;
    }
    LLUIGFmvInstance_t& d = in->LLData;
    // Teardown runs from user to provider: the held frame goes back to the decoder, the decoder
    // shuts down, the stream it reads is destroyed, and only then is the stream's memory freed.
    if (d.stream) {
        if (d.pLastFrame) MovieRcmpReleaseFrame(&d.MovieInfo, d.pLastFrame);
        d.pLastFrame = nullptr;
        MovieRcmpShutdownVideo(&d.MovieInfo);
        STREAM_destroy(d.stream);
        d.stream = nullptr;
        d.MovieInfo = {};
    }
    MemFree(d.streambuff);
    d.streambuff = nullptr;
    // The texture names no freed pixels: it has none until the next start.
    MemFree(d.pBuffer);
    d.pBuffer = nullptr;
    in->TexNode.LLTexNode.Texture.pTexData = nullptr;
    MemFree(d.pRawData);
    d.pRawData = nullptr;
    _bAbortPlayback = 1;
}

// The library item still points at the instance afterwards; UIGFmvDeleteInstance clears that
// pointer.
void DeleteInstance(UIGFmvInstance_t* in) {
    StopInstance(in);
    MemFree(_pToImage);
    _pToImage = nullptr;
    MemFree(in);
    _bIsFinished = 1;
}

// A movie whose decoder refused frames is named once with its library's
// file; its picture holds over them.
void NameDamage(UIGLibraryInfo_t* set, UIGFmvInstance_t* in) {
    // A loop restart leaves uFlags alone, so a damaged looping movie is still named only once.
    if ((in->uFlags & UIGFMV_FLAG_DAMAGE_NAMED) || MovieRcmpGetFramesRefused(&in->LLData.MovieInfo) == 0)
        return;
    in->uFlags |= UIGFMV_FLAG_DAMAGE_NAMED;
    std::fprintf(stderr, "%s: movie %d is damaged; its picture holds over the frames its decoder refuses\n",
                 ResGetFileName(set->pEntries[in->iLibrary].ResFile), int(in->iItem));
}

// Returns true only when the movie moved on to a new frame. The old frame is released first, so a
// caller that wants its picture must call Convert before this. After a loop restart the result is
// false, even though the first frame may be held again.
bool NextFrame(UIGLibraryInfo_t* set, UIGFmvInstance_t* in) {
    LLUIGFmvInstance_t& d = in->LLData;
    if (!d.stream) return false;
    if (d.pLastFrame) MovieRcmpReleaseFrame(&d.MovieInfo, d.pLastFrame);
    d.pLastFrame = MovieRcmpGetFrame(&d.MovieInfo, MovieRcmpGetGoalFrame(&d.MovieInfo));
    // This comes before the loop branch because StopInstance zeroes MovieInfo, through which the
    // refusals are counted.
    NameDamage(set, in);
    if (d.pLastFrame) {
        if (d.iMovieWidth == 0) MovieRcmpGetSizeFromFrame(d.pLastFrame, &d.iMovieWidth, &d.iMovieHeight);
        return true;
    }
    in->uFlags |= UIGFMV_FLAG_ENDED;
    if (in->uFlags & UIGFMV_FLAG_LOOP) {
        // The restart replaces the pixel buffer too, so pBuffer must be read afresh after this
        // call.
        StopInstance(in);
        StartInstance(set, in);
    } else {
        _bIsFinished = 1;
        _bAbortPlayback = 1;
    }
    return false;
}

// The held frame into the texture's top left, cut to the texture.
void Convert(UIGFmvInstance_t* in, s32 type) {
    LLUIGFmvInstance_t& d = in->LLData;
    if (!d.pLastFrame || !d.pBuffer) return;
    u8 *y, *u, *v;
    MovieRcmpGetDataFromFrame(d.pLastFrame, &y, &u, &v);
    // A 640 x 480 movie gives its top left 320 x 240; a 256 x 192 one fills only that much of the
    // texture. The full movie width is still passed below, to step through the source rows.
    s32 w = d.iMovieWidth < d.iWidth ? d.iMovieWidth : d.iWidth;
    s32 h = d.iMovieHeight < d.iHeight ? d.iMovieHeight : d.iHeight;
    YUV_convert_RGBA(y, u, v, d.iMovieWidth, w, h, d.pBuffer, d.iWidth * 4, type);
}

// Tiling happens in place and must come before the cache is written back, or the graphics
// processor would read the untiled rows. A 320 x 240 picture is 307200 bytes.
void Upload(UIGFmvInstance_t* in) {
    LLUIGFmvInstance_t& d = in->LLData;
    if (!d.pBuffer) return;
    LLUIGFMVSizzle32to32(d.iWidth, d.iHeight, d.pBuffer);
    DCStoreRange(d.pBuffer, u32(d.iWidth * d.iHeight * 4));
}

} // namespace

void LLUIGFMVSizzle32to32(s32 width, s32 height, u8* buffer) {
    u32 size = LLUIGFMVTiledSize(width, height);
    // The scratch picture holds UIGFMV_BUFFER_SIZE bytes, so a picture whose tiled size is larger
    // is left as it is.
    if (!size || !buffer || size > UIGFMV_BUFFER_SIZE) return;
    if (!_pToImage) _pToImage = static_cast<u8*>(MemHAllocMem(_UIGFMV_HeapId, UIGFMV_BUFFER_SIZE, 0x20, 0));
    if (_pToImage) LLUIGFMVTileBuffer(width, height, buffer, _pToImage);
}

void UIGFmvInit(UIGLibraryInfo_t* set, s32 lib) {
    if (!set || lib < 0 || lib >= s32(set->uiMaxLibrary)) return;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    void* file = e->Name.pFilename ? ResOpenDevice(e->Name.pFilename, 44) : nullptr;
    if (!file) {
        if (e->Name.pFilename)
            std::fprintf(stderr, "%s: cannot be opened; the interface's video control shows nothing\n",
                         e->Name.pFilename);
        return;
    }
    UIGLibrarySelfManagedInit(set, lib, s32(ResGetNumResources(file)));
    // The init returns nothing, so the item table tells whether it worked. A file with no
    // resources, or more than 0x7FFF, gets no table and is closed again.
    if (!e->pItems) {
        ResClose(file);
        return;
    }
    e->ResFile = file;
}

// Closes the file only; the item table and the entry's other fields are reset by the library's
// Close.
void UIGFmvShutdown(UIGLibraryInfo_t* set, s32 lib) {
    if (!set || lib < 0 || lib >= s32(set->uiMaxLibrary)) return;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    if (e->ResFile) ResClose(e->ResFile);
    e->ResFile = nullptr;
}

void UIGFmvAddInstance(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    // An item that already has an instance keeps it, since replacing the pointer would leak the
    // old one.
    if (!it || it->pData) return;
    it->pData = AddInstance(lib, item);
}

void UIGFmvDeleteInstance(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    if (!it || !it->pData) return;
    auto* in = static_cast<UIGFmvInstance_t*>(it->pData);
    // Deleting the playing movie also ends the play, so s_pPlaying never outlives its instance.
    if (in == s_pPlaying) {
        s_pPlaying = nullptr;
        UIGFMV_bPlay = 0;
    }
    DeleteInstance(in);
    it->pData = nullptr;
}

void UIGFmvStart(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGFmvInstance_t* in = InstanceOf(set, lib, item);
    // While one movie plays, a start is ignored, not queued.
    if (!in || UIGFMV_bPlay) return;
    UIGLibrarySetMemInfo(lib, item);
    StartInstance(set, in);
    UIGLibraryClearMemInfo();
    UIGFMV_bPlay = 1;
    s_pPlaying = in;
}

void UIGFmvStop(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGFmvInstance_t* in = InstanceOf(set, lib, item);
    if (!in || !UIGFMV_bPlay || in != s_pPlaying) return;
    StopInstance(in);
    UIGFMV_bPlay = 0;
    s_pPlaying = nullptr;
}

void UIGFmvProcess(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGFmvInstance_t* in = InstanceOf(set, lib, item);
    // Grants one step: UIGFmvUpdate uses up bUpdate, so several updates between two Process calls
    // advance the movie at most once.
    if (in && UIGFMV_bPlay && in == s_pPlaying) in->bUpdate = 1;
}

void UIGFmvUpdate(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGFmvInstance_t* in = InstanceOf(set, lib, item);
    if (!in || !UIGFMV_bPlay || in != s_pPlaying) return;
    UIGLibrarySetMemInfo(lib, item);
    LLUIGFmvInstance_t& d = in->LLData;
    if (in->bUpdate && d.MovieInfo.pVideoInfo && d.MovieInfo.pAudioInfo) {
        in->bUpdate = 0;
        d.iTicks++;
        if (MovieRcmpIsDecodeTime(&d.MovieInfo)) {
            if (!d.bAlpha) {
                // The held frame is converted before NextFrame releases it, so the picture shown
                // is the one fetched at the previous step.
                Convert(in, 0);
                NextFrame(set, in);
                Upload(in);
            } else if ((MovieRcmpGetCurFrame(&d.MovieInfo) & 1) == 0) {
                // Out of step: the colour frame of a pair is dropped.
                NextFrame(set, in);
            } else {
                // One picture takes two movie frames, written into the same buffer as type 2 and
                // then type 1. With current frame 5 the pair is converted; with 6 one frame is
                // skipped to get back in step. Upload waits for both halves, because it tiles the
                // buffer in place.
                Convert(in, 2);
                if (NextFrame(set, in)) {
                    Convert(in, 1);
                    NextFrame(set, in);
                    Upload(in);
                }
            }
        }
    }
    UIGLibraryClearMemInfo();
}

// The flag is read when the frames run out, so it may be changed during play.
void UigFmvSetLooping(UIGLibraryInfo_t* set, s32 lib, s32 item, bool on) {
    UIGFmvInstance_t* in = InstanceOf(set, lib, item);
    if (!in) return;
    if (on)
        in->uFlags |= UIGFMV_FLAG_LOOP;
    else
        in->uFlags &= u16(~UIGFMV_FLAG_LOOP);
}

u8 UIGFmvIsFinished(void) {
    return _bIsFinished;
}
u8 UIGFmvHaveAlphaMap(void) {
    return UIGFMV_AlphaMap;
}
u8 UIGFmvHaveSound(void) {
    return UIGFMV_Sound && SndEnabled();
}
u32 UIGFmvGetHeap(void) {
    return _UIGFMV_HeapId;
}
