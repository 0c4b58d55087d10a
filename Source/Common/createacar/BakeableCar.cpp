// The bakeable custom cars and pit banners: creation from the database and
// the step maps that run a bake one row per factory call.
#include "createacar/BakeableCar.h"

#include <cstdio>

#include "Mem.h"
#include "Resource.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "createacar/CustomCarMem.h"
#include "createacar/CustomCarTex.h"
#include "db/columntext.h"
#include "llobjects/llcustomcar.h"
#include "resourceman/resourceman.h"

// Closes each function list with CAR_BAKE_FUNC_NULL, which is where Process stops, so a row may
// hold at most 15 actions. The variable part may be empty, as in the DONE row.
#define ROW(cur, next, ...)                                                                                  \
    {                                                                                                        \
        CAR_BAKE_STEP_##cur, CAR_BAKE_STEP_##next, {                                                         \
            __VA_ARGS__ CAR_BAKE_FUNC_NULL                                                                   \
        }                                                                                                    \
    }
// Carries its own trailing comma, which is why the actions in a row stand side by side without
// separators.
#define F(name) CAR_BAKE_FUNC_##name,

// The rows form a chain from START to DONE. Within a row the loads come before the blends, since a
// blend reads the texture slots that the loads fill. The palette is generated first because the
// decals go on top of it, and the swizzle comes last because it rearranges the finished texels.
// _FindRow relies on the length of 12.
const CarBakeStepMapT BakeableCarC::_m_aBakeStepMapFE[12] = {
    ROW(START, PRIMARY_SPONSOR, F(LOAD_BASE_SCHEME) F(GENERATE_PALETTE)),
    ROW(PRIMARY_SPONSOR, SECONDARY_SPONSOR, F(LOAD_PRIMARY_SPONSOR) F(BLEND_PRIMARY_SPONSOR)),
    ROW(SECONDARY_SPONSOR, ASSOCIATE_SPONSOR,
        F(LOAD_SECONDARY_SPONSOR_REAR) F(LOAD_SECONDARY_SPONSOR_TRUNK) F(BLEND_SECONDARY_SPONSOR_REAR)
            F(BLEND_SECONDARY_SPONSOR_TRUNK)),
    ROW(ASSOCIATE_SPONSOR, TEAM_SPONSOR,
        F(LOAD_ASSOCIATE_SPONSOR_LEFT) F(LOAD_ASSOCIATE_SPONSOR_RIGHT) F(BLEND_ASSOCIATE_SPONSOR_LEFT)
            F(BLEND_ASSOCIATE_SPONSOR_RIGHT)),
    ROW(TEAM_SPONSOR, DRIVER_SPONSOR,
        F(LOAD_TEAM_SPONSOR_LEFT) F(LOAD_TEAM_SPONSOR_RIGHT) F(BLEND_TEAM_SPONSOR_LEFT)
            F(BLEND_TEAM_SPONSOR_RIGHT)),
    ROW(DRIVER_SPONSOR, STICKERS,
        F(LOAD_DRIVER_SPONSOR_LEFT) F(LOAD_DRIVER_SPONSOR_RIGHT) F(BLEND_DRIVER_SPONSOR_LEFT)
            F(BLEND_DRIVER_SPONSOR_RIGHT)),
    ROW(STICKERS, NUMBER,
        F(LOAD_STICKERS_LEFT) F(LOAD_STICKERS_RIGHT) F(BLEND_STICKERS_LEFT) F(BLEND_STICKERS_RIGHT)),
    ROW(NUMBER, DETAIL, F(LOAD_NUMBER) F(BLEND_NUMBER)),
    ROW(DETAIL, NUMBER_SMALL, F(LOAD_DETAIL) F(LOAD_HIGHLIGHT) F(BLEND_DETAIL)),
    ROW(NUMBER_SMALL, FINISH, F(LOAD_NUMBER_SMALL) F(BLEND_NUMBER_SMALL)),
    ROW(FINISH, DONE, F(SWIZZLE_TEXTURE)),
    ROW(DONE, DONE),
};
// In a race one action builds the whole texture, so there is a single working row before DONE.
const CarBakeStepMapT BakeableCarC::_m_aBakeStepMapIG[2] = {
    ROW(START, DONE, F(IG_INIT)),
    ROW(DONE, DONE),
};
#undef ROW
#undef F

