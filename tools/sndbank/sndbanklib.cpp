// Bank builder and dump. Layout: header, patch table, patches (tags, then the
// tables their relative offsets name), then the sample data from a 32-byte
// boundary, each sample on its own 32-byte boundary with its channels one
// after another.
#include "sndbanklib.h"
#include "toolfile.h"
#include "sndcodeclib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Compiles a text description into a sound bank image and prints an image back as text. ParseDesc
// fills a Desc without opening any sample file; SndBankBuild then encodes each patch, remembers
// the offset fields it cannot fill yet, and writes them once the tables and sample data have their
// places. Header, table and tag numbers are big-endian, while WAV and raw input is read as
// little-endian. Edits from set and truncate wait until the image is complete, so they work on
// final offsets. SndBankDump walks the same layout in reverse.
constexpr u16 kVersion = 1;

// Data too bulky to sit among the tags: its bytes go after the patch's end mark, and the tag
// itself holds a 4-byte offset to them.
struct Table {
    u8 tag;
    std::vector<u8> bytes;
};

// The tags are already encoded to bytes and are written in the order of the description. A timbre
// whose kind stays empty gets no sample tags and no data.
struct Timbre {
    std::vector<std::pair<u8, std::vector<u8>>> tags;
    std::vector<std::pair<u8, std::vector<u8>>> lateTags; // after the sample's own
    std::vector<Table> tables;
    // The sample.
    std::string kind; // "" none, wav, raw, sine, chirp, square, noise, dc
    std::vector<std::string> args;
    u32 rate = 32000;
    u32 length = 0;
    u32 channels = 1;
    f64 amplitude = 16000.0;
    s32 codec = 7;
    // A loopEnd of 0 or more is what switches looping on. It names the last sample inside the
    // loop, not the one after it.
    s32 loopStart = -1, loopEnd = -1;
    s32 spliceUnit = 0; // frames of a splice map unit; 0: no map
    std::map<u32, s32> azimuth;
    s32 line = 0;
};

// Takes one of three forms: empty gets a zero table entry and no bytes, raw is copied as given,
// and otherwise the timbres are encoded.
struct Patch {
    bool empty = false;
    bool raw = false;
    std::vector<u8> rawBytes;
    std::vector<Timbre> timbres;
};

// Bytes to write over the finished image, at an offset from its start.
struct Poke {
    u64 offset;
    std::vector<u8> bytes;
};

// In truncate and patchCount, -1 means the description did not ask for it.
struct Desc {
    u16 version = kVersion;
    std::vector<Patch> patches;
    std::vector<Poke> pokes;
    s64 truncate = -1;
    s64 patchCount = -1;
    bool haveData = false;
    std::vector<u8> data;
};

// Overwrites in place and does not grow the vector, so four bytes must already exist at the
// position.
void Put32(std::vector<u8>& v, size_t at, u32 x) {
    v[at] = u8(x >> 24), v[at + 1] = u8(x >> 16), v[at + 2] = u8(x >> 8), v[at + 3] = u8(x);
}

// Picks the shortest of 1, 2 or 4 bytes that keeps the sign. 100 takes one byte, but 200 takes
// two, 00 C8, because C8 alone would read back as -56; likewise 44100 takes four.
std::vector<u8> IntBytes(s64 v) {
    std::vector<u8> b;
    if (v >= -128 && v <= 127)
        b = {u8(v)};
    else if (v >= -32768 && v <= 32767)
        b = {u8(v >> 8), u8(v)};
    else
        b = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
    return b;
}

// Base 0 accepts decimal, 0x hex and, with a leading zero, octal: 010 is 8.
bool ParseInt(const std::string& s, s64* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    // A non-zero *end means text was left over, as in 12ab.
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool ParseHex(const std::string& s, std::vector<u8>* out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v;
        // sscanf alone would take a sign or a space, as in +5, so both characters are also checked
        // to be hex digits.
        if (std::sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1 || !std::isxdigit(u8(s[i])) ||
            !std::isxdigit(u8(s[i + 1])))
            return false;
        out->push_back(u8(v));
    }
    return true;
}

