// Movie textures: raw movies from mkmovie in a movie library, played into
// the instance's texture through the field clock.
#include <gtest/gtest.h>

#include "Mem.h"
#include "Resource.h"
#include "UIGraphics.h"
#include "mkmovie.h"
#include "terflib.h"
#include "uigtest.h"
#include "vi.h"

namespace {

mkmovie::Picture Grey(u8 v, u32 w, u32 h) {
    mkmovie::Picture p;
    std::string why;
    EXPECT_TRUE(mkmovie::PatternPicture("grey", {v}, w, h, &p, &why)) << why;
    return p;
}

// Frames alternate alpha (odd) and colour (even): alpha 200 then colour 100,
// alpha 60 then colour 235, ...
mkmovie::Bytes Movie(u32 w, u32 h, u32 pairs) {
    std::vector<mkmovie::Chunk> c{{{'M', 'V', 'h', 'd'}, mkmovie::HeaderPayload(w, h, 30000, 1001, "RAW ")}};
    const u8 alpha[] = {200, 60, 120}, colour[] = {100, 235, 50};
    for (u32 i = 0; i < pairs; i++) {
        c.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(Grey(alpha[i % 3], w, h))});
        c.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(Grey(colour[i % 3], w, h))});
    }
    return mkmovie::Write(c);
}

class UIGFmv : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool written = false;
        if (!written) {
            std::vector<terf::Entry> e(4);
            std::string why;
            ASSERT_TRUE(terf::MakeEntry("m0", Movie(32, 16, 3), 0, &e[0], &why)) << why;
            ASSERT_TRUE(terf::MakeEntry("m1", Movie(32, 16, 1), 0, &e[1], &why)) << why;
            ASSERT_TRUE(terf::MakeEntry("big", Movie(336, 256, 1), 0, &e[2], &why)) << why;
            // Its second frame is of no kind the decoder knows.
            mkmovie::Bytes bad = mkmovie::RawKey(Grey(90, 32, 16));
            bad[0] = 0x40;
            const mkmovie::Bytes damaged =
                mkmovie::Write({{{'M', 'V', 'h', 'd'}, mkmovie::HeaderPayload(32, 16, 30000, 1001, "RAW ")},
                                {{'M', 'V', '0', 'K'}, mkmovie::RawKey(Grey(90, 32, 16))},
                                {{'M', 'V', '0', 'K'}, bad}});
            ASSERT_TRUE(terf::MakeEntry("damaged", damaged, 0, &e[3], &why)) << why;
            terf::Bytes out;
            ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why)) << why;
            ASSERT_TRUE(terf::WriteFile(UIGDiscRoot() + "/movies.dat", out));
            written = true;
        }
        VP6HostSetBackend(VP6HostRawBackend());
        MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
        set = UIGLibraryCreateSet(MEM_HEAP_HI, 1, 0, 1);
        ASSERT_NE(set, nullptr);
        set->pEntries[0].Name.pFilename = "movies.dat";
        set->pEntries[0].eType = UIGLIBRARY_FMV;
        UIGLibraryLoadItem(set, 0, -1);
        ASSERT_NE(set->pEntries[0].pItems, nullptr);
    }
    void TearDown() override {
        UIGLibraryUnLoadItem(set, 0, -2);
        UIGLibraryDestroySet(set);
        VP6HostSetBackend(nullptr);
    }
    UIGFmvInstance_t* In(s32 item) {
        return static_cast<UIGFmvInstance_t*>(UIGLibraryGetItemData(set, 0, item));
    }
    // One display frame: a field, the library step, the host's update.
    void Frame(s32 item) {
        VIHostStepField();
        UIGLibraryProcess(set);
        UIGFmvUpdate(set, 0, item);
    }
    // Texel (x, y) of the tiled texture as (a, r, g, b).
    static void Texel(const UIGFmvInstance_t* in, s32 x, s32 y, u8 out[4]) {
        const u8* tile = in->LLData.pBuffer + ((y / 4) * (320 / 4) + x / 4) * 64;
        s32 i = y % 4, j = x % 4;
        out[0] = tile[8 * i + 2 * j];
        out[1] = tile[8 * i + 2 * j + 1];
        out[2] = tile[32 + 8 * i + 2 * j];
        out[3] = tile[32 + 8 * i + 2 * j + 1];
    }
    UIGLibraryInfo_t* set = nullptr;
};

TEST_F(UIGFmv, InstancesOwnAMovieTexture) {
    UIGFmvInstance_t* in = In(0);
    ASSERT_NE(in, nullptr);
    const GlibTexture_t& t = in->TexNode.LLTexNode.Texture;
    EXPECT_EQ(t.Width, 320);
    EXPECT_EQ(t.Height, 240);
    EXPECT_EQ(t.TexStorageType, GLIB_TEXSTORAGETYPE_32BIT);
    EXPECT_EQ(t.pTexData, in->LLData.pBuffer);
    EXPECT_FLOAT_EQ(in->TexNode.LLTexNode.ScaleU, 512.0f / 320.0f);
    EXPECT_FLOAT_EQ(in->TexNode.LLTexNode.ScaleV, 256.0f / 240.0f);
}

