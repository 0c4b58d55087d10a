// The sample disc's interface files, as mkdisc lays them out.
#include <filesystem>

#include <cstdio>

#include "Resource.h"
#include "adapttest.h"

namespace {

// The sample files under names of their own, so the fixtures keep theirs.
class SampleInterface : public RecordingInterface {
  public:
    void SetFontFile(char* name) override { std::snprintf(name, 32, "%s", "SAMPLEFONTS.DAT"); }
};

class SampleDisc : public HostTest {
  protected:
    SampleInterface sample;
};

TEST_F(SampleDisc, ProjectFontsAndTheVideoLibraryLoad) {
    namespace fs = std::filesystem;
    const std::string disc = GAME_DISC_DIR;
    for (const char* f : {"UI_PROJ2.DAT", "FONTS.DAT", "UIMOVIES.DAT"})
        fs::copy_file(disc + "/" + f, AdaptDiscRoot() + "/SAMPLE" + f, fs::copy_options::overwrite_existing);
    Start(&sample);
    adapt->LoadProject("SAMPLEUI_PROJ2.DAT");
    ASSERT_TRUE(adapt->GetInstanceProject()->IsOpen());
    EXPECT_EQ(adapt->GetInstanceProject()->File()->uNumMovies, 17)
        << "boot, the two loading screens, main, game, the pause and the controller screens, the two "
           "post-race menus, the five heads-up and two letterbox movies and the transitions";
    const AdaptFonts& fonts = adapt->GetOpaque()->m_fonts;
    ASSERT_EQ(fonts.NumFonts(), 9);
    const u16 sizes[] = {12, 16, 20, 24};
    for (u16 s : sizes) {
        PrFont_t* f = nullptr;
        EXPECT_TRUE(adapt->BorrowFont("Torvik Sans", s, &f)) << s;
        EXPECT_GT(FontGetCharWidth(f, 0xC4), 0) << "Latin-1 letters at " << s;
    }
    // The heads-up display's table: the regular face wider at each size, the
    // bold face wider than the regular one a size below.
    const struct {
        const char* name;
        u16 size;
    } hud[] = {{"HudSans", 17}, {"HudDemi", 18}, {"HudSans", 20}, {"HudSans", 24}, {"HudSans", 26}};
    s32 width[5] = {};
    for (int i = 0; i < 5; i++) {
        PrFont_t* f = nullptr;
        ASSERT_TRUE(adapt->BorrowFont(hud[i].name, hud[i].size, &f)) << hud[i].name << " " << hud[i].size;
        width[i] = FontGetTextWidth(f, "Lap 1/5", 0);
    }
    EXPECT_GT(width[1], width[0]);
    EXPECT_LT(width[0], width[2]);
    EXPECT_LT(width[2], width[3]);
    EXPECT_LT(width[3], width[4]);
    // The video library: one movie, read by the engine's movie player.
    void* file = ResOpenDevice("SAMPLEUIMOVIES.DAT", 44);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ResGetNumResources(file), 1u);
    ResClose(file);
}

} // namespace