// A folder or an unreadable path is refused with its reason, never thrown.
bool ReadFile(const std::string& path, std::vector<u8>* out, std::string* err) {
    return toolfile::Read(path, out, err);
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
u32 LE32(const u8* p) {
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
u16 LE16(const u8* p) {
    return u16(p[0] | (p[1] << 8));
}

// PCM16 WAV: every channel, deinterleaved.
bool ReadWav(const std::string& path, std::vector<std::vector<s16>>* chans, u32* rate, std::string* err) {
    std::vector<u8> f;
    if (!ReadFile(path, &f, err)) return false;
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4)) {
        *err = path + ": not a WAV file";
        return false;
    }
    u32 channels = 0, bits = 0;
    // Walks the chunks and passes over the ones it does not know. The first data chunk ends the
    // search.
    for (size_t at = 12; at + 8 <= f.size();) {
        u32 size = LE32(&f[at + 4]);
        size_t body = at + 8;
        // Compared by subtraction, which cannot wrap because the loop condition keeps body within
        // the file; adding a large size to body could on a 32-bit host.
        if (size > f.size() - body) {
            *err = path + ": chunk runs past the end";
            return false;
        }
        if (!std::memcmp(&f[at], "fmt ", 4) && size >= 16) {
            // Format 1 is plain PCM; the extensible format has another number and is refused even
            // when it carries PCM.
            if (LE16(&f[body]) != 1) {
                *err = path + ": not PCM";
                return false;
            }
            channels = LE16(&f[body + 2]);
            *rate = LE32(&f[body + 4]);
            bits = LE16(&f[body + 14]);
        } else if (!std::memcmp(&f[at], "data", 4)) {
            // Both values are still 0 if no fmt chunk came first, so data ahead of its format is
            // refused here as well.
            if (bits != 16 || channels < 1 || channels > 6) {
                *err = path + ": needs 16-bit PCM of 1 to 6 channels";
                return false;
            }
            // Rounds down, so a partial frame at the end is dropped.
            u32 frames = size / (2 * channels);
            chans->assign(channels, std::vector<s16>(frames));
            for (u32 i = 0; i < frames; i++)
                for (u32 c = 0; c < channels; c++)
                    (*chans)[c][i] = s16(LE16(&f[body + 2 * (i * channels + c)]));
            return true;
        }
        // RIFF chunks are padded to an even length: a 5-byte body starting at 20 is followed by a
        // chunk at 26.
        at = body + size + (size & 1);
    }
    *err = path + ": no data chunk";
    return false;
}

bool MakeSamples(const Timbre& t, const std::string& baseDir, std::vector<std::vector<s16>>* chans, u32* rate,
                 std::string* err) {
    // Absolute paths are taken as they are; others hang below the description's folder.
    auto path = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : baseDir + "/" + p; };
    *rate = t.rate;
    // A WAV brings its own rate and channel count, overriding the description's.
    if (t.kind == "wav") return ReadWav(path(t.args.at(0)), chans, rate, err);
    if (t.kind == "raw") {
        std::vector<u8> f;
        if (!ReadFile(path(t.args.at(0)), &f, err)) return false;
        // The file has no header, so the channel count comes from the description. 10 bytes of 2
        // channels make 2 frames, and the last 2 bytes are ignored.
        u32 frames = u32(f.size() / (2 * t.channels));
        chans->assign(t.channels, std::vector<s16>(frames));
        for (u32 i = 0; i < frames; i++)
            for (u32 c = 0; c < t.channels; c++)
                (*chans)[c][i] = s16(LE16(&f[2 * (i * t.channels + c)]));
        return true;
    }
    chans->assign(t.channels, std::vector<s16>(t.length));
    // A constant seed makes noise the same in every build. It is declared outside the channel
    // loop, so each channel continues the sequence instead of repeating the first.
    u32 seed = 12345;
    for (u32 c = 0; c < t.channels; c++) {
        f64 phase = 0.0;
        for (u32 i = 0; i < t.length; i++) {
            f64 v = 0.0;
            f64 f0 = t.args.empty() ? 440.0 : std::atof(t.args[0].c_str());
            f64 f1 = t.args.size() > 1 ? std::atof(t.args[1].c_str()) : f0;
            // A chirp moves linearly from f0 to f1: from 100 to 300 over 1000 samples it is at 200
            // for i = 500. Each further channel is 10% of the base higher, so 440 becomes 484 on
            // channel 1, which keeps the channels distinguishable.
            f64 freq =
                (t.kind == "chirp" ? f0 + (f1 - f0) * i / std::max<u32>(1, t.length) : f0) * (1.0 + 0.1 * c);
            if (t.kind == "sine" || t.kind == "chirp") {
                v = std::sin(phase);
            } else if (t.kind == "square") {
                v = std::sin(phase) >= 0.0 ? 1.0 : -1.0;
            } else if (t.kind == "noise") {
                seed = seed * 1103515245u + 12345u;
                v = f64(s32(seed >> 8) % 65536 - 32768) / 32768.0;
            } else if (t.kind == "dc") {
                v = 1.0;
            }
            // Phase is accumulated rather than computed from i, so a changing frequency causes no
            // jumps in the wave.
            phase += 2.0 * 3.14159265358979323846 * freq / t.rate;
            if (phase > 2.0 * 3.14159265358979323846) phase -= 2.0 * 3.14159265358979323846;
            (*chans)[c][i] = s16(std::clamp<s64>(std::llround(v * t.amplitude), -32768, 32767));
        }
    }
    return true;
}

