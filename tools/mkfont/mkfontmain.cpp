// mkfont: font resources for the game and its tests.
//   mkfont build DESC.txt -o OUT      description -> font resource
//   mkfont dump IN                    font resource -> description (stdout)
//   mkfont raster FONT.ttf --px N --codes LIST --sheet WxH --descent D [--flags F] -o OUT
//                                     renders the codes with FreeType into a font resource
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mkfont.h"
#include "toolfile.h"

namespace {

// Returns 1 so main can hand the failure straight back as its exit status. The message goes to
// stderr, which keeps the stdout of dump to the description alone.
int Fail(const std::string& m) {
    std::fprintf(stderr, "mkfont: %s\n", m.c_str());
    return 1;
}

int Usage() {
    return Fail(
        "usage: mkfont build DESC.txt -o OUT | mkfont dump IN |\n"
        "       mkfont raster FONT.ttf --px N --codes LIST --sheet WxH --descent D [--flags F] -o OUT");
}

// The stream is tested once, after the write: a failed open leaves it in a failed state too, so
// both cases end in the same message.
int Write(const std::string& path, const mkfont::Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) return Fail(path + ": cannot write");
    return 0;
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. strtoull would
// negate "-1" into a huge unsigned value, hence the test for a minus sign; a number too large for
// it saturates and then fails against hi. *out is written only on success.
bool U32(const std::string& s, u32 lo, u32 hi, u32* out) {
    char* e = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &e, 0);
    if (s.empty() || *e || s[0] == '-' || v < lo || v > hi) return false;
    *out = u32(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    // dump is settled before the option loop because it takes exactly one file and no options.
    if (cmd == "dump") {
        if (argc != 3) return Usage();
        std::string why;
        mkfont::Bytes data;
        if (!toolfile::Read(argv[2], &data, &why)) return Fail(why);
        mkfont::Font f;
        if (!mkfont::Decode(data.data(), data.size(), &f, &why))
            return Fail(std::string(argv[2]) + ": " + why);
        std::fputs(mkfont::Dump(f).c_str(), stdout);
        return 0;
    }
    std::string out;
    std::string input;
    mkfont::RasterParams rp;
    bool haveCodes = false, haveSheet = false, haveDescent = false, havePx = false;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument and moves the loop's own i past it, so the value is not read
        // again as an option. It is taken whatever it looks like: after "-o", even "--px" becomes
        // the output name.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-o") {
            if (!value(&out)) return Usage();
        } else if (cmd == "raster" && a == "--px") {
            if (!value(&v) || !U32(v, 4, 128, &rp.px)) return Fail("--px needs a size of 4 to 128");
            havePx = true;
        } else if (cmd == "raster" && a == "--codes") {
            std::string why;
            if (!value(&v) || !mkfont::ParseCodes(v, &rp.codes, &why)) return Fail("--codes: " + why);
            haveCodes = true;
        } else if (cmd == "raster" && a == "--sheet") {
            // A missing value and a value without an x both end up as npos, which stops the
            // condition before substr. "112x192" splits at 3; since the first x splits, sizes
            // cannot be given in hex.
            size_t x = value(&v) ? v.find('x') : std::string::npos;
            if (x == std::string::npos || !U32(v.substr(0, x), 1, 1024, &rp.sheetWidth) ||
                !U32(v.substr(x + 1), 1, 1024, &rp.sheetHeight))
                return Fail("--sheet needs WxH, 1 to 1024 each");
            haveSheet = true;
        } else if (cmd == "raster" && a == "--descent") {
            if (!value(&v) || !U32(v, 0, 255, &rp.descent)) return Fail("--descent needs 0 to 255");
            haveDescent = true;
        } else if (cmd == "raster" && a == "--flags") {
            if (!value(&v) || !U32(v, 0, 0xFFFFFFFFu, &rp.flags))
                return Fail("--flags needs a 32-bit number");
        } else if (input.empty() && a[0] != '-') {
            // The first bare word is the input. A second one falls through to the usage message,
            // as does a raster option given to build.
            input = a;
        } else {
            return Usage();
        }
    }
    if (input.empty() || out.empty()) return Usage();
    std::string why;
    mkfont::Font f;
    if (cmd == "build") {
        std::string text;
        if (!toolfile::Read(input, &text, &why)) return Fail(why);
        if (!mkfont::Parse(text, &f, &why)) return Fail(input + ": " + why);
    } else if (cmd == "raster") {
        // RasterParams has defaults for these four, but the command insists on each being given;
        // only the flags may stay at their default.
        if (!havePx || !haveCodes || !haveSheet || !haveDescent) return Usage();
        // The bytes read here are dropped. The read reports an unreadable file with its own reason
        // before Raster is given the path.
        std::string probe;
        if (!toolfile::Read(input, &probe, &why)) return Fail(why);
        rp.fontPath = input;
        if (!mkfont::Raster(rp, &f, &why)) return Fail(why);
    } else {
        return Usage();
    }
    // The output is opened only after encoding succeeds, so a bad description or font leaves an
    // existing OUT untouched.
    mkfont::Bytes bytes;
    if (!mkfont::Encode(f, &bytes, &why)) return Fail(why);
    return Write(out, bytes);
}
