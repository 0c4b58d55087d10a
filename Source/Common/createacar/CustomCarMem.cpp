// Custom car texture memory in the front end: the slots of players 0 and
// 1, loaded through the car-parts manager, the three 32-bit working buffers
// and the kerning tables of all 93 number fonts, measured once.
#include "createacar/CustomCarMem.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Mem.h"
#include "Resource.h"
#include "V3DbStmt.h"
#include "createacar/CustomCarTex.h"
#include "interface/CarPartsResMgr.h"
#include "resourceman/resourceman.h"

// Fills per-player texture slots from the car-parts file and keeps the kerning tables and 32-bit
// working buffers that compositing needs. CustomCarMemFELoadTex is the route by which a front-end
// slot changes: it turns a design index into a resource id, gives back the reference the slot
// held, then stores the new id and texture. CustomCarMemFEAllocateBuffers has to run first,
// because it marks the slots empty and borrows player 0's font slots to measure the fonts.
// CustomCarMemFEDeallocateBuffers undoes both steps.
_CustomCarTex_t _CustomCarMemTexs[2][CUSTOMCAR_TEX_MAX] = {};
TexMatTypeHdr_t* _CustomCarMemBuffer32[3] = {};
u32 CustomCarMem_uTemplate32Size = 0;
TexMatTypeHdr_t* _CustomCarMemBuffer8 = nullptr;
TexMatTypeHdr_t* _CustomCarMemPitBuffer32 = nullptr;
TexMatTypeHdr_t* _CustomCarMemPitBuffer8 = nullptr;
CustomCarKern_t* _CustomCarFontsKerning = nullptr;
CustomCarKern_t* _CustomCarSmallFontsKerning = nullptr;
CustomCarKern_t* _CustomCarLargeFontsKerning = nullptr;

namespace {

enum : s32 { NO_OFFSET = -1 };

// Base ids by kind and series column.
const s32 kBase[CUSTOMCAR_TEX_MAX][4] = {
    {16, 41, 56, 73},         // SCHEME
    {4, 5, 6, 7},             // DETAIL (front end: + 8)
    {0, 1, 2, 3},             // HIGHLIGHT
    {8, 9, 10, 11},           // WINDOW
    {115, 115, 115, 115},     // FONT
    {1999, 1999, 1999, 1999}, // SMALLFONT
    {146, 146, 146, 146},     // LARGEFONT
    {177, 177, 762, 1347},    // HOOD
    {242, 242, 827, 1412},    // REAR
    {307, 307, 892, 1477},    // TRUNK
    {372, 372, 957, 1542},    // LEFTRQ
    {437, 437, 1022, 1607},   // RIGHTRQ
    {502, 502, 1087, 1672},   // LEFTTEAM
    {567, 567, 1152, 1737},   // RIGHTTEAM
    {632, 632, 1217, 1802},   // LEFTDRIVER
    {697, 697, 1282, 1867},   // RIGHTDRIVER
    {83, 87, 91, 95},         // LEFTSTICKERS
    {99, 103, 107, 111},      // RIGHTSTICKERS
    {1934, 1934, 1934, 1934}, // PITBANNER
};

// Loads one of the front-end car data's 32-bit buffers, relocated.
TexMatTypeHdr_t* LoadFEBuffer(s32 id) {
    void* file = ResManGetResource(RESFILE_CARDATFE);
    if (!file) return nullptr;
    return CustomCarMemUsable(ResLoad(file, id, 0), ResGetSize(file, id));
}

// The player's own specification decides once the cars are set up and its entry exists; before
// that the shared series is used. ePlayer indexes the array unchecked, so the caller limits it
// first.
SeriesE PlayerSeries(PlayerIdE ePlayer) {
    if (BakeableCarC::_m_bAllInit && BakeableCarC::_m_apSpecs[ePlayer])
        return BakeableCarC::_m_apSpecs[ePlayer]->eSeries;
    return BakeableCarC::_m_eSeries;
}

// Zeroed memory means no kerning until a font is measured. Null on failure is passed on, and the
// caller skips that table.
CustomCarKern_t* AllocKern(u32 bytes) {
    auto* k = static_cast<CustomCarKern_t*>(MemAllocMem(bytes, 0, 0));
    if (k) std::memset(k, 0, bytes);
    return k;
}

} // namespace