// Returns false so that callers can return it directly. why may be *err itself, as in
// SndBankBuild: the new text is complete before it is assigned.
bool Fail(std::string* err, s32 line, const std::string& why) {
    *err = "line " + std::to_string(line) + ": " + why;
    return false;
}

// Curves by name or as 128 values.
bool ParseCurve(const std::vector<std::string>& w, std::vector<u8>* out) {
    out->clear();
    // The square curve is scaled to end at 127: entry 64 is 4096 / 127 = 32, and entry 127 is 127.
    if (w.size() == 2 && (w[1] == "linear" || w[1] == "square")) {
        for (s32 i = 0; i < 128; i++)
            out->push_back(u8(w[1] == "linear" ? i : i * i / 127));
        return true;
    }
    for (size_t i = 1; i < w.size(); i++) {
        s64 v;
        if (!ParseInt(w[i], &v)) return false;
        out->push_back(u8(v));
    }
    // Too few or too many values fail, since the table has one entry for each input from 0 to 127.
    return out->size() == 128;
}

// Reads line by line, with patch and timbre as the cursor for the property lines. An error stops
// the parse at its line and leaves d partly filled.
bool ParseDesc(const std::string& text, Desc* d, std::string* err) {
    std::istringstream in(text);
    std::string lineText;
    s32 line = 0;
    Patch* patch = nullptr;
    Timbre* timbre = nullptr;
    while (std::getline(in, lineText)) {
        line++;
        // A comment may start anywhere, even in the middle of a word, so file names cannot contain
        // a hash sign.
        size_t hash = lineText.find('#');
        if (hash != std::string::npos) lineText.resize(hash);
        std::istringstream ws(lineText);
        std::vector<std::string> w;
        for (std::string s; ws >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        const std::string& k = w[0];
        // Collects just the words that parse as numbers; others are left out without an error
        // here, and the branches that care compare counts or look at w.
        std::vector<s64> n;
        for (size_t i = 1; i < w.size(); i++) {
            s64 v;
            if (ParseInt(w[i], &v)) n.push_back(v);
        }
        auto need = [&](size_t count) { return n.size() >= count && w.size() >= count + 1; };
        // Needs a current timbre, so it may only be called below the point where one is opened.
        auto tag = [&](u8 t, s64 v) { timbre->tags.push_back({t, IntBytes(v)}); };
        if (k == "version") {
            if (!need(1)) return Fail(err, line, "version needs a number");
            d->version = u16(n[0]);
            continue;
        }
        if (k == "patch") {
            d->patches.emplace_back();
            // Growing d->patches can move its elements, so the pointer is taken again after each
            // addition, and the old timbre pointer is dropped with it.
            patch = &d->patches.back();
            timbre = nullptr;
            if (w.size() == 2 && w[1] == "empty") patch->empty = true;
            if (w.size() == 3 && w[1] == "raw") {
                patch->raw = true;
                if (!ParseHex(w[2], &patch->rawBytes)) return Fail(err, line, "bad hex");
            }
            continue;
        }
        // Bytes of several data lines are appended to one block. A bare data line adds none but
        // still sets haveData.
        if (k == "data") {
            d->haveData = true;
            if (w.size() > 1 && !ParseHex(w[1], &d->data)) return Fail(err, line, "bad hex");
            continue;
        }
        if (k == "set") {
            Poke p;
            s64 off;
            if (w.size() != 3 || !ParseInt(w[1], &off) || off < 0 || !ParseHex(w[2], &p.bytes))
                return Fail(err, line, "set needs OFFSET HEX");
            // Only recorded here; SndBankBuild applies the edits in this order, so a later one
            // wins where two overlap.
            p.offset = u64(off);
            d->pokes.push_back(p);
            continue;
        }
        if (k == "truncate") {
            if (!need(1) || n[0] < 0) return Fail(err, line, "truncate needs a size");
            d->truncate = n[0];
            continue;
        }
        if (k == "patchcount") {
            if (!need(1) || n[0] < 0 || n[0] > 65535) return Fail(err, line, "patchcount needs 0-65535");
            d->patchCount = n[0];
            continue;
        }
        // Everything from here on describes a timbre, which empty and raw patches do not have.
        if (!patch || patch->empty || patch->raw) return Fail(err, line, "'" + k + "' outside a patch");
        if (k == "timbre") {
            patch->timbres.emplace_back();
            timbre = &patch->timbres.back();
            timbre->line = line;
            continue;
        }
        // Properties may come before any timbre line; they open the first timbre. A timbre line
        // after them starts a second one.
        if (!timbre) {
            patch->timbres.emplace_back();
            timbre = &patch->timbres.back();
            timbre->line = line;
        }
        if (k == "velocity" && need(2)) {
            tag(0x01, n[0]), tag(0x02, n[1]);
        } else if (k == "keys" && need(2)) {
            tag(0x03, n[0]), tag(0x04, n[1]);
        } else if (k == "priority" && need(1)) {
            tag(0x06, n[0]);
        } else if (k == "rootkey" && need(1)) {
            tag(0x07, n[0]);
        } else if (k == "release" && need(1)) {
            tag(0x08, n[0]);
        } else if (k == "bendrange" && need(1)) {
            tag(0x0A, n[0]);
        } else if ((k == "pan" || k == "volume" || k == "finepitch") && need(1)) {
            // An optional second number goes into the next tag up: pan 64 10 writes 0x0C and 0x0D.
            u8 t = k == "pan" ? 0x0C : k == "volume" ? 0x0E : 0x10;
            tag(t, n[0]);
            if (n.size() > 1) tag(u8(t + 1), n[1]);
        } else if ((k == "volcurve" || k == "bendcurve") && w.size() >= 2) {
            Table tb{u8(k == "volcurve" ? 0x12 : 0x17), {}};
            if (!ParseCurve(w, &tb.bytes)) return Fail(err, line, k + " needs linear, square or 128 values");
            timbre->tables.push_back(tb);
        } else if (k == "envelope" && w.size() >= 2) {
            Table tb{0x19, {}};
            for (size_t i = 1; i < w.size(); i++) {
                s64 ticks, level;
                // Each segment becomes 8 bytes, ticks then level, both 32-bit big-endian: 10:127
                // is 00 00 00 0A 00 00 00 7F.
                size_t colon = w[i].find(':');
                if (colon == std::string::npos || !ParseInt(w[i].substr(0, colon), &ticks) ||
                    !ParseInt(w[i].substr(colon + 1), &level))
                    return Fail(err, line, "envelope segments are TICKS:LEVEL");
                for (s64 v : {ticks, level})
                    for (s32 s = 24; s >= 0; s -= 8)
                        tb.bytes.push_back(u8(v >> s));
            }
            timbre->tables.push_back(tb);
            // The number of segments goes in a tag of its own.
            tag(0x09, s64(w.size() - 1));
        } else if (k == "envlevel" && need(1)) {
            tag(0x1C, n[0]);
        } else if ((k == "volsteps" || k == "pitchsteps") && w.size() >= 2) {
            Table tb{u8(k == "volsteps" ? 0x1D : 0x20), {}};
            for (s64 v : n)
                tb.bytes.push_back(u8(v));
            // A word that was no number is missing from n, so the counts differ.
            if (tb.bytes.size() != w.size() - 1) return Fail(err, line, k + " needs numbers");
            timbre->tables.push_back(tb);
            tag(u8(k == "volsteps" ? 0x1E : 0x21), s64(tb.bytes.size()));
        } else if (k == "volstepstart" && need(1)) {
            tag(0x1F, n[0]);
        } else if (k == "pitchdepth" && need(1)) {
            tag(0x22, n[0]);
        } else if (k == "pitchstepstart" && need(1)) {
            tag(0x23, n[0]);
        } else if (k == "detune" && need(1)) {
            tag(0x24, n[0]);
        } else if (k == "userdata" && w.size() == 2) {
            std::vector<u8> b;
            if (!ParseHex(w[1], &b)) return Fail(err, line, "bad hex");
            timbre->tags.push_back({0x14, b});
        } else if (k == "render" && w.size() == 2) {
            s64 v = 0;
            if (w[1] == "dsp")
                v = 0x200;
            else if (w[1] == "mixer")
                v = 0x4;
            else if (!ParseInt(w[1], &v))
                return Fail(err, line, "render is dsp, mixer or a mask");
            tag(0x8C, v);
        } else if (k == "unpack" && need(1)) {
            tag(0x80, n[0]);
        } else if (k == "azimuth" && need(2)) {
            // Six channels are the most a sample can have. An azimuth for a channel the sample
            // lacks is kept in the map but not written.
            if (n[0] < 0 || n[0] > 5) return Fail(err, line, "azimuth channel is 0-5");
            timbre->azimuth[u32(n[0])] = s32(n[1]);
        } else if (k == "codec" && w.size() == 2) {
            s64 v;
            if (w[1] == "pcm16")
                timbre->codec = 7;
            else if (w[1] == "adpcm")
                timbre->codec = 18;
            else if (w[1] == "xa")
                timbre->codec = 10;
            else if (w[1] == "mt")
                timbre->codec = 4;
            else if (ParseInt(w[1], &v))
                timbre->codec = s32(v);
            else
                return Fail(err, line, "codec is pcm16, adpcm, xa, mt or a number");
        } else if (k == "splice" && need(1)) {
            if (n[0] < 2 || n[0] > 510 || (n[0] & 1)) return Fail(err, line, "splice unit is even, 2-510");
            timbre->spliceUnit = s32(n[0]);
        } else if (k == "rate" && need(1) && n[0] > 0 && n[0] <= 65535) {
            timbre->rate = u32(n[0]);
        } else if (k == "length" && need(1) && n[0] > 0 && n[0] <= 0x1000000) {
            timbre->length = u32(n[0]);
        } else if (k == "channels" && need(1) && n[0] >= 1 && n[0] <= 6) {
            timbre->channels = u32(n[0]);
        } else if (k == "amplitude" && need(1)) {
            timbre->amplitude = f64(n[0]);
        } else if (k == "loop" && need(2)) {
            timbre->loopStart = s32(n[0]);
            timbre->loopEnd = s32(n[1]);
        } else if (k == "sample" && w.size() >= 2) {
            static const char* kKinds[] = {"wav", "raw", "sine", "chirp", "square", "noise", "dc"};
            bool known = false;
            for (const char* kind : kKinds)
                known = known || w[1] == kind;
            if (!known) return Fail(err, line, "unknown sample kind " + w[1]);
            if ((w[1] == "wav" || w[1] == "raw") && w.size() < 3)
                return Fail(err, line, "sample needs a file");
            timbre->kind = w[1];
            // Arguments are stored as text; MakeSamples reads them as a path or as frequencies,
            // depending on the kind.
            timbre->args.assign(w.begin() + 2, w.end());
        } else if ((k == "tag" || k == "tagafter") && w.size() >= 2) {
            s64 t;
            std::vector<u8> b;
            // 0xFC and up are marks of a single byte without a length, such as 0xFE between
            // timbres and 0xFF at the end, so they cannot carry a value. Without hex bytes the tag
            // gets length 0.
            if (!ParseInt(w[1], &t) || t < 0 || t > 0xFB || (w.size() == 3 && !ParseHex(w[2], &b)))
                return Fail(err, line, "tag needs a number below 0xFC and hex bytes");
            (k == "tag" ? timbre->tags : timbre->lateTags).push_back({u8(t), b});
        } else {
            return Fail(err, line, "cannot read '" + lineText + "'");
        }
    }
    return true;
}

// Writes the tag, the length and the value.
void PutTag(std::vector<u8>& out, u8 tag, const std::vector<u8>& value) {
    out.push_back(tag);
    // A length byte of 0xFF announces a 4-byte length, so a value of exactly 255 bytes already
    // needs the long form: 300 bytes are written as FF 00 00 01 2C.
    if (value.size() < 0xFF) {
        out.push_back(u8(value.size()));
    } else {
        out.push_back(0xFF);
        u32 n = u32(value.size());
        for (s32 s = 24; s >= 0; s -= 8)
            out.push_back(u8(n >> s));
    }
    out.insert(out.end(), value.begin(), value.end());
}

// The encoded data of one timbre, held until the image is laid out and absolute positions are
// known.
struct SampleOut {
    std::vector<u8> bytes;                         // all channels, one after another
    std::vector<size_t> offsetFixups;              // in the patch: 4-byte fields for channel k's data offset
    std::vector<u32> channelStarts;                // within bytes
    std::vector<std::pair<size_t, u32>> secondary; // channel, loop data within bytes
};

} // namespace

