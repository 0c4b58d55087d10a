// kyt_fuzz_seeds OUTDIR FIXTURE.kasm...: the movie loader's seed corpus, one
// joined image and constant file per fixture.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kytasm.h"

// Each fixture is read whole, assembled, joined and written before the next is opened. The first
// failure ends the run with 1, and seeds already written stay.
int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: kyt_fuzz_seeds OUTDIR FIXTURE.kasm...\n");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            fprintf(stderr, "kyt_fuzz_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        kytasm::Movie m;
        std::string err;
        if (!kytasm::Assemble(ss.str(), &m, &err)) {
            fprintf(stderr, "kyt_fuzz_seeds: %s: %s\n", argv[i], err.c_str());
            return 1;
        }
        std::vector<u8> b = kytasm::Join(m);
        // The file takes the name inside the movie, not the fixture's, so two fixtures naming the
        // same movie would leave one seed.
        std::ofstream out(std::string(argv[1]) + "/" + m.name + ".bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        // Covers a file that could not be opened as well as a failed write.
        if (!out) {
            fprintf(stderr, "kyt_fuzz_seeds: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