u8 BakeableBannerC::_m_bAllInit = 0;
BakeableBannerC** BakeableBannerC::_m_apCustomBanner = nullptr;
// Shared by all banners: each bake passes it in and stores the pointer it gets back.
TexMatTypeHdr_t* BakeableBannerC::_m_pWorkingBuffer8 = nullptr;

namespace {

// Byte size of _m_refTex; it is set and cleared together with that pointer.
u32 s_uRefTexSize = 0;

// The race's 8-bit body template ("cardata.dat" entry 21) copied to the heap
// and relocated, so the in-game step bakes into a texture of its own.
TexMatTypeHdr_t* CopyRefTex(u32* pSize) {
    *pSize = 0;
    // Each early exit leaves the size at 0 and returns null, so pointer and size always agree. The
    // caller owns the returned copy, which ShutdownCars frees.
    void* file = ResManGetResource(RESFILE_CARDAT);
    if (!file || u32(CUSTOMCAR_RES_CARDAT_TEMPLATE) >= ResGetNumResources(file)) return nullptr;
    // An entry too small for a texture header is turned down before anything is allocated.
    const u32 size = ResGetSize(file, CUSTOMCAR_RES_CARDAT_TEMPLATE);
    if (size < sizeof(TexMatTypeHdr_t)) return nullptr;
    auto* copy = static_cast<TexMatTypeHdr_t*>(MemAllocMem(size, 0, 0));
    if (!copy) return nullptr;
    // The load has to come first, as relocation works on the loaded data; it reports success with
    // 0.
    if (ResLoadToBuffer(file, CUSTOMCAR_RES_CARDAT_TEMPLATE, copy) && TexMipmapRelocate(copy, size) == 0) {
        *pSize = size;
        return copy;
    }
    // Reached when the load or the relocation failed, so a half-prepared copy never gets out.
    MemFree(copy);
    return nullptr;
}

// Load, blend and unload actions against the texture kind they act on.
struct FuncKind {
    CarBakeFuncE func;
    CustomCarTexE kind;
    s32 sponsor; // aSponsor entry, -1 for the kind's own index
};
// The order matters beyond the search: _ProcessFunction finds a blend's texture kind by its
// distance from the first blend action, so entries 1 to 11 must follow the order of the blend
// values in CarBakeFuncE. Paired positions such as left and right share one sponsor entry.
const FuncKind kLoads[] = {
    {CAR_BAKE_FUNC_LOAD_BASE_SCHEME, CUSTOMCAR_TEX_SCHEME, -1},
    {CAR_BAKE_FUNC_LOAD_PRIMARY_SPONSOR, CUSTOMCAR_TEX_HOOD, 0},
    {CAR_BAKE_FUNC_LOAD_SECONDARY_SPONSOR_REAR, CUSTOMCAR_TEX_REAR, 1},
    {CAR_BAKE_FUNC_LOAD_SECONDARY_SPONSOR_TRUNK, CUSTOMCAR_TEX_TRUNK, 1},
    {CAR_BAKE_FUNC_LOAD_ASSOCIATE_SPONSOR_LEFT, CUSTOMCAR_TEX_LEFTRQ, 2},
    {CAR_BAKE_FUNC_LOAD_ASSOCIATE_SPONSOR_RIGHT, CUSTOMCAR_TEX_RIGHTRQ, 2},
    {CAR_BAKE_FUNC_LOAD_TEAM_SPONSOR_LEFT, CUSTOMCAR_TEX_LEFTTEAM, 3},
    {CAR_BAKE_FUNC_LOAD_TEAM_SPONSOR_RIGHT, CUSTOMCAR_TEX_RIGHTTEAM, 3},
    {CAR_BAKE_FUNC_LOAD_DRIVER_SPONSOR_LEFT, CUSTOMCAR_TEX_LEFTDRIVER, 4},
    {CAR_BAKE_FUNC_LOAD_DRIVER_SPONSOR_RIGHT, CUSTOMCAR_TEX_RIGHTDRIVER, 4},
    {CAR_BAKE_FUNC_LOAD_STICKERS_LEFT, CUSTOMCAR_TEX_LEFTSTICKERS, -1},
    {CAR_BAKE_FUNC_LOAD_STICKERS_RIGHT, CUSTOMCAR_TEX_RIGHTSTICKERS, -1},
    {CAR_BAKE_FUNC_LOAD_NUMBER, CUSTOMCAR_TEX_FONT, -1},
    {CAR_BAKE_FUNC_LOAD_NUMBER_SMALL, CUSTOMCAR_TEX_SMALLFONT, -1},
    {CAR_BAKE_FUNC_LOAD_DETAIL, CUSTOMCAR_TEX_DETAIL, -1},
    {CAR_BAKE_FUNC_LOAD_HIGHLIGHT, CUSTOMCAR_TEX_HIGHLIGHT, -1},
};
// Indexed by the distance from CAR_BAKE_FUNC_UNLOAD_BASE_SCHEME, so it has to follow the order of
// the unload actions.
const CustomCarTexE kUnloadKinds[16] = {
    CUSTOMCAR_TEX_SCHEME,      CUSTOMCAR_TEX_HOOD,         CUSTOMCAR_TEX_REAR,
    CUSTOMCAR_TEX_TRUNK,       CUSTOMCAR_TEX_LEFTRQ,       CUSTOMCAR_TEX_RIGHTRQ,
    CUSTOMCAR_TEX_LEFTTEAM,    CUSTOMCAR_TEX_RIGHTTEAM,    CUSTOMCAR_TEX_LEFTDRIVER,
    CUSTOMCAR_TEX_RIGHTDRIVER, CUSTOMCAR_TEX_LEFTSTICKERS, CUSTOMCAR_TEX_RIGHTSTICKERS,
    CUSTOMCAR_TEX_FONT,        CUSTOMCAR_TEX_SMALLFONT,    CUSTOMCAR_TEX_DETAIL,
    CUSTOMCAR_TEX_HIGHLIGHT,
};

} // namespace

