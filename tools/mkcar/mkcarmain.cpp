// mkcar CAR.txt OUT.dat: the car entries of "cardata.dat" (the physics
// archive's entry 8 left empty) from a car description.
// mkcar CAR.txt --text LEVEL: the mkmodel text of one level of detail.
#include "mkcar.h"
#include "terflib.h"
#include "toolfile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns a car description into either the mkmodel text of one level on standard output or a packed
// archive on disk. Both paths read and parse the description first, and the argument count picks
// between them. On the archive path the entries of CarData go in order through terf::MakeEntry
// into one list, which terf::Build packs. A failed step prints a message and ends the run with
// exit code 1.
int Usage() {
    std::fprintf(stderr, "usage: mkcar CAR.txt OUT.dat\n       mkcar CAR.txt --text LEVEL\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return Usage();
    std::string text, why;
    if (!toolfile::Read(argv[1], &text, &why)) {
        std::fprintf(stderr, "mkcar: %s\n", why.c_str());
        return 1;
    }
    mkcar::CarDesc d;
    if (!mkcar::ParseCar(text, &d, &why)) {
        std::fprintf(stderr, "mkcar: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    if (argc == 4) {
        if (std::string(argv[2]) != "--text") return Usage();
        char* end = nullptr;
        const long level = std::strtol(argv[3], &end, 10);
        std::string out;
        // An empty argument or trailing characters such as "2x" are refused here. A number outside
        // 0-4 becomes -1 before the cast, because where long has 64 bits 4294967296 would
        // otherwise narrow to level 0.
        if (!*argv[3] || *end || !mkcar::LevelText(d, s32(level < 0 || level > 4 ? -1 : level), &out, &why)) {
            std::fprintf(stderr, "mkcar: level %s: not 0-4\n", argv[3]);
            return 1;
        }
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    std::vector<mkcar::Bytes> entries;
    if (!mkcar::CarData(d, &entries, &why)) {
        std::fprintf(stderr, "mkcar: %s\n", why.c_str());
        return 1;
    }
    // Entries keep their position, the empty one included, since the index is the id.
    std::vector<terf::Entry> list;
    for (size_t i = 0; i < entries.size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry("cardata" + std::to_string(i), entries[i], 0, &e, &why)) {
            std::fprintf(stderr, "mkcar: %s\n", why.c_str());
            return 1;
        }
        list.push_back(std::move(e));
    }
    mkcar::Bytes file;
    if (!terf::Build(list, terf::PackOptions{}, &file, &why)) {
        std::fprintf(stderr, "mkcar: %s\n", why.c_str());
        return 1;
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "mkcar: %s: cannot write\n", argv[2]);
        if (f) std::fclose(f);
        return 1;
    }
    return 0;
}
