// Distance fog: each track's fog read from the database when the track is
// set up, switched on and off by the race frame around the passes that must
// not be fogged, with a range adjustment per viewport.
#include "effects/fog.h"

#include "V3DbStmt.h"
#include "camera/camgame.h"
#include "lltrack/LLTrack.h"

FogOptions_t _fogOptions;
u8 _LLFog_bEnabled;
GXFogAdjTable _LLFog_gxFogTable;

// Track 255 re-reads the track of the previous call. A track without a fog
// row has no fog: the previous track's values are not kept under its id.
void LLFogInit(u16 id) {
    if (id == 255) id = _fogOptions.uRenderTrackID;
    FogOptions_t& f = _fogOptions;
    u8 enabled = 0, red = 0, green = 0, blue = 0;
    f32 density = 0.0f, start = 0.0f, end = 0.0f;
    if (VDbCompilePerformOp(
            nullptr,
            "select 'GOFT'.'NEGF' into \x83 and 'GOFT'.'NDGF' into \x86 and 'GOFT'.'ZSGF' into \x86 "
            "and 'GOFT'.'ZEGF' into \x86 and 'GOFT'.'RCGF' into \x83 and 'GOFT'.'GCGF' into \x83 "
            "and 'GOFT'.'BCGF' into \x83 from 'GOFT' where 'GOFT'.'DIRT' = \x84\n",
            &enabled, &density, &start, &end, &red, &green, &blue, u32(id)) != VDB_ERROR_NONE)
        enabled = 0;
    f.bEnabled = enabled;
    f.fDensity = density;
    f.fStartZ = start;
    f.fEndZ = end;
    f.uColorRed = red;
    f.uColorGreen = green;
    f.uColorBlue = blue;
    f.uRenderTrackID = id;
    f.bInitialized = 1;
}

void LLFogEnable(u8 enable) {
    const FogOptions_t& f = _fogOptions;
    _LLFog_bEnabled = f.bEnabled ? enable : 0;
    GXSetFog(_LLFog_bEnabled ? GX_FOG_PERSP_REVEXP2 : GX_FOG_NONE, f.fStartZ, f.fEndZ, 0.5f,
             CamGameGetFarPlane(), GXColor{f.uColorRed, f.uColorGreen, f.uColorBlue, 255});
}

void LLFogUpdatePerViewport(const VptViewportHdr_t* vpt) {
    if (!_LLFog_bEnabled || !vpt) {
        GXSetFogRangeAdj(GX_FALSE, 0, nullptr);
        return;
    }
    Mtx44 proj;
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 4; c++)
            proj[r][c] = vpt->ProjectionMatrix.m[4 * r + c];
    const f32 w = vpt->SizeX, centre = vpt->PosX + 0.5f * vpt->SizeX;
    const u16 width = w > 0.0f && w < 65536.0f ? u16(w) : 0;
    const u16 mid = centre > 0.0f && centre < 65536.0f ? u16(centre) : 0;
    GXInitFogAdjTable(&_LLFog_gxFogTable, width, proj);
    GXSetFogRangeAdj(GX_TRUE, mid, &_LLFog_gxFogTable);
}
