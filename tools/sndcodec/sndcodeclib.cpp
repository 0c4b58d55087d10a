// Codec writers: XA and MT encoders with the engine's decoders in the loop,
// the MT frame packer and splice maps.
#include "sndcodeclib.h"

#include "sndcoda.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sndcodec {

// ================================================================ WAV
namespace {
// Built up byte by byte, so the result does not depend on the host's byte order or on p being
// aligned.
u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
u16 Le16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}
void Put32(std::vector<u8>& b, u32 v) {
    for (s32 i = 0; i < 4; i++)
        b.push_back(u8(v >> (8 * i)));
}
void Put16(std::vector<u8>& b, u16 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
} // namespace

// Walks the chunks until the first data chunk and returns there, so fmt has to come before data.
// Chunks it does not know are skipped, and the size in the RIFF header is not checked. On failure
// err is set, but pcm and rate may already have been written.
bool ReadWav(const std::vector<u8>& f, std::vector<s16>* pcm, u32* rate, std::string* err) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4)) {
        *err = "not a WAV file";
        return false;
    }
    size_t pos = 12;
    bool fmt = false;
    u16 channels = 0, bits = 0;
    // A chunk header takes 8 bytes. Fewer bytes than that at the end are ignored, and the walk
    // ends with the "no data chunk" error.
    while (pos + 8 <= f.size()) {
        u32 size = Le32(&f[pos + 4]);
        size_t body = pos + 8;
        // The loop condition gives body <= f.size(), so the subtraction cannot wrap. A huge size
        // field is caught here before it is added to a position.
        if (size > f.size() - body) {
            *err = "WAV chunk runs past the end of the file";
            return false;
        }
        if (!std::memcmp(&f[pos], "fmt ", 4)) {
            // The fields read below end at byte 15 of the body, so 16 bytes are the least that can
            // be read.
            if (size < 16) {
                *err = "WAV format chunk too short";
                return false;
            }
            // Tag 1 is plain integer PCM. Any other tag is refused, the extensible one included,
            // even when it wraps PCM samples.
            if (Le16(&f[body]) != 1) {
                *err = "WAV data is not PCM";
                return false;
            }
            channels = Le16(&f[body + 2]);
            *rate = Le32(&f[body + 4]);
            bits = Le16(&f[body + 14]);
            fmt = true;
        } else if (!std::memcmp(&f[pos], "data", 4)) {
            if (!fmt) {
                *err = "WAV data before its format";
                return false;
            }
            if (channels != 1 || bits != 16) {
                *err = "WAV must be mono 16-bit";
                return false;
            }
            // An odd last byte is dropped: a size of 5 gives 2 samples.
            pcm->resize(size / 2);
            for (size_t i = 0; i < pcm->size(); i++)
                (*pcm)[i] = s16(Le16(&f[body + 2 * i]));
            if (*rate == 0 || *rate > 65535) {
                *err = "WAV sample rate outside 1-65535";
                return false;
            }
            return true;
        }
        // RIFF chunks are padded to an even length without counting the pad byte in size: a chunk
        // of 5 bytes moves the position on by 6.
        pos = body + size + (size & 1);
    }
    *err = "WAV has no data chunk";
    return false;
}

// Writes the 44-byte header and then the samples. Only mono 16-bit is produced, the one layout
// that ReadWav accepts.
std::vector<u8> WriteWav(const std::vector<s16>& pcm, u32 rate) {
    std::vector<u8> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make the 36.
    Put32(b, u32(36 + pcm.size() * 2));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, rate);
    // Byte rate, at 2 bytes a frame; the block size of 2 follows it.
    Put32(b, rate * 2);
    Put16(b, 2);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, u32(pcm.size() * 2));
    for (s16 v : pcm)
        Put16(b, u16(v));
    return b;
}

// ================================================================ XA
std::vector<u8> XaEncode(const std::vector<s16>& pcm, bool raw, f32 h1, f32 h2) {
    // Works in blocks of 28 samples, the last one padded with zeros. A raw block takes 61 bytes
    // (marker, two history values, 28 samples) and a coded one 15. h1 and h2 are the last and
    // second-last decoded samples before pcm, from which the first coded block predicts.
    std::vector<u8> out;
    f32 y1 = h1, y2 = h2;
    for (size_t at = 0; at < pcm.size(); at += 28) {
        s16 x[28] = {};
        for (size_t i = 0; i < 28 && at + i < pcm.size(); i++)
            x[i] = pcm[at + i];
        if (raw) {
            // The header values are the history the next pass predicts from.
            out.push_back(0xEE);
            // Newest sample first, high byte first, the reverse of the byte order in WAV data.
            for (s16 h : {x[27], x[26]}) {
                out.push_back(u8(u16(h) >> 8));
                out.push_back(u8(h));
            }
            for (s16 v : x) {
                out.push_back(u8(u16(v) >> 8));
                out.push_back(u8(v));
            }
            y1 = f32(x[27]);
            y2 = f32(x[26]);
            continue;
        }
        f64 best = -1.0;
        u8 block[15] = {};
        f32 by1 = 0.0f, by2 = 0.0f;
        // Tries all 52 pairs of filter and shift and keeps the one with the smallest squared
        // error. The choice is made block by block; its effect on later blocks is not weighed.
        for (s32 f = 0; f < 4; f++)
            for (s32 s = 0; s <= 12; s++) {
                const f32 k0 = Snd::xafilterf[f], k1 = Snd::xafilterf[f + 4];
                const f32* row = Snd::xatablef[s];
                // The step between neighbouring codes: 4096 at shift 0, halving down to 1 at shift
                // 12.
                f32 scale = f32(1 << (12 - s));
                // Each candidate starts from the decoded history, not from the source samples, so
                // the encoder predicts from the same values as the decoder and errors do not build
                // up unseen.
                f32 a = y1, b = y2;
                u8 codes[28];
                f64 err = 0.0;
                for (s32 i = 0; i < 28; i++) {
                    f32 pred = k0 * a + k1 * b;
                    s32 c = s32(std::lround((f32(x[i]) - pred) / scale));
                    // Codes are signed 4-bit numbers. A residual beyond the range is clipped here,
                    // and the clipping counts in err, which steers the choice to a smaller shift.
                    c = c < -8 ? -8 : c > 7 ? 7 : c;
                    // The output is taken from the decoder's own table, so err measures what will
                    // be heard. The mask turns a negative code into its table index: -3 becomes
                    // 13.
                    f32 y = row[c & 15] + pred;
                    codes[i] = u8(c & 15);
                    f64 d = f64(y) - x[i];
                    err += d * d;
                    b = a;
                    a = y;
                    // The error only grows: a candidate already no better than the best cannot win.
                    if (best >= 0.0 && err >= best) break;
                }
                // A candidate cut short above has err >= best and fails this test, so a
                // half-filled codes array never reaches the block. On a tie the earlier pair
                // stays.
                if (best < 0.0 || err < best) {
                    best = err;
                    // Filter in the high nibble, shift in the low one: filter 2 with shift 5 gives
                    // 0x25. The largest value is 0x3C, so a coded block can never start with the
                    // raw marker 0xEE.
                    block[0] = u8(f << 4 | s);
                    // The earlier sample goes into the high nibble: codes 3 and 13 make 0x3D.
                    for (s32 i = 0; i < 14; i++)
                        block[1 + i] = u8(codes[2 * i] << 4 | codes[2 * i + 1]);
                    by1 = a;
                    by2 = b;
                }
            }
        out.insert(out.end(), block, block + 15);
        // Only the winner's history is carried on, after the whole search, since every candidate
        // has to start from the same y1 and y2.
        y1 = by1;
        y2 = by2;
    }
    return out;
}

