// Movie file writer and reader.
#include "mkmovie.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace mkmovie {
namespace {

// Always returns false, so a check can set the message and leave in one statement. A null why
// drops the message.
bool Fail(std::string* why, const std::string& m) {
    if (why) *why = m;
    return false;
}

// Writes in place, lowest byte first whatever the host's byte order; the caller must have sized b
// to at least at + 4.
void PutLe32(Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = u8(v >> (8 * i));
}
void PutLe16(Bytes& b, size_t at, u32 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}
u32 Le32(const u8* p) {
    // Each byte is widened to u32 before its shift, so a top byte of 0x80 or more does not land in
    // the sign bit of an int.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

u8 Clamp(s32 v) {
    return u8(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Base 0 lets the text choose its radix: "16", "0x10" and "020" all give 16. The whole token must
// be used up, and *v is written only on success.
bool Num(const std::string& t, s64* v) {
    if (t.empty()) return false;
    char* e = nullptr;
    long long x = std::strtoll(t.c_str(), &e, 0);
    if (*e) return false;
    *v = x;
    return true;
}

} // namespace

// Converts packed 8-bit RGB to a full-size luma plane and two chroma planes of half the width and
// height. Both sides should be even, as Parse demands, since w / 2 and h / 2 would leave an odd
// last column or row without chroma.
Picture FromRgb(const u8* rgb, u32 w, u32 h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(w / 2) * (h / 2));
    p.v.resize(p.u.size());
    auto at = [&](u32 x, u32 y, int c) { return s32(rgb[(size_t(y) * w + x) * 3 + c]); };
    // The weights add up to 220 and the offset is 16, so luma runs from 16 for black to 235 for
    // white: (220 * 255 + 128) / 256 = 219, plus 16.
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            p.y[size_t(y) * w + x] =
                Clamp((66 * at(x, y, 0) + 129 * at(x, y, 1) + 25 * at(x, y, 2) + 128) / 256 + 16);
    for (u32 y = 0; y < h / 2; y++)
        for (u32 x = 0; x < w / 2; x++) {
            s32 r = 0, g = 0, b = 0;
            // k walks the 2 x 2 pixels that share one chroma sample: k % 2 picks the column and k
            // / 2 the row.
            for (u32 k = 0; k < 4; k++) {
                r += at(2 * x + k % 2, 2 * y + k / 2, 0);
                g += at(2 * x + k % 2, 2 * y + k / 2, 1);
                b += at(2 * x + k % 2, 2 * y + k / 2, 2);
            }
            // Adding 2 before dividing rounds to nearest: a sum of 10 gives 3, not 2.
            r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
            // The weights of each chroma formula sum to 0, so any grey gives 128. The division
            // truncates towards zero: pure red gives -9562 / 256 = -37 and so 91, where a right
            // shift would give -38 and change the output bytes.
            p.u[size_t(y) * (w / 2) + x] = Clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
            p.v[size_t(y) * (w / 2) + x] = Clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
        }
    return p;
}

// Draws a test picture from a name and its numbers alone, so the same line gives the same picture
// each time. *out is written only when the pattern and its arguments are accepted.
bool PatternPicture(const std::string& pattern, const std::vector<s64>& args, u32 w, u32 h, Picture* out,
                    std::string* why) {
    if (pattern == "grey") {
        if (args.size() != 1 || args[0] < 0 || args[0] > 255) return Fail(why, "grey needs a value 0..255");
        Picture p;
        p.width = w;
        p.height = h;
        // The value goes into the luma plane directly, not through FromRgb, so "grey 100" stores
        // exactly 100; RGB 100, 100, 100 would have come out as 102. Chroma 128 means no colour.
        p.y.assign(size_t(w) * h, u8(args[0]));
        p.u.assign(size_t(w / 2) * (h / 2), 128);
        p.v = p.u;
        *out = p;
        return true;
    }
    std::vector<u8> rgb(size_t(w) * h * 3);
    if (pattern == "blocks") {
        if (args.size() != 1 || args[0] < 0) return Fail(why, "blocks needs a time T >= 0");
        static const u8 colours[6][3] = {{230, 40, 40},  {40, 200, 60},  {40, 80, 230},
                                         {240, 220, 40}, {200, 60, 220}, {40, 220, 220}};
        u32 t = u32(args[0]);
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) {
                u8* px = &rgb[(size_t(y) * w + x) * 3];
                // Dark background; a block that covers the pixel overwrites it, and where blocks
                // overlap the one with the highest b wins.
                px[0] = px[1] = px[2] = 24;
                for (u32 b = 0; b < 6; b++) {
                    u32 size = std::max<u32>(4, std::min(w, h) / 5);
                    // Each block starts at its own place and moves at its own speed, wrapping at
                    // the picture's edge. In a 320 x 240 picture, block 1 at t = 10 sits at x = 53
                    // + 30 = 83 and y = 34 + 20 = 54, with a side of 48.
                    u32 bx = (b * w / 6 + t * (2 + b)) % std::max<u32>(1, w);
                    u32 by = (b * h / 7 + t * (1 + b % 3)) % std::max<u32>(1, h);
                    if (x >= bx && x < bx + size && y >= by && y < by + size)
                        px[0] = colours[b][0], px[1] = colours[b][1], px[2] = colours[b][2];
                }
            }
    } else if (pattern == "bars") {
        if (!args.empty()) return Fail(why, "bars takes no arguments");
        static const u8 bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
        // x * 8 / w stays within 0..7 because x < w: at a width of 320, columns 0 to 39 take bar 0
        // and column 40 starts bar 1.
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++)
                for (int c = 0; c < 3; c++)
                    rgb[(size_t(y) * w + x) * 3 + c] = bars[x * 8 / w][c];
    } else {
        return Fail(why, "unknown pattern " + pattern);
    }
    *out = FromRgb(rgb.data(), w, h);
    return true;
}

