// The one-viewport post pass of a race frame on the host graphics processor
// against Mesa's llvmpipe (OSMesa) doing the same copies and quads through
// OpenGL. The frame is the race's fly-through golden (tests/racerender):
// road course 6 as the race draws it. Each round draws the radial blur's
// first step (the held half-size frame stretched five times into the top
// left quarter, copied back as RGB565 and cleared), puts the race frame back
// (the viewports' work, untimed on both sides), then the post pass: the edge
// blur over a full-size copy, bloom over a half-size intensity copy with the
// 7-tap vertical filter, the blur's second step and the half-size RGB565
// copy of the finished frame. The blur runs at full strength. Both pictures
// are compared after two rounds, before timing (at most 1% of pixels more
// than 3 levels apart in a channel); the ratio is llvmpipe's CPU time on
// the calling thread (LP_NUM_THREADS=0) over ours.
//
// The particle pass is a fixed scene with every pool of one player full
// (712 systems of 50 kinds, 70 particles each), drawn over the same frame
// as the game's particle pass draws it: per system one list of camera-facing
// quads already in view space, a 64 x 64 RGB5A3 sheet of four frames (one
// of eight, bilinear, clamped) times the particle's colour, the kind's blend
// (alpha, additive by alpha, or one and inverse source colour), depth
// compared and not written. llvmpipe draws the same quads from the same
// arrays, sent again every round, with the same decoded texels.
#include "Mem.h"
#include "effects/bloom.h"
#include "effects/motionblur.h"
#include "gx.h"
#include "render/framebuffer.h"
#include "render/llmotblur.h"
#include "render/postfx.h"
#include "terflib.h"
#include "texel.h"

// Must come before the GL headers: without it glext.h leaves out the prototypes of glCreateShader,
// glUniform1f and the other newer calls used below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <png.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef POSTFX_FRAME_PNG
// A relative name, so it is looked up in the working directory; a build can define another path,
// and the first command-line argument overrides both.
#define POSTFX_FRAME_PNG "track6_flythrough.png"
#endif

