// Sound stream writer and dump.
#include "sndstreamlib.h"

#include "sndcodeclib.h"
#include "sndcoda.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sndstream {

namespace {
// Writes a sound stream as a run of typed chunks and turns such a file back into text. Build
// collects a section's settings in a Pending; the next section, end, chunk or bytes statement, or
// the end of the text, closes it, and only then does Samples make or load the audio and
// AppendSection write it. AppendSection emits a header chunk and then one data chunk per block,
// with each channel encoded by ChannelBlocks. Dump prints chunks as hex statements that Build
// accepts. Chunk sizes are little-endian, while header values, frame counts and channel offsets
// are big-endian.
void PutBe32(std::vector<u8>& b, u32 v) {
    b.insert(b.end(), {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)});
}

// Picks the shortest of 1, 2 or 4 bytes that holds v as a signed number, high byte first. 127
// takes one byte, 128 takes two (00 80), and 44100 takes four, since it exceeds 32767.
std::vector<u8> IntBytes(s64 v) {
    std::vector<u8> b;
    s32 n = v >= -128 && v <= 127 ? 1 : v >= -32768 && v <= 32767 ? 2 : 4;
    for (s32 i = n - 1; i >= 0; i--)
        b.push_back(u8(v >> (8 * i)));
    return b;
}

