// Host graphics processor, vertex half: immediate mode, display lists,
// attribute decoding, the position matrices, projection and primitive
// assembly. Immediate-mode calls are written big-endian into one command
// buffer and run through the display-list path, so both read vertices alike.
#include "gxint.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace gxhost;

namespace {

// The draw command being built by GXBegin..GXEnd: its bytes and how many are
// in use. The buffer only grows, so a vertex's fields are plain stores.
struct Immediate {
    std::vector<u8> bytes;
    size_t used = 0;
    // The returned pointer holds only until the next Take, since growing the vector may move its
    // storage. Write the bytes before asking for more.
    u8* Take(size_t n) {
        // Doubling keeps regrowth rare in long commands, and the extra 1024 covers the empty
        // start: the first 3-byte header makes a buffer of 1027 bytes.
        if (used + n > bytes.size()) bytes.resize(std::max(bytes.size() * 2, used + n + 1024));
        u8* at = bytes.data() + used;
        used += n;
        return at;
    }
} s_Immediate;
// Both arrays are indexed by the vertex number within the current draw command and are grown
// together, so the size of s_Verts stands for both.
std::vector<ClipVert> s_Verts;
std::vector<VertexIn> s_VertIn;

u32 CompSize(u8 type) {
    switch (type) {
    case GX_U8:
    case GX_S8:
        return 1;
    case GX_U16:
    case GX_S16:
        return 2;
    default:
        return 4;
    }
}
u32 ColorSize(u8 type) {
    switch (type) {
    case GX_RGB565:
    case GX_RGBA4:
        return 2;
    case GX_RGB8:
    case GX_RGBA6:
        return 3;
    default:
        return 4;
    }
}
u32 CompCount(u32 attr, u8 cnt) {
    if (attr == GX_VA_POS) return cnt == GX_POS_XY ? 2 : 3;
    if (attr == GX_VA_NRM) return 3;
    return cnt == GX_TEX_S ? 1 : 2; // texture coordinates
}

// Bytes one attribute's element takes in an array or directly in a list.
u32 ElementSize(u32 attr, const GXHostVtxAttrFmt& f) {
    if (attr < GX_VA_POS) return 1;
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return ColorSize(f.type);
    return CompCount(attr, f.cnt) * CompSize(f.type);
}

// Bytes of one vertex under a set of descriptors and formats. Direct position as three floats
// (12), four-byte colour (4) and two float texture coordinates (8) give 24. It must agree with
// what ReadVertex consumes, or every vertex after the first is read from the wrong place.
u32 LayoutSize(const u8* desc, const GXHostVtxAttrFmt* fmt) {
    u32 size = 0;
    for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
        switch (desc[a]) {
        case GX_DIRECT:
            size += ElementSize(a, fmt[a]);
            break;
        case GX_INDEX8:
            size += 1;
            break;
        case GX_INDEX16:
            // A matrix index stays one byte even under a 16-bit descriptor, which matches the
            // single p++ that ReadVertex does for it.
            size += a < GX_VA_POS ? 1 : 2;
            break;
        default:
            break;
        }
    }
    return size;
}

// Uses the descriptors in g_State at the moment of the call, so the same command can have another
// size after they change. The format must be a valid index; callers mask it with 7 or test it
// first.
u32 VertexSize(u32 fmt) {
    return LayoutSize(g_State.vtxDesc, g_State.vtxFmt[fmt]);
}

// n components of a type at p into out, each cs bytes apart, the fixed
// point ones times scale: the type chosen once for them all.
void ReadComps(const u8* p, u8 type, u32 cs, f32 scale, u32 n, f32* out) {
    switch (type) {
    case GX_U8:
        for (u32 i = 0; i < n; i++)
            out[i] = f32(p[i * cs]) * scale;
        break;
    case GX_S8:
        for (u32 i = 0; i < n; i++)
            out[i] = f32(s8(p[i * cs])) * scale;
        break;
    case GX_U16:
        for (u32 i = 0; i < n; i++)
            out[i] = f32(Be16(p + i * cs)) * scale;
        break;
    case GX_S16:
        for (u32 i = 0; i < n; i++)
            out[i] = f32(s16(Be16(p + i * cs))) * scale;
        break;
    // Floats are taken as stored: the scale is not applied, so the format's fraction bits have no
    // effect on them.
    default:
        for (u32 i = 0; i < n; i++)
            out[i] = BeF32(p + i * cs);
        break;
    }
}

