// The host graphics processor against Mesa's llvmpipe on two fixed scenes,
// 608 x 456. Flat: 24,000 vertex-coloured depth-tested triangles, the first
// half opaque, the second alpha-blended. Textured: 3,000 depth-tested,
// alpha-blended quads through two combiner stages (a bilinear RGBA8 texture
// modulating the vertex colour, then a mix towards a constant colour by a
// bilinear intensity texture); llvmpipe runs the same combine with two
// texture units (modulate, interpolate). Ours draws from display lists;
// llvmpipe draws the same vertices from vertex arrays. Both images of each
// scene are compared before timing. The two sides then take turns frame by
// frame for 41 rounds, or the number given (who goes first alternates), so
// a change of load on a shared machine falls on both; each frame is timed
// by this thread's CPU time. The ratio is our one thread against llvmpipe on the
// calling thread (LP_NUM_THREADS=0), from the median frames, with the best
// frames' ratio beside; llvmpipe's threaded figure (median wall time) comes
// from a child run and is printed beside.
#include "gx.h"
#include "texel.h"

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// The halves split at kTris / 2, which is 12,000 triangles or 36,000 vertices each. MakeScene,
// Ours and Llvmpipe::Draw all work the split out from kTris, so it has to stay even.
constexpr u32 kW = 608, kH = 456, kTris = 24000;

// Shared by both renderers, each of which maps d to its own clip range. The colour bytes lie in
// the order that both the display list and glColorPointer take.
struct Vtx {
    f32 x, y, d; // pixels, depth 0 (near) .. 1 (far)
    u8 r, g, b, a;
};

// The seed is fixed, so the parent and its child run build the same triangles. The order of the
// random draws is part of the scene: adding or moving one changes what comes after it.
std::vector<Vtx> MakeScene() {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> ux(0, kW), uy(0, kH), ud(0.05f, 0.95f), off(-24, 24);
    std::uniform_int_distribution<int> uc(0, 255);
    std::vector<Vtx> v;
    for (u32 t = 0; t < kTris; t++) {
        // The centre lies inside the frame but corners may fall up to 24 pixels away, so some
        // triangles cross the edges and get clipped.
        f32 cx = ux(rng), cy = uy(rng);
        bool blended = t >= kTris / 2;
        for (int k = 0; k < 3; k++) {
            Vtx p;
            // For example 10.03 * 16 = 160.48 rounds to 160, giving 10.0.
            p.x = std::round((cx + off(rng)) * 16) / 16; // on the 1/16 grid both snap to
            p.y = std::round((cy + off(rng)) * 16) / 16;
            // Each corner has its own depth, so triangles slope and can cut through one another,
            // and the depth test decides pixel by pixel.
            p.d = ud(rng);
            p.r = u8(uc(rng)), p.g = u8(uc(rng)), p.b = u8(uc(rng));
            // Blended alpha runs from 64 to 191, so these triangles are neither invisible nor
            // solid.
            p.a = blended ? u8(64 + uc(rng) / 2) : 255;
            v.push_back(p);
        }
    }
    return v;
}

// Most significant byte first, as the display list wants: 0x3F800000 goes out as 3F 80 00 00.
void PutBe(std::vector<u8>& o, u32 v) {
    for (int i = 3; i >= 0; i--)
        o.push_back(u8(v >> (8 * i)));
}
void PutF(std::vector<u8>& o, f32 f) {
    u32 u;
    // Copies the bit pattern; a cast would convert the value, and a pointer cast would break the
    // aliasing rules.
    std::memcpy(&u, &f, 4);
    PutBe(o, u);
}