// The buffer starts as zeros and is returned that way when there is no data. A samples value of
// zero or less gives an empty result.
std::vector<f32> XaDecode(const std::vector<u8>& data, s32 samples) {
    std::vector<f32> out(size_t(samples > 0 ? samples : 0));
    Snd::CZoXABLKDecf dec;
    if (data.empty() || samples <= 0) return out;
    dec.Feed(data.data(), s32(data.size()), samples);
    f32* p = out.data();
    dec.Decode(&p, samples);
    return out;
}

// ================================================================ MT packing
namespace {
// Writes bits from the lowest bit of each byte upwards. m_Count is the number of bits used in the
// last byte; 0 means that the next bit opens a new byte.
class BitWriter {
  public:
    // The lowest bit goes first: Put(6, 3) writes 0, 1, 1. Bits of v above k are dropped.
    void Put(u32 v, s32 k) {
        for (s32 i = 0; i < k; i++)
            Bit((v >> i) & 1);
    }
    void Bit(u32 b) {
        if (m_Count == 0) m_Bytes.push_back(0);
        m_Bytes.back() |= u8(b << m_Count);
        m_Count = (m_Count + 1) & 7;
    }
    // Writes from left to right, so the first character of a code is the first bit in the stream,
    // unlike the numbers that Put writes.
    void Bits(const char* s) {
        for (; *s; s++)
            Bit(u32(*s - '0'));
    }
    // Clearing the count is enough: new bytes start as 0, so the skipped bits are already zero. On
    // a byte boundary it does nothing. It has to be called before bytes are appended through
    // Bytes(), or later bits would land in the last of them.
    void Align() { m_Count = 0; }
    void Byte(u8 b) {
        Align();
        m_Bytes.push_back(b);
    }
    std::vector<u8>& Bytes() { return m_Bytes; }