// ---------------------------------------------------------------- creation

void BakeableCarC::_ReadFromDatabase() {
    // Needs ePlayerID to be set already, since the custom car is looked up by its player. The
    // reads go from the car id to the car's record, then to the scheme type and the palette, each
    // using values from the one before.
    CustomCarInfoT& s = m_Specs;
    s32 carId = -1;
    if (VDbCompilePerformOp(nullptr,
                            "select 'PMRC'.'DIRC' into \x82 from 'PMRC' inner join 'SRAC' on 'PMRC'.'DIRC' = "
                            "'SRAC'.'DIRC' where 'SRAC'.'PYTC' = \x82 and 'PMRC'.'DILP' = \x82\n",
                            &carId, s32(CARTYPE_CUSTOM), s32(s.ePlayerID)) != VDB_ERROR_NONE)
        carId = -1;
    s.iCarID = carId;
    // A player without a custom car keeps the specs as they were, with an id of -1.
    if (carId < 0) return;
    ColumnText number("RACC", "DMNC");
    // Enum and narrow fields are read through locals of the width the statement writes. They start
    // from the current values, so a column that is not delivered changes nothing.
    s32 stickers = s.eStickers, model = 0, series = s.eSeries;
    s8 skin = s.iSkinID, numberstyle = s.numberstyle;
    // Without the text buffer the main query is skipped, as it would have nowhere to write the car
    // number.
    if (number.Ready())
        VDbCompilePerformOp(
            nullptr,
            "select 'MHCS' into \x83 and 'DISC' into \x80 and 'OPSP' into \x81 and 'OPSS' into "
            "\x81 and 'OPSA' into \x81 and 'OPST' into \x81 and 'OPSD' into \x81 and 'CITS' into "
            "\x82 and 'YTSN' into \x80 and 'DMNC' into \x88 and 'MUNC' into \x81 and 'LDMC' into "
            "\x82 and 'SRES' into \x82 from 'RACC' where 'DIRC' = \x82\n",
            &s.scheme, &skin, &s.aSponsor[0], &s.aSponsor[1], &s.aSponsor[2], &s.aSponsor[3], &s.aSponsor[4],
            &stickers, &numberstyle, number.Buffer(), &s.number, &model, &series, carId);
    // The column is wider than the field: the text is cut to it.
    number.CopyTo(s.carnumber, sizeof(s.carnumber));
    s.iSkinID = skin;
    s.numberstyle = numberstyle;
    s.eStickers = StickersE(stickers);
    s.eModel = CarModelE(model);
    s.eSeries = SeriesE(series);
    // Depends on the scheme and series just read, so it cannot move ahead of the copies above.
    s32 type = s.eSchemeType;
    VDbCompilePerformOp(nullptr,
                        "select 'TSCC' into \x82 from 'SRCC' where 'MHCS' = \x83 and 'SRES' = \x82\n", &type,
                        u32(s.scheme), s32(s.eSeries));
    s.eSchemeType = PaletteTypeE(type);
    // One query per colour, selected by car id and colour index.
    for (s32 k = 0; k < SCHEMECOLORS_MAX; ++k)
        VDbCompilePerformOp(
            nullptr,
            "select 'DERP' into \x83 and 'NRGP' into \x83 and 'ULBP' into \x83 from 'LAPC' where "
            "'DIRC' = \x82 and 'DIOC' = \x83\n",
            &s.Palette[k].uRed, &s.Palette[k].uGreen, &s.Palette[k].uBlue, carId, u32(k));
}

