// The physics archive factory: one archive's objects read through the
// middleware's record loop, the track-subset check of its meshes, and
// assemblies made from its definition.
#include "physics/PhysicsAssemblyFactory.h"

#include "Mem.h"
#include "Resource.h"
#include "os.h"
#include "qk/collision/clusteredmesh.h"
#include "qk/core/resource/creator.h"

PhysicsAssemblyFactory::PhysicsAssemblyFactory(u32 heapId)
    : mResourceAllocator(heapId), mNumPhysicsObjects(0), mPhysicsObjects{}, mpaAssemblyDefinition(nullptr) {}

PhysicsAssemblyFactory::~PhysicsAssemblyFactory() {
    Release();
}

void PhysicsAssemblyFactory::operator delete(void* p) {
    MemFree(p);
}

void PhysicsAssemblyFactory::Release() {
    mpaAssemblyDefinition = nullptr;
    Zo::Physics::ReleaseObjectArray(mPhysicsObjects, mNumPhysicsObjects, mResourceAllocator);
}

bool PhysicsAssemblyFactory::LoadFromMemory(const void* data, u32 size, const char** reason) {
    Release();
    Zo::Physics::LoadError error = {nullptr, 0};
    if (!Zo::Physics::LoadObjectArray(data, size, mResourceAllocator, mPhysicsObjects, mNumPhysicsObjects,
                                      &error)) {
        if (reason) *reason = error.reason;
        return false;
    }
    for (u32 i = 0; i < mNumPhysicsObjects; ++i) {
        const Zo::Physics::ObjectPtr& o = mPhysicsObjects[i];
        if (o.m_type != Zo::Physics::QKCOBJECTTYPE_CLUSTEREDMESH || !o.m_pointer) continue;
        if (const char* why =
                TrackSubsetViolation(*static_cast<qk::collision::ClusteredMesh*>(o.m_pointer))) {
            Release();
            if (reason) *reason = why;
            return false;
        }
    }
    for (u32 i = 0; i < mNumPhysicsObjects; ++i) {
        const Zo::Physics::ObjectPtr& o = mPhysicsObjects[i];
        if (o.m_type == Zo::Physics::QKPOBJECTTYPE_ASSEMBLYDEFINITION && o.m_pointer) {
            mpaAssemblyDefinition = static_cast<qk::physics::AssemblyDefinition*>(o.m_pointer);
            break;
        }
    }
    return true;
}

void PhysicsAssemblyFactory::LoadAssemblyDefinitionFromResource(void* resourceFile, s32 resourceId) {
    // A file that did not open was named by its opener; this line could only
    // name it "?".
    if (!resourceFile) return;
    void* data = ResLoad(resourceFile, resourceId, 0x80000000u);
    if (!data) {
        OSReport("%s: physics archive %d: no data\n", ResGetFileName(resourceFile), int(resourceId));
        return;
    }
    const u32 size = ResGetSize(resourceFile, resourceId);
    const char* reason = nullptr;
    if (!LoadFromMemory(data, size, &reason))
        OSReport("%s: physics archive %d refused: %s\n", ResGetFileName(resourceFile), int(resourceId),
                 reason ? reason : "unknown");
    ResUnLoad(resourceFile, resourceId);
}

qk::physics::Assembly* PhysicsAssemblyFactory::CreatePhysicsAssembly() {
    const qk::physics::AssemblyDefinition* def = mpaAssemblyDefinition;
    if (!def || def->m_numParts == 0) return nullptr;
    const qk::ResourceDescriptor d = qk::physics::Assembly::GetResourceDescriptor(*def);
    // Assembly::Initialize trusts its block, so an empty one stops here.
    const qk::Resource block = mResourceAllocator.DoAllocate(d, nullptr);
    if (!block.GetBlock()) {
        mResourceAllocator.DoFree(block);
        return nullptr;
    }
    qk::physics::Assembly* a = qk::physics::Assembly::Initialize(block, *def);
    if (!a) mResourceAllocator.DoFree(block);
    return a;
}

// ---------------------------------------------------------------- track subset

