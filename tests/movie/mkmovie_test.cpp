// The movie writer: descriptions, round trips through the dump, refusals.
#include <gtest/gtest.h>

#include "mkmovie.h"

namespace {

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
    EXPECT_EQ(chunks[2].payload.size(), 1u + 16 * 8 * 3 / 2);
    EXPECT_EQ(chunks[3].payload[0], 0x80);
    mkmovie::Bytes bytes = mkmovie::Write(chunks);
    ASSERT_TRUE(mkmovie::Read(bytes.data(), bytes.size(), &read, &why)) << why;
    ASSERT_TRUE(mkmovie::Parse(mkmovie::Dump(read), "", &again, &why)) << why;
    EXPECT_EQ(mkmovie::Write(again), bytes);
}

TEST(MkMovie, Refusals) {
    struct Case {
        const char* desc;
        const char* message;
    } cases[] = {
        {"key blocks 0\n", "before header"},
        {"header 16 8 30 1 vp6\n", "no writer for vp6"},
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
    mkmovie::Bytes cut = mkmovie::Write({{{'M', 'V', 'h', 'd'}, mkmovie::Bytes(24)}});
    cut.pop_back();
    EXPECT_FALSE(mkmovie::Read(cut.data(), cut.size(), &read, &why));
    EXPECT_NE(why.find("claims"), std::string::npos);
}

} // namespace
