// mktex: texture resources for the game and its tests.
//   mktex mmap DESC.txt -o OUT          description -> "MMAP"/"CMMP" resource
//   mktex raw1 -f FORMAT [-p PALFORMAT] FRAME.png... -o OUT
//                                        PNG frames -> "RAW1" image
//   mktex dump IN                        resource or image -> text (stdout)
// The text format is described in README.md beside this file.
#include "mktex.h"
#include "toolfile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "mktex: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail(
        "usage: mktex mmap DESC.txt -o OUT | mktex raw1 -f FORMAT [-p PALFORMAT] FRAME.png... -o OUT |\n"
        "       mktex dump IN");
}

int Write(const std::string& path, const mktex::Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) return Fail(path + ": cannot write");
    return 0;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int Mmap(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return Usage();
    std::string text, why;
    if (!toolfile::Read(argv[2], &text, &why)) return Fail(why);
    mktex::Resource r;
    mktex::Bytes out;
    if (!mktex::Parse(text, Folder(argv[2]), &r, &why)) return Fail(std::string(argv[2]) + ": " + why);
    if (!mktex::Build(r, &out, &why)) return Fail(why);
    return Write(argv[4], out);
}

int Raw1(int argc, char** argv) {
    mktex::Raw1 r;
    std::string out;
    std::vector<std::string> frames;
    bool haveFormat = false;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "-f" || a == "-p" || a == "-o") && i + 1 >= argc) return Usage();
        if (a == "-f") {
            if (!mktex::FormatByName(argv[++i], &r.format))
                return Fail(std::string("unknown format ") + argv[i]);
            haveFormat = true;
        } else if (a == "-p") {
            if (!mktex::PalFormatByName(argv[++i], &r.palFormat) || r.palFormat == 3)
                return Fail(std::string("unknown palette format ") + argv[i]);
        } else if (a == "-o") {
            out = argv[++i];
        } else {
            frames.push_back(a);
        }
    }
    if (!haveFormat || out.empty() || frames.empty()) return Usage();
    if (frames.size() > 0xFFFF) return Fail("too many frames");
    const bool indexed = r.format == 8 || r.format == 9 || r.format == 10 || r.format == 11;
    const bool withPalette = r.palFormat != 3;
    if (withPalette != indexed) return Fail("colour-index formats take a palette format (-p), others none");
    for (const std::string& path : frames) {
        std::vector<u32> px, pal;
        u32 w, h;
        std::string why;
        if (!mktex::LoadPng(path, indexed, &px, &w, &h, &pal, &why)) return Fail(why);
        if (w > 0xFFFF || h > 0xFFFF) return Fail(path + ": image too large");
        if (r.frames.empty()) {
            r.width = u16(w);
            r.height = u16(h);
        } else if (w != r.width || h != r.height) {
            return Fail(path + ": frames differ in size");
        }
        mktex::Frame f;
        if (!mktex::EncodeTexels(r.format, px, w, h, 1, &f.texels, &why)) return Fail(path + ": " + why);
        if (withPalette) f.palette = mktex::EncodePalette(r.palFormat, pal, r.format == 8 ? 16 : 256);
        r.frames.push_back(f);
    }
    return Write(out, mktex::BuildRaw1(r));
}

int Dump(int argc, char** argv) {
    if (argc != 3) return Usage();
    mktex::Bytes data;
    std::string why;
    if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
    if (data.size() >= 4 && std::memcmp(data.data(), "RAW1", 4) == 0) {
        mktex::Raw1 r;
        if (!mktex::ReadRaw1(data, &r, &why)) return Fail(std::string(argv[2]) + ": " + why);
        std::fputs(mktex::DescribeRaw1(r).c_str(), stdout);
        return 0;
    }
    mktex::Resource r;
    if (!mktex::Read(data, &r, &why)) return Fail(std::string(argv[2]) + ": " + why);
    std::fputs(mktex::Describe(r).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "mmap") return Mmap(argc, argv);
    if (cmd == "raw1") return Raw1(argc, argv);
    if (cmd == "dump") return Dump(argc, argv);
    return Usage();
}
