// sndbank: build, dump and verify sound banks.
#include "snd.h"
#include "sndbanklib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

// Runs one of three commands on an input file that main has read whole into memory: build compiles
// a description into a bank, dump prints a bank as text, verify checks one. The helpers report
// failure by returning false with a reason in why, and main prints it to stderr and exits with 1,
// the same code as for wrong usage.
int Usage() {
    std::fprintf(stderr, "usage: sndbank build DESC.txt -o OUT.bnk\n"
                         "       sndbank dump IN.bnk [-o OUT.txt]\n"
                         "       sndbank verify IN.bnk\n");
    return 1;
}

bool ReadAll(const char* path, std::vector<u8>* out, std::string* why) {
    struct stat st;
    if (stat(path, &st) != 0) {
        *why = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    // A folder passes stat and may even open as a stream, so it is refused by type.
    if (!S_ISREG(st.st_mode)) {
        *why = std::string(path) + ": not a file";
        return false;
    }
    // The limit also keeps the size exact when verify narrows it to u32.
    if (st.st_size > 0x7FFFFFFF) {
        *why = std::string(path) + ": larger than a bank can be";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *why = std::string(path) + ": cannot read";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

bool WriteAll(const char* path, const void* data, size_t n, std::string* why) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        *why = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, n, f) == n;
    // Buffered bytes may only reach the disk at fclose, so its result counts too; a full disk can
    // show up here first. fclose comes first in the expression so that it runs even after a short
    // write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) *why = std::string(path) + ": write failed";
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string cmd = argv[1], why;
    const char* in = argv[2];
    const char* outPath = nullptr;
    if (argc == 5 && std::strcmp(argv[3], "-o") == 0)
        outPath = argv[4];
    else if (argc != 3)
        return Usage();
    std::vector<u8> input;
    if (!ReadAll(in, &input, &why)) {
        std::fprintf(stderr, "sndbank: %s\n", why.c_str());
        return 1;
    }
    if (cmd == "build") {
        if (!outPath) return Usage();
        std::string dir = in;
        size_t slash = dir.rfind('/');
        // Relative sample paths are resolved against the description's own folder, not the working
        // directory: songs/a.txt gives songs, and a bare a.txt gives the current folder.
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        std::vector<u8> bank;
        if (!SndBankBuild(std::string(input.begin(), input.end()), dir, &bank, &why) ||
            !WriteAll(outPath, bank.data(), bank.size(), &why)) {
            std::fprintf(stderr, "sndbank: %s: %s\n", in, why.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "dump") {
        std::string text = SndBankDump(input);
        if (outPath) {
            if (!WriteAll(outPath, text.data(), text.size(), &why)) {
                std::fprintf(stderr, "sndbank: %s\n", why.c_str());
                return 1;
            }
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        return 0;
    }
    if (cmd == "verify") {
        if (outPath) return Usage();
        const char* reason = nullptr;
        // Stays -1 unless the check names a patch, which selects the shorter message.
        s32 patch = -1;
        if (SNDBANK_check(input.data(), u32(input.size()), &reason, &patch) < 0) {
            if (patch >= 0)
                std::fprintf(stderr, "sndbank: %s: patch %d: %s\n", in, patch, reason);
            else
                std::fprintf(stderr, "sndbank: %s: %s\n", in, reason);
            return 1;
        }
        // The patch count is the big-endian 16-bit field at byte 6 of the header.
        std::printf("%s: %u patches, ok\n", in, unsigned((input[6] << 8) | input[7]));
        return 0;
    }
    return Usage();
}