// A tag byte, a length byte, then the value: tag 0x82 with 2 gives 82 01 02.
void Tag(std::vector<u8>& b, u8 tag, s64 v) {
    std::vector<u8> value = IntBytes(v);
    b.push_back(tag);
    b.push_back(u8(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

// A generic section does not record unpack, so a reader cannot learn it from the header; Build
// fixes it at 3 for them.
std::vector<u8> Header(const Section& s, u32 frames) {
    std::vector<u8> h;
    if (s.generic) {
        h = {'G', 'S', 'T', 'R', 0, 0, 0, 0};
    } else {
        h = {'P', 'T', 0, 0};
        Tag(h, 0x80, s.unpack);
        Tag(h, 0x8C, 4); // main-CPU voices
    }
    Tag(h, 0x82, s64(s.channels.size()));
    Tag(h, 0x84, s.rate);
    Tag(h, 0x85, frames);
    Tag(h, 0xA0, s.codec);
    h.push_back(s.generic ? 0xFE : 0xFF);
    return h;
}

// Covers the samples from "from" up to, but not including, "to".
std::vector<u8> Be16(const std::vector<s16>& pcm, size_t from, size_t to) {
    std::vector<u8> b;
    for (size_t i = from; i < to; i++)
        b.insert(b.end(), {u8(u16(pcm[i]) >> 8), u8(pcm[i])});
    return b;
}

// Each channel's data per block.
std::vector<std::vector<u8>> ChannelBlocks(const Section& s, const std::vector<s16>& pcm,
                                           const std::vector<u32>& starts, u32 frames) {
    std::vector<std::vector<u8>> out;
    // The last block has no following start and runs to the end of the section.
    auto end = [&](size_t i) { return i + 1 < starts.size() ? size_t(starts[i + 1]) : size_t(frames); };
    if (s.codec == 7) {
        for (size_t i = 0; i < starts.size(); i++)
            out.push_back(Be16(pcm, starts[i], end(i)));
        return out;
    }
    if (s.codec == 10 && s.unpack > 2) {
        // One stream of blocks: the decoder's history runs on across blocks.
        std::vector<u8> all = sndcodec::XaEncode(pcm, false);
        // 28 samples pack into 15 bytes. AppendSection makes each start a multiple of 28, so the
        // first division is exact, and the second rounds a short last group up. With 100 frames in
        // blocks of 56, the blocks take bytes 0 to 30 and 30 to 60.
        for (size_t i = 0; i < starts.size(); i++) {
            size_t a = starts[i] / 28 * 15, b = (end(i) + 27) / 28 * 15;
            out.emplace_back(all.begin() + s64(a), all.begin() + s64(b < all.size() ? b : all.size()));
        }
        return out;
    }
    if (s.codec == 10) {
        // Each block starts with the history it predicts from.
        f32 h1 = 0.0f, h2 = 0.0f;
        for (size_t i = 0; i < starts.size(); i++) {
            std::vector<s16> part(pcm.begin() + s64(starts[i]), pcm.begin() + s64(end(i)));
            // The block stores its history as 16-bit values, so encoder and decoder are seeded
            // with the rounded numbers, not with h1 and h2. Otherwise the prediction would start
            // from something a reader never sees.
            s16 a = s16(std::lround(h1)), b = s16(std::lround(h2));
            std::vector<u8> blk = {u8(u16(a) >> 8), u8(a), u8(u16(b) >> 8), u8(b)};
            std::vector<u8> data = sndcodec::XaEncode(part, false, f32(a), f32(b));
            blk.insert(blk.end(), data.begin(), data.end());
            out.push_back(blk);
            // Decodes what was just encoded, because the next block must continue from the
            // decoder's output. The source samples differ from it, the codec being lossy.
            Snd::CZoXABLKDecf dec;
            Snd::XAFSTATE st = {f32(a), f32(b)};
            dec.SetState(&st);
            std::vector<f32> d(part.size() + 28);
            f32* p = d.data();
            dec.Feed(data.data(), s32(data.size()), s32(part.size()));
            dec.Decode(&p, s32(part.size()));
            // h1 is the newest sample, h2 the one before. Blocks ahead of the last hold at least
            // 28 samples, so the size test can only fail where no block follows.
            if (part.size() >= 2) h1 = d[part.size() - 1], h2 = d[part.size() - 2];
        }
        return out;
    }
    // MT: whole frames a block, the first with the stream header; one byte
    // before each block's data is skipped by the unpacker.
    sndcodec::MtHeader hdr;
    // The channel is encoded in one pass and then cut into blocks, not encoded block by block.
    std::vector<sndcodec::MtFrame> framesOut = sndcodec::MtEncodeFrames(pcm, &hdr);
    s32 version = s.unpack > 2 ? 1 : 0;
    for (size_t i = 0; i < starts.size(); i++) {
        // Starts are multiples of 432 and the end rounds up to a whole frame. With 1000 samples in
        // blocks of 864, the first block takes frames 0 and 1 and the second takes frame 2.
        size_t a = starts[i] / 432, b = (end(i) + 431) / 432;
        std::vector<sndcodec::MtFrame> part(
            framesOut.begin() + s64(a), framesOut.begin() + s64(b < framesOut.size() ? b : framesOut.size()));
        std::vector<u8> blk = {0};
        std::vector<u8> packed = sndcodec::MtPack(hdr, part, version, i == 0);
        blk.insert(blk.end(), packed.begin(), packed.end());
        out.push_back(blk);
    }
    return out;
}
} // namespace

// type is read as exactly four characters and needs no terminator. The size field counts the
// 8-byte chunk header and the padding, so a 5-byte payload gives 8 + 8 = 16.
void AppendChunk(const char type[4], const std::vector<u8>& payload, std::vector<u8>* out) {
    // Chunks keep 4-byte alignment: the payload is padded.
    u32 size = u32((payload.size() + 3) / 4 * 4 + 8);
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), {u8(size), u8(size >> 8), u8(size >> 16), u8(size >> 24)});
    out->insert(out->end(), payload.begin(), payload.end());
    while ((out->size() & 3) != 0)
        out->push_back(0);
}