// Loads a frame from a PNG that must have exactly the movie's size; nothing is scaled. The size is
// compared after the header is read, before the pixel buffer is allocated.
bool PngPicture(const std::string& path, u32 w, u32 h, Picture* out, std::string* why) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return Fail(why, path + ": not a PNG");
    if (img.width != w || img.height != h) {
        png_image_free(&img);
        return Fail(why, path + ": " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                             ", the movie is " + std::to_string(w) + " x " + std::to_string(h));
    }
    img.format = PNG_FORMAT_RGB;
    // Starts as zeros, and that shows: with no background colour passed below, libpng composes
    // transparent pixels onto what the buffer already holds, here black.
    std::vector<u8> rgb(size_t(w) * h * 3);
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return Fail(why, path + ": damaged PNG");
    }
    *out = FromRgb(rgb.data(), w, h);
    return true;
}

// Marker byte 0x00, then the whole Y, U and V planes without row padding: a 4 x 2 picture takes 1
// + 8 + 2 + 2 = 13 bytes.
Bytes RawKey(const Picture& p) {
    Bytes b{0x00};
    b.insert(b.end(), p.y.begin(), p.y.end());
    b.insert(b.end(), p.u.begin(), p.u.end());
    b.insert(b.end(), p.v.begin(), p.v.end());
    return b;
}

// Marker byte 0x80, then the change of each sample in the same plane order as RawKey. Both
// pictures must have the same size, because prev is indexed by the positions of p.
Bytes RawInter(const Picture& prev, const Picture& p) {
    Bytes b{0x80};
    auto diff = [&](const Bytes& a, const Bytes& c) {
        // Differences wrap modulo 256 and lose nothing: from 250 to 4 stores 10, and 250 + 10
        // wraps back to 4.
        for (size_t i = 0; i < c.size(); i++)
            b.push_back(u8(c[i] - a[i]));
    };
    diff(prev.y, p.y);
    diff(prev.u, p.u);
    diff(prev.v, p.v);
    return b;
}

// Builds the fixed 24-byte payload: tag at 0, width at 4, height at 6, rate numerator at 16 and
// denominator at 20, with the other bytes left zero. Sizes are cut to 16 bits, so the caller
// checks their range.
Bytes HeaderPayload(u32 width, u32 height, u32 rateNum, u16 rateDen, const char codecTag[4]) {
    Bytes b(24, 0);
    for (int i = 0; i < 4; i++)
        b[i] = u8(codecTag[i]);
    PutLe16(b, 4, width);
    PutLe16(b, 6, height);
    PutLe32(b, 16, rateNum);
    PutLe16(b, 20, rateDen);
    return b;
}