  private:
    std::vector<u8> m_Bytes;
    s32 m_Count = 0;
};

// Prefix codes indexed by Row. This set is used at the start, after a run and after a value of -1,
// 0 or 1; kCtx1 follows a larger value and gives the middle magnitudes shorter codes. No code in a
// set begins another one, so each can be read without a length.
const char* kCtx0[15] = {"00",      "01",       "10",       "1100",     "1101",
                         "11100",   "11101",    "111100",   "111101",   "1111100",
                         "1111101", "11111100", "11111101", "11111110", "11111111"};
const char* kCtx1[15] = {"00",    "010",    "011",    "100",     "101",     "1100",    "1101",   "11100",
                         "11101", "111100", "111101", "1111100", "1111101", "1111110", "1111111"};

// Code book row of a value: 0, -1, +1, -2, +2, ... -6, +6; 13 large, 14 run.
s32 Row(s32 v) {
    // Magnitude m takes rows 2m-1 for minus and 2m for plus: -3 gives 5, +3 gives 6 and +6 gives
    // 12. From 7 up, every value shares row 13 and PutExcitation adds the size and sign.
    if (v == 0) return 0;
    s32 m = v < 0 ? -v : v;
    if (m >= 7) return 13;
    return 2 * m - (v < 0 ? 1 : 0);
}

// Writes one subframe's pulses, cut or padded with zeros to exactly positions entries. Uncoded
// frames take one or two bits a pulse and keep only its sign; coded frames use the context codes
// with zero runs.
void PutExcitation(BitWriter& w, const std::vector<s32>& pulses, bool coded, s32 positions) {
    std::vector<s32> p(pulses);
    p.resize(size_t(positions), 0);
    if (!coded) {
        for (s32 v : p) {
            if (v == 0)
                w.Bit(0);
            else
                w.Bits(v > 0 ? "11" : "10");
        }
        return;
    }
    s32 ctx = 0;
    for (s32 i = 0; i < positions;) {
        s32 run = 0;
        // The run length is stored as run - 7 in 6 bits, so 63 + 7 = 70 is the longest run one
        // code can hold. With 80 zeros, a run of 70 is followed by a run of 10.
        while (i + run < positions && p[size_t(i + run)] == 0 && run < 70)
            run++;
        // Shorter runs fall through and are written as single zeros, one per pass of the loop.
        if (run >= 7) {
            w.Bits(ctx ? kCtx1[14] : kCtx0[14]);
            w.Put(u32(run - 7), 6);
            ctx = 0;
            i += run;
            continue;
        }
        s32 v = p[size_t(i)];
        s32 r = Row(v);
        w.Bits(ctx ? kCtx1[r] : kCtx0[r]);
        if (r == 13) {
            s32 m = v < 0 ? -v : v;
            // The magnitude above 6 is written in unary, then the sign: +9 is the row 13 code
            // followed by 1, 1, 0 and a final 1; -7 is the code followed by 0 and 0.
            for (s32 k = 7; k < m; k++)
                w.Bit(1);
            w.Bit(0);
            w.Bit(v > 0 ? 1 : 0);
        }
        ctx = v == 0 || (v >= -1 && v <= 1) ? 0 : 1;
        i++;
    }
}

// The reflection indices take 64 bits: four of 6 bits and eight of 5. The last eight are stored
// less 16, so they must lie in 16-47; anything else would lose its upper bits in Put.
void PutFrame(BitWriter& w, const MtHeader& h, const MtFrame& f) {
    for (s32 i = 0; i < 4; i++)
        w.Put(f.refl[i], 6);
    for (s32 i = 4; i < 12; i++)
        w.Put(f.refl[i] - 16, 5);
    // No flag is written for this choice, as it follows from refl[0] and thresholdCode. With
    // thresholdCode 0, index 31 is coded and 32 is not. MtEncodeFrames picks its quantiser by the
    // same test, so the two must change together.
    bool coded = s32(f.refl[0]) < 32 - s32(h.thresholdCode);
    for (const MtSubframe& s : f.sub) {
        w.Put(s.lag, 8);
        w.Put(s.pitchGain, 4);
        w.Put(s.gain, 6);
        if (h.reduced) {
            w.Put(s.phase, 1);
            w.Put(s.fill, 1);
        }
        PutExcitation(w, s.pulses, coded, h.reduced ? 54 : 108);
    }
}
} // namespace

// Packs the frames into one stream. In version 1 each frame starts on a byte with a marker and may
// carry raw patch samples; in version 0 the frames follow each other bit by bit with no padding.
std::vector<u8> MtPack(const MtHeader& h, const std::vector<MtFrame>& frames, s32 version, bool withHeader) {
    BitWriter w;
    for (size_t i = 0; i < frames.size(); i++) {
        const MtFrame& f = frames[i];
        // 0xEE announces a patch after the frame. A frame without one must not carry that value,
        // so such a marker is replaced by 0.
        if (version == 1) w.Byte(f.hasPatch ? 0xEE : (f.marker == 0xEE ? 0 : f.marker));
        // The 15 header bits come once, after the first frame's marker byte and before its
        // reflection indices.
        if (i == 0 && withHeader) {
            w.Put(h.reduced, 1);
            w.Put(h.thresholdCode, 4);
            w.Put(h.gainBase, 4);
            w.Put(h.gainStep, 6);
        }
        PutFrame(w, h, f);
        if (version == 1) {
            w.Align();
            if (f.hasPatch) {
                // Appending straight to the bytes works because Align has just left the writer on
                // a boundary. Offset, count and samples go in high byte first, unlike the bit
                // fields.
                std::vector<u8>& b = w.Bytes();
                u16 o = u16(f.patchOffset), c = u16(f.patch.size());
                b.insert(b.end(), {u8(o >> 8), u8(o), u8(c >> 8), u8(c)});
                for (s16 v : f.patch)
                    b.insert(b.end(), {u8(u16(v) >> 8), u8(v)});
            }
        }
    }
    // The reader looks one byte ahead of the last frame.
    w.Byte(0);
    return w.Bytes();
}

