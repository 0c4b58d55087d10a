// The queries over the loaded track's lines and slots (surface ids are in
// ptracksurface.cpp).
#include "track/ptrack.h"

#include <cmath>
#include <cstdio>

// Answers queries about the loaded track, reading its lines and start slots through this one
// pointer. It must be set before any of those queries, since none tests it for null. Most line
// queries go through PtkGetLine and then index arrays held per segment; the length and
// lap-position queries build on PtkGetSegArcLength, and the curb and apron ones on InOut. The
// surface, section and visibility functions at the end read no track data and give fixed answers.
ptrack_t* PTrack_pHdr = nullptr;

namespace {

// Each segment carries seven samples, evenly spaced in t.
constexpr f32 kSeventh = 1.0f / 7.0f;

const ptrack_AI_table_t* Line0(PtkAILineT type) {
    return PtkGetLine(type, 0);
}

// Interpolates between the two samples around t and divides them by 12. At t = 0.5, t / kSeventh
// is 3.5, so samples 3 and 4 are mixed half and half. In the last seventh the second sample is the
// next segment's first, so the table needs one more after the final segment.
f32 InOut(const s16* samples, u32 seg, f32 t, f32 defA, f32 defB) {
    const s32 k = s32(t / kSeventh);
    const f32 frac = std::fmod(t, kSeventh) / kSeventh;
    f32 a = defA, b = defB;
    // The first sample speaks for the whole table: if it is the no-data mark, the caller's two
    // defaults are interpolated instead.
    if (samples[0] != PTRACK_NO_DATA) {
        a = f32(samples[7 * seg + k]) / 12.0f;
        b = f32(samples[7 * seg + k + 1]) / 12.0f;
    }
    return a + frac * (b - a);
}

} // namespace

// ---------------------------------------------------------------------------

