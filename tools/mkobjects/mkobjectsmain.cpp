// mkobjects: the game's object files.
//   mkobjects build DESC.txt -o OUT    description -> object file
//   mkobjects dump IN                  object file -> description (stdout)
// The text format is described in README.md beside this file.
#include "mkobjects.h"
#include "terflib.h"
#include "toolfile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Returns the exit status itself, so a caller can report and leave in one statement; main hands it
// on unchanged.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mkobjects: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: mkobjects build DESC.txt -o OUT | mkobjects dump IN");
}

int Build(int argc, char** argv) {
    // The order is fixed: the description is argv[2], "-o" argv[3] and the output argv[4], which
    // makes five with the program and command names.
    if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return Usage();
    std::string text, why;
    if (!toolfile::Read(argv[2], &text, &why)) return Fail(why);
    if (!terf::HostHeaps()) return Fail("cannot start the heaps");
    mkobjects::Bytes out;
    // Relative paths inside the description are resolved against its own folder, not the working
    // directory: for "tracks/a.txt" the base is "tracks".
    const std::string base = std::filesystem::path(argv[2]).parent_path().string();
    if (!mkobjects::Build(text, base, &out, &why)) return Fail(std::string(argv[2]) + ": " + why);
    // Reached only when the whole file has been built in memory, so a bad description leaves an
    // existing output as it was.
    if (!terf::WriteFile(argv[4], out)) return Fail(std::string(argv[4]) + ": cannot write");
    return 0;
}

int Dump(int argc, char** argv) {
    if (argc != 3) return Usage();
    mkobjects::Bytes data;
    std::string why, text;
    if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
    if (!terf::HostHeaps()) return Fail("cannot start the heaps");
    if (!mkobjects::Dump(data, &text, &why)) return Fail(std::string(argv[2]) + ": " + why);
    std::fputs(text.c_str(), stdout);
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
