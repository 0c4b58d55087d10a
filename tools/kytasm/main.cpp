// kytasm IN.kasm -o OUTDIR: writes OUTDIR/NAME.image, NAME.const, NAME.assets
// and NAME.res (the movie resource file).
// kytasm dump IMAGE CONST | kytasm dump NAME.res: prints the text form of a movie.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "kytres.h"

namespace {

// Returns the exit status as well as printing, so main can end with "return Usage()".
int Usage() {
    fprintf(stderr,
            "usage: kytasm IN.kasm -o OUTDIR\n       kytasm dump IMAGE CONST\n       kytasm dump NAME.res\n");
    return 1;
}

// Prints its own message, so a caller just passes the failure on. Folders, pipes and devices are
// refused here because Read takes the size from the end position, which needs a regular file.
bool IsFile(const char* sz) {
    struct stat st;
    if (stat(sz, &st) == 0 && S_ISREG(st.st_mode)) return true;
    fprintf(stderr, "kytasm: %s is not a readable file\n", sz);
    return false;
}

// Files beyond what an image can hold are refused before reading.
constexpr long kMaxFile = 64L << 20;

// Opens at the end so that tellg gives the size. A failed open gives -1 and is caught by the same
// test as an oversized file, before p is resized. An empty file succeeds with an empty vector.
bool Read(const char* sz, std::vector<u8>* p) {
    if (!IsFile(sz)) return false;
    std::ifstream in(sz, std::ios::binary | std::ios::ate);
    long n = long(in.tellg());
    if (!in || n < 0 || n > kMaxFile) {
        fprintf(stderr, "kytasm: %s cannot be read or is larger than 64 MB\n", sz);
        return false;
    }
    p->resize(size_t(n));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(p->data()), n);
    if (!in) {
        fprintf(stderr, "kytasm: cannot read %s\n", sz);
        return false;
    }
    return true;
}

bool Write(const std::string& path, const std::vector<u8>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

// "out/intro.v2.res" gives "intro.v2": the folder and the last extension go. A name whose one dot
// comes first, such as ".res", is kept whole rather than becoming empty.
std::string BaseName(const std::string& path) {
    size_t s = path.find_last_of('/');
    std::string n = s == std::string::npos ? path : path.substr(s + 1);
    size_t d = n.find_last_of('.');
    return d == std::string::npos || d == 0 ? n : n.substr(0, d);
}

} // namespace

// The form is chosen by argument count and the word "dump". Dumping two files and assembling both
// have argc 4, so the dump test must come first.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "dump") {
        std::vector<u8> image, constants;
        if (!Read(argv[2], &image) || !Read(argv[3], &constants)) return 1;
        std::string text, err;
        if (!kytasm::Dump(image, constants, BaseName(argv[2]), &text, &err)) {
            fprintf(stderr, "kytasm: %s: %s\n", argv[2], err.c_str());
            return 1;
        }
        fputs(text.c_str(), stdout);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "dump") {
        std::vector<u8> res;
        if (!Read(argv[2], &res)) return 1;
        std::string text, err;
        if (!kytasm::DumpRes(res, BaseName(argv[2]), &text, &err)) {
            fprintf(stderr, "kytasm: %s: %s\n", argv[2], err.c_str());
            return 1;
        }
        fputs(text.c_str(), stdout);
        return 0;
    }
    if (argc != 4 || std::string(argv[2]) != "-o") return Usage();
    std::vector<u8> src;
    if (!Read(argv[1], &src)) return 1;
    struct stat st;
    // The output folder is checked before assembling, so a mistyped path is reported without doing
    // the work.
    if (stat(argv[3], &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kytasm: %s is not a folder\n", argv[3]);
        return 1;
    }
    kytasm::Movie m;
    std::string err;
    std::string in = argv[1];
    size_t slash = in.find_last_of('/');
    // Relative paths are taken from the source's folder, not the current one: "movies/a.kasm"
    // gives "movies" and "a.kasm" gives ".".
    if (!kytasm::Assemble(std::string(src.begin(), src.end()), &m, &err,
                          slash == std::string::npos ? "." : in.substr(0, slash))) {
        fprintf(stderr, "kytasm: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    std::vector<u8> res;
    // BuildAssets must run first because it fills in the asset data that BuildRes packs; the ||
    // also stops BuildRes from running after a failure.
    if (!kytasm::BuildAssets(&m, slash == std::string::npos ? "." : in.substr(0, slash), &err) ||
        !kytasm::BuildRes(m, &res, &err)) {
        fprintf(stderr, "kytasm: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    // The output name comes from the assembled movie, not from the input file's name.
    std::string base = std::string(argv[3]) + "/" + m.name;
    if (!Write(base + ".image", m.image) || !Write(base + ".const", m.constants) ||
        !Write(base + ".assets", m.assets) || !Write(base + ".res", res)) {
        fprintf(stderr, "kytasm: cannot write %s.*\n", base.c_str());
        return 1;
    }
    return 0;
}