// Repeats the high bits in the low ones so that the largest input reaches 255: five bits of 31
// give 248 | 7 = 255, and 16 gives 128 | 4 = 132. Four bits times 17 does the same, 15 becoming
// 255.
u8 Expand(u32 v, u32 bits) {
    switch (bits) {
    case 4:
        return u8(v * 17);
    case 5:
        return u8(v << 3 | v >> 2);
    case 6:
        return u8(v << 2 | v >> 4);
    default:
        return u8(v);
    }
}

// The result is in 0..255 as floats, not 0..1, the same range as the white that ReadVertex starts
// from.
void ReadColor(const u8* p, const GXHostVtxAttrFmt& f, f32 out[4]) {
    u8 r, g, b, a = 255;
    switch (f.type) {
    case GX_RGB565: {
        u32 v = Be16(p);
        // No mask is needed on the top field because v holds just 16 bits; the lower fields still
        // carry their neighbours' bits and are masked.
        r = Expand(v >> 11, 5), g = Expand(v >> 5 & 63, 6), b = Expand(v & 31, 5);
        break;
    }
    case GX_RGB8:
    case GX_RGBX8:
        r = p[0], g = p[1], b = p[2];
        break;
    case GX_RGBA4: {
        u32 v = Be16(p);
        r = Expand(v >> 12, 4), g = Expand(v >> 8 & 15, 4), b = Expand(v >> 4 & 15, 4), a = Expand(v & 15, 4);
        break;
    }
    case GX_RGBA6: {
        u32 v = u32(p[0]) << 16 | u32(p[1]) << 8 | p[2];
        r = Expand(v >> 18, 6), g = Expand(v >> 12 & 63, 6), b = Expand(v >> 6 & 63, 6),
        a = Expand(v & 63, 6);
        break;
    }
    default:
        r = p[0], g = p[1], b = p[2], a = p[3];
        break;
    }
    // A format declared without alpha comes out opaque even when its stored type has alpha bits,
    // which are read and then dropped here.
    if (f.cnt == GX_CLR_RGB) a = 255;
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
}

// An indexed attribute's element in its array; null without an array.
const u8* Indexed(u32 attr, u8 desc, const u8*& p) {
    u32 index = desc == GX_INDEX8 ? p[0] : Be16(p);
    // The index is stepped over before the array is looked up, so a missing array does not put the
    // rest of the vertex out of step.
    p += desc == GX_INDEX8 ? 1 : 2;
    const GXHostArray& arr = g_State.arrays[attr];
    return arr.base ? arr.base + index * arr.stride : nullptr;
}

// The attributes a draw command's vertices carry, resolved from the
// descriptors and the format once per command: kind, bytes, components.
struct AttrOp {
    u8 attr, desc, n, cs, size;
    f32 scale;
    // Points into g_State's format table, so a plan is good for the command it was built for and
    // must be rebuilt once formats change.
    const GXHostVtxAttrFmt* f;
};
struct VtxPlan {
    u32 count;
    AttrOp op[GX_VA_MAX_ATTR];
};

void BuildVtxPlan(u32 fmt, VtxPlan& vp) {
    const GXHostState& s = g_State;
    vp.count = 0;
    for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
        u8 desc = s.vtxDesc[a];
        // Descriptors past INDEX16 take no bytes (as VertexSize counts them).
        if (desc == GX_NONE || desc > GX_INDEX16) continue;
        AttrOp& o = vp.op[vp.count++];
        const GXHostVtxAttrFmt& f = s.vtxFmt[fmt][a];
        o.attr = u8(a), o.desc = desc, o.f = &f;
        o.n = 0, o.cs = 0, o.size = 1, o.scale = 1.0f;
        if (a < GX_VA_POS) continue; // matrix indexes: always one direct byte
        o.size = u8(ElementSize(a, f));
        // Fixed point to float: 8 fraction bits give 1/256, so a stored 384 reads as 1.5. The mask
        // keeps the shift below 32, where it is defined.
        o.scale = 1.0f / f32(1u << (f.frac & 31));
        o.cs = u8(CompSize(f.type));
        if (a == GX_VA_POS || a == GX_VA_NRM || (a >= GX_VA_TEX0 && a <= GX_VA_TEX7))
            o.n = u8(CompCount(a, f.cnt));
    }
}

