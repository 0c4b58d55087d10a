// The project file: path hashing, finding, counted opening and closing of
// group and movie files, preloads, and damaged records.
#include "BigEndian.h"
#include "Resource.h"
#include "adapttest.h"
#include "fixtures.h"
#include "terflib.h"

namespace {

// Opens the fixture project anew for each test, loads and unloads movies, and checks that the
// counts of movies and groups move together with the files held open. A path is hashed to a key
// and a folder count, the two together find the movie, and loading the movie opens its group file
// if need be. The AdaptProjectFile tests do without this fixture and open small records of their
// own, written by WriteRecord.
class Project : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeFixtureProject();
        // A failed assertion in SetUp makes the test framework skip the test body, so the tests
        // can rely on an open project.
        ASSERT_TRUE(proj.Open("UI_PROJ2.DAT", 0));
    }
    AdaptProjMovieT* Movie(const char* path) {
        u8 f = 0;
        const u32 k = AdaptProject::HashMovieName(path, &f);
        // Null if the project has no such movie.
        return proj.FindMovie(k, f);
    }
    // Groups are numbered in the order MakeFixtureProject lists them: 0 MENUS, 1 PRE, 2 GONE, 3
    // COLD.
    AdaptProjGroupT& Group(u32 i) { return proj.File()->aGroups[i]; }
    AdaptProject proj;
};

TEST(AdaptHash, TailsAndFolders) {
    // At most the last three parts of a path count, so "a/b/c/d" is hashed as "b/c/d" with 2
    // folders. Leading "./" and "../" are skipped, and neither letter case nor the kind of slash
    // changes the hash.
    const struct {
        const char* path;
        const char* tail; // as mkui hashes it
        u8 folders;
    } rows[] = {
        {"hud", "hud", 0},
        {"Screens/hud/hud", "screens\\hud\\hud", 2},
        {"../../Screens/hud/hud", "Screens/hud/hud", 2},
        {"a/b/c/d", "b/c/d", 2},
        {"Dir\\Name", "dir/name", 1},
        {"./menu", "menu", 0},
        {"../hud/hud", "hud/hud", 1}, // the leading "../" spends no folder
        {"", "", 0},
        {"x.", "", 0}, // a dot at the end names nothing past the text
    };
    for (const auto& r : rows) {
        // A start value that no row expects, so a count that was never written would show.
        u8 f = 9;
        EXPECT_EQ(AdaptProject::HashMovieName(r.path, &f), mkui::Hash(r.tail)) << r.path;
        EXPECT_EQ(f, r.folders) << r.path;
    }
    EXPECT_EQ(AdaptProject::HashMovieName("", nullptr), 0x811C9DC5u);
}

TEST_F(Project, LoadTwiceOpensOnceAndUnloadTwiceCloses) {
    u32 size = 0;
    void* a = proj.LoadMovie("../../Screens/menu", &size);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(size, 0u);
    // Another spelling of the same path must find the movie already loaded and return the same
    // data, not load a second copy.
    EXPECT_EQ(proj.LoadMovie("Screens/Menu", nullptr), a);
    AdaptProjMovieT* m = Movie("Screens/menu");
    EXPECT_EQ(m->uRefCount, 2);
    EXPECT_EQ(Group(0).uRefCount, 3); // the open and two movie references
    u8 f = 1;
    const u32 key = AdaptProject::HashMovieName("Screens/menu", nullptr);
    proj.UnloadMovie(key, &f);
    EXPECT_EQ(m->uRefCount, 1);
    EXPECT_TRUE(ResIsOpen("MENUS.DAT"));
    proj.UnloadMovie(key, &f);
    EXPECT_EQ(m->uRefCount, 0);
    EXPECT_EQ(m->pMovieResFile, nullptr);
    // The last movie reference takes the group's open count with it, so the 3 seen above ends at 0
    // and not at 1.
    EXPECT_EQ(Group(0).uRefCount, 0);
    EXPECT_FALSE(ResIsOpen("MENUS.DAT"));
    proj.UnloadMovie(key, &f); // once more: nothing goes below 0
    EXPECT_EQ(m->uRefCount, 0);
    EXPECT_EQ(Group(0).uRefCount, 0);
}

TEST_F(Project, AGroupClosesWithItsLastMovie) {
    ASSERT_NE(proj.LoadMovie("Screens/menu", nullptr), nullptr);
    ASSERT_NE(proj.LoadMovie("Screens/other", nullptr), nullptr);
    u8 f = 1;
    // Both movies live in MENUS.DAT, so the first unload must leave the file open for the other
    // one.
    proj.UnloadMovie(AdaptProject::HashMovieName("Screens/menu", nullptr), &f);
    EXPECT_TRUE(ResIsOpen("MENUS.DAT"));
    proj.UnloadMovie(AdaptProject::HashMovieName("Screens/other", nullptr), &f);
    EXPECT_FALSE(ResIsOpen("MENUS.DAT"));
}

TEST_F(Project, UnknownNamesAndMissingFilesChangeNothing) {
    // Set to something other than 0, to show that a failed load writes the size.
    u32 size = 7;
    EXPECT_EQ(proj.LoadMovie("Screens/nothing", &size), nullptr);
    EXPECT_EQ(size, 0u);
    u8 f = 0;
    proj.UnloadMovie(0x1234, &f);
    EXPECT_EQ(proj.LoadMovie("gone", &size), nullptr); // its group file is not on the disc
    // The failed open must leave no count behind on the movie or its group, or a later unload
    // would be out of step.
    EXPECT_EQ(Movie("gone")->uRefCount, 0);
    EXPECT_EQ(Group(2).uRefCount, 0);
    EXPECT_EQ(Group(2).resFile, nullptr);
}