// Text: "version N", "header REDUCED THRESHOLDCODE GAINBASE GAINSTEP", then
// per frame "frame R1 .. R12" (table indices), four "sub LAG PITCH GAIN
// [PHASE FILL] : PULSES..." lines (missing pulses are 0) and optionally
// "patch OFFSET V..." after the frame's subframes.
bool MtPackText(const std::string& text, std::vector<u8>* out, s32* samples, std::string* err) {
    // Parses line by line and packs only when everything has passed, so out and samples are
    // untouched on failure. The two checks after the loop report the number of the last line read.
    std::istringstream in(text);
    std::string line;
    MtHeader h;
    std::vector<MtFrame> frames;
    s32 version = 1;
    // Counts subframes over the whole text, not per frame: subs % 4 is the slot in the newest
    // frame, and that frame is full when subs is 4 times the number of frames.
    s32 subs = 0;
    s32 lineNo = 0;
    auto fail = [&](const std::string& why) {
        *err = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        lineNo++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word)) continue;
        std::vector<s64> nums;
        std::vector<s64> after;
        bool colon = false;
        std::string tok;
        while (ls >> tok) {
            // The colon has to stand alone between spaces; joined to a number, as in "12:", it
            // fails as not a number.
            if (tok == ":") {
                colon = true;
                continue;
            }
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so 010 is read as
            // 8.
            long long v = std::strtoll(tok.c_str(), &end, 0);
            if (!end || *end) return fail("not a number: " + tok);
            (colon ? after : nums).push_back(v);
        }
        auto range = [&](s64 v, s64 lo, s64 hi) { return v >= lo && v <= hi; };
        if (word == "version") {
            if (nums.size() != 1 || !range(nums[0], 0, 1)) return fail("version is 0 or 1");
            version = s32(nums[0]);
        } else if (word == "header") {
            if (nums.size() != 4 || !range(nums[0], 0, 1) || !range(nums[1], 0, 15) ||
                !range(nums[2], 0, 15) || !range(nums[3], 0, 63))
                return fail("header REDUCED(0-1) THRESHOLD(0-15) GAINBASE(0-15) GAINSTEP(0-63)");
            // One header serves the whole stream, and the last one read is the one packed. Sub
            // lines are checked against the header known so far, so it belongs before the first
            // sub.
            h = MtHeader{u32(nums[0]), u32(nums[1]), u32(nums[2]), u32(nums[3])};
        } else if (word == "frame") {
            // A new frame may start only when the one before has all its subframes; the last frame
            // is checked after the loop.
            if (subs % 4) return fail("the previous frame has fewer than 4 subframes");
            if (nums.size() != 12) return fail("frame takes 12 reflection indices");
            MtFrame f;
            for (s32 i = 0; i < 12; i++) {
                // These are the ranges that PutFrame's 6-bit and offset 5-bit fields can hold: 47
                // - 16 = 31 is the largest 5-bit value.
                if (i < 4 ? !range(nums[size_t(i)], 0, 63) : !range(nums[size_t(i)], 16, 47))
                    return fail("reflection index outside its table (1-4: 0-63, 5-12: 16-47)");
                f.refl[i] = u32(nums[size_t(i)]);
            }
            frames.push_back(f);
        } else if (word == "sub") {
            if (frames.empty() || subs >= 4 * s32(frames.size())) return fail("sub without a frame");
            size_t want = h.reduced ? 5 : 3;
            if (nums.size() != want)
                return fail(h.reduced ? "sub LAG PITCH GAIN PHASE FILL : PULSES"
                                      : "sub LAG PITCH GAIN : PULSES");
            if (!range(nums[0], 0, 255) || !range(nums[1], 0, 15) || !range(nums[2], 0, 63))
                return fail("lag 0-255, pitch 0-15, gain 0-63");
            // With two frames read and subs at 5, this is slot 1 of the second frame.
            MtSubframe& s = frames.back().sub[subs % 4];
            s.lag = u32(nums[0]);
            s.pitchGain = u32(nums[1]);
            s.gain = u32(nums[2]);
            if (h.reduced) {
                if (!range(nums[3], 0, 1) || !range(nums[4], 0, 1)) return fail("phase and fill are 0 or 1");
                s.phase = u32(nums[3]);
                s.fill = u32(nums[4]);
            }
            size_t positions = h.reduced ? 54 : 108;
            if (after.size() > positions) return fail("more pulses than positions");
            // Large pulses are written in unary, so the limit also bounds their length: 1000 takes
            // 993 one bits.
            for (s64 v : after)
                if (!range(v, -1000, 1000)) return fail("pulse outside -1000..1000");
            s.pulses.assign(after.begin(), after.end());
            subs++;
        } else if (word == "patch") {
            if (frames.empty() || nums.empty()) return fail("patch OFFSET VALUES after a frame");
            if (!range(nums[0], -32768, 32767)) return fail("patch offset outside s16");
            MtFrame& f = frames.back();
            // Further patch lines for the same frame add to its samples, and the last offset given
            // wins.
            f.hasPatch = true;
            f.patchOffset = s16(nums[0]);
            for (size_t i = 1; i < nums.size(); i++) {
                if (!range(nums[i], -32768, 32767)) return fail("patch sample outside s16");
                f.patch.push_back(s16(nums[i]));
            }
        } else {
            return fail("unknown statement " + word);
        }
    }
    if (frames.empty()) return fail("no frame");
    if (subs != 4 * s32(frames.size())) return fail("the last frame has fewer than 4 subframes");
    *out = MtPack(h, frames, version);
    *samples = s32(frames.size()) * Snd::MT_FRAME;
    return true;
}

// ================================================================ MT encoder
namespace {
// Reflection coefficients of x by the autocorrelation method (Levinson):
// predictor x[n] ~ sum p[j] x[n-j]; k[i] is the step's reflection term.
void Analyse(const f64* x, s32 n, f64* k) {
    // Autocorrelation of the windowed frame at lags 0 to 12, enough for a filter of order 12.
    f64 r[13] = {};
    for (s32 lag = 0; lag <= 12; lag++)
        for (s32 i = lag; i < n; i++)
            r[lag] += x[i] * x[i - lag];
    for (s32 i = 0; i < 12; i++)
        k[i] = 0.0;
    // A silent frame keeps all coefficients at 0, which also avoids dividing by an e of zero
    // below.
    if (r[0] <= 0.0) return;
    r[0] *= 1.0001; // a little white noise keeps the filter stable
    // Lag window: each lag is shrunk slightly more than the one before, about 1% at lag 12. This
    // widens very sharp spectral peaks, which would otherwise give a filter close to unstable.
    for (s32 lag = 1; lag <= 12; lag++)
        r[lag] *= std::exp(-0.5 * std::pow(2.0 * 3.14159265 * 60.0 * lag / 32000.0, 2.0));
    f64 p[13] = {}, e = r[0];
    for (s32 i = 1; i <= 12; i++) {
        f64 acc = r[i];
        for (s32 j = 1; j < i; j++)
            acc -= p[j] * r[i - j];
        // e is the power left unpredicted by the previous steps, and ki is the share of it that
        // one more tap can remove.
        f64 ki = acc / e;
        // Staying below 1 in magnitude keeps 1 - ki * ki, and with it e, above zero for the next
        // step.
        if (ki > 0.999) ki = 0.999;
        if (ki < -0.999) ki = -0.999;
        // Each new p[j] needs the old p[i - j], so the results go to q first; an update in place
        // would mix old and new values.
        f64 q[13];
        for (s32 j = 1; j < i; j++)
            q[j] = p[j] - ki * p[i - j];
        for (s32 j = 1; j < i; j++)
            p[j] = q[j];
        p[i] = ki;
        e *= 1.0 - ki * ki;
        k[i - 1] = ki;
    }
}

// Scans the whole range, so the table need not be sorted. On a tie the lower index stays.
u32 Nearest(f64 v, s32 lo, s32 hi) {
    s32 best = lo;
    for (s32 i = lo; i <= hi; i++)
        if (std::fabs(Snd::coeff_table[i] - v) < std::fabs(Snd::coeff_table[best] - v)) best = i;
    return u32(best);
}

// The decoder's synthesis state, mirrored.
struct Synth {
    // The stepped coefficients at the end of the last frame, from which the next frame's steps
    // start.
    f32 refl[12] = {};
    // The last 12 output samples, newest first.
    f32 mem[12] = {};
    // Past excitation, oldest first, so that it can be copied to the front of a frame's buffer.
    f32 hist[Snd::MT_HISTORY] = {};
    // Not set here: MtEncodeFrames fills it from the header before the first frame.
    f32 gain[64];
};

// Uncoded frames know three levels, 0 and plus or minus 2, with the border halfway at 1. Coded
// ones round to the nearest integer; the limit of 40 keeps the unary part of a pulse to 33 ones.
s32 Quantise(f32 v, bool coded) {
    if (!coded) return v > 1.0f ? 2 : v < -1.0f ? -2 : 0;
    s32 q = s32(std::lround(v));
    return q < -40 ? -40 : q > 40 ? 40 : q;
}
} // namespace

