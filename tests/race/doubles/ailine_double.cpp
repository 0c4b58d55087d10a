// The AI's nearest point on a line, as the track's grid and lap position ask
// for it.
#include "Curve.h"
#include "ai/aicar.h"
#include "track/ptrack.h"

// The nearest point's full search (no per-car cache): the segment whose
// first control point is nearest in x and y, or the one before it, each
// searched on its Bezier.
void AILineCalcNearestPoint(s32, PtkAILineT lineType, u8 lineIndex, AILine_t* pLine, const Vec4_t* user) {
    if (lineType != PTK_AILINE_INVALID) {
        pLine->locId.segId.lineId.eLineType = lineType;
        pLine->locId.segId.lineId.uLineIndex = lineIndex;
    }
    const LineId_t id = pLine->locId.segId.lineId;
    const ptrack_AI_table_t* l = PtkGetLine(id.eLineType, id.uLineIndex);
    const u32 n = l->NumSegs;
    f32 best = 3.4028235e38f;
    u32 found = 0;
    for (u32 i = n; i-- > 0;) {
        const Vec3_t& c = l->pCVs[2 * i];
        const f32 dx = c.vx - user->vx, dy = c.vy - user->vy, d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            found = i;
        }
    }
    const u32 prev = found > 0 ? found - 1 : (PtkLineLoops(id.eLineType, id.uLineIndex) ? n - 1 : 0);
    Vec4_t pPrev, pFound;
    f32 tPrev, tFound;
    const f32 ioPrev = LLBezierNearestPoint(user, &l->pCVs[2 * prev], nullptr, &pPrev, &tPrev);
    const f32 ioFound = LLBezierNearestPoint(user, &l->pCVs[2 * found], nullptr, &pFound, &tFound);
    const bool prevInside = tPrev > 0.0f && tPrev<1.0f, foundInside = tFound> 0.0f && tFound < 1.0f;
    bool takePrev;
    if (prevInside != foundInside) {
        takePrev = prevInside;
    } else {
        auto dist = [user](const Vec4_t& p) {
            const f32 dx = p.vx - user->vx, dy = p.vy - user->vy, dz = p.vz - user->vz;
            return dx * dx + dy * dy + dz * dz;
        };
        takePrev = dist(pPrev) < dist(pFound);
    }
    pLine->bezierPos = takePrev ? pPrev : pFound;
    pLine->locId.fT = takePrev ? tPrev : tFound;
    pLine->locId.segId.uSegIndex = takePrev ? prev : found;
    pLine->inOut = takePrev ? ioPrev : ioFound;
    LineGetYawAndVectors(&pLine->locId, &pLine->angle, &pLine->fwdVec, &pLine->latVec);
}
