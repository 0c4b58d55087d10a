// sndcodec: encodes mono WAV files to XA or MT data, decodes them back, packs
// MT frames from text and makes splice maps.
#include "sndcodeclib.h"
#include "sndcoda.h"
#include "sndmix.h"
#include "toolfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
int Usage() {
    std::fprintf(stderr, "usage: sndcodec enc -c XA|MT [--raw] [--version 0|1] IN.wav OUT\n"
                         "       sndcodec dec -c XA|MT [--version 0|1] [-n SAMPLES] [--rate HZ] IN OUT.wav\n"
                         "       sndcodec mtpack IN.txt OUT\n"
                         "       sndcodec splice -L N IN.wav OUT.map\n");
    return 1;
}

// Returns 1, the exit status of a failed run, so main can report and leave in one statement.
int Fail(const std::string& why) {
    std::fprintf(stderr, "sndcodec: %s\n", why.c_str());
    return 1;
}

// fclose is evaluated first, so the file is closed even after a short write, and an error that
// shows up only when buffered data is flushed still makes the result false.
bool Write(const std::string& path, const std::vector<u8>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// The whole argument must be a decimal number within lo to hi: "12x" stops at the x and "" leaves
// end at s, so both are refused. *out is written only on success.
bool Number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!end || *end || end == s || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool LoadWav(const std::string& path, std::vector<s16>* pcm, u32* rate, std::string* why) {
    std::vector<u8> file;
    if (!toolfile::Read(path, &file, why)) return false;
    if (!sndcodec::ReadWav(file, pcm, rate, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}

// Samples in XA data: 28 per block, raw blocks included.
s32 XaSamples(const std::vector<u8>& d) {
    s64 n = 0;
    // The first byte of each block gives its length: 0xEE heads a 61-byte block, any other value a
    // 15-byte one. One of each, 76 bytes, counts 56 samples. A cut-off last block still counts 28.
    for (size_t at = 0; at < d.size(); at += d[at] == 0xEE ? 61 : 15)
        n += 28;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : s32(n);
}

// Samples in MT data: whole frames until the data (less its look-ahead byte) is used.
s32 MtSamples(const std::vector<u8>& d, s32 version) {
    Snd::CMTBLKDecf dec;
    Snd::MTFSTATE st;
    // The state is fetched first so that headerflag is the one field changed when it is set back.
    dec.GetState(&st);
    st.headerflag = 1;
    dec.SetState(&st, 0);
    dec.SetCodecVersion(version);
    const s32 kMaxFrames = 1 << 20;
    dec.Feed(d.data(), s32(d.size()), Snd::MT_FRAME * kMaxFrames);
    std::vector<f32> frame(Snd::MT_FRAME);
    // Needs at least one byte of data; main refuses empty input before calling.
    s64 bits = 8 * (s64(d.size()) - 1);
    s32 frames = 0;
    while (frames < kMaxFrames) {
        const Snd::QUIRLSTATE_CODA& q = dec.State();
        // Bits fetched so far, less those still waiting in the reader: with next 10 bytes in and
        // bitcount 5, 75 bits are used.
        s64 used = 8 * s64(q.next - d.data()) - q.bitcount;
        // Less than a byte left cannot start another frame here. 100 bytes give 792 bits, so the
        // loop ends once 785 are used.
        if (bits - used < 8) break;
        f32* p = frame.data();
        // The samples are thrown away; decoding is what moves the bit position on. p is set again
        // on each pass because Decode gets its address.
        dec.Decode(&p, Snd::MT_FRAME);
        frames++;
    }
    return frames * Snd::MT_FRAME;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    std::string codec;
    bool raw = false;
    // samples -1 means take the count from the data, and unit 0 means -L was not given; neither
    // value can be entered as an option.
    long version = 1, samples = -1, rate = 32000, unit = 0;
    std::vector<std::string> files;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        // An option that lacks its value fails this test and those like it, then ends in the usage
        // text through the '-' branch.
        if (a == "-c" && i + 1 < argc) {
            codec = argv[++i];
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--version" && i + 1 < argc) {
            if (!Number(argv[++i], 0, 1, &version)) return Fail("--version is 0 or 1");
        } else if (a == "-n" && i + 1 < argc) {
            if (!Number(argv[++i], 1, 0x7FFFFFFF, &samples)) return Fail("-n takes a sample count above 0");
        } else if (a == "--rate" && i + 1 < argc) {
            if (!Number(argv[++i], 1, 65535, &rate)) return Fail("--rate is 1-65535");
        } else if (a == "-L" && i + 1 < argc) {
            if (!Number(argv[++i], 2, 510, &unit) || (unit & 1))
                return Fail("-L is an even unit of 2-510 frames");
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Usage();
    std::string why;
    if (cmd == "enc" || cmd == "dec") {
        if (codec != "XA" && codec != "MT") return Fail("-c is XA or MT");
        if (raw && (cmd != "enc" || codec != "XA")) return Fail("--raw is for XA encoding");
    }
    if (cmd == "enc") {
        std::vector<s16> pcm;
        u32 r = 0;
        // The WAV's rate is not passed to either encoder, so decoding at another rate than 32000
        // needs --rate.
        if (!LoadWav(files[0], &pcm, &r, &why)) return Fail(why);
        std::vector<u8> out;
        if (codec == "XA") {
            out = sndcodec::XaEncode(pcm, raw);
        } else {
            sndcodec::MtOptions o;
            o.version = s32(version);
            s32 n = 0;
            out = sndcodec::MtEncode(pcm, o, &n);
        }
        if (!Write(files[1], out)) return Fail("cannot write " + files[1]);
        return 0;
    }
    if (cmd == "dec") {
        std::vector<u8> data;
        if (!toolfile::Read(files[0], &data, &why)) return Fail(why);
        if (data.empty()) return Fail(files[0] + " is empty");
        s32 n = samples > 0 ? s32(samples) : codec == "XA" ? XaSamples(data) : MtSamples(data, s32(version));
        // More samples than the data could describe is refused before allocating.
        s64 limit = codec == "XA" ? s64(data.size()) * 28 / 15 + 28 : s64(data.size()) * 8 * 432 / 64 + 432;
        // The limit is an upper bound, not the exact count: 15 bytes of XA allow 15 * 28 / 15 + 28
        // = 56 samples, and 64 bytes of MT allow 3456 + 432 = 3888.
        if (n > limit) return Fail("-n asks for more samples than " + files[0] + " holds");
        std::vector<f32> dec =
            codec == "XA" ? sndcodec::XaDecode(data, n) : sndcodec::MtDecode(data, n, s32(version));
        std::vector<s16> pcm(dec.size());
        for (size_t i = 0; i < dec.size(); i++)
            pcm[i] = s16(SFILTER_ft24_32value(dec[i]));
        if (!Write(files[1], sndcodec::WriteWav(pcm, u32(rate)))) return Fail("cannot write " + files[1]);
        return 0;
    }
    if (cmd == "mtpack") {
        std::string text;
        if (!toolfile::Read(files[0], &text, &why)) return Fail(why);
        std::vector<u8> out;
        s32 n = 0;
        // Nothing is written until the whole text has packed, so a bad description leaves an
        // existing output file as it was.
        if (!sndcodec::MtPackText(text, &out, &n, &why)) return Fail(files[0] + ": " + why);
        if (!Write(files[1], out)) return Fail("cannot write " + files[1]);
        return 0;
    }
    if (cmd == "splice") {
        if (!unit) return Fail("splice needs -L N");
        std::vector<s16> pcm;
        u32 r = 0;
        if (!LoadWav(files[0], &pcm, &r, &why)) return Fail(why);
        if (!Write(files[1], sndcodec::SpliceMap(pcm, s32(unit)))) return Fail("cannot write " + files[1]);
        return 0;
    }
    // An unknown command gets here only when two file names were given; otherwise the count check
    // has already ended the run.
    return Usage();
}
