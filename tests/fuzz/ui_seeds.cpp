// ui_fuzz_seeds OUTDIR: the seed corpora of the UI host's fuzz targets,
// made by mkui and kytasm: OUTDIR/uiproj_fuzz, uimovie_fuzz, uifonts_fuzz.
#include <cstdio>
#include <sys/stat.h>

#include "kytres.h"
#include "mkfont.h"
#include "mkui.h"
#include "terflib.h"
#include "ui_fuzz.h"

namespace {

// Writes one subfolder of starting inputs per fuzz target: an assembled movie resource, several
// project records and a font file. Each goes through Put, which makes the subfolder on first use;
// mkdir failing because the folder exists is normal, and a real problem shows up as a failed
// write. Content that cannot be built ends the program at once, while write results gather in one
// flag that is reported at the end.
bool Put(const std::string& dir, const std::string& name, const std::vector<u8>& b) {
    mkdir(dir.c_str(), 0755);
    return terf::WriteFile(dir + "/" + name, b);
}

} // namespace

int main(int argc, char** argv) {
    struct stat st;
    if (argc != 2 || stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "usage: ui_fuzz_seeds OUTDIR (an existing folder)\n");
        return 1;
    }
    const std::string out = argv[1];
    std::string why;
    // Movie resource file.
    kytasm::Movie m;
    std::vector<u8> res;
    if (!kytasm::Assemble(UiFuzzMovie(), &m, &why) || !kytasm::BuildRes(m, &res, &why)) {
        fprintf(stderr, "ui_fuzz_seeds: %s\n", why.c_str());
        return 1;
    }
    bool ok = Put(out + "/uimovie_fuzz", "menu.res", res);
    // Project records.
    const char* projects[] = {
        "group \"G.DAT\"\nmovie keys 0 0 0 res 0\n",
        "group \"FZGROUP.DAT\" preload 1\nmovie keys 1 2 3 res 0 preload 2\ngroup \"B.DAT\"\nmovie keys 4 5 "
        "3 res 1\n",
    };
    int n = 0;
    for (const char* text : projects) {
        mkui::Project p;
        if (!mkui::ParseProject(text, &p, &why)) return 1;
        // Once a write has failed, the && skips the later ones, so a single message at the end is
        // enough.
        ok = ok && Put(out + "/uiproj_fuzz", "p" + std::to_string(n++), mkui::ProjectRecord(p));
    }
    mkui::Project p;
    p.groups.push_back({"FZGROUP.DAT", 0, 1});
    for (const std::string& path : UiFuzzPaths()) {
        mkui::Movie mv;
        // Drops everything through the last "../": in "../../a/b/menu" it is found at 3, so the
        // text from 6 on, "a/b/menu", is hashed. Paths without it are used whole, and a path that
        // yields no keys is left out of the record.
        if (!mkui::MovieKeys(path.substr(path.rfind("../") == std::string::npos ? 0 : path.rfind("../") + 3),
                             mv.keys, &why))
            continue;
        mv.preload = 1;
        p.movies.push_back(mv);
    }
    ok = ok && Put(out + "/uiproj_fuzz", "paths", mkui::ProjectRecord(p));
    // Font files.
    mkfont::Font f;
    f.descent = 10;
    f.sheetWidth = 8;
    f.sheetHeight = 8;
    // One value for each of the 8 x 8 pixels of the sheet.
    f.pixels.assign(64, 15);
    // Only some letters of the font target's text have glyphs, so its layout meets missing
    // characters too. 0xC4 is the code point that the text holds as the UTF-8 bytes C3 84.
    for (u32 c : {32u, u32('e'), u32('n'), u32('o'), u32('t'), u32('w'), 0xC4u})
        f.glyphs.push_back({c, 6, 8, 0, 0, 6, 0, 0});
    mkfont::Bytes fb;
    std::vector<u8> fonts;
    if (!mkfont::Encode(f, &fb, &why) ||
        !mkui::BuildFonts({{"Sans", 12, fb}, {"Sans", 16, fb}}, &fonts, &why)) {
        fprintf(stderr, "ui_fuzz_seeds: %s\n", why.c_str());
        return 1;
    }
    ok = ok && Put(out + "/uifonts_fuzz", "fonts", fonts);
    if (!ok) {
        fprintf(stderr, "ui_fuzz_seeds: cannot write under %s\n", out.c_str());
        return 1;
    }
    return 0;
}
