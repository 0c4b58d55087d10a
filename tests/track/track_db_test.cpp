// Track properties from the sample database, for every sample track.
#include "../game/sampledb.h"
#include <gtest/gtest.h>

#include <string>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbutil.h"
#include "terflib.h"
#include "track/ptrack.h"

namespace {

// Every test here works through global state: SetUp brings up the host layer and then the sample
// database, and a test selects a track by writing its id to the database. That write alone changes
// nothing in _trackInfo, so each SetTrack must be followed by TrackInit before the getters are
// read.
class TrackDb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    }
    void TearDown() override { StopSampleDb(); }
    // The id fills the \x82 placeholder, and the statement has no where clause. A failed ASSERT
    // here leaves only this helper, so the calling test carries on.
    static void SetTrack(s32 id) {
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'DIRT' = \x82\n", id), VDB_ERROR_NONE);
    }
};

} // namespace

TEST_F(TrackDb, PropertiesOfEverySampleTrack) {
    for (s32 id = 0; id < 12; ++id) {
        SetTrack(id);
        // Blanking the global keeps values left by the previous id from satisfying the checks
        // below.
        _trackInfo = InternalTrackT{};
        TrackInit();
        EXPECT_EQ(_trackInfo.bInitialized, 1);
        EXPECT_EQ(_trackInfo.trackId, id);
        EXPECT_EQ(TrackGetTrackPhysicalID(), id);
        EXPECT_EQ(_trackInfo.trackSpeechId, 100 + id);
        EXPECT_GT(TrackGetTrackLength(), 0.4f);
        EXPECT_GT(TrackGetPoleTime(), 0.0f);
        // The expected name pads the id to two digits: 3 gives track_03, 11 gives track_11.
        EXPECT_STREQ(TrackGetTrackGameObjectsFilename(),
                     (std::string("track_") + (id < 10 ? "0" : "") + std::to_string(id)).c_str());
        // First-row pits: 10 on even ids, 14 on odd ones.
        const s32 pits = TrackNumPitsOnFirstRow();
        EXPECT_EQ(pits, id % 2 == 0 ? 10 : 14);
        // Ten pits give index 10 and fourteen give 13, because from 13 pits on the index is one
        // less than the count.
        EXPECT_EQ(_trackInfo.iPitStallIndexAtPitRoadEntrance[0], pits < 13 ? pits : pits - 1);
        EXPECT_EQ(_trackInfo.iPitStallIndexAtPitRoadEntrance[1], 12);
        EXPECT_EQ(_trackInfo.iNumPitStallsNearPitRoadEntrance[0], 4);
        EXPECT_EQ(_trackInfo.iNumPitStallsNearPitRoadEntrance[1], pits < 13 ? 4 : 0);
        EXPECT_EQ(TrackGetFuelCellSize(), TrackHasRestrictorPlates() ? 13.5f : 22.0f);
    }
    SetTrack(3);
    TrackInit();
    EXPECT_EQ(TrackGetTrackType(), TRACKTYPE_SUPERSPEEDWAY);
    EXPECT_TRUE(TrackHasRestrictorPlates());
    SetTrack(1);
    TrackInit();
    EXPECT_TRUE(TrackIsClockwise());
    EXPECT_EQ(TrackGetTrackType(), TRACKTYPE_SHORT);
    TrackShutdown();
    EXPECT_EQ(_trackInfo.bInitialized, 0);
}

TEST_F(TrackDb, ObjectFileNameKeepsThirtyOneCharacters) {
    SetTrack(2);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'KCRT' set 'OMGT' = \x88 where 'DIRT' = \x82\n",
                                  "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH", 2),
              VDB_ERROR_NONE);
    TrackInit();
    // Whatever the column holds, the name stays within its 32-byte buffer.
    const std::string name = TrackGetTrackGameObjectsFilename();
    EXPECT_LE(name.size(), 31u);
    EXPECT_FALSE(name.empty());
    // rfind with position 0 matches only at the start, so this is a prefix test: the name may be
    // cut short but not altered.
    EXPECT_EQ(std::string("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH").rfind(name, 0), 0u);
}

TEST(TrackShadow, InfoStartsWithoutCurveOrQuad) {
    TrackShadowInfo_t s{};
    // A nonzero start value proves that the init function writes the field.
    s.uCurveTex = 3;
    TrackShadowInfoInit(&s);
    EXPECT_EQ(s.iCurve, -1);
    EXPECT_EQ(s.iQuad, -1);
    EXPECT_EQ(s.iPrevQuad, -1);
    EXPECT_EQ(s.uCurveTex, 0);
    EXPECT_EQ(s.uQuadTex, 0);
}
