// mkobjects: object files from text and back, what it refuses, and the
// track objects' locators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mkobjects.h"
#include "terflib.h"

namespace {

// Exercises the object-file library and its command from three sides: text built into a file and
// dumped back, input that must be refused, and locators placed along a generated track. The text
// below is the archive resource that Description() puts between a model and an empty resource; the
// round-trip test builds it, dumps the bytes, builds the dump and compares. Refused texts are
// judged by a fragment of the message as well as by the answer, so a case that fails for another
// reason is caught. The command test runs the tool through the shell and looks at its exit status.
const char* kArchive = R"(version 2
record 0x80001 1 1 "b"
wrapper 1
descriptor 1
id 1
object 1
groupID 0
surfaceID 0
m_flags 1
radius 0
transform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0
vTable 4
boxData 0.5 0.5 0.5
record 0x40009 1 1 ""
)";

// Sections are numbered in order from 1 because the object lines refer to them by number: cone has
// render 1 and physics 2, Star has sound 3, and -1 means none. kArchive ends in a newline, so the
// next '===' starts a line of its own.
std::string Description() {
    return std::string("# two objects\nobject cone 1 2 -1 1\nobject Star -1 -1 3 0\n"
                       "=== 1 model\nmodel\nchunk Info\nname cone\nchunk Anim\nblock cone\n"
                       "channel ry hermite 0 2 loop\nseg 0 0 0 0 0 0 180 0\n"
                       "=== 2 archive\n") +
           kArchive + "=== 3 empty\n";
}

TEST(Mkobjects, BuildDumpBuildGivesTheSameBytes) {
    ASSERT_TRUE(terf::HostHeaps());
    mkobjects::Bytes first, second;
    std::string why, text;
    ASSERT_TRUE(mkobjects::Build(Description(), "", &first, &why)) << why;
    std::vector<mkobjects::Object> table;
    u32 count = 0;
    ASSERT_TRUE(mkobjects::ReadTable(first, &table, &count, &why)) << why;
    ASSERT_EQ(table.size(), 2u);
    // Entry 0 is the object table itself, so three resources make a count of four.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(table[0].name, "cone");
    EXPECT_EQ(table[0].render, 1);
    EXPECT_EQ(table[0].physics, 2);
    EXPECT_EQ(table[0].flags, 1u);
    EXPECT_EQ(table[1].sound, 3);
    mkobjects::Bytes entry;
    ASSERT_TRUE(terf::Extract(first, 0, &entry, &why));
    EXPECT_EQ(entry.size(), 2 * mkobjects::kEntryBytes);
    // The name takes bytes 0 to 31, so index 1 shows in byte 35, the last of its four.
    EXPECT_EQ(entry[32 + 3], 1); // big-endian render index
    ASSERT_TRUE(mkobjects::Dump(first, &text, &why)) << why;
    EXPECT_NE(text.find("channel ry hermite 0 2 loop"), std::string::npos) << text;
    // The dump has to be complete input by itself, with no help from the first text.
    ASSERT_TRUE(mkobjects::Build(text, "", &second, &why)) << why << "\n" << text;
    EXPECT_EQ(first, second);
}