// Triangles [first, first + count) as draw commands of at most 65535 vertices.
std::vector<u8> MakeList(const std::vector<Vtx>& v, u32 first, u32 count) {
    std::vector<u8> dl;
    u32 done = 0;
    while (done < count) {
        // 21845 * 3 = 65535, the most a 16-bit vertex count holds, and a whole number of
        // triangles. The scene's halves of 36,000 vertices each fit in one command.
        u32 n = std::min<u32>(count - done, 21845) * 3;
        dl.push_back(u8(GX_TRIANGLES));
        // The count goes high byte first: 36000 is 0x8CA0, so 8C then A0.
        dl.push_back(u8(n >> 8)), dl.push_back(u8(n));
        for (u32 i = 0; i < n; i++) {
            const Vtx& p = v[(first + done) * 3 + i];
            // Each vertex is 12 bytes of position and 4 of colour, in the order and formats the
            // Ours constructor describes. A change here must be made there too, or the list is
            // read out of step.
            PutF(dl, p.x), PutF(dl, p.y), PutF(dl, p.d - 1.0f); // clip z -1 (near) .. 0 (far)
            dl.insert(dl.end(), {p.r, p.g, p.b, p.a});
        }
        done += n / 3;
    }
    // Display list sizes are multiples of 32 bytes; zero bytes are no-ops to the command reader.
    while (dl.size() % 32)
        dl.push_back(0);
    return dl;
}

// The constructor initialises GX and sets the state that stays put; Draw changes only the blend
// mode. OursTextured draws on top of this state, so an Ours must exist first.
struct Ours {
    std::vector<u8> fifo = std::vector<u8>(1 << 16);
    std::vector<u8> opaque, blended;

    explicit Ours(const std::vector<Vtx>& v) {
        opaque = MakeList(v, 0, kTris / 2);
        blended = MakeList(v, kTris / 2, kTris / 2);
        GXInit(fifo.data(), u32(fifo.size()));
        // A 24-bit depth buffer, like the one Llvmpipe asks for, so near ties in depth fall alike
        // on both sides.
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, kW, kH, 0, 1);
        GXSetScissor(0, 0, kW, kH);
        GXSetCullMode(GX_CULL_NONE);
        Mtx44 p = {};
        // Maps pixels to clip space with y down: x 0 gives -1 and 608 gives 1, y 0 gives 1 and 456
        // gives -1. z passes through unchanged, which is why MakeList has already shifted it.
        p[0][0] = 2.0f / kW, p[0][3] = -1.0f;
        p[1][1] = -2.0f / kH, p[1][3] = 1.0f;
        p[2][2] = 1.0f, p[3][3] = 1.0f;
        GXSetProjection(p, GX_ORTHOGRAPHIC);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        // Lighting is off and the material comes from the vertex, so the interpolated vertex
        // colour reaches the combiner as it is.
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        // Black and the farthest depth, the same start as glClearColor and glClearDepth(1.0) give
        // the other side.
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        // The clear covers the copy's source rectangle, so this must span the whole frame.
        GXSetDispCopySrc(0, 0, kW, kH);
        GXSetDispCopyDst(0, 0);
    }
    void Draw() {
        // The clear is a side effect of the copy, so it comes first here. The finished picture
        // then stays in the frame buffer for Read until the next Draw.
        GXCopyDisp(nullptr, GX_TRUE); // clear
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        GXCallDisplayList(opaque.data(), u32(opaque.size()));
        // The opaque half must come before the blended one, as in Llvmpipe::Draw, since blending
        // depends on what is already there.
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXCallDisplayList(blended.data(), u32(blended.size()));
    }
    // Gives tightly packed RGB rows, the same layout as Llvmpipe::Read. It peeks pixel by pixel,
    // which is slow, but main calls it outside the timed frames.
    void Read(std::vector<u8>& rgb) {
        rgb.resize(kW * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c;
                GXHostPeekColor(x, y, &c);
                u8* o = &rgb[(y * kW + x) * 3];
                o[0] = c.r, o[1] = c.g, o[2] = c.b;
            }
    }
};

// Owns the one GL context, which stays current after construction; LlvmpipeTextured draws in it
// too. The thread count has to be in the environment before this is constructed.
struct Llvmpipe {
    OSMesaContext ctx = nullptr;
    // OSMesa renders straight into this memory, so it must not be resized while the context is in
    // use.
    std::vector<u8> buf = std::vector<u8>(kW * kH * 4);
    std::vector<f32> pos;
    std::vector<u8> col;

