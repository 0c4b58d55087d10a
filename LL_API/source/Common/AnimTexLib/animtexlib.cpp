// Animated textures: the object table, adds from resources and from callers'
// descriptions, delete by swap, look-up by name and the frame corners.
#include "AnimTexLib.h"
#include "Mem.h"
#include "Resource.h"

#include <cstring>

AnimTexLibState gLibState = {};

namespace {

// The texture header of a description lying at the start of a `size`-byte
// block, relocating pTexture on first use; null when the description or the
// place of its image is refused. A block already marked relocated is checked
// again: the mark may come from the file.
TexTypeHdr_t* _Relocate(AnimTexParms* parms, u32 size, u32* texSize) {
    if (size < ANIMTEX_PARMS_SIZE || parms->frameRows == 0 || parms->frameCols == 0) return nullptr;
    const s64 field = ANIMTEX_PTEXTURE_FIELD;
    const s64 at = parms->relocated ? field + s32(parms->pTexture.Raw()) : s64(parms->pTexture.Raw());
    // The image follows the description; it never overlaps it.
    if (at < s64(ANIMTEX_PARMS_SIZE) || at > s64(size) || s64(size) - at < s64(sizeof(TexTypeHdr_t)))
        return nullptr;
    if (!parms->relocated) {
        parms->pTexture.SetRaw(u32(s32(at - field)));
        parms->relocated = 1;
    }
    *texSize = u32(s64(size) - at);
    return parms->pTexture.Get<TexTypeHdr_t>();
}

// Fills the next free object from a description; null (nothing added) on refusal.
AnimTexObj_t* _Fill(AnimTexParms* parms, u32 size, TexTypeHdr_t** hdrOut) {
    if (!gLibState.isInit || gLibState.numNodes >= gLibState.maxNumNodes) return nullptr;
    u32 texSize = 0;
    TexTypeHdr_t* hdr = _Relocate(parms, size, &texSize);
    if (!hdr) return nullptr;
    AnimTexObj_t* obj = gLibState.pTexArray[gLibState.numNodes];
    std::memset(obj, 0, sizeof *obj);
    std::memcpy(obj->name, parms->name, ANIMTEX_NAME_LEN - 1); // an unterminated name is cut
    obj->animated = parms->animated;
    obj->totalFrames = parms->totalFrames;
    obj->frameRows = parms->frameRows;
    obj->frameCols = parms->frameCols;
    const f32 du = 1.0f / f32(obj->frameCols), dv = 1.0f / f32(obj->frameRows);
    obj->offsetU = du;
    obj->offsetV = dv;
    obj->initUV[0] = {0.0f, 0.0f};
    obj->initUV[1] = {du, 0.0f};
    obj->initUV[2] = {du, dv};
    obj->initUV[3] = {0.0f, dv};
    if (LLAnimTexCreateTexture(obj, hdr, texSize) != 0) {
        std::memset(obj, 0, sizeof *obj);
        return nullptr;
    }
    if (!obj->isBound) {
        LLAnimTexBindTexture(obj);
        obj->isBound = 1;
    }
    if (hdrOut) *hdrOut = hdr;
    gLibState.numNodes++;
    return obj;
}

void _Remove(AnimTexObj_t* obj) {
    if (obj->isBound) {
        LLAnimTexUnbindTexture(obj);
        obj->isBound = 0;
    }
    LLAnimTexDeleteTexture(obj);
}

} // namespace

// ---------------------------------------------------------------- library

void AnimTexLibInit(AnimTexInitParms* parms) {
    if (gLibState.isInit) return;
    const u16 n = parms->maxNumNodes;
    gLibState.maxNumNodes = n;
    gLibState.numNodes = 0;
    const u32 tableBytes = n * u32(sizeof(AnimTexObj_t*)), blockBytes = n * u32(sizeof(AnimTexObj_t));
    auto* table = static_cast<AnimTexObj_t**>(
        MemHAllocMem(MEM_HEAP_HI, tableBytes ? tableBytes : 1, MEM_FLAG_ALIGN32, 0));
    auto* block = static_cast<AnimTexObj_t*>(
        MemHAllocMem(MEM_HEAP_HI, blockBytes ? blockBytes : 1, MEM_FLAG_ALIGN32, 0));
    if (!table || !block) {
        if (table) MemFree(table);
        if (block) MemFree(block);
        gLibState = AnimTexLibState{};
        return;
    }
    std::memset(table, 0, tableBytes);
    std::memset(block, 0, blockBytes);
    for (u32 i = 0; i < n; i++)
        table[i] = &block[i];
    gLibState.pTexArray = table;
    gLibState.pTexMemBlock = block;
    LLAnimTexLibInit();
    gLibState.isInit = 1;
}

