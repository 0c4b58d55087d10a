// `mktrack render`: the written model binds in the game's loader with its
// region tree, its start line lies on the track file's start point, and a
// dump builds back to the same bytes.
#include "doubles.h"
#include "lltrack/LLTrack.h"
#include "lltrackobj.h"
#include "mktrackrender.h"
#include "render/trackobj.h"
#include "support.h"

#include <cmath>
#include <cstring>

namespace {

class TrackWriter : public TrackRenderTest {
  protected:
    void TearDown() override {
        LLTrackObjShutdown();
        TrackRenderTest::TearDown();
    }
};

f32 F(const u8* p) {
    const u32 v = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

} // namespace

TEST_F(TrackWriter, ModelsBindPlaceTheStartLineAndDumpBack) {
    const std::vector<std::vector<std::string>> shapes = {
        {"--oval", "--straight", "600", "--radius", "250", "--width", "50"},
        {"--road", "0,0,150 2400,0,200 2400,1600,150 1200,700,200 0,1600,150", "--width", "45", "--lights",
         "--clockwise"},
    };
    for (const auto& args : shapes) {
        mktrack::Options o;
        std::string dir, why;
        ASSERT_TRUE(mktrack::ParseOptions(args, &o, &dir, &why)) << why;
        mktrack::Track t;
        ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
        mkmodel::Model m;
        ASSERT_TRUE(mktrack::BuildRender(o, t, &m, &why)) << why;
        mkmodel::Bytes bytes;
        ASSERT_TRUE(mkmodel::Build(m, &bytes, &why)) << why;

        mkmodel::Model back;
        ASSERT_TRUE(mkmodel::Read(bytes, &back, &why)) << why;
        mkmodel::Model parsed;
        ASSERT_TRUE(mkmodel::Parse(mkmodel::Describe(back), &parsed, &why)) << why;
        mkmodel::Bytes again;
        ASSERT_TRUE(mkmodel::Build(parsed, &again, &why)) << why;
        EXPECT_EQ(again, bytes) << args[0];

        WriteResourceFile("tk_rend.dat", {bytes});
        LLTrackObjInit(0);
        ASSERT_TRUE(_LLTrackObj_TrackModel.bBound) << args[0];
        const TMModel_T& model = _LLTrackObj_TrackModel.Model;
        ASSERT_NE(model.pInstanceRegionHeader, nullptr);
        EXPECT_EQ(model.pSGHeader->numSGNodes, 9u);
        EXPECT_GE(_LLTrackObj_TrackModel.iBoostPadTextureXformIdx, 0) << args[0];
        EXPECT_NE(TMModelResGetChunk(LLTrackObjGetTrackHeader(), TMChunkId("Acam"), nullptr), nullptr);
        // The start line: group 1's first quad, centred 0.1 ft above the start point.
        const TMSGState_t* marks = TMSwapGetState(model.pSGHeader, 1, 0);
        ASSERT_NE(marks, nullptr);
        const u16 batch = model.pSGHeader->pSGGeomRefs.Get<const BEU16>()[marks->iGeomRef];
        const TMGeom_T& g = model.pGeometry->pGeom.Get<const TMGeom_T>()[batch];
        const u8* pos = model.pGeometry->pChannels.Get<const TMChannel_T>()[g.iChannel].pData.Get<const u8>();
        f32 c[3] = {};
        for (u32 v : {0u, 1u, 2u, 5u})
            for (u32 k = 0; k < 3; k++)
                c[k] += F(pos + 12 * v + 4 * k) / 4.0f;
        mktrack::Decoded d;
        ASSERT_TRUE(mktrack::Decode(t.entry, false, &d, &why)) << why;
        const Vec3_t& start = d.hdr->pAIBezierArray[0].pCVs[0];
        // Model (x, y, z) is the world point (x, -z, y); the line lies on
        // the road, below the AI line.
        EXPECT_NEAR(c[0], start.vx, 0.01f) << args[0];
        EXPECT_NEAR(-c[2], start.vy, 0.01f) << args[0];
        EXPECT_NEAR(c[1] - 0.1f, start.vz - f32(mktrack::kLineLift), 0.01f) << args[0];
        LLTrackObjShutdown();
    }
}
