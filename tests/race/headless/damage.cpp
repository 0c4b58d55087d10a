// damage_file: damages a copy of a disc file the way the damaged-disc tests
// ask, in place.
//   damage_file FILE truncated   the last byte cut off
//   damage_file FILE header      cut to its first 32 bytes
//   damage_file FILE half        cut to its first half
//   damage_file FILE flipped [AT] 64 bytes inverted from byte AT (default the middle)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: damage_file FILE truncated|header|half|flipped [AT]\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string kind = argv[2];
    if (!in.is_open() || bytes.size() < 128) {
        std::fprintf(stderr, "damage_file: %s: not a readable file of at least 128 bytes\n", argv[1]);
        return 1;
    }
    if (kind == "truncated") {
        bytes.pop_back();
    } else if (kind == "header") {
        bytes.resize(32);
    } else if (kind == "half") {
        bytes.resize(bytes.size() / 2);
    } else if (kind == "flipped") {
        const size_t at = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : bytes.size() / 2;
        if (at > bytes.size() - 64) {
            std::fprintf(stderr, "damage_file: %s: no 64 bytes at %s\n", argv[1], argv[3]);
            return 1;
        }
        for (size_t i = at; i < at + 64; i++)
            bytes[i] = char(~bytes[i]);
    } else {
        std::fprintf(stderr, "damage_file: unknown damage %s\n", argv[2]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
