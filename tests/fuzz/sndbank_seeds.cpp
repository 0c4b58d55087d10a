// Writes seed banks for sndbank_fuzz: every fixture description, built.
#include "sndbanklib.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sndbank_fuzz_seeds OUTDIR\n");
        return 1;
    }
    DIR* dir = opendir(SND_FIXTURES_DIR);
    if (!dir) return 1;
    int written = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length test comes first because `size() - 4` would wrap for a shorter name. It also
        // drops a bare ".txt", which would leave an empty stem; "a.txt" is the shortest name
        // accepted.
        if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
        std::ifstream in(std::string(SND_FIXTURES_DIR) + "/" + name);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::vector<u8> bank;
        std::string err;
        // One description that fails to build ends the whole run with status 1, leaving the seeds
        // already written in place.
        if (!SndBankBuild(text, SND_FIXTURES_DIR, &bank, &err)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), err.c_str());
            return 1;
        }
        // "a.txt" becomes "a.bnk". The output directory must already exist, since opening a file
        // stream does not create it.
        std::ofstream out(std::string(argv[1]) + "/" + name.substr(0, name.size() - 4) + ".bnk",
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
        if (!out) return 1;
        written++;
    }
    closedir(dir);
    std::printf("%d seeds\n", written);
    return 0;
}
