// The object readers of the physics archive and the record loop. Each reader
// creates its object from the descriptor read (after checking the counts
// against the bytes left), registers it, then reads its fields straight into
// it, checking every count against the descriptor and every ref's type.
#include "qk/arena/bittable.h"
#include "qk/collision/aggregate.h"
#include "qk/collision/clusteredmesh.h"
#include "qk/collision/kdtree.h"
#include "qk/collision/volume.h"
#include "serialization/archive/meshreader.h"
#include "qk/core/resource/creator.h"
#include "qk/physics/assembly.h"
#include "qk/serialization/hlserializable.h"
#include "zo/physics/objectarray.h"

namespace Zo {
namespace Physics {

using qk::BitTable;
using qk::collision::Volume;
using qk::physics::Assembly;
using qk::physics::AssemblyDefinition;
using qk::physics::DriveDynamics;
using qk::physics::DriveFrames;
using qk::physics::DrivenPair;
using qk::physics::JointedPair;
using qk::physics::JointFrames;
using qk::physics::JointLimits;
using qk::physics::Part;
using qk::physics::PartDefinition;
using Serialization::ObjectArchive;
using namespace Serialization;

namespace {

// Smallest stored sizes of the repeated elements, for checking counts
// against the bytes left before anything is allocated for them.
const u64 kMinPartDef = 4 + 68 + 44 + 16 + 8 + 12;
// The eight trailing bytes of a joint or drive sit on top of its index pair and its two blocks,
// giving 8 + 64 + 92 + 8 = 172 and 8 + 40 + 72 + 8 = 128. If a reader below gains or loses a
// field, its constant must follow, or sound data may be refused.
const u64 kMinJoint = 8 + 64 + 92 + 8;
const u64 kMinDrive = 8 + 40 + 72 + 8;
// Five refs, a matrix, the world index and the one static byte of the older part form: 93 bytes.
// It is a floor, so the oldest form sets it.
const u64 kMinPart = 20 + 68 + 4 + 1;
const u64 kMinJointedPair = 16 + 4;
const u64 kMinDrivenPair = 8 + 4 + 72 + 44 + 4;
// 16 + 68 + 4 = 88 bytes. The 68 is what ReadMat takes: a version word and four vectors of 16
// bytes each. Fields that depend on the volume type come on top and are not counted.
const u64 kMinVolume = 4 * 4 + 68 + 4;
// Parent and axis, a version word, two child refs of two words and two extents: 36 bytes, the same
// figure as kFileBranchNodeSize in the mesh reader.
const u64 kMinBranchNode = 8 + 4 + 16 + 8;

// Creates T from the limits through an HLSerializable in object-pointer form.
template <typename T, typename... Limits>
T* Create(ObjectArchive& ar, qk::IResourceAllocator& allocator, const Limits&... limits) {
    // Starts null so that a creation which delivers nothing shows up as a null result and a failed
    // archive. Callers then return with the slot's pointer untouched.
    T* object = nullptr;
    qk::Creator<T> creator(&allocator);
    qk::serialization::HLSerializable<T>::ForObject(&object).SetResource(creator.New(limits...));
    if (!object) ar.Fail("out of memory for an object");
    return object;
}

// The type is compared before a single byte is read, so a false result leaves the archive where it
// was and another reader can still take the slot.
bool Begin(ObjectArchive& ar, ObjectPtr& slot, u32 type) {
    if (slot.m_type != type) return false;
    ar.Ver(); // the wrapper
    return true;
}

// One volume's fields. The function table is set only once its type data
// is read, so a volume cut short is never released through a bad table.
void ReadVolume(ObjectArchive& ar, Volume& v) {
    v.vTable = nullptr;
    ar.Value(v.groupID);
    ar.Value(v.surfaceID);
    ar.Value(v.m_flags);
    ar.Value(v.radius);
    ar.Value(v.transform);
    // Kept so that a refusal points at the type word itself and not at the position after it.
    const u32 at = ar.Tell();
    u32 type = 0;
    ar.Value(type);
    // After a short read the type is no real value, so it must not be looked up and reported as an
    // unknown type.
    if (!ar.Good()) return;
    const Volume::VTable* table = Volume::VTableIDToPtr(type);
    if (!table) {
        ar.FailAt("volume type unknown or not available", at);
        return;
    }
    switch (type) {
    case qk::collision::VOLUMETYPECAPSULE:
        ar.Value(v.capsuleData.hh);
        break;
    case qk::collision::VOLUMETYPETRIANGLE:
        ar.Value(v.triangleData.edgeCos0);
        ar.Value(v.triangleData.edgeCos1);
        ar.Value(v.triangleData.edgeCos2);
        break;
    case qk::collision::VOLUMETYPEBOX:
        ar.Value(v.boxData.hx);
        ar.Value(v.boxData.hy);
        ar.Value(v.boxData.hz);
        break;
    case qk::collision::VOLUMETYPECYLINDER:
        ar.Value(v.cylinderData.hh);
        ar.Value(v.cylinderData.innerRadius);
        break;
    case qk::collision::VOLUMETYPEAGGREGATE:
        // An aggregate volume holds no shape of its own. It points at another object, which has to
        // be of the aggregate kind; the two mapped arrays and the clustered mesh register as that.
        ar.Ref(v.aggregateData.agg, REF_AGGREGATE);
        break;
    // Types with a function table but no fields of their own are complete with the common radius
    // and transform.
    default:
        break;
    }
    if (ar.Good()) v.vTable = table;
}

// Reads the linear parameters, then the angular ones, each with its own version word. The type
// passes through a u32 because the archive holds a plain number and the member is an enum. Used
// for both the definition's drives and an assembly's driven pairs, so a change of layout here
// alters both.
void ReadDynamics(ObjectArchive& ar, DriveDynamics& d) {
    DriveDynamics::Params* both[2] = {&d.mLinear, &d.mAngular};
    for (DriveDynamics::Params* p : both) {
        ar.Ver();
        ar.Value(p->mSpring);
        ar.Value(p->mDamping);
        ar.Value(p->mStrength);
        u32 type = p->mType;
        ar.Value(type);
        p->mType = qk::physics::DriveType(type);
    }
}

// Frame A comes before frame B, rotation before position. The definition's drives and the
// assembly's driven pairs both depend on this order.
void ReadDriveFrames(ObjectArchive& ar, DriveFrames& f) {
    ar.Value(f.mQuatA);
    ar.Value(f.mPosA);
    ar.Value(f.mQuatB);
    ar.Value(f.mPosB);
}

// Part pairs must name parts of the definition.
void ReadPartPairs(ObjectArchive& ar, AssemblyDefinition::PartPair* pairs, u32 n, u32 numParts) {
    ar.Ver();
    // The caller must already have held n against the descriptor, since the pairs are written
    // straight into the definition's array.
    for (u32 i = 0; i < n && ar.Good(); ++i) {
        const u32 at = ar.Tell();
        ar.Value(pairs[i].m_parentIndex);
        ar.Value(pairs[i].m_childIndex);
        if (!ar.Good()) return;
        // The indices are signed, so both ends are tested. With 3 parts, 0 to 2 pass, while -1 and
        // 3 are refused. The limit is the number of parts the body really holds, not the capacity
        // the descriptor reserved.
        if (pairs[i].m_parentIndex < 0 || u32(pairs[i].m_parentIndex) >= numParts ||
            pairs[i].m_childIndex < 0 || u32(pairs[i].m_childIndex) >= numParts)
            ar.FailAt("part pair index outside the definition's parts", at);
    }
}

// A body count may not exceed the descriptor's.
bool WithinDescriptor(ObjectArchive& ar, u32 bodyCount, u32 limit, u32 at) {
    // A failed archive also answers false, without a second failure being raised, so callers need
    // just this one test before they use the count.
    if (!ar.Good()) return false;
    // Equal is allowed: with room for 4, a count of 4 passes and 5 fails. A smaller count simply
    // leaves reserved elements unused.
    if (bodyCount > limit) {
        ar.FailAt("count above the object's descriptor", at);
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- volume

template <>
bool SerializeObject<Volume>(ObjectArchive& ar, ObjectPtr& slot, qk::IResourceAllocator& allocator) {
    // The result of SerializeObject says whether the slot's type belongs to this reader, not
    // whether the read went well. From here on it returns true even on failure, and the error is
    // found in the archive's state.
    if (!Begin(ar, slot, QKCOBJECTTYPE_VOLUME)) return false;
    ar.Ver(); // the descriptor has no fields
    if (!ar.Good()) return true;
    Volume* v = Create<Volume>(ar, allocator, Volume::ObjectDescriptor{});
    if (!v) return true;
    v->vTable = nullptr;
    // The slot takes the object before its fields are read, so an object cut short is still
    // reachable through the slot.
    slot.m_pointer = v;
    ar.RegisterAddress(v, REF_VOLUME);
    ar.Ver();
    ReadVolume(ar, *v);
    return true;
}

// ---------------------------------------------------------------- aggregates

namespace {

// The aggregate base: ver, tag bits, volume count (at most the descriptor's)
// and the box.
bool ReadAggregateBase(ObjectArchive& ar, qk::collision::Aggregate& agg, u32 maxVolumes) {
    ar.Ver();
    ar.Value(agg.m_numTagBits);
    // Marks the volume count, the one value of the base that can be refused, though the check
    // itself waits until the box is read.
    const u32 at = ar.Tell();
    ar.Value(agg.m_numVolumes);
    ar.Ver();
    ar.Value(agg.m_AABB.m_min);
    ar.Value(agg.m_AABB.m_max);
    // On false the volume array must not be read: m_numVolumes may then be larger than the array
    // that was created.
    return WithinDescriptor(ar, agg.m_numVolumes, maxVolumes, at);
}

void ReadVolumeArray(ObjectArchive& ar, qk::collision::MappedArray& array) {
    ar.TrackInternalPointer();
    ar.Ver();
    // Relies on ReadAggregateBase having passed m_numVolumes. When the archive fails midway, the
    // volumes not reached keep the null table their creator gave them.
    for (u32 i = 0; i < array.m_numVolumes && ar.Good(); ++i)
        ReadVolume(ar, array.m_volumes[i]);
}

} // namespace

template <>
bool SerializeObject<qk::collision::SimpleMappedArray>(ObjectArchive& ar, ObjectPtr& slot,
                                                       qk::IResourceAllocator& allocator) {
    using qk::collision::SimpleMappedArray;
    if (!Begin(ar, slot, QKCOBJECTTYPE_SIMPLEMAPPEDARRAY)) return false;
    ar.Ver();
    u32 numVols = 0;
    ar.Value(numVols);
    // Done before Create, so a false count cannot ask for a huge block: 10 volumes need at least
    // 880 bytes still unread.
    if (!ar.Fits(numVols, kMinVolume)) return true;
    SimpleMappedArray* m = Create<SimpleMappedArray>(ar, allocator, numVols, &SimpleMappedArray::sm_vTable,
                                                     u32(sizeof(SimpleMappedArray)));
    if (!m) return true;
    // Clears the table of every reserved volume, not just of those the body will fill, because the
    // body may hold fewer than the descriptor or stop early.
    for (u32 i = 0; i < numVols; ++i)
        m->m_volumes[i].vTable = nullptr;
    // The array counts as empty until the body's own count is read.
    m->m_numVolumes = 0;
    slot.m_pointer = m;
    ar.RegisterAddress(m, REF_AGGREGATE);
    ar.Ver();
    ar.Ver(); // MappedArray
    if (ReadAggregateBase(ar, *m, numVols)) ReadVolumeArray(ar, *m);
    // Reached on the failed path as well, so the aggregate carries its table whatever became of
    // the read.
    m->m_vTable = &SimpleMappedArray::sm_vTable;
    return true;
}

template <>
bool SerializeObject<qk::collision::KDTreeMappedArray>(ObjectArchive& ar, ObjectPtr& slot,
                                                       qk::IResourceAllocator& allocator) {
    using qk::collision::KDTreeMappedArray;
    if (!Begin(ar, slot, QKCOBJECTTYPE_KDTREEMAPPEDARRAY)) return false;
    ar.Ver();
    u32 numVols = 0, numNodes = 0;
    ar.Value(numVols);
    ar.Value(numNodes);
    // This is the descriptor's box, needed to create the object. The aggregate base and the tree
    // each store a box of their own, read later into the object.
    qk::collision::AABBox box;
    box.m_min = box.m_max = qk::collision::Vector3(0, 0, 0);
    ar.Ver();
    ar.Value(box.m_min);
    ar.Value(box.m_max);
    // Both needs are summed before the test, as each might fit alone but not together. 100 volumes
    // and 99 nodes ask for 8800 + 3564 = 12364 bytes. The u64 casts keep large counts from
    // wrapping to a small sum.
    if (!ar.Fits(u64(numVols) * kMinVolume + u64(numNodes) * kMinBranchNode, 1)) return true;
    KDTreeMappedArray* m = Create<KDTreeMappedArray>(
        ar, allocator, numVols, numNodes, box, &KDTreeMappedArray::sm_vTable, u32(sizeof(KDTreeMappedArray)));
    if (!m) return true;
    for (u32 i = 0; i < numVols; ++i)
        m->m_volumes[i].vTable = nullptr;
    m->m_numVolumes = 0;
    slot.m_pointer = m;
    ar.RegisterAddress(m, REF_AGGREGATE);
    ar.Ver();
    ar.Ver(); // MappedArray
    if (ReadAggregateBase(ar, *m, numVols)) ReadVolumeArray(ar, *m);
    ar.TrackInternalPointer();
    // numNodes is the branch node capacity the tree was created with; ReadKDTree refuses a body
    // that claims more.
    if (ar.Good() && !ReadKDTree(ar, *m->m_map, numNodes)) ar.NoteFailure("damaged k-d tree");
    // The tree's structure is checked only once all of it has been read, since a partly filled
    // tree has nothing meaningful to check.
    if (ar.Good() && !qk::collision::KDTreeIsValid(*m->m_map, true)) ar.Fail("k-d tree fails its checks");
    ar.NoteFailure("damaged k-d tree");
    m->m_vTable = &KDTreeMappedArray::sm_vTable;
    return true;
}

// The mesh body reader creates, reads and validates the mesh; it frees a
// mesh it refuses.
template <>
bool SerializeObject<qk::collision::ClusteredMesh>(ObjectArchive& ar, ObjectPtr& slot,
                                                   qk::IResourceAllocator& allocator) {
    // Begin is not used here because ReadClusteredMesh reads the wrapper's version itself; calling
    // both would shift every later field by four bytes.
    if (slot.m_type != QKCOBJECTTYPE_CLUSTEREDMESH) return false;
    ClusteredMeshRecord rec;
    const u32 at = ar.Tell();
    if (!ReadClusteredMesh(ar, allocator, rec)) {
        // ReadClusteredMesh returns false in two ways. If the archive is still good, the mesh
        // could not be created; otherwise the data was refused and the archive has already failed.
        if (ar.Good())
            ar.Fail("out of memory for an object");
        else
            ar.NoteFailure("damaged clustered mesh");
        return true;
    }
    // Unlike the other readers, the slot is filled only after the whole mesh has been read and
    // validated, because a refused mesh has already been freed.
    slot.m_pointer = rec.mesh;
    // The id was read along with the mesh's descriptor, so it is handed over here instead of going
    // through RegisterAddress.
    ar.RegisterId(rec.mesh, REF_AGGREGATE, rec.id, at);
    return true;
}

// ---------------------------------------------------------------- assembly definition

template <>
bool SerializeObject<AssemblyDefinition>(ObjectArchive& ar, ObjectPtr& slot,
                                         qk::IResourceAllocator& allocator) {
    if (!Begin(ar, slot, QKPOBJECTTYPE_ASSEMBLYDEFINITION)) return false;
    AssemblyDefinition::ObjectDescriptor desc = {0, 0, 0};
    ar.Ver();
    ar.Value(desc.m_numParts);
    ar.Value(desc.m_numJoints);
    ar.Value(desc.m_numDrives);
    // Parts, joints and drives share one budget. 2 parts, 1 joint and 1 drive need 304 + 172 + 128
    // = 604 bytes.
    if (!ar.Fits(u64(desc.m_numParts) * kMinPartDef + u64(desc.m_numJoints) * kMinJoint +
                     u64(desc.m_numDrives) * kMinDrive,
                 1))
        return true;
    AssemblyDefinition* d = Create<AssemblyDefinition>(ar, allocator, desc);
    if (!d) return true;
    slot.m_pointer = d;
    ar.RegisterAddress(d, REF_DEFINITION);

    ar.Ver();
    const u32 at = ar.Tell();
    ar.Value(d->m_numParts);
    ar.Value(d->m_numJoints);
    ar.Value(d->m_numDrives);
    // The loops below are bounded by the body's counts while the arrays were sized by the
    // descriptor's, so all three must pass before any element is touched.
    if (!WithinDescriptor(ar, d->m_numParts, desc.m_numParts, at) ||
        !WithinDescriptor(ar, d->m_numJoints, desc.m_numJoints, at) ||
        !WithinDescriptor(ar, d->m_numDrives, desc.m_numDrives, at))
        return true;
    // One call for each of the eight arrays filled below: part definitions, hashed names, joint
    // pairs, limits and frames, drive pairs, dynamics and frames. The arrays were set up by
    // Create, and no pointer is taken from the archive here.
    for (int i = 0; i < 8; ++i)
        ar.TrackInternalPointer();
    ar.Ref(d->m_cullingTable, REF_BITTABLE);

    ar.Ver();
    for (u32 i = 0; i < d->m_numParts && ar.Good(); ++i) {
        PartDefinition& p = d->m_partDef[i];
        ar.Ref(p.m_volume, REF_VOLUME);
        ar.Value(p.m_inverseBodyLTM);
        ar.Ver();
        ar.Value(p.m_inertia.mInvTens);
        ar.Value(p.m_inertia.mSpherical);
        ar.Value(p.m_inertia.mInvMass);
        ar.Value(p.m_inertia.mMaxVelocity);
        ar.Value(p.m_inertia.mMaxOmega);
        ar.Value(p.m_inertia.mLinearDrag);
        ar.Value(p.m_inertia.mAngularDrag);
        ar.Ver();
        ar.Value(p.m_material.m_mus);
        ar.Value(p.m_material.m_mud);
        ar.Value(p.m_material.m_res);
        ar.Value(p.m_hasInverseBodyLTM);
        ar.Value(p.m_isStaticBody);
        // The transform, inertia and material register separately because an assembly's parts
        // refer to each of them directly, under these same kinds.
        ar.RegisterAddress(&p.m_inverseBodyLTM, REF_INVERSE_LTM);
        ar.RegisterAddress(&p.m_inertia, REF_INERTIA);
        ar.RegisterAddress(&p.m_material, REF_MATERIAL);
    }
    ar.Numbers(d->m_hashedPartNames, d->m_numParts);
    // The parts' count is settled by now, which the index check in ReadPartPairs depends on.
    ReadPartPairs(ar, d->m_jointParts, d->m_numJoints, d->m_numParts);
    ar.Ver();
    for (u32 i = 0; i < d->m_numJoints && ar.Good(); ++i) {
        JointLimits& l = d->m_jointLimits[i];
        ar.Value(l.mPprism);
        ar.Value(l.mVprism);
        ar.Value(l.mVtwist);
        ar.Value(l.mVswing);
        ar.Value(l.mSwinga);
        ar.Value(l.mTwista);
        ar.Value(l.mSwingc);
        ar.Value(l.mTwistc);
        // Read as plain numbers and then converted, as the limits hold them as enums.
        u32 swing = 0, twist = 0;
        ar.Value(swing);
        ar.Value(twist);
        l.mSwingf = qk::physics::SwingType(swing);
        l.mTwistf = qk::physics::TwistType(twist);
    }
    ar.Ver();
    for (u32 i = 0; i < d->m_numJoints && ar.Good(); ++i) {
        JointFrames& f = d->m_jointFrames[i];
        ar.Value(f.mQuatA);
        ar.Value(f.mPosA);
        ar.Value(f.mQuatB);
        ar.Value(f.mPosB);
        ar.Value(f.mQuatL);
    }
    ReadPartPairs(ar, d->m_driveParts, d->m_numDrives, d->m_numParts);
    ar.Ver();
    for (u32 i = 0; i < d->m_numDrives && ar.Good(); ++i)
        ReadDynamics(ar, d->m_driveDynamics[i]);
    ar.Ver();
    for (u32 i = 0; i < d->m_numDrives && ar.Good(); ++i)
        ReadDriveFrames(ar, d->m_driveFrames[i]);
    // Limits, frames and dynamics register array by array after all bodies are read, in the order
    // the arrays were stored. The loops also run after a failed read; they stay within the arrays
    // because the counts were checked above.
    for (u32 i = 0; i < d->m_numJoints; ++i)
        ar.RegisterAddress(&d->m_jointLimits[i], REF_JOINT_LIMITS);
    for (u32 i = 0; i < d->m_numJoints; ++i)
        ar.RegisterAddress(&d->m_jointFrames[i], REF_JOINT_FRAMES);
    for (u32 i = 0; i < d->m_numDrives; ++i)
        ar.RegisterAddress(&d->m_driveDynamics[i], REF_DRIVE_DYNAMICS);
    for (u32 i = 0; i < d->m_numDrives; ++i)
        ar.RegisterAddress(&d->m_driveFrames[i], REF_DRIVE_FRAMES);
    return true;
}

// ---------------------------------------------------------------- assembly

template <>
bool SerializeObject<Assembly>(ObjectArchive& ar, ObjectPtr& slot, qk::IResourceAllocator& allocator) {
    if (!Begin(ar, slot, QKPOBJECTTYPE_ASSEMBLY)) return false;
    Assembly::ObjectDescriptor desc = {0, 0, 0};
    // Descriptor, body and part list carry separate versions (descVer, v and p), each tested on
    // its own. One being 1 says nothing about the others.
    const u32 descVer = ar.Ver(2);
    if (descVer == 1) {
        // The first form reserves 48 parts whatever the body holds.
        desc.m_numParts = 48;
        ar.Value(desc.m_numJoints);
        ar.Value(desc.m_numDrives);
    } else {
        ar.Value(desc.m_numParts);
        ar.Value(desc.m_numJoints);
        ar.Value(desc.m_numDrives);
    }
    // In the first form the 48 parts are a reservation and not a stored count, so they are charged
    // as 0. Otherwise an assembly of 3 parts would have to show 48 * 93 = 4464 bytes and could be
    // refused.
    if (!ar.Fits(u64(descVer == 1 ? 0 : desc.m_numParts) * kMinPart +
                     u64(desc.m_numJoints) * kMinJointedPair + u64(desc.m_numDrives) * kMinDrivenPair,
                 1))
        return true;
    Assembly* a = Create<Assembly>(ar, allocator, desc, u32(sizeof(Assembly)));
    if (!a) return true;
    slot.m_pointer = a;
    ar.RegisterAddress(a, REF_ASSEMBLY);

    const u32 v = ar.Ver(2);
    const u32 at = ar.Tell();
    ar.Value(a->m_worldIndex);
    ar.Value(a->m_groupID);
    ar.Value(a->m_numParts);
    ar.Value(a->m_numJoints);
    ar.Value(a->m_numDrives);
    if (!WithinDescriptor(ar, a->m_numParts, desc.m_numParts, at) ||
        !WithinDescriptor(ar, a->m_numJoints, desc.m_numJoints, at) ||
        !WithinDescriptor(ar, a->m_numDrives, desc.m_numDrives, at))
        return true;
    ar.Ref(a->m_definition, REF_DEFINITION);
    // One call each for the parts, the jointed pairs and the driven pairs.
    for (int i = 0; i < 3; ++i)
        ar.TrackInternalPointer();

    // Parts register under a kind of this assembly's own, so pairs reach no
    // other assembly's parts.
    const u32 partKindOfSlot = REF_PART_BASE + ar.mObjectIndex;
    const u32 p = ar.Ver(2);
    for (u32 i = 0; i < a->m_numParts && ar.Good(); ++i) {
        Part& part = *a->Part(i);
        ar.Ref(part.m_volume, REF_VOLUME);
        ar.Ref(part.m_inverseBodyLTM, REF_INVERSE_LTM);
        ar.Ref(part.m_inertia, REF_INERTIA);
        ar.Ref(part.m_body, REF_BODY);
        ar.Ref(part.m_material, REF_MATERIAL);
        ar.Value(part.m_partTM);
        ar.Value(part.m_worldIndex);
        // User data is a run-time pointer with no stored value, so it starts empty.
        part.m_userData = nullptr;
        // The first form stores one byte for a static body. Any nonzero value becomes internal
        // flag 1, and the user flags, which it lacks, start at 0.
        if (p == 1) {
            u8 staticBody = 0;
            ar.Value(staticBody);
            part.m_internalFlags = staticBody ? 1 : 0;
            part.m_userFlags = 0;
        } else {
            ar.Value(part.m_internalFlags);
            ar.Value(part.m_userFlags);
        }
    }
    ar.Ver();
    for (u32 i = 0; i < a->m_numJoints && ar.Good(); ++i) {
        JointedPair& jp = *a->JointedPair(i);
        jp.m_joint = nullptr;
        // The parts are registered only after both pair lists, so these refs point forward to
        // objects not yet known under this kind.
        ar.Ref(jp.m_parent, partKindOfSlot);
        ar.Ref(jp.m_child, partKindOfSlot);
        ar.Ref(jp.m_frames, REF_JOINT_FRAMES);
        ar.Ref(jp.m_limits, REF_JOINT_LIMITS);
    }
    ar.Ver();
    for (u32 i = 0; i < a->m_numDrives && ar.Good(); ++i) {
        DrivenPair& dp = *a->DrivenPair(i);
        dp.m_drive = nullptr;
        ar.Ref(dp.m_parent, partKindOfSlot);
        ar.Ref(dp.m_child, partKindOfSlot);
        ar.Ver();
        ReadDriveFrames(ar, dp.m_frames);
        ar.Ver();
        ReadDynamics(ar, dp.m_dynamics);
    }
    // Registers the parts the pairs above refer to. This must use the same kind as those refs, or
    // they would find no match.
    for (u32 i = 0; i < a->m_numParts; ++i)
        ar.RegisterAddress(a->Part(i), partKindOfSlot);
    for (u32 i = 0; i < a->m_numJoints; ++i)
        ar.RegisterAddress(a->JointedPair(i), REF_JOINTED_PAIR);
    for (u32 i = 0; i < a->m_numDrives; ++i)
        ar.RegisterAddress(a->DrivenPair(i), REF_DRIVEN_PAIR);
    ar.Ref(a->m_cullingTable, REF_BITTABLE);
    // The first body version ends at the culling table, so the flags get their zeros here and are
    // read only from version 2 on.
    a->m_flags = 0;
    a->m_userFlags = 0;
    if (v != 1) {
        ar.Value(a->m_flags);
        ar.Value(a->m_userFlags);
    }
    a->m_userData = nullptr;
    return true;
}

// ---------------------------------------------------------------- bit table

template <>
bool SerializeObject<BitTable>(ObjectArchive& ar, ObjectPtr& slot, qk::IResourceAllocator& allocator) {
    if (!Begin(ar, slot, QKOBJECTTYPE_BITTABLE)) return false;
    BitTable::ObjectDescriptor desc = {0, 0};
    ar.Ver();
    ar.Value(desc.m_numRows);
    ar.Value(desc.m_numCols);
    // Bits rounded up to whole 32-bit words: 10 rows by 10 columns give 100 bits, (100 + 31) / 32
    // = 4 words. The product is taken in u64 because 65536 by 65536 would wrap to 0 in 32 bits.
    const u64 words = (u64(desc.m_numRows) * desc.m_numCols + 31) / 32;
    if (!ar.Fits(words, 4)) return true;
    BitTable* t = Create<BitTable>(ar, allocator, desc);
    if (!t) return true;
    slot.m_pointer = t;
    ar.RegisterAddress(t, REF_BITTABLE);
    ar.Ver();
    const u32 at = ar.Tell();
    // Read into locals first, so that the table takes on its new shape only after the size has
    // been checked.
    u32 rows = 0, columns = 0, size = 0;
    ar.Value(rows);
    ar.Value(columns);
    ar.Value(size);
    if (!ar.Good()) return true;
    // The size has to agree with the body's own rows and columns and also fit the words reserved
    // from the descriptor. An 8 by 8 body of 2 words is fine in a table created for 10 by 10; the
    // reverse is refused.
    if (u64(size) != (u64(rows) * columns + 31) / 32 || size > words) {
        ar.FailAt("bit table size does not match its rows and columns", at);
        return true;
    }
    t->m_rows = rows;
    t->m_columns = columns;
    t->m_arraySize = size;
    ar.Numbers(t->m_array, size);
    return true;
}

} // namespace Physics
} // namespace Zo
