// The in-game oven: a car's body texture and its pit banner baked in one
// call each, for the race's car objects. Slots of set 0 live only inside a
// call; the buffers from the preheat until the cars shut down.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "BigEndian.h"
#include "Mem.h"
#include "Resource.h"
#include "createacar/ColorQuant.h"
#include "createacar/CustomCarMem.h"
#include "createacar/CustomCarTex.h"
#include "llobjects/llcustomcar.h"
#include "resourceman/resourceman.h"

namespace {

// Set at the end of the preheat and cleared first when the oven cools. While it is 0 both bake
// calls return null through OvenCar, and a second cooling does nothing, which keeps the opening
// and closing of the resource files paired. It says that the preheat ran, not that each buffer
// loaded, so a buffer can still be null while it is 1.
u8 s_bOvenHot = 0;

// The size is written as soon as the file and id are usable, even if the data is then refused as a
// texture; with no file or a negative id *pSize is left as it was.
TexMatTypeHdr_t* LoadRelocated(ResManFileT file, s32 id, u32* pSize = nullptr) {
    void* f = ResManGetResource(file);
    if (!f || id < 0) return nullptr;
    const u32 size = ResGetSize(f, id);
    if (pSize) *pSize = size;
    return CustomCarMemUsable(ResLoad(f, id, 0), size);
}

// Unloads by id: a resource that loaded but is no texture is loaded too.
void Unload(ResManFileT file, TexMatTypeHdr_t** pp, s32 id) {
    void* f = ResManGetResource(file);
    if (f && id >= 0 && ResIsLoaded(f, id)) ResUnLoad(f, id);
    *pp = nullptr;
}

// The car a race's car id names; car 0 when none does; null without cars.
BakeableCarC* OvenCar(s32 carId) {
    if (!s_bOvenHot || !BakeableCarC::_m_bAllInit || !BakeableCarC::_m_apCustomCar) {
        std::printf("CustomCarMem: the oven is cold\n");
        return nullptr;
    }
    for (s32 i = 0; i < 4; ++i)
        if (BakeableCarC::_m_apCustomCar[i] && BakeableCarC::_m_apCustomCar[i]->m_Specs.iCarID == carId)
            return BakeableCarC::_m_apCustomCar[i];
    return BakeableCarC::_m_apCustomCar[0];
}

// The series that selects the resource ids comes from car 0, whichever car is being baked.
SeriesE OvenSeries() {
    return BakeableCarC::_m_apCustomCar[0] ? BakeableCarC::_m_apCustomCar[0]->m_Specs.eSeries
                                           : SERIES_INVALID;
}

// Loads a slot of set 0 from the car-parts file with in-game ids.
void LoadSlot(const CustomCarInfoT& s, CustomCarTexE kind, s32 index) {
    // The id is kept even when the load gives null, so that UnloadSlots can still release a
    // resource that loaded but was refused. This load goes directly to the resource file and not
    // through the car-parts manager, so it must be released with Unload and not with
    // CustomCarMemFELoadTex.
    _CustomCarTex_t& slot = _CustomCarMemTexs[0][kind];
    slot.iResId = _CustomCarMemConvertResId(kind, index, s.eModel, 1, OvenSeries());
    slot.pHdr = LoadRelocated(RESFILE_CARPARTS, slot.iResId);
}

// Puts set 0 back to empty between calls. Slots that the current bake did not fill hold -1 and are
// passed over.
void UnloadSlots() {
    for (_CustomCarTex_t& slot : _CustomCarMemTexs[0]) {
        if (slot.iResId >= 0) Unload(RESFILE_CARPARTS, &slot.pHdr, slot.iResId);
        slot.pHdr = nullptr;
        slot.iResId = -1;
    }
}

// The 8-bit banner's texture i with a palette of two 256-entry halves.
bool BannerOutput(TexMatTypeHdr_t* hdr, u16 i, s32 w, s32 h, u8** texels, u8** palette) {
    TexTextureChunk_t* c = hdr ? TexGetTextureByIndex(hdr, i) : nullptr;
    TexPaletteChunk_t* p = hdr ? TexGetPaletteByIndex(hdr, i) : nullptr;
    // The output must match the 32-bit source in size exactly, because the remapper writes w * h
    // bytes into it. The palette needs 1024 bytes: two halves of 256 entries at 2 bytes each.
    if (!c || !p || c->TexStorageType != GLIB_TEXSTORAGETYPE_C8 || c->CompressionType != 0 || c->Width != w ||
        c->Height != h || c->DataSize < u32(w * h) || !c->pData.Get() || p->DataSize < 1024 ||
        !p->pData.Get()) {
        std::printf("CustomCarMem: 8-bit banner texture %u unusable\n", unsigned(i));
        return false;
    }
    *texels = c->pData.Get();
    *palette = p->pData.Get();
    return true;
}

} // namespace