TEST_F(Project, ReleasePreloadsReleasesStoredCountsWithoutWrapping) {
    ASSERT_NE(proj.LoadMovie("pre", nullptr), nullptr);
    EXPECT_TRUE(ResIsOpen("PRE.DAT"));
    proj.ReleasePreloads();
    // The load gave one reference and the stored preload count is 1, so releasing the preload
    // brings the movie to 0 without any UnloadMovie.
    EXPECT_EQ(Movie("pre")->uRefCount, 0);
    EXPECT_EQ(Movie("pre")->uPreloadCount, 0);
    EXPECT_EQ(Group(1).uPreloadCount, 0);
    EXPECT_FALSE(ResIsOpen("PRE.DAT"));
    // A stored preload count of a movie never loaded: released, no count wraps.
    AdaptProjMovieT* cold = Movie("cold");
    // This movie is stored with a preload count of 2 but has no references, so taking 2 away
    // blindly would wrap the unsigned count.
    EXPECT_EQ(cold->uPreloadCount, 0);
    EXPECT_EQ(cold->uRefCount, 0);
    EXPECT_EQ(Group(3).uRefCount, 0);
}

TEST_F(Project, CloseUnloadsEverything) {
    ASSERT_NE(proj.LoadMovie("Screens/menu", nullptr), nullptr);
    ASSERT_NE(proj.LoadMovie("Screens/menu", nullptr), nullptr);
    ASSERT_NE(proj.LoadMovie("pre", nullptr), nullptr);
    // The menu movie holds two references here; Close has to drop them all, not just one.
    proj.Close();
    EXPECT_FALSE(proj.IsOpen());
    EXPECT_FALSE(ResIsOpen("MENUS.DAT"));
    EXPECT_FALSE(ResIsOpen("PRE.DAT"));
}

// A project record poked at an offset, packed as a project file.
void WriteRecord(const char* name, mkui::Bytes r) {
    // A failed assertion only leaves this helper, and the calling test goes on.
    std::vector<terf::Entry> e(1);
    std::string why;
    ASSERT_TRUE(terf::MakeEntry("p", r, 0, &e[0], &why));
    mkui::Bytes out;
    ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
    ASSERT_TRUE(terf::WriteFile(AdaptDiscRoot() + "/" + name, out));
}

TEST(AdaptProjectFile, CollidingKeysFindTheFirstInFileOrder) {
    mkui::Project p;
    std::string why;
    ASSERT_TRUE(
        mkui::ParseProject("group \"G.DAT\"\nmovie keys 1 2 7 res 0\nmovie keys 3 4 7 res 1\n", &p, &why));
    WriteRecord("COLLIDE.DAT", mkui::ProjectRecord(p));
    AdaptProject proj;
    ASSERT_TRUE(proj.Open("COLLIDE.DAT", 0));
    // A movie has three keys, chosen by the folder count. Both movies hold 7 as their third key,
    // so (7, 2) matches twice and the first one wins.
    EXPECT_EQ(proj.FindMovie(7, 2), &proj.File()->aMovies[0]);
    EXPECT_EQ(proj.FindMovie(4, 1), &proj.File()->aMovies[1]);
    // Folder counts run from 0 to 2, so 3 finds nothing even though the key exists.
    EXPECT_EQ(proj.FindMovie(7, 3), nullptr);
}

TEST(AdaptProjectFile, DamagedRecordsLoadNothing) {
    mkui::Project p;
    std::string why;
    ASSERT_TRUE(mkui::ParseProject("group \"G.DAT\"\nmovie keys 1 2 3 res 0\n", &p, &why));
    const mkui::Bytes good = mkui::ProjectRecord(p);
    // Group array at 12, movie array at 24, the name at 48.
    const struct {
        const char* what;
        u32 at;
        u32 value; // written as u32 (0xFFFF0000 | n writes a u16 n)
        // New length of the record, with 0 for no cut. The name "G.DAT" starts at 48, so a cut at
        // 51 leaves "G.D" without a terminator.
        size_t size;
    } rows[] = {
        {"header cut short", 0, 0, 10},
        {"movie count past the record", 2, 0xFFFF0009, 0},
        {"group array outside", 4, 0x7FFFFFF0, 0},
        {"name offset outside", 12, 0x1000, 0},
        {"name without its end", 0, 0, 51},
        {"movie names a missing group", 36, 0xFFFF0005, 0},
    };
    for (const auto& r : rows) {
        mkui::Bytes b = good;
        if (r.size) b.resize(r.size);
        // The upper half tells the two widths apart: 0xFFFF0009 writes the two bytes of 9 and
        // spares the field after it, while 0x7FFFFFF0 goes out as four bytes.
        if (r.value >> 16 == 0xFFFF)
            BEPut16(&b[r.at], u16(r.value));
        else if (r.value)
            BEPut32(&b[r.at], r.value);
        WriteRecord("BAD.DAT", b);
        AdaptProject proj;
        EXPECT_FALSE(proj.Open("BAD.DAT", 0)) << r.what;
        EXPECT_FALSE(proj.IsOpen()) << r.what;
        // A rejected record must not leave its file open, and the next round writes to the same
        // name.
        EXPECT_FALSE(ResIsOpen("BAD.DAT")) << r.what;
    }
    AdaptProject proj;
    // The undamaged record opens, which shows that the rows above fail because of their damage.
    WriteRecord("BAD.DAT", good);
    EXPECT_TRUE(proj.Open("BAD.DAT", 0));
    EXPECT_FALSE(proj.Open("NOWHERE.DAT", 0));
}

} // namespace