    explicit Llvmpipe(const std::vector<Vtx>& v) {
        ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, kW, kH)) {
            std::fprintf(stderr, "gx_bench: no OSMesa context\n");
            std::exit(1);
        }
        // Puts the top row first in buf, so that Read needs no flip to match ours.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        for (const Vtx& p : v) {
            // glOrtho below negates z: for d = 0.25 this stores 0.5, which becomes -0.5 in clip
            // space and 0.25 in the window.
            pos.insert(pos.end(), {p.x, p.y, 1.0f - 2.0f * p.d}); // window depth = d
            col.insert(col.end(), {p.r, p.g, p.b, p.a});
        }
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is kH and top is 0, so y runs downwards as in our projection.
        glOrtho(0, kW, kH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glShadeModel(GL_SMOOTH);
        // Dithering would change colour levels on one side alone and upset the image comparison.
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // GL keeps these addresses and reads the arrays at draw time, so pos and col must not grow
        // or move after this.
        glVertexPointer(3, GL_FLOAT, 0, pos.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    }
    const void* Pos() const { return pos.data(); }
    const void* Col() const { return col.data(); }
    ~Llvmpipe() { OSMesaDestroyContext(ctx); }
    // Needs a current context, so an Llvmpipe must have been constructed before the call.
    static std::string Renderer() { return reinterpret_cast<const char*>(glGetString(GL_RENDERER)); }
    void Draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, kTris / 2 * 3);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_TRIANGLES, kTris / 2 * 3, kTris / 2 * 3);
        // Waits for the rendering to finish. Without it the timing could stop with work still
        // queued, and Read could see a partial frame.
        glFinish();
    }
    void Read(std::vector<u8>& rgb) {
        rgb.resize(kW * kH * 3);
        // Copies the first three bytes of each RGBA pixel and drops alpha.
        for (u32 i = 0; i < kW * kH; i++)
            std::memcpy(&rgb[i * 3], &buf[i * 4], 3);
    }
};

// ---------------------------------------------------------------- textured scene
constexpr u32 kQuads = 3000, kTexA = 64, kTexB = 32;

// s0, t0 address texture A and s1, t1 texture B, with 1.0 being one whole width of the texture.
struct TVtx {
    f32 x, y, d;
    u8 r, g, b, a;
    f32 s0, t0, s1, t1;
};

std::vector<TVtx> MakeTexturedScene() {
    std::mt19937 rng(4321);
    std::uniform_real_distribution<f32> ux(0, kW), uy(0, kH), ud(0.05f, 0.95f), size(24, 56), us(0, 4);
    std::uniform_int_distribution<int> uc(0, 255);
    std::vector<TVtx> v;
    for (u32 q = 0; q < kQuads; q++) {
        f32 cx = std::round(ux(rng) * 16) / 16, cy = std::round(uy(rng) * 16) / 16;
        // Half the side, on the 1/16 grid: a size of 30.1 gives 240.8, rounded to 241, and 241 /
        // 16 = 15.0625. Sides are thus about 24 to 56 pixels. One depth serves all four corners,
        // so a quad is parallel to the screen.
        f32 h = std::round(size(rng) * 8) / 16, d = ud(rng);
        // Starts on a texel boundary of A, 1/64 each. Values go up to 4, beyond one width, so both
        // sides must repeat the texture.
        f32 s0 = std::round(us(rng) * 64) / 64, t0 = std::round(us(rng) * 64) / 64;
        u8 r = u8(128 + uc(rng) / 2), g = u8(128 + uc(rng) / 2), b = u8(128 + uc(rng) / 2);
        u8 a = u8(96 + uc(rng) / 2);
        // Texture A spans half its width (magnified), B a whole one.
        // Edges off pixel centres: the two fill rules count y the other way.
        auto off = [](f32 v) { return v - std::floor(v) == 0.5f ? v + 0.0625f : v; };
        // An edge at 100.5 moves to 100.5625, still on the 1/16 grid; other positions stay as they
        // are.
        const f32 xs[2] = {off(cx - h), off(cx + h)}, ys[2] = {off(cy - h), off(cy + h)};
        const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        TVtx c[4];
        for (int k = 0; k < 4; k++) {
            f32 fx = f32(corner[k][0]), fy = f32(corner[k][1]);
            // Across a quad A advances 0.5, or 32 of its 64 texels, and B advances 0.75, or 24 of
            // its 32.
            c[k] = {xs[corner[k][0]], ys[corner[k][1]], d,          r,         g, b, a,
                    s0 + fx * 0.5f,   t0 + fy * 0.5f,   fx * 0.75f, fy * 0.75f};
        }
        // Both sides get the quad already split along the same diagonal, so neither chooses its
        // own split. This makes 3,000 * 6 = 18,000 vertices.
        for (int k : {0, 1, 2, 0, 2, 3})
            v.push_back(c[k]);
    }
    return v;
}