TexMatTypeHdr_t* CustomCarMemUsable(void* data, u32 size) {
    if (!data) return nullptr;
    auto* hdr = static_cast<TexMatTypeHdr_t*>(data);
    // The order matters: the size must cover a header before the relocation reads one, and texture
    // 0 is looked up after the relocation has succeeded.
    if (size < sizeof(TexMatTypeHdr_t) || TexMipmapRelocate(hdr, size) != 0 ||
        !TexGetTextureByIndex(hdr, 0)) {
        std::printf("CustomCarMem: a resource of %u bytes is not a texture\n", unsigned(size));
        return nullptr;
    }
    return hdr;
}

s32 _CustomCarMemSponsorLogo(s32 sponsor) {
    // This preset is what the caller gets when the query writes no result.
    s32 logo = 1;
    VDbCompilePerformOp(nullptr, "select 'GLPS' into \x82 from 'NIPS' where 'DIPS' = \x82\n", &logo, sponsor);
    return logo;
}

// The id is a base for the kind and series plus an offset. A hood logo 5 in series 2 gives 762 + 5
// = 767; the same logo with CARMODEL_INVALID uses column 0 and gives 182.
s32 _CustomCarMemConvertResId(CustomCarTexE eTexture, s32 iResId, CarModelE model, u8 inGame,
                              SeriesE series) {
    if (eTexture < 0 || eTexture >= CUSTOMCAR_TEX_MAX) return -1;
    // A series outside the table's columns uses column 0.
    const s32 column = (model == CARMODEL_INVALID || series < 0 || series > 3) ? 0 : series;
    s32 base = kBase[eTexture][column], offset = iResId;
    // Front-end detail ids come after the window ids: series 1 gives 5 + 8 = 13, against 5 in the
    // race.
    if (eTexture == CUSTOMCAR_TEX_DETAIL && !inGame) base += 8;
    // For these kinds iResId is a sponsor, not an offset. The test relies on the kinds from hood
    // to right driver being consecutive in the enum.
    if (eTexture >= CUSTOMCAR_TEX_HOOD && eTexture <= CUSTOMCAR_TEX_RIGHTDRIVER)
        offset = _CustomCarMemSponsorLogo(iResId);
    if (eTexture == CUSTOMCAR_TEX_PITBANNER) {
        // Without a sponsor (-1) the banner falls back to its first logo, and a negative logo does
        // the same, so the id stays at or above 1934.
        offset = iResId == -1 ? 0 : _CustomCarMemSponsorLogo(iResId);
        if (offset < 0) offset = 0;
    }
    return base + offset;
}

void CustomCarMemFELoadTex(PlayerIdE ePlayer, CustomCarTexE eTexture, s32 iResIdx, CarModelE model) {
    // Only players 0 and 1 have front-end slots.
    if (ePlayer < 0 || ePlayer > 1 || eTexture < 0 || eTexture >= CUSTOMCAR_TEX_MAX) return;
    _CustomCarTex_t& slot = _CustomCarMemTexs[ePlayer][eTexture];
    s32 id = -1;
    if (iResIdx >= 0) {
        id = _CustomCarMemConvertResId(eTexture, iResIdx, model, 0, PlayerSeries(ePlayer));
        // Choosing the same design again keeps the reference already held; a second load would
        // need a second release, and the slot releases once.
        if (slot.iResId == id && id >= 0) return;
    }
    // The old texture is released and its pointer cleared before the new load, so a failed load
    // leaves no pointer to released data.
    if (slot.iResId >= 0) CarPartsResMgrUnLoad(RESFILE_CARPARTS, u32(slot.iResId));
    slot.pHdr = nullptr;
    slot.iResId = -1;
    // A negative index ends here with an empty slot, which is how the other functions unload a
    // slot.
    if (id < 0) return;
    slot.iResId = id;
    // The slot keeps the id whatever the load gave: its reference is released later.
    void* data = CarPartsResMgrLoad(RESFILE_CARPARTS, u32(id), 0);
    void* file = ResManGetResource(RESFILE_CARPARTS);
    // Without the file the size is 0, which CustomCarMemUsable refuses, so the slot's pointer
    // stays null.
    slot.pHdr = CustomCarMemUsable(data, file ? ResGetSize(file, id) : 0);
}

