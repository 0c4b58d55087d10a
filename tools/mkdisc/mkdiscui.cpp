// The interface's files: "UI_PROJ2.DAT" and its group files from
// DATA/ui/project.txt, "FONTS.DAT" from DATA/ui/fonts.txt (font files
// relative to the font folder), and "UIMOVIES.DAT", the video control's
// library: one short raw-codec movie.
#include "mkdisclib.h"
#include "mkmovie.h"
#include "mkui.h"
#include "terflib.h"

namespace mkdisc {

namespace {

bool ReadText(const std::string& path, std::string* out, std::string* pErr) {
    Bytes b;
    if (!terf::ReadFile(path, &b, pErr)) return false;
    out->assign(b.begin(), b.end());
    return true;
}

} // namespace

bool AddUi(const std::string& dataDir, const std::string& fontDir, Disc* pDisc, std::string* pErr) {
    std::string text, err;
    const std::string ui = dataDir + "/ui";
    mkui::Project project;
    std::map<std::string, Bytes> files;
    if (!ReadText(ui + "/project.txt", &text, pErr)) return false;
    if (!mkui::ParseProject(text, &project, &err) || !mkui::BuildProject(project, ui, &files, &err)) {
        *pErr = ui + "/project.txt: " + err;
        return false;
    }
    for (auto& f : files)
        pDisc->files.push_back({f.first, f.second});
    std::vector<mkui::Font> fonts;
    Bytes fontFile;
    if (!ReadText(ui + "/fonts.txt", &text, pErr)) return false;
    if (!mkui::ParseFonts(text, fontDir.empty() ? ui : fontDir, &fonts, &err) ||
        !mkui::BuildFonts(fonts, &fontFile, &err)) {
        *pErr = ui + "/fonts.txt: " + err;
        return false;
    }
    pDisc->files.push_back({"FONTS.DAT", fontFile});
    // One second of a grey ramp at 30 frames a second, 64 x 32, each
    // picture an alpha frame then a colour frame.
    std::vector<mkmovie::Chunk> chunks{{{'M', 'V', 'h', 'd'}, mkmovie::HeaderPayload(64, 32, 30, 1, "RAW ")}};
    for (u32 i = 0; i < 30; ++i) {
        mkmovie::Picture alpha, colour;
        if (!mkmovie::PatternPicture("grey", {255}, 64, 32, &alpha, &err) ||
            !mkmovie::PatternPicture("grey", {s64(16 + i * 6)}, 64, 32, &colour, &err)) {
            *pErr = "UIMOVIES.DAT: " + err;
            return false;
        }
        chunks.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(alpha)});
        chunks.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(colour)});
    }
    std::vector<terf::Entry> e(1);
    Bytes movies;
    if (!terf::MakeEntry("movie0", mkmovie::Write(chunks), 0, &e[0], &err) ||
        !terf::Build(e, terf::PackOptions{}, &movies, &err)) {
        *pErr = "UIMOVIES.DAT: " + err;
        return false;
    }
    pDisc->files.push_back({"UIMOVIES.DAT", movies});
    return true;
}

} // namespace mkdisc
