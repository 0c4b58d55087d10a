// mkmodel: model resources <-> text descriptions, and the display-list
// encoder of the host graphics core's format.
#include "mkmodel.h"

#include "gx.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace mkmodel {

namespace {

using Tokens = std::vector<std::string>;

// Cuts a line at whitespace and stops at a word that starts with '#'. A '#' inside a word stays:
// "bone a#1 0 # left" gives bone, a#1 and 0. A blank line or a pure comment gives no tokens, which
// Parse skips, so the statement code may read t[0] without a test.
Tokens Split(const std::string& line) {
    Tokens t;
    std::istringstream in(line);
    std::string w;
    while (in >> w) {
        if (w[0] == '#') break;
        t.push_back(w);
    }
    return t;
}

// Base 0 takes decimal, 0x hex and octal with a leading 0, so "010" is 8. An empty string is
// refused first because strtoll would stop at its terminator and look like a good 0. The errno
// test catches values past 64 bits, which strtoll clamps instead of refusing, and the end test
// catches trailing characters such as "12x".
bool Int(const std::string& s, s64 lo, s64 hi, s64* out) {
    if (s.empty()) return false;
    char* end;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}
// The whole token has to be a number, but its range is not checked: strtof also takes "inf" and
// "nan", and an overflowing value comes back as infinity.
bool Float(const std::string& s, f32* out) {
    if (s.empty()) return false;
    char* end;
    *out = std::strtof(s.c_str(), &end);
    return *end == 0;
}
// Nine significant digits are enough for a 32-bit float to read back as the same value, which
// keeps a described model equal to the one read.
std::string F(f32 v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}
// A description is cut at whitespace, so an empty name would vanish and shift the fields after it.
// It is written as "-" instead, and Unname turns that back.
std::string Name(const std::string& s) {
    return s.empty() ? "-" : s;
}
std::string Unname(const std::string& s) {
    return s == "-" ? std::string() : s;
}
std::string Hex(const u8* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}
// Joins the tokens from `from` on before pairing digits, so hex may be broken by spaces anywhere,
// even within a byte: "1 2" is the byte 0x12. Bytes are appended to `out`, so several lines build
// up one block. An odd number of digits is refused before anything is added.
bool Unhex(const Tokens& t, size_t from, Bytes* out) {
    std::string all;
    for (size_t i = from; i < t.size(); i++)
        all += t[i];
    if (all.size() % 2) return false;
    for (size_t i = 0; i < all.size(); i += 2) {
        // isxdigit goes first because stoi throws on a character it can't convert. The -1 marks a
        // bad digit for the test below.
        const int hi = std::isxdigit(u8(all[i])) ? std::stoi(all.substr(i, 1), nullptr, 16) : -1;
        const int lo = std::isxdigit(u8(all[i + 1])) ? std::stoi(all.substr(i + 1, 1), nullptr, 16) : -1;
        if (hi < 0 || lo < 0) return false;
        out->push_back(u8(hi << 4 | lo));
    }
    return true;
}

u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
u16 Be16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}
f32 BeF(const u8* p) {
    const u32 u = Be32(p);
    f32 f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Asks the graphics core for the size of a vertex that holds just this attribute, directly, so the
// size rules for counts and types stay in one place. An attribute number past the table gives 0
// instead of indexing outside it.
u32 ElementSize(u32 attr, u8 cnt, u8 type) {
    if (attr >= GX_VA_MAX_ATTR) return 0;
    GXHostVtxLayout l{};
    l.desc[attr] = GX_DIRECT;
    l.fmt[attr] = {cnt, type, 0};
    return GXHostLayoutVertexSize(l);
}
// Bytes that an array of c.vectors elements covers. The last element counts by its own size when
// that is larger than the stride: 10 elements of 12 bytes at stride 8 cover 9 * 8 + 12 = 84 bytes,
// not 80. GetChunk needs this because the file stores no byte size for channel data.
u32 ArrayBytes(const Channel& c) {
    if (c.vectors == 0) return 0;
    return (u32(c.vectors) - 1) * c.stride + std::max<u32>(c.stride, ElementSize(c.attr, c.cnt, c.type));
}

// The vertex format of one batch, with the channel behind each attribute. The pointers lead into
// the geometry's channel vector, so a Layout is good only until a channel is added to it.
struct Layout {
    GXHostVtxLayout gx{};
    const Channel* chan[GX_VA_MAX_ATTR] = {};
};
// Turns the batch's run of channels, b.channel up to b.channel + b.nChannels, into a vertex
// layout. Both the encoder and the decoder start from it, so they agree on which bytes a vertex
// has. If two channels of the run name the same attribute, the later one wins.
bool BatchLayout(const Geometry& g, const Batch& b, Layout* l, std::string* why) {
    // The sum is made in 32 bits, so a start near 65535 can't wrap round to a small index and pass
    // the test.
    if (u32(b.channel) + b.nChannels > g.channels.size())
        return *why = "batch channels past the geometry's channels", false;
    for (u32 k = 0; k < b.nChannels; k++) {
        const Channel& c = g.channels[b.channel + k];
        if (c.attr >= GX_VA_MAX_ATTR) return *why = "channel attribute " + std::to_string(c.attr), false;
        // Only the low four bits of desc choose how the attribute is stored. The channel itself
        // keeps the full byte, which goes back to the file unchanged.
        l->gx.desc[c.attr] = c.desc & 15;
        l->gx.fmt[c.attr] = {c.cnt, c.type, c.frac};
        l->chan[c.attr] = &c;
    }
    // Flag bit 0 gives each vertex a matrix index byte that has no channel behind it. Its `chan`
    // entry can therefore be null, and code that walks the attributes must deal with matrix
    // indices before it looks at channels.
    if (b.flags & 1) l->gx.desc[GX_VA_PNMTXIDX] = GX_DIRECT;
    return true;
}

// ---------------------------------------------------------------- writer

class Writer {
  public:
    // The model file from its first byte, so an index into `b` is also the file offset to store in
    // a record. Code keeps offsets rather than pointers because each append may move the buffer.
    Bytes b;
    u32 Here() const { return u32(b.size()); }
    // Pads with zeros up to a multiple of `a`, counted from the start of the file rather than of
    // the chunk.
    void Align(u32 a) {
        while (b.size() % a)
            b.push_back(0);
    }
    // Appends n zero bytes and returns where they start. The zeros matter: a field that is not set
    // afterwards reads as 0, which for most offsets here means "none", and names rely on them for
    // padding.
    u32 Reserve(u32 n) {
        const u32 at = Here();
        b.resize(b.size() + n);
        return at;
    }
    void Set32(u32 at, u32 v) {
        b[at] = u8(v >> 24), b[at + 1] = u8(v >> 16), b[at + 2] = u8(v >> 8), b[at + 3] = u8(v);
    }
    // Keeps the low 16 bits of v, so callers cast signed values to u16 first: -1 is stored as FF
    // FF.
    void Set16(u32 at, u32 v) { b[at] = u8(v >> 8), b[at + 1] = u8(v); }
    void SetF(u32 at, f32 f) {
        u32 u;
        std::memcpy(&u, &f, 4);
        Set32(at, u);
    }
    // Fills a fixed field of n bytes that Reserve has just zeroed. A shorter name is followed by
    // zeros, a name of exactly n characters has no terminator, and a longer one is cut.
    void SetName(u32 at, const std::string& s, u32 n) {
        std::memcpy(&b[at], s.data(), std::min<size_t>(s.size(), n));
    }
    // Appends the string with its terminator at the end of the file and returns its offset. An
    // array that must stay in one piece has to be reserved before the first string is added. Equal
    // strings are stored once per call, not shared.
    u32 Str(const std::string& s) {
        const u32 at = Here();
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return at;
    }
    u32 Raw(const Bytes& d) {
        const u32 at = Here();
        b.insert(b.end(), d.begin(), d.end());
        return at;
    }
};

// Bytes of one curve segment. Both kinds begin with 8 bytes, two flag bytes with padding and a
// value. Type 0 adds 1 time and 4 coefficients, 8 + 4 + 16 = 28; type 1 adds 2 times and 8
// coefficients, 8 + 8 + 32 = 48. Any other type gives 0, which GetCurves takes as unreadable.
u32 CurveSegSize(u16 type) {
    return type == 0 ? 28 : type == 1 ? 48 : 0;
}

// The count, then each block whole: its header and channel entries, then
// each channel's curve list, segments and name. Offsets count from the
// model's start.
void PutCurves(Writer& w, u32 rec, const std::vector<CurveBlock>& blocks) {
    // The count lands at `rec` only if `rec` is the current end of the buffer, as it is for both
    // callers.
    w.Reserve(4);
    w.Set32(rec, u32(blocks.size()));
    for (const CurveBlock& b : blocks) {
        const u32 n = u32(b.channels.size());
        // 44 bytes of header: the block size at 0, the joint name at 4, the channel count at 36
        // and the texture number at 40. One offset per channel follows from 44 on.
        const u32 at = w.Reserve(44 + 4 * n);
        w.SetName(at + 4, b.joint, 32);
        w.Set32(at + 36, n);
        w.Set32(at + 40, u32(b.tex));
        for (u32 i = 0; i < n; i++) {
            const CurveChannel& c = b.channels[i];
            const u32 list = w.Reserve(16);
            w.Set32(at + 44 + 4 * i, list);
            w.Set16(list, c.type);
            // The top bit of the 16-bit count marks a looping curve and the low 15 bits hold the
            // number of segments: 3 segments with a loop are stored as 0x8003.
            w.Set16(list + 2, u32(c.segs.size()) | (c.loop ? 0x8000u : 0u));
            w.SetF(list + 4, c.start);
            w.SetF(list + 8, c.end);
            const u32 segs = w.Reserve(CurveSegSize(c.type) * u32(c.segs.size()));
            w.Set32(list + 12, segs);
            for (u32 k = 0; k < c.segs.size(); k++) {
                const CurveSeg& g = c.segs[k];
                const u32 s = segs + CurveSegSize(c.type) * k;
                // Bytes 2 and 3 of the segment stay zero from Reserve, which puts the value at
                // offset 4.
                w.b[s] = g.isStatic, w.b[s + 1] = g.step;
                w.SetF(s + 4, g.value);
                const u32 times = c.type == 1 ? 2 : 1, coeffs = c.type == 1 ? 8 : 4;
                for (u32 j = 0; j < times; j++)
                    w.SetF(s + 8 + 4 * j, g.time[j]);
                for (u32 j = 0; j < coeffs; j++)
                    w.SetF(s + 8 + 4 * times + 4 * j, g.coeff[j]);
            }
            // No offset is stored for the name. GetCurves finds it as the first byte after the
            // last segment, so nothing may be written between the two.
            w.Str(c.name);
        }
        // The size covers the channel lists, segments and names too, so it is known only now. The
        // reader steps from block to block by it.
        w.Set32(at, w.Here() - at);
    }
}

// Fills a 20-byte record that the caller has already reserved at `rec`: the bone count, then the
// offsets of the arrays for names, bones, angles and scales. It serves both the "Skel" chunk and
// the skeleton inside "Inst".
void PutSkeleton(Writer& w, u32 rec, const Skeleton& s) {
    const u32 n = u32(s.bones.size());
    w.Set32(rec, n);
    // Without bones the four offsets stay 0 and no arrays are written.
    if (!n) return;
    w.Align(4);
    // Four parallel arrays, each indexed by bone, rather than one record per bone. A 16-byte bone
    // entry holds the position in 12 bytes, the parent in 2 and the push byte, with one byte left
    // zero.
    const u32 names = w.Reserve(16 * n), bones = w.Reserve(16 * n), angles = w.Reserve(6 * n);
    // Angles take 6 bytes a bone, so an odd number of bones ends off a 4-byte boundary: 3 bones
    // give 18 bytes, and 2 more are added before the scale floats.
    w.Align(4);
    // A zero offset is how the file says that the skeleton has no scales, and GetSkeleton sets
    // `scaled` from it. Scales are stored for each bone or for none.
    const u32 scale = s.scaled ? w.Reserve(12 * n) : 0;
    for (u32 i = 0; i < n; i++) {
        const Bone& b = s.bones[i];
        w.SetName(names + 16 * i, b.name, 16);
        for (u32 k = 0; k < 3; k++) {
            w.SetF(bones + 16 * i + 4 * k, b.pos[k]);
            w.Set16(angles + 6 * i + 2 * k, u16(b.angles[k]));
            if (scale) w.SetF(scale + 12 * i + 4 * k, b.scale[k]);
        }
        w.Set16(bones + 16 * i + 12, u16(b.parent));
        w.b[bones + 16 * i + 14] = b.push;
    }
    w.Set32(rec + 4, names), w.Set32(rec + 8, bones), w.Set32(rec + 12, angles), w.Set32(rec + 16, scale);
}

// A volume is 13 floats in a row, 52 bytes, the size that the extent, lod and region layouts below
// count on.
void PutVolume(Writer& w, u32 at, const Volume& v) {
    for (u32 k = 0; k < 13; k++)
        w.SetF(at + 4 * k, v.v[k]);
}

// Writes one chunk's data at the end of the buffer, in the layout GetChunk reads. Most branches
// follow one pattern: reserve the fixed record, reserve the arrays, fill them, append strings and
// lists, and set counts and offsets on the way. Apart from the "DInf" ones, the offsets set here
// count from the start of the model. A change to a layout has to be made in both functions.
bool PutChunk(Writer& w, const Chunk& c, std::string* why) {
    const std::string& id = c.id;
    // The record starts here only because each branch that uses `rec` reserves its record before
    // it writes anything else.
    const u32 rec = w.Here();
    if (id == "Info") {
        w.Str(c.info);
    } else if (id == "Lite") {
        w.Reserve(16);
        const u32 no = u32(c.optics.size()), nl = u32(c.lights.size());
        // An empty array gets offset 0 instead of a place. A light takes 104 bytes: 4 for the
        // type, 16 for the name and 21 floats.
        const u32 optics = no ? w.Reserve(24 * no) : 0, lights = nl ? w.Reserve(104 * nl) : 0;
        for (u32 i = 0; i < no; i++)
            for (u32 k = 0; k < 6; k++)
                w.SetF(optics + 24 * i + 4 * k, c.optics[i].v[k]);
        for (u32 i = 0; i < nl; i++) {
            const u32 at = lights + 104 * i;
            w.Set32(at, c.lights[i].type);
            w.SetName(at + 4, c.lights[i].name, 16);
            for (u32 k = 0; k < 21; k++)
                w.SetF(at + 20 + 4 * k, c.lights[i].v[k]);
        }
        w.Set32(rec, no), w.Set32(rec + 4, optics), w.Set32(rec + 8, nl), w.Set32(rec + 12, lights);
    } else if (id == "Matl") {
        w.Reserve(8);
        // A material takes 48 bytes: the name and shader offsets, two 16-bit counts at 8 and 10,
        // eight texture name offsets from 12 to 43, and the constants' offset at 44.
        const u32 n = u32(c.materials.size()), defs = n ? w.Reserve(48 * n) : 0;
        w.Set32(rec, n), w.Set32(rec + 4, defs);
        for (u32 i = 0; i < n; i++) {
            const MaterialDef& m = c.materials[i];
            const u32 d = defs + 48 * i;
            // The record has just eight texture slots. A ninth would be written over the
            // constants' offset at 44.
            if (m.textures.size() > 8) return *why = "material " + m.name + ": more than 8 textures", false;
            w.Set16(d + 8, u16(m.textures.size())), w.Set16(d + 10, u16(m.constants.size()));
            if (!m.constants.empty()) {
                // The constants come before this material's strings, while the end of the buffer
                // is still on a 4-byte boundary.
                const u32 at = w.Reserve(4 * u32(m.constants.size()));
                for (size_t k = 0; k < m.constants.size(); k++)
                    w.Set32(at + 4 * u32(k), m.constants[k]);
                w.Set32(d + 44, at);
            }
            w.Set32(d, w.Str(m.name));
            // Without a shader the offset stays 0, and the reader then leaves the name empty.
            if (!m.shader.empty()) w.Set32(d + 4, w.Str(m.shader));
            for (size_t k = 0; k < m.textures.size(); k++)
                w.Set32(d + 12 + 4 * u32(k), w.Str(m.textures[k]));
            // Strings end at any byte, so the next material's constants need this to start on a
            // word again.
            w.Align(4);
        }
    } else if (id == "Text") {
        Bytes t;
        // The texture data is built as a block of its own and copied in whole. On reading, mktex
        // gets exactly the chunk's bytes, so nothing of another chunk may be mixed in.
        if (!mktex::Build(c.text, &t, why)) return false;
        w.Raw(t);
    } else if (id == "Skel") {
        w.Reserve(20);
        PutSkeleton(w, rec, c.skeleton);
    } else if (id == "Geom") {
        const Geometry& g = c.geometry;
        w.Reserve(24);
        const u32 nb = u32(g.batches.size()), nc = u32(g.channels.size());
        // Batches and channels are reserved first, so both arrays stay in one piece while the
        // vertex data and display lists pile up behind them.
        const u32 geoms = nb ? w.Reserve(24 * nb) : 0, chans = nc ? w.Reserve(12 * nc) : 0;
        w.Set32(rec, geoms), w.Set32(rec + 4, nb), w.Set32(rec + 8, chans), w.Set32(rec + 12, nc);
        w.Set32(rec + 16, g.flags);
        for (u32 i = 0; i < nc; i++) {
            const Channel& ch = g.channels[i];
            const u32 at = chans + 12 * i;
            w.Align(4);
            // A channel without data keeps offset 0, and the reader then skips its array, whatever
            // its vector count says.
            if (!ch.data.empty()) w.Set32(at, w.Raw(ch.data));
            w.Set16(at + 4, ch.vectors);
            w.b[at + 6] = ch.attr, w.b[at + 7] = ch.stride, w.b[at + 8] = ch.cnt, w.b[at + 9] = ch.type;
            w.b[at + 10] = ch.frac, w.b[at + 11] = ch.desc;
        }
        for (u32 i = 0; i < nb; i++) {
            const Batch& b = g.batches[i];
            const u32 at = geoms + 24 * i;
            // The file stores the length as a 16-bit number of 32-byte units, so a list has to
            // fill its last unit and can't be longer than 65535 * 32 = 2097120 bytes.
            // EncodeDisplayList pads to this; a list given as hex is checked here.
            if (b.dl.size() % 32 || b.dl.size() / 32 > 0xFFFF)
                return *why = "display list not in 32-byte units", false;
            // Display lists start on a 32-byte boundary as well. Chunks do too, but the channel
            // data before this point may end anywhere.
            w.Align(32);
            if (!b.dl.empty()) w.Set32(at, w.Raw(b.dl));
            w.Set16(at + 4, u32(b.dl.size() / 32));
            w.Set16(at + 6, u16(b.material)), w.Set16(at + 8, u16(b.extent));
            w.Set16(at + 10, b.tris), w.Set16(at + 12, b.verts), w.Set16(at + 14, b.channel);
            // Bytes 18 and 21 of the record have no field in Batch and stay zero.
            w.b[at + 16] = b.nChannels, w.b[at + 17] = b.flags, w.b[at + 19] = b.fmtDesc,
                     w.b[at + 20] = b.targets;
            w.Set16(at + 22, b.matrixChannel);
        }
        // A patch list may be present and empty. Then only its count of 0 is written, but the
        // offset in the record is not 0, so the reader can tell this from having no list.
        if (g.hasPatches) {
            w.Align(4);
            const u32 at = w.Reserve(4 + 12 * u32(g.patches.size()));
            w.Set32(at, u32(g.patches.size()));
            for (size_t i = 0; i < g.patches.size(); i++) {
                const Patch& p = g.patches[i];
                const u32 q = at + 4 + 12 * u32(i);
                w.b[q] = p.animSet, w.b[q + 1] = p.crowd;
                w.Set16(q + 2, p.channel);
                for (u32 k = 0; k < 4; k++)
                    w.Set16(q + 4 + 2 * k, p.uv[k]);
            }
            w.Set32(rec + 20, at);
        }
    } else if (id == "Extn") {
        w.Reserve(8);
        const u32 n = u32(c.extents.size()), at = n ? w.Reserve(52 * n) : 0;
        for (u32 i = 0; i < n; i++)
            PutVolume(w, at + 52 * i, c.extents[i]);
        w.Set32(rec, n), w.Set32(rec + 4, at);
    } else if (id == "Swap") {
        w.Reserve(16);
        // States and refs of the whole chunk lie in two shared arrays, so their totals are needed
        // before the first one is reserved.
        u32 nStates = 0, nRefs = 0;
        for (const SwapNode& n : c.swap) {
            nStates += u32(n.states.size());
            for (const SwapState& s : n.states)
                nRefs += u32(s.refs.size());
        }
        const u32 nn = u32(c.swap.size());
        const u32 nodes = nn ? w.Reserve(20 * nn) : 0, states = nStates ? w.Reserve(20 * nStates) : 0;
        const u32 refs = nRefs ? w.Reserve(2 * nRefs) : 0;
        u32 si = 0, ri = 0;
        for (u32 i = 0; i < nn; i++) {
            const SwapNode& n = c.swap[i];
            if (n.states.size() > 255) return *why = "swap node with more than 255 states", false;
            w.SetName(nodes + 20 * i, n.name, 16);
            // A node names its states by the index of the first and a count. With 2 states in the
            // first node and 3 in the second, the second node stores 2 and 3. States point into
            // the shared refs in the same way.
            w.Set16(nodes + 20 * i + 16, si);
            w.b[nodes + 20 * i + 18] = u8(n.states.size());
            for (const SwapState& s : n.states) {
                // `si` and `ri` run on across nodes and are not reset, since they index the shared
                // arrays.
                const u32 at = states + 20 * si++;
                w.SetName(at, s.name, 12);
                w.Set32(at + 12, s.orig), w.Set16(at + 16, ri), w.Set16(at + 18, u32(s.refs.size()));
                for (u16 r : s.refs)
                    w.Set16(refs + 2 * ri++, r);
            }
        }
        w.Set32(rec, nn), w.Set32(rec + 4, nodes), w.Set32(rec + 8, states), w.Set32(rec + 12, refs);
    } else if (id == "Clst") {
        // Here the offset comes first and the count second, the other way round from chunks such
        // as "Extn".
        w.Reserve(8);
        const u32 n = u32(c.clusters.size()), at = n ? w.Reserve(4 * n) : 0;
        for (u32 i = 0; i < n; i++) {
            w.b[at + 4 * i] = c.clusters[i].node, w.b[at + 4 * i + 1] = c.clusters[i].rot;
            w.Set16(at + 4 * i + 2, c.clusters[i].weight);
        }
        w.Set32(rec, at), w.Set32(rec + 4, n);
    } else if (id == "Txfm") {
        const u32 n = u32(c.xforms.size());
        // The entries follow the count directly, without an offset to them, so they have to be
        // reserved together before the names are appended.
        w.Reserve(4 + 24 * n);
        w.Set32(rec, n);
        for (u32 i = 0; i < n; i++) {
            const Xform& x = c.xforms[i];
            const u32 at = rec + 4 + 24 * i;
            w.SetF(at + 4, x.offset[0]), w.SetF(at + 8, x.offset[1]), w.SetF(at + 12, x.scale[0]);
            w.SetF(at + 16, x.scale[1]), w.Set16(at + 20, u16(x.bias)), w.b[at + 22] = x.aniso;
            w.Set32(at, w.Str(x.name));
        }
    } else if (id == "Inst") {
        const Instances& in = c.instances;
        w.Reserve(20);
        // The number of defs is not stored in the record. GetChunk works it out as the highest end
        // among the nodes' ranges, so the nodes have to cover the defs for them to be read back.
        const u32 nn = u32(in.nodes.size()), nd = u32(in.defs.size());
        const u32 nodes = nn ? w.Reserve(4 * nn) : 0, defs = nd ? w.Reserve(16 * nd) : 0;
        for (u32 i = 0; i < nn; i++)
            w.Set16(nodes + 4 * i, in.nodes[i].first), w.Set16(nodes + 4 * i + 2, in.nodes[i].second);
        for (u32 i = 0; i < nd; i++) {
            const InstDef& d = in.defs[i];
            const u32 at = defs + 16 * i;
            w.Set32(at, d.override), w.Set32(at + 4, d.next), w.Set32(at + 8, d.clip);
            w.Set16(at + 12, u16(d.matrixRef)), w.Set16(at + 14, u16(d.refGeom));
        }
        w.Set32(rec, nn), w.Set32(rec + 4, nodes), w.Set32(rec + 8, defs);
        // The ids hang off the record by an offset to their own count and list. An empty list with
        // hasIds set is still written, so it survives a round trip.
        if (in.hasIds) {
            w.Align(4);
            const u32 ids = w.Reserve(8), n = u32(in.ids.size()), list = n ? w.Reserve(2 * n) : 0;
            for (u32 i = 0; i < n; i++)
                w.Set16(list + 2 * i, u16(in.ids[i]));
            w.Set32(ids, n), w.Set32(ids + 4, list), w.Set32(rec + 12, ids);
        }
        if (in.hasSkeleton) {
            w.Align(4);
            // The skeleton gets its own 20-byte record here, since the chunk's record holds only
            // an offset to it.
            const u32 skel = w.Reserve(20);
            PutSkeleton(w, skel, in.skeleton);
            w.Set32(rec + 16, skel);
        }
    } else if (id == "Rint") {
        const u32 nl = u32(c.lods.size()), nr = u32(c.regions.size());
        // The record ends in one offset per region, because regions differ in length and can't be
        // indexed. Lods are a fixed 84 bytes: 52 for the volume, four counts and four offsets.
        w.Reserve(12 + 4 * nr);
        const u32 lods = nl ? w.Reserve(84 * nl) : 0;
        w.Set32(rec, nl), w.Set32(rec + 4, lods), w.Set32(rec + 8, nr);
        for (u32 i = 0; i < nl; i++) {
            const Lod& l = c.lods[i];
            const u32 at = lods + 84 * i;
            PutVolume(w, at, l.volume);
            for (u32 k = 0; k < 4; k++) {
                // The four counts lie together from 52 and the four offsets from 68, so level k
                // uses one word of each group. An empty level keeps both at 0.
                w.Set32(at + 52 + 4 * k, u32(l.refs[k].size()));
                if (l.refs[k].empty()) continue;
                const u32 list = w.Reserve(4 * u32(l.refs[k].size()));
                for (size_t j = 0; j < l.refs[k].size(); j++)
                    w.Set16(list + 4 * u32(j), l.refs[k][j].first),
                        w.Set16(list + 4 * u32(j) + 2, l.refs[k][j].second);
                w.Set32(at + 68 + 4 * k, list);
            }
        }
        for (u32 i = 0; i < nr; i++) {
            const InstRegion& r = c.regions[i];
            // A region holds its volume, the junction count at 52 and the junctions right behind
            // it, 4 bytes each: with 3 junctions it takes 56 + 12 = 68 bytes.
            const u32 at = w.Reserve(56 + 4 * u32(r.junctions.size()));
            PutVolume(w, at, r.volume);
            w.Set32(at + 52, u32(r.junctions.size()));
            for (size_t j = 0; j < r.junctions.size(); j++)
                w.Set16(at + 56 + 4 * u32(j), r.junctions[j].first),
                    w.Set16(at + 58 + 4 * u32(j), r.junctions[j].second);
            w.Set32(rec + 12 + 4 * i, at);
        }
    } else if (id == "Fade") {
        // There is no count. The reader takes as many fades as fit into the chunk's length, so
        // nothing else may be written into this chunk.
        for (const Pair16& f : c.fades) {
            const u32 at = w.Reserve(4);
            w.Set16(at, f.first), w.Set16(at + 2, f.second);
        }
    } else if (id == "DInf") {
        w.Reserve(16);
        const u32 ng = u32(c.geomInfos.size()), nf = u32(c.fadeGroups.size());
        const u32 geoms = ng ? w.Reserve(36 * ng) : 0, groups = nf ? w.Reserve(32 * nf) : 0;
        for (u32 i = 0; i < ng; i++)
            w.SetName(geoms + 36 * i, c.geomInfos[i].name, 32),
                w.Set32(geoms + 36 * i + 32, c.geomInfos[i].group);
        for (u32 i = 0; i < nf; i++)
            w.SetName(groups + 32 * i, c.fadeGroups[i], 32);
        // Counted from this record.
        w.Set32(rec, geoms ? geoms - rec : 0), w.Set32(rec + 4, ng);
        w.Set32(rec + 8, groups ? groups - rec : 0), w.Set32(rec + 12, nf);
    } else if (id == "MAnm") {
        // Three levels of tables: one offset per animation, one offset per frame, and then the
        // frame's pairs. Each table is reserved with its count in front, and its offset is set in
        // the level above.
        const u32 na = u32(c.morphs.size());
        w.Reserve(4 + 4 * na);
        w.Set32(rec, na);
        for (u32 a = 0; a < na; a++) {
            const u32 nf = u32(c.morphs[a].size()), anim = w.Reserve(4 + 4 * nf);
            w.Set32(anim, nf), w.Set32(rec + 4 + 4 * a, anim);
            for (u32 f = 0; f < nf; f++) {
                const auto& t = c.morphs[a][f];
                const u32 frame = w.Reserve(4 + 4 * u32(t.size()));
                w.Set32(frame, u32(t.size())), w.Set32(anim + 4 + 4 * f, frame);
                for (size_t k = 0; k < t.size(); k++)
                    w.Set16(frame + 4 + 4 * u32(k), t[k].first), w.Set16(frame + 6 + 4 * u32(k), t[k].second);
            }
        }
    } else if (id == "Tinf") {
        const u32 n = u32(c.texInfos.size());
        w.Reserve(4 + 8 * n);
        w.Set32(rec, n);
        for (u32 i = 0; i < n; i++) {
            // An entry is 8 bytes from rec + 4 + 8 * i: the name offset, then u and v in bytes 4
            // and 5, with the last two left zero.
            w.b[rec + 8 + 8 * i] = c.texInfos[i].u, w.b[rec + 9 + 8 * i] = c.texInfos[i].v;
            w.Set32(rec + 4 + 8 * i, w.Str(c.texInfos[i].name));
        }
    } else if (id == "Loca") {
        const u32 n = u32(c.locators.size());
        // A locator is 40 bytes with its name inside it, 12 for the position, 12 for the rotation
        // and 16 for the name, so the chunk needs no offsets.
        w.Reserve(4 + 40 * n);
        w.Set32(rec, n);
        for (u32 i = 0; i < n; i++) {
            const Locator& l = c.locators[i];
            const u32 at = rec + 4 + 40 * i;
            for (u32 k = 0; k < 3; k++)
                w.SetF(at + 4 * k, l.pos[k]), w.SetF(at + 12 + 4 * k, l.rot[k]);
            w.SetName(at + 24, l.name, 16);
        }
    } else if (IsCurveChunk(id) && !c.curves.empty()) {
        // A curve chunk comes here only when it has blocks. One that was kept as raw bytes has
        // none and goes through the branch below.
        PutCurves(w, rec, c.curves);
    } else {
        // An id without a layout here is written back byte for byte. Offsets inside such data are
        // not adjusted when the chunk lands at another place.
        w.Raw(c.raw);
    }
    return true;
}

// ---------------------------------------------------------------- reader

class Reader {
  public:
    // Keeps a reference to the bytes and copies nothing, so the file has to outlive the Reader.
    explicit Reader(const Bytes& f) : m_F(f) {}
    // Set by the first access outside the file and not cleared again. From then on the getters
    // give zeros or empty values, so code may read a whole run of fields and test once at the end.
    bool bad = false;
    // The length is compared with what is left after `off` instead of adding the two, so a huge
    // length can't wrap round and pass. After one failure it returns false for good ranges as
    // well.
    bool Fits(u64 off, u64 len) {
        if (off > m_F.size() || len > m_F.size() - off) bad = true;
        return !bad;
    }
    u32 U32(u64 off) { return Fits(off, 4) ? Be32(&m_F[off]) : 0; }
    u16 U16(u64 off) { return Fits(off, 2) ? Be16(&m_F[off]) : 0; }
    u8 U8(u64 off) { return Fits(off, 1) ? m_F[off] : 0; }
    f32 F32(u64 off) { return Fits(off, 4) ? BeF(&m_F[off]) : 0; }
    // Reads a name field that may be full to the last byte and then has no terminator, hence
    // strnlen with the field's size.
    std::string Fixed(u64 off, u32 n) {
        if (!Fits(off, n)) return {};
        const char* p = reinterpret_cast<const char*>(&m_F[off]);
        return std::string(p, strnlen(p, n));
    }
    std::string Str(u64 off) {
        if (!Fits(off, 1)) return {};
        const char* p = reinterpret_cast<const char*>(&m_F[off]);
        // The search for the terminator stops at the end of the file. A string that runs into the
        // end without one marks the file as bad.
        const size_t n = strnlen(p, m_F.size() - off);
        if (off + n >= m_F.size()) bad = true;
        return std::string(p, n);
    }
    Bytes Range(u64 off, u64 len) {
        // A length of 0 gives an empty result without looking at the offset, so an empty display
        // list may carry any offset and still be accepted.
        if (!len || !Fits(off, len)) return {};
        return Bytes(m_F.begin() + std::ptrdiff_t(off), m_F.begin() + std::ptrdiff_t(off + len));
    }
    // Room for n records of `size` bytes at off (so loops stay bounded).
    bool Array(u64 off, u64 n, u64 size) { return Fits(off, n * size); }

  private:
    const Bytes& m_F;
};

// Reports no failure itself. Past the end it returns zeros and leaves the Reader's flag for the
// caller to find.
Volume GetVolume(Reader& r, u32 at) {
    Volume v;
    for (u32 k = 0; k < 13; k++)
        v.v[k] = r.F32(at + 4 * k);
    return v;
}

// Reads what PutSkeleton writes. A record with no bones and zero offsets passes the range tests,
// since an empty array at 0 fits.
bool GetSkeleton(Reader& r, u32 rec, Skeleton* s) {
    const u32 n = r.U32(rec), names = r.U32(rec + 4), bones = r.U32(rec + 8), angles = r.U32(rec + 12),
              scale = r.U32(rec + 16);
    // The arrays are checked for the full count before the loop, so a corrupt count can't drive
    // billions of steps or appends.
    if (!r.Array(names, n, 16) || !r.Array(bones, n, 16) || !r.Array(angles, n, 6) ||
        (scale && !r.Array(scale, n, 12)))
        return false;
    s->scaled = scale != 0;
    for (u32 i = 0; i < n; i++) {
        Bone b;
        b.name = r.Fixed(names + 16 * i, 16);
        for (u32 k = 0; k < 3; k++) {
            b.pos[k] = r.F32(bones + 16 * i + 4 * k);
            b.angles[k] = s16(r.U16(angles + 6 * i + 2 * k));
            if (scale) b.scale[k] = r.F32(scale + 12 * i + 4 * k);
        }
        b.parent = s16(r.U16(bones + 16 * i + 12));
        b.push = r.U8(bones + 16 * i + 14);
        s->bones.push_back(b);
    }
    return !r.bad;
}

// The blocks of a curve chunk, each read within its stated size.
bool GetCurves(Reader& r, u32 rec, u32 length, std::vector<CurveBlock>* out) {
    // Returns false for anything it can't express as blocks. That is no error of the file:
    // GetChunk then keeps the chunk as raw bytes.
    if (length < 4) return false;
    const u32 count = r.U32(rec);
    u64 at = u64(rec) + 4;
    const u64 end = u64(rec) + length;
    for (u32 i = 0; i < count; i++) {
        if (at + 44 > end) return false;
        const u32 size = r.U32(at), n = r.U32(at + 36);
        // The size has to hold the header, stay inside the chunk and have room for n list offsets:
        // with size 60 there is room for (60 - 44) / 4 = 4 channels. As size is at least 44, `at`
        // also moves on with each block.
        if (size < 44 || at + size > end || n > (size - 44) / 4) return false;
        CurveBlock b;
        b.joint = r.Fixed(at + 4, 32);
        b.tex = s32(r.U32(at + 40));
        for (u32 k = 0; k < n; k++) {
            const u32 list = r.U32(at + 44 + 4 * k);
            // A list has to lie within its own block. An offset into another block would read, but
            // PutCurves could not write it back that way.
            if (list < at || u64(list) + 16 > at + size) return false;
            CurveChannel c;
            c.type = r.U16(list);
            const u16 nc = r.U16(list + 2);
            c.loop = (nc & 0x8000) != 0;
            c.start = r.F32(list + 4);
            c.end = r.F32(list + 8);
            const u32 segs = r.U32(list + 12), seg = CurveSegSize(c.type), curves = nc & 0x7FFF;
            // A segment size of 0 means an unknown curve type. The comparison is >= because at
            // least one byte, the terminator of the name, must follow the segments inside the
            // block.
            if (!seg || segs < at || u64(segs) + u64(seg) * curves >= at + size) return false;
            for (u32 j = 0; j < curves; j++) {
                const u32 p = segs + seg * j;
                CurveSeg g;
                g.isStatic = r.U8(p), g.step = r.U8(p + 1), g.value = r.F32(p + 4);
                const u32 times = c.type == 1 ? 2 : 1, coeffs = c.type == 1 ? 8 : 4;
                for (u32 t = 0; t < times; t++)
                    g.time[t] = r.F32(p + 8 + 4 * t);
                for (u32 t = 0; t < coeffs; t++)
                    g.coeff[t] = r.F32(p + 8 + 4 * times + 4 * t);
                c.segs.push_back(g);
            }
            c.name = r.Str(segs + seg * curves);
            b.channels.push_back(c);
        }
        out->push_back(std::move(b));
        at += size;
    }
    // The blocks have to fill the chunk exactly. Bytes left over would be lost if the chunk were
    // written from its blocks.
    return !r.bad && at == end;
}

// Reads the layouts of PutChunk into an empty Chunk whose id is already set. A plain false means
// an offset or count past the end, for which Read supplies the text; `why` is filled only where
// there is more to say.
bool GetChunk(Reader& r, const Bytes& file, u32 rec, u32 length, Chunk* c, std::string* why) {
    const std::string& id = c->id;
    if (id == "Info") {
        c->info = r.Str(rec);
    } else if (id == "Lite") {
        const u32 no = r.U32(rec), optics = r.U32(rec + 4), nl = r.U32(rec + 8), lights = r.U32(rec + 12);
        // Each count from the file is checked against its array before it drives a loop, here and
        // in the branches below.
        if (!r.Array(optics, no, 24) || !r.Array(lights, nl, 104)) return false;
        for (u32 i = 0; i < no; i++) {
            Optic o;
            for (u32 k = 0; k < 6; k++)
                o.v[k] = r.F32(optics + 24 * i + 4 * k);
            c->optics.push_back(o);
        }
        for (u32 i = 0; i < nl; i++) {
            Light l;
            l.type = r.U32(lights + 104 * i);
            l.name = r.Fixed(lights + 104 * i + 4, 16);
            for (u32 k = 0; k < 21; k++)
                l.v[k] = r.F32(lights + 104 * i + 20 + 4 * k);
            c->lights.push_back(l);
        }
    } else if (id == "Matl") {
        const u32 n = r.U32(rec), defs = r.U32(rec + 4);
        if (!r.Array(defs, n, 48)) return false;
        for (u32 i = 0; i < n; i++) {
            const u32 d = defs + 48 * i;
            MaterialDef m;
            m.name = r.Str(r.U32(d));
            // Offset 0 stands for "no shader". It has to be tested, because reading a string at 0
            // would return the start of the file header as a name.
            if (r.U32(d + 4)) m.shader = r.Str(r.U32(d + 4));
            const s16 nt = s16(r.U16(d + 8)), nk = s16(r.U16(d + 10));
            // Counts are read as signed, so 0xFFFF is -1 and refused. More than 8 textures would
            // run past the slots into the constants' offset.
            if (nt < 0 || nt > 8 || nk < 0) return *why = "material counts out of range", false;
            for (s16 k = 0; k < nt; k++)
                m.textures.push_back(r.Str(r.U32(d + 12 + 4 * u32(k))));
            const u32 consts = r.U32(d + 44);
            if (nk && !r.Array(consts, u32(nk), 4)) return false;
            for (s16 k = 0; k < nk; k++)
                m.constants.push_back(r.U32(consts + 4 * u32(k)));
            c->materials.push_back(m);
        }
    } else if (id == "Text") {
        if (!mktex::Read(r.Range(rec, length), &c->text, why)) return false;
    } else if (id == "Skel") {
        return GetSkeleton(r, rec, &c->skeleton);
    } else if (id == "Geom") {
        Geometry& g = c->geometry;
        const u32 geoms = r.U32(rec), nb = r.U32(rec + 4), chans = r.U32(rec + 8), nc = r.U32(rec + 12);
        g.flags = r.U32(rec + 16);
        const u32 patches = r.U32(rec + 20);
        if (!r.Array(geoms, nb, 24) || !r.Array(chans, nc, 12)) return false;
        for (u32 i = 0; i < nc; i++) {
            const u32 at = chans + 12 * i;
            Channel ch;
            ch.vectors = r.U16(at + 4);
            ch.attr = r.U8(at + 6), ch.stride = r.U8(at + 7), ch.cnt = r.U8(at + 8), ch.type = r.U8(at + 9);
            ch.frac = r.U8(at + 10), ch.desc = r.U8(at + 11);
            // The size of the array has to be worked out from the vector count, the stride and the
            // format. With no vectors or no offset the channel keeps its fields and has no data.
            const u32 bytes = ArrayBytes(ch);
            if (bytes && r.U32(at)) ch.data = r.Range(r.U32(at), bytes);
            g.channels.push_back(ch);
        }
        for (u32 i = 0; i < nb; i++) {
            const u32 at = geoms + 24 * i;
            Batch b;
            // The stored length is in 32-byte units: 3 means 96 bytes.
            b.dl = r.Range(r.U32(at), u64(r.U16(at + 4)) * 32);
            b.material = s16(r.U16(at + 6)), b.extent = s16(r.U16(at + 8));
            b.tris = r.U16(at + 10), b.verts = r.U16(at + 12), b.channel = r.U16(at + 14);
            b.nChannels = r.U8(at + 16), b.flags = r.U8(at + 17), b.fmtDesc = r.U8(at + 19),
            b.targets = r.U8(at + 20);
            b.matrixChannel = r.U16(at + 22);
            g.batches.push_back(b);
        }
        if (patches) {
            // The offset alone decides whether there is a patch list. Its count may still be 0.
            g.hasPatches = true;
            const u32 n = r.U32(patches);
            if (!r.Array(patches + 4, n, 12)) return false;
            for (u32 i = 0; i < n; i++) {
                const u32 at = patches + 4 + 12 * i;
                Patch p;
                p.animSet = r.U8(at), p.crowd = r.U8(at + 1), p.channel = r.U16(at + 2);
                for (u32 k = 0; k < 4; k++)
                    p.uv[k] = r.U16(at + 4 + 2 * k);
                g.patches.push_back(p);
            }
        }
    } else if (id == "Extn") {
        const u32 n = r.U32(rec), at = r.U32(rec + 4);
        if (!r.Array(at, n, 52)) return false;
        for (u32 i = 0; i < n; i++)
            c->extents.push_back(GetVolume(r, at + 52 * i));
    } else if (id == "Swap") {
        const u32 nn = r.U32(rec), nodes = r.U32(rec + 4), states = r.U32(rec + 8), refs = r.U32(rec + 12);
        if (!r.Array(nodes, nn, 20)) return false;
        for (u32 i = 0; i < nn; i++) {
            SwapNode n;
            n.name = r.Fixed(nodes + 20 * i, 16);
            const u32 first = r.U16(nodes + 20 * i + 16), count = r.U8(nodes + 20 * i + 18);
            // The total number of states is stored nowhere, so the array can't be checked in
            // advance. The loop ends instead once a state has been read past the end.
            for (u32 s = 0; s < count && !r.bad; s++) {
                const u32 at = states + 20 * (first + s);
                SwapState st;
                st.name = r.Fixed(at, 12);
                st.orig = r.U32(at + 12);
                const u32 ri = r.U16(at + 16), rn = r.U16(at + 18);
                // The index is widened first, so the range test works on the true offset.
                if (!r.Array(refs + 2 * u64(ri), rn, 2)) return false;
                for (u32 k = 0; k < rn; k++)
                    st.refs.push_back(r.U16(refs + 2 * (ri + k)));
                n.states.push_back(st);
            }
            c->swap.push_back(n);
        }
    } else if (id == "Clst") {
        const u32 at = r.U32(rec), n = r.U32(rec + 4);
        if (!r.Array(at, n, 4)) return false;
        for (u32 i = 0; i < n; i++)
            c->clusters.push_back({r.U8(at + 4 * i), r.U8(at + 4 * i + 1), r.U16(at + 4 * i + 2)});
    } else if (id == "Txfm") {
        const u32 n = r.U32(rec);
        if (!r.Array(rec + 4, n, 24)) return false;
        for (u32 i = 0; i < n; i++) {
            const u32 at = rec + 4 + 24 * i;
            Xform x;
            x.name = r.Str(r.U32(at));
            x.offset[0] = r.F32(at + 4), x.offset[1] = r.F32(at + 8), x.scale[0] = r.F32(at + 12);
            x.scale[1] = r.F32(at + 16), x.bias = s16(r.U16(at + 20)), x.aniso = r.U8(at + 22);
            c->xforms.push_back(x);
        }
    } else if (id == "Inst") {
        Instances& in = c->instances;
        // Read as signed so that a count with the top bit set is refused rather than taken as a
        // huge number.
        const s32 nn = s32(r.U32(rec));
        const u32 nodes = r.U32(rec + 4), defs = r.U32(rec + 8), ids = r.U32(rec + 12),
                  skel = r.U32(rec + 16);
        if (nn < 0 || !r.Array(nodes, u32(nn), 4)) return false;
        u32 nd = 0;
        for (s32 i = 0; i < nn; i++) {
            in.nodes.push_back({r.U16(nodes + 4 * u32(i)), r.U16(nodes + 4 * u32(i) + 2)});
            // Each node holds the start and end of a range of defs, and the highest end gives the
            // size of the array: nodes (0, 1) and (1, 3) mean 3 defs.
            nd = std::max<u32>(nd, in.nodes.back().second);
        }
        if (!r.Array(defs, nd, 16)) return false;
        for (u32 i = 0; i < nd; i++) {
            const u32 at = defs + 16 * i;
            in.defs.push_back(
                {r.U32(at), r.U32(at + 4), r.U32(at + 8), s16(r.U16(at + 12)), s16(r.U16(at + 14))});
        }
        if (ids) {
            in.hasIds = true;
            const s32 n = s32(r.U32(ids));
            const u32 list = r.U32(ids + 4);
            if (n < 0 || !r.Array(list, u32(n), 2)) return false;
            for (s32 i = 0; i < n; i++)
                in.ids.push_back(s16(r.U16(list + 2 * u32(i))));
        }
        if (skel) {
            in.hasSkeleton = true;
            if (!GetSkeleton(r, skel, &in.skeleton)) return false;
        }
    } else if (id == "Rint") {
        const s32 nl = s32(r.U32(rec)), nr = s32(r.U32(rec + 8));
        const u32 lods = r.U32(rec + 4);
        if (nl < 0 || nr < 0 || !r.Array(lods, u32(nl), 84) || !r.Array(rec + 12, u32(nr), 4)) return false;
        for (s32 i = 0; i < nl; i++) {
            const u32 at = lods + 84 * u32(i);
            Lod l;
            l.volume = GetVolume(r, at);
            for (u32 k = 0; k < 4; k++) {
                const u32 n = r.U32(at + 52 + 4 * k), list = r.U32(at + 68 + 4 * k);
                if (n && !r.Array(list, n, 4)) return false;
                for (u32 j = 0; j < n; j++)
                    l.refs[k].push_back({r.U16(list + 4 * j), r.U16(list + 4 * j + 2)});
            }
            c->lods.push_back(l);
        }
        for (s32 i = 0; i < nr; i++) {
            // The region's volume is read before its junctions are checked. If the offset is bad,
            // the Reader is already marked by then and the Array test below fails.
            const u32 at = r.U32(rec + 12 + 4 * u32(i));
            InstRegion g;
            g.volume = GetVolume(r, at);
            const u32 n = r.U32(at + 52);
            if (!r.Array(at + 56, n, 4)) return false;
            for (u32 j = 0; j < n; j++)
                g.junctions.push_back({r.U16(at + 56 + 4 * j), r.U16(at + 58 + 4 * j)});
            c->regions.push_back(g);
        }
    } else if (id == "Fade") {
        // The chunk's length takes the place of a count: 12 bytes are 3 fades.
        for (u32 i = 0; i + 4 <= length; i += 4)
            c->fades.push_back({r.U16(rec + i), r.U16(rec + i + 2)});
    } else if (id == "DInf") {
        const u32 geoms = r.U32(rec), ng = r.U32(rec + 4), groups = r.U32(rec + 8), nf = r.U32(rec + 12);
        // Offsets in this chunk count from its own record, unlike the others, so `rec` is added.
        // It is added in 64 bits for the test, where a sum past 32 bits would otherwise wrap.
        // Offset 0 means there is no such array, and its loop is skipped even if the count is not
        // 0.
        if (geoms && ng && !r.Array(u64(rec) + geoms, ng, 36)) return false;
        if (groups && nf && !r.Array(u64(rec) + groups, nf, 32)) return false;
        for (u32 i = 0; geoms && i < ng; i++)
            c->geomInfos.push_back({r.Fixed(rec + geoms + 36 * i, 32), r.U32(rec + geoms + 36 * i + 32)});
        for (u32 i = 0; groups && i < nf; i++)
            c->fadeGroups.push_back(r.Fixed(rec + groups + 32 * i, 32));
    } else if (id == "MAnm") {
        const u32 na = r.U32(rec);
        if (!r.Array(rec + 4, na, 4)) return false;
        for (u32 a = 0; a < na; a++) {
            // With a bad animation offset the frame count reads as 0 and the Array test fails on
            // the Reader's flag.
            const u32 anim = r.U32(rec + 4 + 4 * a), nf = r.U32(anim);
            if (!r.Array(anim + 4, nf, 4)) return false;
            c->morphs.emplace_back();
            for (u32 f = 0; f < nf; f++) {
                const u32 frame = r.U32(anim + 4 + 4 * f), nt = r.U32(frame);
                if (!r.Array(frame + 4, nt, 4)) return false;
                c->morphs.back().emplace_back();
                for (u32 k = 0; k < nt; k++)
                    c->morphs.back().back().push_back({r.U16(frame + 4 + 4 * k), r.U16(frame + 6 + 4 * k)});
            }
        }
    } else if (id == "Tinf") {
        const u32 n = r.U32(rec);
        if (!r.Array(rec + 4, n, 8)) return false;
        for (u32 i = 0; i < n; i++)
            c->texInfos.push_back(
                {r.Str(r.U32(rec + 4 + 8 * i)), r.U8(rec + 8 + 8 * i), r.U8(rec + 9 + 8 * i)});
    } else if (id == "Loca") {
        const u32 n = r.U32(rec);
        if (!r.Array(rec + 4, n, 40)) return false;
        for (u32 i = 0; i < n; i++) {
            const u32 at = rec + 4 + 40 * i;
            Locator l;
            for (u32 k = 0; k < 3; k++)
                l.pos[k] = r.F32(at + 4 * k), l.rot[k] = r.F32(at + 12 + 4 * k);
            l.name = r.Fixed(at + 24, 16);
            c->locators.push_back(l);
        }
    } else {
        // Kept even for a curve chunk, as the bytes to compare with and as the fallback if its
        // blocks don't fit.
        c->raw = r.Range(rec, length);
        // Curve chunks as statements when they read back to the same bytes.
        if (IsCurveChunk(id) && !c->raw.empty()) {
            // The trial gets a Reader of its own. Running off the end while guessing at the layout
            // must not mark the main Reader, or the whole model would be refused.
            Reader cr(file);
            std::vector<CurveBlock> blocks;
            if (GetCurves(cr, rec, length, &blocks)) {
                Writer w;
                // Curve offsets count from the start of the model, so the trial Writer first gets
                // the file's bytes up to this chunk. The blocks then land at the same place and
                // their offsets can match.
                w.b.assign(file.begin(), file.begin() + rec);
                PutCurves(w, rec, blocks);
                // The sizes are compared first because std::equal reads as many bytes from `raw`
                // as the Writer produced.
                if (w.b.size() == size_t(rec) + length &&
                    std::equal(w.b.begin() + rec, w.b.end(), c->raw.begin())) {
                    c->curves = std::move(blocks);
                    // Emptied so that the chunk is held in one form only. Describe would otherwise
                    // print it both as blocks and as hex.
                    c->raw.clear();
                }
            }
        }
    }
    (void)file;
    return !r.bad;
}

// ---------------------------------------------------------------- describing

std::string Vol(const Volume& v) {
    std::string s;
    for (u32 k = 0; k < 13; k++)
        s += " " + F(v.v[k]);
    return s;
}
// Each number gets a space in front, so the result can be put straight behind a keyword, and an
// empty list adds nothing.
std::string Pairs(const std::vector<Pair16>& v) {
    std::string s;
    for (const Pair16& p : v)
        s += " " + std::to_string(p.first) + " " + std::to_string(p.second);
    return s;
}
// The order on the line, parent and push before the angles, is the one Statement expects. A line
// has 10 tokens, or 14 with the word "scale" and its three values.
std::string BoneLine(const Bone& b, bool scaled) {
    std::string s = "bone " + Name(b.name);
    for (u32 k = 0; k < 3; k++)
        s += " " + F(b.pos[k]);
    s += " " + std::to_string(b.parent) + " " + std::to_string(b.push);
    for (u32 k = 0; k < 3; k++)
        s += " " + std::to_string(b.angles[k]);
    if (scaled) s += " scale " + F(b.scale[0]) + " " + F(b.scale[1]) + " " + F(b.scale[2]);
    return s + "\n";
}

// Prints a channel's data as numbers of its type, or as hex where numbers would not do. Both forms
// are read back by ChannelValues, so a channel can be edited as text without losing bytes.
std::string ChannelData(const Channel& c) {
    if (c.data.empty()) return "";
    const bool colour = c.attr == GX_VA_CLR0 || c.attr == GX_VA_CLR1;
    static const char* kinds[5] = {"u8", "s8", "u16", "s16", "f32"};
    static const u32 sizes[5] = {1, 1, 2, 2, 4};
    // Colour channels use the type field for packed colour formats instead of these five number
    // kinds, so they are shown as hex. So is data whose size is not a whole number of values,
    // where the last read would run past the end.
    if (colour || c.type > 4 || c.data.size() % sizes[c.type])
        return " data hex " + Hex(c.data.data(), c.data.size());
    std::string s = std::string(" data ") + kinds[c.type];
    for (size_t i = 0; i < c.data.size(); i += sizes[c.type]) {
        const u8* p = &c.data[i];
        switch (c.type) {
        case 0:
            s += " " + std::to_string(p[0]);
            break;
        case 1:
            s += " " + std::to_string(s8(p[0]));
            break;
        case 2:
            s += " " + std::to_string(Be16(p));
            break;
        case 3:
            // The cast to s16 brings the sign back: the bytes FF FE print as -2.
            s += " " + std::to_string(s16(Be16(p)));
            break;
        default:
            s += " " + F(BeF(p));
            break;
        }
    }
    return s;
}

// ---------------------------------------------------------------- parsing

struct Parser {
    Model* m;
    std::string why;
    int line = 0;
    // Points into m->chunks and is taken anew after each chunk is added, since the vector may move
    // its elements when it grows.
    Chunk* chunk = nullptr;
    std::vector<std::vector<std::string>> prims; // per batch of the current "Geom"
    std::string text;                            // the current "Text" description
    // While this is set, Parse collects lines itself and does not call Statement.
    bool inText = false;

    // Records the message with the current line and returns false, so that a statement can end
    // with "return Fail(...)".
    bool Fail(const std::string& s) {
        why = "line " + std::to_string(line) + ": " + s;
        return false;
    }
    bool Num(const Tokens& t, size_t i, s64 lo, s64 hi, s64* v) {
        if (i >= t.size() || !Int(t[i], lo, hi, v)) return Fail("bad or missing number in '" + t[0] + "'");
        return true;
    }
    // Takes the allowed range from the field's own type, so a value that would not fit is refused
    // instead of cut: 256 fails for a u8 and -1 fails for any unsigned field. Going through s64
    // also makes a u8 read as a number, not a character.
    template <class T> bool N(const Tokens& t, size_t i, T* out) {
        s64 v;
        const s64 lo = std::is_signed<T>::value ? s64(std::numeric_limits<T>::min()) : 0;
        if (!Num(t, i, lo, s64(std::numeric_limits<T>::max()), &v)) return false;
        *out = T(v);
        return true;
    }
    bool Fl(const Tokens& t, size_t i, f32* out) {
        if (i >= t.size() || !Float(t[i], out)) return Fail("bad or missing number in '" + t[0] + "'");
        return true;
    }
    bool Fls(const Tokens& t, size_t i, f32* out, u32 n) {
        for (u32 k = 0; k < n; k++)
            if (!Fl(t, i + k, &out[k])) return false;
        return true;
    }
    // n counts the keyword as well, so a statement with 6 values asks for 7 tokens. Surplus values
    // are refused like missing ones.
    bool Count(const Tokens& t, size_t n) {
        if (t.size() != n) return Fail("'" + t[0] + "' takes " + std::to_string(n - 1) + " values");
        return true;
    }
    // `max` is the width of the field in the file. A name that fills it exactly is allowed, as
    // these fields need no terminator. A longer one is an error here, where SetName would quietly
    // cut it.
    bool NameOf(const Tokens& t, size_t i, size_t max, std::string* out) {
        if (i >= t.size()) return Fail("missing name");
        *out = Unname(t[i]);
        if (out->size() > max)
            return Fail("name longer than " + std::to_string(max) + " characters: " + *out);
        return true;
    }

    // Ends the current chunk and is run before the next one starts and again at the end of the
    // text. Display lists are encoded only here, since a batch may come before the channels it
    // refers to, and the encoder needs their formats and data.
    bool Close() {
        if (inText) return Fail("\"Text\" description without 'end'");
        if (!chunk || chunk->id != "Geom") return true;
        Geometry& g = chunk->geometry;
        for (size_t i = 0; i < g.batches.size(); i++) {
            Batch& b = g.batches[i];
            // Saved because EncodeDisplayList writes its own counts into the batch.
            const u16 tris = b.tris, verts = b.verts;
            if (!b.dl.empty() && !prims[i].empty())
                return Fail("batch " + std::to_string(i) + ": both dl and primitives");
            // A list given as hex is not decoded, so its counts are 0 unless the batch states
            // them.
            if (!b.dl.empty())
                b.tris = b.verts = 0;
            else if (!EncodeDisplayList(g, &b, prims[i], &why))
                return Fail("batch " + std::to_string(i) + ": " + why);
            // 0xFFFF is what GeomStatement puts in for "not given". A stated count wins over the
            // derived one, so counts from a file are kept even where they differ from what the
            // encoder finds.
            if (tris != 0xFFFF) b.tris = tris;
            if (verts != 0xFFFF) b.verts = verts;
        }
        // prims is indexed by batch within one chunk, so the next "Geom" chunk has to start with
        // an empty list.
        prims.clear();
        return true;
    }

    // Handles one tokenized line, which must not be empty. After "model" and "chunk", a keyword is
    // looked up together with the current chunk's id, because the same word can mean different
    // things: "node" is one thing in "Swap" and another in "Inst". Records are appended first and
    // filled after, so a failed line leaves a partial record in a model that the caller has to
    // discard.
    bool Statement(const Tokens& t) {
        const std::string& k = t[0];
        if (k == "model") {
            if (chunk) return Fail("'model' is the first statement");
            // Settings come as word and value. A word at the end without its value fails in N,
            // which checks the index.
            for (size_t i = 1; i < t.size(); i += 2) {
                if (t[i] == "fileid") {
                    if (!N(t, i + 1, &m->fileId)) return false;
                } else if (t[i] == "export") {
                    if (!N(t, i + 1, &m->exportVersion)) return false;
                } else if (t[i] == "format") {
                    if (!N(t, i + 1, &m->formatVersion)) return false;
                } else if (t[i] == "platform") {
                    if (!N(t, i + 1, &m->platform)) return false;
                } else {
                    return Fail("unknown model setting " + t[i]);
                }
            }
            return true;
        }
        if (k == "chunk") {
            // Has to come before the new chunk is added, while `chunk` still points to the one
            // being closed.
            if (!Close()) return false;
            // The file's chunk header has four bytes for the id.
            if (t.size() < 2 || t[1].size() != 4) return Fail("a chunk id has four characters");
            if (m->chunks.size() >= 0xFFFF) return Fail("too many chunks");
            m->chunks.emplace_back();
            chunk = &m->chunks.back();
            chunk->id = t[1];
            // 0xFF only says that the id has no layout here, and is not a version to store.
            chunk->version = DefaultVersion(t[1]) == 0xFF ? 0 : DefaultVersion(t[1]);
            for (size_t i = 2; i < t.size(); i++) {
                if (t[i] == "empty")
                    chunk->empty = true;
                else if (t[i] == "version") {
                    if (!N(t, ++i, &chunk->version)) return false;
                } else if (t[i] == "subtype") {
                    if (!N(t, ++i, &chunk->subType)) return false;
                } else if (t[i] == "flags") {
                    if (!N(t, ++i, &chunk->flags)) return false;
                } else {
                    return Fail("unknown chunk setting " + t[i]);
                }
            }
            // The lines that follow are in the texture description's own language, so they are
            // gathered as they are until "end". An empty "Text" chunk has no body and expects no
            // "end".
            if (chunk->id == "Text" && !chunk->empty) inText = true, text.clear();
            return true;
        }
        if (!chunk) return Fail("statement before the first chunk");
        Chunk& c = *chunk;
        const std::string& id = c.id;
        if (id == "Info" && k == "name") return NameOf(t, 1, 4096, &c.info);
        if (id == "Lite" && k == "optic") {
            c.optics.emplace_back();
            return Count(t, 7) && Fls(t, 1, c.optics.back().v, 6);
        }
        if (id == "Lite" && k == "light") {
            c.lights.emplace_back();
            Light& l = c.lights.back();
            return Count(t, 24) && N(t, 1, &l.type) && NameOf(t, 2, 16, &l.name) && Fls(t, 3, l.v, 21);
        }
        if (id == "Matl" && k == "material") {
            c.materials.emplace_back();
            MaterialDef& d = c.materials.back();
            if (!NameOf(t, 1, 4096, &d.name)) return false;
            // A keyword switches what the following words mean, so the three groups may come in
            // any order and each may hold several words.
            std::string mode;
            for (size_t i = 2; i < t.size(); i++) {
                if (t[i] == "shader" || t[i] == "textures" || t[i] == "constants") {
                    mode = t[i];
                } else if (mode == "shader") {
                    d.shader = Unname(t[i]);
                } else if (mode == "textures") {
                    d.textures.push_back(Unname(t[i]));
                } else if (mode == "constants") {
                    s64 v;
                    if (!Int(t[i], 0, 0xFFFFFFFFll, &v)) return Fail("bad constant " + t[i]);
                    d.constants.push_back(u32(v));
                } else {
                    return Fail("unknown material setting " + t[i]);
                }
            }
            if (d.textures.size() > 8) return Fail("more than 8 textures");
            return true;
        }
        if ((id == "Skel" || id == "Inst") && k == "bone") {
            Skeleton& s = id == "Skel" ? c.skeleton : c.instances.skeleton;
            // A bone in an "Inst" chunk implies the skeleton. The separate "skeleton" statement is
            // needed only for one without bones.
            if (id == "Inst") c.instances.hasSkeleton = true;
            s.bones.emplace_back();
            Bone& b = s.bones.back();
            // The usage line is shown only when the token count is wrong. Otherwise NameOf, Fls or
            // N has already left a more exact message in `why`, and that one is kept.
            if (!(t.size() == 10 || t.size() == 14) || !NameOf(t, 1, 16, &b.name) || !Fls(t, 2, b.pos, 3) ||
                !N(t, 5, &b.parent) || !N(t, 6, &b.push) || !N(t, 7, &b.angles[0]) ||
                !N(t, 8, &b.angles[1]) || !N(t, 9, &b.angles[2]))
                return why.empty() ? Fail("bone NAME X Y Z PARENT PUSH AX AY AZ [scale SX SY SZ]") : false;
            if (t.size() == 14) {
                if (t[10] != "scale" || !Fls(t, 11, b.scale, 3)) return Fail("bone ... scale SX SY SZ");
                // One bone with a scale marks the whole skeleton, since the file stores scales for
                // all its bones or none.
                s.scaled = true;
            }
            return true;
        }
        if (id == "Geom") return GeomStatement(t);
        if (id == "Extn" && k == "extent") {
            c.extents.emplace_back();
            return Count(t, 14) && Fls(t, 1, c.extents.back().v, 13);
        }
        if (id == "Swap" && k == "node") {
            c.swap.emplace_back();
            return Count(t, 2) && NameOf(t, 1, 16, &c.swap.back().name);
        }
        if (id == "Swap" && k == "state") {
            if (c.swap.empty()) return Fail("'state' before a 'node'");
            c.swap.back().states.emplace_back();
            SwapState& s = c.swap.back().states.back();
            if (!NameOf(t, 1, 12, &s.name)) return false;
            // Without "orig" the state counts all the refs on the line as original. An explicit
            // value, even 0, has to be told apart from that default.
            bool haveOrig = false;
            size_t i = 2;
            if (i < t.size() && t[i] == "orig") {
                if (!N(t, i + 1, &s.orig)) return false;
                haveOrig = true;
                i += 2;
            }
            if (i < t.size() && t[i] == "refs") i++;
            for (; i < t.size(); i++) {
                u16 r;
                if (!N(t, i, &r)) return false;
                s.refs.push_back(r);
            }
            if (!haveOrig) s.orig = u32(s.refs.size());
            return true;
        }
        if (id == "Clst" && k == "cluster") {
            c.clusters.emplace_back();
            Cluster& x = c.clusters.back();
            return Count(t, 4) && N(t, 1, &x.node) && N(t, 2, &x.rot) && N(t, 3, &x.weight);
        }
        if (id == "Txfm" && k == "xform") {
            c.xforms.emplace_back();
            Xform& x = c.xforms.back();
            return Count(t, 8) && NameOf(t, 1, 4096, &x.name) && Fls(t, 2, x.offset, 2) &&
                   Fls(t, 4, x.scale, 2) && N(t, 6, &x.bias) && N(t, 7, &x.aniso);
        }
        if (id == "Inst" && k == "node") {
            c.instances.nodes.emplace_back();
            return Count(t, 3) && N(t, 1, &c.instances.nodes.back().first) &&
                   N(t, 2, &c.instances.nodes.back().second);
        }
        if (id == "Inst" && k == "def") {
            c.instances.defs.emplace_back();
            InstDef& d = c.instances.defs.back();
            // The text puts the three common fields first, in an order of its own. The override
            // and next fields follow as a pair or are left out.
            if (t.size() != 4 && t.size() != 6) return Fail("def CLIP MATRIXREF REFGEOM [OVERRIDE NEXT]");
            if (!N(t, 1, &d.clip) || !N(t, 2, &d.matrixRef) || !N(t, 3, &d.refGeom)) return false;
            return t.size() == 4 || (N(t, 4, &d.override) && N(t, 5, &d.next));
        }
        // The assignment yields true, so the statement sets the flag and succeeds in one
        // expression, and only if no values follow the word.
        if (id == "Inst" && k == "skeleton") return Count(t, 1) && (c.instances.hasSkeleton = true);
        if (id == "Inst" && k == "ids") {
            // Set before any value is read, so "ids" alone gives a list that is present and empty.
            // Further lines add to it.
            c.instances.hasIds = true;
            for (size_t i = 1; i < t.size(); i++) {
                s16 v;
                if (!N(t, i, &v)) return false;
                c.instances.ids.push_back(v);
            }
            return true;
        }
        if (id == "Rint" && k == "lod") {
            c.lods.emplace_back();
            return Count(t, 14) && Fls(t, 1, c.lods.back().volume.v, 13);
        }
        if (id == "Rint" && k == "refs") {
            u8 level;
            if (c.lods.empty()) return Fail("'refs' before a 'lod'");
            // The word, the level and whole pairs make an even number of tokens, so an odd number
            // means a pair is incomplete.
            if (!N(t, 1, &level) || level > 3 || t.size() % 2)
                return Fail("refs LEVEL(0-3) DEF INSTANCE ...");
            return PairList(t, 2, &c.lods.back().refs[level]);
        }
        if (id == "Rint" && k == "region") {
            c.regions.emplace_back();
            if (t.size() < 14 || !Fls(t, 1, c.regions.back().volume.v, 13))
                return Fail("region V*13 [junctions B E ...]");
            if (t.size() == 14) return true;
            // The word, 13 volume values and "junctions" are 15 tokens, so with whole pairs behind
            // them the total is odd.
            if (t[14] != "junctions" || t.size() % 2 == 0) return Fail("region V*13 [junctions B E ...]");
            return PairList(t, 15, &c.regions.back().junctions);
        }
        if (id == "Fade" && k == "fade") {
            c.fades.emplace_back();
            return Count(t, 3) && N(t, 1, &c.fades.back().first) && N(t, 2, &c.fades.back().second);
        }
        if (id == "DInf" && k == "geominfo") {
            c.geomInfos.emplace_back();
            return Count(t, 3) && NameOf(t, 1, 32, &c.geomInfos.back().name) &&
                   N(t, 2, &c.geomInfos.back().group);
        }
        if (id == "DInf" && k == "fadegroup") {
            c.fadeGroups.emplace_back();
            return Count(t, 2) && NameOf(t, 1, 32, &c.fadeGroups.back());
        }
        // The comma gives the expression the value true after the animation is added. Frames that
        // follow go to this one.
        if (id == "MAnm" && k == "anim") return Count(t, 1) && (c.morphs.emplace_back(), true);
        if (id == "MAnm" && k == "frame") {
            if (c.morphs.empty()) return Fail("'frame' before an 'anim'");
            // The word and whole pairs are odd in number. "frame" alone is allowed and makes a
            // frame without targets.
            if (t.size() % 2 == 0) return Fail("frame TARGET WEIGHT ...");
            c.morphs.back().emplace_back();
            return PairList(t, 1, &c.morphs.back().back());
        }
        if (id == "Tinf" && k == "texinfo") {
            c.texInfos.emplace_back();
            TexInfo& x = c.texInfos.back();
            return Count(t, 4) && NameOf(t, 1, 4096, &x.name) && N(t, 2, &x.u) && N(t, 3, &x.v);
        }
        if (id == "Loca" && k == "locator") {
            c.locators.emplace_back();
            Locator& l = c.locators.back();
            return Count(t, 8) && NameOf(t, 1, 16, &l.name) && Fls(t, 2, l.pos, 3) && Fls(t, 5, l.rot, 3);
        }
        if (IsCurveChunk(id) && k == "block") {
            if (t.size() != 2 && !(t.size() == 4 && t[2] == "tex")) return Fail("block JOINT [tex N]");
            c.curves.emplace_back();
            CurveBlock& b = c.curves.back();
            return NameOf(t, 1, 32, &b.joint) && (t.size() == 2 || N(t, 3, &b.tex));
        }
        if (IsCurveChunk(id) && k == "channel") {
            if (c.curves.empty()) return Fail("'channel' before a 'block'");
            if ((t.size() != 5 && t.size() != 6) || (t[2] != "hermite" && t[2] != "bezier") ||
                (t.size() == 6 && t[5] != "loop"))
                return Fail("channel NAME hermite|bezier START END [loop]");
            c.curves.back().channels.emplace_back();
            CurveChannel& ch = c.curves.back().channels.back();
            // The type chosen here decides how many numbers the "seg" lines below it need and how
            // large a segment is in the file.
            ch.type = t[2] == "bezier" ? 1 : 0;
            ch.loop = t.size() == 6;
            return NameOf(t, 1, 4096, &ch.name) && Fls(t, 3, &ch.start, 1) && Fls(t, 4, &ch.end, 1);
        }
        if (IsCurveChunk(id) && k == "seg") {
            if (c.curves.empty() || c.curves.back().channels.empty()) return Fail("'seg' before a 'channel'");
            CurveChannel& ch = c.curves.back().channels.back();
            // The word, three common values, then times and coefficients: 4 + 2 + 8 = 14 tokens
            // for bezier and 4 + 1 + 4 = 9 for hermite.
            const size_t need = ch.type == 1 ? 14 : 9;
            if (t.size() != need)
                return Fail(ch.type == 1 ? "seg STATIC STEP VALUE T1 T2 A B C D A2 B2 C2 D2"
                                         : "seg STATIC STEP VALUE TIME A B C D");
            ch.segs.emplace_back();
            CurveSeg& g = ch.segs.back();
            const size_t times = ch.type == 1 ? 2 : 1;
            return N(t, 1, &g.isStatic) && N(t, 2, &g.step) && Fls(t, 3, &g.value, 1) &&
                   Fls(t, 4, g.time, times) && Fls(t, 4 + times, g.coeff, ch.type == 1 ? 8 : 4);
        }
        // Raw bytes are taken only for ids without a layout here, curve chunks among them. For
        // other chunks PutChunk would ignore them, so the line is refused. Several hex lines are
        // joined.
        if (k == "hex" && DefaultVersion(id) == 0xFF) {
            if (!Unhex(t, 1, &c.raw)) return Fail("bad hex");
            return true;
        }
        return Fail("'" + k + "' is not a statement of a \"" + id + "\" chunk");
    }

    // Reads whole pairs only. Callers check the number of tokens first, as a single leftover value
    // would be passed over here.
    bool PairList(const Tokens& t, size_t from, std::vector<Pair16>* out) {
        for (size_t i = from; i + 1 < t.size(); i += 2) {
            out->emplace_back();
            if (!N(t, i, &out->back().first) || !N(t, i + 1, &out->back().second)) return false;
        }
        return true;
    }

    bool GeomStatement(const Tokens& t) {
        Geometry& g = chunk->geometry;
        const std::string& k = t[0];
        if (k == "flags") return Count(t, 2) && N(t, 1, &g.flags);
        if (k == "channel") {
            g.channels.emplace_back();
            Channel& c = g.channels.back();
            // Remembers whether the count was stated, because it may rightly differ from what the
            // data would give.
            bool haveVectors = false;
            for (size_t i = 1; i < t.size(); i++) {
                const std::string& w = t[i];
                if (w == "attr" || w == "stride" || w == "cnt" || w == "type" || w == "frac" || w == "desc") {
                    u8 v;
                    if (!N(t, ++i, &v)) return false;
                    (w == "attr"     ? c.attr
                     : w == "stride" ? c.stride
                     : w == "cnt"    ? c.cnt
                     : w == "type"   ? c.type
                     : w == "frac"   ? c.frac
                                     : c.desc) = v;
                } else if (w == "vectors") {
                    if (!N(t, ++i, &c.vectors)) return false;
                    haveVectors = true;
                } else if (w == "data") {
                    // The values run to the end of the line, so "data" has to be the last setting
                    // and the loop ends with it.
                    if (!ChannelValues(t, i + 1, &c.data)) return false;
                    break;
                } else {
                    return Fail("unknown channel setting " + w);
                }
            }
            // Without a stated count it follows from the data: 36 bytes at stride 12 are 3
            // vectors. A stride of 0 can't be divided by, and the count is then left alone.
            if (!haveVectors && c.stride) {
                const u32 n = u32(c.data.size() / c.stride);
                if (n > 0xFFFF) return Fail("more than 65535 vectors");
                c.vectors = u16(n);
            }
            return true;
        }
        if (k == "patch") {
            g.hasPatches = true;
            if (t.size() == 1) return true; // an empty patch list
            g.patches.emplace_back();
            Patch& p = g.patches.back();
            return Count(t, 8) && N(t, 1, &p.animSet) && N(t, 2, &p.crowd) && N(t, 3, &p.channel) &&
                   N(t, 4, &p.uv[0]) && N(t, 5, &p.uv[1]) && N(t, 6, &p.uv[2]) && N(t, 7, &p.uv[3]);
        }
        if (k == "batch") {
            g.batches.emplace_back();
            // Grows together with g.batches, so prims[i] holds the lines of batch i when Close
            // encodes them.
            prims.emplace_back();
            Batch& b = g.batches.back();
            b.tris = b.verts = 0xFFFF; // derived unless given
            for (size_t i = 1; i < t.size(); i++) {
                const std::string& w = t[i];
                // Settings with one value advance `i` within the call. "channels" takes two and
                // moves on after both are read.
                bool ok;
                if (w == "material")
                    ok = N(t, ++i, &b.material);
                else if (w == "extent")
                    ok = N(t, ++i, &b.extent);
                else if (w == "channels")
                    ok = N(t, i + 1, &b.channel) && N(t, i + 2, &b.nChannels), i += 2;
                else if (w == "flags")
                    ok = N(t, ++i, &b.flags);
                else if (w == "fmtdesc")
                    ok = N(t, ++i, &b.fmtDesc);
                else if (w == "targets")
                    ok = N(t, ++i, &b.targets);
                else if (w == "matrixchannel")
                    ok = N(t, ++i, &b.matrixChannel);
                else if (w == "ntris")
                    ok = N(t, ++i, &b.tris);
                else if (w == "nverts")
                    ok = N(t, ++i, &b.verts);
                else
                    return Fail("unknown batch setting " + w);
                if (!ok) return false;
            }
            return true;
        }
        if (k == "tris" || k == "strip" || k == "quads" || k == "fan" || k == "matrix" || k == "dl") {
            if (g.batches.empty()) return Fail("'" + k + "' before a 'batch'");
            if (k == "dl") {
                // The bytes are appended to the batch, so a long list may be spread over several
                // "dl" lines.
                if (t.size() < 2 || t[1] != "hex" || !Unhex(t, 2, &g.batches.back().dl))
                    return Fail("dl hex HEX");
                return true;
            }
            // The line is stored as text and split again by the encoder, which takes lines of text
            // because BuildDome hands it some too. Only its keyword is checked here; bad vertices
            // are reported when the chunk is closed.
            std::string joined;
            for (const std::string& w : t)
                joined += (joined.empty() ? "" : " ") + w;
            prims.back().push_back(joined);
            return true;
        }
        return Fail("'" + k + "' is not a statement of a \"Geom\" chunk");
    }

    // Appends the values in the file's big-endian form. The kind named here sets the width of each
    // value and need not match the channel's type field.
    bool ChannelValues(const Tokens& t, size_t i, Bytes* out) {
        if (i >= t.size()) return Fail("data KIND VALUES");
        const std::string kind = t[i];
        if (kind == "hex") return Unhex(t, i + 1, out) || Fail("bad hex");
        for (size_t k = i + 1; k < t.size(); k++) {
            s64 v;
            f32 f;
            if (kind == "f32") {
                if (!Float(t[k], &f)) return Fail("bad float " + t[k]);
                u32 u;
                std::memcpy(&u, &f, 4);
                out->insert(out->end(), {u8(u >> 24), u8(u >> 16), u8(u >> 8), u8(u)});
            } else if (kind == "s16" || kind == "u16") {
                if (!Int(t[k], kind == "s16" ? -32768 : 0, kind == "s16" ? 32767 : 65535, &v))
                    return Fail("bad value " + t[k]);
                // A negative value is turned into its two's complement first: -2 becomes FF FE.
                out->insert(out->end(), {u8(u16(v) >> 8), u8(v)});
            } else if (kind == "s8" || kind == "u8") {
                if (!Int(t[k], kind == "s8" ? -128 : 0, kind == "s8" ? 127 : 255, &v))
                    return Fail("bad value " + t[k]);
                out->push_back(u8(v));
            } else {
                return Fail("unknown data kind " + kind);
            }
        }
        return true;
    }
};

} // namespace