// samples is the length in whole frames, so it can exceed pcm.size(); the surplus is coded as
// silence.
std::vector<u8> MtEncode(const std::vector<s16>& pcm, const MtOptions& options, s32* samples) {
    MtHeader h;
    std::vector<MtFrame> frames = MtEncodeFrames(pcm, &h);
    *samples = s32(frames.size()) * Snd::MT_FRAME;
    return MtPack(h, frames, options.version);
}

// Analysis by synthesis: for each frame it quantises the filter, then for each subframe it picks
// lag, pitch gain, excitation gain and pulses, running the decoder's arithmetic as it goes. st
// carries the decoded state from frame to frame, so frames cannot be coded out of order or on
// their own.
std::vector<MtFrame> MtEncodeFrames(const std::vector<s16>& pcm, MtHeader* header) {
    const s32 F = Snd::MT_FRAME, S = Snd::MT_SUBFRAME, H = Snd::MT_HISTORY;
    size_t count = (pcm.size() + F - 1) / F;
    MtHeader& h = *header;
    h = MtHeader();
    h.thresholdCode = 0;
    h.gainBase = 0;
    h.gainStep = 63;
    Synth st;
    st.gain[0] = 8.0f * f32(h.gainBase + 1);
    // gainStep 63 gives a ratio of 1.103, so the 64 gains run from 8 to about 3850.
    f32 ratio = 1.04f + 0.001f * f32(h.gainStep);
    for (s32 k = 1; k < 64; k++)
        st.gain[k] = st.gain[k - 1] * ratio;
    std::vector<MtFrame> frames(count);
    std::vector<f64> win(static_cast<size_t>(F));
    // Hamming window for the filter analysis only. The subframe searches below compare against the
    // unwindowed input.
    for (s32 i = 0; i < F; i++)
        win[size_t(i)] = 0.54 - 0.46 * std::cos(2.0 * 3.14159265 * i / (F - 1));
    auto in = [&](s64 i) -> f32 { return i >= 0 && size_t(i) < pcm.size() ? f32(pcm[size_t(i)]) : 0.0f; };
    for (size_t fi = 0; fi < count; fi++) {
        MtFrame& fr = frames[fi];
        s64 base = s64(fi) * F;
        std::vector<f64> xw(static_cast<size_t>(F));
        for (s32 i = 0; i < F; i++)
            xw[size_t(i)] = in(base + i) * win[size_t(i)];
        f64 k[12];
        Analyse(xw.data(), F, k);
        // The decoder's filter runs y[n] = E[n] + sum a y: r = -k.
        for (s32 i = 0; i < 4; i++)
            fr.refl[i] = Nearest(-k[i], 0, 63);
        for (s32 i = 4; i < 12; i++)
            fr.refl[i] = Nearest(-k[i], 16, 47);
        bool coded = s32(fr.refl[0]) < 32 - s32(h.thresholdCode);
        // Coefficients of each quarter, as the decoder steps them.
        f32 a[4][12];
        f32 step[12];
        // A quarter of the way from the old coefficient to the new one. After four steps st.refl
        // has reached the table value, up to float rounding, and that sum, not the table value, is
        // the start for the next frame.
        for (s32 i = 0; i < 12; i++)
            step[i] = 0.25f * (Snd::coeff_table[fr.refl[i]] - st.refl[i]);
        for (s32 q = 0; q < 4; q++) {
            for (s32 i = 0; i < 12; i++)
                st.refl[i] += step[i];
            Snd::reflectiontodirect(st.refl, a[q]);
        }
        // The first three coefficient sets last 12 samples each; the fourth covers the frame from
        // sample 36 on. n counts from the start of the frame, not of the subframe.
        auto coefs = [&](s32 n) { return a[n < 12 ? 0 : n < 24 ? 1 : n < 36 ? 2 : 3]; };
        // Past excitation followed by this frame's, so sample n of the frame sits at H + n and a
        // lag is a plain subtraction, even across the frame border.
        f32 e[H + 432];
        std::memcpy(e, st.hist, sizeof st.hist);
        for (s32 sf = 0; sf < 4; sf++) {
            MtSubframe& sub = fr.sub[sf];
            s32 n0 = sf * S;
            // Ideal excitation with the decoded output as the filter's past.
            f32 ideal[108];
            {
                f32 mem[12];
                std::memcpy(mem, st.mem, sizeof mem);
                for (s32 n = 0; n < S; n++) {
                    const f32* c = coefs(n0 + n);
                    f32 p = 0.0f;
                    for (s32 j = 0; j < 12; j++)
                        p += c[j] * mem[j];
                    f32 x = in(base + n0 + n);
                    ideal[n] = x - p;
                    for (s32 j = 11; j > 0; j--)
                        mem[j] = mem[j - 1];
                    // From here on the filter's memory takes the source sample, not a decoded one.
                    // ideal is thus the excitation that would reproduce the input exactly.
                    mem[0] = x;
                }
            }
            // Lag and pitch gain by correlation with the past excitation.
            f64 bestScore = 0.0;
            s32 bestLag = 0, bestGain = 0;
            for (s32 code = 0; code < 256; code++) {
                // The lag is never shorter than a subframe, so every sample it reaches was
                // finished before this subframe began, and the search needs no excitation that is
                // still undecided.
                s32 lag = S + code;
                f64 c = 0.0, en = 0.0;
                for (s32 n = 0; n < S; n++) {
                    s32 from = H + n0 + n - lag;
                    f32 past = from >= 0 ? e[from] : 0.0f;
                    c += f64(ideal[n]) * past;
                    en += f64(past) * past;
                }
                // The pitch gain cannot be negative, so lags with negative correlation are
                // useless. If none passes, code 0 with gain 0 remains and the past adds nothing.
                if (c <= 0.0 || en <= 0.0) continue;
                // The energy that this lag removes from the residual at its best gain c / en; the
                // largest one wins.
                f64 score = c * c / en;
                if (score > bestScore) {
                    bestScore = score;
                    bestLag = code;
                    // The gain is stored in fifteenths: a ratio of 0.6 gives 9, and anything above
                    // 1 is held at 15.
                    s64 g = std::lround(15.0 * c / en);
                    bestGain = s32(g < 0 ? 0 : g > 15 ? 15 : g);
                }
            }
            sub.lag = u32(bestLag);
            sub.pitchGain = u32(bestGain);
            f32 pg = f32(bestGain) / 15.0f;
            s32 lag = S + bestLag;
            // Excitation gain: a few indices around the residual's level, each
            // tried with the decoder's synthesis in the loop.
            f64 rms = 0.0;
            for (s32 n = 0; n < S; n++) {
                s32 from = H + n0 + n - lag;
                f32 d = ideal[n] - pg * (from >= 0 ? e[from] : 0.0f);
                rms += f64(d) * d;
            }
            rms = std::sqrt(rms / S);
            s32 centre = 0;
            // A first guess at the gain. Uncoded pulses are 2 gains high, so half the residual's
            // level fits them; coded ones can take several sizes, and the divisor is smaller.
            f64 target = coded ? rms / 1.5 : rms / 2.0;
            // The gains rise, so this stops at the first one not below the target, or at 63. A
            // silent residual stays at 0.
            while (centre < 63 && st.gain[centre] < target)
                centre++;
            f64 bestErr = -1.0;
            std::vector<s32> bestPulses;
            s32 bestIdx = 0;
            f32 bestE[108], bestMem[12];
            for (s32 gi = centre - 4; gi <= centre + 4; gi++) {
                if (gi < 0 || gi > 63) continue;
                f32 eg = st.gain[gi];
                f32 mem[12];
                // Every candidate filters its own copy of the memory, as st.mem must stay as it
                // was until the winner is known.
                std::memcpy(mem, st.mem, sizeof mem);
                std::vector<s32> pulses(108);
                f32 eo[108];
                f64 err = 0.0;
                for (s32 n = 0; n < S; n++) {
                    const f32* c = coefs(n0 + n);
                    f32 p = 0.0f;
                    for (s32 j = 0; j < 12; j++)
                        p += c[j] * mem[j];
                    s32 from = H + n0 + n - lag;
                    f32 pred = pg * (from >= 0 ? (from < H + n0 ? e[from] : eo[from - H - n0]) : 0.0f);
                    f32 x = in(base + n0 + n);
                    // What the filter and the lag do not predict is quantised. mem holds decoded
                    // samples here, so each pulse also corrects the errors left by the ones before
                    // it.
                    s32 q = Quantise((x - p - pred) / eg, coded);
                    pulses[size_t(n)] = q;
                    eo[n] = pred + eg * f32(q);
                    f32 y = eo[n] + p;
                    err += f64(y - x) * (y - x);
                    for (s32 j = 11; j > 0; j--)
                        mem[j] = mem[j - 1];
                    mem[0] = y;
                }
                // On equal error the lower gain index stays.
                if (bestErr < 0.0 || err < bestErr) {
                    bestErr = err;
                    bestPulses = pulses;
                    bestIdx = gi;
                    std::memcpy(bestE, eo, sizeof eo);
                    std::memcpy(bestMem, mem, sizeof mem);
                }
            }
            sub.gain = u32(bestIdx);
            sub.pulses = bestPulses;
            // The winner's excitation and filter memory become the past for the next subframe;
            // without this the encoder would drift away from the decoder.
            std::memcpy(e + H + n0, bestE, sizeof bestE);
            std::memcpy(st.mem, bestMem, sizeof bestMem);
        }
        // The last H samples of the buffer are the history for the next frame.
        std::memcpy(st.hist, e + 432, sizeof st.hist);
    }
    return frames;
}