void CustomCarMemFEUnLoadAllTexs(PlayerIdE ePlayer) {
    if (ePlayer < 0 || ePlayer > 1) return;
    // The window and pit banner slots keep their textures; CustomCarMemFEDeallocateBuffers
    // releases those too.
    for (s32 k = 0; k < CUSTOMCAR_TEX_MAX; ++k)
        if (k != CUSTOMCAR_TEX_WINDOW && k != CUSTOMCAR_TEX_PITBANNER)
            CustomCarMemFELoadTex(ePlayer, CustomCarTexE(k), -1, CARMODEL_INVALID);
}

void CustomCarMemFEAllocateBuffers(void) {
    for (auto& set : _CustomCarMemTexs)
        for (_CustomCarTex_t& slot : set) {
            // Empty has to be -1, since 0 is a real id (highlight, column 0). Slots are
            // overwritten without a release, so they must hold nothing when this runs.
            slot.iResId = -1;
            slot.pHdr = nullptr;
        }
    _CustomCarFontsKerning = AllocKern(CUSTOMCAR_KERN_TABLE_BYTES);
    _CustomCarSmallFontsKerning = AllocKern(CUSTOMCAR_KERN_TABLE_BYTES);
    _CustomCarLargeFontsKerning = AllocKern(CUSTOMCAR_KERN_TABLE_BYTES);
    struct Font {
        CustomCarTexE kind;
        CustomCarKern_t* table;
        s32 w, h;
    };
    const Font fonts[3] = {{CUSTOMCAR_TEX_FONT, _CustomCarFontsKerning, 28, 38},
                           {CUSTOMCAR_TEX_SMALLFONT, _CustomCarSmallFontsKerning, 9, 32},
                           {CUSTOMCAR_TEX_LARGEFONT, _CustomCarLargeFontsKerning, 46, 64}};
    for (const Font& f : fonts) {
        if (!f.table) continue;
        for (s32 style = 0; style < s32(CUSTOMCAR_NUM_STYLES); ++style) {
            // Player 0's slot serves as scratch space, and one style is loaded at a time to keep
            // memory use low. The font bases are equal in all four columns, so the invalid model
            // makes no difference.
            CustomCarMemFELoadTex(PlayerIdE(0), f.kind, style, CARMODEL_INVALID);
            // A style takes 11 records, so style 2 starts at record 22. A font that failed to load
            // leaves its style with zero offsets.
            CustomCarTexKernFont(_CustomCarMemTexs[0][f.kind].pHdr, f.table + 11 * style, f.w, f.h);
            CustomCarMemFELoadTex(PlayerIdE(0), f.kind, -1, CARMODEL_INVALID);
        }
    }
    for (s32 i = 0; i < 3; ++i)
        _CustomCarMemBuffer32[i] = LoadFEBuffer(CUSTOMCAR_RES_FE_BUFFER32 + i);
}

void CustomCarMemFEDeallocateBuffers(void) {
    for (s32 p = 0; p < 2; ++p)
        for (s32 k = 0; k < CUSTOMCAR_TEX_MAX; ++k)
            CustomCarMemFELoadTex(PlayerIdE(p), CustomCarTexE(k), -1, CARMODEL_INVALID);
    void* file = ResManGetResource(RESFILE_CARDATFE);
    for (s32 i = 0; i < 3; ++i) {
        // Asked by id, because a resource can be loaded while its buffer pointer is null.
        if (file && ResIsLoaded(file, CUSTOMCAR_RES_FE_BUFFER32 + i))
            ResUnLoad(file, CUSTOMCAR_RES_FE_BUFFER32 + i);
        _CustomCarMemBuffer32[i] = nullptr;
    }
    for (CustomCarKern_t** k :
         {&_CustomCarFontsKerning, &_CustomCarSmallFontsKerning, &_CustomCarLargeFontsKerning}) {
        MemFree(*k);
        *k = nullptr;
    }
}

void CustomCarMemGetCustomTextureSlot(PlayerIdE ePlayer, TexMatTypeHdr_t** ppHdr) {
    if (!ppHdr) return;
    // With double buffering both players get buffer 2; otherwise the player's number picks the
    // buffer, and a number outside 0-2 gives null.
    const s32 i = BakeableCarC::_m_bDoubleBuffer ? 2 : s32(ePlayer);
    *ppHdr = (i >= 0 && i < 3) ? _CustomCarMemBuffer32[i] : nullptr;
}
