// Aggregates: volumes made of other volumes, opened by the queries through a
// small per-class function table, and the flat simple mapped array.
#pragma once

#include "qk/collision/volume.h"

namespace qk {
namespace collision {

class VolumeLineQuery;
class VolumeBBoxQuery;

// Object type ids; the same numbers name the objects of a physics archive.
enum ObjectType : u32 {
    QKCOBJECTTYPE_NA = 0x80000,
    QKCOBJECTTYPE_VOLUME = 0x80001,
    QKCOBJECTTYPE_SIMPLEMAPPEDARRAY = 0x80002,
    QKCOBJECTTYPE_TRIANGLEKDTREEPROCEDURAL = 0x80003,
    QKCOBJECTTYPE_KDTREEMAPPEDARRAY = 0x80004,
    QKCOBJECTTYPE_BBOX = 0x80005,
    QKCOBJECTTYPE_CLUSTEREDMESH = 0x80006,
    QKCOBJECTTYPE_MESHOPAGGREGATE = 0x80007,
    QKCOBJECTTYPE_OCTREE = 0x80008,
};

// Bits needed to write n: how many halvings bring it to 0.
constexpr u32 BitLength(u64 n) {
    u32 b = 0;
    while (n) {
        ++b;
        n >>= 1;
    }
    return b;
}

// The tag of a child: the parent's tag with the child's value placed above
// the parent's bits (nothing once the bits reach 32).
constexpr u32 ChildTag(u32 tag, u32 numTagBits, u32 value) {
    return numTagBits >= 32 ? tag : tag | (value << numTagBits);
}
constexpr u8 ChildTagBits(u32 numTagBits, u32 aggregateBits) {
    return u8((numTagBits + aggregateBits) & 0xFF);
}

class Aggregate {
  public:
    // Constant data, one per class. The query entries return 1 when the
    // aggregate is finished and 0 when the query must drain and call again.
    struct VTable {
        ObjectType m_type;
        u32 (*m_GetSize)(const Aggregate& agg);
        u32 m_alignment;
        u32 m_isProcedural;
        void (*m_Update)(Aggregate& agg);
        u32 (*m_LineIntersectionQuery)(Aggregate& agg, VolumeLineQuery* query, const Matrix44* tm);
        u32 (*m_BBoxOverlapQuery)(Aggregate& agg, VolumeBBoxQuery* query, const Matrix44* tm);
    };

    u32 GetSize() const { return m_vTable->m_GetSize(*this); }
    void Update() { m_vTable->m_Update(*this); }
    u32 LineIntersectionQuery(VolumeLineQuery* query, const Matrix44* tm) {
        return m_vTable->m_LineIntersectionQuery(*this, query, tm);
    }
    u32 BBoxOverlapQuery(VolumeBBoxQuery* query, const Matrix44* tm) {
        return m_vTable->m_BBoxOverlapQuery(*this, query, tm);
    }

    AABBox m_AABB;
    const VTable* m_vTable;
    u32 m_numTagBits;
    u32 m_numVolumes;
};

// Base of the aggregates whose children are made on demand.
class Procedural : public Aggregate {};

class MappedArray : public Aggregate {
  public:
    Volume* m_volumes;
};

class SimpleMappedArray : public MappedArray {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 numVolumes, const Aggregate::VTable* vTable,
                                                    u32 classSize);
    static SimpleMappedArray* Initialize(const Resource& resource, u32 numVolumes,
                                         const Aggregate::VTable* vTable, u32 classSize);
    void Release() {}

    static u32 GetSizeThis(const Aggregate& agg);
    static void UpdateThis(Aggregate& agg);
    static u32 LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* query, const Matrix44* tm);
    static u32 BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* query, const Matrix44* tm);

    static const Aggregate::VTable sm_vTable;
};

// Shared by the mapped arrays: m_AABB as the union of the children's boxes.
void MappedArrayUpdate(MappedArray& array);
// Lays out the object part common to both mapped arrays.
void MappedArrayInitialize(MappedArray& array, void* block, u32 numVolumes, const Aggregate::VTable* vTable,
                           u32 classSize);

// The volume-type entries of an aggregate volume.
struct AggregateVolume {
    static u32 GetBBox(const Volume& v, const Matrix44* tm, u32 tight, AABBox& bBox);
    static Vector3 GetBBoxDiag(const Volume& v);
    static u32 GetMaximumFeature(const Volume& v, u32 ccw, const Vector3& dir, Feature& feature);
    static u32 CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm);
    static void Release(Volume& v);
};

extern const Volume::VTable globalAggregateVolumeVTable;

} // namespace collision
} // namespace qk
