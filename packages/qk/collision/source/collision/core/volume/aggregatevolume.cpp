// The volume-type entries of aggregate volumes: a box carried from the
// aggregate's space, and nothing else, since the queries open aggregates.
#include "qk/collision/aggregate.h"

namespace qk {
namespace collision {

u32 AggregateVolume::GetBBox(const Volume& v, const Matrix44* tm, u32, AABBox& bBox) {
    const Matrix44 m = tm ? Mult(v.transform, *tm) : v.transform;
    bBox = v.aggregateData.agg->m_AABB.Transform(&m);
    return 1;
}

Vector3 AggregateVolume::GetBBoxDiag(const Volume& v) {
    const AABBox b = v.aggregateData.agg->m_AABB.Transform(&v.transform);
    return b.m_max - b.m_min;
}

u32 AggregateVolume::GetMaximumFeature(const Volume&, u32, const Vector3&, Feature&) {
    return 0;
}

u32 AggregateVolume::CreateGPInstance(const Volume&, GPInstance&, const Matrix44*) {
    return 0;
}

void AggregateVolume::Release(Volume&) {}

constinit const Volume::VTable globalAggregateVolumeVTable = {
    VOLUMETYPEAGGREGATE,
    AggregateVolume::GetBBox,
    AggregateVolume::GetBBoxDiag,
    nullptr,
    AggregateVolume::GetMaximumFeature,
    AggregateVolume::CreateGPInstance,
    nullptr,
    AggregateVolume::Release,
    "AggregateVolume",
    0,
};

} // namespace collision
} // namespace qk