// version must be the one the data was packed with, since only version 1 has marker bytes and
// alignment. The result is zeros when data is empty.
std::vector<f32> MtDecode(const std::vector<u8>& data, s32 samples, s32 version) {
    std::vector<f32> out(size_t(samples > 0 ? samples : 0));
    if (data.empty() || samples <= 0) return out;
    Snd::CMTBLKDecf dec;
    Snd::MTFSTATE st;
    // The state is read, changed in one field and written back, so the other fields keep the
    // decoder's own values. This is done before any data is fed.
    dec.GetState(&st);
    st.headerflag = 1;
    dec.SetState(&st, 0);
    dec.SetCodecVersion(version);
    dec.Feed(data.data(), s32(data.size()), samples);
    f32* p = out.data();
    dec.Decode(&p, samples);
    return out;
}

// ================================================================ splice maps
// Every sum the search takes is of products of 16-bit samples: integers
// below 2^40, which doubles hold exactly in any order of addition. So the
// unit's energy is taken once, the candidate's slides, the correlations run
// four lanes wide, and every score is the one the plain triple sum gives.
namespace {

// Correlations of x (n frames) with y shifted by each of count lags:
// out[s] = sum x[j] * y[s + j]. y holds count + n - 1 frames.
void Correlate(const f64* x, const f64* y, s32 n, s32 count, f64* out) {
    for (s32 s = 0; s < count; s++) {
        f64 c = 0.0;
        for (s32 j = 0; j < n; j++)
            c += x[j] * y[s + j];
        out[s] = c;
    }
}

// Sum of squares of n frames, in four independent sums.
f64 Energy(const f64* p, s32 n) {
    // The four sums do not depend on each other, which lets the compiler keep them in one vector
    // register.
    f64 a[4] = {0.0, 0.0, 0.0, 0.0};
    s32 j = 0;
    for (; j + 4 <= n; j += 4)
        for (s32 k = 0; k < 4; k++)
            a[k] += p[j + k] * p[j + k];
    for (; j < n; j++)
        a[0] += p[j] * p[j];
    return (a[0] + a[1]) + (a[2] + a[3]);
}

// The candidate's energy at each of count lags, from e at lag 0, as it
// slides one frame on.
void Slide(const f64* y, s32 n, s32 count, f64 e, f64* out) {
    // Adds the frame that enters and removes the one that leaves, instead of a new sum for each
    // lag. The last pass also reads y[count - 1 + n], one frame past the last candidate, so y must
    // reach that far.
    for (s32 s = 0; s < count; s++) {
        out[s] = e;
        e += y[s + n] * y[s + n] - y[s] * y[s];
    }
}

// Each lag's normalised correlation, 0 where either side is silent.
void Scores(const f64* c, const f64* eb, f64 ea, s32 count, f64* out) {
    for (s32 s = 0; s < count; s++)
        out[s] = ea > 0.0 && eb[s] > 0.0 ? c[s] / std::sqrt(ea * eb[s]) : 0.0;
}

#if defined(__x86_64__)
// The attribute compiles this one function for AVX2 and FMA whatever the build flags are, so it
// may be called only after the CPU check in SpliceMap.
[[gnu::target("avx2,fma")]] void CorrelateAvx2(const f64* x, const f64* y, s32 n, s32 count, f64* out) {
    s32 s = 0;
    // Four lags at a time share each load of x.
    for (; s + 4 <= count; s += 4) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        s32 j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m256d xv = _mm256_loadu_pd(x + j);
            const f64* yy = y + s + j;
            a0 = _mm256_fmadd_pd(xv, _mm256_loadu_pd(yy), a0);
            a1 = _mm256_fmadd_pd(xv, _mm256_loadu_pd(yy + 1), a1);
            a2 = _mm256_fmadd_pd(xv, _mm256_loadu_pd(yy + 2), a2);
            a3 = _mm256_fmadd_pd(xv, _mm256_loadu_pd(yy + 3), a3);
        }
        // Horizontal sums of the four, in one transpose.
        const __m256d h01 = _mm256_hadd_pd(a0, a1), h23 = _mm256_hadd_pd(a2, a3);
        // hadd adds within each 128-bit half, so every total is still in two parts. lo gathers the
        // low parts and hi the high ones, in the order a0 to a3, and their sum gives the four
        // results.
        const __m256d lo = _mm256_permute2f128_pd(h01, h23, 0x20),
                      hi = _mm256_permute2f128_pd(h01, h23, 0x31);
        alignas(32) f64 r[4];
        _mm256_store_pd(r, _mm256_add_pd(lo, hi));
        // The frames left over when n is not a multiple of 4.
        for (; j < n; j++)
            for (s32 k = 0; k < 4; k++)
                r[k] += x[j] * y[s + k + j];
        for (s32 k = 0; k < 4; k++)
            out[s + k] = r[k];
    }
    // The remaining one to three lags: a count of 51 leaves 3 after twelve rounds of four.
    if (s < count) Correlate(x, y + s, n, count - s, out + s);
}

