// The disc's branding movie: "Movies.dat" as the disc writer makes it, each
// entry played through the player and libavcodec, every frame the moving
// colour blocks within the compressed writer's tolerance.
#include "mkdisclib.h"
#include "movietest.h"
#include "terflib.h"

namespace {

// Each 8 x 8 block of a plane replaced by its mean: what DC-only frames keep.
void BlockMeans(mkmovie::Bytes& plane, u32 w, u32 h) {
    // Blocks at the right and bottom edges are clipped to the plane, so a size that is not a
    // multiple of 8 averages fewer than 64 samples there.
    for (u32 by = 0; by < h; by += 8)
        for (u32 bx = 0; bx < w; bx += 8) {
            u32 sum = 0, count = 0;
            for (u32 y = by; y < std::min(h, by + 8); y++)
                for (u32 x = bx; x < std::min(w, bx + 8); x++)
                    sum += plane[size_t(y) * w + x], count++;
            // Adding half the count rounds to the nearest value: a sum of 100 over 64 samples
            // gives (100 + 32) / 64 = 2, where plain division would give 1.
            for (u32 y = by; y < std::min(h, by + 8); y++)
                for (u32 x = bx; x < std::min(w, bx + 8); x++)
                    plane[size_t(y) * w + x] = u8((sum + count / 2) / count);
        }
}

// Builds the movie file in memory, requires the file on disc to match it byte for byte, then plays
// two entries from the disc copy. The expected picture is generated again for each frame, so
// nothing depends on stored images.
TEST(DiscMovies, EachScreenShapePlaysItsMovingBlocks) {
    mkdisc::Disc disc;
    std::string why;
    ASSERT_TRUE(mkdisc::AddMovies(&disc, &why)) << why;
    ASSERT_EQ(disc.files.size(), 1u);
    EXPECT_EQ(disc.files[0].first, "Movies.dat");
    terf::Bytes onDisc;
    ASSERT_TRUE(terf::ReadFile(std::string(MOVIE_DISC_DIR) + "/Movies.dat", &onDisc));
    EXPECT_EQ(onDisc, disc.files[0].second);

    VP6HostSetBackend(nullptr);
    MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
    for (u32 i = 0; i < 2; i++) {
        const mkdisc::MovieShape& shape = mkdisc::kMovieShapes[i];
        SCOPED_TRACE(testing::Message() << "entry " << i);
        terf::Bytes entry;
        ASSERT_TRUE(terf::Extract(onDisc, i, &entry, &why)) << why;
        std::vector<mkmovie::Chunk> chunks;
        ASSERT_TRUE(mkmovie::Read(entry.data(), entry.size(), &chunks, &why)) << why;
        // Silent: a header and frames only.
        ASSERT_EQ(chunks.size(), 1 + shape.frames);
        // Two letters are enough to admit the header and both frame kinds while a sound chunk,
        // whose ID starts with SC, would fail.
        for (const auto& c : chunks)
            EXPECT_EQ(std::string(c.id, 2), "MV");

        MovieStream stream(entry);
        MovieRcmpInfo_t info{};
        ASSERT_TRUE(MovieRcmpInitVideo(&info, stream.video));
        // Goals count from 1 but the pattern counts from 0, so goal 1 is compared with pattern
        // step 0.
        for (u32 t = 1; t <= shape.frames; t++) {
            void* f = MovieRcmpGetFrame(&info, t);
            ASSERT_NE(f, nullptr) << t;
            s32 w, h;
            MovieRcmpGetSizeFromFrame(f, &w, &h);
            ASSERT_EQ(u32(w), shape.width);
            ASSERT_EQ(u32(h), shape.height);
            mkmovie::Picture want;
            ASSERT_TRUE(
                mkmovie::PatternPicture("blocks", {s64(t - 1)}, shape.width, shape.height, &want, &why));
            // Only luma is averaged and compared; the chroma planes are not checked here.
            BlockMeans(want.y, shape.width, shape.height);
            std::vector<u8> got = LumaOf(f);
            s32 worst = 0;
            for (size_t k = 0; k < got.size(); k++)
                worst = std::max(worst, std::abs(s32(got[k]) - s32(want.y[k])));
            EXPECT_LE(worst, mkmovie::kVp6Tolerance) << "frame " << t;
            // The player has few frames to lend, so keeping them across iterations would make a
            // later request return null.
            MovieRcmpReleaseFrame(&info, f);
        }
        // Asking for one frame past the last must report the end of the stream, not repeat a
        // picture.
        EXPECT_EQ(MovieRcmpGetFrame(&info, shape.frames + 1), nullptr);
        MovieRcmpShutdownVideo(&info);
    }
}

} // namespace