// These ids have no entry in DefaultVersion's table, so their chunks may hold either curve blocks
// or raw hex.
bool IsCurveChunk(const std::string& id) {
    return id == "Anim" || id == "Acam";
}

// Serves two purposes: the version for a new chunk, and, by the value 0xFF, the test for ids that
// this code handles as raw bytes. Adding an id here therefore also stops it from taking "hex"
// lines, so it needs its own statements, reader and writer.
u8 DefaultVersion(const std::string& id) {
    static const struct {
        const char* id;
        u8 version;
    } kTypes[] = {{"Info", 1}, {"Lite", 0}, {"Matl", 1}, {"Text", 0}, {"Skel", 1}, {"Geom", 2},
                  {"Extn", 0}, {"Swap", 0}, {"Clst", 0}, {"Txfm", 1}, {"Inst", 1}, {"Rint", 1},
                  {"Fade", 0}, {"DInf", 1}, {"MAnm", 1}, {"Tinf", 1}, {"Loca", 0}};
    for (const auto& t : kTypes)
        if (id == t.id) return t.version;
    return 0xFF; // no layout here: raw bytes
}

// ---------------------------------------------------------------- display lists

bool EncodeDisplayList(const Geometry& g, Batch* b, const std::vector<std::string>& lines, std::string* why) {
    // Turns lines such as "quads 0 9 10 1" into the command bytes of the batch's display list and
    // counts triangles and vertices. It works on a local buffer and changes the batch only on
    // success. The batch's channels and flags must be set before, as they decide the bytes of each
    // vertex, and no line may be empty.
    Layout l;
    if (!BatchLayout(g, *b, &l, why)) return false;
    Bytes dl;
    u32 tris = 0, verts = 0;
    for (const std::string& line : lines) {
        const Tokens t = Split(line);
        if (t[0] == "matrix") {
            s64 k, slot;
            // The limit keeps 3 * k, written below, within 16 bits: 0x5554 is 21844, and three
            // times that is 65532.
            if (t.size() != 3 || !Int(t[1], 0, 0x5554, &k) || !Int(t[2], 0, 9, &slot))
                return *why = "matrix INDEX SLOT(0-9)", false;
            // One line makes two commands, the position matrix and then its normal matrix, whose
            // index is three times as large. A slot is also stored times three: "matrix 5 2" gives
            // 20 00 05 00 06 and 28 00 0F 00 06.
            dl.insert(dl.end(), {0x20, u8(k >> 8), u8(k), 0, u8(slot * 3)});
            dl.insert(dl.end(), {0x28, u8(3 * k >> 8), u8(3 * k), 0, u8(slot * 3)});
            continue;
        }
        // Any word that is not one of the first three becomes a fan. The parser lets no other
        // words through to this point.
        const u8 prim = t[0] == "quads"   ? GX_QUADS
                        : t[0] == "tris"  ? GX_TRIANGLES
                        : t[0] == "strip" ? GX_TRIANGLESTRIP
                                          : GX_TRIANGLEFAN;
        const u32 n = u32(t.size() - 1);
        if (n > 0xFFFF) return *why = "more than 65535 vertices in one draw", false;
        // A draw starts with its opcode and a 16-bit vertex count, high byte first. The low bits
        // of the opcode stay 0, which selects vertex format 0.
        dl.insert(dl.end(), {prim, u8(n >> 8), u8(n)});
        for (u32 v = 1; v <= n; v++) {
            const std::string& tok = t[v];
            const size_t slash = tok.find('/');
            // A vertex is INDEX or INDEX/SLOT, with slot 0 if none is given: "12/3" is element 12
            // with the matrix in slot 3.
            s64 index, slot = 0;
            if (!Int(tok.substr(0, slash), 0, 65535, &index) ||
                (slash != std::string::npos && !Int(tok.substr(slash + 1), 0, 9, &slot)))
                return *why = "bad vertex " + tok, false;
            // The attributes go out in ascending number, the order in which the graphics core
            // reads a vertex. The one index is used for each indexed attribute, so element 7 of
            // the positions goes with element 7 of the texture coordinates.
            for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
                const u8 d = l.gx.desc[a];
                if (d == GX_NONE) continue;
                // Attributes below the position are matrix indices of one byte. They have to be
                // handled before the channel is looked up, as the position matrix index may have
                // none. The others are written as 0.
                if (a < GX_VA_POS) {
                    dl.push_back(a == GX_VA_PNMTXIDX ? u8(slot * 3) : 0);
                } else if (d == GX_INDEX8) {
                    if (index > 255) return *why = "index " + tok + " past an 8-bit index", false;
                    dl.push_back(u8(index));
                } else if (d == GX_INDEX16) {
                    dl.insert(dl.end(), {u8(index >> 8), u8(index)});
                } else if (d == GX_DIRECT) {
                    // A direct attribute carries its value in the list, so the element is copied
                    // out of the channel's data. This loses the index, which is why
                    // DecodeDisplayList refuses such lists.
                    const Channel& c = *l.chan[a];
                    const u32 size = ElementSize(a, c.cnt, c.type), at = u32(index) * c.stride;
                    if (u64(at) + size > c.data.size())
                        return *why = "vertex " + tok + " past its channel's data", false;
                    dl.insert(dl.end(), c.data.begin() + at, c.data.begin() + at + size);
                }
            }
        }
        verts += n;
        // 6 vertices as triangles make 2, and 8 as quads make 2 * 2 = 4. A strip or fan of 5 makes
        // 3, and one with fewer than 3 vertices makes none, where n - 2 would wrap.
        tris += prim == GX_TRIANGLES ? n / 3 : prim == GX_QUADS ? n / 4 * 2 : n >= 3 ? n - 2 : 0;
    }
    // Zero bytes are no-operation commands, so the padding to a full 32-byte unit draws nothing.
    while (dl.size() % 32)
        dl.push_back(0);
    if (dl.size() / 32 > 0xFFFF) return *why = "display list too long", false;
    b->dl = dl;
    // The file has 16 bits for each count, so larger totals stop at 65535 instead of wrapping to a
    // small number.
    b->tris = u16(std::min<u32>(tris, 0xFFFF));
    b->verts = u16(std::min<u32>(verts, 0xFFFF));
    return true;
}

