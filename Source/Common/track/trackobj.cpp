// The track's objects: object groups, swappable objects, pit banners, the
// fence-shadow constants and the per-frame object update.
#include <cmath>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "race/EventManager.h"
#include "sound/music.h"
#include "track/ptrack.h"

// Set as the last step of TrackObjInit; TrackObjShutdown does nothing without it.
u8 bTrackObjInit = 0;
u8 TrackObj_bRIDGroupOn[TRACK_OBJ_NUM_GROUPS];
SwapObjParm_t _SwapObj_SwapObjParms;
s32 _SwapObj_iNumSwapObj = 0;
PitBnrParm_t _PitBnr_PitBnrParms[PITBNR_MAX];
s32 _PitBnr_iNumPitBnr = 0;
TrackShadowConst_t _TrackShadow_Constants;
TrackShadowConst_t* TrackShadow_pConstants = &_TrackShadow_Constants;

namespace {

constexpr f32 kNightLightDotUp = 0.7f;
constexpr f32 kFenceHeightFactorMax = 6.0f;
// Added to the fence width before squaring to give fDistThresh.
constexpr f32 kShadowDistBase = 17.25f;

// Works out the fence-shadow constants from the light and the database. Without a track or its
// shadow chunk they keep their earlier values.
void _TrackShadowInitConstants(void) {
    if (!PTrack_pHdr || !PTrack_pHdr->pShadowChunk) return;
    TrackShadowConst_t& c = _TrackShadow_Constants;
    u8 track = 0, night = 0;
    // The track id comes from the race's 'ECAR' row and is the key for both the night flag and the
    // fence size below.
    VDbCompilePerformOp(nullptr,
                        "select 'ECAR'.'DIRT' into \x83 from 'ECAR' inner join 'FNIG' on 'ECAR'.'DIAR' = "
                        "'FNIG'.'DIAR'\n",
                        &track);
    VDbCompilePerformOp(nullptr, "select 'TINT' into \x83 from 'KCRT' where 'DIRT' = \x83\n", &night,
                        u32(track));
    if (night) {
        // At night the up factor is fixed and FlatLightDir is left as it was.
        c.fLightDotUp = kNightLightDotUp;
    } else {
        const Vec3_t& d = Light_CurParms[0].LightDir;
        // The light direction reversed and flattened to the ground plane, then made unit length: x
        // 3 and y 4 give -0.6 and -0.8. A light straight along z has no flat part and stays zero,
        // without a division by zero.
        f32 x = -d.vx, y = -d.vy;
        const f32 len = std::sqrt(x * x + y * y);
        if (len > 0.0f) {
            x /= len;
            y /= len;
        }
        c.FlatLightDir = Vec3_t{x, y, 0.0f};
        c.fLightDotUp = d.vz;
    }
    f32 w = 0.0f, l = 0.0f, h = 0.0f;
    VDbCompilePerformOp(nullptr,
                        "select 'WHSF' into \x86 and 'LHSF' into \x86 and 'HHSF' into \x86 from 'HSKT' where "
                        "'DIRT' = \x83\n",
                        &w, &l, &h, u32(track));
    c.fFenceWidth = w;
    c.fFenceLength = l;
    c.fFenceHeightFactor = h < kFenceHeightFactorMax ? h : kFenceHeightFactorMax;
    c.fFenceLengthRecip = 1.0f / l;
    // One tile spans two fence lengths: a length of 10 gives a tile of 20 and a reciprocal of
    // 0.05.
    c.fFenceLengthTile = 2.0f * l;
    c.fFenceLengthTileRecip = 1.0f / (2.0f * l);
    // Kept squared, to be compared with squared distances: a width of 2.75 gives 20 x 20 = 400.
    c.fDistThresh = (kShadowDistBase + w) * (kShadowDistBase + w);
}

} // namespace

s32 TrackGetTrackID(void) {
    return _trackInfo.trackId;
}