TEST(Mkobjects, RefusesWhatTheGameWouldNot) {
    ASSERT_TRUE(terf::HostHeaps());
    const std::string name32(32, 'n'), name31(31, 'n');
    // Index 2 is refused because only section 1 exists, and 0 because that entry is the table. -1
    // is accepted as no resource, while -2 counts as a bad number. A name of 31 characters leaves
    // room for its terminator in 32 bytes; one of 32 does not.
    struct Case {
        std::string text;
        const char* says; // empty: accepted
    } cases[] = {
        {"object " + name31 + " -1 -1 -1 0\n", ""},
        {"object " + name32 + " -1 -1 -1 0\n", "longer than 31"},
        {"object cone 2 -1 -1 0\n=== 1 empty\n", "names no resource"},
        {"object cone 0 -1 -1 0\n=== 1 empty\n", "names no resource"},
        {"object cone -1 -2 -1 0\n", "bad number"},
        {"object cone -1 -1 -1\n", "expected 'object"},
        {"object cone x -1 -1 0\n", "bad number"},
        {"=== 2 empty\n", "out of order"},
        {"=== 1 mesh\n", "unknown resource kind"},
        {"object cone 1 -1 -1 0\n=== 1 model\nchunk Info\n", "model"},
        {"object cone -1 1 -1 0\n=== 1 archive\nrecord\n", "archive"},
        {"object cone 1 -1 -1 0\n=== 1 model no_such_file.txt\n", "no_such_file.txt"},
    };
    for (const Case& c : cases) {
        mkobjects::Bytes out;
        std::string why;
        const bool ok = mkobjects::Build(c.text, "", &out, &why);
        // An empty says marks a text that must be accepted, so one comparison serves both kinds of
        // case.
        EXPECT_EQ(ok, *c.says == 0) << c.text;
        if (*c.says) {
            EXPECT_NE(why.find(c.says), std::string::npos) << c.text << ": " << why;
        }
    }
    // A damaged file: a table that is no whole number of entries, a name
    // without its terminator, an index past the file.
    mkobjects::Bytes good;
    std::string why, text;
    ASSERT_TRUE(mkobjects::Build("object a -1 -1 -1 0\n", "", &good, &why));
    // Wraps raw table bytes in a well-formed file, so that Dump gets past the container and judges
    // the table. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    auto withTable = [](const mkobjects::Bytes& table) {
        terf::Entry e;
        std::string err;
        mkobjects::Bytes file;
        EXPECT_TRUE(terf::MakeEntry("t", table, 0, &e, &err));
        EXPECT_TRUE(terf::Build({e}, terf::PackOptions{}, &file, &err));
        return file;
    };
    // One entry of 48 bytes: the name 'a' with its terminator, then two indices of -1. The last
    // check shows that Dump takes it, so the refusals before it are not caused by the wrapping.
    mkobjects::Bytes table(48, 0);
    table[0] = 'a';
    for (u32 k = 32; k < 40; k++)
        table[k] = 0xFF;
    const mkobjects::Bytes damaged[] = {
        withTable(mkobjects::Bytes(47, 0)),
        withTable(mkobjects::Bytes(48, 'x')),
        [&] {
            mkobjects::Bytes t = table;
            // Only the low byte changes, which turns -1 into -251: neither none nor an entry of
            // the file.
            t[35] = 5; // render index 0xFFFFFF05
            return withTable(t);
        }(),
        mkobjects::Bytes(good.begin(), good.begin() + 20),
    };
    for (const mkobjects::Bytes& f : damaged)
        EXPECT_FALSE(mkobjects::Dump(f, &text, &why));
    EXPECT_TRUE(mkobjects::Dump(withTable(table), &text, &why)) << why;
}

TEST(Mkobjects, TheCommandRefusesBadArguments) {
    const std::string tool = MKOBJECTS_TOOL;
    const std::string dir = ::testing::TempDir() + "mkobjects_args";
    std::filesystem::create_directories(dir);
    // The order matters: the last case dumps the items.dat that the case before it built.
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 1},
        {"build", 1},
        {"build " + dir + " -o " + dir + "/x", 1},
        {"build " + dir + "/missing.txt -o " + dir + "/x", 1},
        {"dump " + dir, 1},
        {"dump " + dir + "/missing.dat", 1},
        {"build " + std::string(DATA_DIR) + "/objects/items.txt -o " + dir + "/items.dat", 0},
        {"dump " + dir + "/items.dat", 0},
    };
    for (const Case& c : cases) {
        const int rc = std::system((tool + " " + c.args + " >/dev/null 2>&1").c_str());
        // WEXITSTATUS has a meaning only after a normal exit. A crash that the shell reports as a
        // status above 128 fails the next check, since a refusal must give exactly 1.
        ASSERT_TRUE(WIFEXITED(rc)) << c.args;
        EXPECT_EQ(WEXITSTATUS(rc), c.status) << c.args;
    }
}

