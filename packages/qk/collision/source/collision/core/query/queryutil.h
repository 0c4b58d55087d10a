// How the aggregates hand references to a line or box query: one writer
// shared by every aggregate so the matrix copy, the tag and the owner are set
// alike, and so a drop on a full stack is always counted.
#pragma once

#include <new>

#include "qk/collision/aggregate.h"
#include "qk/collision/queryrecords.h"

namespace qk {
namespace collision {

inline void FillRef(VolRef& r, const Volume* v, const Matrix44* tm, const AABBox* box, u32 tag, u8 numTagBits,
                    const Volume* owner) {
    r.volume = v;
    if (tm) {
        r.tmContents = *tm;
        r.tm = &r.tmContents;
    } else {
        r.tm = nullptr;
    }
    if (box) r.bBox = *box;
    r.tag = tag;
    r.numTagBits = numTagBits;
    r.owner = owner;
}

inline bool IsAggregate(const Volume* v) {
    return v->vTable->typeID == VOLUMETYPEAGGREGATE;
}

// A nested aggregate onto the query's stack; dropped (and counted) when full.
template <class Q>
inline bool PushAggregate(Q& q, const Volume* v, const Matrix44* tm, const AABBox* box, u32 tag, u8 bits) {
    if (q.m_stackNext >= q.m_stackMax) {
        ++q.m_lostAggregates;
        return false;
    }
    FillRef(q.m_stackVRefBuffer[q.m_stackNext++], v, tm, box, tag, bits, q.m_currVRef.owner);
    return true;
}

// A primitive into the query's buffer; false (nothing written) when full.
template <class Q>
inline bool PushPrimitive(Q& q, const Volume* v, const Matrix44* tm, const AABBox* box, u32 tag, u8 bits) {
    if (q.m_primNext >= q.m_primBufferSize) return false;
    FillRef(q.m_primVRefBuffer[q.m_primNext++], v, tm, box, tag, bits, q.m_currVRef.owner);
    return true;
}

// The query box carried into an aggregate's space (tm null: the box itself).
inline AABBox BoxIntoSpace(const AABBox& box, const Matrix44* tm) {
    if (!tm) return box;
    const Matrix44 inv = InverseOfMatrixWithOrthonormal3x3(*tm);
    return box.Transform(&inv);
}

} // namespace collision
} // namespace qk