// Expects channels of equal length, since the first one sets the frame count for all. No end chunk
// is written here; that takes an end statement.
void AppendSection(const Section& s, std::vector<u8>* out) {
    u32 frames = s.channels.empty() ? 0 : u32(s.channels[0].size());
    AppendChunk("SCHl", Header(s, frames), out);
    // The smallest run of samples a codec can encode on its own; ChannelBlocks divides the starts
    // by the same 28 and 432.
    u32 unit = s.codec == 10 ? 28 : s.codec == 4 || s.codec == 22 ? 432 : 1;
    // Rounds down to whole units: 1000 becomes 980 for codec 10 and 864 for codec 4. A block
    // shorter than one unit is raised to one, which also keeps the loop below advancing.
    u32 block = s.block / unit * unit;
    if (block == 0) block = unit;
    std::vector<u32> starts;
    for (u32 f = 0; f < frames; f += block)
        starts.push_back(f);
    // Indexed by channel, then block. Encoding runs along a channel because codec history does,
    // while the file groups the channels block by block.
    std::vector<std::vector<std::vector<u8>>> perChannel;
    for (const std::vector<s16>& pcm : s.channels)
        perChannel.push_back(ChannelBlocks(s, pcm, starts, frames));
    for (size_t i = 0; i < starts.size(); i++) {
        // The true frame count, which for the last block may be less than its encoded data covers.
        u32 n = (i + 1 < starts.size() ? starts[i + 1] : frames) - starts[i];
        std::vector<u8> payload;
        PutBe32(payload, n);
        // Offsets count from the end of the offset table, so two channels of 30 bytes each get 0
        // and 30.
        u32 at = 0;
        for (size_t c = 0; c < s.channels.size(); c++) {
            PutBe32(payload, at);
            at += u32(perChannel[c][i].size());
        }
        for (size_t c = 0; c < s.channels.size(); c++)
            payload.insert(payload.end(), perChannel[c][i].begin(), perChannel[c][i].end());
        while (payload.size() % 4)
            payload.push_back(0);
        AppendChunk("SCDl", payload, out);
    }
}

// ---------------------------------------------------------------- the description
namespace {
bool Hex(const std::string& s, std::vector<u8>* out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        // sscanf alone would accept a single digit or a sign, hence the test of both characters.
        if (std::sscanf(s.c_str() + i, "%2x", &v) != 1 || !std::isxdigit(u8(s[i])) ||
            !std::isxdigit(u8(s[i + 1])))
            return false;
        out->push_back(u8(v));
    }
    return true;
}

// Settings of the section being read. Nothing is generated until it closes, so the statements
// inside a section may come in any order.
struct Pending {
    Section s;
    std::string kind;
    std::vector<std::string> args;
    // length matters only to sine and chirp; left at 0, they produce no samples.
    u32 length = 0, channels = 1;
    f64 amplitude = 12000.0;
    bool open = false;
};

bool Samples(Pending& p, const std::string& baseDir, std::string* why) {
    p.s.channels.assign(p.channels, {});
    if (p.kind == "raw" || p.kind == "wav") {
        std::string path = p.args.empty() ? "" : p.args[0][0] == '/' ? p.args[0] : baseDir + "/" + p.args[0];
        std::ifstream f(path, std::ios::binary);
        std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), {});
        // A file that opens but is empty passes this test; one that cannot be opened does not.
        if (!f.good() && bytes.empty()) {
            *why = "cannot read " + path;
            return false;
        }
        std::vector<s16> mono;
        if (p.kind == "wav") {
            u32 rate = 0;
            if (!sndcodec::ReadWav(bytes, &mono, &rate, why)) return false;
            // The file decides here: a wav section has one channel and the file's rate, whatever
            // the channels and rate statements say.
            p.s.channels.assign(1, mono);
            p.s.rate = rate;
            return true;
        }
        // Trailing bytes that do not fill a frame are dropped: 10 bytes in two channels give 2
        // frames.
        size_t frames = bytes.size() / 2 / p.channels;
        for (u32 c = 0; c < p.channels; c++)
            for (size_t i = 0; i < frames; i++) {
                // Samples are interleaved, low byte first. Frame 1 of channel 1 in a two-channel
                // file sits at byte 6.
                size_t at = 2 * (i * p.channels + c);
                p.s.channels[c].push_back(s16(u16(bytes[at] | bytes[at + 1] << 8)));
            }
        return true;
    }
    if (p.kind != "sine" && p.kind != "chirp") {
        *why = "a section needs its samples";
        return false;
    }
    f64 f0 = p.args.empty() ? 440.0 : std::atof(p.args[0].c_str());
    // A chirp without a second frequency stays at the first.
    f64 f1 = p.args.size() > 1 ? std::atof(p.args[1].c_str()) : f0;
    for (u32 c = 0; c < p.channels; c++) {
        f64 phase = 0.0;
        for (u32 i = 0; i < p.length; i++) {
            // Each further channel sounds a tenth of the base higher, 440, 484, 528 Hz, which
            // makes swapped channels audible. A chirp moves linearly, so 100 to 200 Hz is at 150
            // halfway through.
            f64 f = (p.kind == "chirp" ? f0 + (f1 - f0) * i / p.length : f0) * (1.0 + 0.1 * c);
            p.s.channels[c].push_back(s16(std::lround(p.amplitude * std::sin(phase))));
            // Summing the phase keeps the wave continuous while the frequency changes.
            phase += 2.0 * 3.14159265358979 * f / p.s.rate;
        }
    }
    return true;
}
} // namespace