TEST_F(UIGFmv, AlphaFromTheOddFrameColourFromTheEven) {
    UIGFmvStart(set, 0, 0);
    UIGFmvInstance_t* in = In(0);
    ASSERT_NE(in->LLData.pLastFrame, nullptr);
    EXPECT_EQ(in->LLData.iMovieWidth, 32);
    for (int i = 0; i < 4 && MovieRcmpGetCurFrame(&in->LLData.MovieInfo) < 3; i++)
        Frame(0);
    EXPECT_EQ(MovieRcmpGetCurFrame(&in->LLData.MovieInfo), 3u); // frame 3 held for the next
    u8 px[4];
    Texel(in, 5, 5, px);
    EXPECT_EQ(px[0], 214); // alpha: 1.164 x (200 - 16)
    EXPECT_EQ(px[1], 98);  // colour: 1.164 x (100 - 16)
    EXPECT_EQ(px[3], 98);
    Texel(in, 40, 5, px); // outside the 32 x 16 movie: untouched
    EXPECT_EQ(px[0], 0);
    UIGFmvStop(set, 0, 0);
}

TEST_F(UIGFmv, OneMovieAtATimeAndOnlyItsOwnerStopsIt) {
    UIGFmvStart(set, 0, 0);
    EXPECT_EQ(UIGFMV_bPlay, 1);
    UIGFmvStart(set, 0, 1); // another plays: nothing
    EXPECT_EQ(In(1)->LLData.stream, nullptr);
    UIGFmvStop(set, 0, 1); // not the playing one: nothing
    EXPECT_EQ(UIGFMV_bPlay, 1);
    EXPECT_NE(In(0)->LLData.stream, nullptr);
    UIGFmvStop(set, 0, 0);
    EXPECT_EQ(UIGFMV_bPlay, 0);
    // Stopped: no stream, and the texture names no freed pixels.
    EXPECT_EQ(In(0)->LLData.stream, nullptr);
    EXPECT_EQ(In(0)->TexNode.LLTexNode.Texture.pTexData, nullptr);
    UIGFmvStop(set, 0, 0); // nothing plays: nothing
    UIGFmvStart(set, 0, 0);
    EXPECT_NE(In(0)->TexNode.LLTexNode.Texture.pTexData, nullptr);
    EXPECT_EQ(In(0)->TexNode.LLTexNode.Texture.pTexData, In(0)->LLData.pBuffer);
    UIGFmvStop(set, 0, 0);
}

TEST_F(UIGFmv, AMovieEndsOrLoops) {
    UIGFmvStart(set, 0, 1); // one pair
    for (int i = 0; i < 20 && !UIGFmvIsFinished(); i++)
        Frame(1);
    EXPECT_TRUE(UIGFmvIsFinished());
    EXPECT_TRUE(In(1)->uFlags & UIGFMV_FLAG_ENDED);
    UIGFmvStop(set, 0, 1);
    UigFmvSetLooping(set, 0, 1, true);
    UIGFmvStart(set, 0, 1);
    for (int i = 0; i < 20; i++)
        Frame(1);
    EXPECT_FALSE(UIGFmvIsFinished());
    EXPECT_TRUE(In(1)->uFlags & UIGFMV_FLAG_ENDED);
    EXPECT_EQ(In(1)->TexNode.LLTexNode.Texture.pTexData, In(1)->LLData.pBuffer);
    UIGFmvStop(set, 0, 1);
}

// A frame its decoder refuses is named once, with the library's file, however
// often the movie loops; the picture holds over it. Before, only the
// decoder library's own line told, without the file.
TEST_F(UIGFmv, ADamagedMovieIsNamedOnceWithItsFile) {
    UigFmvSetLooping(set, 0, 3, true);
    UIGFmvStart(set, 0, 3);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++)
        Frame(3);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "movies.dat: movie 3 is damaged; ";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    EXPECT_TRUE(In(3)->uFlags & UIGFMV_FLAG_ENDED) << "it looped";
    UIGFmvStop(set, 0, 3);
}

TEST_F(UIGFmv, FramesLargerThanTheTextureAreCut) {
    UIGFmvStart(set, 0, 2);
    EXPECT_EQ(In(2)->LLData.iMovieWidth, 336);
    for (int i = 0; i < 6; i++)
        Frame(2);
    u8 px[4];
    Texel(In(2), 319, 239, px);
    EXPECT_EQ(px[0], 214);
    UIGFmvStop(set, 0, 2);
}

} // namespace
