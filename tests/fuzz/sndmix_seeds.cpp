// Seed corpora of the mixer's fuzz targets, made by our writers:
// OUTDIR/sndmix_fuzz_{xa,mt,stretch,stream}/...
#include "sndcodeclib.h"
#include "sndstreamlib.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
// Creates the target directory, parents included, and does nothing if it is already there, so
// callers need not prepare the output tree.
void Write(const std::string& dir, const std::string& name, const std::vector<u8>& b) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A sine at 32000 samples a second with a peak of 9000, well inside the s16 range. At 440 Hz one
// cycle takes about 73 samples.
std::vector<s16> Tone(s32 n, f64 hz) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (s32 i = 0; i < n; i++)
        v[size_t(i)] = s16(std::lround(9000.0 * std::sin(2 * 3.14159265 * hz * i / 32000.0)));
    return v;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sndmix_fuzz_seeds OUTDIR\n");
        return 1;
    }
    std::string out = argv[1];
    std::vector<s16> pcm = Tone(1500, 440);
    for (bool raw : {false, true}) {
        std::vector<u8> xa = sndcodec::XaEncode(pcm, raw);
        // The three bytes the XA target strips off: 0x05DC is 1500, the length of the tone, and
        // 0x30 is the step, which makes the first decode request 1 + 48 = 49 samples.
        xa.insert(xa.begin(), {0x05, 0xDC, 0x30});
        Write(out + "/sndmix_fuzz_xa", raw ? "raw" : "adpcm", xa);
    }
    for (s32 version : {0, 1}) {
        sndcodec::MtOptions o;
        o.version = version;
        s32 n = 0;
        std::vector<u8> mt = sndcodec::MtEncode(pcm, o, &n);
        // Bit 0 of the first byte is the version for the first feed and bit 2 for the second, so
        // version 1 gives 5. The target turns 0x05DC into 1501 samples, and 0x80 splits the
        // payload halfway.
        mt.insert(mt.begin(), {u8(version | 4 * version), 0x05, 0xDC, 0x80});
        Write(out + "/sndmix_fuzz_mt", "v" + std::to_string(version), mt);
    }
    for (s32 unit : {20, 100, 510}) {
        std::vector<u8> map = sndcodec::SpliceMap(pcm, unit);
        // The target turns this byte into its ratio. The cast keeps the low eight bits, so 510 is
        // stored as 254 and gives 2048 + 6119 = 8167.
        map.insert(map.begin(), u8(unit));
        Write(out + "/sndmix_fuzz_stretch", "L" + std::to_string(unit), map);
    }
    const char* codecs[] = {"pcm16", "xa", "mt"};
    for (s32 k = 0; k < 3; k++) {
        sndstream::Section s;
        s.codec = k == 0 ? 7 : k == 1 ? 10 : 4;
        s.unpack = 2 + (k & 1);
        s.block = 500;
        s.channels = {pcm, Tone(1500, 600)};
        std::vector<u8> f;
        sndstream::AppendSection(s, &f);
        // Closes the stream with an empty end chunk after the section's data.
        sndstream::AppendChunk("SCEl", {}, &f);
        Write(out + "/sndmix_fuzz_stream", codecs[k], f);
    }
    return 0;
}
