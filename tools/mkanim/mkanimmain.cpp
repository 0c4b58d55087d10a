// mkanim: animation files, containers and skeletons for the game and its tests.
//   mkanim build DESC.txt -o OUT              description -> animation file
//   mkanim dump IN                            animation file -> text (stdout)
//   mkanim big --old|--new [--cam N] FILE... -o OUT
//                                             animation files -> container
//   mkanim skel DESC.txt -o OUT               description -> skeleton
// The text formats are described in README.md beside this file.
#include "mkanim.h"
#include "toolfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Turns a command line into calls of the mkanim library and sends the result to a file or to
// stdout. main picks a handler by the first argument; the handler reads its input whole and
// converts it in memory. The output file is opened last, so a failed parse or build leaves an
// existing one as it was. Library calls report failure by returning false with a reason in why,
// which Fail prints to stderr and turns into exit status 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mkanim: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: mkanim build DESC.txt -o OUT | mkanim dump IN |\n"
                "       mkanim big --old|--new [--cam BYTES] FILE... -o OUT | mkanim skel DESC.txt -o OUT");
}

int Write(const std::string& path, const mkanim::Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // A failed open leaves the stream in a failed state and this write then does nothing, so the
    // one test below also reports a path that cannot be opened.
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) return Fail(path + ": cannot write");
    return 0;
}

int Build(int argc, char** argv, bool skel) {
    if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return Usage();
    std::string text, why;
    if (!toolfile::Read(argv[2], &text, &why)) return Fail(why);
    mkanim::Bytes out;
    if (skel) {
        mkanim::Skel s;
        if (!mkanim::ParseSkel(text, &s, &why)) return Fail(std::string(argv[2]) + ": " + why);
        if (!mkanim::BuildSkel(s, &out, &why)) return Fail(why);
    } else {
        mkanim::File f;
        if (!mkanim::Parse(text, &f, &why)) return Fail(std::string(argv[2]) + ": " + why);
        if (!mkanim::Build(f, &out, &why)) return Fail(why);
    }
    return Write(argv[4], out);
}

int Dump(int argc, char** argv) {
    if (argc != 3) return Usage();
    mkanim::Bytes in;
    std::string why, out;
    if (!toolfile::Read(argv[2], &in, &why)) return Fail(why);
    if (!mkanim::Dump(in, &out, &why)) return Fail(std::string(argv[2]) + ": " + why);
    std::fputs(out.c_str(), stdout);
    return 0;
}

int Big(int argc, char** argv) {
    int mode = -1;
    long cam = 0;
    std::string outPath;
    std::vector<mkanim::Bytes> files;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--old" || a == "--new") {
            // Becomes 0 for --old and 1 for --new; -1 stays when neither was given. The last one
            // on the command line wins.
            mode = a == "--new";
        } else if (a == "--cam" || a == "-o") {
            if (i + 1 >= argc) return Usage();
            if (a == "-o") {
                outPath = argv[++i];
            } else {
                char* end = nullptr;
                // Base 0 also takes hex and octal: 0x100 is 256, 010 is 8. The range check keeps
                // the later cast to u32 from losing anything.
                cam = std::strtol(argv[++i], &end, 0);
                if (*end || cam < 0 || cam > 0x100000) return Fail("--cam takes 0 to 1048576 bytes");
            }
        } else {
            mkanim::Bytes b;
            std::string why;
            // Inputs are read as they are met, so the container holds them in command-line order.
            if (!toolfile::Read(a, &b, &why)) return Fail(why);
            files.push_back(std::move(b));
        }
    }
    // Checked after the loop because options and files may come in any order.
    if (mode < 0 || outPath.empty() || files.empty()) return Usage();
    mkanim::Bytes out;
    std::string why;
    if (!mkanim::BuildBig(mode == 1, files, u32(cam), &out, &why)) return Fail(why);
    return Write(outPath, out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "build") return Build(argc, argv, false);
    if (cmd == "skel") return Build(argc, argv, true);
    if (cmd == "dump") return Dump(argc, argv);
    if (cmd == "big") return Big(argc, argv);
    return Usage();
}
