// The table registry of the volume types and the instance method tables.
#include "qk/collision/aggregate.h"
#include "qk/collision/boxvolume.h"
#include "qk/collision/capsulevolume.h"
#include "qk/collision/cylindervolume.h"
#include "qk/collision/spherevolume.h"
#include "qk/collision/trianglevolume.h"

namespace qk {
namespace collision {

// Maps a volume type id to that type's function table, and holds a second table of geometry
// methods for instances. The first starts out all null, is filled by InitializeVTable and emptied
// by ReleaseVTable, so lookups between those calls find a table and lookups outside them give
// null. The second is constant-initialised and needs no setup call.
const Volume::VTable* Volume::vTableArray[VOLUMETYPENUMINTERNALTYPES] = {};

u32 Volume::InitializeVTable() {
    vTableArray[VOLUMETYPENULL] = nullptr;
    vTableArray[VOLUMETYPESPHERE] = &globalSphereVTable;
    vTableArray[VOLUMETYPECAPSULE] = &globalCapsuleVTable;
    vTableArray[VOLUMETYPETRIANGLE] = &globalTriangleVTable;
    vTableArray[VOLUMETYPEBOX] = &globalBoxVTable;
    vTableArray[VOLUMETYPECYLINDER] = &globalCylinderVTable;
    vTableArray[VOLUMETYPEAGGREGATE] = &globalAggregateVolumeVTable;
    return 1;
}

u32 Volume::ReleaseVTable() {
    // The loop variable is a reference to the pointer, so the assignment clears the array slot
    // itself and not a copy.
    for (const VTable*& entry : vTableArray)
        entry = nullptr;
    return 1;
}

const Volume::VTable* Volume::VTableIDToPtr(u32 id) {
    return id < VOLUMETYPENUMINTERNALTYPES ? vTableArray[id] : nullptr;
}

// FillInstanceTags picks a row by GPInstance::VolumeType, so the rows must stay in the order of
// that enum. Row 0 holds only null methods.
constinit const VolumeMethods GPInstance::sVolumeMethods[GPInstance::NUMINTERNALTYPES] = {
    {nullptr, nullptr, nullptr, nullptr},
    {GPSphere::GetMaximumFeature, GPSphere::GetInterval, GPSphere::GetIntervals, GPSphere::GetBBox},
    {GPCapsule::GetMaximumFeature, GPCapsule::GetInterval, GPCapsule::GetIntervals, GPCapsule::GetBBox},
    {GPTriangle::GetMaximumFeature, GPTriangle::GetInterval, GPTriangle::GetIntervals, GPTriangle::GetBBox},
    {GPBox::GetMaximumFeature, GPBox::GetInterval, GPBox::GetIntervals, GPBox::GetBBox},
    {GPCylinder::GetMaximumFeature, GPCylinder::GetInterval, GPCylinder::GetIntervals, GPCylinder::GetBBox},
};

} // namespace collision
} // namespace qk