namespace {
// What the graphics core reports while it walks a display list: the commands in order, and one
// flat row of attribute values for all vertices. DecodeDisplayList cuts that row up again by the
// number of values per vertex.
struct Walk {
    std::vector<GXHostDlRecord> cmds;
    std::vector<std::pair<u32, u32>> values;
};
bool OnCommand(void* ctx, const GXHostDlRecord& r) {
    static_cast<Walk*>(ctx)->cmds.push_back(r);
    return true;
}
bool OnValue(void* ctx, u32 attr, u32 value) {
    static_cast<Walk*>(ctx)->values.push_back({attr, value});
    return true;
}
} // namespace

// The inverse of EncodeDisplayList. It returns false for a list that the encoder would not produce
// again from text, and Describe then writes the bytes as hex, so nothing is lost. `lines` is set
// only on success.
bool DecodeDisplayList(const Geometry& g, const Batch& b, std::vector<std::string>* lines) {
    Layout l;
    std::string why;
    if (!BatchLayout(g, b, &l, &why)) return false;
    u32 perVertex = 0;
    bool haveIndex = false;
    for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
        const u8 d = l.gx.desc[a];
        if (d == GX_NONE) continue;
        if (a >= GX_VA_POS && d == GX_DIRECT) return false; // direct values have no index to name them
        // The masked desc may hold values up to 15, and the ones past the 16-bit index have no
        // meaning here.
        if (a >= GX_VA_POS && d > GX_INDEX16) return false;
        // Matrix indices count too, since the walk reports a value for them like for the other
        // attributes.
        perVertex++;
        haveIndex |= a >= GX_VA_POS;
    }
    Walk w;
    u32 stop;
    GXHostWalkDisplayList(b.dl.data(), u32(b.dl.size()), l.gx, {&w, OnCommand, OnValue}, &stop);
    if (stop != 0) return false;
    std::vector<std::string> out;
    size_t vi = 0, used = 0;
    // Only trailing no-operations can be dropped, because the encoder adds its own at the end. A
    // command after one means a layout that text can't carry.
    bool padding = false;
    for (size_t i = 0; i < w.cmds.size(); i++) {
        const GXHostDlRecord& r = w.cmds[i];
        if (r.command == GX_HOST_DL_NOP) {
            padding = true;
            continue;
        }
        if (padding) return false;
        used = r.offset + r.size;
        if (r.command == GX_HOST_DL_LOAD_POS_MTX) {
            // The encoder writes matrix loads in pairs, so a position load has to be followed at
            // once by the matching normal load: same slot, three times the index. Slots run up to
            // 9, stored as 27.
            if (i + 1 >= w.cmds.size()) return false;
            const GXHostDlRecord& n = w.cmds[i + 1];
            if (n.command != GX_HOST_DL_LOAD_NRM_MTX || n.count != 3 * u32(r.count) ||
                n.matrixId != r.matrixId || r.matrixId % 3 || r.matrixId > 27)
                return false;
            out.push_back("matrix " + std::to_string(r.count) + " " + std::to_string(r.matrixId / 3));
            used = n.offset + n.size;
            // The normal load has been used together with the position load. On its own it is
            // refused just below.
            i++;
            continue;
        }
        if (r.command == GX_HOST_DL_LOAD_NRM_MTX || r.vtxFmt != 0) return false;
        const char* name = r.command == GX_QUADS           ? "quads"
                           : r.command == GX_TRIANGLES     ? "tris"
                           : r.command == GX_TRIANGLESTRIP ? "strip"
                           : r.command == GX_TRIANGLEFAN   ? "fan"
                                                           : nullptr;
        // A draw without any indexed attribute has vertices that no token could name, unless it
        // has no vertices at all.
        if (!name || (r.count && !haveIndex)) return false;
        std::string s = name;
        for (u32 v = 0; v < r.count; v++) {
            // -1 marks that no index has been seen for this vertex yet. `vi` runs on through the
            // values of the whole list.
            s64 index = -1, slot = 0;
            for (u32 k = 0; k < perVertex; k++, vi++) {
                const auto& val = w.values[vi];
                if (val.first == GX_VA_PNMTXIDX) {
                    if (val.second % 3 || val.second > 27) return false;
                    slot = val.second / 3;
                } else if (val.first < GX_VA_POS) {
                    // The encoder writes 0 for the other matrix indices, so a different value
                    // would be lost.
                    if (val.second) return false;
                } else if (index < 0) {
                    index = val.second;
                } else if (index != s64(val.second)) {
                    // The text has one index per vertex. Position 4 with texture coordinate 7
                    // can't be written that way, so the list stays as hex.
                    return false;
                }
            }
            s += " " + std::to_string(index);
            // Slot 0 is what the encoder assumes, so it is left out.
            if (l.gx.desc[GX_VA_PNMTXIDX] != GX_NONE && slot) s += "/" + std::to_string(slot);
        }
        out.push_back(s);
    }
    // The encoder pads just to the next unit: 35 used bytes make 64. A list with more padding
    // would come back shorter, so it is not decoded.
    if ((used + 31) / 32 * 32 != b.dl.size()) return false;
    *lines = out;
    return true;
}

