// The narrow phase: two primitives (or one prepared instance against N)
// turned into contact records of a normal, up to 16 point pairs on the fat
// surfaces with their signed distances, and the features behind them.
#pragma once

#include "qk/collision/featureintersectionprism.h"
#include "qk/collision/queryrecords.h"

namespace qk {
namespace collision {

struct PrimitivePairIntersectResult {
    const Volume* v1;
    uptr tag1; // single pair: 0; batches: the first instance's mUserTag
    const Volume* v2;
    uptr tag2;
    s32 vNindex; // batches: the partner's index on the N side; -1 rejected by distance
    Feature f1;  // maximum feature of the first volume along sepDir
    Feature f2;  // maximum feature of the second along -sepDir
    Vector3 sepDir;
    float sepDist;  // core separation along sepDir (negative: overlap)
    Vector3 normal; // unit, from the first volume towards the second
    Vector3 pointOn1;
    Vector3 pointOn2;
    float distance; // (pointOn2 - pointOn1) . normal: positive gap, negative penetration
    Vector3 pointsOn1[kMaxPrismPoints];
    Vector3 pointsOn2[kMaxPrismPoints];
    float distances[kMaxPrismPoints];
    u32 numPoints;
};

// 1 when the primitives intersect within padding. A given sepDir (x, y, z
// the unit direction from v1 towards v2, w its separation) replaces the
// search.
u32 PrimitivePairIntersect(PrimitivePairIntersectResult& res, const Volume* v1, const Matrix44* tm1,
                           const Volume* v2, const Matrix44* tm2, float padding,
                           const math::fpu::Vector4Template<float>* sepDir);

// One instance against num, results packed at the front of resBuf in the
// partners' order; returns how many. Partners are worked through in chunks no
// larger than the room left, so one goes untested only once the buffer holds
// resBufMaxSize real results; *untested (when given) receives how many did.
s32 GPInstanceBatchIntersect1xN(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                                const GPInstance& inst1, const GPInstance* insts2, s32 num, float padding,
                                u32* untested = nullptr);
// The same with each of the num instances as the first volume of its pair.
s32 GPInstanceBatchIntersectNx1(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                                const GPInstance* insts1, s32 num, const GPInstance& inst2, float padding,
                                u32* untested = nullptr);

// Runs the batches over numPairs VolRef1xN records read from pairs, building
// the instances of each record in instancingSPR (room for instancingSize;
// a record with more partners than fit is tested in turns). vNindex is the
// partner's index within its record. *untested (when given) receives the
// pairs left untested because the result buffer was full.
s32 PrimitiveBatchIntersect(PrimitivePairIntersectResult* resBuf, s32 resBufMaxSize,
                            GPInstance* instancingSPR, u32 instancingSize, const VolRef1xN* pairs,
                            s32 numPairs, float padding, u32* untested = nullptr);

} // namespace collision
} // namespace qk
