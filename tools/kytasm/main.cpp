// kytasm IN.kasm -o OUTDIR: writes OUTDIR/NAME.image, NAME.const, NAME.assets.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "kytasm.h"

namespace {

int Usage() {
    fprintf(stderr, "usage: kytasm IN.kasm -o OUTDIR\n");
    return 1;
}

bool Write(const std::string& path, const std::vector<u8>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "-o") return Usage();
    struct stat st;
    if (stat(argv[1], &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "kytasm: %s is not a readable file\n", argv[1]);
        return 1;
    }
    if (stat(argv[3], &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kytasm: %s is not a folder\n", argv[3]);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    kytasm::Movie m;
    std::string err;
    if (!kytasm::Assemble(ss.str(), &m, &err)) {
        fprintf(stderr, "kytasm: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    std::string base = std::string(argv[3]) + "/" + m.name;
    if (!Write(base + ".image", m.image) || !Write(base + ".const", m.constants) ||
        !Write(base + ".assets", m.assets)) {
        fprintf(stderr, "kytasm: cannot write %s.*\n", base.c_str());
        return 1;
    }
    return 0;
}