// Decodes one vertex at p as the plan reads it, transforms it to clip space
// and returns the byte after it.
const u8* ReadVertex(const u8* p, const VtxPlan& vp, ClipVert* out, VertexIn* vin) {
    const GXHostState& s = g_State;
    // Matrix ids count in steps of three, so id 6 is slot 2. This is the default for a vertex that
    // carries no matrix index of its own.
    u32 mtxSlot = s.currentMtx / 3;
    VertexIn& in = *vin;
    f32* pos = in.pos;
    f32(*clr)[4] = in.clr;
    bool* haveClr = in.haveClr;
    f32* nrm = in.nrm;
    f32(*tex)[2] = in.tex;
    // The VertexIn is reused from earlier commands, so each field gets a default here. Attributes
    // the plan lacks, or whose array is missing, keep it: zero position, normal and coordinates,
    // and white.
    pos[0] = pos[1] = pos[2] = 0.0f;
    nrm[0] = nrm[1] = nrm[2] = 0.0f;
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4; i++)
            clr[ch][i] = 255.0f;
    haveClr[0] = haveClr[1] = false;
    bool haveNrm = false;
    std::memset(tex, 0, sizeof in.tex);
    for (u32 k = 0; k < vp.count; k++) {
        const AttrOp& o = vp.op[k];
        const u32 a = o.attr;
        if (a < GX_VA_POS) {
            // Overrides the slot for this vertex alone, as mtxSlot is local. The other matrix
            // index attributes are stepped over without being used.
            if (a == GX_VA_PNMTXIDX) mtxSlot = p[0] / 3;
            p++;
            continue;
        }
        const u8* e;
        if (o.desc == GX_DIRECT) {
            e = p;
            p += o.size;
        } else {
            e = Indexed(a, o.desc, p);
        }
        // p has already moved past the index, so skipping the attribute leaves its default and the
        // next one is still read from the right byte.
        if (!e) continue;
        const u8 type = o.f->type;
        if (a == GX_VA_POS) {
            ReadComps(e, type, o.cs, o.scale, o.n, pos);
        } else if (a == GX_VA_CLR0 || a == GX_VA_CLR1) {
            ReadColor(e, *o.f, clr[a - GX_VA_CLR0]);
            haveClr[a - GX_VA_CLR0] = true;
        } else if (a == GX_VA_NRM) {
            ReadComps(e, type, o.cs, o.scale, 3, nrm);
            haveNrm = true;
        } else if (a >= GX_VA_TEX0 && a <= GX_VA_TEX7) {
            ReadComps(e, type, o.cs, o.scale, o.n, tex[a - GX_VA_TEX0]);
        }
    }
    // There are ten position matrices; a slot of 10 or more transforms with the first one rather
    // than reading past the table.
    ToClip(s.posMtx[mtxSlot < 10 ? mtxSlot : 0], s.proj, s.projType == GX_PERSPECTIVE, pos, out);
    if (__builtin_expect(g_Capture != nullptr, 0)) CaptureVertex(pos, nrm, clr, tex, mtxSlot);
    in.haveNrm = haveNrm, in.mtxSlot = mtxSlot;
    return p;
}

// The triangles of a primitive of n vertices, in the order they are drawn:
// f(a, b, c) with each one's corners (a quad's as a b c, then a c d).
template <typename F> void ForTriangles(u8 prim, u32 n, F f) {
    // The tests are written as i + 3 < n rather than i < n - 3, which would wrap for small
    // unsigned n. Left-over vertices are ignored: six vertices as quads give one quad, and two as
    // a strip give nothing.
    switch (prim) {
    case GX_QUADS:
        for (u32 i = 0; i + 3 < n; i += 4)
            f(i, i + 1, i + 2), f(i, i + 2, i + 3);
        break;
    case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < n; i += 3)
            f(i, i + 1, i + 2);
        break;
    case GX_TRIANGLESTRIP:
        for (u32 i = 0; i + 2 < n; i++) {
            // Odd strip triangles swap their first two corners so that all keep the same winding
            // for culling: vertices 0..3 give (0, 1, 2) and then (2, 1, 3).
            if (i & 1)
                f(i + 1, i, i + 2);
            else
                f(i, i + 1, i + 2);
        }
        break;
    case GX_TRIANGLEFAN:
        for (u32 i = 1; i + 1 < n; i++)
            f(0, i, i + 1);
        break;
    default:
        break; // lines and points are not drawn by the host
    }
}