void CustomCarMemIGPreheatOven(void) {
    ResManOpenResource(RESFILE_CARPARTS);
    ResManOpenResource(RESFILE_CARDATFE);
    for (auto& set : _CustomCarMemTexs)
        for (_CustomCarTex_t& slot : set) {
            // Marks the slots empty without releasing anything, so no slot may hold a texture when
            // the preheat starts.
            slot.iResId = -1;
            slot.pHdr = nullptr;
        }
    // Room for a single style (242 bytes) is enough here, since each body bake measures the font
    // of its own car again; the front end keeps 31 styles.
    for (CustomCarKern_t** k : {&_CustomCarFontsKerning, &_CustomCarSmallFontsKerning}) {
        *k = static_cast<CustomCarKern_t*>(MemAllocMem(CUSTOMCAR_KERN_STYLE_BYTES, 0, 0));
        if (*k) std::memset(*k, 0, CUSTOMCAR_KERN_STYLE_BYTES);
    }
    // The race uses buffer 0 alone of the three. Its resource size is recorded along with it.
    _CustomCarMemBuffer32[0] =
        LoadRelocated(RESFILE_CARDATFE, CUSTOMCAR_RES_FE_BUFFER32, &CustomCarMem_uTemplate32Size);
    _CustomCarMemBuffer8 = LoadRelocated(RESFILE_CARDATFE, CUSTOMCAR_RES_IG_BUFFER8);
    _CustomCarMemPitBuffer32 = LoadRelocated(RESFILE_CARPARTS, CUSTOMCAR_RES_BANNER32);
    _CustomCarMemPitBuffer8 = LoadRelocated(RESFILE_CARPARTS, CUSTOMCAR_RES_BANNER8);
    s_bOvenHot = 1;
}

void CustomCarMemIGCoolOven(void) {
    if (!s_bOvenHot) return;
    s_bOvenHot = 0;
    // Slots and buffers are unloaded while the files are still open, because Unload finds a
    // resource through its open file.
    UnloadSlots();
    Unload(RESFILE_CARDATFE, &_CustomCarMemBuffer32[0], CUSTOMCAR_RES_FE_BUFFER32);
    Unload(RESFILE_CARDATFE, &_CustomCarMemBuffer8, CUSTOMCAR_RES_IG_BUFFER8);
    Unload(RESFILE_CARPARTS, &_CustomCarMemPitBuffer32, CUSTOMCAR_RES_BANNER32);
    Unload(RESFILE_CARPARTS, &_CustomCarMemPitBuffer8, CUSTOMCAR_RES_BANNER8);
    CustomCarMem_uTemplate32Size = 0;
    for (CustomCarKern_t** k : {&_CustomCarFontsKerning, &_CustomCarSmallFontsKerning}) {
        MemFree(*k);
        *k = nullptr;
    }
    ResManCloseResource(RESFILE_CARPARTS);
    ResManCloseResource(RESFILE_CARDATFE);
}