// Brings up the banner, swap-object and track-object layers first, then loads the swap object,
// shadow constants and fog. The 'IKRT' id found first serves both LLTrackObjInit and LLFogInit.
void TrackObjInit(void) {
    u16 id = 0;
    VDbCompilePerformOp(nullptr,
                        "select 'KCRT'.'IKRT' into \x84 from 'KCRT' inner join 'ECAR' on 'ECAR'.'DIRT' = "
                        "'KCRT'.'DIRT' inner join 'FNIG' on 'ECAR'.'DIAR' = 'FNIG'.'DIAR'\n",
                        &id);
    LLPitBnrInit();
    LLSwapObjInit();
    LLTrackObjInit(id);

    // The list holds one entry: further rows are not read.
    _SwapObj_iNumSwapObj = 0;
    // Zeroed because VDbSQLDestroyCursor below runs on it even when the declare failed.
    VDbExprCursor_t cursor = {};
    if (VDbCompilePerformOp(
            nullptr,
            "declare \x8a cursor for select 'PWST'.'TCSR' and 'PWST'.'DNIR' and 'PWST'.'UNSR' from "
            "'PWST' inner join 'FNIG' on 'PWST'.'DIRT' = 'FNIG'.'DIRT'\n",
            &cursor) == VDB_ERROR_NONE) {
        // Read as s32, then the type and index are narrowed to the s16 fields, so their values
        // must fit 16 bits.
        s32 type = 0, idx = 0, num = 0;
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'PWST'.'TCSR' into \x82 and 'PWST'.'DNIR' into \x82 and "
                                "'PWST'.'UNSR' into \x82\n",
                                &cursor, &type, &idx, &num) == VDB_ERROR_NONE) {
            _SwapObj_SwapObjParms.resourceType = s16(type);
            _SwapObj_SwapObjParms.rscIdx = s16(idx);
            _SwapObj_SwapObjParms.rscNum = num;
            _SwapObj_iNumSwapObj = 1;
        }
    }
    VDbSQLDestroyCursor(&cursor);
    // In any series but SERIES_HARLO the row's index is replaced by -1, while the entry itself
    // still counts and is passed on.
    if (_SwapObj_iNumSwapObj > 0 && GameGetActiveSeries() != SERIES_HARLO) _SwapObj_SwapObjParms.rscIdx = -1;
    LLSwapObjLoad(&_SwapObj_SwapObjParms, _SwapObj_iNumSwapObj);

    MusicProcess();
    _TrackShadowInitConstants();
    LLFogInit(id);

    for (u32 i = 0; i < TRACK_OBJ_NUM_GROUPS; ++i)
        TrackObj_bRIDGroupOn[i] = 1;
    const EventManager* em = EventManager::sEventManagerInstance;
    const EventTypeE type = em ? em->mEventType : EVENTTYPE_INVALID;
    // Group 8 stays on only for a race or a reverse race. Without an event manager the type is
    // invalid, so the group goes off.
    if (type != EVENTTYPE_RACE && type != EVENTTYPE_RACE_REVERSE) TrackObj_bRIDGroupOn[8] = 0;
    bTrackObjInit = 1;
}

// Clears the flag first, so a second call, or one without an earlier TrackObjInit, returns at
// once.
void TrackObjShutdown(void) {
    if (!bTrackObjInit) return;
    bTrackObjInit = 0;
    LLSwapObjShutdown();
    LLPitBnrShutdown();
    LLTrackObjShutdown();
}

void TrkObjUpdate(u32 ticks) {
    LLTrackObjProcess(ticks);
}

// Hands over the entry that TrackObjInit filled in, so it has nothing to patch before that.
void TrackSwapObjPatch(void) {
    LLSwapObjPatch(&_SwapObj_SwapObjParms, _SwapObj_iNumSwapObj);
}

void PitBnrPatch(void) {
    LLPitBnrPatch(_PitBnr_PitBnrParms, _PitBnr_iNumPitBnr);
}

void PitBnrSetupCustomBanners(void) {
    LLPitBnrSetupCustomBanners(_PitBnr_PitBnrParms, _PitBnr_iNumPitBnr);
}
