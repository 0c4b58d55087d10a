// Writes seed corpora for the compression fuzz targets: streams our encoders
// make from small inputs, each behind the fuzz header (room, mode).
//   gcmp_fuzz_seeds OUTDIR   ->  OUTDIR/gcmp_fuzz_rle1, ..._huff, ..._lzm1, ..._lzh1
// (named as the targets they feed)
#include "gcmp_fuzz.h"

#include "GCmp.h"
#include "gcmphost.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// GCmpHostInit has to succeed before the codec calls below. Each input is then packed by each of
// the four codecs and saved behind the three header bytes that the fuzz target reads back.
int main(int argc, char** argv) {
    if (argc != 2 || !GCmpHostInit()) {
        std::fprintf(stderr, "usage: gcmp_fuzz_seeds OUTDIR\n");
        return 2;
    }
    // A fixed seed gives the same noise, and so the same corpus, on each run.
    std::mt19937 rng(99);
    std::vector<std::vector<u8>> inputs = {{}, {'!'}, std::vector<u8>(300, 'A')};
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "green flag, lap " + std::to_string(i) + ", car " + std::to_string(i % 13) + "\n";
    inputs.emplace_back(text.begin(), text.end());
    std::vector<u8> noise(700);
    for (u8& b : noise)
        b = u8(rng());
    inputs.push_back(noise);
    // Index 3 is the text pushed above; an input inserted before it would change what the mix
    // starts with.
    std::vector<u8> mix(inputs[3]);
    mix.insert(mix.end(), noise.begin(), noise.begin() + 200);
    mix.insert(mix.end(), 90, '!');
    inputs.push_back(mix);

    for (u32 id : {GCMP_RLE, GCMP_HUFFMAN, GCMP_LZM, GCMP_LZH}) {
        const u32 fourcc = GCmpGetType(id)->ID;
        // The codec's ID holds its first character in the top byte; lower case then matches the
        // target's folder name.
        std::string name = {char(fourcc >> 24), char(fourcc >> 16), char(fourcc >> 8), char(fourcc)};
        for (char& c : name)
            c = char(std::tolower(c));
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / ("gcmp_fuzz_" + name);
        std::filesystem::create_directories(dir);
        for (size_t i = 0; i < inputs.size(); i++) {
            // The added 1024 leaves space even for the empty input, whose size times 4 is 0.
            std::vector<u8> out(inputs[i].size() * 4 + 1024);
            GCmpBlock_t src{}, dst{};
            src.pData = inputs[i].data();
            src.Size = u32(inputs[i].size());
            dst.pData = out.data();
            dst.Size = u32(out.size());
            if (GCmpCompress(id, &src, &dst) != 0) return 1;
            // The room is exactly the unpacked size, so a right decode just fits. It goes low byte
            // first: 300 becomes 0x2C, 0x01. The mode varies with the input: input 2 gets 74,
            // which the target reads as pieces of 11 bytes and an output drained one byte at a
            // time.
            const u32 room = u32(inputs[i].size());
            const u8 header[kFuzzHeader] = {u8(room), u8(room >> 8), u8(i * 37)};
            // Compression leaves the packed length in dst.Size; the unused tail must go before the
            // stream is copied or converted.
            out.resize(dst.Size);
            // LZM1 streams also in the bit variants, unchunked and chunked.
            std::vector<std::vector<u8>> streams = {out};
            if (id == GCMP_LZM)
                for (u32 chunk : {0u, 134u})
                    streams.push_back(GCmpHostLzmToBits(out.data(), u32(out.size()), chunk));
            // Stream 0 is the encoder's own and has no suffix; for LZM, -bits1 is the unchunked
            // variant and -bits2 the one with chunk 134.
            for (size_t k = 0; k < streams.size(); k++) {
                const std::string suffix = k ? "-bits" + std::to_string(k) : "";
                std::ofstream f(dir / ("seed" + std::to_string(i) + suffix), std::ios::binary);
                f.write(reinterpret_cast<const char*>(header), kFuzzHeader);
                f.write(reinterpret_cast<const char*>(streams[k].data()), std::streamsize(streams[k].size()));
            }
        }
    }
    return 0;
}