// ---------------------------------------------------------------- whole models

bool Parse(const std::string& text, Model* out, std::string* why) {
    *out = Model{};
    // Reads the text line by line and stops at the first error. By then `out` holds the chunks
    // read so far, so a caller must not use it after a false.
    Parser p;
    p.m = out;
    std::istringstream in(text);
    std::string raw;
    bool first = true;
    while (std::getline(in, raw)) {
        p.line++;
        if (p.inText) {
            // "end" alone on its line closes the texture text. The lines before it are passed on
            // whole, with their comments, and an error in them is reported at the line of the
            // "end".
            if (Split(raw) == Tokens{"end"}) {
                p.inText = false;
                std::string w;
                if (!mktex::Parse(p.text, "", &p.chunk->text, &w))
                    return *why = "line " + std::to_string(p.line) + ": Text: " + w, false;
            } else {
                p.text += raw + "\n";
            }
            continue;
        }
        const Tokens t = Split(raw);
        if (t.empty()) continue;
        if (first && t[0] != "model")
            return *why = "line " + std::to_string(p.line) + ": the first statement is 'model'", false;
        first = false;
        if (!p.Statement(t)) return *why = p.why, false;
    }
    if (first) return *why = "empty description", false;
    // The last chunk has no "chunk" line after it to close it. Without this call its display lists
    // would not be encoded and a missing "end" would go unnoticed.
    if (!p.Close()) return *why = p.why, false;
    return true;
}