namespace {

// The half sizes must stay exact halves, since the reduction averages 2 x 2 pixels. The kReduce
// shader repeats 608, 456 and 455 as literals, which have to change together with these.
constexpr u32 kW = 608, kH = 456, kHW = 304, kHH = 228;
constexpr u32 kRounds = 40, kParticleRounds = 10;
// The limit is inclusive: a channel 3 levels off still passes, 4 counts the pixel as off.
constexpr int kTolerance = 3;
// A share of the 277248 pixels of a picture: 2772 pixels off still pass, 2773 fail.
constexpr double kMaxOff = 0.01;

// ---------------------------------------------------------------- the particle scene

constexpr u32 kSystems = 712, kPerSystem = 70, kKinds = 50, kSheets = 8, kSheet = 64;
// Both sides build their projection from these three, and MakeScene places the systems by the same
// field of view, so a change moves scene and cameras together.
constexpr f32 kNear = 1.0f, kFar = 2000.0f, kFovY = 60.0f;
// MakeScene casts kind % 3 to this type, so the values must stay 0, 1 and 2. Both Particles
// methods treat whatever is not one of the first two as the inverse source colour blend.
enum Blend : u8 { kAlpha, kAddAlpha, kInvSrcColor };

// The vertex arrays are flat and hold no counts: system i starts at vertex i * 4 * kPerSystem, and
// both sides walk them without a bounds check. MakeScene therefore has to append exactly 280
// vertices for each entry of systems.
struct Scene {
    struct System {
        u32 sheet;
        Blend blend;
    };
    std::vector<System> systems;
    // Four vertices a particle, systems one after another.
    std::vector<f32> pos, uv;              // xyz, st
    std::vector<u8> color;                 // rgba
    // The GX texture objects are set up with pointers to these bytes, so the scene has to stay
    // alive and unchanged while Ours draws from it.
    std::vector<std::vector<u8>> sheets;   // RGB5A3 tiles
    // Decoded from the encoded tiles rather than kept from the source pixels, so llvmpipe sees the
    // same RGB5A3 rounding as the host.
    std::vector<std::vector<u32>> decoded; // the same, RGBA rows
};

// A linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat with
// short periods; 24 bits are returned.
u32 Rand(u32* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}
// Uses 16 random bits, so there are 65536 possible values and both ends can occur: 0 gives lo,
// 65535 gives hi.
f32 Uniform(u32* state, f32 lo, f32 hi) {
    return lo + (hi - lo) * f32(Rand(state) & 0xFFFF) / 65535.0f;
}

// Soft round blobs, one per frame of a 2 x 2 sheet, alpha falling to 0 at
// the rim; each sheet its own tint.
Scene MakeScene() {
    Scene sc;
    // The fixed seed gives the same scene on each run. Adding, removing or reordering a Rand call
    // changes everything generated after it.
    u32 rng = 12345;
    for (u32 k = 0; k < kSheets; k++) {
        std::vector<u32> px(kSheet * kSheet);
        const u32 tint[3] = {160 + Rand(&rng) % 96, 160 + Rand(&rng) % 96, 160 + Rand(&rng) % 96};
        for (u32 y = 0; y < kSheet; y++)
            for (u32 x = 0; x < kSheet; x++) {
                // The 32 x 32 cell the pixel lies in, counted along the rows: x = 40, y = 10 is
                // frame 1.
                const u32 frame = (y / 32) * 2 + x / 32;
                // The pixel centre's distance from the cell centre in half cells: column 0 gives
                // -15.5 / 16 = -0.97.
                const f32 dx = (f32(x % 32) + 0.5f - 16.0f) / 16.0f,
                          dy = (f32(y % 32) + 0.5f - 16.0f) / 16.0f;
                // Later frames have smaller blobs: frame 3 scales the radius by 1.3, so its alpha
                // reaches 0 at about 0.77 of the half cell.
                const f32 r = std::sqrt(dx * dx + dy * dy) * (1.0f + 0.1f * f32(frame));
                // The corners of a cell lie further out than 1, where 1 - r is negative. Without
                // the clamp the square below would make them opaque again.
                const f32 a = std::clamp(1.0f - r, 0.0f, 1.0f);
                const u32 alpha = u32(255.0f * a * a);
                // 303 is 48 + 255, so full alpha keeps the whole tint and alpha 0 still keeps
                // about a sixth of it: a tint of 200 falls to 31, not to black. Additive and
                // filtered edges thus keep their hue.
                px[y * kSheet + x] = TexelPack(tint[0] * (48 + alpha) / 303, tint[1] * (48 + alpha) / 303,
                                               tint[2] * (48 + alpha) / 303, alpha);
            }
        std::vector<u8> bytes(TexelLevelSize(TEXEL_RGB5A3, kSheet, kSheet));
        TexelEncode(TEXEL_RGB5A3, px.data(), kSheet, kSheet, bytes.data(), u32(bytes.size()));
        std::vector<u32> dec(kSheet * kSheet);
        TexelDecode(TEXEL_RGB5A3, bytes.data(), u32(bytes.size()), kSheet, kSheet, dec.data());
        sc.sheets.push_back(std::move(bytes));
        sc.decoded.push_back(std::move(dec));
    }
    // The half height of the view at distance 1, about 0.577 for 60 degrees; times the aspect of
    // 4/3 it is the half width.
    const f32 tanHalf = std::tan(kFovY * 0.5f * 3.14159265f / 180.0f), aspect = f32(kW) / f32(kH);
    for (u32 i = 0; i < kSystems; i++) {
        const u32 kind = i % kKinds;
        // Sheet and blend both follow from the kind: system 57 is kind 7, so sheet 7 and additive.
        // Neighbouring systems differ in both, so each one costs a texture and a blend change.
        sc.systems.push_back({kind % kSheets, Blend(kind % 3)});
        // The camera looks down negative z. Particles spread up to 3 around this depth, so the
        // nearest lies at -12, well beyond the near plane at -1.
        const f32 z = -Uniform(&rng, 15.0f, 150.0f);
        // Scaled by the width of the view at this depth, so a centre stays within 90% of the half
        // screen however far away it is: at z = -100 the half width is about 77 and cx stays
        // within 69.
        const f32 cx = Uniform(&rng, -0.9f, 0.9f) * tanHalf * aspect * -z;
        const f32 cy = Uniform(&rng, -0.9f, 0.6f) * tanHalf * -z;
        const u8 base[3] = {u8(128 + Rand(&rng) % 128), u8(128 + Rand(&rng) % 128),
                            u8(128 + Rand(&rng) % 128)};
        for (u32 p = 0; p < kPerSystem; p++) {
            const f32 px = cx + Uniform(&rng, -3.0f, 3.0f), py = cy + Uniform(&rng, -2.0f, 2.0f),
                      pz = z + Uniform(&rng, -3.0f, 3.0f);
            const f32 size = Uniform(&rng, 0.15f, 0.6f), roll = Uniform(&rng, 0.0f, 6.2831853f);
            // Rotation and size folded into one pair. The corners run from -1 to 1, so size is
            // half the edge of the quad.
            const f32 c = std::cos(roll) * size, sn = std::sin(roll) * size;
            const f32 corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            const u32 frame = Rand(&rng) % 4;
            // Top left of the frame's cell in texture coordinates: frame 3 gives 0.5, 0.5.
            const f32 u0 = 0.5f * f32(frame % 2), v0 = 0.5f * f32(frame / 2);
            // In the order of corner, with t running down the sheet: the two lower corners take
            // the larger v, which keeps the blob upright before the roll.
            const f32 st[4][2] = {{u0, v0 + 0.5f}, {u0 + 0.5f, v0 + 0.5f}, {u0 + 0.5f, v0}, {u0, v0}};
            const u8 alpha = u8(96 + Rand(&rng) % 160);
            // The three arrays grow in step, one entry per vertex. Both sides index them by the
            // same vertex number, so a vertex must not be added to one alone.
            for (u32 k = 0; k < 4; k++) {
                sc.pos.insert(sc.pos.end(), {px + c * corner[k][0] - sn * corner[k][1],
                                             py + sn * corner[k][0] + c * corner[k][1], pz});
                sc.uv.insert(sc.uv.end(), {st[k][0], st[k][1]});
                sc.color.insert(sc.color.end(), {base[0], base[1], base[2], alpha});
            }
        }
    }
    return sc;
}

// The frame as r | g << 8 | b << 16 | 0xFF << 24, rows top to bottom.
bool LoadFrame(const char* path, std::vector<u32>* out) {
    // The zeroed struct with its version set is what libpng's simplified reader requires before
    // the first call.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    // Asks for 8-bit RGBA whatever the file holds, and has to be set before the pixels are read.
    img.format = PNG_FORMAT_RGBA;
    if (img.width != kW || img.height != kH) {
        // Giving up between begin and finish leaves the reader's state allocated, so it is freed
        // by hand here; png_image_finish_read cleans up after itself.
        png_image_free(&img);
        return false;
    }
    std::vector<u8> rgba(size_t(kW) * kH * 4);
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
    // The file's alpha is replaced by 255, so a transparent source pixel cannot affect either side
    // or the comparison.
    out->resize(size_t(kW) * kH);
    for (size_t i = 0; i < out->size(); i++)
        (*out)[i] = u32(rgba[4 * i]) | u32(rgba[4 * i + 1]) << 8 | u32(rgba[4 * i + 2]) << 16 | 0xFF000000u;
    return true;
}

// ---------------------------------------------------------------- ours

struct Ours {
    // Handed to GXInit as the command FIFO, so it is a member that lives as long as the object and
    // must not be resized.
    std::vector<u8> fifo = std::vector<u8>(1 << 18);
    // A reference, not a copy: the caller's frame has to outlive this object, as the one in main
    // does.
    const std::vector<u32>& frame;

