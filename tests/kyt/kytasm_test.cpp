// The movie assembler: every fixture assembles, dumps and reassembles to the
// same bytes, loads in the runtime, and bad texts and files are refused.
#include "fakehost.h"
#include "support.h"

#include <fstream>
#include <sstream>

#include "Kyt/KytLoader.h"

using namespace kyttest;

namespace {

std::string Fixture(const char* szName) {
    std::ifstream in(std::string(KYT_FIXTURES) + "/" + szName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const char* const kFixtures[] = {"menu.kasm", "shapes.kasm", "empty.kasm"};

} // namespace

TEST(KytAsm, FixturesAssembleDumpAndReassembleToTheSameBytes) {
    for (const char* sz : kFixtures) {
        kytasm::Movie a, b;
        std::string err, text;
        ASSERT_TRUE(kytasm::Assemble(Fixture(sz), &a, &err)) << sz << ": " << err;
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
    std::vector<u8> want = {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0,
                            0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1};
    EXPECT_EQ(m.assets, want);
    EXPECT_EQ(std::string(m.image.begin(), m.image.begin() + 8), "KYTMOVIE");
    EXPECT_EQ(std::string(m.constants.begin(), m.constants.begin() + 8), "KYTCONST");
}

TEST(KytAsm, BadTextsSayWhereAndWhy) {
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
    };
    for (auto& c : cases) {
        kytasm::Movie m;
        std::string err;
        EXPECT_FALSE(kytasm::Assemble(c.szText, &m, &err)) << c.szText;
        EXPECT_NE(err.find(c.szWhy), std::string::npos) << c.szText << " -> " << err;
        EXPECT_TRUE(m.image.empty());
    }
}

TEST(KytAsm, DumpRefusesBadFiles) {
    kytasm::Movie m;
    std::string err, text;
    ASSERT_TRUE(kytasm::Assemble(Fixture("menu.kasm"), &m, &err));
    std::vector<std::pair<std::vector<u8>, std::vector<u8>>> bad = {
        {{}, m.constants},
        {m.image, {}},
        {std::vector<u8>(m.image.begin(), m.image.begin() + 100), m.constants},
    };
    std::vector<u8> huge = m.image;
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
    for (int i = 0; i < 4; ++i)
        KytUpdate(33);
    for (const char* sz : {"menu", "shapes", "empty"}) {
        KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC(sz));
        ASSERT_TRUE(f) << sz;
        EXPECT_EQ(f->mState, KytFile::Resolved) << sz;
    }
    gHost.prints.clear();
}