bool Build(const Model& m, Bytes* out, std::string* why) {
    // The header has 16 bits for the number of chunks.
    if (m.chunks.size() > 0xFFFF) return *why = "too many chunks", false;
    Writer w;
    w.Reserve(16);
    // The chunk list comes right behind the 16-byte header, with 16 bytes per chunk. It is
    // reserved whole, and each entry is completed once its chunk's place and length are known.
    const u32 list = w.Reserve(16 * u32(m.chunks.size()));
    for (size_t i = 0; i < m.chunks.size(); i++) {
        const Chunk& c = m.chunks[i];
        const u32 hdr = list + 16 * u32(i);
        for (u32 k = 0; k < 4; k++)
            w.b[hdr + k] = u8(c.id[k]);
        // Byte 15 of the entry stays 0, as does byte 15 of the file header. Read refuses a file
        // where one of them is set, taking it as already relocated.
        w.b[hdr + 12] = c.version, w.b[hdr + 13] = c.subType, w.b[hdr + 14] = c.flags;
        if (c.empty) continue;
        // Remembers the end before the alignment. A chunk that turns out to have no data gives the
        // padding back below, so it leaves no trace but its list entry.
        const size_t before = w.b.size();
        w.Align(32);
        const u32 start = w.Here();
        if (!PutChunk(w, c, why)) return *why = "chunk " + c.id + ": " + *why, false;
        // Padding in front of the next chunk is not counted. "Fade" and the curve chunks are read
        // by this length, so it has to be exact.
        const u32 length = w.Here() - start;
        if (length == 0) w.b.resize(before);
        // A length of 0 goes with offset 0 and reads back as an empty chunk, whether it was marked
        // so or just had no data.
        w.Set32(hdr + 4, length ? start : 0);
        w.Set32(hdr + 8, length);
    }
    // The file size is stored in 32 bits, and the offsets used throughout are 32-bit as well.
    if (w.b.size() > 0xFFFFFFFFull) return *why = "model too large", false;
    w.Set32(0, m.fileId);
    w.Set32(4, u32(w.b.size()));
    w.Set16(8, u32(m.chunks.size()));
    w.Set16(10, list);
    w.b[12] = m.exportVersion, w.b[13] = m.formatVersion, w.b[14] = m.platform;
    *out = w.b;
    return true;
}

