// The physical track file ("tk_phys.dat" entries): the starting grid and
// pace-car positions, locators, the AI racing lines with their lengths, lap
// positions, in-outs, curbs and node lists, and the track lights.
//
// An entry is checked and decoded once, from its big-endian bytes, into one
// native block with real pointers (the file's pointer words are ignored);
// `pShadowChunk`, `pCrowdFlashPolys` and each position's slice word are kept
// as the 32-bit numbers they are and never followed.
#pragma once

#include "types.h"
#include "Vector.h"
#include "Maths.h"
#include "race/track.h"

enum : u32 {
    PTRACK_HEADER_SIZE = 112,
    PTRACK_CAR_POS_SIZE = 60,
    PTRACK_LOCATOR_SIZE = 32,
    PTRACK_AI_TABLE_SIZE = 128,
    PTRACK_AI_NODE_SIZE = 28,
    PTRACK_LIGHT_SIZE = 104,
    PTRACK_NUM_NODE_LISTS = 11,
    PTRACK_SOUND_NODE_LIST = 4,
};

// A sample without data: the first sample of an in-out or curb array.
constexpr s16 PTRACK_NO_DATA = -32768;

struct ptrack_car_pos_t {
    Vec3_t Pos;
    Vec3_t OrientX;
    Vec3_t OrientY;
    Vec3_t OrientZ;
    PTrackLoc_t Loc; // pSlice is left null on the host
    u32 uSliceWord;  // the stored slice word, never followed
};

struct GenericLocatorData_t {
    u32 uType;
    Vec3_t Translation;
    Vec3_t Rotation;
    f32 fLocData;
};

struct PTrackAINode_t {
    Vec3_t Pos;
    f32 tVal; // segment index plus parameter
    s32 NodeValue;
    PTrackAINode_t* pPrev;
    PTrackAINode_t* pNext;
};

struct ptrack_AI_table_t {
    u16 NumSegs;
    u16 NumCVs;
    u32 NumAINodes[PTRACK_NUM_NODE_LISTS];
    f32* pSegLens;
    f32* pSegTotalLens;
    f32* pSegLenCoeffs; // 3 per segment
    f32* pLapPos;       // NumSegs + 1
    s16* pInOutsInches; // 7 NumSegs + 1 each
    s16* pInnerCurbInches;
    s16* pOuterCurbInches;
    PTrackAINode_t* hAINodes[PTRACK_NUM_NODE_LISTS];
    Vec3_t* pCVs;
    Vec4_t* pSegCoeff; // 4 per segment
};

struct PTrackLight_t {
    u32 LightType;
    Vec4_t Diffuse;
    Vec4_t Specular;
    Vec4_t ShadowColor;
    f32 Intensity;
    Vec4_t DecayParams;
    f32 Cone;
    f32 Spread;
    Vec3_t Translation;
    Vec3_t Rotation;
};

struct ptrack_t {
    u32 NumIntroPos;
    u32 NumPaceIntroPos;
    u32 TotalNumGenericLocatorNodes;
    u32 NumLights;
    u32 NumCrowdFlashPolys;
    u32 NumAICurves[2];
    ptrack_car_pos_t* pCarIntroPos;
    ptrack_car_pos_t* pPaceIntroPos;
    GenericLocatorData_t* pGenericLocatorNodes;
    ptrack_AI_table_t* hAICurveArray[2];
    ptrack_AI_table_t* pAIBezierArray;
    f32* pSegLens;
    f32* pTotalLens;
    f32* pSegLenCoeffs;
    f32* pLapPosArray;
    s16* pInOutsArrayInches;
    s16* pInnerCurbArrayInches;
    s16* pOuterCurbArrayInches;
    PTrackAINode_t* pAINodes;
    Vec3_t* pCVArray;
    Vec4_t* pSegCoeffArray;
    PTrackLight_t* pLightArray;
    u32 NumOutLights;
    Vec3_t* pOutLightPosArray;
    u32 pCrowdFlashPolys; // carried, never followed
    u32 pShadowChunk;     // 0: the track has no shadow chunk
};

