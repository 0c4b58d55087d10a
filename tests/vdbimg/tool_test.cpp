// The vdb tool's library: text to image and back, and the checks that name
// a damaged region.
#include <gmock/gmock.h>

#include "support.h"

namespace vdbimg {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The way back from Image: bytes to description to text.
std::string Dump(const Bytes& image) {
    vdbtool::Database d;
    std::string err;
    EXPECT_TRUE(vdbtool::ReadImage(image, &d, &err)) << err;
    return vdbtool::FormatText(d);
}

// build, dump, build: the same bytes, and the dump is stable.
TEST(VdbTool, BuildDumpBuildGivesTheSameBytes) {
    // Bytes are compared, not values, so a -0 or a float given by its bits has to come through
    // exactly. In BLOB the first entry is a length byte and three letters, four bytes, which is
    // why the second row points at @4.
    const char* const texts[] = {
        "table 'NUMS' rows 4 flags 0x07\n column 'I   ' int 32\n column 'U   ' uint 3\n column 'F   ' float\n"
        " row -2147483648 7 -0\n deleted 5 1 0x7fc00001\n row 2147483647 0 3.40282347e+38\n spare 1 1 1\n",
        "table 'TEXT' rows 3 chain 0 1\n column 'S   ' string 24\n column 'B   ' binary 16\n"
        " deleted \"a\\x01\\\"\" 0xff01\n deleted\n row \"\" 0x0000\n",
        "table 'RAW ' rows 2\n column 'A   ' uint 3\n row raw 0x12345670\n spare raw 0x00000001\n",
        "table 'HUFF' rows 3 blob huff\n column 'N   ' varstring8\n column 'M   ' varstring16\n"
        " row \"zzzz\" \"z\"\n row \"\" \"tab\\tand \\\"quotes\\\"\"\n deleted\n",
        "table 'ONE ' rows 1 blob huff\n column 'N   ' varstring32\n row \"aaaaaaaaa\"\n",
        "table 'BLOB' rows 2 blob plain\n column 'T   ' varstring8\n blobdata 0x036162630178\n row @0\n row "
        "@4\n",
        "table 'IDX ' rows 2\n column 'A   ' uint 8\n column 'S   ' string 16\n"
        " index 'I1  ' unique 'A   ' desc 'S   '\n index 'I2  ' 'S   ' where 'S   ' ne string \"no\"\n"
        " index 'I3  ' 'A   ' where 'A   ' ir rangeuint 2 9\n index 'I4  ' 'A   ' where uint 1 none null\n"
        " index 'I5  ' 'A   ' where 'A   ' eq raw 0x00000003000000040000000500000006\n"
        " index 'I6  ' 'A   ' where 'A   ' 0x10003 binary 0x00ff\n row 1 \"x\"\n",
        "table 'ONDM' rows 9 ondemand nostorage\n column 'A   ' uint 8\ntable 'EMPT' rows 0\n",
    };
    for (const char* text : texts) {
        const Bytes first = Image(text);
        EXPECT_THAT(vdbtool::VerifyImage(first), IsEmpty()) << text;
        const std::string dumped = Dump(first);
        // The dump need not repeat the text it came from, but it must describe the same image;
        // dumping the rebuilt image must then give the same text again.
        EXPECT_EQ(Image(dumped), first) << text << "\n--- dumped as\n" << dumped;
        EXPECT_EQ(Dump(Image(dumped)), dumped) << text;
    }
}

TEST(VdbTool, VerifyNamesTheDamagedRegion) {
    const Bytes good =
        Image("table 'TABL' rows 2 blob plain\n column 'N   ' uint 8\n column 'T   ' varstring8\n"
              " index 'BYN ' 'N   '\n row 1 \"one\"\n");
    const vdbtool::ImageMap m = Map(good);
    const vdbtool::SectionMap s = m.sections.at(0);
    // Rows, blob and index bytes are covered by one check, so the last three cases expect the same
    // message.
    struct Case {
        size_t at;
        const char* region;
    } cases[] = {
        {9, "header: check fails"},
        {m.directory + 2, "directory: check fails"},
        {s.record + 3, "table 'TABL' record: check fails"},
        {s.rows, "table 'TABL' content: check fails"},
        {s.blob + 1, "table 'TABL' content: check fails"},
        {s.indexes, "table 'TABL' content: check fails"},
    };
    for (const Case& c : cases) {
        Bytes img = good;
        FlipByte(&img, c.at);
        const std::vector<std::string> problems = vdbtool::VerifyImage(img);
        // Stops here if nothing was found, since problems[0] must not be read from an empty
        // vector.
        ASSERT_FALSE(problems.empty()) << c.region;
        EXPECT_THAT(problems[0], StartsWith(c.region));
    }
    // A sound check over a layout the engine does not make.
    Bytes img = good;
    img[s.columns + 7] ^= 8; // the first column's bit position
    // With the old checks the change would show as a failed check, not as a layout problem. The
    // map made from the good image still fits, because a value changed and no size did.
    vdbtool::FixChecks(&img, m);
    EXPECT_THAT(vdbtool::VerifyImage(img), ::testing::ElementsAre(StartsWith("table 'TABL' layout: column")));
    // Truncated and padded.
    EXPECT_THAT(vdbtool::VerifyImage(Bytes(good.begin(), good.end() - 1)).at(0),
                StartsWith("table 'TABL' content"));
    // The byte cut off above belonged to the content's check, so the table is named; a byte too
    // many lies after the last section and is reported against the image itself.
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_THAT(vdbtool::VerifyImage(longer).at(0), StartsWith("image: 1 bytes after the last section"));
}

TEST(VdbTool, TextErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"column 'A   ' uint 8\n", "line 1: column outside a table"},
        {"table 'AB' rows 1\n", "line 1: a reference has four characters"},
        {"table 'AAAA' rows 1\n column 'A   ' uint\n", "line 2: the column's bits are missing"},
        {"table 'AAAA' rows 1\n column 'A   ' text 8\n", "line 2: unknown column type text"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\n row 1 2\n", "line 3: unexpected 2"},
        {"table 'AAAA' rows 1\n column 'A   ' string 8\n row \"abc\n", "line 3: quote not closed"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\n row 1\n column 'B   ' uint 8\n",
         "line 4: columns come first in a table"},
        {"table 'AAAA' rows 2\n column 'A   ' uint 8\n spare 1\n row 2\n", "line 4: spare rows come after"},
        {"table 'AAAA' rows 1 colour red\n", "line 1: unknown table attribute colour"},
    };
    for (const Case& c : cases) {
        vdbtool::Database d;
        std::string err;
        EXPECT_FALSE(vdbtool::ParseText(c.text, &d, &err)) << c.text;
        // Only the start is compared, so the message may say more after it.
        EXPECT_THAT(err, StartsWith(c.error));
    }
}