bool Read(const Bytes& file, Model* out, std::string* why) {
    *out = Model{};
    Reader r(file);
    if (file.size() < 16) return *why = "shorter than a model header", false;
    // The stored size has to match exactly, so a truncated file and one with bytes appended are
    // both refused before any offset is used.
    if (r.U32(4) != file.size())
        return *why = "FileSize " + std::to_string(r.U32(4)) + " is not the file's size", false;
    if (file[15]) return *why = "already relocated", false;
    out->fileId = r.U32(0);
    out->exportVersion = file[12], out->formatVersion = file[13], out->platform = file[14];
    const u32 n = r.U16(8), list = r.U16(10);
    if (!r.Array(list, n, 16)) return *why = "chunk list past the end", false;
    for (u32 i = 0; i < n; i++) {
        const u32 hdr = list + 16 * i;
        Chunk c;
        c.id.assign(reinterpret_cast<const char*>(&file[hdr]), 4);
        c.version = file[hdr + 12], c.subType = file[hdr + 13], c.flags = file[hdr + 14];
        const u32 off = r.U32(hdr + 4), length = r.U32(hdr + 8);
        if (file[hdr + 15]) return *why = "chunk " + std::to_string(i) + " already relocated", false;
        // The offset is not looked at for a chunk without data.
        if (length == 0) {
            c.empty = true;
        } else {
            if (!r.Fits(off, length)) return *why = "chunk " + c.id + " past the end", false;
            // A separate string, so that a failure without a message can be told from one with its
            // own text. The first kind is an offset or count outside the file.
            std::string w;
            if (!GetChunk(r, file, off, length, &c, &w))
                return *why = "chunk " + c.id + ": " + (w.empty() ? "offset or count past the end" : w),
                       false;
        }
        out->chunks.push_back(std::move(c));
    }
    return true;
}