// What the checks learn of an entry: the totals the decode lays out.
struct PTrackCounts_t {
    u64 numLines; // T
    u64 numSegs;  // S
    u64 numNodes; // K
    u64 numCVs;   // C
    u64 numOutLights;
    u64 nativeSize; // bytes of the decoded block
};

// Checks an entry against its size and its own counts. 1 when it can be
// decoded; 0 with *why naming the failed check.
s32 PTrackCheck(const u8* data, u64 size, PTrackCounts_t* counts, const char** why);
// Decodes a checked entry into mem (counts->nativeSize bytes, 16-aligned),
// links the node lists and reverses every line when reverse is set.
ptrack_t* PTrackDecode(const u8* data, const PTrackCounts_t* counts, void* mem, bool reverse);
// Reverses one line of a decoded track in place.
void PTrackReverseLine(ptrack_t* hdr, ptrack_AI_table_t* table);

// The loaded track, null when none is.
extern ptrack_t* PTrack_pHdr;

// Checks and decodes the block into the high heap, reversed when the current
// event is a reverse event. 0 with nothing allocated when the block is
// refused (the reason goes to the debug output and PTrackSetupError).
ptrack_t* PTrackSetupStruct(const void* block, u32 size);
const char* PTrackSetupError(void);
// Frees a block made by PTrackSetupStruct.
void PTrackFreeStruct(ptrack_t* hdr);
// Loads the race's track: its entry of "tk_phys.dat", its collision assembly
// from "tk_collision.dat" as a static body, then the starting grid. 1 when
// loaded; 0, with nothing loaded or open, when the track's row is missing,
// the resource cannot be loaded, the entry is refused or the assembly is not
// made.
s32 PTrackLoad(void);
// Undoes whatever the load made.
void PTrackUnload(void);
// Places the grid slots on the ground behind the first one, along the pace
// line (a race's staggered file, or the players abreast).
void _PTrackGenerateStartingGridPositions(ptrack_t* hdr);

// ---------------------------------------------------------------------------
// Surface ids: bits 0-4 the surface type, the bits above property flags.
SurfaceType SurfaceTypeFromSurfaceId(u32 id);
u32 SurfacePropertiesFromSurfaceId(u32 id);
u8 SurfaceTypeIsTrack(SurfaceType type);
u8 SurfaceTypeIsRacingSurface(SurfaceType type);
u8 SurfaceTypeIsDeath(SurfaceType type);
const char* GetSurfaceTypeName(SurfaceType type);

// ---------------------------------------------------------------------------
// Line queries on the loaded track; lengths in feet.
enum PtkInitPosTypeE : s32 {
    PTK_INITPOS_GRID = 0,
    PTK_INITPOS_PACE = 1,
};
enum ColumnsWideE : s32 {
    COLUMNS_WIDE_ONE = 1,
    COLUMNS_WIDE_TWO = 2,
};
enum PtkVisTypeT : s32 {
    PTK_VISTYPE_FULL = 0,
    PTK_VISTYPE_PART = 1,
    PTK_VISTYPE_NOT = 2,
};
enum PtkTrackSectionE : s32 {
    PTK_TRACK_SECTION_STRAIGHTAWAY = 0,
    PTK_TRACK_SECTION_CURVE_LEFT = 1,
    PTK_TRACK_SECTION_CURVE_RIGHT = 2,
    PTK_TRACK_SECTION_ENTER_CURVE_LEFT = 3,
    PTK_TRACK_SECTION_EXIT_CURVE_LEFT = 4,
    PTK_TRACK_SECTION_ENTER_CURVE_RIGHT = 5,
    PTK_TRACK_SECTION_EXIT_CURVE_RIGHT = 6,
};
struct PtkTrackSectionInfo_t {
    PtkTrackSectionE currentSection;
    PtkTrackSectionE nextSection;
    f32 fDistToNext;
};

