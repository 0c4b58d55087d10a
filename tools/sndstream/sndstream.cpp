// sndstream: builds sound stream files from a text description and dumps
// them back to text that builds the same bytes.
#include "sndstreamlib.h"
#include "toolfile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Command-line front end that reads one input, converts it with the stream library and writes the
// result. main opens the output only after the conversion has succeeded, so a bad description
// leaves an existing file alone. Usage and Fail return 1, which main passes on as the exit code.
int Usage() {
    std::fprintf(stderr, "usage: sndstream build DESC.txt -o OUT\n       sndstream dump IN [-o OUT.txt]\n");
    return 1;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "sndstream: %s\n", why.c_str());
    return 1;
}

// The result of fclose counts too, because buffered data may only reach the disk, or fail to, at
// that point.
bool Write(const std::string& path, const void* data, size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// Build resolves relative sample files against this: a/b.txt gives "a", b.txt gives ".".
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string verb = argv[1], in = argv[2], out;
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else
            return Usage();
    }
    std::string why;
    if (verb == "build") {
        // A built stream is binary and needs a named file, whereas a dump may go to stdout.
        if (out.empty()) return Usage();
        std::string text;
        if (!toolfile::Read(in, &text, &why)) return Fail(why);
        std::vector<u8> bytes;
        if (!sndstream::Build(text, Folder(in), &bytes, &why)) return Fail(in + ": " + why);
        if (!Write(out, bytes.data(), bytes.size())) return Fail("cannot write " + out);
        return 0;
    }
    if (verb == "dump") {
        std::vector<u8> bytes;
        if (!toolfile::Read(in, &bytes, &why)) return Fail(why);
        std::string text;
        if (!sndstream::Dump(bytes, &text, &why)) return Fail(in + ": " + why);
        if (out.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        if (!Write(out, text.data(), text.size())) return Fail("cannot write " + out);
        return 0;
    }
    return Usage();
}