// Loads the car's textures into set 0, composes them in the 32-bit buffer and converts the result
// if 8 bits are wanted. The texture returned is one of the shared preheat buffers: the next bake
// overwrites it and cooling unloads it, so the caller must be done with it or have copied it by
// then.
TexMatTypeHdr_t* CustomCarMemIGBakeInOven(s32 carId, CustomCarBakeOutputE eOutputType) {
    BakeableCarC* car = OvenCar(carId);
    if (!car) return nullptr;
    CustomCarInfoT& s = car->m_Specs;
    LoadSlot(s, CUSTOMCAR_TEX_SCHEME, s.scheme);
    LoadSlot(s, CUSTOMCAR_TEX_FONT, s.numberstyle);
    LoadSlot(s, CUSTOMCAR_TEX_SMALLFONT, s.numberstyle);
    // The table holds one style, and the previous car may have used another, so it is measured
    // again before the numbers are laid out.
    if (_CustomCarFontsKerning)
        CustomCarTexKernFont(_CustomCarMemTexs[0][CUSTOMCAR_TEX_FONT].pHdr, _CustomCarFontsKerning, 28, 38);
    if (_CustomCarSmallFontsKerning)
        CustomCarTexKernFont(_CustomCarMemTexs[0][CUSTOMCAR_TEX_SMALLFONT].pHdr, _CustomCarSmallFontsKerning,
                             9, 32);
    // Row k lists the kinds that show sponsor k, matching the sponsor numbers in
    // CustomCarTexBlendDecal. The hood has no second side, so CUSTOMCAR_TEX_MAX fills its place
    // and is skipped.
    static const CustomCarTexE kDecals[5][2] = {
        {CUSTOMCAR_TEX_HOOD, CUSTOMCAR_TEX_MAX},
        {CUSTOMCAR_TEX_REAR, CUSTOMCAR_TEX_TRUNK},
        {CUSTOMCAR_TEX_LEFTRQ, CUSTOMCAR_TEX_RIGHTRQ},
        {CUSTOMCAR_TEX_LEFTTEAM, CUSTOMCAR_TEX_RIGHTTEAM},
        {CUSTOMCAR_TEX_LEFTDRIVER, CUSTOMCAR_TEX_RIGHTDRIVER},
    };
    for (s32 k = 0; k < 5; ++k) {
        // A car without this sponsor leaves the slots empty; the blending makes the same -1 test
        // and does not touch them.
        if (s.aSponsor[k] == -1) continue;
        for (CustomCarTexE kind : kDecals[k])
            if (kind != CUSTOMCAR_TEX_MAX) LoadSlot(s, kind, s.aSponsor[k]);
    }
    LoadSlot(s, CUSTOMCAR_TEX_LEFTSTICKERS, s.eStickers);
    LoadSlot(s, CUSTOMCAR_TEX_RIGHTSTICKERS, s.eStickers);
    // Detail, highlight and window have no design to choose: index 0 leaves the series base, so
    // the detail of series 2 is id 6.
    LoadSlot(s, CUSTOMCAR_TEX_DETAIL, 0);
    LoadSlot(s, CUSTOMCAR_TEX_HIGHLIGHT, 0);
    LoadSlot(s, CUSTOMCAR_TEX_WINDOW, 0);

    TexMatTypeHdr_t* buffer = _CustomCarMemBuffer32[0];
    LLCustomCarTexBakeTexture32b(&s, buffer, _CustomCarMemTexs[0], _CustomCarFontsKerning,
                                 _CustomCarSmallFontsKerning, 0);
    TexMatTypeHdr_t* result;
    if (eOutputType == CC_BAKEOUTPUT_8BIT) {
        // For 8 bits the window texture is handed to the conversion. For 32 bits it is copied into
        // the buffer, after the numbers and detail are in place.
        CustomCarTexConvert32to8b(buffer, _CustomCarMemBuffer8,
                                  _CustomCarMemTexs[0][CUSTOMCAR_TEX_WINDOW].pHdr);
        result = _CustomCarMemBuffer8;
    } else {
        CustomCarTexWindow(buffer, _CustomCarMemTexs[0][CUSTOMCAR_TEX_WINDOW].pHdr);
        result = buffer;
    }
    // The result lies in a preheat buffer and not in a slot, so it outlives this release.
    UnloadSlots();
    return result;
}