// Per triangle of the command (ForTriangles' order) whether anything of it
// may show, and per vertex whether it is read: the colours and coordinates
// of the others are never looked at.
std::vector<VertexCode> s_Codes;
std::vector<u8> s_Shows, s_Read;
std::vector<u32> s_Lit;

// The vertices' codes, which triangles are drawn and, in s_Lit, the
// vertices they read.
void Cull(u8 prim, u32 n) {
    // s_Codes' size stands for all three. Two flags per vertex are more than enough: a strip or
    // fan has n - 2 triangles, and quads give two for each four vertices.
    if (s_Codes.size() < n) s_Codes.resize(n), s_Read.resize(n), s_Shows.resize(2 * n);
    CodeVertices(s_Verts.data(), n, s_Codes.data());
    // The flags outlive the command, so those of the previous one have to be wiped before marking.
    std::fill(s_Read.begin(), s_Read.begin() + n, u8(0));
    const VertexCode* c = s_Codes.data();
    u32 t = 0;
    ForTriangles(prim, n, [&](u32 a, u32 b, u32 d) {
        const bool show = TriangleShows(c[a], c[b], c[d]);
        // Hidden triangles get an entry too, so t is the triangle's place in ForTriangles' order
        // and Assemble can find it by counting the same way.
        s_Shows[t++] = show;
        if (show) s_Read[a] = s_Read[b] = s_Read[d] = 1;
    });
    // A quad wholly inside, and a strip of four, may be drawn as one
    // rectangle whatever their triangles' culling.
    if (prim == GX_QUADS) {
        for (u32 i = 0; i + 3 < n; i += 4)
            if (!(c[i].code | c[i + 1].code | c[i + 2].code | c[i + 3].code))
                std::fill(s_Read.begin() + i, s_Read.begin() + i + 4, u8(1));
    } else if (prim == GX_TRIANGLESTRIP && n == 4) {
        // Assemble offers such a strip to DrawStrip2D without looking at the triangles' flags, so
        // all four vertices need their colours and coordinates ready.
        std::fill(s_Read.begin(), s_Read.begin() + 4, u8(1));
    }
    s_Lit.clear();
    // Going through the flags lists each vertex once, in rising order, however many triangles
    // share it.
    for (u32 i = 0; i < n; i++)
        if (s_Read[i]) s_Lit.push_back(i);
}

// Cull must have run for the same primitive and count just before, since the codes and flags read
// here are the ones it left.
void Assemble(u8 prim, const ClipVert* v, u32 n) {
    const VertexCode* c = s_Codes.data();
    const u8* shows = s_Shows.data();
    if (prim == GX_QUADS) {
        // Each quad owns two flags in a row: the quad starting at vertex 4 uses flags 2 and 3, the
        // order in which ForTriangles numbered its halves.
        for (u32 i = 0, t = 0; i + 3 < n; i += 4, t += 2) {
            const u32 code[4] = {c[i].code, c[i + 1].code, c[i + 2].code, c[i + 3].code};
            DrawQuadCoded(v[i], v[i + 1], v[i + 2], v[i + 3], code, shows[t], shows[t + 1]);
        }
        return;
    }
    // When DrawStrip2D declines by returning false, the four vertices are drawn as two ordinary
    // triangles below.
    if (prim == GX_TRIANGLESTRIP && n == 4 && DrawStrip2D(v[0], v[1], v[2], v[3])) return;
    u32 t = 0;
    ForTriangles(prim, n, [&](u32 a, u32 b, u32 d) {
        // The count moves on for skipped triangles as well; stepping it just for drawn ones would
        // pair later triangles with the wrong flags.
        if (shows[t++]) DrawTriangleCoded(v[a], v[b], v[d], c[a].code, c[b].code, c[d].code);
    });
}

