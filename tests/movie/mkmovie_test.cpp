// The movie writer: descriptions, round trips through the dump, refusals.
#include <gtest/gtest.h>

#include "mkmovie.h"

namespace {

// Takes one description through parse, write, read, dump and a second parse. Comparing the written
// bytes at the end catches anything the dump loses, including the sound chunk that is not a
// picture.
TEST(MkMovie, BuildDumpBuildGivesTheSameBytes) {
    const char* desc = "chunk SCxx 0102\n"
                       "header 16 8 30000 1001 raw\n"
                       "key blocks 0\n"
                       "inter blocks 1\n"
                       "key grey 200\n"
                       "inter bars\n";
    std::vector<mkmovie::Chunk> chunks, again, read;
    std::string why;
    ASSERT_TRUE(mkmovie::Parse(desc, "", &chunks, &why)) << why;
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(std::string(chunks[1].id, 4), "MVhd");
    EXPECT_EQ(chunks[1].payload.size(), 24u);
    // A raw key frame is one lead byte plus the planes: 128 luma and twice 32 chroma bytes for 16
    // x 8, 193 in all.
    EXPECT_EQ(chunks[2].payload.size(), 1u + 16 * 8 * 3 / 2);
    // The lead byte of an inter frame has its top bit set.
    EXPECT_EQ(chunks[3].payload[0], 0x80);
    mkmovie::Bytes bytes = mkmovie::Write(chunks);
    ASSERT_TRUE(mkmovie::Read(bytes.data(), bytes.size(), &read, &why)) << why;
    ASSERT_TRUE(mkmovie::Parse(mkmovie::Dump(read), "", &again, &why)) << why;
    EXPECT_EQ(mkmovie::Write(again), bytes);
}

// With the vp6 codec an "inter" line still yields a complete key frame; just the chunk ID differs.
// The payload is therefore compared with Vp6Key of the same pattern step.
TEST(MkMovie, Vp6DescriptionsWriteKeyFramesUnderBothIds) {
    std::vector<mkmovie::Chunk> chunks, read, again;
    std::string why;
    ASSERT_TRUE(mkmovie::Parse("header 40 24 30 1 vp6\nkey blocks 0\ninter blocks 1\n", "", &chunks, &why))
        << why;
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunks[0].payload.data()), 4), "VP60");
    mkmovie::Picture p;
    ASSERT_TRUE(mkmovie::PatternPicture("blocks", {1}, 40, 24, &p, &why));
    EXPECT_EQ(std::string(chunks[2].id, 4), "MV0F");
    EXPECT_EQ(chunks[2].payload, mkmovie::Vp6Key(p));
    mkmovie::Bytes bytes = mkmovie::Write(chunks);
    ASSERT_TRUE(mkmovie::Read(bytes.data(), bytes.size(), &read, &why)) << why;
    std::string dump = mkmovie::Dump(read);
    // Blocks are 16 pixels wide and high, rounded up: 40 / 16 gives 3 and 24 / 16 gives 2.
    EXPECT_NE(dump.find("vp6 key frame, 3 x 2 blocks"), std::string::npos) << dump;
    ASSERT_TRUE(mkmovie::Parse(dump, "", &again, &why)) << why;
    EXPECT_EQ(mkmovie::Write(again), bytes);
}

// Matching a piece of the message as well as the failure makes sure a description is refused for
// the intended reason and not for some other error in it.
TEST(MkMovie, Refusals) {
    struct Case {
        const char* desc;
        const char* message;
    } cases[] = {
        {"key blocks 0\n", "before header"},
        {"header 16 8 30 1 mpeg\n", "raw or vp6"},
        {"header 4096 16 30 1 vp6\n", "at most 4080"},
        {"header 15 8 30 1 raw\n", "even sizes"},
        {"header 16 8 30 1 raw\ninter bars\n", "no frame before"},
        {"header 16 8 30 1 raw\nkey png /nonexistent.png\n", "not a PNG"},
        {"header 16 8 30 1 raw\nkey swirl 2\n", "unknown pattern"},
        {"chunk MV 00\n", "chunk ID"},
    };
    for (const Case& c : cases) {
        std::vector<mkmovie::Chunk> chunks;
        std::string why;
        EXPECT_FALSE(mkmovie::Parse(c.desc, "", &chunks, &why)) << c.desc;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.desc << ": " << why;
    }
    std::vector<mkmovie::Chunk> read;
    std::string why;
    // The chunk is 8 header bytes plus 24 of payload. Dropping the last byte leaves 31 while the
    // size field still says 32, so the reader must notice the shortfall.
    mkmovie::Bytes cut = mkmovie::Write({{{'M', 'V', 'h', 'd'}, mkmovie::Bytes(24)}});
    cut.pop_back();
    EXPECT_FALSE(mkmovie::Read(cut.data(), cut.size(), &read, &why));
    EXPECT_NE(why.find("claims"), std::string::npos);
}

} // namespace
