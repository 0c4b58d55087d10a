// The physical track: surface kinds and ids, locations on the surface, the
// AI lines' addresses, per-car track shadows, and the track's per-frame work.
#pragma once

#include "types.h"
#include "Vector.h"

struct Car_t;
struct PTrackSlice_t;

// Kind of ground under a car, from the low 5 bits of a surface id.
enum SurfaceType : s32 {
    SURFACE_TYPE_INVALID = -1,
    SURFACE_TYPE_ROAD = 0,
    SURFACE_TYPE_DEATH = 1,
    SURFACE_TYPE_DEATH_INSTANT = 2,
    SURFACE_TYPE_BOOST = 3,
    SURFACE_TYPE_SAND = 4,
    SURFACE_TYPE_OFFROAD_SAND = 5,
    SURFACE_TYPE_WATER = 6,
    SURFACE_TYPE_OFFROAD_GRASS = 7,
    SURFACE_TYPE_RUMBLE = 8,
    SURFACE_TYPE_WALL = 9,
    SURFACE_TYPE_DIRT = 10,
    SURFACE_TYPE_OFFROAD_DIRT = 11,
    SURFACE_TYPE_LEAF = 12,
    SURFACE_TYPE_OFFROAD_LEAF = 13,
    SURFACE_TYPE_ROCK = 14,
    SURFACE_TYPE_OFFROAD_ROCK = 15,
    SURFACE_TYPE_OFFROAD_ROAD = 16,
    SURFACE_TYPE_DEATH_COLLIDABLE = 17,
    SURFACE_TYPE_COUNT = 18,
};

// Track surface kind under a tyre.
enum PtkSurfT : s32 {
    PTK_SURF_ASPHALT = 0,
    PTK_SURF_GRASS = 1,
    PTK_SURF_DIRT = 2,
    PTK_SURF_RUMBLE = 3,
    PTK_SURF_SAND = 4,
    PTK_SURF_APRON = 5,
    PTK_SURF_BEACH_SAND = 6,
    PTK_SURF_INVALID = 8,
};

enum PtkAILineT : s32 {
    PTK_AILINE_PACE = 0,
    PTK_AILINE_FAST = 1,
    PTK_AILINE_TOTALTYPES = 2, // both types, where a count is asked
    PTK_AILINE_INVALID = 3,
};

enum PtkSoundSectionT : s32 {
    PTK_SOUND_SECTION_INVALID = -1,
    PTK_SOUND_SECTION_TURN = 0,
    PTK_SOUND_SECTION_TURN1 = 1,
    PTK_SOUND_SECTION_TURN2 = 2,
    PTK_SOUND_SECTION_TURN3 = 3,
    PTK_SOUND_SECTION_TURN4 = 4,
    PTK_SOUND_SECTION_FRONTSTRETCH = 5,
    PTK_SOUND_SECTION_BACKSTRETCH = 6,
    PTK_SOUND_SECTION_TRIOVAL = 7,
    PTK_SOUND_SECTION_QUADOVAL = 8,
};

// A location on the track surface.
struct PTrackLoc_t {
    PTrackSlice_t* pSlice;
    u32 PolyType;
    u16 Poly;
    u8 skippedDblCheck;
    u8 pad;
};

// One AI line, one of its segments, one point of a segment.
struct LineId_t {
    PtkAILineT eLineType;
    u32 uLineIndex;
};

struct LineSegId_t {
    LineId_t lineId;
    u32 uSegIndex;
};

struct LineLocId_t {
    LineSegId_t segId;
    f32 fT; // 0..1 along the segment
};

// Track-shadow state under one car.
struct TrackShadowInfo_t {
    Vec4_t CurveFrame[3];
    Vec3_t CurvePoint;
    f32 fTval;
    f32 fDistSqrd;
    s8 iPrevQuad;
    s8 iQuad;
    u8 uCurveFlags;
    u8 uQuadFlags;
    u8 uQuadTex;
    s8 iCurve;
    u8 uCurveTex;
    u8 uPad;
};

// The current track id; callers use its low 8 bits.
s32 TrackGetTrackID(void);
// Per frame: blinks the caution lights by the ticks run.
void TrackLightsCautionBlink(u32 ticks);
void TrackLightsSetCaution(u8 on);
// Per frame: advances the track's objects by the ticks run.
void TrkObjUpdate(u32 ticks);
// Refreshes the car's reference in-outs (walls, aprons, curbs) in its AI part.
void PtkGetAIReferenceInOuts(Car_t* car);