    // Heaps first, then GXInit before the other GX calls, then the game's buffers. The blur and
    // bloom settings are globals that the Llvmpipe struct reads when it draws, so both sides work
    // from the same values.
    explicit Ours(const std::vector<u32>& f) : frame(f) {
        if (!terf::HostHeaps()) {
            std::fprintf(stderr, "posteffects_bench: no heaps\n");
            std::exit(1);
        }
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        // What a copy that clears leaves behind: black, and depth at the far plane. The GL side
        // clears to the same black.
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        GXHostSetDrawPixels(true);
        LLFrameBufferInit();
        LLBloomBufferInit();
        // The first round stretches this held picture before anything has been copied into it.
        // Starting from black, as texBlur does, makes the two sides agree from round one.
        std::memset(Render_MotionBlurBuffer, 0, GXGetTexBufferSize(kHW, kHH, GX_TF_RGB565, GX_FALSE, 0));
        Render_MotionBlurEnable = 1;
        Render_BloomEnable = 1;
        LLMotionBlurSetStrength(1.0f);
    }
    ~Ours() {
        LLBloomBufferShutdown();
        LLFrameBufferShutdown();
    }
    void PutFrame() {
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                // Red is in the low byte; each cast to u8 keeps just the lowest eight bits after
                // the shift.
                const u32 c = frame[size_t(y) * kW + x];
                GXHostPokeColor(x, y, GXColor{u8(c), u8(c >> 8), u8(c >> 16), 255});
            }
    }
    void FirstStep() {
        // Set back to 0 before each call, so that each round starts with the same count.
        Render_MotionBlurPauseFrames = 0;
        LLMotionBlurRadialBlur();
    }
    // GXDrawDone waits for the drawing to finish, which keeps its cost inside the caller's timed
    // span.
    void PostPass() {
        LLBloomBufferRender(1);
        GXDrawDone();
    }
    // The post pass's steps one by one, as LLBloomBufferRender runs them.
    void EdgeBlur() {
        // Of the three separate steps only this one calls the screen setup, so Bloom and
        // SecondStep have to follow it in the same round, as TimeSteps runs them.
        _PostFXScreenSetup(f32(kW), f32(kH));
        _RenderEdgeBlurInternal();
        GXDrawDone();
    }
    void Bloom() {
        _RenderBloomInternal(1);
        GXDrawDone();
    }
    void SecondStep() {
        _LLMotionBlurSecondStep();
        // The copy filter is GX state that stays set. Turning it off here keeps it out of later
        // copies, such as the next round's first step.
        GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
        GXDrawDone();
    }
    // The frame with its depth at the far plane, for the particle pass.
    void PutParticleFrame() {
        // Depth is set to the largest 24-bit value, so the less-or-equal test passes for the
        // particles while its cost is still paid.
        PutFrame();
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                GXHostPokeZ(x, y, 0xFFFFFF);
    }
    // Filled on the first call of Particles and then reused, so later calls draw with the first
    // scene's textures even if given another scene.
    std::vector<GXTexObj> sheets;
    void Particles(const Scene& sc) {
        if (sheets.empty()) {
            sheets.resize(kSheets);
            for (u32 k = 0; k < kSheets; k++) {
                GXInitTexObj(&sheets[k], const_cast<u8*>(sc.sheets[k].data()), kSheet, kSheet, GX_TF_RGB5A3,
                             GX_CLAMP, GX_CLAMP, GX_FALSE);
                GXInitTexObjLOD(&sheets[k], GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE,
                                GX_ANISO_1);
            }
        }
        GXSetViewport(0.0f, 0.0f, f32(kW), f32(kH), 0.0f, 1.0f);
        GXSetScissor(0, 0, kW, kH);
        const f32 cot = 1.0f / std::tan(kFovY * 0.5f * 3.14159265f / 180.0f), aspect = f32(kW) / f32(kH);
        // GX clips depth to -w..0, unlike OpenGL's -w..w, so this is not the matrix glFrustum
        // makes. At z = -1 it gives depth -1 with w = 1, and at z = -2000 it gives 0.
        Mtx44 p = {};
        p[0][0] = cot / aspect;
        p[1][1] = cot;
        p[2][2] = -kNear / (kFar - kNear);
        p[2][3] = -kFar * kNear / (kFar - kNear);
        p[3][2] = -1.0f;
        GXSetProjection(p, GX_PERSPECTIVE);
        // Identity, because the particle positions are already in view space.
        const Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(id, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        GXSetClipMode(GX_CLIP_ENABLE);
        GXSetCullMode(GX_CULL_NONE);
        GXSetColorUpdate(GX_TRUE);
        // Passes every pixel, so fully transparent ones are blended too, as on the GL side, which
        // has no alpha test on.
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumIndStages(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        // Tested but not written, so overlapping particles blend instead of hiding one another.
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
        // Attributes left on by an earlier pass would change the layout of each vertex, so the
        // list is emptied before the three used here are added.
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        // These run on through all systems without a reset; each system has to use up exactly its
        // 4 * kPerSystem vertices or the following ones are drawn from the wrong data.
        const f32* pos = sc.pos.data();
        const f32* uv = sc.uv.data();
        const u8* col = sc.color.data();
        for (const Scene::System& sys : sc.systems) {
            GXLoadTexObj(&sheets[sys.sheet], GX_TEXMAP0);
            // The last case adds the source and dims the target by the source colour, so it
            // saturates softly: 100 over 200 gives 100 + 200 * 155 / 255, about 222, where plain
            // adding would reach 300 and clip.
            if (sys.blend == kAlpha)
                GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
            else if (sys.blend == kAddAlpha)
                GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_NOOP);
            else
                GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCCLR, GX_LO_NOOP);
            // The count announced here must equal the vertices sent before GXEnd, 280 a system.
            GXBegin(GX_QUADS, GX_VTXFMT0, u16(4 * kPerSystem));
            for (u32 v = 0; v < 4 * kPerSystem; v++, pos += 3, uv += 2, col += 4) {
                GXPosition3f32(pos[0], pos[1], pos[2]);
                GXColor4u8(col[0], col[1], col[2], col[3]);
                GXTexCoord2f32(uv[0], uv[1]);
            }
            GXEnd();
        }
        // Depth writes and plain overwriting are put back because main times the post pass again
        // after particles have been drawn.
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        GXDrawDone();
    }
    // Returns the same packing and row order as LoadFrame, alpha set to 255, so the result
    // compares directly with Llvmpipe::Read.
    std::vector<u32> Read() {
        std::vector<u32> px(size_t(kW) * kH);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c{};
                GXHostPeekColor(x, y, &c);
                px[size_t(y) * kW + x] = u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | 0xFF000000u;
            }
        return px;
    }
};

