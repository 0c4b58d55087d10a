// mkmodel: model resources for the game and its tests.
//   mkmodel build DESC.txt -o OUT    description -> model resource
//   mkmodel dump IN                  model resource -> description (stdout)
//   mkmodel dome [--night] -o OUT    a gradient sky dome
// The text format is described in README.md beside this file.
#include "mkmodel.h"
#include "toolfile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Returns the exit status 1, so a command can report and leave in one statement. The message goes
// to stderr, which keeps stdout for the description that dump prints.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mkmodel: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: mkmodel build DESC.txt -o OUT | mkmodel dump IN | mkmodel dome [--night] -o OUT");
}

// The arguments sit at fixed places: DESC.txt is argv[2], "-o" must be argv[3] and OUT is argv[4].
int Build(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return Usage();
    std::string text, why;
    if (!toolfile::Read(argv[2], &text, &why)) return Fail(why);
    mkmodel::Model m;
    mkmodel::Bytes out;
    if (!mkmodel::Parse(text, &m, &why)) return Fail(std::string(argv[2]) + ": " + why);
    if (!mkmodel::Build(m, &out, &why)) return Fail(std::string(argv[2]) + ": " + why);
    // Opening with trunc empties an existing OUT, so it waits until Parse and Build have both
    // succeeded; a rejected description leaves the old file as it was.
    std::ofstream f(argv[4], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only at that point, such as on a full disk.
    f.close();
    if (!f) return Fail(std::string(argv[4]) + ": cannot write");
    return 0;
}

int Dump(int argc, char** argv) {
    if (argc != 3) return Usage();
    mkmodel::Bytes data;
    std::string why;
    if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
    mkmodel::Model m;
    if (!mkmodel::Read(data, &m, &why)) return Fail(std::string(argv[2]) + ": " + why);
    std::fputs(mkmodel::Describe(m).c_str(), stdout);
    return 0;
}

int Dome(int argc, char** argv) {
    // Only a count of 5 can carry --night. "dome -o OUT" has argc 4 and "dome --night -o OUT" has
    // 5; five arguments with another word in argv[2] leave night false, miss the expected 4 and
    // end in Usage.
    const bool night = argc == 5 && std::strcmp(argv[2], "--night") == 0;
    if (argc != (night ? 5 : 4) || std::strcmp(argv[argc - 2], "-o") != 0) return Usage();
    mkmodel::Model m;
    mkmodel::Bytes out;
    std::string why;
    if (!mkmodel::BuildDome(night, &m, &why) || !mkmodel::Build(m, &out, &why)) return Fail(why);
    std::ofstream f(argv[argc - 1], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    f.close();
    if (!f) return Fail(std::string(argv[argc - 1]) + ": cannot write");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "build") return Build(argc, argv);
    if (cmd == "dump") return Dump(argc, argv);
    if (cmd == "dome") return Dome(argc, argv);
    return Usage();
}