void BakeableCarC::InitCars(BakeableModeE eMode, u8 bDoubleBuffer) {
    // Must run before the new mode is stored, because ShutdownCars picks what to release by the
    // old mode.
    if (_m_bAllInit) ShutdownCars();
    _m_bDoubleBuffer = bDoubleBuffer;
    _m_eMode = eMode;
    _m_apCustomCar = new BakeableCarC*[4]();
    for (s32 p = 0; p < 4; ++p) {
        BakeableCarC* car = new BakeableCarC;
        // Series, player and id are given before the read: the player is part of the query, and
        // the series is the value kept if the database has none.
        car->m_Specs.eSeries = _m_eSeries;
        car->m_Specs.ePlayerID = PlayerIdE(p);
        car->m_Specs.iCarID = -1;
        _m_apCustomCar[p] = car;
        // Borrowed pointer into the car object; ShutdownCars clears it when the car is deleted.
        _m_apSpecs[p] = &car->m_Specs;
        car->_ReadFromDatabase();
    }
    // Each mode has its own memory: a race prepares the in-game buffers and a private copy of the
    // template, the front end its texture slots and 32-bit buffers.
    if (eMode == BAKEABLE_MODE_INGAME) {
        CustomCarMemIGPreheatOven();
        _m_refTex = CopyRefTex(&s_uRefTexSize);
    } else if (eMode == BAKEABLE_MODE_FRONTEND) {
        CustomCarMemFEAllocateBuffers();
    }
    // The working buffers exist now: each car keeps the one it composes into.
    for (s32 p = 0; p < 4; ++p)
        CustomCarMemGetCustomTextureSlot(PlayerIdE(p), &_m_apCustomCar[p]->m_pWorkingBuffer32);
    // Set last, once cars and buffers exist; it is what makes a second InitCars shut the first set
    // down.
    _m_bAllInit = 1;
}

void BakeableCarC::ShutdownCars() {
    if (_m_apCustomCar) {
        for (s32 p = 0; p < 4; ++p) {
            delete _m_apCustomCar[p];
            _m_apSpecs[p] = nullptr;
        }
        delete[] _m_apCustomCar;
        _m_apCustomCar = nullptr;
    }
    // The stored mode tells which set of buffers was allocated, so it is reset only after they are
    // released. A repeated call then finds no cars and an invalid mode and releases nothing more.
    if (_m_eMode == BAKEABLE_MODE_INGAME) {
        CustomCarMemIGCoolOven();
        MemFree(_m_refTex);
        _m_refTex = nullptr;
        s_uRefTexSize = 0;
    } else if (_m_eMode == BAKEABLE_MODE_FRONTEND) {
        CustomCarMemFEDeallocateBuffers();
    }
    _m_pWorkingBuffer8 = nullptr;
    _m_eMode = BAKEABLE_MODE_INVALID;
    _m_bAllInit = 0;
}

// ---------------------------------------------------------------- the bake item

void BakeableCarC::Start() {
    // Rewinds the bake, so an item can be baked again after its specs change. The mode chosen in
    // InitCars decides the map.
    m_eCurBakeStep = CAR_BAKE_STEP_START;
    m_eStatus = BAKEABLE_STATUS_BAKING;
    if (_m_eMode == BAKEABLE_MODE_INGAME)
        m_pCurBakeStepMap = _m_aBakeStepMapIG;
    else if (_m_eMode == BAKEABLE_MODE_FRONTEND)
        m_pCurBakeStepMap = _m_aBakeStepMapFE;
}