// ---------------------------------------------------------------- llvmpipe

const char* kVertex = R"(#version 120
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
})";

// Every texture here is filled bottom row first (copies, passes into a
// texture), so the screen's v runs the other way: t = 1 - v.
const char* kStretch = R"(#version 120
uniform sampler2D tex;
uniform float strength;
void main() {
    vec2 c = gl_TexCoord[0].st;
    gl_FragColor = vec4(texture2D(tex, vec2(c.s, 1.0 - c.t)).rgb, gl_Color.a * strength);
})";

// (T1 - T0 - bias) / 2 where the neighbour T1 is brighter, added.
const char* kEdge = R"(#version 120
uniform sampler2D tex;
uniform float bias;
void main() {
    vec2 c0 = gl_TexCoord[0].st, c1 = gl_TexCoord[1].st;
    vec3 t0 = texture2D(tex, vec2(c0.s, 1.0 - c0.t)).rgb, t1 = texture2D(tex, vec2(c1.s, 1.0 - c1.t)).rgb;
    gl_FragColor = vec4(clamp(t1 * 0.5 - (t0 * 0.5 + bias * 0.5), 0.0, 1.0), 0.0);
})";

// The intensity above the bias, halved for the two quads of one viewport.
const char* kBloom = R"(#version 120
uniform sampler2D tex;
uniform float bias, scale, half_;
void main() {
    vec2 c = gl_TexCoord[0].st;
    float t = texture2D(tex, vec2(c.s, 1.0 - c.t)).r;
    gl_FragColor = vec4(vec3(clamp((t * scale - bias) * half_, 0.0, 1.0)), 0.0);
})";

// The copies into the half-size textures, drawn into the target: each
// pixel the rounded average of its 2 x 2 source pixels (or one pixel, for
// the quarter copy), each first filtered over the rows above and below
// (weights in 64ths, rows clamped) when asked; then the intensity for the
// bloom copy, or the nearest RGB565 value, as the host copy rounds.
const char* kReduce = R"(#version 120
uniform sampler2D src;
uniform vec3 taps; // above, row, below
uniform float intensity, quant565, step_;
uniform vec2 offset;
vec3 At(float x, float y) {
    return texture2D(src, vec2((x + 0.5) / 608.0, (clamp(y, 0.0, 455.0) + 0.5) / 456.0)).rgb;
}
vec3 Filtered(float x, float y) {
    return At(x, y + 1.0) * taps.x + At(x, y) * taps.y + At(x, y - 1.0) * taps.z;
}
void main() {
    float x = floor(gl_FragCoord.x) * step_ + offset.x, y = floor(gl_FragCoord.y) * step_ + offset.y;
    vec3 c = Filtered(x, y);
    if (step_ > 1.5) c = (c + Filtered(x + 1.0, y) + Filtered(x, y + 1.0) + Filtered(x + 1.0, y + 1.0)) * 0.25;
    if (intensity > 0.5) c = vec3(dot(c, vec3(77.0, 150.0, 29.0) / 256.0));
    if (quant565 > 0.5) c = floor(c * vec3(31.0, 63.0, 31.0) + 0.5) / vec3(31.0, 63.0, 31.0);
    gl_FragColor = vec4(c, 1.0);
})";

// A particle: texel times colour as the combiner multiplies (8-bit values,
// the weight 255 counting as 256, rounded).
const char* kParticle = R"(#version 120
uniform sampler2D tex;
void main() {
    vec4 t = floor(texture2D(tex, gl_TexCoord[0].st) * 255.0 + 0.5);
    vec4 c = floor(gl_Color * 255.0 + 0.5);
    vec4 w = c + step(254.5, c);
    gl_FragColor = floor((t * w + 128.0) / 256.0) / 255.0;
})";

// Links the given fragment shader with the shared kVertex. A failed compile or link ends the
// program, so callers need not check the name they get.
GLuint Program(const char* fs) {
    auto compile = [](GLenum type, const char* src) {
        GLuint sh = glCreateShader(type);
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        GLint ok = 0;
        glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024];
            glGetShaderInfoLog(sh, sizeof log, nullptr, log);
            std::fprintf(stderr, "posteffects_bench: shader: %s\n", log);
            std::exit(1);
        }
        return sh;
    };
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "posteffects_bench: a program did not link\n");
        std::exit(1);
    }
    return p;
}

// Storage without contents: the caller has to fill it or draw into it before sampling. The new
// texture is left bound, which Llvmpipe::Particles relies on when it uploads right afterwards.
GLuint Texture(GLint internal, GLenum format, GLenum type, u32 w, u32 h, GLint filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(w), GLsizei(h), 0, format, type, nullptr);
    // The default minifying filter uses mipmaps, and with just level 0 defined the texture would
    // be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Offers the same drawing, stepping and reading methods as Ours, which is what lets the timing
// templates take either. OpenGL counts window rows from the bottom, so the code here turns y over
// wherever it names a viewport, a scissor box or a row.
struct Llvmpipe {
    OSMesaContext ctx = nullptr;
    // OSMesa draws straight into this memory, so it must not be resized while the context is
    // current.
    std::vector<u8> buf = std::vector<u8>(size_t(kW) * kH * 4);
    std::vector<u32> flipped; // the frame bottom row first, for glDrawPixels
    GLuint stretch = 0, edge = 0, bloom = 0, reduce = 0, particle = 0;
    GLuint texFrame = 0, texScratch = 0, texBlur = 0, texBloom = 0, fboBlur = 0, fboBloom = 0;