// Texture A: smooth colour bands; B: an intensity ramp with a ripple.
u32 TexA(u32 x, u32 y) {
    // Red is in the lowest byte and alpha, always 255, in the highest; texel (0, 0) is 0xFF00FF80.
    // The waves stay within 1 to 255, so no channel spills into the next.
    return u32(128 + 127 * std::sin(x * 0.2f)) | u32(128 + 127 * std::cos(y * 0.15f)) << 8 |
           u32((x * 4 + y * 2) & 255) << 16 | 255u << 24;
}
u8 TexB(u32 x, u32 y) {
    // Eight levels a texel over 32 texels makes 256, so the ramp repeats without a seam. The added
    // 32 keeps the ripple from going negative before the cast. At x = 31, y = 0: 248 + 32 = 280,
    // which wraps to 24.
    return u8((x * 8 + u32(32 * std::sin(y * 0.4f) + 32)) & 255);
}

// Built on the first call and then shared, so both renderers draw identical vertices.
const std::vector<TVtx>& TexturedScene() {
    static std::vector<TVtx> s = MakeTexturedScene();
    return s;
}

// The constructor only builds the display list and the encoded textures; Draw sets the pipeline.
// Viewport, projection, culling and depth mode are taken over from Ours.
struct OursTextured {
    std::vector<u8> fifo = std::vector<u8>(1 << 16);
    std::vector<u8> list, texA, texB;

