// Loading the physical track from the built disc into the real physics
// manager: the grid's heights come from line queries on the cooked collision
// mesh, and match a brute-force probe of the mesh's own triangles.
#include "../game/sampledb.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AllocManager/AllocManager.h"
#include "mkdisclib.h"
#include "physics/PhysicsManager.h"
#include "qkmeshlib.h"
#include "race/EventManager.h"
#include "terflib.h"
#include "track/ptrack.h"

namespace {

constexpr f32 kFt = 3.28084f;

EventManager s_events;

struct FeetTri {
    double v[3][3];
    u32 surface;
};

// The archive's triangles in the game frame (feet, z up).
std::vector<FeetTri> ArchiveFeet(const std::vector<u8>& archive) {
    qkmesh::CookedMesh cooked;
    std::string why;
    EXPECT_TRUE(qkmesh::ReadArchive(archive, cooked, why)) << why;
    std::vector<FeetTri> out;
    for (const qkmesh::Triangle& t : qkmesh::Decode(cooked)) {
        FeetTri f;
        for (int k = 0; k < 3; ++k) {
            f.v[k][0] = double(t.v[k].x) * kFt;
            f.v[k][1] = -double(t.v[k].z) * kFt;
            f.v[k][2] = double(t.v[k].y) * kFt;
        }
        f.surface = t.surface;
        out.push_back(f);
    }
    return out;
}

// The first upward face below (x, y, top) that is not a wall, as the grid's
// probe sees it; false when there is none.
bool BruteGround(const std::vector<FeetTri>& soup, double x, double y, double top, double* z) {
    bool found = false;
    for (const FeetTri& t : soup) {
        if (SurfaceTypeFromSurfaceId(t.surface) == SURFACE_TYPE_WALL) continue;
        const double* a = t.v[0];
        const double* b = t.v[1];
        const double* c = t.v[2];
        const double d = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        if (d <= 1e-12) continue; // upward faces only
        const double u = ((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / d;
        const double w = ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / d;
        if (u < 0 || w < 0 || u + w > 1) continue;
        const double h = a[2] + u * (b[2] - a[2]) + w * (c[2] - a[2]);
        if (h > top || (found && h <= *z)) continue;
        *z = h;
        found = true;
    }
    return found;
}

class TrackOnRealPhysics : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
        s_events.mEventType = EVENTTYPE_RACE;
        EventManager::sEventManagerInstance = &s_events;
        PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
        ASSERT_NE(PhysicsManager::GetInstance(), nullptr);
        ASSERT_NE(PhysicsManager::GetInstance()->m_world, nullptr);
    }
    void TearDown() override {
        PTrackUnload();
        PhysicsManager::DestroyInstance();
        StopSampleDb();
        EventManager::sEventManagerInstance = nullptr;
    }
};

} // namespace

TEST_F(TrackOnRealPhysics, EverySampleTracksGridStandsOnItsCollisionMesh) {
    std::vector<mkdisc::Bytes> tracks, collision;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err, &collision)) << err;
    for (s32 id = 0; id < s32(collision.size()); ++id) {
        SCOPED_TRACE("track " + std::to_string(id));
        const std::vector<FeetTri> soup = ArchiveFeet(collision[size_t(id)]);
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'DIRT' = \x82\n", id), VDB_ERROR_NONE);
        ASSERT_EQ(PTrackLoad(), 1);
        ASSERT_NE(PTrack_pHdr, nullptr);
        EXPECT_EQ(PhysicsManager::GetInstance()->m_world->m_assemblyCount, 1u);
        const ptrack_car_pos_t* g = PTrack_pHdr->pCarIntroPos;
        for (u32 i = 0; i < PTrack_pHdr->NumIntroPos; ++i) {
            // Rows 25 ft apart, 30 ft across: consecutive slots alternate sides.
            if (i > 0) {
                EXPECT_NEAR(std::hypot(g[i].Pos.vx - g[i - 1].Pos.vx, g[i].Pos.vy - g[i - 1].Pos.vy),
                            std::hypot(25.0f, 30.0f), 0.01f)
                    << i;
            }
            double z = 0;
            ASSERT_TRUE(BruteGround(soup, g[i].Pos.vx, g[i].Pos.vy, g[i].Pos.vz + 5.0, &z)) << i;
            EXPECT_NEAR(g[i].Pos.vz, z, 0.001) << i;
            // The track's assembly answers there: the grid's probe had a road to meet.
            Vec3_t from{g[i].Pos.vx, g[i].Pos.vy, g[i].Pos.vz + 5},
                to{g[i].Pos.vx, g[i].Pos.vy, g[i].Pos.vz - 5};
            LineQueryResult r;
            ASSERT_EQ(PhysicsManager::GetInstance()->LineQuery(&from, &to, &r, 0, nullptr, 1, 0, 1), 1) << i;
            EXPECT_NEAR(r.mPosition.vz, z, 0.001) << i;
        }
        PTrackUnload();
        EXPECT_EQ(PhysicsManager::GetInstance()->m_world->m_assemblyCount, 0u);
    }
}