void BakeableCarC::Cancel() {
    CancelStatus();
}

void BakeableCarC::QueueItem() {
    QueueInFactory();
}

void BakeableCarC::SetQueueFlag() {
    m_eStatus = BAKEABLE_STATUS_QUEUED;
}

// The row of the current step, else the map's DONE row.
const CarBakeStepMapT* BakeableCarC::_FindRow() const {
    // The counts repeat the lengths of the two maps and have to change along with them.
    const s32 rows = m_pCurBakeStepMap == _m_aBakeStepMapIG ? 2 : 12;
    for (s32 i = 0; i < rows; ++i)
        if (m_pCurBakeStepMap[i].eCurStep == m_eCurBakeStep) return &m_pCurBakeStepMap[i];
    // A step that has no row in this map ends the bake: the DONE row has no actions and leads to
    // itself.
    for (s32 i = 0; i < rows; ++i)
        if (m_pCurBakeStepMap[i].eCurStep == CAR_BAKE_STEP_DONE) return &m_pCurBakeStepMap[i];
    return nullptr;
}

void BakeableCarC::Process() {
    // Players 2 and 3 have no front-end slots: nothing to bake.
    const bool noSlots =
        _m_eMode == BAKEABLE_MODE_FRONTEND && (m_Specs.ePlayerID < 0 || m_Specs.ePlayerID > 1);
    // The status turns to done one call after the last working row. The front-end map therefore
    // takes 11 calls for START to FINISH and a twelfth to report the end; the in-game map takes
    // two.
    if (m_eCurBakeStep == CAR_BAKE_STEP_DONE || !m_pCurBakeStepMap || noSlots) {
        m_eCurBakeStep = CAR_BAKE_STEP_DONE;
        m_eStatus = BAKEABLE_STATUS_DONE;
        return;
    }
    const CarBakeStepMapT* row = _FindRow();
    if (!row) return;
    // Runs all actions of one row within this call; 16 bounds the list should the closing null be
    // absent.
    for (s32 i = 0; i < 16 && row->funcList[i] != CAR_BAKE_FUNC_NULL; ++i)
        _ProcessFunction(row->funcList[i]);
    // The step moves on only after the row's actions have run, and the next row waits for the next
    // call.
    m_eCurBakeStep = _FindRow()->eNextStep;
}

