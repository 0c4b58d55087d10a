/*
 * Converts textures between three forms: a Resource in memory, a big-endian MMAP or CMMP file, and
 * a line-based text description. Parse turns text into a Resource, drawing on LoadPng,
 * EncodeTexels and EncodePalette for pixels, and Build writes that Resource as a file; Read and
 * Describe go the other way. A Resource holds encoded but uncompressed texels, so codecs run only
 * inside Build and Read. Check keeps the rules a Resource must meet, and both Parse and Build run
 * it. The RAW1 and AnimTex functions at the end handle separate, simpler containers and share only
 * the byte and naming helpers.
 */
#include "mktex.h"

#include "BigEndian.h"
#include "GCmp.h"
#include "gcmphost.h"
#include "texel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sstream>

namespace mktex {

namespace {

// The position in this table is the format number stored in the file, so the order is fixed. kBits
// runs parallel to it.
const char* const kFormats[15] = {"I4", "I8", "IA4",   "IA8",  "RGB565", "RGB5A3", "RGBA8", "NONE1",
                                  "C4", "C8", "C14X2", "RAW8", "NONE3",  "NONE4",  "CMPR"};
// Bits per pixel by format number. The NONE entries are 0, which makes Level0Size return 0 for
// them.
const u8 kBits[15] = {4, 8, 8, 16, 16, 16, 32, 0, 4, 8, 16, 8, 0, 0, 4};
// The position is the codec number stored in the file. Entry 4 keeps its place so that lzh1 stays
// 5, but Read and Parse both refuse it.
const char* const kCodecs[6] = {"none", "rle1", "huff", "lzm1", "ipu", "lzh1"};

u32 Bits(u32 f) {
    return f < 15 ? kBits[f] : 0;
}
// Formats whose pixels are given as indexes rather than colours.
bool IndexInput(u32 f) {
    // These are C4, C8, C14X2 and RAW8. For them a PNG must carry a palette, a fill value is taken
    // as it stands, and smaller mip levels pick a pixel instead of blending.
    return f == 8 || f == 9 || f == 10 || f == 11;
}
// Narrower than PalFormatByName, which also knows NONE; Parse uses both tests, so a palette line
// cannot ask for NONE.
bool PaletteFormat(u32 f) {
    return f <= 2 || f == 6;
}
// Bytes in the largest level, with no padding added: 10 x 10 at 4 bits gives 50. The product is
// formed in 64 bits because two 16-bit sides times 32 bits would not fit in 32. Read relies on
// this for the unpacked size of compressed texels, as the file does not store it.
u32 Level0Size(const Material& m) {
    return u32(u64(m.width) * m.height * Bits(m.format) / 8);
}

// Takes an offset rather than a pointer because Grow may move the buffer. The bytes must already
// exist.
void Put16(Bytes& b, size_t at, u16 v) {
    BEPut16(&b[at], v);
}
void Put32(Bytes& b, size_t at, u32 v) {
    BEPut32(&b[at], v);
}
// Pads with zeros to a multiple of align, adds n zero bytes and returns where they start. With 41
// bytes, n 8 and align 32, it pads to 64, returns 64 and leaves 72. An n of 0 only pads; align
// must not be 0. Fields a caller never writes therefore stay zero.
size_t Grow(Bytes& b, size_t n, size_t align) {
    while (b.size() % align)
        b.push_back(0);
    const size_t at = b.size();
    b.resize(at + n);
    return at;
}
// Copies over space already reserved with Grow; it does not lengthen b itself.
void Append(Bytes& b, const Bytes& data, size_t at) {
    std::copy(data.begin(), data.end(), b.begin() + std::ptrdiff_t(at));
}

// Two lowercase digits per byte, high half first, so 0A FF becomes "0aff".
std::string Hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (u8 c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
// Adds to *out without clearing it, so callers pass an empty buffer. After a failure the bytes
// decoded before the bad pair remain there.
bool FromHex(const std::string& s, Bytes* out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v;
        // sscanf alone would accept "4g" as 4, or skip a leading space, so both characters are
        // checked as well.
        if (std::sscanf(s.c_str() + i, "%2x", &v) != 1 || !std::isxdigit(u8(s[i])) ||
            !std::isxdigit(u8(s[i + 1])))
            return false;
        out->push_back(u8(v));
    }
    return true;
}

// Packs the whole input in one call, as a single block marked last. Errors here and below use the
// comma operator: the message is assigned to *why, then false is returned.
bool Compress(u32 codec, const Bytes& in, Bytes* out, std::string* why) {
    if (codec == 0) {
        *out = in;
        return true;
    }
    if (!GCmpHostInit()) return *why = "the compression module did not start", false;
    // Packed data can come out larger than its input, so the buffer leaves ample room. dst.Size
    // carries the capacity in and the packed length out, and the buffer is then cut to that
    // length.
    Bytes room(in.size() * 3 + 4096);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(in.data());
    src.Size = u32(in.size());
    src.IsLast = 1;
    dst.pData = room.data();
    dst.Size = u32(room.size());
    if (GCmpCompress(codec, &src, &dst) != 0)
        return *why = "codec " + std::to_string(codec) + " failed", false;
    room.resize(dst.Size);
    *out = room;
    return true;
}
// size is the exact unpacked length, which the caller must work out beforehand. With codec 0 the
// first size bytes are copied and extra input is ignored.
bool Decompress(u32 codec, const u8* p, u32 n, u32 size, Bytes* out, std::string* why) {
    if (codec == 0) {
        if (n < size) return *why = "texels shorter than their image", false;
        out->assign(p, p + size);
        return true;
    }
    if (!GCmpHostInit()) return *why = "the compression module did not start", false;
    out->assign(size, 0);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(p);
    src.Size = n;
    src.IsLast = 1;
    dst.pData = out->data();
    dst.Size = size;
    // Output shorter than expected counts as damage too; otherwise the zeros filled in above would
    // pass for texels.
    if (GCmpDecompress(codec, &src, &dst) != 0 || dst.Size != size)
        return *why = "damaged compressed texels (codec " + std::to_string(codec) + ")", false;
    return true;
}

// The pieces of a texture's texels as stored: one, or `blocks` strips.
bool StoredPieces(const Material& m, std::vector<Bytes>* pieces, std::string* why) {
    // A material without blocks still yields one piece, so Build can use stored[i][0] for it.
    const u32 n = m.blocks ? m.blocks : 1;
    for (u32 k = 0; k < n; k++) {
        // Multiplying before dividing makes each end equal the next start, so no byte is lost or
        // doubled. 100 bytes in 3 pieces are cut at 0, 33, 66 and 100. Read repeats this
        // arithmetic to learn each unpacked length, so the two must change together.
        const size_t a = m.texels.size() * k / n, b = m.texels.size() * (k + 1) / n;
        Bytes piece(m.texels.begin() + std::ptrdiff_t(a), m.texels.begin() + std::ptrdiff_t(b)), packed;
        // Each strip is packed on its own, which lets Read unpack it without its neighbours.
        if (!Compress(m.codec, piece, &packed, why)) return false;
        pieces->push_back(packed);
    }
    return true;
}

// Build depends on these rules for its fixed-size fields and copies, so a new field with a limit
// needs its test here. The type test also guarantees the four bytes Build copies.
bool Check(const Resource& r, std::string* why) {
    if (r.type != "MMAP" && r.type != "CMMP") return *why = "file type must be MMAP or CMMP", false;
    // The count is written as 16 bits.
    if (r.materials.size() > 0xFFFF) return *why = "too many materials", false;
    for (const Material& m : r.materials) {
        // The name slot is 16 bytes, so this leaves at least one zero to end the name.
        if (m.name.size() > 15) return *why = "material name longer than 15 characters: " + m.name, false;
        // Read can only derive the unpacked length of a single level, so extra mip levels cannot
        // be combined with a codec or blocks.
        if (m.codec != 0 || m.blocks) {
            if (m.texels.size() != Level0Size(m))
                return *why = "material " + m.name + ": compressed or block texels hold exactly one level",
                       false;
        }
        // Read recognises a block list only in a CMMP file.
        if (m.blocks && r.type != "CMMP") return *why = "blocks are for CMMP only", false;
        // With at least as many bytes as blocks, the cut in StoredPieces gives each strip one byte
        // or more.
        if (m.blocks > m.texels.size() && !m.texels.empty())
            return *why = "more blocks than texel bytes", false;
        // A stored size of 0 is how Read tells a block list from plain texels, so empty texels
        // cannot be written as such.
        if (m.texels.empty() && !m.blocks) return *why = "material " + m.name + " has no texels", false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- names

bool FormatByName(const std::string& s, u16* out) {
    // Exact, case-sensitive match; *out is untouched when nothing matches.
    for (u16 i = 0; i < 15; i++)
        if (s == kFormats[i]) return *out = i, true;
    return false;
}
bool PalFormatByName(const std::string& s, u16* out) {
    static const char* const names[7] = {"IA8", "RGB565", "RGB5A3", "NONE", "", "", "RGBA8"};
    for (u16 i = 0; i < 7; i++)
        if (names[i][0] && s == names[i]) return *out = i, true;
    return false;
}
// Numbers beyond the table print as decimal, so a description or an error message can still show
// them.
std::string FormatName(u32 f) {
    return f < 15 ? kFormats[f] : std::to_string(f);
}
std::string PalFormatName(u32 f) {
    static const char* const names[7] = {"IA8", "RGB565", "RGB5A3", "NONE", "4", "5", "RGBA8"};
    return f < 7 ? names[f] : std::to_string(f);
}

// ---------------------------------------------------------------- texels

bool EncodeTexels(u32 format, const std::vector<u32>& pixels, u32 w, u32 h, u32 mips, Bytes* out,
                  std::string* why) {
    // Levels are appended largest first, and mips counts the full-size one: 8 x 4 with mips 3
    // stores 8 x 4, 4 x 2 and 2 x 1. pixels must hold w times h entries. With mips 0 the result is
    // empty and the call still succeeds.
    out->clear();
    std::vector<u32> level = pixels;
    u32 lw = w, lh = h;
    for (u32 l = 0; l < mips; l++) {
        if (format == 11) { // raw 8-bit: one byte per pixel, row order
            for (u32 p : level)
                out->push_back(u8(p));
        } else {
            const u32 size = TexelLevelSize(format, lw, lh);
            // A size of 0 is taken to mean that the texel code has no encoder for this format.
            if (size == 0) return *why = "cannot encode format " + FormatName(format), false;
            // The offset is noted before the resize, and the pointer is taken only afterwards,
            // because resizing may move the buffer.
            const size_t at = out->size();
            out->resize(at + size);
            if (!TexelEncode(format, level.data(), lw, lh, out->data() + at, size))
                return *why = "cannot encode format " + FormatName(format), false;
        }
        // Leaves before shrinking a level that would not be stored.
        if (l + 1 == mips) break;
        // Halves and rounds down but stops at 1, so 5 x 1 becomes 2 x 1 and then 1 x 1.
        const u32 nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
        std::vector<u32> next(size_t(nw) * nh);
        for (u32 y = 0; y < nh; y++)
            for (u32 x = 0; x < nw; x++) {
                // The clamp matters when a side is 1: column 2 * 0 + 1 does not exist, so column 0
                // is used twice. For an odd width above 1 the last column is not sampled; width 5
                // reads columns 0 to 3.
                const u32 x0 = std::min(2 * x, lw - 1), x1 = std::min(2 * x + 1, lw - 1);
                const u32 y0 = std::min(2 * y, lh - 1), y1 = std::min(2 * y + 1, lh - 1);
                // The average of two indexes would point at an unrelated colour, so the top-left
                // pixel is taken whole.
                if (IndexInput(format)) {
                    next[y * nw + x] = level[y0 * lw + x0];
                    continue;
                }
                u32 c = 0;
                for (u32 s = 0; s < 32; s += 8) {
                    // Each 8-bit channel is summed apart so that no carry reaches its neighbour.
                    // Adding 2 before dividing rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2,
                    // not 1. The largest sum, 1020, gives 255 and still fits.
                    const u32 sum = ((level[y0 * lw + x0] >> s) & 255) + ((level[y0 * lw + x1] >> s) & 255) +
                                    ((level[y1 * lw + x0] >> s) & 255) + ((level[y1 * lw + x1] >> s) & 255);
                    c |= ((sum + 2) / 4) << s;
                }
                next[y * nw + x] = c;
            }
        level.swap(next);
        lw = nw;
        lh = nh;
    }
    return true;
}

// Writes exactly the given number of entries: missing colours are encoded from 0 and surplus ones
// are dropped. Format 6 takes four bytes an entry and the others two, so 16 entries make 64 or 32
// bytes.
Bytes EncodePalette(u32 palFormat, const std::vector<u32>& colours, u32 entries) {
    Bytes b;
    for (u32 i = 0; i < entries; i++) {
        const u32 c = i < colours.size() ? colours[i] : 0;
        if (palFormat == 6) {
            for (u32 s = 0; s < 32; s += 8)
                b.push_back(u8(c >> s)); // r, g, b, a
        } else {
            const u16 e = TexelPaletteEncode(palFormat, c);
            // High byte first, matching the big-endian order of the file.
            b.push_back(u8(e >> 8));
            b.push_back(u8(e));
        }
    }
    return b;
}

// With indexed set, pixels receives palette indexes and palette the PNG's colours. Otherwise
// pixels receives packed RGBA and palette is left alone. Each early return has to close the file,
// and from the header read onwards release img as well.
bool LoadPng(const std::string& path, bool indexed, std::vector<u32>* pixels, u32* w, u32* h,
             std::vector<u32>* palette, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *why = path + ": cannot open", false;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    // The simplified reader gives indexes and the colour map for palette PNGs.
    if (!png_image_begin_read_from_stdio(&img, f)) {
        std::fclose(f);
        return *why = path + ": not a PNG (" + img.message + ")", false;
    }
    const bool hasMap = (img.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    // Only this direction is refused: a palette PNG for a colour format is fine, since libpng
    // expands it to RGBA below.
    if (indexed && !hasMap) {
        png_image_free(&img);
        std::fclose(f);
        return *why = path + ": a colour-index format needs a palette PNG", false;
    }
    // The limit is 67108864 pixels, so 8192 x 8192 just passes. It is tested in 64 bits and before
    // the pixel buffers are allocated from the PNG's own sizes.
    if (u64(img.width) * img.height > (1u << 26)) {
        png_image_free(&img);
        std::fclose(f);
        return *why = path + ": image too large", false;
    }
    *w = img.width;
    *h = img.height;
    bool ok;
    if (indexed) {
        // Setting the format between the two libpng calls selects the conversion. Each map entry
        // is then four bytes, and 256 entries cover whatever an 8-bit index can name.
        img.format = PNG_FORMAT_RGBA_COLORMAP;
        std::vector<u8> idx(size_t(img.width) * img.height);
        std::vector<u8> map(256 * 4);
        // A row stride of 0 means tightly packed rows. The result is tested only after the
        // conversion below, which can run either way because both buffers have their full size; on
        // failure the caller must ignore the outputs.
        ok = png_image_finish_read(&img, nullptr, idx.data(), 0, map.data());
        pixels->assign(idx.begin(), idx.end());
        palette->clear();
        // Only the entries the PNG defines are kept, so there may be fewer than 256; EncodePalette
        // fills up the rest.
        for (u32 i = 0; i < img.colormap_entries; i++)
            palette->push_back(TexelPack(map[4 * i], map[4 * i + 1], map[4 * i + 2], map[4 * i + 3]));
    } else {
        img.format = PNG_FORMAT_RGBA;
        std::vector<u8> rgba(size_t(img.width) * img.height * 4);
        ok = png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr);
        pixels->resize(size_t(img.width) * img.height);
        for (size_t i = 0; i < pixels->size(); i++)
            (*pixels)[i] = TexelPack(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]);
    }
    std::fclose(f);
    if (!ok) {
        *why = path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- build

bool Build(const Resource& r, Bytes* out, std::string* why) {
    // Nothing below tests names, types or block counts again, so this has to come first. *out is
    // set only at the very end and keeps its old value on failure.
    if (!Check(r, why)) return false;
    const bool cmmp = r.type == "CMMP";
    // Chooses between two layouts: tables of records up front, or records chained with their data.
    // Read must use the same condition.
    const bool arrays = cmmp || r.version == 2;
    const u32 n = u32(r.materials.size());
    // Palettes share one file-wide table with a 16-bit count, so the limit applies to the sum over
    // the materials.
    u32 nPal = 0;
    for (const Material& m : r.materials)
        nPal += u32(m.palettes.size());
    if (nPal > 0xFFFF) return *why = "too many palettes", false;
    // The header is 40 bytes: type at 0, version at 4, channels at 8, counts at 12, 14 and 16,
    // then offsets to materials, textures, palettes, names and blind data at 20, 24, 28, 32 and
    // 36. Offsets count from the file start and are filled in once each part has its place; 0
    // stands for an absent part.
    Bytes b(40, 0);
    std::memcpy(&b[0], r.type.data(), 4);
    Put16(b, 4, r.version);
    std::memcpy(&b[8], r.channels, 4);
    Put16(b, 12, u16(n));
    // Each material owns exactly one texture, so both counts are equal, and Read insists on it.
    Put16(b, 14, u16(n));
    Put16(b, 16, u16(nPal));
    // Each 12-byte record holds the palette count, the mip count, the texture number and, at 8,
    // the number of the first palette.
    const size_t mats = Grow(b, 12 * n, 4);
    Put32(b, 20, n ? u32(mats) : 0);
    u16 palId = 0;
    for (u32 i = 0; i < n; i++) {
        const Material& m = r.materials[i];
        const size_t at = mats + 12 * i;
        Put16(b, at, u16(m.palettes.size()));
        Put16(b, at + 2, m.mips);
        Put16(b, at + 4, u16(i));
        // palId is a running index into the shared palette table. Materials with 2, 0 and 1
        // palettes get 0, 0 and 2. Palettes must later be written in this same order.
        Put16(b, at + 8, m.palettes.empty() ? 0 : palId);
        palId = u16(palId + m.palettes.size());
    }
    // Version 0 has no name table, so names are dropped there and Read leaves them blank.
    if (r.version != 0) {
        const size_t names = Grow(b, 16 * n, 4);
        Put32(b, 32, n ? u32(names) : 0);
        for (u32 i = 0; i < n; i++)
            std::memcpy(&b[names + 16 * i], r.materials[i].name.data(), r.materials[i].name.size());
    }
    // All packing happens before any texture is placed, because the records need the packed sizes.
    std::vector<std::vector<Bytes>> stored(n);
    for (u32 i = 0; i < n; i++)
        if (!StoredPieces(r.materials[i], &stored[i], why)) return false;
    // Fills the first 8 bytes of a 16-byte texture record; size at 8 and offset at 12 are left to
    // the caller. It works from offsets into b, so it stays valid after b has grown.
    auto texRecord = [&](size_t at, u32 i) {
        const Material& m = r.materials[i];
        Put16(b, at, m.width);
        Put16(b, at + 2, m.height);
        Put16(b, at + 4, m.format);
        Put16(b, at + 6, m.codec);
    };
    if (arrays) {
        // The tables are reserved before any texel data, and their records are patched as the data
        // is placed behind them.
        const size_t texs = Grow(b, 16 * n, 4);
        Put32(b, 24, n ? u32(texs) : 0);
        const size_t pals = Grow(b, 12 * nPal, 4);
        Put32(b, 28, nPal ? u32(pals) : 0);
        std::vector<size_t> exts(n, 0);
        // A block list is an 8-byte head with the count, then 24 bytes per block; two blocks take
        // 56 bytes.
        for (u32 i = 0; i < n; i++)
            if (r.materials[i].blocks) exts[i] = Grow(b, 8 + 24 * r.materials[i].blocks, 4);
        size_t blind = 0;
        if (r.hasBlind) blind = Grow(b, 8, 4);
        for (u32 i = 0; i < n; i++) {
            const Material& m = r.materials[i];
            texRecord(texs + 16 * i, i);
            if (!m.blocks) {
                const size_t data = Grow(b, stored[i][0].size(), 32);
                Append(b, stored[i][0], data);
                Put32(b, texs + 16 * i + 8, u32(stored[i][0].size()));
                Put32(b, texs + 16 * i + 12, u32(data));
                continue;
            }
            // The size field at 8 stays 0 on purpose: that is the mark by which Read knows that
            // the offset leads to a block list.
            Put32(b, texs + 16 * i + 12, u32(exts[i]));
            Put32(b, exts[i], m.blocks);
            for (u32 k = 0; k < m.blocks; k++) {
                const size_t rec = exts[i] + 8 + 24 * k;
                // Rows are split with the same rounding as the bytes in StoredPieces: a height of
                // 10 in 3 blocks starts at 0, 3 and 6, with heights 3, 3 and 4.
                const u32 y0 = m.height * k / m.blocks, y1 = m.height * (k + 1) / m.blocks;
                const size_t data = Grow(b, stored[i][k].size(), 32);
                Append(b, stored[i][k], data);
                Put32(b, rec + 4, y0);
                Put32(b, rec + 8, m.width);
                Put32(b, rec + 12, y1 - y0);
                Put32(b, rec + 16, u32(stored[i][k].size()));
                Put32(b, rec + 20, u32(data));
            }
        }
        // j runs on across materials, which keeps each record at the index palId promised.
        u32 j = 0;
        for (const Material& m : r.materials)
            for (const Palette& p : m.palettes) {
                const size_t rec = pals + 12 * j++;
                const size_t data = Grow(b, p.data.size(), 32);
                Append(b, p.data, data);
                // The texture's format is stored beside the palette's own; Read takes only the
                // latter, from offset 2.
                Put16(b, rec, m.format);
                Put16(b, rec + 2, p.format);
                Put32(b, rec + 4, u32(p.data.size()));
                Put32(b, rec + 8, u32(data));
            }
        if (r.hasBlind) {
            Put32(b, 36, u32(blind));
            const size_t data = Grow(b, r.blind.size(), 4);
            Append(b, r.blind, data);
            Put32(b, blind, u32(r.blind.size()));
            // Empty blind data keeps its record, with size and offset 0, so Read still reports it
            // as present.
            Put32(b, blind + 4, r.blind.empty() ? 0 : u32(data));
        }
    } else {
        // Older layout: each record followed by its data, the next at a multiple of 4.
        for (u32 i = 0; i < n; i++) {
            const size_t rec = Grow(b, 16, 4);
            // There is no table here: the header points at the first record only, and a reader
            // finds the next from the size of the current one.
            if (i == 0) Put32(b, 24, u32(rec));
            texRecord(rec, i);
            // Alignment 1 puts the data directly behind its record, as the stepping in Read
            // expects. Blocks cannot occur here, since Check limits them to CMMP, so piece 0 is
            // the whole texture.
            const size_t data = Grow(b, stored[i][0].size(), 1);
            Append(b, stored[i][0], data);
            Put32(b, rec + 8, u32(stored[i][0].size()));
            Put32(b, rec + 12, u32(data));
        }
        u32 j = 0;
        for (const Material& m : r.materials)
            for (const Palette& p : m.palettes) {
                const size_t rec = Grow(b, 12, 4);
                // Palettes form a second chain of the same kind, with 12-byte records.
                if (j++ == 0) Put32(b, 28, u32(rec));
                const size_t data = Grow(b, p.data.size(), 1);
                Append(b, p.data, data);
                Put16(b, rec, m.format);
                Put16(b, rec + 2, p.format);
                Put32(b, rec + 4, u32(p.data.size()));
                Put32(b, rec + 8, u32(data));
            }
        Grow(b, 0, 4);
    }
    // Rounds the file length up to a multiple of 32.
    Grow(b, 0, 32);
    *out = b;
    return true;
}

// ---------------------------------------------------------------- read

bool Read(const Bytes& f, Resource* out, std::string* why) {
    // Everything is gathered in r and handed over at the end, so a failed read leaves *out as it
    // was.
    Resource r;
    // Subtracting instead of adding keeps the test free of overflow, and the first half guarantees
    // that the subtraction cannot wrap. In a 100-byte file, offset 90 with length 20 fails because
    // only 10 bytes remain.
    auto in = [&](u64 off, u64 len) { return off <= f.size() && len <= f.size() - off; };
    if (!in(0, 40)) return *why = "shorter than a header", false;
    r.type.assign(reinterpret_cast<const char*>(f.data()), 4);
    if (r.type != "MMAP" && r.type != "CMMP") return *why = "not an MMAP or CMMP file", false;
    r.version = BEGet16(&f[4]);
    // Build leaves this halfword zero, so its own files pass.
    if (BEGet16(&f[6]) & 1) return *why = "a relocated resource", false;
    std::memcpy(r.channels, &f[8], 4);
    const u32 n = BEGet16(&f[12]), nTex = BEGet16(&f[14]), nPal = BEGet16(&f[16]);
    const bool cmmp = r.type == "CMMP", arrays = cmmp || r.version == 2;
    const u32 mats = BEGet32(&f[20]), texs = BEGet32(&f[24]), pals = BEGet32(&f[28]);
    if (nTex != n) return *why = "texture count differs from the material count", false;
    if (!in(mats, 12ull * n)) return *why = "materials outside the file", false;
    std::vector<u32> texOff(n), palOff(nPal);
    if (arrays) {
        // The products are 64-bit, and once this holds the records can be read without further
        // tests.
        if (!in(texs, 16ull * n) || !in(pals, 12ull * nPal))
            return *why = "chunk arrays outside the file", false;
        for (u32 i = 0; i < n; i++)
            texOff[i] = texs + 16 * i;
        for (u32 j = 0; j < nPal; j++)
            palOff[j] = pals + 12 * j;
    } else {
        u64 at = texs;
        for (u32 i = 0; i < n; i++) {
            if (!in(at, 16)) return *why = "texture chunk outside the file", false;
            texOff[i] = u32(at);
            // Steps over the 16-byte record and its data, then rounds up to 4: a record at 100
            // with 5 bytes leads to 124. In 64 bits a huge size cannot wrap round; it fails the
            // bounds test on the next turn.
            at = (at + 16 + BEGet32(&f[at + 8]) + 3) & ~u64(3);
        }
        at = pals;
        for (u32 j = 0; j < nPal; j++) {
            if (!in(at, 12)) return *why = "palette chunk outside the file", false;
            palOff[j] = u32(at);
            // The same walk for palettes, with 12-byte records whose size sits at 4.
            at = (at + 12 + BEGet32(&f[at + 4]) + 3) & ~u64(3);
        }
    }
    const u32 names = BEGet32(&f[32]);
    if (r.version != 0 && !in(names, 16ull * n)) return *why = "names outside the file", false;
    u32 palNext = 0;
    for (u32 i = 0; i < n; i++) {
        Material m;
        const u32 at = mats + 12 * i;
        const u32 numPal = BEGet16(&f[at]), texId = BEGet16(&f[at + 4]), palId = BEGet16(&f[at + 8]);
        m.mips = BEGet16(&f[at + 2]);
        // A Resource keeps no texture or palette numbers, so only files in Build's order can be
        // represented. The last test also keeps palOff within range. palId is compared only when
        // there are palettes, since Build writes 0 otherwise.
        if (texId != i || (numPal && palId != palNext) || palNext + numPal > nPal)
            return *why = "material " + std::to_string(i) + " does not follow the writer's order", false;
        if (r.version != 0) {
            const char* s = reinterpret_cast<const char*>(&f[names + 16 * i]);
            // strnlen stops at the end of the slot even when no zero ends the name.
            m.name.assign(s, strnlen(s, 16));
        }
        const u32 t = texOff[i];
        m.width = BEGet16(&f[t]);
        m.height = BEGet16(&f[t + 2]);
        m.format = BEGet16(&f[t + 4]);
        m.codec = BEGet16(&f[t + 6]);
        const u32 size = BEGet32(&f[t + 8]), data = BEGet32(&f[t + 12]);
        // Rejects codec 4 and whatever lies past the end of kCodecs.
        if (m.codec == 4 || m.codec > 5) return *why = "texture " + std::to_string(i) + ": no codec", false;
        if (size == 0 && cmmp) {
            if (!in(data, 8)) return *why = "block list outside the file", false;
            m.blocks = BEGet32(&f[data]);
            // 8ull makes the sum 64-bit, so an offset near the top of the range cannot wrap to a
            // small one.
            if (m.blocks == 0 || !in(data + 8ull, 24ull * m.blocks))
                return *why = "blocks outside the file", false;
            const u32 total = Level0Size(m);
            for (u32 k = 0; k < m.blocks; k++) {
                const u32 rec = data + 8 + 24 * k;
                const u32 bs = BEGet32(&f[rec + 16]), bd = BEGet32(&f[rec + 20]);
                if (!in(bd, bs)) return *why = "block data outside the file", false;
                // The unpacked length of strip k, cut as in StoredPieces: 100 bytes in 3 blocks
                // give 33, 33 and 34.
                const u32 piece = u32(u64(total) * (k + 1) / m.blocks - u64(total) * k / m.blocks);
                Bytes raw;
                if (!Decompress(m.codec, &f[bd], bs, piece, &raw, why)) return false;
                // Strips are joined back into one image. Their stored rows and widths are not
                // read, because Build derives them again from the height and the block count.
                m.texels.insert(m.texels.end(), raw.begin(), raw.end());
            }
        } else {
            if (!in(data, size) || size == 0) return *why = "texels outside the file", false;
            // Plain texels are kept at their stored size, which may span several mip levels;
            // packed ones are always a single level.
            if (m.codec == 0)
                m.texels.assign(f.begin() + data, f.begin() + data + size);
            else if (!Decompress(m.codec, &f[data], size, Level0Size(m), &m.texels, why))
                return false;
        }
        for (u32 k = 0; k < numPal; k++) {
            const u32 p = palOff[palNext++];
            Palette pal;
            pal.format = BEGet16(&f[p + 2]);
            const u32 ps = BEGet32(&f[p + 4]), pd = BEGet32(&f[p + 8]);
            if (!in(pd, ps)) return *why = "palette outside the file", false;
            pal.data.assign(f.begin() + pd, f.begin() + pd + ps);
            m.palettes.push_back(pal);
        }
        r.materials.push_back(m);
    }
    // Leftover palettes would have no material to belong to and would be lost on writing.
    if (palNext != nPal) return *why = "palettes no material uses", false;
    const u32 blind = BEGet32(&f[36]);
    if (r.version != 0 && arrays && blind) {
        if (!in(blind, 8)) return *why = "blind data outside the file", false;
        const u32 bs = BEGet32(&f[blind]), bd = BEGet32(&f[blind + 4]);
        if (!in(bd, bs)) return *why = "blind data outside the file", false;
        r.hasBlind = true;
        r.blind.assign(f.begin() + bd, f.begin() + bd + bs);
    }
    *out = r;
    return true;
}

// ---------------------------------------------------------------- text

std::string Describe(const Resource& r) {
    // Writes the keywords Parse understands, with the texture line ahead of its texels and
    // palettes. Texels and palettes appear as hex of their encoded bytes, so no image file is
    // needed to read them back.
    std::ostringstream o;
    // The casts make the channel bytes print as numbers rather than characters.
    o << (r.type == "CMMP" ? "cmmp" : "mmap") << "\nversion " << r.version << "\nchannels "
      << int(r.channels[0]) << ' ' << int(r.channels[1]) << ' ' << int(r.channels[2]) << ' '
      << int(r.channels[3]) << '\n';
    if (r.hasBlind) o << "blind hex " << Hex(r.blind) << '\n';
    for (const Material& m : r.materials) {
        o << "material " << m.name << "\ntexture " << FormatName(m.format) << ' ' << m.width << ' '
          << m.height << " mips " << m.mips << " codec " << kCodecs[m.codec < 6 ? m.codec : 0];
        if (m.blocks) o << " blocks " << m.blocks;
        o << "\ntexels hex " << Hex(m.texels) << '\n';
        for (const Palette& p : m.palettes)
            o << "palette " << PalFormatName(p.format) << " hex " << Hex(p.data) << '\n';
    }
    return o.str();
}

// Each line is split into words and its first word selects the action; texture, texels and palette
// lines apply to the latest material. *out is set only when the whole text is accepted.
bool Parse(const std::string& text, const std::string& dir, Resource* out, std::string* why) {
    Resource r;
    std::istringstream lines(text);
    std::string line;
    u32 lineNo = 0;
    bool typed = false;
    auto fail = [&](const std::string& s) {
        *why = "line " + std::to_string(lineNo) + ": " + s;
        return false;
    };
    // Relative PNG names are taken from dir; absolute ones, or any when dir is empty, are used as
    // given.
    auto path = [&](const std::string& p) {
        return p.empty() || p[0] == '/' || dir.empty() ? p : dir + "/" + p;
    };
    while (std::getline(lines, line)) {
        lineNo++;
        // A # starts a comment anywhere in a line, so names and paths cannot contain one. Nor can
        // they contain spaces, given the split into words below.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string w; in >> w;)
            t.push_back(w);
        if (t.empty()) continue;
        const std::string& k = t[0];
        if (!typed) {
            if (k != "mmap" && k != "cmmp") return fail("the first line is \"mmap\" or \"cmmp\"");
            r.type = k == "mmap" ? "MMAP" : "CMMP";
            typed = true;
            continue;
        }
        // Reads word i, and fails without touching *v when the word is missing, malformed or above
        // max. Base 0 accepts decimal, 0x hex and octal, so 010 means 8. The minus test is needed
        // because strtoul would turn -1 into a huge value instead of refusing it.
        auto number = [&](size_t i, u32 max, u32* v) {
            if (i >= t.size()) return false;
            char* end;
            const unsigned long x = std::strtoul(t[i].c_str(), &end, 0);
            if (*end || t[i][0] == '-' || x > max) return false;
            *v = u32(x);
            return true;
        };
        u32 v;
        // A bad number makes this condition false, so the line falls through to the errors at the
        // end of the chain.
        if (k == "version" && number(1, 0xFFFF, &v)) {
            r.version = u16(v);
        } else if (k == "channels" && t.size() == 5) {
            for (u32 i = 0; i < 4; i++) {
                if (!number(i + 1, 255, &v)) return fail("channels takes four numbers");
                r.channels[i] = u8(v);
            }
        } else if (k == "blind" && t.size() >= 2 && t[1] == "hex") {
            r.hasBlind = true;
            r.blind.clear();
            // "blind hex" with nothing after it is valid and means present but empty.
            if (t.size() > 2 && !FromHex(t[2], &r.blind)) return fail("bad hex");
        } else if (k == "material") {
            Material m;
            if (t.size() > 1) m.name = t[1];
            r.materials.push_back(m);
        } else if (r.materials.empty()) {
            return fail("\"" + k + "\" outside a material");
        } else if (k == "texture") {
            Material& m = r.materials.back();
            u32 w, h;
            if (t.size() < 4 || !FormatByName(t[1], &m.format) || !number(2, 0xFFFF, &w) ||
                !number(3, 0xFFFF, &h))
                return fail("texture FORMAT WIDTH HEIGHT [mips N] [codec C] [blocks N]");
            m.width = u16(w);
            m.height = u16(h);
            // The condition amounts to i < t.size(), so a last option without its value still
            // enters the loop and is reported. "texture I8 8 8 mips" has five words: i is 4, and
            // word 5 is missing.
            for (size_t i = 4; i + 1 < t.size() + 1; i += 2) {
                if (i + 1 >= t.size()) return fail("option without a value");
                if (t[i] == "mips" && number(i + 1, 16, &v) && v >= 1) {
                    m.mips = u16(v);
                } else if (t[i] == "codec") {
                    const auto c = std::find(std::begin(kCodecs), std::end(kCodecs), t[i + 1]);
                    if (c == std::end(kCodecs) || t[i + 1] == "ipu")
                        return fail("codec none, rle1, huff, lzm1 or lzh1");
                    // The position in kCodecs is the codec number to store.
                    m.codec = u16(c - std::begin(kCodecs));
                } else if (t[i] == "blocks" && number(i + 1, 4096, &v) && v >= 1) {
                    m.blocks = v;
                } else {
                    return fail("bad option " + t[i]);
                }
            }
        } else if (k == "texels" && t.size() >= 2) {
            Material& m = r.materials.back();
            // Encoding uses the format, size and mip count at once, so the texture line must come
            // first; changing them later does not encode the texels again.
            if (m.width == 0 || m.height == 0) return fail("texels before a texture line");
            m.texels.clear();
            if (t[1] == "hex" && t.size() == 3) {
                // Hex is taken as already encoded and must contain all the mip levels itself.
                if (!FromHex(t[2], &m.texels)) return fail("bad hex");
            } else if (t[1] == "fill" && t.size() == 3) {
                u32 c;
                if (!number(2, 0xFFFFFFFF, &c)) return fail("fill takes a value (RRGGBBAA, or an index)");
                // For colour formats the value splits into bytes from the top: 0xFF8000FF is red
                // 255, green 128, blue 0, alpha 255.
                const u32 rgba =
                    IndexInput(m.format) ? c : TexelPack(c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255);
                std::vector<u32> px(size_t(m.width) * m.height, rgba);
                std::string e;
                if (!EncodeTexels(m.format, px, m.width, m.height, m.mips, &m.texels, &e)) return fail(e);
            } else if (t[1] == "png" && t.size() == 3) {
                std::vector<u32> px, pal;
                u32 w, h;
                std::string e;
                // The PNG's colours in pal are not used here; an indexed texture gets its palette
                // from a palette line of its own.
                if (!LoadPng(path(t[2]), IndexInput(m.format), &px, &w, &h, &pal, &e)) return fail(e);
                if (w != m.width || h != m.height) return fail("the PNG's size differs from the texture's");
                if (!EncodeTexels(m.format, px, w, h, m.mips, &m.texels, &e)) return fail(e);
            } else {
                return fail("texels hex HEX | fill VALUE | png FILE");
            }
        } else if (k == "palette" && t.size() >= 3) {
            Material& m = r.materials.back();
            Palette p;
            if (!PalFormatByName(t[1], &p.format) || !PaletteFormat(p.format))
                return fail("bad palette format");
            // 16 entries for C4 and I4, 256 for the rest. This reads the texture's format, so the
            // texture line has to precede the palette. Hex data is not padded to this count.
            const u32 entries = m.format == 8 || m.format == 0 ? 16 : 256;
            if (t[2] == "hex" && t.size() == 4) {
                if (!FromHex(t[3], &p.data)) return fail("bad hex");
            } else if (t[2] == "png" && t.size() == 4) {
                std::vector<u32> px, pal;
                u32 w, h;
                std::string e;
                // Loaded as indexed to obtain the colour map; the pixels themselves are ignored,
                // and the image may have any size.
                if (!LoadPng(path(t[3]), true, &px, &w, &h, &pal, &e)) return fail(e);
                p.data = EncodePalette(p.format, pal, entries);
            } else if (t[2] == "colours") {
                std::vector<u32> cs;
                for (size_t i = 3; i < t.size(); i++) {
                    u32 c;
                    if (!number(i, 0xFFFFFFFF, &c)) return fail("colours are RRGGBBAA values");
                    cs.push_back(TexelPack(c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255));
                }
                p.data = EncodePalette(p.format, cs, entries);
            } else {
                return fail("palette FORMAT hex HEX | png FILE | colours RRGGBBAA...");
            }
            m.palettes.push_back(p);
        } else {
            return fail("unknown line \"" + k + "\"");
        }
    }
    if (!typed) return *why = "empty description", false;
    // Catches faults that no single line shows, such as a material without texels or a codec
    // combined with several mip levels.
    if (!Check(r, why)) return false;
    *out = r;
    return true;
}

// ---------------------------------------------------------------- "RAW1"

Bytes BuildRaw1(const Raw1& r) {
    // A 20-byte header is followed by chunks, each with a four-letter id and a length.
    Bytes b(20, 0);
    std::memcpy(&b[0], "RAW1", 4);
    Put16(b, 4, r.version);
    Put16(b, 6, u16(r.frames.size()));
    Put16(b, 8, r.width);
    Put16(b, 10, r.height);
    Put16(b, 12, r.format);
    Put16(b, 14, r.palFormat);
    std::memcpy(&b[16], r.channels, 4);
    auto chunk = [&](const char* id, const Bytes& data) {
        const size_t at = Grow(b, 8 + data.size(), 1);
        std::memcpy(&b[at], id, 4);
        // The length counts the chunk's own 8-byte head, so 32 bytes of texels are stored as 40.
        // ReadRaw1 steps by this value.
        Put32(b, at + 4, u32(8 + data.size()));
        Append(b, data, at + 8);
    };
    for (const Frame& f : r.frames) {
        chunk("IMGD", f.texels);
        // A palette must directly follow the texels it belongs to, because that order is its only
        // link to the frame.
        if (!f.palette.empty()) chunk("CLUT", f.palette);
    }
    chunk("ENDD", Bytes());
    return b;
}

// Walks the chunks until ENDD, and ignores whatever comes after it. *out is set only on success.
bool ReadRaw1(const Bytes& f, Raw1* out, std::string* why) {
    if (f.size() < 20 || std::memcmp(f.data(), "RAW1", 4) != 0) return *why = "not a RAW1 file", false;
    Raw1 r;
    r.version = BEGet16(&f[4]);
    r.width = BEGet16(&f[8]);
    r.height = BEGet16(&f[10]);
    r.format = BEGet16(&f[12]);
    r.palFormat = BEGet16(&f[14]);
    std::memcpy(r.channels, &f[16], 4);
    size_t at = 20;
    for (;;) {
        // The subtraction cannot wrap: at starts at 20, which the size test covers, and each step
        // is no longer than what remains.
        if (f.size() - at < 8) return *why = "chunk chain without ENDD", false;
        const u32 len = BEGet32(&f[at + 4]);
        // A length below 8 could not cover the chunk's own head, and a length of 0 would keep the
        // loop in place for ever.
        if (len < 8 || len > f.size() - at) return *why = "chunk length outside the file", false;
        const Bytes data(f.begin() + std::ptrdiff_t(at + 8), f.begin() + std::ptrdiff_t(at + len));
        if (std::memcmp(&f[at], "ENDD", 4) == 0) break;
        if (std::memcmp(&f[at], "IMGD", 4) == 0) {
            r.frames.push_back(Frame{data, {}});
        } else if (std::memcmp(&f[at], "CLUT", 4) == 0) {
            // A palette goes to the latest frame, and a frame that already has one refuses a
            // second.
            if (r.frames.empty() || !r.frames.back().palette.empty())
                return *why = "CLUT without its IMGD", false;
            r.frames.back().palette = data;
        } else {
            return *why = "unknown chunk", false;
        }
        at += len;
    }
    if (r.frames.size() != BEGet16(&f[6])) return *why = "frame count differs from the header", false;
    *out = r;
    return true;
}

// Puts a 44-byte header in front of a finished image file, which is copied unchanged; only its
// minimum length is tested.
bool BuildAnimTex(const AnimTex& a, Bytes* out, std::string* why) {
    // The name field is 32 bytes, so 31 characters leave a zero at its end.
    if (a.name.empty() || a.name.size() > 31) return *why = "the name takes 1 to 31 characters", false;
    if (a.rows == 0 || a.cols == 0) return *why = "rows and columns must be at least 1", false;
    // The frames are cells of a grid, so 2 rows by 3 columns allow up to 6. The product is taken
    // as unsigned 32-bit so that large 16-bit factors do not overflow.
    if (a.frames == 0 || u32(a.frames) > u32(a.rows) * a.cols)
        return *why = "frames must be 1 to rows x columns", false;
    if (a.image.size() < 20) return *why = "the image is too short to be a texture", false;
    Bytes b(44, 0);
    std::memcpy(&b[0], a.name.data(), a.name.size());
    b[32] = a.animated ? 1 : 0;
    b[33] = 0;
    Put16(b, 34, a.frames);
    Put16(b, 36, a.rows);
    Put16(b, 38, a.cols);
    // The offset of the image, which equals the header size; change both together.
    Put32(b, 40, 44);
    b.insert(b.end(), a.image.begin(), a.image.end());
    *out = std::move(b);
    return true;
}

// For display only: Parse accepts nothing that starts with raw1.
std::string DescribeRaw1(const Raw1& r) {
    std::ostringstream o;
    o << "raw1 version " << r.version << " " << r.width << " x " << r.height << " " << FormatName(r.format)
      << " palette " << PalFormatName(r.palFormat) << " channels " << int(r.channels[0]) << ' '
      << int(r.channels[1]) << ' ' << int(r.channels[2]) << ' ' << int(r.channels[3]) << '\n';
    for (size_t i = 0; i < r.frames.size(); i++) {
        o << "frame " << i << " texels " << Hex(r.frames[i].texels) << '\n';
        if (!r.frames[i].palette.empty())
            o << "frame " << i << " palette " << Hex(r.frames[i].palette) << '\n';
    }
    return o.str();
}

} // namespace mktex