ptrack_AI_table_t* PtkGetLine(PtkAILineT type, u32 index) {
    // The result points into the track's own data, and neither type nor index is range-checked.
    return &PTrack_pHdr->hAICurveArray[type][index];
}
u32 PtkGetNumLines(PtkAILineT type) {
    // The total-types value is not an array index here but a request for the count over both
    // types.
    if (type == PTK_AILINE_TOTALTYPES) return PTrack_pHdr->NumAICurves[0] + PTrack_pHdr->NumAICurves[1];
    return PTrack_pHdr->NumAICurves[type];
}
u32 PtkGetNumLineSegs(PtkAILineT type, u32 index) {
    return PtkGetLine(type, index)->NumSegs;
}
Vec3_t* PtkGetLastCV(PtkAILineT type, u32 index) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    // Segments share end points, so n segments have 2n + 1 control points and the last is number
    // 2n.
    return &l->pCVs[2 * l->NumSegs];
}
Vec3_t* PtkGetFirstSegCVs(PtkAILineT type, u32 index) {
    return PtkGetLine(type, index)->pCVs;
}
Vec3_t* PtkGetLastSegCVs(PtkAILineT type, u32 index) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    return &l->pCVs[2 * (l->NumSegs - 1)];
}
Vec4_t* PtkGetSegCoeffs(PtkAILineT type, u32 index, u32 seg) {
    return &PtkGetLine(type, index)->pSegCoeff[4 * seg];
}
bool PtkLineLoops(PtkAILineT type, u32 index) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    // pLapPos has one entry more than there are segments. A line is closed when its end has the
    // same lap position as its start.
    return l->pLapPos[0] == l->pLapPos[l->NumSegs];
}
f32 PtkGetLength(PtkAILineT type, u32 index) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    // The totals are cumulative and include their own segment, so the last one is the whole line.
    return l->pSegTotalLens[l->NumSegs - 1];
}
f32 PtkGetSegArcLength(const ptrack_AI_table_t* l, u32 seg, f32 t) {
    const f32* c = &l->pSegLenCoeffs[3 * seg];
    // A cubic in t with no constant term, so the length is 0 at t = 0. The clamp below keeps
    // fitting error from giving a negative length or one beyond the segment's stored length.
    const f32 s = ((c[0] * t + c[1]) * t + c[2]) * t;
    if (!(s > 0.0f)) return 0.0f;
    return s < l->pSegLens[seg] ? s : l->pSegLens[seg];
}
f32 PtkGetLengthFromStart(PtkAILineT type, u32 index, u32 seg, f32 t) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    // With segment lengths 40 and 60 the totals are 40 and 100, so a point 25 into segment 1 is 65
    // from the start and 35 from the end.
    const f32 before = seg == 0 ? 0.0f : l->pSegTotalLens[seg - 1];
    return before + PtkGetSegArcLength(l, seg, t);
}
f32 PtkGetLengthToEnd(PtkAILineT type, u32 index, u32 seg, f32 t) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    f32 d = l->pSegTotalLens[l->NumSegs - 1];
    if (seg != 0) d -= l->pSegTotalLens[seg - 1];
    return d - PtkGetSegArcLength(l, seg, t);
}
f32 PtkGetTrackLength(void) {
    return PtkGetLength(PTK_AILINE_PACE, 0);
}
f32 PtkGetLapPos(PtkAILineT type, u32 seg, f32 t) {
    // All bits set means no segment, and is answered before it could be used as an index.
    if (seg == 0xFFFFFFFFu) return 0.0f;
    const ptrack_AI_table_t* l = Line0(type);
    // The share of the segment is taken by arc length, not by t, so lap position grows evenly with
    // distance.
    const f32 f = PtkGetSegArcLength(l, seg, t) / l->pSegLens[seg];
    const f32 a = l->pLapPos[seg];
    f32 b = l->pLapPos[seg + 1];
    f32 r;
    // The lap starts again inside this segment. For a = 0.98 and b = 0.02, span is 0.04 and split
    // 0.5: f = 0.25 gives 0.99, and f = 0.75 gives 0.04 * 0.25 = 0.01.
    if (b < a && b != 0.0f) {
        const f32 span = (1.0f - a) + b;
        const f32 split = (1.0f - a) / span;
        r = f <= split ? a + span * f : span * (f - split);
    } else {
        // A segment ending exactly on the lap start stores 0, which must count as 1 here or the
        // position would run backwards.
        if (b == 0.0f) b = 1.0f;
        r = a + (b - a) * f;
    }
    if (r < 0.0f) r = 0.0f;
    // Keeps the result in 0 up to but not including 1.
    if (r >= 1.0f) r = 0.0f;
    return r;
}
f32 PtkGetLineInOut(PtkAILineT type, u32 index, u32 seg, f32 t) {
    return InOut(PtkGetLine(type, index)->pInOutsInches, seg, t, 0.0f, 0.0f);
}
f32 PtkGetInsideAICurbInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t) {
    // Without samples the inside curb lies about 28 to the negative side of the line; the outside
    // one mirrors it on the positive side.
    return InOut(PtkGetLine(type, index)->pInnerCurbInches, seg, t, -28.1f, -28.0f);
}
f32 PtkGetOutsideAICurbInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t) {
    return InOut(PtkGetLine(type, index)->pOuterCurbInches, seg, t, 28.0f, 28.1f);
}
// The aprons read the curb samples.
f32 PtkGetInsideApronInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t) {
    return PtkGetInsideAICurbInOutRelativeToLine(type, index, seg, t);
}
f32 PtkGetOutsideApronInOutRelativeToLine(PtkAILineT type, u32 index, u32 seg, f32 t) {
    return PtkGetOutsideAICurbInOutRelativeToLine(type, index, seg, t);
}
f32 PtkGetInsideAICurbInOut(u32 seg, f32 t) {
    return PtkGetInsideAICurbInOutRelativeToLine(PTK_AILINE_PACE, 0, seg, t);
}
f32 PtkGetOutsideAICurbInOut(u32 seg, f32 t) {
    return PtkGetOutsideAICurbInOutRelativeToLine(PTK_AILINE_PACE, 0, seg, t);
}
PtkSoundSectionT PtkGetSoundSection(PtkAILineT type, u32 index, u32 seg, f32 t) {
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    // An empty list has no node to start from, so it is answered before the first node is read.
    if (l->NumAINodes[PTRACK_SOUND_NODE_LIST] == 0) return PTK_SOUND_SECTION_INVALID;
    const f32 x = f32(seg) + t;
    const PTrackAINode_t* first = l->hAINodes[PTRACK_SOUND_NODE_LIST];
    const PTrackAINode_t* node = first;
    do {
        // A node's value covers the stretch leading up to its tVal, in segments plus t. With nodes
        // at 2.5 and 7.0, position 3.2 takes the second; 8.0 is past both and wraps to the first.
        if (node->tVal > x) return PtkSoundSectionT(node->NodeValue);
        node = node->pNext;
    } while (node != first);
    return PtkSoundSectionT(first->NodeValue);
}