void BakeableCarC::_ProcessFunction(CarBakeFuncE eFunc) {
    CustomCarInfoT& s = m_Specs;
    const PlayerIdE player = s.ePlayerID;
    // Texture slots exist for players 0 and 1 only, and -1 leads to a null slot pointer below.
    const s32 set = (player == 0 || player == 1) ? player : -1;
    // With double buffering every player composes into buffer 2; otherwise player 1, for instance,
    // uses buffer 1. An index past the three buffers gives a null target.
    const s32 bufferIndex = _m_bDoubleBuffer ? 2 : s32(player);
    TexMatTypeHdr_t* target =
        (bufferIndex >= 0 && bufferIndex < 3) ? _CustomCarMemBuffer32[bufferIndex] : nullptr;
    _CustomCarTex_t* slots = set >= 0 ? _CustomCarMemTexs[set] : nullptr;
    const bool styleOk = s.numberstyle >= 0 && u32(s.numberstyle) < CUSTOMCAR_NUM_STYLES;

    // Handled before the slot check because it uses no front-end slots, and in a race players 2
    // and 3 must be baked as well.
    if (eFunc == CAR_BAKE_FUNC_IG_INIT) {
        // The result goes to a pointer shared by all cars, so the next car's bake replaces it.
        _m_pWorkingBuffer8 = LLCarObjCustomBuildDecal(s.iCarID, _m_refTex, s_uRefTexSize);
        return;
    }
    if (!slots) return;
    // The table gives the texture kind, and the index comes from the matching field of the specs.
    // LOAD_TEAM_SPONSOR_LEFT, for example, loads LEFTTEAM with aSponsor[3]. Kinds without a
    // choice, such as detail and highlight, use index 0.
    for (const FuncKind& l : kLoads)
        if (l.func == eFunc) {
            s32 index;
            if (l.sponsor >= 0)
                index = s.aSponsor[l.sponsor];
            else if (l.kind == CUSTOMCAR_TEX_SCHEME)
                index = s.scheme;
            else if (l.kind == CUSTOMCAR_TEX_LEFTSTICKERS || l.kind == CUSTOMCAR_TEX_RIGHTSTICKERS)
                index = s.eStickers;
            else if (l.kind == CUSTOMCAR_TEX_FONT || l.kind == CUSTOMCAR_TEX_SMALLFONT)
                index = s.numberstyle;
            else
                index = 0;
            CustomCarMemFELoadTex(player, l.kind, index, s.eModel);
            return;
        }
    if (eFunc >= CAR_BAKE_FUNC_BLEND_PRIMARY_SPONSOR && eFunc <= CAR_BAKE_FUNC_BLEND_STICKERS_RIGHT) {
        // Same order as the loads, past the scheme.
        const CustomCarTexE kind = kLoads[1 + (eFunc - CAR_BAKE_FUNC_BLEND_PRIMARY_SPONSOR)].kind;
        // The null is the kerning table, which only the number decals need.
        CustomCarTexBlendDecal(&s, target, slots, nullptr, m_bTestCar, kind);
        return;
    }
    if (eFunc >= CAR_BAKE_FUNC_UNLOAD_BASE_SCHEME && eFunc <= CAR_BAKE_FUNC_UNLOAD_HIGHLIGHT) {
        // Unloading goes through the load function with an index of -1.
        CustomCarMemFELoadTex(player, kUnloadKinds[eFunc - CAR_BAKE_FUNC_UNLOAD_BASE_SCHEME], -1, s.eModel);
        return;
    }
    switch (eFunc) {
    case CAR_BAKE_FUNC_GENERATE_PALETTE:
        CustomCarTexGeneratePalette32b(&s, target, slots, m_bTestCar);
        break;
    case CAR_BAKE_FUNC_BLEND_NUMBER:
    case CAR_BAKE_FUNC_BLEND_NUMBER_SMALL: {
        // The large and small numbers differ only in kerning table and texture kind. A table holds
        // 11 entries per style, so style 2 starts at entry 22.
        CustomCarKern_t* table =
            eFunc == CAR_BAKE_FUNC_BLEND_NUMBER ? _CustomCarFontsKerning : _CustomCarSmallFontsKerning;
        // A style outside the tables has no kerning: its number is not drawn.
        CustomCarKern_t* kern = (table && styleOk) ? table + 11 * s.numberstyle : nullptr;
        // Also reported when the table itself is absent, whatever the style.
        if (!kern) std::printf("BakeableCar: number style %d has no kerning\n", int(s.numberstyle));
        CustomCarTexBlendDecal(&s, target, slots, kern, m_bTestCar,
                               eFunc == CAR_BAKE_FUNC_BLEND_NUMBER ? CUSTOMCAR_TEX_FONT
                                                                   : CUSTOMCAR_TEX_SMALLFONT);
        break;
    }
    case CAR_BAKE_FUNC_BLEND_DETAIL:
        CustomCarTexBlendDecal(&s, target, slots, nullptr, m_bTestCar, CUSTOMCAR_TEX_DETAIL);
        break;
    case CAR_BAKE_FUNC_SWIZZLE_TEXTURE: {
        // Takes the 32-bit image of level 0 from the target; if the buffer cannot supply one, the
        // swizzle is skipped.
        CustomCarImage_t im;
        if (CustomCarTexGetImage(target, 0, 32, &im, "car buffer"))
            LLCustomCarTexSwizzleTexture(im.pTexels, u32(im.w), u32(im.h), 32, 1);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- pit banners

void BakeableBannerC::Start() {
    // A banner has no step map, so there is no step to rewind.
    m_eStatus = BAKEABLE_STATUS_BAKING;
}

void BakeableBannerC::Process() {
    // The whole banner is built in this one call, which is why the status can go straight to done.
    _m_pWorkingBuffer8 = LLCarObjCustomBuildPitBnr(m_Specs.iCarID, _m_pWorkingBuffer8, 0);
    m_eStatus = BAKEABLE_STATUS_DONE;
}

void BakeableBannerC::Cancel() {
    CancelStatus();
}

void BakeableBannerC::QueueItem() {
    QueueInFactory();
}

void BakeableBannerC::SetQueueFlag() {
    m_eStatus = BAKEABLE_STATUS_QUEUED;
}