// Writes the text form that Parse takes back. Except where an id is tested, the lists are printed
// without asking which chunk it is, since GetChunk fills only those of the chunk's own kind and
// the others are empty.
std::string Describe(const Model& m) {
    std::string s = "model fileid " + std::to_string(m.fileId) + " export " +
                    std::to_string(m.exportVersion) + " format " + std::to_string(m.formatVersion) +
                    " platform " + std::to_string(m.platform) + "\n";
    for (const Chunk& c : m.chunks) {
        s += "\nchunk " + c.id + " version " + std::to_string(c.version);
        if (c.subType) s += " subtype " + std::to_string(c.subType);
        if (c.flags) s += " flags " + std::to_string(c.flags);
        if (c.empty) {
            s += " empty\n";
            continue;
        }
        s += "\n";
        const std::string& id = c.id;
        // The id is tested because the name is printed even when empty, as "-", and would
        // otherwise turn up in each chunk.
        if (id == "Info") s += "name " + Name(c.info) + "\n";
        for (const Optic& o : c.optics) {
            s += "optic";
            for (f32 v : o.v)
                s += " " + F(v);
            s += "\n";
        }
        for (const Light& l : c.lights) {
            s += "light " + std::to_string(l.type) + " " + Name(l.name);
            for (f32 v : l.v)
                s += " " + F(v);
            s += "\n";
        }
        for (const MaterialDef& d : c.materials) {
            s += "material " + Name(d.name);
            if (!d.shader.empty()) s += " shader " + d.shader;
            if (!d.textures.empty()) s += " textures";
            for (const std::string& t : d.textures)
                s += " " + Name(t);
            if (!d.constants.empty()) s += " constants";
            for (u32 k : d.constants)
                s += " " + std::to_string(k);
            s += "\n";
        }
        // The "end" line is what Parse waits for after a "Text" chunk, so it is written even if
        // the texture description is empty.
        if (id == "Text") s += mktex::Describe(c.text) + "end\n";
        if (id == "Skel")
            for (const Bone& b : c.skeleton.bones)
                s += BoneLine(b, c.skeleton.scaled);
        if (id == "Geom") {
            const Geometry& g = c.geometry;
            if (g.flags) s += "flags " + std::to_string(g.flags) + "\n";
            for (const Channel& ch : g.channels)
                s += "channel attr " + std::to_string(ch.attr) + " stride " + std::to_string(ch.stride) +
                     " cnt " + std::to_string(ch.cnt) + " type " + std::to_string(ch.type) + " frac " +
                     std::to_string(ch.frac) + " desc " + std::to_string(ch.desc) + " vectors " +
                     std::to_string(ch.vectors) + ChannelData(ch) + "\n";
            // A bare "patch" stands for a list that is present but empty. With patches in it,
            // their own lines are enough to say so.
            if (g.hasPatches && g.patches.empty()) s += "patch\n";
            for (const Patch& p : g.patches) {
                s += "patch " + std::to_string(p.animSet) + " " + std::to_string(p.crowd) + " " +
                     std::to_string(p.channel);
                for (u16 uv : p.uv)
                    s += " " + std::to_string(uv);
                s += "\n";
            }
            for (const Batch& b : g.batches) {
                s += "batch material " + std::to_string(b.material) + " extent " + std::to_string(b.extent) +
                     " channels " + std::to_string(b.channel) + " " + std::to_string(b.nChannels) +
                     " flags " + std::to_string(b.flags);
                if (b.fmtDesc) s += " fmtdesc " + std::to_string(b.fmtDesc);
                if (b.targets) s += " targets " + std::to_string(b.targets);
                if (b.matrixChannel) s += " matrixchannel " + std::to_string(b.matrixChannel);
                // The counts are always written, so the file's own numbers come back even where
                // the encoder would derive others.
                s += " ntris " + std::to_string(b.tris) + " nverts " + std::to_string(b.verts) + "\n";
                std::vector<std::string> lines;
                // An empty list decodes to no lines and prints nothing. One that can't be decoded
                // is written as hex, so a batch has primitives or hex but not both, as Close
                // demands.
                if (DecodeDisplayList(g, b, &lines)) {
                    for (const std::string& l : lines)
                        s += l + "\n";
                } else if (!b.dl.empty()) {
                    s += "dl hex " + Hex(b.dl.data(), b.dl.size()) + "\n";
                }
            }
        }
        for (const Volume& v : c.extents)
            s += "extent" + Vol(v) + "\n";
        for (const SwapNode& n : c.swap) {
            s += "node " + Name(n.name) + "\n";
            for (const SwapState& st : n.states) {
                // The original count is always written, because Parse would otherwise take it from
                // the number of refs.
                s += "state " + Name(st.name) + " orig " + std::to_string(st.orig) + " refs";
                for (u16 r : st.refs)
                    s += " " + std::to_string(r);
                s += "\n";
            }
        }
        for (const Cluster& x : c.clusters)
            s += "cluster " + std::to_string(x.node) + " " + std::to_string(x.rot) + " " +
                 std::to_string(x.weight) + "\n";
        for (const Xform& x : c.xforms)
            s += "xform " + Name(x.name) + " " + F(x.offset[0]) + " " + F(x.offset[1]) + " " + F(x.scale[0]) +
                 " " + F(x.scale[1]) + " " + std::to_string(x.bias) + " " + std::to_string(x.aniso) + "\n";
        if (id == "Inst") {
            const Instances& in = c.instances;
            for (const Pair16& n : in.nodes)
                s += "node " + std::to_string(n.first) + " " + std::to_string(n.second) + "\n";
            // The order is that of the "def" statement, not of the record in the file.
            for (const InstDef& d : in.defs)
                s += "def " + std::to_string(d.clip) + " " + std::to_string(d.matrixRef) + " " +
                     std::to_string(d.refGeom) + " " + std::to_string(d.override) + " " +
                     std::to_string(d.next) + "\n";
            if (in.hasIds) {
                s += "ids";
                for (s16 v : in.ids)
                    s += " " + std::to_string(v);
                s += "\n";
            }
            if (in.hasSkeleton) {
                s += "skeleton\n";
                for (const Bone& b : in.skeleton.bones)
                    s += BoneLine(b, in.skeleton.scaled);
            }
        }
        for (const Lod& l : c.lods) {
            s += "lod" + Vol(l.volume) + "\n";
            // A level without refs is left out, and reading the text leaves it empty.
            for (u32 k = 0; k < 4; k++)
                if (!l.refs[k].empty()) s += "refs " + std::to_string(k) + Pairs(l.refs[k]) + "\n";
        }
        for (const InstRegion& r : c.regions)
            s += "region" + Vol(r.volume) + (r.junctions.empty() ? "" : " junctions" + Pairs(r.junctions)) +
                 "\n";
        for (const Pair16& f : c.fades)
            s += "fade " + std::to_string(f.first) + " " + std::to_string(f.second) + "\n";
        for (const GeomInfo& g : c.geomInfos)
            s += "geominfo " + Name(g.name) + " " + std::to_string(g.group) + "\n";
        for (const std::string& g : c.fadeGroups)
            s += "fadegroup " + Name(g) + "\n";
        for (const auto& a : c.morphs) {
            s += "anim\n";
            for (const auto& f : a)
                s += "frame" + Pairs(f) + "\n";
        }
        for (const TexInfo& t : c.texInfos)
            s += "texinfo " + Name(t.name) + " " + std::to_string(t.u) + " " + std::to_string(t.v) + "\n";
        for (const Locator& l : c.locators)
            s += "locator " + Name(l.name) + " " + F(l.pos[0]) + " " + F(l.pos[1]) + " " + F(l.pos[2]) + " " +
                 F(l.rot[0]) + " " + F(l.rot[1]) + " " + F(l.rot[2]) + "\n";
        for (const CurveBlock& b : c.curves) {
            // -1 means the block has no texture number, and it is then left off the line.
            s += "block " + Name(b.joint) + (b.tex != -1 ? " tex " + std::to_string(b.tex) : "") + "\n";
            for (const CurveChannel& ch : b.channels) {
                s += "channel " + Name(ch.name) + (ch.type == 1 ? " bezier " : " hermite ") + F(ch.start) +
                     " " + F(ch.end) + (ch.loop ? " loop" : "") + "\n";
                for (const CurveSeg& g : ch.segs) {
                    s +=
                        "seg " + std::to_string(g.isStatic) + " " + std::to_string(g.step) + " " + F(g.value);
                    // The numbers per segment follow the channel's type, as in PutCurves and in
                    // the "seg" statement. The three have to change together.
                    const u32 times = ch.type == 1 ? 2 : 1, coeffs = ch.type == 1 ? 8 : 4;
                    for (u32 j = 0; j < times; j++)
                        s += " " + F(g.time[j]);
                    for (u32 j = 0; j < coeffs; j++)
                        s += " " + F(g.coeff[j]);
                    s += "\n";
                }
            }
        }
        // Only ids without a layout have raw bytes to show. A curve chunk that was read as blocks
        // has had its raw bytes cleared and is not printed twice.
        if (DefaultVersion(id) == 0xFF && !c.raw.empty())
            s += "hex " + Hex(c.raw.data(), c.raw.size()) + "\n";
    }
    return s;
}

} // namespace mkmodel