bool SndWavRead(const std::string& path, std::vector<std::vector<s16>>* chans, u32* rate, std::string* err) {
    return ReadWav(path, chans, rate, err);
}

// Works in two passes: the first encodes every patch with placeholders for data offsets, the
// second places patches and samples and fills them in. out is not touched until all patches are
// encoded, so a failure leaves it as it was.
bool SndBankBuild(const std::string& text, const std::string& baseDir, std::vector<u8>* out,
                  std::string* err) {
    Desc d;
    if (!ParseDesc(text, &d, err)) return false;
    // The count field in the header has 16 bits.
    if (d.patches.size() > 65535) return Fail(err, 0, "more than 65535 patches");
    std::vector<std::vector<u8>> patchBytes(d.patches.size());
    std::vector<std::vector<SampleOut>> samples(d.patches.size());
    for (size_t p = 0; p < d.patches.size(); p++) {
        Patch& pt = d.patches[p];
        if (pt.empty) continue;
        std::vector<u8>& b = patchBytes[p];
        if (pt.raw) {
            b = pt.rawBytes;
            continue;
        }
        b = {'P', 'T', 'C', 'H'};
        // valueAt is the position of a tag's 4-byte offset in the patch. The table pointer stays
        // valid because the descriptions are not changed after parsing.
        struct RelFix {
            size_t valueAt;
            const Table* table;
        };
        std::vector<RelFix> rel;
        for (size_t t = 0; t < pt.timbres.size(); t++) {
            Timbre& tb = pt.timbres[t];
            // Separates timbres, so the first one has no mark before it.
            if (t > 0) b.push_back(0xFE);
            for (const auto& [tag, value] : tb.tags)
                PutTag(b, tag, value);
            for (const Table& table : tb.tables) {
                // Four zero bytes hold the place; the offset is written once the table has been
                // appended. The field always uses the full width, as a shorter one could not be
                // filled in later.
                PutTag(b, table.tag, {0, 0, 0, 0});
                rel.push_back({b.size() - 4, &table});
            }
            SampleOut so;
            if (!tb.kind.empty()) {
                std::vector<std::vector<s16>> chans;
                u32 rate = tb.rate;
                if (!MakeSamples(tb, baseDir, &chans, &rate, err)) return Fail(err, tb.line, *err);
                // The channels have equal length, so the first one speaks for all.
                u32 count = chans.empty() ? 0 : u32(chans[0].size());
                PutTag(b, 0x82, IntBytes(s64(chans.size())));
                PutTag(b, 0x84, IntBytes(rate));
                PutTag(b, 0x85, IntBytes(count));
                if (tb.loopEnd >= 0) {
                    PutTag(b, 0x86, IntBytes(tb.loopStart));
                    PutTag(b, 0x87, IntBytes(tb.loopEnd));
                }
                PutTag(b, 0xA0, IntBytes(tb.codec));
                PutTag(b, 0x8A, {0, 0, 0, 0});
                static const u8 kDataTags[] = {0x88, 0x89, 0x94, 0x95, 0xA2, 0xA3};
                static const u8 kCoefTags[] = {0x8F, 0x90, 0x91, 0xAB, 0xAC, 0xAD};
                static const u8 kLoopTags[] = {0x8D, 0x8E, 0x8B, 0xA8, 0xA9, 0xAA};
                static const u8 kAzTags[] = {0x9C, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7};
                for (size_t c = 0; c < chans.size(); c++) {
                    PutTag(b, kDataTags[c], {0, 0, 0, 0});
                    // The placeholder is the tag's last four bytes. Its position is relative to
                    // the patch, which has no place in the image yet.
                    so.offsetFixups.push_back(b.size() - 4);
                    so.channelStarts.push_back(u32(so.bytes.size()));
                    if (tb.codec == 18) {
                        SndAdpcmChannel ac;
                        SndAdpcmEncode(chans[c].data(), count, tb.loopEnd >= 0 ? tb.loopStart : -1, &ac);
                        so.bytes.insert(so.bytes.end(), ac.frames.begin(), ac.frames.end());
                        std::vector<u8> coefs;
                        // The 16 coefficients take 32 bytes, and the first frame's header byte
                        // follows them.
                        for (s16 cf : ac.coefs)
                            coefs.push_back(u8(u16(cf) >> 8)), coefs.push_back(u8(cf));
                        coefs.push_back(ac.initialPs);
                        PutTag(b, kCoefTags[c], coefs);
                        if (tb.loopEnd >= 0)
                            PutTag(b, kLoopTags[c],
                                   {u8(u16(ac.loopYn1) >> 8), u8(ac.loopYn1), u8(u16(ac.loopYn2) >> 8),
                                    u8(ac.loopYn2), ac.loopPs});
                    } else if (tb.codec == 10 || tb.codec == 4 || tb.codec == 22) {
                        // Compressed data for main-CPU voices: the layout follows the
                        // unpack parameter (tag 0x80, default 2). Loops whose layout
                        // wants it get the loop as data of its own, named by the
                        // channel's secondary offset.
                        s32 unpack = 2;
                        // If the tag occurs more than once the last one wins, and its low byte is
                        // enough.
                        for (const auto& [tag, value] : tb.tags)
                            if (tag == 0x80 && !value.empty()) unpack = value.back();
                        const std::vector<s16>& pcm = chans[c];
                        // A loop that runs past the samples or backwards is encoded as unlooped
                        // data.
                        bool looped =
                            tb.loopEnd >= 0 && tb.loopEnd < s32(pcm.size()) && tb.loopStart <= tb.loopEnd;
                        // Codec 10 goes to the XA encoder; 4 and 22 both go to the MT encoder.
                        bool mt = tb.codec != 10;
                        // MT data is split for every usable loop, XA data only when unpack is
                        // above 2.
                        bool split = looped && (mt || unpack > 2);
                        // Encodes the samples from from up to, but not including, to. The version
                        // argument has no effect on XA data.
                        auto enc = [&](size_t from, size_t to, s32 version) {
                            std::vector<s16> part(pcm.begin() + s64(from), pcm.begin() + s64(to));
                            if (!mt) return sndcodec::XaEncode(part, false);
                            sndcodec::MtOptions o;
                            o.version = version;
                            s32 frames = 0;
                            return sndcodec::MtEncode(part, o, &frames);
                        };
                        if (split) {
                            std::vector<u8> intro = enc(0, size_t(tb.loopStart), 1);
                            // The loop end is inclusive, hence the + 1: a loop from 1000 to 4999
                            // gives an intro of 1000 samples and a loop of 4000.
                            std::vector<u8> loop = enc(size_t(tb.loopStart), size_t(tb.loopEnd) + 1, 1);
                            so.bytes.insert(so.bytes.end(), intro.begin(), intro.end());
                            // Noted before the loop data is appended, so it is the offset at which
                            // that data begins.
                            so.secondary.push_back({c, u32(so.bytes.size())});
                            so.bytes.insert(so.bytes.end(), loop.begin(), loop.end());
                        } else {
                            std::vector<u8> all = enc(0, pcm.size(), unpack > 2 ? 1 : 0);
                            so.bytes.insert(so.bytes.end(), all.begin(), all.end());
                        }
                        // Keeps the next channel's start on a 4-byte boundary.
                        while (so.bytes.size() % 4)
                            so.bytes.push_back(0);
                    } else {
                        // Any codec number without a branch of its own is stored as big-endian
                        // 16-bit PCM.
                        for (s16 s : chans[c])
                            so.bytes.push_back(u8(u16(s) >> 8)), so.bytes.push_back(u8(s));
                    }
                    if (tb.spliceUnit) {
                        static const u8 kMapTags[] = {0x98, 0x99, 0x9A, 0x9B, 0xA4, 0xA5};
                        // The map is made from the PCM samples, not from the encoded data.
                        PutTag(b, kMapTags[c], sndcodec::SpliceMap(chans[c], tb.spliceUnit));
                    }
                    if (tb.azimuth.count(u32(c))) PutTag(b, kAzTags[c], IntBytes(tb.azimuth[u32(c)]));
                }
                // Secondary offsets count from channel 0's data.
                static const u8 kSecondaryTags[] = {0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A};
                for (const auto& [c, at] : so.secondary)
                    PutTag(b, kSecondaryTags[c], IntBytes(s64(at) - s64(so.channelStarts[0])));
            }
            for (const auto& [tag, value] : tb.lateTags)
                PutTag(b, tag, value);
            // Pushed for each timbre, even with nothing in it; the layout skips entries without
            // fixups.
            samples[p].push_back(so);
        }
        // The end mark must come before the tables, or a reader would take their bytes for tags.
        b.push_back(0xFF);
        for (const RelFix& r : rel) {
            u32 at = u32(b.size());
            b.insert(b.end(), r.table->bytes.begin(), r.table->bytes.end());
            // The offset counts from its own field: a field at 10 and a table at 50 store 40.
            Put32(b, r.valueAt, at - u32(r.valueAt));
        }
    }
    // Lay out: header and table, patches on 4-byte boundaries, then the data.
    u32 count = u32(d.patches.size());
    std::vector<u8>& img = *out;
    // 20 bytes of header and one 4-byte entry for each patch. Fields that are not set below, and
    // the entries of empty patches, stay zero.
    img.assign(20 + 4 * size_t(count), 0);
    std::memcpy(img.data(), "BNKb", 4);
    img[4] = u8(d.version >> 8), img[5] = u8(d.version);
    // patchcount changes only this field; the table keeps its real size.
    u16 countField = u16(d.patchCount >= 0 ? d.patchCount : count);
    img[6] = u8(countField >> 8), img[7] = u8(countField);
    std::vector<u32> patchAt(count, 0);
    for (u32 p = 0; p < count; p++) {
        if (d.patches[p].empty) continue;
        while (img.size() % 4)
            img.push_back(0);
        patchAt[p] = u32(img.size());
        // Counts from the entry itself. With 2 patches the table ends at 28, so a first patch
        // there stores 8 in the entry at 20.
        Put32(img, 20 + 4 * p, patchAt[p] - (20 + 4 * p));
        img.insert(img.end(), patchBytes[p].begin(), patchBytes[p].end());
    }
    while (img.size() % 32)
        img.push_back(0);
    u32 dataStart = u32(img.size());
    // The header points to the data even when there is none; it is then the end of the image.
    Put32(img, 8, dataStart);
    // Given data goes first, directly at the data start, so that offsets inside raw patches do not
    // depend on generated samples.
    if (d.haveData) img.insert(img.end(), d.data.begin(), d.data.end());
    for (u32 p = 0; p < count; p++) {
        for (SampleOut& so : samples[p]) {
            if (so.offsetFixups.empty()) continue;
            while (img.size() % 32)
                img.push_back(0);
            u32 at = u32(img.size());
            img.insert(img.end(), so.bytes.begin(), so.bytes.end());
            // Unlike the table offsets, these count from the start of the image: the patch's place
            // locates the field, and the value is the sample's place plus the channel's start.
            for (size_t c = 0; c < so.offsetFixups.size(); c++)
                Put32(img, patchAt[p] + so.offsetFixups[c], at + so.channelStarts[c]);
        }
    }
    for (const Poke& pk : d.pokes) {
        // An edit beyond the end extends the image, with zeros in any gap.
        if (pk.offset + pk.bytes.size() > img.size()) img.resize(pk.offset + pk.bytes.size(), 0);
        std::memcpy(img.data() + pk.offset, pk.bytes.data(), pk.bytes.size());
    }
    // Comes after the edits, so it can also cut off what they added. It only ever shortens.
    if (d.truncate >= 0 && u64(d.truncate) < img.size()) img.resize(size_t(d.truncate));
    return true;
}