    OursTextured() {
        const std::vector<TVtx>& v = TexturedScene();
        u32 done = 0, total = u32(v.size());
        while (done < total) {
            // The limit is a multiple of 3 so that no triangle is split between two commands. The
            // scene's 18,000 vertices fit in one.
            u32 n = std::min<u32>(total - done, 65532 - 65532 % 3);
            // The low bits of the command pick the vertex format. Format 1 is used here, so the
            // flat scene's format 0 stays untouched.
            list.push_back(u8(u32(GX_TRIANGLES) | 1u));
            list.push_back(u8(n >> 8)), list.push_back(u8(n));
            for (u32 i = 0; i < n; i++) {
                const TVtx& p = v[done + i];
                // 32 bytes a vertex: position, colour, then both coordinate pairs, in the order
                // Draw enables the attributes.
                PutF(list, p.x), PutF(list, p.y), PutF(list, p.d - 1.0f);
                list.insert(list.end(), {p.r, p.g, p.b, p.a});
                PutF(list, p.s0), PutF(list, p.t0), PutF(list, p.s1), PutF(list, p.t1);
            }
            done += n;
        }
        while (list.size() % 32)
            list.push_back(0);
        std::vector<u32> a(kTexA * kTexA), b(kTexB * kTexB);
        for (u32 y = 0; y < kTexA; y++)
            for (u32 x = 0; x < kTexA; x++)
                a[y * kTexA + x] = TexA(x, y);
        for (u32 y = 0; y < kTexB; y++)
            for (u32 x = 0; x < kTexB; x++) {
                u32 i = TexB(x, y);
                // The intensity is repeated in all four channels, so 0x18 becomes 0x18181818, a
                // grey for the encoder to reduce to one byte.
                b[y * kTexB + x] = i | i << 8 | i << 16 | i << 24;
            }
        // The encoder writes GX's own tiled layout, so the buffer sizes are asked of GX and not
        // worked out from the plain row layout.
        texA.resize(GXGetTexBufferSize(kTexA, kTexA, GX_TF_RGBA8, GX_FALSE, 0));
        texB.resize(GXGetTexBufferSize(kTexB, kTexB, GX_TF_I8, GX_FALSE, 0));
        TexelEncode(GX_TF_RGBA8, a.data(), kTexA, kTexA, texA.data(), u32(texA.size()));
        TexelEncode(GX_TF_I8, b.data(), kTexB, kTexB, texB.data(), u32(texB.size()));
    }
    // Sets its state anew each frame and puts the flat state back at the end, so that it can be
    // mixed with Ours::Draw in any order. That state setting is part of the timed frame.
    void Draw() {
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXCopyDisp(nullptr, GX_TRUE); // clear
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxDesc(GXAttr(GX_VA_TEX0 + 1), GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT1, GXAttr(GX_VA_TEX0 + 1), GX_TEX_ST, GX_F32, 0);
        GXTexObj a, b;
        GXInitTexObj(&a, texA.data(), kTexA, kTexA, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXInitTexObj(&b, texB.data(), kTexB, kTexB, GX_TF_I8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXLoadTexObj(&a, GX_TEXMAP0);
        GXLoadTexObj(&b, GX_TEXMAP1);
        GXSetNumTexGens(2);
        // The identity matrix passes the coordinates through as stored in the list.
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + 1), GX_IDENTITY);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        // Texture times vertex colour. A's alpha is 255, so the vertex alpha comes through.
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
        GXSetTevKColor(GX_KCOLOR0, GXColor{255, 160, 32, 255});
        GXSetTevKColorSel(GX_TEVSTAGE1, 0x0C);
        // The stage computes d + (1 - c) * a + c * b, here a mix from the previous colour to the
        // constant by texture B. With previous red 100, constant 255 and texel 64: 100 * 0.75 +
        // 255 * 0.25, about 139.
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
        // Only the d input is used, so the first stage's alpha goes on to the blender unchanged.
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXCallDisplayList(list.data(), u32(list.size()));
        // Back to the flat scene's state.
        GXSetNumTexGens(0);
        // Ours::Draw does not set stages, coordinates or attributes itself; left as they were, its
        // list would be read with the wrong vertex layout.
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    }
};

// Has no context of its own: an Llvmpipe must be current when it is constructed and when it draws.
// Depth testing and the matrices come from there.
struct LlvmpipeTextured {
    std::vector<f32> pos, tc0, tc1;
    std::vector<u8> col;
    GLuint tex[2] = {0, 0};