void AnimTexLibShutdown(void) {
    if (!gLibState.isInit) return;
    for (u32 i = 0; i < gLibState.numNodes; i++)
        _Remove(gLibState.pTexArray[i]);
    MemFree(gLibState.pTexMemBlock);
    MemFree(gLibState.pTexArray);
    LLAnimTexLibShutdown();
    gLibState = AnimTexLibState{};
}

// ---------------------------------------------------------------- objects

AnimTexObj_t* AnimTexObjAddRes(AnimTexRes* res, u8) {
    if (!gLibState.isInit || gLibState.numNodes >= gLibState.maxNumNodes) return nullptr;
    const bool wasLoaded = ResIsLoaded(res->resFile, res->resIndex);
    void* data = ResLoad(res->resFile, res->resIndex, MEM_HEAP_HI);
    if (!data) return nullptr;
    AnimTexObj_t* obj =
        _Fill(static_cast<AnimTexParms*>(data), ResGetSize(res->resFile, res->resIndex), nullptr);
    if (!obj) {
        // A refused resource is given back unless another user had it loaded.
        if (!wasLoaded) ResUnLoad(res->resFile, res->resIndex);
        return nullptr;
    }
    obj->resId = res->resIndex;
    return obj;
}

AnimTexObj_t* AnimTexObjAddExtern(AnimTexParms* parms, u32 size, AnimExternRes* ext, u8) {
    TexTypeHdr_t* hdr = nullptr;
    AnimTexObj_t* obj = _Fill(parms, size, &hdr);
    if (obj && ext) ext->pTextureHdr = hdr;
    return obj;
}

void AnimTexObjDelete(AnimTexObj_t* obj) {
    if (!gLibState.isInit || !obj) return;
    AnimTexObj_t** table = gLibState.pTexArray;
    const u32 last = gLibState.numNodes - 1u;
    for (u32 i = 0; i < gLibState.numNodes; i++) {
        if (table[i] != obj) continue;
        if (i != last) {
            table[i] = table[last];
            table[last] = obj;
        }
        _Remove(obj);
        gLibState.numNodes--;
        return;
    }
}

AnimTexObj_t* AnimTexGetByName(const char* name) {
    if (!gLibState.isInit || !name) return nullptr;
    for (u32 i = 0; i < gLibState.numNodes; i++)
        if (std::strncmp(gLibState.pTexArray[i]->name, name, ANIMTEX_NAME_LEN) == 0)
            return gLibState.pTexArray[i];
    return nullptr;
}

// Frame f's cell: integer division picks the row and column, wrapping rows.
void AnimTexGenUVsWithOffset(const AnimTexObj_t* obj, u32 time, u32 frameOffset, u32 frameRate,
                             Vec2_t uv[4]) {
    if (obj->totalFrames < 2) {
        uv[0] = {0.0f, 0.0f};
        uv[1] = {1.0f, 0.0f};
        uv[2] = {1.0f, 1.0f};
        uv[3] = {0.0f, 1.0f};
        return;
    }
    u32 f = frameOffset;
    if (obj->animated && frameRate != 0) f += (time / frameRate) % obj->totalFrames;
    u32 row = f / obj->frameCols;
    if (row >= obj->frameRows) row %= obj->frameRows;
    const u32 col = f % obj->frameCols;
    const f32 du = obj->offsetU, dv = obj->offsetV;
    const f32 left = du * f32(col), top = dv * f32(row);
    uv[0] = {left, top};
    uv[1] = {left + du, top};
    uv[2] = {left + du, top + dv};
    uv[3] = {left, top + dv};
}
