// The collision volume: one record for every primitive and for aggregates,
// with behaviour chosen by a per-type function table.
#pragma once

#include "qk/collision/collisiontypes.h"
#include "qk/core/resource/resource.h"

namespace qk {
namespace collision {

class Aggregate;
class GPInstance;
struct Interval;
struct Feature;
class VolumeLineSegIntersectResult;

enum VolumeType : u32 {
    VOLUMETYPENULL = 0,
    VOLUMETYPESPHERE = 1,
    VOLUMETYPECAPSULE = 2,
    VOLUMETYPETRIANGLE = 3,
    VOLUMETYPEBOX = 4,
    VOLUMETYPECYLINDER = 5,
    VOLUMETYPEAGGREGATE = 6,
    VOLUMETYPENUMINTERNALTYPES = 7,
};

class Volume {
  public:
    // Flag bits of m_flags; every bit but ENABLED concerns triangles only.
    enum : u32 {
        FLAG_ENABLED = 0x1,
        FLAG_TRIANGLE_NORMAL_STALE = 0x2,
        FLAG_TRIANGLE_ONE_SIDED = 0x10,
        FLAG_TRIANGLE_EDGE0_CONVEX = 0x20,
        FLAG_TRIANGLE_EDGE1_CONVEX = 0x40,
        FLAG_TRIANGLE_EDGE2_CONVEX = 0x80,
        FLAG_TRIANGLE_EDGE_COS_VALID = 0x100,
        FLAG_TRIANGLE_CORNER0_DISABLED = 0x200,
        FLAG_TRIANGLE_CORNER1_DISABLED = 0x400,
        FLAG_TRIANGLE_CORNER2_DISABLED = 0x800,
    };

    // The per-type function table: constant data, one per type. Each entry
    // takes the volume it is called on as its first argument.
    struct VTable {
        VolumeType typeID;
        u32 (*getBBox)(const Volume& v, const Matrix44* tm, u32 tight, AABBox& bBox);
        Vector3 (*getBBoxDiag)(const Volume& v);
        u32 (*getInterval)(const Volume& v, const Vector3& dir, Interval& interval);
        u32 (*getMaximumFeature)(const Volume& v, u32 ccw, const Vector3& dir, Feature& feature);
        u32 (*createGPInstance)(const Volume& v, GPInstance& instance, const Matrix44* tm);
        u32 (*lineSegIntersect)(const Volume& v, const Vector3& pt1, const Vector3& pt2, const Matrix44* tm,
                                VolumeLineSegIntersectResult& result, float fatness);
        void (*release)(Volume& v);
        const char* name;
        u32 flags;
    };

    // A volume needs no limits.
    struct ObjectDescriptor {};

    static ResourceDescriptor GetResourceDescriptor(const ObjectDescriptor&) {
        return ResourceDescriptor(u32(sizeof(Volume)), 4);
    }
    // Block 0 as the volume, no field written: its creator fills it.
    static Volume* Initialize(const Resource& resource, const ObjectDescriptor&) {
        return static_cast<Volume*>(resource.m_baseResources[0]);
    }

    static u32 InitializeVTable();
    static u32 ReleaseVTable();
    // The table of a stored type number; null for a number outside the
    // registered types, so a bad archive is refused instead of calling
    // through memory outside the table.
    static const VTable* VTableIDToPtr(u32 id);

    static const VTable* vTableArray[VOLUMETYPENUMINTERNALTYPES];

    u32 GetBBox(const Matrix44* tm, u32 tight, AABBox& bBox) const {
        return vTable->getBBox(*this, tm, tight, bBox);
    }
    Vector3 GetBBoxDiag() const { return vTable->getBBoxDiag(*this); }
    u32 CreateGPInstance(GPInstance& instance, const Matrix44* tm) const {
        return vTable->createGPInstance(*this, instance, tm);
    }
    u32 LineSegIntersect(const Vector3& pt1, const Vector3& pt2, const Matrix44* tm,
                         VolumeLineSegIntersectResult& result, float fatness) const {
        return vTable->lineSegIntersect(*this, pt1, pt2, tm, result, fatness);
    }
    void Release() { vTable->release(*this); }

    u32 IsEnabled() const { return m_flags & FLAG_ENABLED; }
    void SetGroup(u32 id) { groupID = id; }
    void SetSurface(u32 id) { surfaceID = id; }
    void SetFlags(u32 flags) { m_flags = flags; }
    float& GetRadius() { return radius; }
    const float& GetRadius() const { return radius; }
    VolumeType GetType() const { return vTable->typeID; }
    u32 GetGroup() const { return groupID; }
    u32 GetSurface() const { return surfaceID; }

    Matrix44 transform;
    const VTable* vTable;
    union {
        struct {
            Aggregate* agg;
        } aggregateData;
        struct {
            void* nothing;
        } sphereData;
        struct {
            float hh;
        } capsuleData;
        struct {
            float edgeCos0, edgeCos1, edgeCos2;
        } triangleData;
        struct {
            float hx, hy, hz;
        } boxData;
        struct {
            float hh, innerRadius;
        } cylinderData;
        struct {
            u32 words[2];
        } sizeOfTargetPointer;
    };
    float radius;
    u32 groupID;
    u32 surfaceID;
    u32 m_flags;
};

} // namespace collision
} // namespace qk
