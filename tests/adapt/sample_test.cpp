// The sample disc's interface files, as mkdisc lays them out.
#include <filesystem>

#include "UIGraphics.h"
#include "adapttest.h"

namespace {

class SampleDisc : public HostTest {};

TEST_F(SampleDisc, ProjectFontsAndTheVideoLibraryLoad) {
    namespace fs = std::filesystem;
    const std::string disc = GAME_DISC_DIR;
    for (const char* f : {"UI_PROJ2.DAT", "FONTS.DAT", "UIMOVIES.DAT"})
        fs::copy_file(disc + "/" + f, AdaptDiscRoot() + "/" + f, fs::copy_options::overwrite_existing);
    Start(&rec);
    adapt->LoadProject("UI_PROJ2.DAT");
    ASSERT_TRUE(adapt->GetInstanceProject()->IsOpen());
    EXPECT_EQ(adapt->GetInstanceProject()->File()->uNumMovies, 0);
    const AdaptFonts& fonts = adapt->GetOpaque()->m_fonts;
    ASSERT_EQ(fonts.NumFonts(), 5);
    const u16 sizes[] = {12, 16, 20, 24, 32};
    for (u16 s : sizes) {
        PrFont_t* f = nullptr;
        EXPECT_TRUE(adapt->BorrowFont("Torvik Sans", s, &f)) << s;
        EXPECT_GT(FontGetCharWidth(f, 0xC4), 0) << "Latin-1 letters at " << s;
    }
    UIGLibraryInfo_t* set = AdaptGetFmvLibrarySet();
    ASSERT_NE(set, nullptr);
    UIGLibraryLoadItem(set, 0, 0);
    EXPECT_NE(UIGLibraryIsItemDataAvailable(set, 0, 0), nullptr);
    UIGLibraryUnLoadItem(set, 0, 0);
}

} // namespace
