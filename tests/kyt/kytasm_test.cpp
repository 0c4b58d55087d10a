// The movie assembler: every fixture assembles, dumps and reassembles to the
// same bytes, loads in the runtime, and bad texts and files are refused.
#include "fakehost.h"
#include "support.h"

#include <fstream>
#include <sstream>

#include "Kyt/KytLoader.h"

using namespace kyttest;

namespace {

// A fixture that cannot be opened comes back as an empty string, which the assembler refuses as
// "empty text", so a wrong path shows up as a failed assembly and not as a quiet pass. Binary mode
// hands over the bytes exactly as stored.
std::string Fixture(const char* szName) {
    std::ifstream in(std::string(KYT_FIXTURES) + "/" + szName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Both the round trip and the runtime test at the end walk this list. The runtime test then looks
// the movies up by name in a list of its own, so a fixture added here needs its movie name there
// too before its loading is checked.
const char* const kFixtures[] = {"menu.kasm", "shapes.kasm", "empty.kasm"};

} // namespace

TEST(KytAsm, FixturesAssembleDumpAndReassembleToTheSameBytes) {
    for (const char* sz : kFixtures) {
        kytasm::Movie a, b;
        std::string err, text;
        ASSERT_TRUE(kytasm::Assemble(Fixture(sz), &a, &err)) << sz << ": " << err;
        // Dump is given the image, the constants and the name but not the asset table. Equal
        // assets below therefore show that the dumped text alone is enough to build that table
        // again.
        ASSERT_TRUE(kytasm::Dump(a.image, a.constants, a.name, &text, &err)) << sz << ": " << err;
        ASSERT_TRUE(kytasm::Assemble(text, &b, &err)) << sz << ": " << err << "\n" << text;
        EXPECT_EQ(a.image, b.image) << sz << "\n" << text;
        EXPECT_EQ(a.constants, b.constants) << sz;
        EXPECT_EQ(a.assets, b.assets) << sz;
    }
}

TEST(KytAsm, TheAssetTableListsShapesBitmapsAndSoundsInIdOrder) {
    kytasm::Movie m;
    std::string err;
    ASSERT_TRUE(kytasm::Assemble(
        "movie a characters 5 char 1 sound char 2 shape char 3 font { } char 4 bitmap", &m, &err));
    // Seven big-endian words: the count 3, then an id and a kind for each asset. Sound 1 gives (1,
    // 2), shape 2 gives (2, 0) and bitmap 4 gives (4, 1). Font 3 gets no entry, as it has nothing
    // for the host to load.
    std::vector<u8> want = {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0,
                            0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1};
    EXPECT_EQ(m.assets, want);
    EXPECT_EQ(std::string(m.image.begin(), m.image.begin() + 8), "KYTMOVIE");
    EXPECT_EQ(std::string(m.constants.begin(), m.constants.begin() + 8), "KYTCONST");
}

TEST(KytAsm, BadTextsSayWhereAndWhy) {
    // szWhy is searched for as a part of the message, so the wording of these messages is fixed by
    // the test: rewording one in the assembler means changing its row here.
    struct {
        const char* szText;
        const char* szWhy;
    } cases[] = {
        {"", "empty text"},
        {"main { }", "names no movie"},
        {"movie a main { frame { actions { Bogus } } }", "unknown opcode Bogus"},
        {"movie a main { frame { actions { BranchAlways @nowhere } } }", "unknown label"},
        {"movie a char 1 shape", "ascend"},
        {"movie a characters 0", "characters must be"},
        {"movie a version \"x\"", "two bytes"},
        {"movie a main { frame { label \"open", "open text"},
        {"movie a main { frame {", "unexpected end"},
        {"movie a poke image nomark u8 1", "unknown mark"},
        {"movie a poke image 100000 u8 1", "outside the file"},
        {"movie a main { frame { actions { Push int x ; } } }", "expected a number"},
        {"movie a main { frame { actions { @a: Pop @a: Pop } } }", "label @a defined twice"},
        {"movie a macro low { }", "capitals"},
        {"movie a macro M { } macro M { }", "defined twice"},
        {"movie a macro M X { $X } main { frame { actions { M", "takes 1 arguments"},
        {"movie a macro M { $Y } main { frame { actions { M } } }", "no parameter Y"},
        {"movie a macro M X { } M { Pop", "open { argument"},
        {"movie a macro M", "no { body }"},
        {"movie a macro M { M } M", "nests deeper than 64"},
        {"movie a include \"calls.kinc\"", "no folder to include from"},
        {"movie a include calls", "names a file in quotes"},
        // A character placing itself, directly or through others, and a
        // move record that would place its character when the depth is empty.
        {"movie a characters 2 char 1 button { record 1 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 }",
         "character 1 places itself (1 -> 1)"},
        {"movie a characters 4 char 1 button { record 1 2 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } "
         "char 2 sprite { frame { place { flags 2 depth 1 char 3 } } } "
         "char 3 sprite { frame { } frame { place { flags 1 depth 1 char 1 } } }",
         "character 1 places itself (1 -> 2 -> 3 -> 1)"},
    };
    for (auto& c : cases) {
        kytasm::Movie m;
        std::string err;
        EXPECT_FALSE(kytasm::Assemble(c.szText, &m, &err)) << c.szText;
        EXPECT_NE(err.find(c.szWhy), std::string::npos) << c.szText << " -> " << err;
        // A refusal must also leave the image empty, so a caller that overlooks the result does
        // not go on with half a movie.
        EXPECT_TRUE(m.image.empty());
    }
}

// Characters placed from many places, and a movie placing a sprite that
// places the movie's own timeline characters, are no cycle.
TEST(KytAsm, SharedPlacementsAreNoCycle) {
    // The placements run from main to 1, from 1 to 2 and 3, from 2 to 4 and 3, and from 3 to 4.
    // Characters 3 and 4 are reached more than once, yet no path returns to a character it already
    // passed through. A check that refused whatever it had seen before would fail here.
    kytasm::Movie m;
    std::string err;
    EXPECT_TRUE(kytasm::Assemble("movie a characters 5 main { frame { place { flags 2 depth 1 char 1 } } } "
                                 "char 1 button { record 1 2 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 "
                                 "record 2 3 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 } "
                                 "char 2 sprite { frame { place { flags 2 depth 1 char 4 } "
                                 "place { flags 2 depth 2 char 3 } } } "
                                 "char 3 sprite { frame { place { flags 2 depth 1 char 4 } } } char 4 shape",
                                 &m, &err))
        << err;
}

// Macros and includes are text: a text written with them assembles to the
// bytes of the same text written out, and each expansion's @@ labels are its own.
TEST(KytAsm, MacrosAndIncludesAssembleAsTheTextWrittenOut) {
    // The first case expands UNLESS twice inside one action block. A label shared by both
    // expansions would be refused as defined twice, which is why the written-out text needs both
    // @a and @b. Label names do not have to agree between the texts, since only the assembled
    // bytes are compared.
    const std::string kOut = "movie a main { frame { actions { "
                             "Push int 0 str \"G\" ; GetVariable Push str \"Go\" ; CallMethod Pop "
                             "Push bool 1 ; BranchIfTrue @a Push int 1 ; Pop @a: "
                             "Push bool 0 ; BranchIfTrue @b Push int 0 str \"G\" ; GetVariable Push str "
                             "\"Stop\" ; CallMethod Pop @b: "
                             "} } }";
    struct {
        const char* szText;
        bool bInclude;
    } cases[] = {
        {"include \"calls.kinc\" movie a main { frame { actions { CALL0 \"G\" \"Go\" "
         "UNLESS { Push bool 1 ; } { Push int 1 ; Pop } UNLESS { Push bool 0 ; } { CALL0 \"G\" \"Stop\" } } "
         "} }",
         true},
        // Macros used before the one they call is defined, and an argument
        // that is itself a group of tokens.
        {"macro TWICE X { X2 $X } macro X2 A { $A } macro BOOL V { Push bool $V ; } "
         "movie a main { frame { actions { TWICE { Push int 0 str \"G\" ; GetVariable Push str \"Go\" ; "
         "CallMethod Pop } "
         "BOOL 1 BranchIfTrue @a Push int 1 ; Pop @a: BOOL 0 BranchIfTrue @b "
         "Push int 0 str \"G\" ; GetVariable Push str \"Stop\" ; CallMethod Pop @b: } } }",
         false},
    };
    kytasm::Movie want;
    std::string err;
    ASSERT_TRUE(kytasm::Assemble(kOut, &want, &err)) << err;
    for (auto& c : cases) {
        kytasm::Movie m;
        // The case without an include passes an empty folder, so macros alone must not need one.
        ASSERT_TRUE(kytasm::Assemble(c.szText, &m, &err, c.bInclude ? KYT_FIXTURES : ""))
            << c.szText << ": " << err;
        EXPECT_EQ(m.image, want.image) << c.szText;
        EXPECT_EQ(m.constants, want.constants) << c.szText;
    }
}

TEST(KytAsm, BadIncludesAndRunawayMacrosAreRefused) {
    // Each level doubles the one below: 2^22 tokens if nothing stopped them.
    std::string runaway = "movie a macro L0 {";
    // L0 holds 64 tokens and 16 macros above it each double that: 64 * 65536 = 4194304. Sixteen
    // levels stay under the nesting limit of 64, so it is the limit on expanded size that has to
    // stop this text.
    for (int i = 0; i < 64; ++i)
        runaway += " Pop";
    runaway += " } ";
    for (int i = 1; i <= 16; ++i)
        runaway += "macro L" + std::to_string(i) + " { L" + std::to_string(i - 1) + " L" +
                   std::to_string(i - 1) + " } ";
    runaway += "main { frame { actions { L16 } } }";
    struct {
        std::string text;
        const char* szWhy;
    } cases[] = {
        {"movie a include \"missing.kinc\"", "include missing.kinc: cannot read it"},
        {"movie a include \"self.kinc\"", "includes nest deeper than 16"},
        {"movie a include \"badname.kinc\"", "badname.kinc line 2: a macro's name"},
        {runaway, "macros expand past"},
    };
    for (auto& c : cases) {
        kytasm::Movie m;
        std::string err;
        // Each case gets the fixture folder, so none is refused merely for having no folder to
        // include from. The failure message shows szWhy and not the text, because the runaway text
        // is long.
        EXPECT_FALSE(kytasm::Assemble(c.text, &m, &err, KYT_FIXTURES)) << c.szWhy;
        EXPECT_NE(err.find(c.szWhy), std::string::npos) << err;
    }
}

TEST(KytAsm, DumpRefusesBadFiles) {
    kytasm::Movie m;
    std::string err, text;
    ASSERT_TRUE(kytasm::Assemble(Fixture("menu.kasm"), &m, &err));
    // Pairs of image and constants, each with one half spoiled. The cut at 100 bytes relies on
    // menu.kasm assembling to at least that many; with a shorter image the end iterator would lie
    // outside the vector.
    std::vector<std::pair<std::vector<u8>, std::vector<u8>>> bad = {
        {{}, m.constants},
        {m.image, {}},
        {std::vector<u8>(m.image.begin(), m.image.begin() + 100), m.constants},
    };
    std::vector<u8> huge = m.image;
    // The damage cases in movie_test.cpp reach the same field as main+20, the main character
    // starting at byte 16. Changing one byte of a copy leaves the rest intact, so the count alone
    // must cause the refusal.
    huge[16 + 20] = 0x7f; // the character count
    bad.push_back({huge, m.constants});
    for (auto& b : bad)
        EXPECT_FALSE(kytasm::Dump(b.first, b.second, "x", &text, &err));
}

TEST_F(MovieTest, FixturesLoadAndUnloadInTheRuntime) {
    for (const char* sz : kFixtures)
        host.Add(Fixture(sz));
    Init(nullptr);
    KytLoadAnimation("shapes", "_level0");
    KytLoadAnimation("empty", "_level1");
    // Several updates are needed because an import is asked for one update later than its
    // importer. menu is not loaded by name above, so finding it resolved below shows that loading
    // the other two brought it in.
    for (int i = 0; i < 4; ++i)
        KytUpdate(33);
    for (const char* sz : {"menu", "shapes", "empty"}) {
        KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC(sz));
        ASSERT_TRUE(f) << sz;
        EXPECT_EQ(f->mState, KytFile::Resolved) << sz;
    }
    gHost.prints.clear();
}
