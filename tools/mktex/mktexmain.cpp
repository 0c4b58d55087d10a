// mktex: texture resources for the game and its tests.
//   mktex mmap DESC.txt -o OUT          description -> "MMAP"/"CMMP" resource
//   mktex raw1 -f FORMAT [-p PALFORMAT] FRAME.png... -o OUT
//                                        PNG frames -> "RAW1" image
//   mktex animtex -n NAME -r ROWS -c COLS -f FRAMES [--animated] IMAGE.raw1 -o OUT
//                                        animated-texture description with its image
//   mktex dump IN                        resource or image -> text (stdout)
// The text format is described in README.md beside this file.
#include "mktex.h"
#include "toolfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Turns a command line into one of four jobs: building a texture resource, building an image from
// PNG frames, wrapping an image in an animated-texture record, or printing a file as text. main
// picks the job by the first argument, and each job checks its arguments before it reads a file.
// The jobs then pass bytes through the mktex functions and hand the result to Write, so the output
// file is opened only once all earlier steps have succeeded. A job that fails returns through
// Fail, which prints the reason to stderr and gives exit code 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mktex: %s\n", message.c_str());
    return 1;
}

int Usage() {
    return Fail(
        "usage: mktex mmap DESC.txt -o OUT | mktex raw1 -f FORMAT [-p PALFORMAT] FRAME.png... -o OUT |\n"
        "       mktex animtex -n NAME -r ROWS -c COLS -f FRAMES [--animated] IMAGE.raw1 -o OUT |\n"
        "       mktex dump IN");
}

// A failed open leaves the stream in a failed state, so the test after the write reports it too.
// The return value serves as the program's exit code.
int Write(const std::string& path, const mktex::Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) return Fail(path + ": cannot write");
    return 0;
}

// "art/desc.txt" gives "art"; a name with no slash gives an empty string, which Mmap passes to
// Parse as the folder for PNG paths.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int Mmap(int argc, char** argv) {
    // The layout is fixed: argv[2] is the description, argv[3] must be -o and argv[4] is the
    // output, which makes five words with the program and the command.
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
        // An option in last place has no value, so this test has to come before the argv[++i]
        // reads below.
        if ((a == "-f" || a == "-p" || a == "-o") && i + 1 >= argc) return Usage();
        if (a == "-f") {
            if (!mktex::FormatByName(argv[++i], &r.format))
                return Fail(std::string("unknown format ") + argv[i]);
            haveFormat = true;
        } else if (a == "-p") {
            // 3 is the default in Raw1 and means no palette here, so it is refused as a choice.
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
    // The two flags have to agree: a colour-index format without -p fails here, and so does -p
    // with any other format.
    if (withPalette != indexed) return Fail("colour-index formats take a palette format (-p), others none");
    for (const std::string& path : frames) {
        std::vector<u32> px, pal;
        u32 w, h;
        std::string why;
        if (!mktex::LoadPng(path, indexed, &px, &w, &h, &pal, &why)) return Fail(why);
        if (w > 0xFFFF || h > 0xFFFF) return Fail(path + ": image too large");
        // The first frame sets the size that the others must match. The 0xFFFF test before it
        // keeps the u16 casts exact.
        if (r.frames.empty()) {
            r.width = u16(w);
            r.height = u16(h);
        } else if (w != r.width || h != r.height) {
            return Fail(path + ": frames differ in size");
        }
        mktex::Frame f;
        if (!mktex::EncodeTexels(r.format, px, w, h, 1, &f.texels, &why)) return Fail(path + ": " + why);
        // Format 8 takes 16 palette entries and the other colour-index formats 256, whatever
        // number of colours the PNG has.
        if (withPalette) f.palette = mktex::EncodePalette(r.palFormat, pal, r.format == 8 ? 16 : 256);
        r.frames.push_back(f);
    }
    return Write(out, mktex::BuildRaw1(r));
}

// A count of 1 to 65535, or false.
bool Count(const char* s, u16* out) {
    char* end = nullptr;
    // strtoul reports overflow through errno but never clears it, so it is set to 0 first. "12x"
    // then fails on *end, "0" on v and "70000" on the upper limit.
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (!*s || *end || errno || v == 0 || v > 0xFFFF || *s == '-') return false;
    *out = u16(v);
    return true;
}

int AnimTex(int argc, char** argv) {
    mktex::AnimTex a;
    std::string image, out;
    bool haveRows = false, haveCols = false, haveFrames = false;
    for (int i = 2; i < argc; i++) {
        const std::string s = argv[i];
        if ((s == "-n" || s == "-r" || s == "-c" || s == "-f" || s == "-o") && i + 1 >= argc) return Usage();
        if (s == "-n") {
            a.name = argv[++i];
        } else if (s == "-r" || s == "-c" || s == "-f") {
            u16* field = s == "-r" ? &a.rows : s == "-c" ? &a.cols : &a.frames;
            if (!Count(argv[++i], field)) return Fail(std::string("bad count ") + argv[i] + " for " + s);
            (s == "-r" ? haveRows : s == "-c" ? haveCols : haveFrames) = true;
        } else if (s == "--animated") {
            a.animated = true;
        } else if (s == "-o") {
            out = argv[++i];
        } else if (image.empty() && s.size() && s[0] != '-') {
            // Only one bare word is taken as the image; a second one, or an unknown option, ends
            // in Usage.
            image = s;
        } else {
            return Usage();
        }
    }
    if (a.name.empty() || !haveRows || !haveCols || !haveFrames || image.empty() || out.empty())
        return Usage();
    std::string why;
    if (!toolfile::Read(image, &a.image, &why)) return Fail(why);
    mktex::Raw1 raw;
    // This only checks that the image reads as "RAW1". raw is not used again: BuildAnimTex gets
    // the file's bytes as they were read.
    if (!mktex::ReadRaw1(a.image, &raw, &why)) return Fail(image + ": " + why);
    mktex::Bytes data;
    if (!mktex::BuildAnimTex(a, &data, &why)) return Fail(why);
    return Write(out, data);
}

int Dump(int argc, char** argv) {
    if (argc != 3) return Usage();
    mktex::Bytes data;
    std::string why;
    if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
    // The first four bytes choose the reader. The size test comes first because memcmp would read
    // past the end of a shorter file.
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
    if (cmd == "animtex") return AnimTex(argc, argv);
    if (cmd == "dump") return Dump(argc, argv);
    return Usage();
}