namespace {
std::string Hex(const u8* p, size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += kDigits[p[i] >> 4], s += kDigits[p[i] & 15];
    return s;
}

u32 BE32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

// Readable notes on a patch's tags, as comments.
void DescribeTags(std::ostringstream& o, const u8* p, const u8* end) {
    s32 timbre = 0;
    o << "#   timbre 0\n";
    while (p < end) {
        u8 t = *p;
        // These two marks are a single byte; reading a length after them would put the walk out of
        // step.
        if (t == 0xFC || t == 0xFD) {
            p++;
            continue;
        }
        if (t == 0xFF) return;
        // Separates timbres, as written by SndBankBuild.
        if (t == 0xFE) {
            o << "#   timbre " << ++timbre << "\n";
            p++;
            continue;
        }
        if (end - p < 2) return;
        u32 len = p[1];
        p += 2;
        // The long form that PutTag uses for values of 255 bytes or more.
        if (len == 0xFF) {
            if (end - p < 4) return;
            len = BE32(p);
            p += 4;
        }
        // Checked before the value is read, so a damaged length cannot lead past the end.
        if (len > u32(end - p)) return;
        s64 v = 0;
        for (u32 i = 0; i < len && len <= 4; i++)
            v = (v << 8) | p[i];
        // One- and two-byte values are signed, matching IntBytes: C8 shows as -56 and 00 C8 as
        // 200.
        if (len == 1) v = s8(v);
        if (len == 2) v = s16(v);
        char line[64];
        if (len <= 4)
            std::snprintf(line, sizeof line, "#     tag 0x%02X = %lld\n", t, (long long)v);
        else
            std::snprintf(line, sizeof line, "#     tag 0x%02X: %u bytes\n", t, len);
        o << line;
        p += len;
    }
}
} // namespace

