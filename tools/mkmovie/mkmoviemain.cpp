// mkmovie: movie files for the game and its tests.
//   mkmovie build DESC.txt -o OUT   description -> movie file
//   mkmovie dump IN                 movie file -> description (stdout)
#include <cstdio>
#include <fstream>
#include <string>

#include "mkmovie.h"
#include "toolfile.h"

namespace {

// Command line front end for movie files: dump turns a file into description text on stdout, and
// build turns a description into a file. Both load the whole input into memory and pass through a
// chunk list. A failing step leaves its reason in a string, which goes to stderr and makes the
// exit status 1.
int Fail(const std::string& m) {
    std::fprintf(stderr, "mkmovie: %s\n", m.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: mkmovie build DESC.txt -o OUT | mkmovie dump IN");
}

// Gives Parse the folder that PNG paths are resolved against: "a/b.txt" yields "a", a bare "b.txt"
// yields ".".
std::string Folder(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? "." : path.substr(0, s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string cmd = argv[1], why;
    if (cmd == "dump" && argc == 3) {
        mkmovie::Bytes data;
        if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
        std::vector<mkmovie::Chunk> chunks;
        if (!mkmovie::Read(data.data(), data.size(), &chunks, &why))
            return Fail(std::string(argv[2]) + ": " + why);
        std::fputs(mkmovie::Dump(chunks).c_str(), stdout);
        return 0;
    }
    if (cmd != "build" || argc != 5 || std::string(argv[3]) != "-o") return Usage();
    std::string text;
    if (!toolfile::Read(argv[2], &text, &why)) return Fail(why);
    std::vector<mkmovie::Chunk> chunks;
    if (!mkmovie::Parse(text, Folder(argv[2]), &chunks, &why)) return Fail(std::string(argv[2]) + ": " + why);
    mkmovie::Bytes out = mkmovie::Write(chunks);
    // Opened only after parsing has succeeded, because trunc would otherwise empty an existing
    // file for a bad description.
    std::ofstream f(argv[4], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Covers a failed open too, since writing to an unopened stream leaves it failed.
    if (!f) return Fail(std::string(argv[4]) + ": cannot write");
    return 0;
}