// These texts are well formed, and only building finds the fault. Three bits hold 0 to 7 unsigned
// and -4 to 3 signed, so 8 and -5 do not fit; string 16 is two bytes, one fewer than "abc" needs.
// The chain case lists row 1 while the deleted row is row 0.
TEST(VdbTool, DescriptionsTheImageCannotHold) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"table 'AAAA' rows 1\n column 'A   ' uint 3\n row 8\n", "does not fit 3 bits"},
        {"table 'AAAA' rows 1\n column 'A   ' int 3\n row -5\n", "does not fit 3 bits"},
        {"table 'AAAA' rows 1\n column 'A   ' string 16\n row \"abc\"\n", "longer than 2 bytes"},
        {"table 'AAAA' rows 1\n column 'A   ' varstring8\n row \"abc\"\n", "blob area"},
        {"table 'AAAA' rows 1 blob huff\n column 'A   ' varstring8\n row \"a\\x00b\"\n", "zero byte"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\n row 1\n row 2\n", "more rows than"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\n index 'I   ' 'B   '\n", "no column 'B   '"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\n row raw 0x00\n", "raw row of 1 bytes"},
        {"table 'AAAA' rows 2 chain 1\n column 'A   ' uint 8\n deleted\n row 1\n", "chain must list"},
        {"table 'AAAA' rows 1\n column 'A   ' uint 8\ntable 'AAAA' rows 1\n column 'B   ' uint 8\n", "twice"},
    };
    for (const Case& c : cases) {
        vdbtool::Database d;
        Bytes out;
        std::string err;
        // Parsing must succeed, or the case would be testing the wrong step.
        ASSERT_TRUE(vdbtool::ParseText(c.text, &d, &err)) << c.text << err;
        EXPECT_FALSE(vdbtool::BuildImage(d, &out, &err)) << c.text;
        // The expected words may stand anywhere in the message, unlike the parse errors, which
        // begin with their line.
        EXPECT_THAT(err, HasSubstr(c.error));
    }
}

} // namespace
} // namespace vdbimg
