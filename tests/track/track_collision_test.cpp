// The sample tracks' collision archives ("tk_collision.dat" entries): each
// loads through the middleware's archive reader as a one-sided float mesh in
// the track form, an aggregate volume over it and a static one-part
// definition with friction and restitution 0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mkdisclib.h"
#include "mktracklib.h"
#include "qk/collision/clusteredmesh.h"
#include "qk/collision/volume.h"
#include "qk/physics/assemblydefinition.h"
#include "zo/physics/objectarray.h"
#include "../physics/malloc_resource_allocator.h"

namespace {

// Loads each sample track's collision archive and checks the three objects it yields: a mesh, a
// volume and an assembly definition whose single static part uses that volume. The objects are
// then released, and the allocator must report nothing live.
TEST(TrackCollision, EverySampleTrackLoadsAsMeshVolumeAndStaticPart) {
    qk::collision::Volume::InitializeVTable();
    std::vector<mkdisc::Bytes> tracks, collision;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err, &collision)) << err;
    ASSERT_EQ(collision.size(), tracks.size());
    for (size_t i = 0; i < collision.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        // Made anew for each track, so the live count at the end covers this archive alone.
        MallocResourceAllocator alloc;
        Zo::Physics::ObjectPtr objects[Zo::Physics::kMaxPhysicsObjects];
        u32 count = 0;
        Zo::Physics::LoadError why{};
        ASSERT_TRUE(Zo::Physics::LoadObjectArray(collision[i].data(), u32(collision[i].size()), alloc,
                                                 objects, count, &why))
            << (why.reason ? why.reason : "");
        // The order is fixed as mesh, volume, definition. The pointers are untyped and the casts
        // below check nothing, so count and types are asserted first and a mismatch ends the test.
        ASSERT_EQ(count, 3u);
        ASSERT_EQ(objects[0].m_type, u32(Zo::Physics::QKCOBJECTTYPE_CLUSTEREDMESH));
        ASSERT_EQ(objects[1].m_type, u32(Zo::Physics::QKCOBJECTTYPE_VOLUME));
        ASSERT_EQ(objects[2].m_type, u32(Zo::Physics::QKPOBJECTTYPE_ASSEMBLYDEFINITION));
        const auto* mesh = static_cast<qk::collision::ClusteredMesh*>(objects[0].m_pointer);
        EXPECT_GT(mesh->mNumUnits, 0u);
        EXPECT_EQ(mesh->mClusterParams.mSurfaceIdSize, 1u);
        EXPECT_EQ(mesh->mClusterParams.mFlags & 0x4u, 0u);
        // The one-sided bit must be set, while bit 0x4, tested just above, must be clear.
        EXPECT_NE(mesh->mClusterParams.mFlags & qk::collision::ClusterParams::FLAG_ONE_SIDED, 0u);
        const auto* volume = static_cast<qk::collision::Volume*>(objects[1].m_pointer);
        EXPECT_EQ(u32(volume->GetType()), 6u);
        const auto* def = static_cast<qk::physics::AssemblyDefinition*>(objects[2].m_pointer);
        ASSERT_EQ(def->m_numParts, 1u);
        EXPECT_EQ(def->m_numJoints, 0u);
        EXPECT_EQ(def->m_numDrives, 0u);
        const qk::physics::PartDefinition& part = def->m_partDef[0];
        // Compares addresses: the part must refer to the very volume loaded from this archive, not
        // to an equal one.
        EXPECT_EQ(part.m_volume, volume);
        EXPECT_EQ(part.m_isStaticBody, 1u);
        EXPECT_EQ(part.m_hasInverseBodyLTM, 0u);
        EXPECT_EQ(part.m_material.m_mus, 0.0f);
        EXPECT_EQ(part.m_material.m_mud, 0.0f);
        EXPECT_EQ(part.m_material.m_res, 0.0f);
        // The mesh, volume and definition pointers must not be used after this call, so it follows
        // the last check on them.
        Zo::Physics::ReleaseObjectArray(objects, count, alloc);
        EXPECT_EQ(alloc.live, 0);
    }
}

} // namespace