// Size of the command at p (n bytes left), 0 when unknown, or more than n
// when it runs past the end.
u32 CommandSize(const u8* p, u32 n) {
    // Needs at least one byte at p, which the callers' loop conditions give.
    u8 c = p[0];
    if (c == GX_HOST_DL_NOP) return 1;
    if (c == GX_HOST_DL_LOAD_POS_MTX || c == GX_HOST_DL_LOAD_NRM_MTX) return 5;
    if (c >= 0x80 && c < 0xC0) {
        // The vertex count is not all there yet, so 3 is returned: it is more than n, which the
        // callers take as truncated.
        if (n < 3) return 3;
        // Three header bytes, then the vertices: a count of 4 at 24 bytes each gives 3 + 96 = 99.
        return 3 + u32(Be16(p + 1)) * VertexSize(c & 7);
    }
    return 0;
}

} // namespace

namespace gxhost {
// Runs commands in order against the live g_State. Sizes are worked out one command at a time,
// just before each runs, and those before a bad one have already taken effect when it stops.
void RunCommands(const u8* p, u32 n) {
    u32 off = 0;
    while (off < n) {
        const u8* c = p + off;
        u32 size = CommandSize(c, n - off);
        if (size == 0 || size > n - off) return; // unknown or truncated: stop here
        if (c[0] == GX_HOST_DL_LOAD_POS_MTX) {
            GXLoadPosMtxIndx(Be16(c + 1), Be16(c + 3));
        } else if (c[0] == GX_HOST_DL_LOAD_NRM_MTX) {
            GXLoadNrmMtxIndx3x3(Be16(c + 1), Be16(c + 3));
        } else if (c[0] >= 0x80 && g_DrawPixels) {
            u32 fmt = c[0] & 7, count = Be16(c + 1);
            if (g_State.zUpdate) DepthTouched();
            if ((c[0] & 0xF8) == GX_QUADS && DrawQuads2D(c + 3, fmt, count)) {
                // The continue skips the advance at the bottom of the loop; without this one the
                // same command would be run again without end.
                off += size;
                continue;
            }
            // Grown, never cleared: every vertex read is written whole.
            if (s_Verts.size() < count) s_Verts.resize(count), s_VertIn.resize(count);
            if (__builtin_expect(g_Capture != nullptr, 0)) CaptureDraw(c[0] & 0xF8, count);
            VtxPlan vp;
            BuildVtxPlan(fmt, vp);
            const u8* v = c + 3;
            for (u32 i = 0; i < count; i++)
                v = ReadVertex(v, vp, &s_Verts[i], &s_VertIn[i]);
            const u8 prim = c[0] & 0xF8;
            // The order matters: ReadVertex supplies the clip positions Cull needs, Cull fills
            // s_Lit for the lighting, and Assemble draws from the vertices that lighting
            // completed.
            Cull(prim, count);
            if (!s_Lit.empty()) LightPlanBegin(); // a command that shows nothing needs no plan
            LightAndTexGenSome(s_VertIn.data(), s_Lit.data(), u32(s_Lit.size()), s_Verts.data());
            FastShadeInvalidate();
            Assemble(prim, s_Verts.data(), count);
        }
        off += size;
    }
}
} // namespace gxhost

void GXCallDisplayList(const void* list, u32 nbytes) {
    if (!list) return;
    // A called list counts as 8 bytes whatever its length, unlike GXEnd, which counts the whole
    // command.
    FifoAdvance(8);
    RunCommands(static_cast<const u8*>(list), nbytes);
}

u32 GXHostVertexSize(GXVtxFmt fmt) {
    return fmt < GX_MAX_VTXFMT ? VertexSize(fmt) : 0;
}

u32 GXHostLayoutVertexSize(const GXHostVtxLayout& layout) {
    return LayoutSize(layout.desc, layout.fmt);
}

