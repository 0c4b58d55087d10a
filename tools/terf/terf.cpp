// terf: resource files on the host.
//   terf pack OUT [-a ALIGN] [-m CODEC] [--hash HSH1|HSH2] FILE...
//   terf list IN
//   terf x IN INDEX OUT
//   terf verify IN
#include "terflib.h"

#include "GCmp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Gives exit status 1, which a script can tell from the 2 that Usage returns.
int Fail(const std::string& message) {
    std::fprintf(stderr, "terf: %s\n", message.c_str());
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: terf pack OUT [-a ALIGN] [-m NONE|RLE1|HUFF|LZM1|LZH1] [--hash HSH1|HSH2] FILE...\n"
                 "       terf list IN\n"
                 "       terf x IN INDEX OUT\n"
                 "       terf verify IN\n");
    return 2;
}

// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The whole string
// must be used and the value must fit 32 bits; on failure *out keeps its old value.
bool ParseU32(const char* s, u32* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 0);
    if (!*s || *end || v > 0xFFFFFFFFul) return false;
    *out = u32(v);
    return true;
}

// Arguments are taken in order, so -m affects only the files after it and one output can mix
// codecs. -a and --hash are first used by Build at the end, so they hold for the whole output
// wherever they stand, and the last one given wins.
int Pack(int argc, char** argv) {
    terf::PackOptions options;
    u32 codec = GCMP_NONE;
    std::vector<terf::Entry> entries;
    std::string error;
    for (int i = 3; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-a" && i + 1 < argc) {
            if (!ParseU32(argv[++i], &options.align)) return Usage();
        } else if (arg == "-m" && i + 1 < argc) {
            // Kept signed until the test, because -1 marks a name that was not found.
            const int id = terf::CodecByName(argv[++i]);
            if (id < 0) return Fail(std::string("unknown codec ") + argv[i]);
            codec = u32(id);
        } else if (arg == "--hash" && i + 1 < argc) {
            const std::string h = argv[++i];
            if (h != "HSH1" && h != "HSH2") return Usage();
            options.hash = h == "HSH1" ? RES_HASHTYPE_HSH1 : RES_HASHTYPE_HSH2;
        } else {
            terf::Bytes data;
            if (!terf::ReadFile(arg, &data, &error)) return Fail(error);
            terf::Entry e;
            // Only the last part of the path is kept as the resource's name, which is what Build
            // hashes; the directories are lost.
            const std::string name = std::filesystem::path(arg).filename().string();
            if (!terf::MakeEntry(name, data, codec, &e, &error)) return Fail(error);
            // Data the codec does not shrink is kept as it is: smaller, and
            // loaded without a decoding pass.
            if (codec != GCMP_NONE && e.stored.size() >= data.size() &&
                !terf::MakeEntry(name, data, GCMP_NONE, &e, &error))
                return Fail(error);
            entries.push_back(std::move(e));
        }
    }
    terf::Bytes out;
    if (!terf::Build(entries, options, &out, &error)) return Fail(error);
    // Writing waits until Build has succeeded, so an error before this point leaves an existing
    // OUT as it was.
    if (!terf::WriteFile(argv[2], out)) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}

int List(const char* path) {
    terf::Bytes file;
    terf::Listing listing;
    std::string error;
    if (!terf::ReadFile(path, &file, &error)) return Fail(error);
    if (!terf::List(file, &listing, &error)) return Fail(error);
    std::printf("%zu resources, align %u", listing.entries.size(), listing.align);
    if (listing.hashType == RES_HASHTYPE_HSH1) std::printf(", HSH1 multiplier %u", listing.multiplier);
    if (listing.hashType == RES_HASHTYPE_HSH2) std::printf(", HSH2");
    std::printf("\n%6s %10s %10s %6s %10s\n", "index", "stored", "size", "codec", "hash");
    for (size_t i = 0; i < listing.entries.size(); i++) {
        const terf::EntryInfo& e = listing.entries[i];
        std::printf("%6zu %10u %10u %6s ", i, e.stored, e.size, terf::CodecName(e.codec).c_str());
        // A dash marks a file without a hash chunk, since a printed 0 could be taken for a real
        // hash.
        if (listing.hashType == RES_HASHTYPE_NONE)
            std::printf("%10s\n", "-");
        else
            std::printf("0x%08X\n", e.hash);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string verb = argv[1];
    if (verb == "pack" && argc >= 3) return Pack(argc, argv);
    if (verb == "list" && argc == 3) return List(argv[2]);
    if (verb == "x" && argc == 5) {
        terf::Bytes file, out;
        u32 index;
        std::string error;
        // A malformed index is a usage error, while a well-formed one past the last resource is
        // left for Extract to report.
        if (!ParseU32(argv[3], &index)) return Usage();
        if (!terf::ReadFile(argv[2], &file, &error)) return Fail(error);
        if (!terf::Extract(file, index, &out, &error)) return Fail(error);
        if (!terf::WriteFile(argv[4], out)) return Fail(std::string("cannot write ") + argv[4]);
        return 0;
    }
    if (verb == "verify" && argc == 3) {
        std::string report;
        // Verify gets the path and not the bytes, because it also opens the file through the
        // engine. Its report can hold several problems, one a line.
        if (!terf::Verify(argv[2], &report)) return Fail(report);
        std::printf("%s: ok\n", argv[2]);
        return 0;
    }
    return Usage();
}
