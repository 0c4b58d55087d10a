// Track properties: the race's track as the game database describes it.
#include "track/ptrack.h"

// Filled by TrackInit. The accessors below return its fields without looking at bInitialized, so
// they mean something only after that call.
InternalTrackT _trackInfo;

// Clears just the flag; the values of the last track stay readable.
void TrackShutdown(void) {
    _trackInfo.bInitialized = 0;
}
u8 TrackIsClockwise(void) {
    return _trackInfo.bIsClockwise;
}
u8 TrackIsNight(void) {
    return _trackInfo.bIsNight;
}
u8 TrackHasRestrictorPlates(void) {
    return _trackInfo.bHasRestrictor;
}
// Only the low bit of the row counts, which keeps the index at 0 or 1: row 2 reads entry 0.
u8 TrackPitRowHasInsidePits(s32 row) {
    return _trackInfo.bHasInsidePits[row & 1];
}
const char* TrackGetTrackGameObjectsFilename(void) {
    return _trackInfo.sGameObjFileName;
}
s32 TrackNumPitsOnFirstRow(void) {
    return _trackInfo.numPitsOnFirstRow;
}
s32 TrackFirstUserPitStall(void) {
    return _trackInfo.firstUserPitStall;
}
f32 TrackGetPoleTime(void) {
    return _trackInfo.poleTime;
}
f32 TrackGetTrackLength(void) {
    return _trackInfo.trackLength;
}
TrackTypeE TrackGetTrackType(void) {
    return _trackInfo.trackType;
}
s32 TrackGetTrackPhysicalID(void) {
    return _trackInfo.trackPhysicalId;
}
// A restrictor-plate track gets the smaller cell, 13.5 against 22.
f32 TrackGetFuelCellSize(void) {
    return _trackInfo.bHasRestrictor ? 13.5f : 22.0f;
}
// -1 is no valid index, so a fresh info matches no curve or quad.
void TrackShadowInfoInit(TrackShadowInfo_t* info) {
    info->iCurve = -1;
    info->iQuad = -1;
    info->iPrevQuad = -1;
    info->uCurveTex = 0;
    info->uQuadTex = 0;
}