// Turns each line into at most one chunk, in order, carrying the size, the codec and the previous
// picture from line to line. The chunks collect in a local list, so *out stays unchanged when a
// line is rejected.
bool Parse(const std::string& text, const std::string& folder, std::vector<Chunk>* out, std::string* why) {
    std::vector<Chunk> chunks;
    u32 w = 0, h = 0;
    bool haveSize = false, havePrev = false, vp6 = false;
    Picture prev;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto bad = [&](const std::string& m) { return Fail(why, "line " + std::to_string(lineNo) + ": " + m); };
    while (std::getline(in, line)) {
        lineNo++;
        size_t hash = line.find('#');
        // The cut comes before the split into words, so a # ends the line anywhere, even inside a
        // file name.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string s; ls >> s;)
            t.push_back(s);
        if (t.empty()) continue;
        if (t[0] == "header") {
            // header W H NUM DEN CODEC
            s64 a, b, n, d;
            if (t.size() != 6 || !Num(t[1], &a) || !Num(t[2], &b) || !Num(t[3], &n) || !Num(t[4], &d) ||
                a < 2 || b < 2 || a > 4096 || b > 4096 || (a & 1) || (b & 1) || n < 1 || n > 0xFFFFFFFFll ||
                d < 1 || d > 0xFFFF)
                return bad("header W H RATENUM RATEDEN CODEC (even sizes 2..4096)");
            if (t[5] != "raw" && t[5] != "vp6") return bad("codec must be raw or vp6");
            vp6 = t[5] == "vp6";
            if (vp6 && (a > kVp6MaxSide || b > kVp6MaxSide)) return bad("vp6 sides are at most 4080");
            w = u32(a);
            h = u32(b);
            haveSize = true;
            // The new header may change the size, and RawInter needs two pictures of equal size,
            // so an inter line must wait for another frame.
            havePrev = false;
            Chunk c{{'M', 'V', 'h', 'd'}, HeaderPayload(w, h, u32(n), u16(d), vp6 ? "VP60" : "RAW ")};
            chunks.push_back(c);
        } else if (t[0] == "key" || t[0] == "inter") {
            if (!haveSize) return bad("frame before header");
            if (t.size() < 2) return bad(t[0] + " png FILE | " + t[0] + " PATTERN ARGS...");
            Picture p;
            std::string err;
            if (t[1] == "png") {
                if (t.size() != 3) return bad("png FILE");
                // A relative path is taken from folder, unless that is empty; one that starts with
                // / is used as it stands.
                std::string path = t[2][0] == '/' || folder.empty() ? t[2] : folder + "/" + t[2];
                if (!PngPicture(path, w, h, &p, &err)) return bad(err);
            } else {
                std::vector<s64> args;
                for (size_t i = 2; i < t.size(); i++) {
                    s64 v;
                    if (!Num(t[i], &v)) return bad("pattern arguments are numbers");
                    args.push_back(v);
                }
                if (!PatternPicture(t[1], args, w, h, &p, &err)) return bad(err);
            }
            bool key = t[0] == "key";
            // This holds for vp6 as well, though its inter lines are coded without prev.
            if (!key && !havePrev) return bad("inter frame with no frame before it");
            // The compressed writer has key frames only: an inter line is a
            // key frame in an "MV0F" chunk.
            Chunk c{{'M', 'V', '0', key ? 'K' : 'F'}, vp6 ? Vp6Key(p) : key ? RawKey(p) : RawInter(prev, p)};
            chunks.push_back(c);
            // The source picture itself serves as the reference; raw frames lose nothing, so it
            // equals what adding up the differences gives.
            prev = p;
            havePrev = true;
        } else if (t[0] == "chunk") {
            // chunk ID HEX...
            if (t.size() < 2 || t[1].size() != 4) return bad("chunk ID HEXBYTES...");
            Chunk c{{t[1][0], t[1][1], t[1][2], t[1][3]}, {}};
            // Words only group the digits: their bytes are joined into one payload, so a long
            // chunk may be split at any byte. With no hex words the payload is empty.
            for (size_t i = 2; i < t.size(); i++) {
                const std::string& hx = t[i];
                if (hx.size() % 2) return bad("hex bytes come in pairs");
                for (size_t k = 0; k < hx.size(); k += 2) {
                    char* e = nullptr;
                    std::string pair = hx.substr(k, 2);
                    long v = std::strtol(pair.c_str(), &e, 16);
                    if (*e) return bad("not hex: " + pair);
                    c.payload.push_back(u8(v));
                }
            }
            chunks.push_back(c);
        } else {
            return bad("unknown keyword " + t[0]);
        }
    }
    *out = std::move(chunks);
    return true;
}

