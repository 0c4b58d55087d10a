// Texture and font nodes: the objects made from loaded library items.
#include "Mem.h"
#include "Resource.h"
#include "UIGraphics.h"
#include "os.h"

namespace {

// Range-checks both indexes, so callers can pass any library or item number. A missing set, an
// empty library or an index past the end gives null.
UIGLibraryItem_t* ItemOf(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    if (!set || !set->pEntries || lib < 0 || lib >= s32(set->uiMaxLibrary)) return nullptr;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    if (!e->pItems || item < 0 || item >= e->nItems) return nullptr;
    return &e->pItems[item];
}

// A node over the resource (size bytes); its library's type decides where
// the texture data goes.
UIGTexNode_t* MakeNode(UIGLibraryEntry_t* e, void* resource, u32 size, u32 frame) {
    auto* node = static_cast<UIGTexNode_t*>(MemAllocMem(sizeof(UIGTexNode_t), 0, 0));
    if (!node) return nullptr;
    *node = {};
    bool heapTextures = e && (e->eType & UIGLIBRARY_HEAPTEXTURES);
    // TexSetHeapID hands back the heap in force before, which is put back straight after
    // TexCreate, ahead of the error check. A failed create therefore can't leave later textures
    // going to this library's heap.
    u32 old = heapTextures ? TexSetHeapID(e->HeapID) : 0;
    u32 rc = TexCreate(resource, size, &node->LLTexNode.Texture);
    if (heapTextures) TexSetHeapID(old);
    if (rc != 0) {
        MemFree(node);
        return nullptr;
    }
    GlibTexture_t& t = node->LLTexNode.Texture;
    TexUpdateFrame(resource, size, &t, frame);
    // The texture data was just written through the CPU cache. Flushing pushes it to main memory,
    // where the graphics hardware reads it. The size counts two bytes per pixel.
    if (t.pTexData) DCFlushRange(t.pTexData, u32(t.Width) * t.Height * 2);
    if (t.pPaletteData) DCFlushRange(t.pPaletteData, 1024);
    // The scale is the rounded size over the real one: a width of 100 rounded to 128 gives 1.28. A
    // zero size gives 0 instead of a division by zero.
    node->LLTexNode.ScaleU = t.Width ? f32(LLUIGTexNodeRoundToPowerOf2(t.Width)) / f32(t.Width) : 0.0f;
    node->LLTexNode.ScaleV = t.Height ? f32(LLUIGTexNodeRoundToPowerOf2(t.Height)) / f32(t.Height) : 0.0f;
    return node;
}

} // namespace

void UIGTexNodeLoad(UIGLibraryInfo_t* set, s32 lib, s32 item, void* data) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    // An item that already has a node keeps it, so loading twice doesn't leak. If MakeNode fails,
    // pData stays null and a later load can try again.
    if (!it || !data || it->pData) return;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    it->pData = MakeNode(e, data, ResGetSize(e->ResFile, item), 0);
}

// The game's entry point: the library's type and the resource's size come
// from global set 1.
UIGTexNode_t* LLUIGTexNodeSetImage(s32 lib, s32 item, void* resource, u32 frame, s32) {
    UIGLibraryInfo_t* set = UIGLibraryGetGlobal(UIGLIBRARY_GLOBAL_1);
    if (!set || !resource || lib < 0 || lib >= s32(set->uiMaxLibrary)) return nullptr;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    // The node is not stored in the library item. The caller holds it and gives it back through
    // LLUIGTexNodeFreeImage.
    return MakeNode(e, resource, e->ResFile ? ResGetSize(e->ResFile, item) : 0, frame);
}

void LLUIGTexNodeFreeImage(s32, s32, UIGTexNode_t* node) {
    if (!node) return;
    node->LLTexNode.hVram = u32(-1);
    node->LLTexNode.hClut = u32(-1);
    // The texture record lies inside the node, so it must be deleted before the node's memory
    // goes.
    TexDelete(&node->LLTexNode.Texture);
    MemFree(node);
}

void UIGTexNodeUnLoad(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    if (!it || !it->pData) return;
    LLUIGTexNodeFreeImage(lib, item, static_cast<UIGTexNode_t*>(it->pData));
    // Clearing the pointer makes a second unload do nothing and lets the item be loaded again.
    it->pData = nullptr;
}

// ---- fonts ----

void UIGFontCreateFontLibrary(UIGLibraryInfo_t* set, s32 lib) {
    if (!set || lib < 0 || lib >= s32(set->uiMaxLibrary)) return;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    if (e->pData) return;
    e->pData = e->Name.pFilename ? FontOpenFileDevice(e->Name.pFilename, 44) : nullptr;
    // The item table is sized from the opened font file, one item per resource. UIGFontCreateFont
    // needs both this table and the open file in pData.
    if (e->pData) UIGLibrarySelfManagedInit(set, lib, s32(ResGetNumResources(e->pData)));
}

void UIGFontDestroyFontLibrary(UIGLibraryInfo_t* set, s32 lib) {
    if (!set || lib < 0 || lib >= s32(set->uiMaxLibrary)) return;
    UIGLibraryEntry_t* e = &set->pEntries[lib];
    if (e->pData) FontCloseFile(e->pData);
    e->pData = nullptr;
}

void UIGFontCreateFont(UIGLibraryInfo_t* set, s32 lib, s32 item, void*) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    if (!it || it->pData) return;
    void* file = set->pEntries[lib].pData;
    if (!file) return;
    // A font with preloaded references is taken as already added, so adding is skipped.
    // UIGFontDestroyFont makes the same test before removing it, and the two must stay in step.
    if (it->iPreLoadedRefs == 0 && FontAddFont(file, item) != 0) return;
    auto* node = static_cast<UIGFontNode_T*>(MemAllocMem(sizeof(UIGFontNode_T), 0, 0));
    if (!node) return;
    node->Font = FontCreateFont(item);
    node->bDirty = 1;
    it->pData = node;
}

void UIGFontDestroyFont(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = ItemOf(set, lib, item);
    if (!it || !it->pData) return;
    auto* node = static_cast<UIGFontNode_T*>(it->pData);
    it->pData = nullptr;
    FontDestroyFont(node->Font);
    MemFree(node);
    if (it->iPreLoadedRefs == 0) FontRemoveFont(item);
}

void UIGFontUnloadPreloadedFont(s32 item) {
    FontRemoveFont(item);
}