// Eight lags at a time, eight frames wide: eight independent sums keep both
// FMA pipes busy where four chains of four wait on their own latency.
[[gnu::target("avx512f")]] void CorrelateAvx512(const f64* x, const f64* y, s32 n, s32 count, f64* out) {
    s32 s = 0;
    // n rounded down to a multiple of 8: 510 gives 504, and the last 6 frames are added one by
    // one.
    const s32 wide = n & ~7;
    for (; s + 8 <= count; s += 8) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        for (s32 j = 0; j < wide; j += 8) {
            const __m512d xv = _mm512_loadu_pd(x + j);
            const f64* yy = y + s + j;
            a0 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy), a0);
            a1 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 1), a1);
            a2 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 2), a2);
            a3 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 3), a3);
            a4 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 4), a4);
            a5 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 5), a5);
            a6 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 6), a6);
            a7 = _mm512_fmadd_pd(xv, _mm512_loadu_pd(yy + 7), a7);
        }
        alignas(64) f64 lanes[8][8];
        _mm512_store_pd(lanes[0], a0);
        _mm512_store_pd(lanes[1], a1);
        _mm512_store_pd(lanes[2], a2);
        _mm512_store_pd(lanes[3], a3);
        _mm512_store_pd(lanes[4], a4);
        _mm512_store_pd(lanes[5], a5);
        _mm512_store_pd(lanes[6], a6);
        _mm512_store_pd(lanes[7], a7);
        for (s32 k = 0; k < 8; k++) {
            f64 r = 0.0;
            for (f64 l : lanes[k])
                r += l;
            for (s32 j = wide; j < n; j++)
                r += x[j] * y[s + k + j];
            out[s + k] = r;
        }
    }
    // The last lags one at a time, still eight frames wide.
    for (; s < count; s++) {
        __m512d a = _mm512_setzero_pd();
        for (s32 j = 0; j < wide; j += 8)
            a = _mm512_fmadd_pd(_mm512_loadu_pd(x + j), _mm512_loadu_pd(y + s + j), a);
        alignas(64) f64 lanes[8];
        _mm512_store_pd(lanes, a);
        f64 r = 0.0;
        for (f64 l : lanes)
            r += l;
        for (s32 j = wide; j < n; j++)
            r += x[j] * y[s + j];
        out[s] = r;
    }
}