    LlvmpipeTextured() {
        for (const TVtx& p : TexturedScene()) {
            pos.insert(pos.end(), {p.x, p.y, 1.0f - 2.0f * p.d});
            col.insert(col.end(), {p.r, p.g, p.b, p.a});
            tc0.insert(tc0.end(), {p.s0, p.t0});
            tc1.insert(tc1.end(), {p.s1, p.t1});
        }
        std::vector<u8> a(kTexA * kTexA * 4), b(kTexB * kTexB);
        for (u32 y = 0; y < kTexA; y++)
            for (u32 x = 0; x < kTexA; x++) {
                u32 c = TexA(x, y);
                // GL reads bytes in R, G, B, A order, which is how a little-endian machine stores
                // the word from TexA.
                std::memcpy(&a[(y * kTexA + x) * 4], &c, 4);
            }
        for (u32 y = 0; y < kTexB; y++)
            for (u32 x = 0; x < kTexB; x++)
                b[y * kTexB + x] = TexB(x, y);
        glGenTextures(2, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexA, kTexA, 0, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        // Luminance is spread over red, green and blue. Its alpha of 1 plays no part, as the
        // second unit takes alpha from the first.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, kTexB, kTexB, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     b.data());
        for (GLuint t : tex) {
            glBindTexture(GL_TEXTURE_2D, t);
            // The default minifying filter needs mipmaps; without them the texture would count as
            // incomplete and not be applied.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
    }
    void Draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        // The same constant as GX_KCOLOR0 in OursTextured::Draw; the two must change together.
        const f32 k[4] = {1.0f, 160 / 255.0f, 32 / 255.0f, 1.0f};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, k);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // Computes source0 * source2 + source1 * (1 - source2), the same mix as our second
        // combiner stage.
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR); // the default is its alpha
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, pos.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
        // Coordinate arrays follow the client unit, which glActiveTexture does not change, so it
        // is selected separately.
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, tc0.data());
        glClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, tc1.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(pos.size() / 3));
        glFinish();
        // Back to the flat scene's state.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        // Unit 0 is left active on both the server and the client side, as the flat scene expects.
        glActiveTexture(GL_TEXTURE0);
        // Llvmpipe sets its array pointers once, in its constructor, so they must be put back or
        // its next Draw would read this scene's vertices.
        glVertexPointer(3, GL_FLOAT, 0, s_FlatPos);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_FlatCol);
    }
    // Borrowed from Llvmpipe by way of Pos and Col. The caller must set both before the first Draw
    // here, and that Llvmpipe must outlive the use.
    static const void* s_FlatPos;
    static const void* s_FlatCol;
};
const void* LlvmpipeTextured::s_FlatPos = nullptr;
const void* LlvmpipeTextured::s_FlatCol = nullptr;

const std::vector<Vtx>& Scene() {
    static std::vector<Vtx> s = MakeScene();
    return s;
}

// Pixels of two RGB images that differ, and by more than `tolerance` levels.
void CompareImages(const std::vector<u8>& a, const std::vector<u8>& b, int tolerance, u64* differ, u64* bad,
                   int* maxDiff) {
    *differ = *bad = 0, *maxDiff = 0;
    // Both images must be the same size, since a's length also bounds the reads from b.
    for (size_t i = 0; i < a.size(); i += 3) {
        // A pixel's difference is that of its worst channel: (10, 20, 30) against (12, 20, 27)
        // gives 3, which is bad at tolerance 2 but not at 3.
        int d = 0;
        for (int k = 0; k < 3; k++)
            d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
        if (d > 0) (*differ)++;
        if (d > tolerance) (*bad)++;
        *maxDiff = std::max(*maxDiff, d);
    }
}

// With GX_BENCH_DUMP=DIR, PPM images of both renderers' frame, to look at
// or to compare between builds.
void DumpImages(const char* scene, const std::vector<u8>& ours, const std::vector<u8>& mesa) {
    const char* dir = std::getenv("GX_BENCH_DUMP");
    if (!dir) return;
    for (int k = 0; k < 2; k++) {
        std::string path = std::string(dir) + "/" + scene + (k ? "_llvmpipe.ppm" : "_ours.ppm");
        // The directory must already exist; a file that cannot be opened is skipped and the run
        // goes on.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6\n%u %u\n255\n", kW, kH);
            std::fwrite((k ? mesa : ours).data(), 1, ours.size(), f);
            std::fclose(f);
        }
    }
}