TexMatTypeHdr_t* CustomCarMemIGBakeBannerInOven(s32 carId, u32* pSize) {
    BakeableCarC* car = OvenCar(carId);
    if (!car) return nullptr;
    const CustomCarInfoT& s = car->m_Specs;
    LoadSlot(s, CUSTOMCAR_TEX_PITBANNER, s.aSponsor[0]);
    // The caller copies the returned 8-bit banner: its size is the one to copy.
    if (pSize) {
        void* f = ResManGetResource(RESFILE_CARPARTS);
        *pSize = (f && _CustomCarMemPitBuffer8) ? ResGetSize(f, CUSTOMCAR_RES_BANNER8) : 0;
    }
    LoadSlot(s, CUSTOMCAR_TEX_SMALLFONT, s.numberstyle);
    TexMatTypeHdr_t* bnr32 = _CustomCarMemPitBuffer32;
    // Packed with red in the low byte, as CustomCarTexClearTexture expects: red 255, green 128,
    // blue 0 is 0x0080FF here and becomes the texel 0xFFFF8000.
    CustomCarTexClearTexture(bnr32, u32(s.Palette[0].uRed) | (u32(s.Palette[0].uGreen) << 8) |
                                        (u32(s.Palette[0].uBlue) << 16));
    if (s.aSponsor[0] != -1)
        CustomCarTexAlphaBlend(bnr32, _CustomCarMemTexs[0][CUSTOMCAR_TEX_PITBANNER].pHdr, 0, 0);
    // The small kerning table is read as the last body bake left it, so CustomCarMemIGBakeInOven
    // has to run first for the same car. Before any body bake it holds zeros and the digits stand
    // a full 9 texels apart.
    _CustomCarTexBakeBnrNumber(&s, s.carnumber, bnr32, _CustomCarMemTexs[0][CUSTOMCAR_TEX_SMALLFONT].pHdr,
                               _CustomCarSmallFontsKerning);
    // Each texture of the banner is quantized separately and gets its own palette; one that cannot
    // be used is skipped and the rest go on.
    const u16 n = bnr32 ? u16(bnr32->NumTextures) : 0;
    for (u16 i = 0; i < n; ++i) {
        CustomCarImage_t src;
        u8 *texels, *palette;
        if (!CustomCarTexGetImage(bnr32, i, 32, &src, "banner buffer") ||
            !BannerOutput(_CustomCarMemPitBuffer8, i, src.w, src.h, &texels, &palette))
            continue;
        WuInverseTable_t* table = nullptr;
        u32* colours = nullptr;
        // The histogram and the shutdown share the working set in wuwuwu, so no other quantization
        // may come between them.
        if (WU_histogram(src.pTexels, src.w, src.h, src.w * 4))
            colours = WU_shutdown(256, &table, nullptr, 255);
        if (!colours) {
            std::printf("CustomCarMem: no memory to quantize the banner\n");
            continue;
        }
        CRAPI_remap(texels, colours, src.pTexels, 256, u32(src.w), src.w, src.h, table);
        for (s32 k = 0; k < 256; ++k) {
            const u32 c = colours[k];
            // A colour is split over the two halves: 0xFF804020 stores green and red, 0x4080, in
            // the first half and alpha and blue, 0xFF20, at the same index 512 bytes further on.
            BEPut16(palette + 2 * k, u16(((c >> 8) & 0xFF) << 8 | ((c >> 16) & 0xFF)));
            BEPut16(palette + 512 + 2 * k, u16((c >> 24) << 8 | (c & 0xFF)));
        }
        MemFree(colours);
        MemFree(table);
        // Both swizzles come last, because the remapper and the loop above write texels and
        // palette in plain linear order.
        LLCustomCarTexSwizzlePalette(256, reinterpret_cast<u32*>(palette), 1);
        LLCustomCarTexSwizzleTexture(texels, u32(src.w), u32(src.h), 8, 1);
    }
    UnloadSlots();
    return _CustomCarMemPitBuffer8;
}