// Works from the caller's layout and leaves g_State alone. The stop reason is 0 at the end of the
// list, 1 for an unknown command, 2 for one that runs past the end and 3 when a visitor returned
// false.
u32 GXHostWalkDisplayList(const void* list, u32 nbytes, const GXHostVtxLayout& layout,
                          const GXHostDlVisitor& v, u32* stopReason) {
    const u8* p = static_cast<const u8*>(list);
    const u32 vsize = LayoutSize(layout.desc, layout.fmt);
    u32 off = 0, count = 0;
    *stopReason = 0;
    while (off < nbytes) {
        const u8* c = p + off;
        const u32 left = nbytes - off;
        u32 size;
        if (c[0] == GX_HOST_DL_NOP)
            size = 1;
        else if (c[0] == GX_HOST_DL_LOAD_POS_MTX || c[0] == GX_HOST_DL_LOAD_NRM_MTX)
            size = 5;
        else if (c[0] >= 0x80 && c[0] < 0xC0)
            size = left < 3 ? 3 : 3 + u32(Be16(c + 1)) * vsize;
        else {
            *stopReason = 1;
            break;
        }
        if (size > left) {
            *stopReason = 2;
            break;
        }
        GXHostDlRecord r{};
        r.offset = off, r.size = size;
        if (c[0] >= 0x80) {
            r.command = c[0] & 0xF8, r.vtxFmt = c[0] & 7, r.count = Be16(c + 1);
        } else {
            r.command = c[0];
            // For matrix loads the record's count field carries the array index of the matrix, not
            // a number of vertices.
            if (c[0] != GX_HOST_DL_NOP) r.count = Be16(c + 1), r.matrixId = Be16(c + 3);
        }
        // The command callback comes before that command's values. A stop from either callback
        // returns before count++, so the command it stopped in is not counted.
        if (v.command && !v.command(v.ctx, r)) {
            *stopReason = 3;
            return count;
        }
        if (c[0] >= 0x80 && v.value) {
            const u8* q = c + 3;
            for (u32 i = 0; i < r.count; i++)
                for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
                    const u8 d = layout.desc[a];
                    if (d == GX_NONE) continue;
                    u32 value, n;
                    if (a < GX_VA_POS)
                        value = q[0], n = 1;
                    else if (d == GX_DIRECT)
                        value = 0, n = ElementSize(a, layout.fmt[a]);
                    else if (d == GX_INDEX8)
                        value = q[0], n = 1;
                    else if (d == GX_INDEX16)
                        value = Be16(q), n = 2;
                    else
                        continue;
                    // Matrix indexes and array indexes are reported; other direct data is just
                    // stepped over by its size.
                    if ((a < GX_VA_POS || d != GX_DIRECT) && !v.value(v.ctx, a, value)) {
                        *stopReason = 3;
                        return count;
                    }
                    q += n;
                }
        }
        count++;
        off += size;
    }
    return count;
}

// Returns the number of commands found, which may exceed max: records past max are counted but not
// stored, so a call with max 0 measures a list. Draw sizes come from g_State, so the descriptors
// and formats the list was written for must be set.
u32 GXHostDecodeDisplayList(const void* list, u32 nbytes, GXHostDlRecord* out, u32 max, u32* stopReason) {
    const u8* p = static_cast<const u8*>(list);
    u32 off = 0, count = 0;
    *stopReason = 0;
    while (off < nbytes) {
        const u8* c = p + off;
        u32 size = CommandSize(c, nbytes - off);
        if (size == 0) {
            *stopReason = 1;
            break;
        }
        if (size > nbytes - off) {
            *stopReason = 2;
            break;
        }
        if (count < max) {
            GXHostDlRecord r{};
            r.offset = off, r.size = size;
            if (c[0] >= 0x80) {
                r.command = c[0] & 0xF8, r.vtxFmt = c[0] & 7, r.count = Be16(c + 1);
            } else {
                r.command = c[0];
                if (c[0] != GX_HOST_DL_NOP) r.count = Be16(c + 1), r.matrixId = Be16(c + 3);
            }
            out[count] = r;
        }
        count++;
        off += size;
    }
    return count;
}

// ---------------------------------------------------------------- immediate mode
void GXBegin(GXPrimitive prim, GXVtxFmt fmt, u16 nverts) {
    s_Immediate.used = 0;
    u8* b = s_Immediate.Take(3);
    // The low three bits of a draw command are the vertex format, which RunCommands splits off
    // again with 7 and 0xF8.
    b[0] = u8(prim | (fmt & 7));
    // High byte first, as Be16 reads it back: 260 vertices are stored as 1, 4. The data put before
    // GXEnd must fit this count and the descriptors: too little makes the command look truncated
    // and nothing is drawn, while extra bytes are read as further commands.
    b[1] = u8(nverts >> 8);
    b[2] = u8(nverts);
}