    explicit Llvmpipe(const std::vector<u32>& frame) {
        ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!ctx || !OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, kW, kH)) {
            std::fprintf(stderr, "posteffects_bench: no OSMesa context\n");
            std::exit(1);
        }
        // Stores the top row first in buf, so Read needs no flip. GL's own window coordinates
        // still start at the bottom.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        // Row y of the copy is row 455 - y of the frame, so the last frame row comes first, as
        // glDrawPixels expects.
        for (u32 y = 0; y < kH; y++)
            flipped.insert(flipped.end(), frame.begin() + s64(kH - 1 - y) * kW,
                           frame.begin() + s64(kH - y) * kW);
        stretch = Program(kStretch), edge = Program(kEdge), bloom = Program(kBloom),
        reduce = Program(kReduce), particle = Program(kParticle);
        // The full-size copies are sampled at whole pixels, so nearest is exact. The half-size
        // ones are stretched over the screen and need bilinear filtering.
        texFrame = Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kW, kH, GL_NEAREST);
        texScratch = Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kW, kH, GL_NEAREST);
        texBlur = Texture(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kHW, kHH, GL_LINEAR);
        texBloom = Texture(GL_R8, GL_RED, GL_UNSIGNED_BYTE, kHW, kHH, GL_LINEAR);
        std::vector<u16> zero(size_t(kHW) * kHH, 0);
        glBindTexture(GL_TEXTURE_2D, texBlur);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kHW, kHH, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, zero.data());
        for (auto [fbo, tex] : {std::pair{&fboBlur, texBlur}, std::pair{&fboBloom, texBloom}}) {
            glGenFramebuffers(1, fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            // Drawing into RGB565 or a one-channel texture is not a given for every driver, so it
            // is checked here instead of ending in black pictures later.
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                std::fprintf(stderr, "posteffects_bench: a half-size target is not renderable\n");
                std::exit(1);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_DEPTH_TEST);
        // Dithering is on by default in OpenGL and would disturb the values kReduce has already
        // rounded to RGB565.
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    ~Llvmpipe() { OSMesaDestroyContext(ctx); }
    static std::string Renderer() { return reinterpret_cast<const char*>(glGetString(GL_RENDERER)); }

    // The screen of w x h, y down, in the window's top-left corner.
    static void Screen(f32 w, f32 h) {
        // For the 304 x 228 screen the viewport starts at row 228, the upper half of the window.
        // The ortho call then puts y = 0 at the top, so meshes use the game's coordinates.
        glViewport(0, GLint(kH - h), GLsizei(w), GLsizei(h));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
    }
    void PutFrame() {
        // glDrawPixels goes through the current program, blending and scissor, so all three are
        // switched off first; the window position bypasses the matrices.
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glWindowPos2i(0, 0);
        glDrawPixels(kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        glFinish(); // the untimed put drawn here, not in the timed pass after it
    }
    // Colour and texture coordinate must come before glVertex2f, which emits the vertex. Just the
    // alpha matters: kStretch takes its colour from the texture.
    static void V(f32 x, f32 y, f32 u, f32 v, u8 a) {
        glColor4ub(255, 255, 255, a);
        glTexCoord2f(u, v);
        glVertex2f(x, y);
    }
    // The same fan and four strips the game's stretch mesh draws.
    static void StretchMesh(u8 centre, u8 vert, u8 horiz, f32 w, f32 h, f32 H, f32 Vs) {
        // H and Vs cut a margin off the sampled picture, which enlarges it. The inner points lie
        // halfway between edge and centre: with H = 0.02 the left edge samples 0.02 and the inner
        // left 0.26. The mapping is therefore even across the mesh, and its triangles serve to
        // vary the alpha.
        const f32 uL = H, uR = 1.0f - H, vT = Vs, vB = 1.0f - Vs;
        const f32 iuL = 0.25f + 0.5f * H, iuR = 0.75f - 0.5f * H, ivT = 0.25f + 0.5f * Vs,
                  ivB = 0.75f - 0.5f * Vs;
        auto A = [&] { V(0.25f * w, 0.75f * h, iuL, ivB, centre); };
        auto B = [&] { V(0.25f * w, 0.25f * h, iuL, ivT, vert); };
        auto C = [&] { V(0.75f * w, 0.25f * h, iuR, ivT, vert); };
        auto D = [&] { V(0.75f * w, 0.75f * h, iuR, ivB, centre); };
        glBegin(GL_TRIANGLE_FAN);
        // Alpha 0 at the centre, so the blend fades in towards the edges of the screen. The first
        // corner is repeated at the end to close the fan.
        V(0.5f * w, 0.5f * h, 0.5f, 0.5f, 0);
        A(), B(), C(), D(), A();
        glEnd();
        glBegin(GL_TRIANGLE_STRIP);
        // The four strips go round the inner rectangle: left, top, right, bottom. Each starts at
        // the screen corner where the one before ended, so they cover the border without gaps or
        // double blending.
        V(0, h, uL, vB, horiz), A(), V(0, 0.5f * h, uL, 0.5f, horiz), B(), V(0, 0, uL, vT, vert);
        glEnd();
        glBegin(GL_TRIANGLE_STRIP);
        V(0, 0, uL, vT, vert), B(), V(0.5f * w, 0, 0.5f, vT, vert), C(), V(w, 0, uR, vT, vert);
        glEnd();
        glBegin(GL_TRIANGLE_STRIP);
        V(w, 0, uR, vT, vert), C(), V(w, 0.5f * h, uR, 0.5f, horiz), D(), V(w, h, uR, vB, horiz);
        glEnd();
        glBegin(GL_TRIANGLE_STRIP);
        V(w, h, uR, vB, horiz), D(), V(0.5f * w, h, 0.5f, vB, horiz), A(), V(0, h, uL, vB, horiz);
        glEnd();
    }
    // Corners come in strip order: top left, top right, bottom left, bottom right. d1, when given,
    // shifts the second texture coordinate, so the shader can compare a pixel with its neighbour.
    static void Quad(const f32 pos[4][2], const f32 t0[4][2], const f32* d1 = nullptr) {
        glBegin(GL_TRIANGLE_STRIP);
        for (u32 i = 0; i < 4; i++) {
            glMultiTexCoord2f(GL_TEXTURE0, t0[i][0], t0[i][1]);
            if (d1) glMultiTexCoord2f(GL_TEXTURE1, t0[i][0] + d1[0], t0[i][1] + d1[1]);
            glVertex2f(pos[i][0], pos[i][1]);
        }
        glEnd();
    }
    // The frame reduced into a half-size texture, or its top-left quarter
    // copied (quarter).
    void Reduce(GLuint fbo, bool filter, bool intensity, bool quarter = false) {
        glBindTexture(GL_TEXTURE_2D, texScratch);
        // Reads from the framebuffer bound at this moment, the window, so it must come before the
        // switch to the half-size target. texScratch stays bound as the shader's source.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kW, kH);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kHW, kHH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kHW, kHH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_BLEND);
        glUseProgram(reduce);
        glUniform1i(glGetUniformLocation(reduce, "src"), 0);
        // The filter weights add up to 61/64, so a flat white area comes out as 243 instead of
        // 255.
        if (filter)
            glUniform3f(glGetUniformLocation(reduce, "taps"), 20.0f / 64, 21.0f / 64, 20.0f / 64);
        else
            glUniform3f(glGetUniformLocation(reduce, "taps"), 0, 1, 0);
        glUniform1f(glGetUniformLocation(reduce, "intensity"), intensity ? 1.0f : 0.0f);
        glUniform1f(glGetUniformLocation(reduce, "quant565"), intensity ? 0.0f : 1.0f);
        // Step 2 averages 2 x 2 pixels into one; step 1 copies the quarter pixel for pixel.
        glUniform1f(glGetUniformLocation(reduce, "step_"), quarter ? 1.0f : 2.0f);
        // The shader counts rows from the bottom, so the top-left quarter starts at row 228.
        glUniform2f(glGetUniformLocation(reduce, "offset"), 0.0f, quarter ? f32(kH - kHH) : 0.0f);
        static const f32 pos[4][2] = {{0, 0}, {f32(kHW), 0}, {0, f32(kHH)}, {f32(kHW), f32(kHH)}};
        static const f32 uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        // kReduce works from gl_FragCoord and ignores the texture coordinates; they are passed
        // because Quad needs them.
        Quad(pos, uv);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Leaves the window bound with the full screen set up, but also blending off and the
        // reduce program active. Callers have to set those again.
        Screen(f32(kW), f32(kH));
    }

    void FirstStep() {
        Screen(f32(kHW), f32(kHH));
        glDisable(GL_BLEND);
        glUseProgram(stretch);
        glBindTexture(GL_TEXTURE_2D, texBlur);
        glUniform1i(glGetUniformLocation(stretch, "tex"), 0);
        u32 strength = 255;
        for (u32 k = 1; k <= 5; k++) {
            glUniform1f(glGetUniformLocation(stretch, "strength"), f32(strength) / 255.0f);
            // The inset grows with k, so each stretch enlarges the held picture more than the
            // last.
            StretchMesh(255, 255, 255, f32(kHW), f32(kHH), f32(k) * Render_RadialBlurStrechHorizontal,
                        f32(k) * Render_RadialBlurStrechVertical);
            // Integer division at each step: 255, 190, 142, 106, 79.
            strength = strength / 2 + strength / 4;
        }
        // The copy comes before the clear below; the other way round the held picture would be
        // black.
        Reduce(fboBlur, false, false, true);
        // glClear ignores the viewport, so the scissor box is what limits it to the quarter.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, GLint(kH - kHH), kHW, kHH);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        Screen(f32(kW), f32(kH));
        glFinish();
    }
    static constexpr f32 kScreenQuad[4][2] = {{0, 0}, {f32(kW), 0}, {0, f32(kH)}, {f32(kW), f32(kH)}};
    static constexpr f32 kUnitQuad[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // The order matters: SecondStep does not enable blending itself but uses what Bloom left on.
    void PostPass() {
        EdgeBlur();
        Bloom();
        SecondStep();
    }
    // Edge blur: right, down and up.
    void EdgeBlur() {
        const auto& screen = kScreenQuad;
        const auto& unit = kUnitQuad;
        Screen(f32(kW), f32(kH));
        glBindTexture(GL_TEXTURE_2D, texFrame);
        // The three quads below add to the window but read this copy, so none of them picks up
        // what another has added.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kW, kH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(edge);
        glUniform1i(glGetUniformLocation(edge, "tex"), 0);
        glUniform1f(glGetUniformLocation(edge, "bias"), f32(Render_EdgeBlurBias) / 255.0f);
        // One pixel each, with y down. The first reads the left neighbour, which spreads light to
        // the right. With a bias of 10, a pixel of 100 beside one of 180 gains (180 - 100 - 10) /
        // 2 = 35; a darker neighbour adds nothing.
        const f32 dirs[3][2] = {{-1.0f / kW, 0}, {0, -1.0f / kH}, {0, 1.0f / kH}};
        for (const auto& d : dirs)
            Quad(screen, unit, d);
        glFinish();
    }
    // Bloom: the filtered intensity copy, two halved quads.
    void Bloom() {
        const auto& screen = kScreenQuad;
        const auto& unit = kUnitQuad;
        Reduce(fboBloom, true, true);
        // Has to come after Reduce, which turns blending off.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(bloom);
        glBindTexture(GL_TEXTURE_2D, texBloom);
        glUniform1i(glGetUniformLocation(bloom, "tex"), 0);
        glUniform1f(glGetUniformLocation(bloom, "bias"), f32(Render_BloomBias) / 255.0f);
        glUniform1f(glGetUniformLocation(bloom, "scale"), f32(Render_BloomScale) / 255.0f);
        glUniform1f(glGetUniformLocation(bloom, "half_"), 0.5f);
        const f32 hs = Render_BloomStretchHorizontal, vs = Render_BloomStretchVertical;
        // The stretch values serve twice: here as fractions of the texture, enlarging the glow
        // over the whole screen, and in moved as pixels, drawing the whole texture slightly inside
        // the edges.
        const f32 inset[4][2] = {{hs, vs}, {1 - hs, vs}, {hs, 1 - vs}, {1 - hs, 1 - vs}};
        const f32 moved[4][2] = {{hs, vs}, {kW - hs, vs}, {hs, kH - vs}, {kW - hs, kH - vs}};
        Quad(screen, inset);
        Quad(moved, unit);
        glFinish();
    }
    // The blur's second step, then the finished frame kept at half size.
    void SecondStep() {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(stretch);
        glBindTexture(GL_TEXTURE_2D, texBlur);
        glUniform1i(glGetUniformLocation(stretch, "tex"), 0);
        glUniform1f(glGetUniformLocation(stretch, "strength"), f32(Render_MotionBlurStrength) / 255.0f);
        // At full strength these alphas weigh the held picture at 64/255, about a quarter, at the
        // lower inner corners, and at 176/255, about 0.69, at the lower outer ones.
        StretchMesh(64, 16, 176, f32(kW), f32(kH), Render_MotionBlurStrechHorizontal,
                    Render_MotionBlurStrechVertical);
        // This copy already contains the blended blur and is what the next round's first step
        // stretches, so the trail feeds back from round to round.
        Reduce(fboBlur, false, false);
        glFinish();
    }
    void PutParticleFrame() {
        PutFrame();
        // A depth clear obeys the depth mask, so writing has to be on here.
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    std::vector<GLuint> sheets;
    void Particles(const Scene& sc) {
        if (sheets.empty())
            for (u32 k = 0; k < kSheets; k++) {
                sheets.push_back(Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kSheet, kSheet, GL_LINEAR));
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSheet, kSheet, GL_RGBA, GL_UNSIGNED_BYTE,
                                sc.decoded[k].data());
            }
        glUseProgram(particle);
        glUniform1i(glGetUniformLocation(particle, "tex"), 0);
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Half height and half width of the view on the near plane, the form glFrustum takes; it
        // gives the same field of view as the matrix in Ours.
        const f32 t = kNear * std::tan(kFovY * 0.5f * 3.14159265f / 180.0f), r = t * f32(kW) / f32(kH);
        glFrustum(-r, r, -t, t, kNear, kFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        // With no buffer bound the pointers below are plain memory addresses, read again at each
        // draw.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        for (u32 i = 0; i < sc.systems.size(); i++) {
            const Scene::System& sys = sc.systems[i];
            // First vertex of the system: for i = 2 it is 560, so its positions start at float
            // 1680, its colours at byte 2240 and its coordinates at float 1120.
            const size_t v = size_t(i) * 4 * kPerSystem;
            glBindTexture(GL_TEXTURE_2D, sheets[sys.sheet]);
            if (sys.blend == kAlpha)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else if (sys.blend == kAddAlpha)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
            glVertexPointer(3, GL_FLOAT, 0, sc.pos.data() + 3 * v);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, sc.color.data() + 4 * v);
            glTexCoordPointer(2, GL_FLOAT, 0, sc.uv.data() + 2 * v);
            glDrawArrays(GL_QUADS, 0, GLsizei(4 * kPerSystem));
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // The post pass never turns the depth test off itself, so the state from the constructor
        // is put back here.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glFinish();
    }
    std::vector<u32> Read() {
        // buf is complete just after pending drawing has finished, so this comes before the reads.
        glFinish();
        std::vector<u32> px(size_t(kW) * kH);
        for (size_t i = 0; i < px.size(); i++)
            px[i] = u32(buf[4 * i]) | u32(buf[4 * i + 1]) << 8 | u32(buf[4 * i + 2]) << 16 | 0xFF000000u;
        return px;
    }
};

// Pixels with a channel more than kTolerance apart.
double OffShare(const std::vector<u32>& a, const std::vector<u32>& b, int* worst) {
    // Both pictures must have the same size and not be empty. A pixel counts once, by its worst
    // channel, and alpha is ignored.
    size_t off = 0;
    *worst = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int d = 0;
        for (u32 k = 0; k < 3; k++)
            d = std::max(d, std::abs(int((a[i] >> (8 * k)) & 0xFF) - int((b[i] >> (8 * k)) & 0xFF)));
        *worst = std::max(*worst, d);
        off += d > kTolerance;
    }
    return double(off) / double(a.size());
}

