// mkpsys: particle parameter files for the game and its tests.
//   mkpsys build DESC.txt -o OUT [--old] [--big-endian]
//   mkpsys dump IN [--big-endian]
// The text format is described in README.md beside this file.
#include "mkpsys.h"
#include "toolfile.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "mkpsys: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: mkpsys build DESC.txt -o OUT [--old] [--big-endian] | mkpsys dump IN [--big-endian]");
}

int Build(int argc, char** argv) {
    std::string desc, out;
    bool old = false, big = false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-o") {
            // A second -o is refused, because out is already set by then. The ++i below steps over
            // the file name so that the loop does not take it for another argument.
            if (i + 1 >= argc || !out.empty()) return Usage();
            out = argv[++i];
        } else if (a == "--old") {
            // Only a version that is not old already is replaced, by "1.0", which sorts below
            // "1.0b"; a description's "0.9" stays. That one change is enough, as mkpsys::Build
            // picks the layout from the version text.
            old = true;
        } else if (a == "--big-endian") {
            big = true;
        } else if (desc.empty() && !a.empty() && a[0] != '-') {
            desc = a;
        } else {
            return Usage();
        }
    }
    if (desc.empty() || out.empty()) return Usage();
    std::string text, why;
    if (!toolfile::Read(desc, &text, &why)) return Fail(why);
    mkpsys::Desc d;
    if (!mkpsys::Parse(text, &d, &why)) return Fail(desc + ": " + why);
    // The old layout is chosen by the version text, as the reader does.
    if (old && !mkpsys::IsOld(d.version)) d.version = "1.0";
    mkpsys::Bytes data;
    if (!mkpsys::Build(d, big, &data, &why)) return Fail(desc + ": " + why);
    // Opened only after Build has succeeded, so a bad description does not truncate an existing
    // file. Binary mode keeps newline bytes from being expanded on Windows. A failed open leaves
    // the stream failed, so the check after the write covers it too.
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) return Fail(out + ": cannot write");
    return 0;
}

int Dump(int argc, char** argv) {
    std::string in;
    bool big = false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--big-endian")
            big = true;
        else if (in.empty() && !a.empty() && a[0] != '-')
            in = a;
        else
            return Usage();
    }
    if (in.empty()) return Usage();
    mkpsys::Bytes data;
    std::string why;
    if (!toolfile::Read(in, &data, &why)) return Fail(why);
    mkpsys::Desc d;
    // Read has no way to tell the byte order from the file, so it comes from the option alone; the
    // layout comes from the version text inside.
    if (!mkpsys::Read(data, big, &d, &why)) return Fail(in + ": " + why);
    std::fputs(mkpsys::Describe(d).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "build") return Build(argc, argv);
    if (cmd == "dump") return Dump(argc, argv);
    return Usage();
}
