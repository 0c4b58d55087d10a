// mkui project DESC.txt -o DIR | mkui fonts DESC.txt -o FONTS.DAT | mkui dump FILE
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "mkui.h"
#include "terflib.h"

namespace {

// Returns 1, so that a caller can print the text and set the failing exit status in one return
// statement.
int Usage() {
    fprintf(stderr, "usage: mkui project DESC.txt -o DIR\n       mkui fonts DESC.txt -o FONTS.DAT\n       "
                    "mkui dump FILE\n");
    return 1;
}

// The folder part of a path, without its slash: "ui/desc.txt" gives "ui", and "desc.txt" gives
// ".". The parsers and builders get it as the base for relative paths.
std::string Dir(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? "." : path.substr(0, s);
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    std::string why;
    mkui::Bytes in;
    if (cmd == "dump" && argc == 3) {
        std::string text;
        if (!terf::ReadFile(argv[2], &in, &why) || !mkui::Dump(in, &text, &why)) {
            fprintf(stderr, "mkui: %s: %s\n", argv[2], why.c_str());
            return 1;
        }
        fputs(text.c_str(), stdout);
        return 0;
    }
    // The order of the arguments is fixed: command, description, "-o", target, which with the
    // program name makes five.
    if ((cmd != "project" && cmd != "fonts") || argc != 5 || std::string(argv[3]) != "-o") return Usage();
    if (!terf::ReadFile(argv[2], &in, &why)) {
        fprintf(stderr, "mkui: %s\n", why.c_str());
        return 1;
    }
    const std::string text(in.begin(), in.end());
    if (cmd == "fonts") {
        std::vector<mkui::Font> fonts;
        mkui::Bytes out;
        if (!mkui::ParseFonts(text, Dir(argv[2]), &fonts, &why) || !mkui::BuildFonts(fonts, &out, &why)) {
            fprintf(stderr, "mkui: %s: %s\n", argv[2], why.c_str());
            return 1;
        }
        if (!terf::WriteFile(argv[4], out)) {
            fprintf(stderr, "mkui: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    // The target folder has to exist already. Looking at it before the parse makes a wrong target
    // fail ahead of the build work.
    struct stat st;
    if (stat(argv[4], &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "mkui: %s is not a folder\n", argv[4]);
        return 1;
    }
    mkui::Project p;
    std::map<std::string, mkui::Bytes> files;
    // The files are built in memory first, so a failed parse or build leaves the target folder
    // untouched.
    if (!mkui::ParseProject(text, &p, &why) || !mkui::BuildProject(p, Dir(argv[2]), &files, &why)) {
        fprintf(stderr, "mkui: %s: %s\n", argv[2], why.c_str());
        return 1;
    }
    // Files go out in name order, the order of the map, and the first failed write ends the run.
    for (const auto& f : files)
        if (!terf::WriteFile(std::string(argv[4]) + "/" + f.first, f.second)) {
            fprintf(stderr, "mkui: cannot write %s/%s\n", argv[4], f.first.c_str());
            return 1;
        }
    return 0;
}