// This thread's CPU time in ms: llvmpipe draws on the calling thread, and
// on a loaded machine the wall clock also counts waiting for a core.
double CpuMs() {
    // This clock leaves out work on other threads, so the comparison holds as long as llvmpipe
    // draws on this one; main arranges that through LP_NUM_THREADS.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The frame is put back before each round because the blends would otherwise pile up. The first
// round on a side also creates its textures. rounds must not be 0.
template <typename Side> double TimeParticles(Side& side, const Scene& sc, u32 rounds) {
    double ms = 0;
    for (u32 r = 0; r < rounds; r++) {
        side.PutParticleFrame();
        const double t0 = CpuMs();
        side.Particles(sc);
        ms += CpuMs() - t0;
    }
    return ms / rounds;
}

// The pass step by step: the radial blur's first step, the edge blur, bloom
// and the second step with its copy (ms each).
constexpr u32 kSteps = 4;
const char* const kStepNames[kSteps] = {"radial blur, first step + RGB565 copy", "edge blur + frame copy",
                                        "bloom + I8 half copy", "radial blur, second step + copy"};
template <typename Side> void TimeSteps(Side& side, u32 rounds, double ms[kSteps]) {
    // The times are summed in the caller's array and divided at the end, so it is cleared first.
    for (u32 k = 0; k < kSteps; k++)
        ms[k] = 0;
    for (u32 r = 0; r < rounds; r++) {
        double t0 = CpuMs();
        side.FirstStep();
        ms[0] += CpuMs() - t0;
        // The first step has drawn over the top-left quarter, so the frame is restored outside the
        // timed spans.
        side.PutFrame();
        t0 = CpuMs();
        side.EdgeBlur();
        // One reading ends the edge blur and starts bloom, and t0 does the same between bloom and
        // the second step, so no time falls between them.
        double t1 = CpuMs();
        ms[1] += t1 - t0;
        side.Bloom();
        t0 = CpuMs();
        ms[2] += t0 - t1;
        side.SecondStep();
        ms[3] += CpuMs() - t0;
    }
    for (u32 k = 0; k < kSteps; k++)
        ms[k] /= rounds;
}

// The held half-size picture carries over from one round to the next, so two sides can be compared
// only after the same number of rounds. Returns the mean ms a round without PutFrame.
template <typename Side> double TimeRounds(Side& side, u32 rounds) {
    double ms = 0;
    for (u32 r = 0; r < rounds; r++) {
        double t0 = CpuMs();
        side.FirstStep();
        ms += CpuMs() - t0;
        side.PutFrame();
        t0 = CpuMs();
        side.PostPass();
        ms += CpuMs() - t0;
    }
    return ms / rounds;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : POSTFX_FRAME_PNG;
    std::vector<u32> frame;
    if (!LoadFrame(path, &frame)) {
        std::fprintf(stderr, "posteffects_bench: %s is not a %u x %u PNG\n", path, kW, kH);
        return 1;
    }
    // Set before the context is created, when llvmpipe reads it, and replaces any value from the
    // environment.
    setenv("LP_NUM_THREADS", "0", 1);
    Ours ours(frame);
    // POSTFX_PROFILE=N: our post pass alone, N rounds, for a profiler.
    if (const char* n = std::getenv("POSTFX_PROFILE")) {
        // atoi gives 0 for text that is no number, which becomes one round. The run ends before an
        // OpenGL context exists, so a profile shows no llvmpipe work.
        TimeRounds(ours, u32(std::max(1, std::atoi(n))));
        return 0;
    }
    Llvmpipe gl(frame);
    // Two rounds from an empty held frame, then the pictures compared.
    TimeRounds(ours, 2);
    TimeRounds(gl, 2);
    const std::vector<u32> a = ours.Read(), b = gl.Read();
    int worst = 0;
    const double off = OffShare(a, b, &worst);
    if (const char* dump = std::getenv("POSTFX_DUMP")) {
        if (std::FILE* f = std::fopen(dump, "wb")) {
            // Raw pixels without a header, our picture first and then llvmpipe's, 1108992 bytes
            // each, rows from the top.
            std::fwrite(a.data(), 4, a.size(), f);
            std::fwrite(b.data(), 4, b.size(), f);
            std::fclose(f);
        }
    }
    std::printf("one-viewport post pass over %s (%s)\n", path, Llvmpipe::Renderer().c_str());
    std::printf("post pass pictures: %.3f%% of pixels more than %d levels apart (worst %d)\n", 100.0 * off,
                kTolerance, worst);
    // The particle pass over the same frame, compared after one round.
    const Scene scene = MakeScene();
    // This round also sets up the textures on both sides, so the timed rounds later do not include
    // it.
    TimeParticles(ours, scene, 1);
    TimeParticles(gl, scene, 1);
    int pworst = 0;
    const std::vector<u32> pa = ours.Read(), pb = gl.Read();
    const double poff = OffShare(pa, pb, &pworst);
    if (const char* dump = std::getenv("POSTFX_PARTICLE_DUMP")) {
        if (std::FILE* f = std::fopen(dump, "wb")) {
            std::fwrite(pa.data(), 4, pa.size(), f);
            std::fwrite(pb.data(), 4, pb.size(), f);
            std::fclose(f);
        }
    }
    std::printf("particle pass: %u systems x %u particles; pictures: %.3f%% of pixels more than %d levels "
                "apart (worst %d)\n",
                kSystems, kPerSystem, 100.0 * poff, kTolerance, pworst);
    // Either pass alone is enough to stop here, since times for different pictures would not be
    // comparable.
    if (off > kMaxOff || poff > kMaxOff) {
        std::printf("the pictures differ: no timing\n");
        return 1;
    }
    const double oursMs = TimeRounds(ours, kRounds);
    const double glMs = TimeRounds(gl, kRounds);
    const double oursP = TimeParticles(ours, scene, kParticleRounds);
    const double glP = TimeParticles(gl, scene, kParticleRounds);
    // Above 1 means the host is faster: 20 ms against 30 ms prints 1.50x.
    auto ratio = [](const char* what, double o, double g) {
        std::printf(
            "%s: host GX %.2f ms, llvmpipe %.2f ms (CPU time, one thread): ratio %.2fx (llvmpipe time over "
            "ours; goal 1.0x)%s\n",
            what, o, g, g / o, g / o >= 1.0 ? "" : ", missed");
    };
    double oursSteps[kSteps], glSteps[kSteps];
    // A separate set of rounds with more clock readings, so the step times need not add up to the
    // totals taken above.
    TimeSteps(ours, kRounds, oursSteps);
    TimeSteps(gl, kRounds, glSteps);
    for (u32 k = 0; k < kSteps; k++)
        std::printf("  step %-40s host GX %6.2f ms, llvmpipe %6.2f ms: %.2fx\n", kStepNames[k], oursSteps[k],
                    glSteps[k], glSteps[k] / oursSteps[k]);
    ratio("post pass", oursMs, glMs);
    ratio("particle pass", oursP, glP);
    // The times are added before dividing, so the slower pass weighs more than in a mean of the
    // two ratios.
    ratio("both passes", oursMs + oursP, glMs + glP);
    if (glMs < oursMs)
        std::printf(
            "post pass goal missed: most of the time left is the radial blur's two steps, bilinear "
            "RGB565 sampling on the stretch mesh's triangle spans (the steps above say which); a span "
            "loop that filters each texel row once, as the rectangle loop now does, would close it\n");
    // A missed goal is just printed; status 1 is returned for an unreadable frame or differing
    // pictures.
    return 0;
}