ptrack_AI_table_t* PtkGetLine(PtkAILineT type, u32 index);
u32 PtkGetNumLines(PtkAILineT type);
u32 PtkGetNumLineSegs(PtkAILineT type, u32 index);
Vec3_t* PtkGetLastCV(PtkAILineT type, u32 index);
Vec3_t* PtkGetFirstSegCVs(PtkAILineT type, u32 index);
Vec3_t* PtkGetLastSegCVs(PtkAILineT type, u32 index);
Vec4_t* PtkGetSegCoeffs(PtkAILineT type, u32 index, u32 seg);
bool PtkLineLoops(PtkAILineT type, u32 index);
f32 PtkGetLength(PtkAILineT type, u32 index);
// The clamped arc length L(t) within a segment.
f32 PtkGetSegArcLength(const ptrack_AI_table_t* line, u32 seg, f32 t);
f32 PtkGetLengthFromStart(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetLengthToEnd(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetTrackLength(void);
f32 PtkGetLapPos(PtkAILineT type, u32 seg, f32 t);
f32 PtkGetLineInOut(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetInsideAICurbInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetOutsideAICurbInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetInsideApronInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetOutsideApronInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t);
f32 PtkGetInsideAICurbInOut(u32 seg, f32 t);
f32 PtkGetOutsideAICurbInOut(u32 seg, f32 t);
PtkSoundSectionT PtkGetSoundSection(PtkAILineT type, u32 index, u32 seg, f32 t);
void GetPointOnCurveAtLapPercentage(f32 lapFraction, Vec3_t* point, Vec2_t* latVec);
void PtkProjectPointToPlane(Vec3_t* point, const Vec4_t* plane);
// Copies grid (type 0) or pace (type 1) slot `slot`; false, copying nothing,
// when the slot is past its type's count.
bool PtkGetInitPos(u32 slot, PtkInitPosTypeE type, ColumnsWideE columns, ptrack_car_pos_t* out);

// Height of the ground below the point (a line query from z 200 to -300 that
// keeps walls and the death plane); 0.0 when nothing is hit.
f32 PtkGetAlt(PTrackLoc_t* loc, Vec3_t* point);
// Feet raced: whole laps of the reference line plus the way along the car's line.
f32 PtkGetCarRaceDistanceTravelled(Car_t* car);
void PtkUpdateSliceVisInfo(void);

// Fixed answers of an older track representation.
void PtkGetSurfaceInfo(Vec3_t* point, PTrackLoc_t* loc, void* info, u32 flag);
void PtkGetNormal(PTrackLoc_t* loc, Vec3_t* normal);
void PtkPointLoc(Vec3_t* point, PTrackLoc_t* loc);
void PtkBrutePointLoc(Vec3_t* point, PTrackLoc_t* loc);
PtkSurfT PtkGetSurfType(PTrackLoc_t* loc);
void PtkGetTrackSectionInfo(PTrackLoc_t* loc, PtkTrackSectionInfo_t* info);
PtkVisTypeT PtkIsSliceVisible(PTrackSlice_t* slice);

// ---------------------------------------------------------------------------
// Racing-line travel. Angles are integer angles, 2^24 a turn; yaw 0 faces +y
// and the lateral vector points right of travel.
f32 BezTravel(LineSegId_t* seg, f32 s);
s32 BezGetYaw(const Vec3_t cv[3], f32 t);
void BezGetOrient(const Vec3_t cv[3], f32 t, Orient3_t* o);
void BezGetLateralVector(const Vec3_t cv[3], f32 t, Vec2_t* lat);
void LineTravel(const LineLocId_t* from, f32 dist, LineLocId_t* to, f32* pClampedDist);
void LineGetPos(const LineLocId_t* loc, Vec3_t* out);
s32 LineGetYaw(const LineLocId_t* loc);
void LineGetYawAndVectors(const LineLocId_t* loc, s32* yaw, Vec2_t* fwd, Vec2_t* lat);
void LineGetLateralVector(const LineLocId_t* loc, Vec2_t* lat);

// ---------------------------------------------------------------------------
// Track properties from the game database.
enum TrackTypeE : s32 {
    TRACKTYPE_INVALID = -1,
    TRACKTYPE_SHORT = 0,
    TRACKTYPE_INTERMEDIATE = 1,
    TRACKTYPE_SUPERSPEEDWAY = 2,
    TRACKTYPE_ROAD_COURSE = 3,
};

struct InternalTrackT {
    u8 trackId;
    u8 trackPhysicalId;
    s16 trackSpeechId;
    s8 cautionLaps;
    u8 trackSubtype;
    u8 bHasRestrictor;
    u8 bIsNight;
    u8 bIsClockwise;
    u8 bHasNarrowPitEntrance;
    u8 bHasInsidePits[2];
    u8 bPitHasFreeWall[2];
    TrackTypeE trackType;
    f32 trackLength;
    f32 fTwoTirePitFreqMod;
    f32 poleTime;
    s32 numPitsOnFirstRow;
    s32 firstUserPitStall;
    f32 fQualifyDistOffset;
    f32 fQualifySpeedOffset;
    s32 iNumPitStallsNearPitRoadEntrance[2];
    s32 iPitStallIndexAtPitRoadEntrance[2];
    u8 bInitialized;
    char sGameObjFileName[32];
};

extern InternalTrackT _trackInfo;

// Loads the race's track properties from the game database.
void TrackInit(void);
void TrackShutdown(void);
u8 TrackIsClockwise(void);
u8 TrackIsNight(void);
u8 TrackHasRestrictorPlates(void);
u8 TrackPitRowHasInsidePits(s32 row);
const char* TrackGetTrackGameObjectsFilename(void);
s32 TrackNumPitsOnFirstRow(void);
s32 TrackFirstUserPitStall(void);
f32 TrackGetPoleTime(void);
f32 TrackGetTrackLength(void);
TrackTypeE TrackGetTrackType(void);
s32 TrackGetTrackPhysicalID(void);
f32 TrackGetFuelCellSize(void);
// Lap fraction of the pace lines' nearest point to the point.
f32 TrackGetLapPosition(s32 carIndex, const Vec4_t* point);
void TrackShadowInfoInit(TrackShadowInfo_t* info);

// ---------------------------------------------------------------------------
// Lights: one optical effect per shown light; the caution lights blink under
// yellow.
struct OpticalEffect_T;
extern u32 _TrackLightsNum;
extern OpticalEffect_T** _hCautionLights; // null entries: lights without an effect
extern u8 _bCautionLightsOn;
extern u8 _bCautionLightsBlinkOn;
extern u32 _CautionLightsTicks;
void TrackLightsInitOptics(void);
void TrackLightsShutdownOptics(void);

// Objects, swap objects, pit banners and the fence shadows.
enum : u32 {
    TRACK_OBJ_NUM_GROUPS = 9,
    PITBNR_MAX = 43,
};
struct SwapObjParm_t {
    s16 resourceType;
    s16 rscIdx;
    s32 rscNum;
};
struct PitBnrParm_t {
    s32 carId;
    s16 bnrIdx;
    u8 primR, primG, primB;
    u8 secR, secG, secB;
    s8 iPlayerId;
    u8 pad0;
};
struct TrackShadowConst_t {
    Vec3_t FlatLightDir;
    f32 fLightDotUp;
    f32 fFenceLength;
    f32 fFenceWidth;
    f32 fFenceHeightFactor;
    f32 fFenceLengthRecip;
    f32 fFenceLengthTile;
    f32 fFenceLengthTileRecip;
    f32 fDistThresh;
};
extern u8 bTrackObjInit;
extern u8 TrackObj_bRIDGroupOn[TRACK_OBJ_NUM_GROUPS];
extern SwapObjParm_t _SwapObj_SwapObjParms;
extern s32 _SwapObj_iNumSwapObj;
extern PitBnrParm_t _PitBnr_PitBnrParms[PITBNR_MAX];
extern s32 _PitBnr_iNumPitBnr;
extern TrackShadowConst_t _TrackShadow_Constants;
extern TrackShadowConst_t* TrackShadow_pConstants;
void TrackObjInit(void);
void TrackObjShutdown(void);
void TrackSwapObjPatch(void);
void PitBnrPatch(void);
void PitBnrSetupCustomBanners(void);