// The same scores eight at a time: IEEE division and square root round as
// the scalar ones do. The arrays hold a multiple of eight.
[[gnu::target("avx512f")]] void ScoresAvx512(const f64* c, const f64* eb, f64 ea, s32 count, f64* out) {
    const __m512d a = _mm512_set1_pd(ea), zero = _mm512_setzero_pd();
    // The last round may read and write up to 7 entries past count, so the caller's arrays need
    // that much room.
    for (s32 s = 0; s < count; s += 8) {
        const __m512d e = _mm512_loadu_pd(eb + s);
        // Lanes where either side is silent are masked out and come back as 0, as in Scores,
        // without a division by zero.
        const __mmask8 live = ea > 0.0 ? _mm512_cmp_pd_mask(e, zero, _CMP_GT_OQ) : __mmask8(0);
        const __m512d root = _mm512_maskz_sqrt_pd(live, _mm512_mul_pd(a, e));
        _mm512_storeu_pd(out + s, _mm512_maskz_div_pd(live, _mm512_loadu_pd(c + s), root));
    }
}
#endif

} // namespace

// For each unit of L frames, finds the later stretch of equal length that resembles it most and
// stores its position in one byte. The map starts with 6 bytes: a 1, L / 2 and the frame count,
// high byte first.
std::vector<u8> SpliceMap(const std::vector<s16>& pcm, s32 unit) {
    // L is made even and held to 2-510, so L / 2 is at most 255 and fits its header byte. A unit
    // of 101 becomes 100.
    s32 L = unit < 2 ? 2 : unit > 510 ? 510 : unit & ~1;
    u32 frames = u32(pcm.size());
    std::vector<u8> map = {1, u8(L / 2), u8(frames >> 24), u8(frames >> 16), u8(frames >> 8), u8(frames)};
    // Rounded up, so a short last unit still gets its byte.
    size_t units = (pcm.size() + size_t(L) - 1) / size_t(L);
    void (*correlate)(const f64*, const f64*, s32, s32, f64*) = Correlate;
    void (*scores)(const f64*, const f64*, f64, s32, f64*) = Scores;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) correlate = CorrelateAvx2;
    // AVX-512 is used only where the AVX2 version was already chosen; otherwise the plain versions
    // stay.
    if (correlate == CorrelateAvx2 && __builtin_cpu_supports("avx512f")) {
        correlate = CorrelateAvx512;
        scores = ScoresAvx512;
    }
#endif
    // Candidates start from L / 2 to L frames after the unit's start, both ends included. With L =
    // 510 that is 256 lags, the most that one byte can number.
    const s32 count = L / 2 + 1;
    std::vector<f64> c(size_t(count) + 8), eb(size_t(count) + 8), score(size_t(count) + 8);
    // One unit's frames as doubles (the unit and the candidates after it,
    // silence past the end), so the search reads them from the cache.
    std::vector<f64> v(2 * size_t(L) + 8, 0.0);
    for (size_t u = 0; u < units; u++) {
        const size_t at = u * size_t(L), n = std::min(v.size(), pcm.size() - at);
        for (size_t i = 0; i < n; i++)
            v[i] = pcm[at + i];
        // Clears what the previous unit left behind, which matters near the end of pcm where fewer
        // frames are copied.
        for (size_t i = n; i < v.size(); i++)
            v[i] = 0.0;
        const f64* x = v.data();
        // The nearest candidate overlaps the second half of the unit, and the farthest begins
        // right after it.
        const f64* y = x + L / 2;
        const f64 ea = Energy(x, L);
        correlate(x, y, L, count, c.data());
        Slide(y, L, count, Energy(y, L), eb.data());
        scores(c.data(), eb.data(), ea, count, score.data());
        s32 best = 0;
        // Lower than any score, since a normalised correlation is not below -1. Lag 0 is thus
        // taken first, the smallest lag wins a tie, and a silent unit stores 0.
        f64 bestScore = -2.0;
        for (s32 s = 0; s < count; s++)
            if (score[size_t(s)] > bestScore) {
                bestScore = score[size_t(s)];
                best = s;
            }
        // The byte counts from the first candidate: a stored 3 means L / 2 + 3 frames after the
        // unit's start.
        map.push_back(u8(best));
    }
    return map;
}

// Compares only the length that both have, so extra frames from the encoder's padding do not
// count. A signal with 100 times the energy of the noise gives 20 dB.
f64 SnrDb(const std::vector<s16>& ref, const std::vector<f32>& got) {
    f64 sig = 0.0, noise = 0.0;
    for (size_t i = 0; i < ref.size() && i < got.size(); i++) {
        sig += f64(ref[i]) * ref[i];
        f64 d = f64(got[i]) - ref[i];
        noise += d * d;
    }
    // A perfect match would divide by zero, so it reports a fixed 200 dB. The same value comes
    // back when there is nothing to compare.
    if (noise <= 0.0) return 200.0;
    return 10.0 * std::log10(sig / noise);
}

} // namespace sndcodec
