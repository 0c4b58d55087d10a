// The simple mapped array: a flat array of child volumes handed to the
// queries one by one, resuming at the child a full buffer stopped at.
#include "../../query/queryutil.h"

namespace qk {
namespace collision {

// Sets up and updates the part that mapped arrays share, and runs queries over a flat array by
// testing its children in index order. The kd-tree array calls the same two helpers for its set-up
// and its box. A query's position is q->m_aggIndex alone, which moves on once a child is dealt
// with, so a call that returned 0 resumes at the child that found no room. The queries return 1
// after the last child.
void MappedArrayInitialize(MappedArray& array, void* block, u32 numVolumes, const Aggregate::VTable* vTable,
                           u32 classSize) {
    array.m_vTable = vTable;
    // Child tags run from 1 to numVolumes. The sum is taken in 64 bits so that the largest count
    // does not wrap to 0.
    array.m_numTagBits = BitLength(u64(numVolumes) + 1);
    array.m_numVolumes = numVolumes;
    array.m_volumes = reinterpret_cast<Volume*>(static_cast<u8*>(block) + AlignOffset(classSize, 4));
}

// The first child's box starts the union, so nothing left from an earlier update remains in it.
// With no children m_AABB keeps its old value.
void MappedArrayUpdate(MappedArray& array) {
    for (u32 i = 0; i < array.m_numVolumes; ++i) {
        AABBox b;
        array.m_volumes[i].GetBBox(nullptr, 0, b);
        if (i == 0) {
            array.m_AABB = b;
        } else {
            array.m_AABB.m_min = Min(array.m_AABB.m_min, b.m_min);
            array.m_AABB.m_max = Max(array.m_AABB.m_max, b.m_max);
        }
    }
}

ResourceDescriptor SimpleMappedArray::GetResourceDescriptor(u32 numVolumes, const Aggregate::VTable*, u32) {
    // The volumes follow the class directly: it holds a pointer, so its size is already a multiple
    // of 4 and the rounding in MappedArrayInitialize adds nothing.
    return ResourceDescriptor(u32(sizeof(SimpleMappedArray) + numVolumes * sizeof(Volume)), 4);
}

SimpleMappedArray* SimpleMappedArray::Initialize(const Resource& resource, u32 numVolumes,
                                                 const Aggregate::VTable* vTable, u32 classSize) {
    void* block = resource.m_baseResources[0];
    if (!block) return nullptr;
    SimpleMappedArray* a = new (block) SimpleMappedArray;
    MappedArrayInitialize(*a, block, numVolumes, vTable, classSize);
    return a;
}

u32 SimpleMappedArray::GetSizeThis(const Aggregate& agg) {
    return GetResourceDescriptor(agg.m_numVolumes, &sm_vTable, sizeof(SimpleMappedArray))
        .m_baseResourceDescriptors[0]
        .m_size;
}

void SimpleMappedArray::UpdateThis(Aggregate& agg) {
    MappedArrayUpdate(static_cast<MappedArray&>(agg));
}

u32 SimpleMappedArray::LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* q, const Matrix44* tm) {
    MappedArray& a = static_cast<MappedArray&>(agg);
    const u8 bits = ChildTagBits(q->m_numTagBits, a.m_numTagBits);
    while (q->m_aggIndex < a.m_numVolumes) {
        const u32 i = q->m_aggIndex;
        const Volume* child = &a.m_volumes[i & 0xFFFF];
        const u32 tag = ChildTag(q->m_tag, q->m_numTagBits, i + 1);
        // A nested aggregate does not stop the walk, while a primitive that finds no room returns
        // before the index moves and is offered again on the next call.
        if (IsAggregate(child)) {
            PushAggregate(*q, child, tm, nullptr, tag, bits);
        } else if (!PushPrimitive(*q, child, tm, nullptr, tag, bits)) {
            return 0;
        }
        ++q->m_aggIndex;
    }
    return 1;
}

u32 SimpleMappedArray::BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* q, const Matrix44* tm) {
    MappedArray& a = static_cast<MappedArray&>(agg);
    const u8 bits = ChildTagBits(q->m_numTagBits, a.m_numTagBits);
    while (q->m_aggIndex < a.m_numVolumes) {
        const u32 i = q->m_aggIndex;
        const Volume* child = &a.m_volumes[i & 0xFFFF];
        // Disabled children and those whose box misses still advance m_aggIndex below; otherwise
        // the loop would stay on them.
        if (child->IsEnabled()) {
            AABBox b;
            child->GetBBox(tm, 0, b);
            if (b.Overlaps(q->m_aabb)) {
                const u32 tag = ChildTag(q->m_tag, q->m_numTagBits, i + 1);
                if (IsAggregate(child)) {
                    // The box already computed for the overlap test is passed along with the
                    // child.
                    PushAggregate(*q, child, tm, &b, tag, bits);
                } else if (!PushPrimitive(*q, child, tm, &b, tag, bits)) {
                    return 0;
                }
            }
        }
        ++q->m_aggIndex;
    }
    return 1;
}

// The 4 equals the alignment GetResourceDescriptor asks for.
constinit const Aggregate::VTable SimpleMappedArray::sm_vTable = {
    QKCOBJECTTYPE_SIMPLEMAPPEDARRAY,
    SimpleMappedArray::GetSizeThis,
    4,
    0,
    SimpleMappedArray::UpdateThis,
    SimpleMappedArray::LineIntersectionQueryThis,
    SimpleMappedArray::BBoxOverlapQueryThis,
};

} // namespace collision
} // namespace qk