// Lays the chunks end to end, each with a four-byte id and a little-endian length in front of its
// payload.
Bytes Write(const std::vector<Chunk>& chunks) {
    Bytes out;
    for (const Chunk& c : chunks) {
        size_t at = out.size();
        out.resize(at + 8);
        for (int i = 0; i < 4; i++)
            out[at + i] = u8(c.id[i]);
        // The length counts its own 8-byte header, so a 24-byte payload is stored as 32. Read
        // relies on this to step from chunk to chunk.
        PutLe32(out, at + 4, u32(c.payload.size() + 8));
        out.insert(out.end(), c.payload.begin(), c.payload.end());
    }
    return out;
}

// The reverse of Write: splits the bytes into chunks without looking inside the payloads. Empty
// input succeeds with no chunks, and on failure *out is left alone.
bool Read(const u8* d, size_t size, std::vector<Chunk>* out, std::string* why) {
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at < size) {
        if (size - at < 8) return Fail(why, "a chunk header is cut at byte " + std::to_string(at));
        u32 len = Le32(d + at + 4);
        // A length below 8 would put the payload's end before its start, and 0 would never
        // advance. Comparing with size - at, which cannot wrap as at never passes size, avoids an
        // overflow in at + len.
        if (len < 8 || len > size - at)
            return Fail(why,
                        "chunk at byte " + std::to_string(at) + " claims " + std::to_string(len) + " bytes");
        Chunk c{{char(d[at]), char(d[at + 1]), char(d[at + 2]), char(d[at + 3])},
                Bytes(d + at + 8, d + at + len)};
        chunks.push_back(std::move(c));
        at += len;
    }
    *out = std::move(chunks);
    return true;
}

// Prints each chunk as a # line for the reader, which Parse drops, and a "chunk" line that carries
// the whole payload in hex.
std::string Dump(const std::vector<Chunk>& chunks) {
    std::ostringstream o;
    const char* hex = "0123456789abcdef";
    for (const Chunk& c : chunks) {
        std::string id(c.id, 4);
        o << "# " << id << ", " << c.payload.size() + 8 << " bytes";
        // The last field printed ends at byte 21, so 22 bytes are enough; a shorter payload gets
        // no details.
        if (id == "MVhd" && c.payload.size() >= 22) {
            o << ": " << (c.payload[4] | c.payload[5] << 8) << " x " << (c.payload[6] | c.payload[7] << 8)
              << ", rate " << Le32(c.payload.data() + 16) << " / " << (c.payload[20] | c.payload[21] << 8);
        } else if ((id == "MV0K" || id == "MV0F") && !c.payload.empty()) {
            // The order matters: 0x00 also has its top bit clear, so the raw key test must come
            // before the vp6 one.
            if (c.payload[0] == 0x00)
                o << ": raw key frame";
            else if (c.payload[0] == 0x80)
                o << ": raw inter frame";
            else if (!(c.payload[0] & 0x80) && c.payload.size() >= 8)
                o << ": vp6 key frame, " << u32(c.payload[5]) << " x " << u32(c.payload[4]) << " blocks";
        }
        o << "\nchunk " << id;
        for (size_t i = 0; i < c.payload.size(); i++) {
            // Puts a space before the first byte and then after every 32, so each word has an even
            // number of digits, as Parse requires.
            if (i % 32 == 0) o << " ";
            o << hex[c.payload[i] >> 4] << hex[c.payload[i] & 15];
        }
        o << "\n";
    }
    return o.str();
}

} // namespace mkmovie