// Damage does not raise an error: the text so far is returned with a closing comment that names
// the problem.
std::string SndBankDump(const std::vector<u8>& img) {
    std::ostringstream o;
    o << "# sound bank dump: builds the same bytes again\n";
    // Shorter than the fixed header, so none of its fields could be read.
    if (img.size() < 20) return o.str() + "# too short for a bank\n";
    o << "version " << ((img[4] << 8) | img[5]) << "\n";
    u32 count = u32((img[6] << 8) | img[7]);
    u32 dataStart = BE32(&img[8]);
    // Both the table and the data start must lie inside the image before any entry is read.
    if (20 + 4 * u64(count) > img.size() || dataStart > img.size()) return o.str() + "# damaged header\n";
    std::vector<u32> starts;
    for (u32 p = 0; p < count; p++) {
        u32 off = BE32(&img[20 + 4 * p]);
        // Turns the entry's self-relative offset into a position in the image; 0 is kept to mean
        // an empty patch.
        starts.push_back(off ? u32(20 + 4 * p + off) : 0);
    }
    for (u32 p = 0; p < count; p++) {
        if (!starts[p]) {
            o << "patch empty\n";
            continue;
        }
        u32 end = dataStart;
        // Empty patches have no position, so the search passes over them; after the last patch the
        // data start is the bound.
        for (u32 q = p + 1; q < count; q++)
            if (starts[q]) {
                end = starts[q];
                break;
            }
        if (starts[p] > end || end > img.size()) return o.str() + "# damaged patch table\n";
        end--;
        u32 len = end - starts[p];
        o << "# patch " << p << "\n";
        // Starts 4 bytes in, past the PTCH mark.
        DescribeTags(o, &img[starts[p]] + 4, &img[starts[p]] + len);
        o << "patch raw " << Hex(&img[starts[p]], len) << "\n";
    }
    o << "data " << Hex(img.data() + dataStart, img.size() - dataStart) << "\n";
    return o.str();
}