// This thread's CPU time in seconds: llvmpipe draws on the calling thread,
// and on a loaded machine the wall clock also counts waiting for a core.
f64 CpuSeconds() {
    timespec t{};
    // Counts the calling thread alone, so it is a full measure of llvmpipe only when that has no
    // worker threads.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

// What `uptime` calls the one-minute load: the figures' context.
f64 OneMinuteLoad() {
    double l = 0;
    return getloadavg(&l, 1) == 1 ? l : 0.0;
}

struct Figures {
    f64 median = 0, best = 0; // seconds a frame
};

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one sample. For 1,
// 2, 4, 9 the median is (2 + 4) / 2 = 3 and the best 1.
Figures Summarise(std::vector<f64> t) {
    std::sort(t.begin(), t.end());
    size_t n = t.size();
    return {n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2, t[0]};
}

// Frames of both sides in `rounds` rounds, one frame each a round, the side
// that goes first alternating.
template <typename A, typename B> void TimeRounds(A drawA, B drawB, u32 rounds, Figures* a, Figures* b) {
    std::vector<f64> ta, tb;
    for (u32 r = 0; r < rounds; r++)
        for (int k = 0; k < 2; k++) {
            // In even rounds A goes first and B second; in odd rounds the comparison flips and B
            // goes first.
            bool first = (k == 0) == (r % 2 == 0);
            f64 t0 = CpuSeconds();
            first ? drawA() : drawB();
            (first ? ta : tb).push_back(CpuSeconds() - t0);
        }
    *a = Summarise(ta), *b = Summarise(tb);
}

// Median wall seconds a frame: the child run's threaded figure, where the
// work is spread over llvmpipe's threads.
template <typename F> f64 MedianWall(F draw, int n) {
    // CPU time of the calling thread would miss the workers here, hence the steady wall clock.
    std::vector<f64> t;
    for (int i = 0; i < n; i++) {
        auto t0 = std::chrono::steady_clock::now();
        draw();
        t.push_back(std::chrono::duration<f64>(std::chrono::steady_clock::now() - t0).count());
    }
    return Summarise(t).median;
}

void PrintFigures(const char* scene, const Figures& ours, const Figures& mesa, f64 threaded) {
    std::printf("%s frame, median (best) CPU ms: ours %.2f (%.2f), llvmpipe 1 thread %.2f (%.2f); "
                "llvmpipe threaded %.2f ms median wall\n",
                scene, ours.median * 1e3, ours.best * 1e3, mesa.median * 1e3, mesa.best * 1e3,
                threaded * 1e3);
    // Above 1 means ours is faster: 10 ms against 4 ms prints 2.50x. A threaded time of 0 means
    // the child gave no figure, and the ratio is printed as 0.
    std::printf("%s ratio (llvmpipe 1 thread / ours): %.2fx median, %.2fx best; against threaded llvmpipe: "
                "%.2fx\n",
                scene, mesa.median / ours.median, mesa.best / ours.best,
                threaded > 0 ? threaded / ours.median : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    // Handled before the argument checks, which would refuse it as a number of rounds. GX is not
    // set up in this mode.
    if (argc > 1 && std::strcmp(argv[1], "--threaded-child") == 0) {
        Llvmpipe mesa(Scene());
        LlvmpipeTextured mesaTex;
        LlvmpipeTextured::s_FlatPos = mesa.Pos(), LlvmpipeTextured::s_FlatCol = mesa.Col();
        // One untimed draw of each scene, so that first-use work stays out of the medians.
        mesa.Draw();
        mesaTex.Draw();
        f64 flat = MedianWall([&] { mesa.Draw(); }, 15), tex = MedianWall([&] { mesaTex.Draw(); }, 15);
        // The two times in seconds must come first, as the parent scans for them; it does not read
        // the renderer name after them.
        std::printf("%.6f %.6f %s\n", flat, tex, Llvmpipe::Renderer().c_str());
        return 0;
    }
    u32 rounds = 41;
    if (argc > 2) {
        std::fprintf(stderr, "gx_bench: one argument at most, the number of rounds\n");
        return 1;
    }
    if (argc > 1) {
        char* end = nullptr;
        unsigned long n = std::strtoul(argv[1], &end, 10);
        // strtoul accepts a minus sign and wraps the value, so that is refused by hand. *end
        // catches trailing text such as "12x", and an empty argument parses as 0 and fails the
        // range.
        if (*argv[1] == '-' || *end || n < 1 || n > 10000) {
            std::fprintf(stderr, "gx_bench: \"%s\" is not a number of rounds, 1..10000\n", argv[1]);
            return 1;
        }
        rounds = u32(n);
    }
    // llvmpipe reads its thread count when the first context is made.
    setenv("LP_NUM_THREADS", "0", 1);
    Ours ours(Scene());
    Llvmpipe mesa(Scene());
    std::string renderer = Llvmpipe::Renderer();
    // Mesa can run with other rasterisers, against which the ratio would mean something else.
    if (renderer.find("llvmpipe") == std::string::npos) {
        std::fprintf(stderr, "gx_bench: renderer is \"%s\", not llvmpipe\n", renderer.c_str());
        return 1;
    }
    // Fair before fast: the two images must agree.
    ours.Draw();
    mesa.Draw();
    std::vector<u8> a, b;
    ours.Read(a);
    mesa.Read(b);
    u64 differ, bad;
    int maxDiff;
    CompareImages(a, b, 2, &differ, &bad, &maxDiff);
    f64 badShare = f64(bad) / f64(kW * kH);
    DumpImages("flat", a, b);
    std::printf("renderer: %s\nimages: %llu of %u pixels differ, %llu (%.3f%%) by more than 2 levels\n",
                renderer.c_str(), (unsigned long long)differ, kW * kH, (unsigned long long)bad,
                badShare * 100);
    // 0.5% of 277,248 pixels is 1386.24, so 1,386 bad pixels still pass and 1,387 fail.
    if (badShare > 0.005) {
        std::fprintf(stderr, "gx_bench: images disagree\n");
        return 1;
    }
    // The textured scene: the same check, with two bilinear lookups and two
    // combines between them, a little more room (3 levels).
    OursTextured oursTex;
    LlvmpipeTextured mesaTex;
    // Must come before the first mesaTex.Draw, which ends by restoring these pointers.
    LlvmpipeTextured::s_FlatPos = mesa.Pos(), LlvmpipeTextured::s_FlatCol = mesa.Col();
    oursTex.Draw();
    mesaTex.Draw();
    // Both scenes of a side draw into the same frame buffer, so the flat objects' Read serves here
    // as well.
    ours.Read(a);
    mesa.Read(b);
    DumpImages("textured", a, b);
    u64 tDiffer, tBad;
    int tMax;
    CompareImages(a, b, 3, &tDiffer, &tBad, &tMax);
    f64 tBadShare = f64(tBad) / f64(kW * kH);
    std::printf(
        "textured images: %llu of %u pixels differ (at most %d levels), %llu (%.3f%%) by more than 3\n",
        (unsigned long long)tDiffer, kW * kH, tMax, (unsigned long long)tBad, tBadShare * 100);
    if (tBadShare > 0.005) {
        std::fprintf(stderr, "gx_bench: textured images disagree\n");
        return 1;
    }
    const f64 loadBefore = OneMinuteLoad();
    // The compare draws warmed both sides' caches and textures.
    Figures flatOurs, flatMesa, texOurs, texMesa;
    TimeRounds([&] { ours.Draw(); }, [&] { mesa.Draw(); }, rounds, &flatOurs, &flatMesa);
    TimeRounds([&] { oursTex.Draw(); }, [&] { mesaTex.Draw(); }, rounds, &texOurs, &texMesa);
    // The child inherits the environment, so the setting must go for llvmpipe to use its threads
    // there. Our own context was made earlier and keeps its count.
    unsetenv("LP_NUM_THREADS");
    std::string cmd = std::string("\"") + argv[0] + "\" --threaded-child";
    f64 tThreaded = 0, tThreadedTex = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // Both figures or neither: if the child fails or prints something else, both are 0 and the
        // report still comes out.
        if (std::fscanf(p, "%lf %lf", &tThreaded, &tThreadedTex) != 2) tThreaded = tThreadedTex = 0;
        pclose(p);
    }
    std::printf("%u rounds a scene; load (1-minute average) %.2f before, %.2f after\n", rounds, loadBefore,
                OneMinuteLoad());
    PrintFigures("flat", flatOurs, flatMesa, tThreaded);
    PrintFigures("textured", texOurs, texMesa, tThreadedTex);
    return 0;
}