void GetPointOnCurveAtLapPercentage(f32 p, Vec3_t* point, Vec2_t* latVec) {
    const ptrack_AI_table_t* l = Line0(PTK_AILINE_PACE);
    const u32 n = l->NumSegs;
    const f32 d = p * l->pSegTotalLens[n - 1];
    // Segment 0 covers [0, its end]; a distance past the end takes the end.
    u32 s = 0;
    f32 start = 0.0f;
    // The s + 1 < n test keeps the walk on the last segment when p is above 1.
    while (s + 1 < n && d > l->pSegTotalLens[s]) {
        start = l->pSegTotalLens[s];
        ++s;
    }
    // Length share is used directly as t, which is only approximate where the curve's speed
    // varies; BezTravel does the exact search.
    f32 t = (d - start) / l->pSegLens[s];
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const Vec3_t* cv = &l->pCVs[2 * s];
    const f32 u = 1.0f - t;
    point->vx = u * u * cv[0].vx + 2.0f * t * u * cv[1].vx + t * t * cv[2].vx;
    point->vy = u * u * cv[0].vy + 2.0f * t * u * cv[1].vy + t * t * cv[2].vy;
    point->vz = u * u * cv[0].vz + 2.0f * t * u * cv[1].vz + t * t * cv[2].vz;
    BezGetLateralVector(cv, t, latVec);
}

void PtkProjectPointToPlane(Vec3_t* point, const Vec4_t* plane) {
    // The signed distance from the plane, which holds only if its normal is unit length. For plane
    // (0, 0, 1, -2) and a point at height 5, k is 3 and the point moves to height 2.
    const f32 k = plane->vx * point->vx + plane->vy * point->vy + plane->vz * point->vz + plane->vw;
    point->vx -= plane->vx * k;
    point->vy -= plane->vy * k;
    point->vz -= plane->vz * k;
}

bool PtkGetInitPos(u32 slot, PtkInitPosTypeE type, ColumnsWideE columns, ptrack_car_pos_t* out) {
    const bool grid = type == PTK_INITPOS_GRID;
    const u32 count = grid ? PTrack_pHdr->NumIntroPos : PTrack_pHdr->NumPaceIntroPos;
    // A slot out of range leaves out untouched.
    if (slot >= count) return false;
    if (grid && columns != COLUMNS_WIDE_ONE && TrackIsClockwise()) {
        // Flipping the lowest bit swaps neighbours, 0 with 1 and 2 with 3, which changes sides
        // within each row. With 5 slots, slot 4 would pair with 5 and so stays where it is.
        const u32 partner = slot ^ 1u;
        // The last slot of an odd count has no partner.
        if (partner < count) slot = partner;
    }
    *out = grid ? PTrack_pHdr->pCarIntroPos[slot] : PTrack_pHdr->pPaceIntroPos[slot];
    return true;
}

// Writes a flat, upward surface by position, so info needs room for six 32-bit values. Element 3
// is left as the caller had it.
void PtkGetSurfaceInfo(Vec3_t*, PTrackLoc_t*, void* info, u32) {
    f32* f = static_cast<f32*>(info);
    f[0] = 0.0f;
    f[1] = 0.0f;
    f[2] = 1.0f;
    f[4] = 1.0f;
    static_cast<s32*>(info)[5] = 2;
}
void PtkGetNormal(PTrackLoc_t*, Vec3_t* normal) {
    *normal = Vec3_t{0.0f, 0.0f, 1.0f};
}
// Only PolyType is written; the rest of the location keeps its earlier contents.
void PtkPointLoc(Vec3_t*, PTrackLoc_t* loc) {
    loc->PolyType = 0;
}
void PtkBrutePointLoc(Vec3_t*, PTrackLoc_t*) {}
PtkSurfT PtkGetSurfType(PTrackLoc_t*) {
    return PTK_SURF_ASPHALT;
}
void PtkGetTrackSectionInfo(PTrackLoc_t*, PtkTrackSectionInfo_t* info) {
    info->currentSection = PTK_TRACK_SECTION_STRAIGHTAWAY;
    info->nextSection = PTK_TRACK_SECTION_STRAIGHTAWAY;
    info->fDistToNext = 1.0f;
}
// Every slice counts as fully visible, so a caller relying on this culls nothing.
PtkVisTypeT PtkIsSliceVisible(PTrackSlice_t*) {
    return PTK_VISTYPE_FULL;
}