void GXEnd(void) {
    if (s_Immediate.used == 0) return;
    const u32 size = u32(s_Immediate.used);
    FifoAdvance(size);
    RunCommands(s_Immediate.bytes.data(), size);
    // Emptied so that a second GXEnd without a GXBegin does nothing; the storage stays for the
    // next command.
    s_Immediate.used = 0;
}

namespace {
void Put8(u32 v) {
    *s_Immediate.Take(1) = u8(v);
}
void Put16(u32 v) {
    u8* b = s_Immediate.Take(2);
    b[0] = u8(v >> 8), b[1] = u8(v);
}
void Put32(u32 v) {
    u8* b = s_Immediate.Take(4);
    b[0] = u8(v >> 24), b[1] = u8(v >> 16), b[2] = u8(v >> 8), b[3] = u8(v);
}
void PutF(f32 f) {
    u32 u;
    // Copies the bits rather than converting the value: 1.0 goes out as 3F 80 00 00.
    std::memcpy(&u, &f, 4);
    Put32(u);
}
} // namespace

void GXPosition3f32(f32 x, f32 y, f32 z) {
    PutF(x), PutF(y), PutF(z);
}
// Needs a GX_POS_XY format, since none of these calls looks at the descriptors; z then stays at
// ReadVertex's 0.
void GXPosition2f32(f32 x, f32 y) {
    PutF(x), PutF(y);
}
void GXPosition3s16(s16 x, s16 y, s16 z) {
    // The cast keeps the bit pattern, so -2 is written as FFFE and ReadComps turns it back with
    // its s16 cast.
    Put16(u16(x)), Put16(u16(y)), Put16(u16(z));
}
void GXPosition2s16(s16 x, s16 y) {
    Put16(u16(x)), Put16(u16(y));
}
void GXPosition3u16(u16 x, u16 y, u16 z) {
    Put16(x), Put16(y), Put16(z);
}
void GXPosition3s8(s8 x, s8 y, s8 z) {
    Put8(u8(x)), Put8(u8(y)), Put8(u8(z));
}
void GXPosition3u8(u8 x, u8 y, u8 z) {
    Put8(x), Put8(y), Put8(z);
}
void GXPosition1x8(u8 index) {
    Put8(index);
}
void GXPosition1x16(u16 index) {
    Put16(index);
}
void GXNormal3f32(f32 x, f32 y, f32 z) {
    PutF(x), PutF(y), PutF(z);
}
void GXNormal3s16(s16 x, s16 y, s16 z) {
    Put16(u16(x)), Put16(u16(y)), Put16(u16(z));
}
void GXNormal3s8(s8 x, s8 y, s8 z) {
    Put8(u8(x)), Put8(u8(y)), Put8(u8(z));
}
void GXNormal1x8(u8 index) {
    Put8(index);
}
void GXNormal1x16(u16 index) {
    Put16(index);
}
void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
    Put8(r), Put8(g), Put8(b), Put8(a);
}
void GXColor3u8(u8 r, u8 g, u8 b) {
    Put8(r), Put8(g), Put8(b);
}
void GXColor1u32(u32 rgba) {
    // Red is the top byte, so 0xFF000080 is written as FF 00 00 80, the order ReadColor takes for
    // four-byte colours.
    Put32(rgba);
}
void GXColor1u16(u16 c) {
    Put16(c);
}
void GXColor1x8(u8 index) {
    Put8(index);
}
void GXColor1x16(u16 index) {
    Put16(index);
}
void GXTexCoord2f32(f32 s, f32 t) {
    PutF(s), PutF(t);
}
void GXTexCoord1f32(f32 s) {
    // Fits a GX_TEX_S format, where one component is read and t keeps its default of 0.
    PutF(s);
}
void GXTexCoord2s16(s16 s, s16 t) {
    Put16(u16(s)), Put16(u16(t));
}
void GXTexCoord2u16(u16 s, u16 t) {
    Put16(s), Put16(t);
}
void GXTexCoord2u8(u8 s, u8 t) {
    Put8(s), Put8(t);
}
void GXTexCoord1x8(u8 index) {
    Put8(index);
}
void GXTexCoord1x16(u16 index) {
    Put16(index);
}
void GXMatrixIndex1u8(u8 index) {
    // Written as a matrix id, not a slot: for the position matrix ReadVertex divides it by 3, so 3
    // picks slot 1.
    Put8(index);
}
