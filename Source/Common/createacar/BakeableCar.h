// The bakeable custom cars (one per local player) and pit banners: their
// specifications from the database and the step maps that cut a bake into
// per-frame steps.
#pragma once

#include "Tex.h"
#include "createacar/BakingFactory.h"
#include "gamemanager/GameManager.h"

// Declares two kinds of item for the baking factory, custom cars and pit banners, with the enums
// and plain records they work from. An item holds its own specification record and inherits its
// status and factory link from IBakeable, through whose virtual calls the factory starts and steps
// it. A car also tracks its current step and a row of a step map; a row names a step, its
// successor and the functions listed for it. The array of cars, the mode, the series and the
// _m_pWorkingBuffer8 pointer are static and so common to all cars.
enum BakeableModeE : s32 { BAKEABLE_MODE_INVALID = -1, BAKEABLE_MODE_FRONTEND = 0, BAKEABLE_MODE_INGAME = 1 };
enum CarModelE : s32 { CARMODEL_INVALID = -1 };
enum StickersE : s32 { STICKERS_FULL1 = 0, STICKERS_HALF = 1, STICKERS_MINIMAL = 2, STICKERS_NONE = 3 };
// The values are not colour counts. In the first group the count is the value plus one, so
// PALETTETYPE_3_COLORS is 2; in the legacy group it is the value minus four, so
// PALETTETYPE_LEGACY_2_COLORS is 6.
enum PaletteTypeE : s32 {
    PALETTETYPE_1_COLOR = 0,
    PALETTETYPE_2_COLORS = 1,
    PALETTETYPE_3_COLORS = 2,
    PALETTETYPE_4_COLORS = 3,
    PALETTETYPE_5_COLORS = 4,
    PALETTETYPE_LEGACY_1_COLOR = 5,
    PALETTETYPE_LEGACY_2_COLORS = 6,
    PALETTETYPE_LEGACY_3_COLORS = 7,
};
// SCHEMECOLORS_MAX sizes the Palette array of both the car and the banner record, so adding a
// colour changes the layout of both.
enum SchemeColorsE : s32 {
    SCHEMECOLORS_PAINT1 = 0,
    SCHEMECOLORS_PAINT2 = 1,
    SCHEMECOLORS_PAINT3 = 2,
    SCHEMECOLORS_PAINT4 = 3,
    SCHEMECOLORS_PAINT5 = 4,
    SCHEMECOLORS_NUMBER = 5,
    SCHEMECOLORS_NUMBER_OUTLINE = 6,
    SCHEMECOLORS_ROOF_NUMBER = 7,
    SCHEMECOLORS_ROOF_NUMBER_OUTLINE = 8,
    SCHEMECOLORS_NUMBER_EXTRA = 9,
    SCHEMECOLORS_ROOF_NUMBER_EXTRA = 10,
    SCHEMECOLORS_MAX = 11,
};

enum CarBakeStepE : s32 {
    CAR_BAKE_STEP_START = 0,
    CAR_BAKE_STEP_BASE_SCHEME,
    CAR_BAKE_STEP_PRIMARY_SPONSOR,
    CAR_BAKE_STEP_SECONDARY_SPONSOR,
    CAR_BAKE_STEP_ASSOCIATE_SPONSOR,
    CAR_BAKE_STEP_TEAM_SPONSOR,
    CAR_BAKE_STEP_DRIVER_SPONSOR,
    CAR_BAKE_STEP_STICKERS,
    CAR_BAKE_STEP_NUMBER,
    CAR_BAKE_STEP_NUMBER_SMALL,
    CAR_BAKE_STEP_DETAIL,
    CAR_BAKE_STEP_FINISH,
    CAR_BAKE_STEP_DONE,
    // Equal to CAR_BAKE_STEP_DONE, which also counts up to 12, so one switch cannot have a case
    // for each. The steps before done, 0 to 11, are as many as the rows of _m_aBakeStepMapFE.
    CAR_BAKE_STEP_MAX = 12,
};

