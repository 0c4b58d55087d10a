// Clustered meshes through the record loop: every file version, mesh object
// version and vertex form that qkmesh cooks loads as one listed mesh, and a
// cut mesh record is refused whole.
#include <cstdlib>

#include <gtest/gtest.h>

#include "qk/collision/clusteredmesh.h"
#include "qk/collision/volume.h"
#include "qkmeshlib.h"
#include "zo/physics/objectarray.h"
#include "malloc_resource_allocator.h"

namespace {

// Notes a mesh's cluster count as the release frees its block.
class MeshFreeSpy : public MallocResourceAllocator {
  public:
    void DoFree(const qk::Resource& r) override {
        if (mesh && r.GetBlock() == mesh)
            clustersAtFree = static_cast<const qk::collision::ClusteredMesh*>(mesh)->mNumClusters;
        MallocResourceAllocator::DoFree(r);
    }
    const void* mesh = nullptr;
    s64 clustersAtFree = -1;
};

TEST(ArchiveMesh, EveryCookedFormLoadsThroughTheLoop) {
    qk::collision::Volume::InitializeVTable();
    const qkmesh::Soup soup = qkmesh::GridSoup(4, 1.0f, 3);
    for (u32 file : {1u, 2u})
        for (u32 object : {0u, 1u, 2u})
            for (u32 mode : {0u, 1u, 2u}) {
                qkmesh::CookOptions o;
                o.fileVersion = file;
                o.objectVersion = object;
                o.vertexMode = mode;
                qkmesh::CookedMesh cooked;
                std::string error;
                ASSERT_TRUE(qkmesh::Cook(soup, o, cooked, error)) << error;
                const std::vector<u8> bytes = qkmesh::WriteArchive(cooked, o);

                MeshFreeSpy alloc;
                Zo::Physics::ObjectPtr objects[50];
                u32 count = 0;
                Zo::Physics::LoadError why;
                ASSERT_TRUE(Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects,
                                                         count, &why))
                    << file << "/" << object << "/" << mode << ": " << (why.reason ? why.reason : "");
                ASSERT_EQ(count, 1u);
                EXPECT_EQ(objects[0].m_type, u32(Zo::Physics::QKCOBJECTTYPE_CLUSTEREDMESH));
                const auto* mesh = static_cast<qk::collision::ClusteredMesh*>(objects[0].m_pointer);
                EXPECT_EQ(mesh->mNumClusters, cooked.mesh->mNumClusters);
                EXPECT_EQ(mesh->mNumUnits, cooked.mesh->mNumUnits);
                // The release zeroes the cluster count before the block goes back.
                alloc.mesh = mesh;
                Zo::Physics::ReleaseObjectArray(objects, count, alloc);
                EXPECT_EQ(alloc.clustersAtFree, 0);
                EXPECT_EQ(alloc.live, 0);
                alloc.mesh = nullptr;

                // Cut inside the mesh body: refused, nothing left.
                const std::vector<u8> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
                EXPECT_FALSE(
                    Zo::Physics::LoadObjectArray(cut.data(), u32(cut.size()), alloc, objects, count, &why));
                EXPECT_EQ(count, 0u);
                EXPECT_NE(why.reason, nullptr);
                EXPECT_EQ(alloc.live, 0);
            }
}

} // namespace