namespace {

using qk::collision::ClusteredMesh;
using qk::collision::ClusteredMeshCluster;
using qk::collision::KDTree;

// The unit layout the fast path assumes: type 1, edge codes, no group id,
// an optional 1-byte surface id (7 or 8 bytes).
bool FastUnit(const ClusteredMeshCluster& c, u32 off, u32& size) {
    if (off >= c.unitDataSize) return false;
    const u8 b = c.UnitData()[off];
    if ((b & qk::collision::UNIT_TYPE_MASK) != 1 || !(b & qk::collision::UNIT_HAS_EDGE_CODES) ||
        (b & qk::collision::UNIT_HAS_GROUP_ID))
        return false;
    size = (b & qk::collision::UNIT_HAS_SURFACE_ID) ? 8 : 7;
    return off + size <= c.unitDataSize;
}

// A position past the end of a cluster's unit data is the next cluster's start.
void Normalize(const ClusteredMesh& m, u32& cluster, u32& off) {
    while (cluster + 1 < m.mNumClusters && off >= m.GetCluster(cluster).unitDataSize) {
        ++cluster;
        off = 0;
    }
}

// Where a run of count units from a tree entry ends, the way the contact
// path walks it (on into the next cluster at the end of one); false when it
// does not start on a unit or runs past the mesh's units.
bool RunEnd(const ClusteredMesh& m, u32 entry, u32 count, u32& cluster, u32& end) {
    u32 off;
    m.SplitEntry(entry, cluster, off);
    if (count == 0) {
        end = off;
        return true;
    }
    if (cluster >= m.mNumClusters) return false;
    {
        const ClusteredMeshCluster& c = m.GetCluster(cluster);
        u32 at = 0, size = 0;
        while (at < off && FastUnit(c, at, size))
            at += size;
        if (at != off) return false;
    }
    for (u32 k = 0; k < count; ++k) {
        Normalize(m, cluster, off);
        u32 size;
        if (!FastUnit(m.GetCluster(cluster), off, size)) return false;
        off += size;
    }
    Normalize(m, cluster, off);
    end = off;
    return true;
}

} // namespace

const char* PhysicsAssemblyFactory::TrackSubsetViolation(const ClusteredMesh& m) {
    const qk::collision::ClusterParams& p = m.mClusterParams;
    if (p.mSurfaceIdSize != 1) return "clustered mesh: surface ids are not 1 byte";
    if (p.mFlags & qk::collision::ClusterParams::FLAG_20BIT_UNIT_OFFSETS)
        return "clustered mesh: 20-bit unit offsets";
    for (u32 i = 0; i < m.mNumClusters; ++i) {
        const ClusteredMeshCluster& c = m.GetCluster(i);
        if (c.compressionMode != 0) return "clustered mesh: a cluster is compressed";
        for (u32 off = 0, size = 0; off < c.unitDataSize; off += size)
            if (!FastUnit(c, off, size))
                return "clustered mesh: a unit is not a triangle with edge codes only";
    }
    const KDTree& t = *m.mKDTree;
    u32 cluster, end;
    if (t.m_numBranchNodes == 0)
        return RunEnd(m, 0, t.m_numEntries, cluster, end)
                   ? nullptr
                   : "clustered mesh: a run is not on whole units inside the mesh";
    for (u32 i = 0; i < t.m_numBranchNodes; ++i) {
        const KDTree::NodeRef* r = t.m_branchNodes[i].m_childRefs;
        const bool leftLeaf = r[0].m_content != KDTree::BRANCH_NODE;
        const bool rightLeaf = r[1].m_content != KDTree::BRANCH_NODE;
        u32 leftCluster = 0, leftEnd = 0;
        if (leftLeaf && !RunEnd(m, r[0].m_index, r[0].m_content, leftCluster, leftEnd))
            return "clustered mesh: a run is not on whole units inside the mesh";
        if (rightLeaf && !RunEnd(m, r[1].m_index, r[1].m_content, cluster, end))
            return "clustered mesh: a run is not on whole units inside the mesh";
        if (leftLeaf && rightLeaf && r[0].m_content != 0 && r[1].m_content != 0) {
            u32 rightCluster, rightOff;
            m.SplitEntry(r[1].m_index, rightCluster, rightOff);
            if (rightCluster < m.mNumClusters) Normalize(m, rightCluster, rightOff);
            if (rightCluster != leftCluster || rightOff != leftEnd)
                return "clustered mesh: sibling leaves do not hold adjacent runs";
        }
    }
    return nullptr;
}