enum CarBakeFuncE : s32 {
    // Empty is -1 because 0 is a real function: a zero-filled slot reads as CAR_BAKE_FUNC_IG_INIT,
    // not as empty.
    CAR_BAKE_FUNC_NULL = -1,
    CAR_BAKE_FUNC_IG_INIT = 0,
    CAR_BAKE_FUNC_GENERATE_PALETTE,
    CAR_BAKE_FUNC_LOAD_BASE_SCHEME,
    CAR_BAKE_FUNC_LOAD_PRIMARY_SPONSOR,
    CAR_BAKE_FUNC_LOAD_SECONDARY_SPONSOR_REAR,
    CAR_BAKE_FUNC_LOAD_SECONDARY_SPONSOR_TRUNK,
    CAR_BAKE_FUNC_LOAD_ASSOCIATE_SPONSOR_LEFT,
    CAR_BAKE_FUNC_LOAD_ASSOCIATE_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_LOAD_TEAM_SPONSOR_LEFT,
    CAR_BAKE_FUNC_LOAD_TEAM_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_LOAD_DRIVER_SPONSOR_LEFT,
    CAR_BAKE_FUNC_LOAD_DRIVER_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_LOAD_STICKERS_LEFT,
    CAR_BAKE_FUNC_LOAD_STICKERS_RIGHT,
    CAR_BAKE_FUNC_LOAD_NUMBER,
    CAR_BAKE_FUNC_LOAD_NUMBER_SMALL,
    CAR_BAKE_FUNC_LOAD_DETAIL,
    CAR_BAKE_FUNC_LOAD_HIGHLIGHT,
    CAR_BAKE_FUNC_BLEND_PRIMARY_SPONSOR,
    CAR_BAKE_FUNC_BLEND_SECONDARY_SPONSOR_REAR,
    CAR_BAKE_FUNC_BLEND_SECONDARY_SPONSOR_TRUNK,
    CAR_BAKE_FUNC_BLEND_ASSOCIATE_SPONSOR_LEFT,
    CAR_BAKE_FUNC_BLEND_ASSOCIATE_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_BLEND_TEAM_SPONSOR_LEFT,
    CAR_BAKE_FUNC_BLEND_TEAM_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_BLEND_DRIVER_SPONSOR_LEFT,
    CAR_BAKE_FUNC_BLEND_DRIVER_SPONSOR_RIGHT,
    CAR_BAKE_FUNC_BLEND_STICKERS_LEFT,
    CAR_BAKE_FUNC_BLEND_STICKERS_RIGHT,
    CAR_BAKE_FUNC_BLEND_NUMBER,
    CAR_BAKE_FUNC_BLEND_NUMBER_SMALL,
    CAR_BAKE_FUNC_BLEND_DETAIL,
    CAR_BAKE_FUNC_BLEND_WINDOWS,
    CAR_BAKE_FUNC_UNLOAD_BASE_SCHEME, // 33
    // Set explicitly, since counting on from 33 would give 34. A name inserted higher up shifts
    // the implicit values but not these last five.
    CAR_BAKE_FUNC_UNLOAD_HIGHLIGHT = 48,
    CAR_BAKE_FUNC_SWIZZLE_TEXTURE = 49,
    CAR_BAKE_FUNC_SWAP_BUFFERS = 50,
    CAR_BAKE_FUNC_FINISH = 51,
    CAR_BAKE_FUNC_DONE = 52,
};

// The in-game map has only two rows although steps run to 12, so a step value cannot serve as a
// row index there; each row carries its own eCurStep to be matched.
struct CarBakeStepMapT {
    CarBakeStepE eCurStep;
    CarBakeStepE eNextStep;
    CarBakeFuncE funcList[16];
};

struct CustomCarColorT {
    u8 uRed, uGreen, uBlue;
};

struct CustomCarInfoT {
    PlayerIdE ePlayerID;
    s32 iCarID;
    CarModelE eModel;
    u8 scheme;
    s8 iSkinID;
    SeriesE eSeries;
    s16 aSponsor[5];
    StickersE eStickers;
    PaletteTypeE eSchemeType;
    CustomCarColorT Palette[SCHEMECOLORS_MAX];
    // As a C string this has room for three characters and the terminating zero.
    char carnumber[4];
    s16 number;
    s8 numberstyle;
};

struct CustomBannerInfoT {
    PlayerIdE ePlayerID;
    s32 iCarID;
    s16 iSponsor;
    CustomCarColorT Palette[SCHEMECOLORS_MAX];
    char carnumber[4];
    s16 number;
    s8 numberstyle;
};

class BakeableCarC : public IBakeable {
  public:
    void Process() override;
    void Start() override;
    void Cancel() override;
    void QueueItem() override;
    void SetQueueFlag() override;
    ~BakeableCarC() override {}

    static void InitCars(BakeableModeE eMode, u8 bDoubleBuffer);
    static void ShutdownCars();
    static void SetSeriesAll(SeriesE eSeries);

    CarBakeStepE m_eCurBakeStep = CAR_BAKE_STEP_START;
    const CarBakeStepMapT* m_pCurBakeStepMap = nullptr;
    // Value-initialised, so eModel starts at 0 and not at CARMODEL_INVALID, which is -1, and
    // eStickers starts as STICKERS_FULL1.
    CustomCarInfoT m_Specs{};
    u8 m_bTestCar = 0;
    TexMatTypeHdr_t* m_pWorkingBuffer32 = nullptr;

    static BakeableCarC** _m_apCustomCar;
    // The four cars' specifications, for callers that need no bake item.
    static CustomCarInfoT* _m_apSpecs[4];
    static BakeableModeE _m_eMode;
    static u8 _m_bDoubleBuffer;
    static SeriesE _m_eSeries;
    static u8 _m_bAllInit;
    static TexMatTypeHdr_t* _m_pWorkingBuffer8;
    static TexMatTypeHdr_t* _m_refTex;
    static const CarBakeStepMapT _m_aBakeStepMapFE[12];
    static const CarBakeStepMapT _m_aBakeStepMapIG[2];

  private:
    const CarBakeStepMapT* _FindRow() const;
    void _ProcessFunction(CarBakeFuncE eFunc);
    void _ReadFromDatabase();
};

class BakeableBannerC : public IBakeable {
  public:
    // Copies the record, so later changes to the caller's copy do not reach the banner.
    explicit BakeableBannerC(const CustomBannerInfoT& specs) : m_Specs(specs) {}
    void Process() override;
    void Start() override;
    void Cancel() override;
    void QueueItem() override;
    void SetQueueFlag() override;
    ~BakeableBannerC() override {}

    CustomBannerInfoT m_Specs;

    static u8 _m_bAllInit;
    static BakeableBannerC** _m_apCustomBanner;
    static TexMatTypeHdr_t* _m_pWorkingBuffer8;
};

// Unloads a player's front-end decal and font textures (players 0 and 1).
void CustomCarMemFEUnLoadAllTexs(PlayerIdE ePlayer);