TEST(Mkobjects, LocatorsFollowTheReferenceLine) {
    mktrack::Options o;
    std::string dir, why;
    ASSERT_TRUE(mktrack::ParseOptions({"--oval", "--straight", "600", "--radius", "250", "--width", "50"}, &o,
                                      &dir, &why))
        << why;
    mktrack::Track t;
    ASSERT_TRUE(mktrack::Build(o, &t, &why)) << why;
    mktrack::Decoded d;
    ASSERT_TRUE(mktrack::Decode(t.entry, false, &d, &why)) << why;
    // Both rows sit at a quarter of the lap, so they differ by the other columns alone: 10 across,
    // 3.0 - 0.5 = 2.5 in height and 90 degrees in heading.
    const std::vector<mkobjects::LocatorRow> rows = {{"powerup", 0.25f, 0.0f, 3.0f, 0.0f},
                                                     {"cone", 0.25f, -10.0f, 0.5f, 90.0f}};
    std::vector<mkmodel::Locator> without, with;
    ASSERT_TRUE(mkobjects::PlaceLocators(d.hdr, nullptr, rows, &without, &why)) << why;
    ASSERT_TRUE(mkobjects::PlaceLocators(d.hdr, &t.soup, rows, &with, &why)) << why;
    ASSERT_EQ(with.size(), 2u);
    // Y-up feet: the lines lie a foot over the flat oval's road, so the
    // ground found under them is a foot lower; across they agree.
    for (u32 i = 0; i < 2; i++)
        for (u32 k = 0; k < 3; k++)
            EXPECT_NEAR(with[i].pos[k], without[i].pos[k] - (k == 1 ? 1.0f : 0.0f), 0.01f) << i << " " << k;
    EXPECT_NEAR(with[0].pos[1] - with[1].pos[1], 2.5f, 0.01f);
    const f32 dx = with[1].pos[0] - with[0].pos[0], dz = with[1].pos[2] - with[0].pos[2];
    // The offset across the track lies in x and z; taking its length keeps the check independent
    // of the track's direction at that point.
    EXPECT_NEAR(std::hypot(dx, dz), 10.0f, 0.01f);
    // Adding 360 before fmod turns a difference of -270 into 90, so headings on either side of the
    // wrap compare alike.
    EXPECT_NEAR(std::fmod(with[1].rot[1] - with[0].rot[1] + 360.0f, 360.0f), 90.0f, 0.01f);
    // Far beyond the walls there is no ground.
    EXPECT_FALSE(
        mkobjects::PlaceLocators(d.hdr, &t.soup, {{"cone", 0.25f, 400.0f, 0.5f, 0.0f}}, &with, &why));
    EXPECT_NE(why.find("no ground"), std::string::npos) << why;

    // A lap fraction of 1.0 is already too large, and a name of 16 characters is one too long. The
    // nan case matters because a number parser may accept that word.
    const struct {
        const char* text;
        const char* says;
    } bad[] = {{"powerup 0.1 0 3 0\n", "before the first"},
               {"track 0 a.txt\npowerup 1.0 0 3 0\n", "lap fraction"},
               {"track 0 a.txt\nabcdefghijklmnop 0.1 0 3 0\n", "longer than 15"},
               {"track 0 a.txt\ntrack 0 b.txt\n", "twice"},
               {"track 0\n", "track ID FILE"},
               {"track 0 a.txt\npowerup 0.1 0 nan 0\n", "expected"}};
    for (const auto& c : bad) {
        std::vector<mkobjects::TrackObjects> list;
        EXPECT_FALSE(mkobjects::ParseTrackObjects(c.text, &list, &why)) << c.text;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.text << ": " << why;
    }
}

} // namespace