bool Build(const std::string& text, const std::string& baseDir, std::vector<u8>* out, std::string* err) {
    out->clear();
    std::istringstream in(text);
    std::string line;
    s32 lineNo = 0;
    Pending p;
    auto fail = [&](const std::string& why) {
        *err = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    // Does nothing when no section is open, so any statement that writes to the output can call it
    // first. An error from Samples carries the number of the line that closed the section.
    auto flush = [&]() {
        if (!p.open) return true;
        std::string why;
        if (!Samples(p, baseDir, &why)) return fail(why);
        AppendSection(p.s, out);
        // Restores the defaults, so no setting carries over into the next section.
        p = Pending();
        return true;
    };
    while (std::getline(in, line)) {
        lineNo++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> w;
        for (std::string t; ls >> t;)
            w.push_back(t);
        if (w.empty()) continue;
        // Takes word i as a whole number within lo and hi, both included, and leaves *v alone on
        // failure.
        auto num = [&](size_t i, s64 lo, s64 hi, s64* v) {
            if (i >= w.size()) return false;
            char* e = nullptr;
            long long x = std::strtoll(w[i].c_str(), &e, 0);
            if (!e || *e || x < lo || x > hi) return false;
            *v = x;
            return true;
        };
        s64 v = 0;
        const std::string& k = w[0];
        if (k == "section") {
            if (!flush()) return false;
            if (w.size() != 3 || (w[1] != "pt" && w[1] != "gstr")) return fail("section pt|gstr CODEC");
            p.open = true;
            p.s.generic = w[1] == "gstr";
            if (w[2] == "pcm16")
                p.s.codec = 7;
            else if (w[2] == "xa")
                p.s.codec = 10;
            else if (w[2] == "mt")
                p.s.codec = 4;
            else if (w[2] == "mt22")
                p.s.codec = 22;
            else
                return fail("codec is pcm16, xa, mt or mt22");
            // A value above 2 makes ChannelBlocks write xa as one continuous stream and MT as
            // version 1.
            if (p.s.generic) p.s.unpack = 3;
        } else if (!p.open && (k == "rate" || k == "unpack" || k == "block" || k == "channels" ||
                               k == "length" || k == "amplitude" || k == "sample")) {
            // Without this, a stray setting would stay in p and leak into the next section.
            return fail(k + " outside a section");
        } else if (k == "rate") {
            if (!num(1, 1, 65535, &v)) return fail("rate is 1-65535");
            p.s.rate = u32(v);
        } else if (k == "unpack") {
            if (!num(1, 0, 255, &v) || p.s.generic) return fail("unpack is 0-255 (PT sections only)");
            p.s.unpack = s32(v);
        } else if (k == "block") {
            if (!num(1, 1, 1 << 20, &v)) return fail("block is 1 to 1048576 frames");
            p.s.block = u32(v);
        } else if (k == "channels") {
            if (!num(1, 1, 6, &v)) return fail("channels is 1-6");
            p.channels = u32(v);
        } else if (k == "length") {
            if (!num(1, 1, 1 << 24, &v)) return fail("length is 1 to 16777216 frames");
            p.length = u32(v);
        } else if (k == "amplitude") {
            if (!num(1, 0, 32767, &v)) return fail("amplitude is 0-32767");
            p.amplitude = f64(v);
        } else if (k == "sample") {
            // Guarantees the two words that the begin() + 2 below relies on. An unknown kind is
            // only rejected in Samples, when the section closes.
            if (w.size() < 2) return fail("sample sine HZ | chirp F0 F1 | raw FILE | wav FILE");
            p.kind = w[1];
            p.args.assign(w.begin() + 2, w.end());
        } else if (k == "end") {
            // The open section has to be written first, or its data would follow the end chunk.
            if (!flush()) return false;
            AppendChunk("SCEl", {}, out);
        } else if (k == "chunk") {
            if (!flush()) return false;
            // The length test matters because AppendChunk reads four characters of the type.
            if (w.size() < 2 || w.size() > 3 || w[1].size() != 4) return fail("chunk TYPE [HEX]");
            std::vector<u8> payload;
            if (w.size() == 3 && !Hex(w[2], &payload)) return fail("bad hex");
            AppendChunk(w[1].c_str(), payload, out);
        } else if (k == "bytes") {
            if (!flush()) return false;
            std::vector<u8> raw;
            if (w.size() != 2 || !Hex(w[1], &raw)) return fail("bytes HEX");
            // Copied as they are, with no chunk header and no padding.
            out->insert(out->end(), raw.begin(), raw.end());
        } else {
            return fail("unknown statement " + k);
        }
    }
    // The last section may have no statement after it to close it.
    return flush();
}

bool Dump(const std::vector<u8>& f, std::string* text, std::string* err) {
    std::ostringstream o;
    auto hex = [](const u8* p, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; i++) {
            std::snprintf(b, sizeof b, "%02x", p[i]);
            s += b;
        }
        return s;
    };
    size_t at = 0;
    while (at < f.size()) {
        // Too short for a chunk header; the leftover goes out as a bytes statement below.
        if (f.size() - at < 8) break;
        const u8* c = &f[at];
        u32 word = u32(c[4] | c[5] << 8 | c[6] << 16 | u32(c[7]) << 24);
        u32 size = word & 0xFFFFFF;
        // The type must survive as one word in Build, which splits at spaces and cuts the line at
        // '#'.
        bool printable = true;
        for (s32 i = 0; i < 4; i++)
            printable = printable && c[i] > 32 && c[i] < 127 && c[i] != '#';
        // A size under 8 could not even cover the chunk header, and a size of 0 would keep the
        // loop in place. The top byte must be zero because size holds only the lower 24 bits.
        if (size < 8 || size > f.size() - at || (word >> 24) || !printable) break;
        std::string type(reinterpret_cast<const char*>(c), 4);
        if (type == "SCDl" && size >= 12)
            o << "# data: " << u32(c[8] << 24 | c[9] << 16 | c[10] << 8 | c[11]) << " frames\n";
        else if (type == "SCHl")
            o << "# header\n";
        o << "chunk " << type;
        if (size > 8) o << " " << hex(c + 8, size - 8);
        o << "\n";
        at += size;
    }
    // Everything from the first unreadable chunk onward is kept as raw hex, even if whole chunks
    // follow it.
    if (at < f.size()) o << "# not a whole chunk\nbytes " << hex(&f[at], f.size() - at) << "\n";
    *text = o.str();
    (void)err;
    return true;
}

} // namespace sndstream
