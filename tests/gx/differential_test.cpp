// The host graphics processor against an independent renderer: each row
// draws one small scene twice from the same vertices, matrices, lights,
// textures and combiner set-up, by the host and by Mesa's llvmpipe through
// OSMesa, and compares the images pixel by pixel: at most 2 levels on 99.9%
// of pixels, no pixel more than 8 off. Scenes fill the view and their
// vertices project onto the 1/16-pixel grid, so neither renderer clips and
// both interpolate from the same positions whatever their sub-pixel
// precision. Where the host follows a rule GL has no equivalent for (reverse
// exponential fog, range adjustment, two alpha compares joined by a logic
// op) the row draws against that rule as platform/README.md writes it. A failing row leaves
// diff_NAME.png (host | reference | difference x16) in the output folder.
#include "gx.h"
#include "gxgl.h"
#include "texel.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr u32 kS = 64; // image side
using Image = std::vector<u8>;

struct Vert {
    f32 p[3], n[3];
    u8 c[4];
    f32 st[2];
};

// Row-major 3x4 model-view matrix and a projection.
struct Camera {
    Mtx view;
    bool persp;
    f32 l, r, b, t, n, f;
};

// An RGBA8 texture with its levels (each level the 2 x 2 box average of
// the one before, down to 1 x 1) and sampler settings.
struct Tex {
    u32 w = 0, h = 0;
    std::vector<std::vector<u32>> levels;
    GXTexWrapMode ws = GX_REPEAT, wt = GX_REPEAT;
    GXTexFilter minF = GX_LINEAR, magF = GX_LINEAR;
    mutable std::vector<u8> gx; // the host's encoded copy, made when loaded
};

Tex MakeTex(u32 w, u32 h, bool mip, const std::function<u32(u32, u32)>& fn) {
    Tex t;
    t.w = w, t.h = h;
    std::vector<u32> l0(w * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            l0[y * w + x] = fn(x, y);
    t.levels.push_back(l0);
    while (mip && (w > 1 || h > 1)) {
        u32 nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        const std::vector<u32>& p = t.levels.back();
        std::vector<u32> l(nw * nh);
        for (u32 y = 0; y < nh; y++)
            for (u32 x = 0; x < nw; x++) {
                u32 x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1), out = 0;
                for (u32 c = 0; c < 4; c++) {
                    auto ch = [&](u32 xx, u32 yy) { return (p[yy * w + xx] >> (8 * c)) & 255; };
                    out |= ((ch(2 * x, 2 * y) + ch(x1, 2 * y) + ch(2 * x, y1) + ch(x1, y1) + 2) >> 2)
                           << (8 * c);
                }
                l[y * nw + x] = out;
            }
        t.levels.push_back(l);
        w = nw, h = nh;
    }
    return t;
}

// Detail at every scale: colour cells, a texel-sized hash and grid lines.
u32 Detail(u32 x, u32 y) {
    u32 cell = ((x >> 3) + (y >> 3)) & 1;
    u32 hash = (x * 37 + y * 101 + ((x * y) & 15) * 13) & 255;
    bool line = (x & 7) == 0 || (y & 7) == 0;
    return TexelPack(cell ? 220 : 40, hash, line ? 250 : 30 + 4 * x, 255);
}
// Smooth at the texel scale: eight-texel cells and gradients. Its levels
// differ where a level's cells shrink below a texel, so a level chosen one
// off shows while the two renderers' slightly different rates of change
// across a pixel do not.
u32 Cells(u32 x, u32 y) {
    u32 cell = ((x >> 3) + (y >> 3)) & 1;
    return TexelPack(cell ? 200 : 60, 60 + 3 * x, 250 - 3 * y, 255);
}
u32 Stripes(u32 x, u32 y) {
    return TexelPack((x * 16) & 255, 255 - ((y * 24) & 255), ((x + y) * 9) & 255, (x * 8 + y * 4) & 255);
}

struct Case {
    std::string name;
    std::vector<Vert> tris;
    Camera cam;
    std::vector<Tex> tex;
    std::function<void()> gx;    // the row's host state
    std::function<void()> gl;    // the row's GL state; run with an identity model-view
    std::function<Image()> rule; // instead of GL: the image the README's rule gives
    GXColor clear{20, 60, 90, 255};
};

// ---------------------------------------------------------------- scenes

// A grid of vertices at every 8th pixel of the view, on the surface `hit`
// finds along each pixel ray (eye space, view matrix the identity): the
// projected vertices land on the 1/16-pixel grid both rasterisers snap to and
// the mesh ends at the view's edges, so neither clips nor moves a vertex and
// both interpolate from the same positions.
std::vector<Vert> ViewGrid(const Camera& k, const std::function<Vert(const f32 dir[3])>& hit) {
    const u32 n = kS / 8;
    std::vector<Vert> g((n + 1) * (n + 1));
    for (u32 j = 0; j <= n; j++)
        for (u32 i = 0; i <= n; i++) {
            f32 xn = 2.0f * f32(i) / f32(n) - 1.0f, yn = 1.0f - 2.0f * f32(j) / f32(n);
            const f32 dir[3] = {(xn * (k.r - k.l) + (k.r + k.l)) / 2, (yn * (k.t - k.b) + (k.t + k.b)) / 2,
                                -k.n};
            g[j * (n + 1) + i] = hit(dir);
        }
    std::vector<Vert> out;
    for (u32 j = 0; j < n; j++)
        for (u32 i = 0; i < n; i++) {
            const Vert &a = g[j * (n + 1) + i], &b = g[j * (n + 1) + i + 1],
                       &c = g[(j + 1) * (n + 1) + i + 1], &d = g[(j + 1) * (n + 1) + i];
            for (const Vert* q : {&a, &b, &c, &a, &c, &d})
                out.push_back(*q);
        }
    return out;
}

inline f32 Dot3(const f32* a, const f32* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Camera WallCamera() {
    return Camera{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true, -0.3f, 0.3f, -0.3f, 0.3f, 1.0f, 30.0f};
}

// A wall 8 units ahead turned 55 degrees about y, over the whole view, with
// coordinates (u, v) / 4 along it and a colour gradient at about half
// brightness, as colours modulated twice over are.
std::vector<Vert> Wall() {
    const f32 c = std::cos(55.0f * 3.14159265f / 180.0f), s = std::sin(55.0f * 3.14159265f / 180.0f);
    const f32 origin[3] = {0, 0, -8}, nrm[3] = {s, 0, c}, along[3] = {c, 0, -s};
    return ViewGrid(WallCamera(), [&](const f32 dir[3]) {
        f32 t = Dot3(origin, nrm) / Dot3(dir, nrm);
        Vert p;
        for (u32 i = 0; i < 3; i++)
            p.p[i] = dir[i] * t, p.n[i] = nrm[i];
        f32 u = (p.p[0] - origin[0]) * along[0] + (p.p[2] - origin[2]) * along[2], v = p.p[1];
        p.c[0] = u8(60 + 6 * u), p.c[1] = u8(90 - 5 * v), p.c[2] = u8(100 - 4 * u), p.c[3] = 255;
        p.st[0] = u / 4, p.st[1] = v / 4;
        return p;
    });
}

Camera SphereCamera() {
    return Camera{
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true, -0.22f, 0.22f, -0.22f, 0.22f, 1.0f, 10.0f};
}

// The front of a unit sphere 2.2 units ahead, over the whole view; the
// normal is the position from the centre.
std::vector<Vert> Sphere() {
    const f32 centre[3] = {0, 0, -2.2f};
    return ViewGrid(SphereCamera(), [&](const f32 dir[3]) {
        f32 dd = Dot3(dir, dir), dc = Dot3(dir, centre), cc = Dot3(centre, centre);
        f32 t = (dc - std::sqrt(dc * dc - dd * (cc - 1))) / dd;
        Vert p;
        for (u32 i = 0; i < 3; i++)
            p.p[i] = dir[i] * t, p.n[i] = p.p[i] - centre[i];
        p.c[0] = p.c[1] = p.c[2] = p.c[3] = 255;
        p.st[0] = p.n[0], p.st[1] = p.n[1];
        return p;
    });
}

// One quad exactly over the view (orthographic), coordinates 0..1.
std::vector<Vert> Screen() {
    auto at = [](f32 x, f32 y) {
        Vert p{};
        p.p[0] = x, p.p[1] = y, p.p[2] = -1;
        p.n[2] = 1;
        p.c[0] = p.c[1] = p.c[2] = p.c[3] = 255;
        p.st[0] = (x + 1) / 2, p.st[1] = (1 - y) / 2;
        return p;
    };
    Vert a = at(-1, 1), b = at(-1, -1), c = at(1, -1), d = at(1, 1);
    return {a, c, b, a, d, c};
}

Camera ScreenCamera() {
    return Camera{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false, -1, 1, -1, 1, 0.5f, 2.0f};
}

// ---------------------------------------------------------------- the host

void LoadGX(const Tex& t, u32 map) {
    const bool mip = t.levels.size() > 1;
    std::vector<u8>& enc = t.gx;
    enc.assign(GXGetTexBufferSize(u16(t.w), u16(t.h), GX_TF_RGBA8, mip, u8(t.levels.size())), 0);
    for (u32 l = 0; l < t.levels.size(); l++) {
        u32 lw, lh;
        TexelLevelDims(t.w, t.h, l, &lw, &lh);
        u32 off = TexelLevelOffset(GX_TF_RGBA8, t.w, t.h, l);
        ASSERT_TRUE(
            TexelEncode(GX_TF_RGBA8, t.levels[l].data(), lw, lh, enc.data() + off, u32(enc.size()) - off));
    }
    GXTexObj o;
    GXInitTexObj(&o, enc.data(), u16(t.w), u16(t.h), GX_TF_RGBA8, t.ws, t.wt, mip);
    GXInitTexObjLOD(&o, t.minF, t.magF, 0, f32(t.levels.size() - 1), 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&o, GXTexMapID(map));
}

Image ReadGX() {
    Image img(kS * kS * 3);
    for (u32 y = 0; y < kS; y++)
        for (u32 x = 0; x < kS; x++) {
            GXColor c{};
            GXHostPeekColor(x, y, &c);
            u8* o = &img[(y * kS + x) * 3];
            o[0] = c.r, o[1] = c.g, o[2] = c.b;
        }
    return img;
}

std::vector<u8> s_Fifo(64 * 1024);

// Fresh state: the camera, one channel from the vertex colour, a coordinate
// per texture from the vertex coordinate, one stage, depth compare.
void BeginGX(const Case& c) {
    GXInit(s_Fifo.data(), u32(s_Fifo.size()));
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kS, kS, 0, 1);
    GXSetScissor(0, 0, kS, kS);
    GXSetCullMode(GX_CULL_BACK);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    const Camera& k = c.cam;
    Mtx44 p = {};
    if (k.persp) {
        p[0][0] = 2 * k.n / (k.r - k.l), p[0][2] = (k.r + k.l) / (k.r - k.l);
        p[1][1] = 2 * k.n / (k.t - k.b), p[1][2] = (k.t + k.b) / (k.t - k.b);
        p[2][2] = -k.n / (k.f - k.n), p[2][3] = -k.f * k.n / (k.f - k.n), p[3][2] = -1;
    } else {
        p[0][0] = 2 / (k.r - k.l), p[0][3] = -(k.r + k.l) / (k.r - k.l);
        p[1][1] = 2 / (k.t - k.b), p[1][3] = -(k.t + k.b) / (k.t - k.b);
        p[2][2] = -1 / (k.f - k.n), p[2][3] = -k.f / (k.f - k.n), p[3][3] = 1;
    }
    GXSetProjection(p, k.persp ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
    GXLoadPosMtxImm(k.view, GX_PNMTX0);
    GXLoadNrmMtxImm(k.view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(u8(c.tex.size()));
    for (u32 i = 0; i < c.tex.size(); i++) {
        GXSetTexCoordGen(GXTexCoordID(i), GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        LoadGX(c.tex[i], i);
    }
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, c.tex.empty() ? GX_TEXCOORD_NULL : GX_TEXCOORD0,
                  c.tex.empty() ? GX_TEXMAP_NULL : GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, c.tex.empty() ? GX_PASSCLR : GX_REPLACE);
    GXSetCopyClear(c.clear, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kS, kS);
    GXSetDispCopyDst(0, 0);
    GXCopyDisp(nullptr, GX_TRUE);
}

void DrawGX(const std::vector<Vert>& tris) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, u16(tris.size()));
    for (const Vert& v : tris) {
        GXPosition3f32(v.p[0], v.p[1], v.p[2]);
        GXNormal3f32(v.n[0], v.n[1], v.n[2]);
        GXColor4u8(v.c[0], v.c[1], v.c[2], v.c[3]);
        GXTexCoord2f32(v.st[0], v.st[1]);
    }
    GXEnd();
}

Image RunGX(const Case& c) {
    BeginGX(c);
    if (c.gx) c.gx();
    DrawGX(c.tris);
    return ReadGX();
}

// ---------------------------------------------------------------- llvmpipe

Image RunGL(const Case& c) {
    std::vector<u8> buf(kS * kS * 4);
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    EXPECT_TRUE(ctx && OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, kS, kS));
    if (!ctx) return {};
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glViewport(0, 0, kS, kS);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glClearColor(c.clear.r / 255.0f, c.clear.g / 255.0f, c.clear.b / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    const Camera& k = c.cam;
    if (k.persp)
        glFrustum(k.l, k.r, k.b, k.t, k.n, k.f);
    else
        glOrtho(k.l, k.r, k.b, k.t, k.n, k.f);
    std::vector<GLuint> names(c.tex.size());
    if (!names.empty()) glGenTextures(GLsizei(names.size()), names.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 i = 0; i < c.tex.size(); i++) {
        const Tex& t = c.tex[i];
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, names[i]);
        for (u32 l = 0; l < t.levels.size(); l++) {
            u32 lw, lh;
            TexelLevelDims(t.w, t.h, l, &lw, &lh);
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(lw), GLsizei(lh), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, t.levels[l].data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels.size() - 1));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(GxGlFilter(t.minF)));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(GxGlFilter(t.magF)));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(GxGlWrap(t.ws)));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(GxGlWrap(t.wt)));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        if (i == 0) glEnable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (c.gl) c.gl();
    glMatrixMode(GL_MODELVIEW);
    GxGlLoadMatrix(k.view);
    glBegin(GL_TRIANGLES);
    for (const Vert& v : c.tris) {
        glNormal3fv(v.n);
        glColor4ubv(v.c);
        for (u32 i = 0; i < 4; i++)
            glMultiTexCoord2f(GL_TEXTURE0 + i, v.st[0], v.st[1]);
        glVertex3fv(v.p);
    }
    glEnd();
    glFinish();
    Image img(kS * kS * 3);
    for (u32 i = 0; i < kS * kS; i++)
        std::memcpy(&img[i * 3], &buf[i * 4], 3);
    OSMesaDestroyContext(ctx);
    return img;
}

// GL state helpers for the rows.
void GLColor(GLenum pname, GXColor c) {
    const GLfloat v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    glLightModelfv(pname, v);
}
void GLLight(GLenum light, GLenum pname, GXColor c) {
    const GLfloat v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    glLightfv(light, pname, v);
}
// One texture unit's combine: rgb function and up to three sources with
// operands, alpha from the previous unit unless asked.
void GLCombine(u32 unit, GLenum fn, std::initializer_list<std::pair<GLenum, GLenum>> src, GLint scale = 1) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(fn));
    GLint i = 0;
    for (auto [s, op] : src) {
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB + i, GLint(s));
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB + i, GLint(op));
        i++;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, scale);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, unit == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS);
    glActiveTexture(GL_TEXTURE0);
}

// ---------------------------------------------------------------- comparison

void WritePng(const std::string& path, const Image& rgb, u32 w, u32 h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION, img.width = w, img.height = h, img.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr);
}

void Compare(const std::string& name, const Image& ours, const Image& ref) {
    ASSERT_EQ(ours.size(), ref.size());
    u32 over2 = 0, worst = 0;
    Image diff(ours.size());
    for (size_t i = 0; i < ours.size(); i += 3) {
        u32 d = 0;
        for (u32 k = 0; k < 3; k++)
            d = std::max<u32>(d, u32(std::abs(int(ours[i + k]) - int(ref[i + k]))));
        over2 += d > 2;
        worst = std::max(worst, d);
        std::memset(&diff[i], int(std::min<u32>(255, d * 16)), 3);
    }
    const u32 allowed = kS * kS / 1000; // 0.1%
    EXPECT_LE(over2, allowed) << name << ": pixels more than 2 levels off";
    EXPECT_LE(worst, 8u) << name << ": largest difference";
    if (over2 <= allowed && worst <= 8) return;
    // Host | reference | difference x16, each pixel drawn 4 x 4.
    constexpr u32 kZoom = 4, kW = 3 * kS * kZoom;
    Image strip(kW * kS * kZoom * 3);
    for (u32 y = 0; y < kS * kZoom; y++)
        for (u32 x = 0; x < kW; x++) {
            const u32 panel = x / (kS * kZoom), sx = x % (kS * kZoom) / kZoom, sy = y / kZoom;
            const Image& src = panel == 0 ? ours : panel == 1 ? ref : diff;
            std::memcpy(&strip[(y * kW + x) * 3], &src[(sy * kS + sx) * 3], 3);
        }
    WritePng(std::string(TORVIK_GX_OUT_DIR) + "/diff_" + name + ".png", strip, kW, kS * kZoom);
}

// ---------------------------------------------------------------- rows

// The README's pixel-engine rules, for the rows GL cannot draw.
bool AlphaCompare(GXCompare f, u32 a, u32 ref) {
    switch (f) {
    case GX_NEVER:
        return false;
    case GX_LESS:
        return a < ref;
    case GX_EQUAL:
        return a == ref;
    case GX_LEQUAL:
        return a <= ref;
    case GX_GREATER:
        return a > ref;
    case GX_NEQUAL:
        return a != ref;
    case GX_GEQUAL:
        return a >= ref;
    default:
        return true;
    }
}

u32 Blend(u32 s, u32 d, u32 a) {
    return (s * a + d * (255 - a) + 127) / 255;
}

Case TexturedWall(const char* name, GXTexWrapMode ws, GXTexWrapMode wt, GXTexFilter minF, GXTexFilter magF,
                  f32 scale, bool flat = false) {
    Case c;
    c.name = name;
    c.tris = flat ? Screen() : Wall();
    c.cam = flat ? ScreenCamera() : WallCamera();
    const bool mip = minF >= GX_NEAR_MIP_NEAR;
    Tex t = MakeTex(64, 64, mip, mip && !flat ? Cells : Detail);
    t.ws = ws, t.wt = wt, t.minF = minF, t.magF = magF;
    c.tex.push_back(t);
    // Coordinates scaled about (0.5, 0.5) through texture matrix 0.
    const Mtx m = {{scale, 0, 0, 0.5f - 0.5f * scale}, {0, scale, 0, 0.5f - 0.5f * scale}, {0, 0, 1, 0}};
    c.gx = [m] {
        GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX2x4);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    };
    c.gl = [m] {
        glMatrixMode(GL_TEXTURE);
        GxGlLoadMatrix(m);
    };
    return c;
}

// Draws the case without fog, then with it, and applies the README's fog
// rule to the first image with the depth the host stored.
Image FogRule(const Case& c, GXFogType type, f32 start, f32 end, bool range, GXColor fog) {
    BeginGX(c);
    DrawGX(c.tris);
    Image plain = ReadGX();
    GXFogAdjTable table{};
    Mtx44 p = {};
    const Camera& k = c.cam;
    p[0][0] = 2 * k.n / (k.r - k.l);
    GXInitFogAdjTable(&table, kS, p);
    Image out(plain.size());
    for (u32 y = 0; y < kS; y++)
        for (u32 x = 0; x < kS; x++) {
            u32 z = 0;
            GXHostPeekZ(x, y, &z);
            f64 d = f64(z) / 16777215.0, ze = k.n * k.f / (k.f - d * (k.f - k.n));
            if (range) {
                u32 band = u32(std::fabs(f64(x) + 0.5 - kS / 2) / 32.0);
                if (band > 0 && table.r[std::min<u32>(band, 10) - 1] > 0)
                    ze *= 256.0 / table.r[std::min<u32>(band, 10) - 1];
            }
            f64 f = std::clamp((ze - start) / (end - start), 0.0, 1.0);
            if (type == GX_FOG_PERSP_REVEXP) f = std::exp2(-8.0 * (1.0 - f));
            if (type == GX_FOG_PERSP_REVEXP2) f = std::exp2(-8.0 * (1.0 - f) * (1.0 - f));
            u32 F = u32(f * 256.0 + 0.5);
            const u8 fc[3] = {fog.r, fog.g, fog.b};
            for (u32 i = 0; i < 3; i++) {
                u8& o = out[(y * kS + x) * 3 + i];
                o = u8((plain[(y * kS + x) * 3 + i] * (256 - F) + fc[i] * F + 128) >> 8);
            }
        }
    return out;
}

std::vector<Case> Cases() {
    std::vector<Case> rows;
    // Textures at an angle: every wrap mode, the filters and the levels.
    // llvmpipe takes log2 of the rate of change piecewise linearly (up to
    // 0.09 of a level off), so on the wall the levels carry the gently
    // changing cells; the flat rows see a constant level (lod 1.5) of the
    // detail texture, whose levels differ everywhere.
    rows.push_back(
        TexturedWall("wall_repeat_bilinear_magnified", GX_REPEAT, GX_REPEAT, GX_LINEAR, GX_LINEAR, 0.3f));
    rows.push_back(TexturedWall("wall_clamp_mirror_nearest", GX_CLAMP, GX_MIRROR, GX_NEAR, GX_NEAR, 0.6f));
    rows.push_back(
        TexturedWall("wall_mirror_clamp_bilinear", GX_MIRROR, GX_CLAMP, GX_LINEAR, GX_LINEAR, 1.0f));
    rows.push_back(TexturedWall("wall_trilinear", GX_REPEAT, GX_MIRROR, GX_LIN_MIP_LIN, GX_LINEAR, 1.25f));
    rows.push_back(
        TexturedWall("wall_linear_mip_nearest", GX_MIRROR, GX_REPEAT, GX_LIN_MIP_NEAR, GX_LINEAR, 1.25f));
    rows.push_back(
        TexturedWall("flat_trilinear", GX_REPEAT, GX_REPEAT, GX_LIN_MIP_LIN, GX_LINEAR, 2.83f, true));
    rows.push_back(TexturedWall("flat_linear_mip_nearest", GX_REPEAT, GX_REPEAT, GX_LIN_MIP_NEAR, GX_LINEAR,
                                2.83f, true));
    rows.push_back(
        TexturedWall("wall_nearest_mip_linear", GX_REPEAT, GX_REPEAT, GX_NEAR_MIP_LIN, GX_NEAR, 1.25f));

    // A sphere lit from the side: a directional, a point and a spot light on
    // channel 0, a specular term on channel 1 added by a second stage.
    {
        Case c;
        c.name = "sphere_lights_specular";
        c.tris = Sphere();
        c.cam = SphereCamera();
        const f32 dirTo[3] = {-0.95f, 0.2f, 0.25f}; // towards the directional light
        const f32 point[3] = {2.5f, 0.5f, -1.2f};
        const f32 spot[3] = {0.0f, 3.0f, -1.5f};
        const f32 spotDir[3] = {0.0f, -3.0f / 3.08f, -0.7f / 3.08f};
        const GXColor dirC{150, 70, 50, 255}, pointC{50, 150, 80, 255}, spotC{70, 70, 180, 255};
        const GXColor specC{90, 90, 90, 255}, amb{20, 20, 30, 255};
        c.gx = [=] {
            GXLightObj l0{}, l1{}, l2{}, l3{}; // no direction set for l0 and l1: zero, not stack garbage
            GXInitLightColor(&l0, dirC);
            GXInitLightPos(&l0, dirTo[0] * 1e5f, dirTo[1] * 1e5f, dirTo[2] * 1e5f);
            GXInitLightAttn(&l0, 1, 0, 0, 1, 0, 0);
            GXInitLightColor(&l1, pointC);
            GXInitLightPos(&l1, point[0], point[1], point[2]);
            GXInitLightAttn(&l1, 1, 0, 0, 0.5f, 0.3f, 0.05f);
            GXInitLightColor(&l2, spotC);
            GXInitLightPos(&l2, spot[0], spot[1], spot[2]);
            GXInitLightDir(&l2, spotDir[0], spotDir[1], spotDir[2]);
            GXInitLightAttn(&l2, 0, 0, 1, 0.5f, 0.1f, 0);
            GXInitLightColor(&l3, specC);
            GXInitSpecularDir(&l3, -dirTo[0], -dirTo[1], -dirTo[2]);
            GXInitLightAttn(&l3, 0, 0, 1, 1, 0, 0);
            GXLoadLightObjImm(&l0, GX_LIGHT0);
            GXLoadLightObjImm(&l1, GX_LIGHT1);
            GXLoadLightObjImm(&l2, GX_LIGHT2);
            GXLoadLightObjImm(&l3, GX_LIGHT3);
            GXSetNumChans(2);
            GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT1 | GX_LIGHT2,
                          GX_DF_CLAMP, GX_AF_SPOT);
            GXSetChanAmbColor(GX_COLOR0A0, amb);
            GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
            GXSetChanCtrl(GX_COLOR1A1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT3, GX_DF_NONE, GX_AF_SPEC);
            GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 0});
            GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
            GXSetNumTevStages(2);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        };
        c.gl = [=] {
            glEnable(GL_LIGHTING);
            GLColor(GL_LIGHT_MODEL_AMBIENT, amb);
            const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2);
            for (GLenum l : {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2}) {
                glEnable(l);
                glLightfv(l, GL_AMBIENT, black);
                glLightfv(l, GL_SPECULAR, black);
            }
            const GLfloat p0[4] = {dirTo[0], dirTo[1], dirTo[2], 0},
                          p1[4] = {point[0], point[1], point[2], 1}, p2[4] = {spot[0], spot[1], spot[2], 1};
            glLightfv(GL_LIGHT0, GL_POSITION, p0);
            GLLight(GL_LIGHT0, GL_DIFFUSE, dirC);
            GLLight(GL_LIGHT0, GL_SPECULAR, specC);
            glLightfv(GL_LIGHT1, GL_POSITION, p1);
            GLLight(GL_LIGHT1, GL_DIFFUSE, pointC);
            glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0.5f);
            glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.3f);
            glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.05f);
            glLightfv(GL_LIGHT2, GL_POSITION, p2);
            GLLight(GL_LIGHT2, GL_DIFFUSE, spotC);
            glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, spotDir);
            glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 2);
            glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 90);
            glLightf(GL_LIGHT2, GL_CONSTANT_ATTENUATION, 0.5f);
            glLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 0.1f);
        };
        rows.push_back(c);
    }

    // Environment map: coordinates from the normal through a texture matrix.
    {
        Case c;
        c.name = "sphere_environment_map";
        c.tris = Sphere();
        c.cam = SphereCamera();
        Tex t = MakeTex(64, 64, false, Detail);
        t.ws = t.wt = GX_CLAMP;
        c.tex.push_back(t);
        const Mtx m = {{0.42f, 0.1f, 0.05f, 0.5f}, {0.08f, -0.44f, 0.1f, 0.5f}, {0, 0, 1, 0}};
        c.gx = [m] {
            GXLoadTexMtxImm(m, GX_TEXMTX2, GX_MTX2x4);
            GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_NRM, GX_TEXMTX2);
        };
        c.gl = [m] {
            for (GLenum g : {GL_S, GL_T, GL_R})
                glTexGeni(g, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
            glEnable(GL_TEXTURE_GEN_S), glEnable(GL_TEXTURE_GEN_T), glEnable(GL_TEXTURE_GEN_R);
            glMatrixMode(GL_TEXTURE);
            GxGlLoadMatrix(m);
        };
        rows.push_back(c);
    }

    // Two stages: texture x vertex colour x 2, then a mix towards a constant
    // by a second texture.
    {
        Case c;
        c.name = "combiner_two_stages";
        c.tris = Wall();
        c.cam = WallCamera();
        c.tex.push_back(MakeTex(64, 64, false, Detail));
        c.tex.push_back(MakeTex(16, 16, false, Stripes));
        const GXColor k0{255, 160, 32, 255};
        c.gx = [=] {
            GXSetNumTevStages(2);
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
            GXSetTevKColor(GX_KCOLOR0, k0);
            GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
            GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        };
        c.gl = [=] {
            GLCombine(0, GL_MODULATE, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_COLOR}}, 2);
            GLCombine(1, GL_INTERPOLATE,
                      {{GL_CONSTANT, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_COLOR}});
            glActiveTexture(GL_TEXTURE1);
            GxGlEnvColor(k0);
            glActiveTexture(GL_TEXTURE0);
        };
        rows.push_back(c);
    }

    // Four stages: modulate x 2, mix towards K0 by a texture, subtract K1,
    // scale by the constant fraction 3/4.
    {
        Case c;
        c.name = "combiner_four_stages";
        c.tris = Wall();
        c.cam = WallCamera();
        c.tex.push_back(MakeTex(64, 64, false, Detail));
        c.tex.push_back(MakeTex(16, 16, false, Stripes));
        c.tex.push_back(MakeTex(4, 4, false, Stripes)); // units 2 and 3 sample nothing they use
        c.tex.push_back(MakeTex(4, 4, false, Stripes));
        const GXColor k0{40, 200, 255, 255}, k1{30, 10, 50, 255};
        c.gx = [=] {
            GXSetNumTexGens(2);
            GXSetNumTevStages(4);
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
            GXSetTevKColor(GX_KCOLOR0, k0);
            GXSetTevKColor(GX_KCOLOR1, k1);
            const GXTevStageID later[3] = {GX_TEVSTAGE1, GX_TEVSTAGE2, GX_TEVSTAGE3};
            for (GXTevStageID s : later) {
                GXSetTevOrder(s, s == GX_TEVSTAGE1 ? GX_TEXCOORD1 : GX_TEXCOORD_NULL,
                              s == GX_TEVSTAGE1 ? GX_TEXMAP1 : GX_TEXMAP_NULL, GX_COLOR_NULL);
                GXSetTevAlphaIn(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
                GXSetTevAlphaOp(s, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            }
            GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K0);
            GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
            GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevKColorSel(GX_TEVSTAGE2, 0x0D); // K1
            GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV);
            GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
            GXSetTevKColorSel(GX_TEVSTAGE3, 2); // 6/8
            GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_ZERO, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
            GXSetTevColorOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        };
        c.gl = [=] {
            GLCombine(0, GL_MODULATE, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_COLOR}}, 2);
            GLCombine(1, GL_INTERPOLATE,
                      {{GL_CONSTANT, GL_SRC_COLOR}, {GL_PREVIOUS, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_COLOR}});
            GLCombine(2, GL_SUBTRACT, {{GL_PREVIOUS, GL_SRC_COLOR}, {GL_CONSTANT, GL_SRC_COLOR}});
            GLCombine(3, GL_MODULATE, {{GL_PREVIOUS, GL_SRC_COLOR}, {GL_CONSTANT, GL_SRC_COLOR}});
            const GXColor frac{191, 191, 191, 191}; // (255 x 6 + 4) / 8
            const GXColor ks[4] = {{0, 0, 0, 0}, k0, k1, frac};
            for (u32 u = 1; u < 4; u++) {
                glActiveTexture(GL_TEXTURE0 + u);
                GxGlEnvColor(ks[u]);
            }
            glActiveTexture(GL_TEXTURE0);
        };
        rows.push_back(c);
    }

    // Alpha compare (one compare) and blending over the clear colour: cells
    // of alpha 0, 90, 170 and 255 by nearest sampling, so no pixel sits on the
    // reference.
    {
        Case c;
        c.name = "alpha_compare_blend";
        c.tris = Wall();
        c.cam = WallCamera();
        Tex t = MakeTex(16, 16, false, [](u32 x, u32 y) {
            static const u8 a[4] = {0, 90, 170, 255};
            return (Detail(x * 4, y * 4) & 0x00FFFFFFu) | u32(a[(x / 2 + y) & 3]) << 24;
        });
        t.minF = t.magF = GX_NEAR;
        c.tex.push_back(t);
        c.gx = [] {
            GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
            GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        };
        c.gl = [] {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, 128 / 255.0f);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        };
        rows.push_back(c);
    }

    // Fog from the depth: linear, exponential and exponential squared have
    // GL's equivalents (start 0 for the exponential ones: 2^(-8 z / end) is
    // e^(-density z) with density 8 ln 2 / end).
    const GXColor fogC{180, 190, 200, 255};
    auto fogged = [&](const char* name) {
        Case c;
        c.name = name;
        c.tris = Wall();
        c.cam = WallCamera();
        c.tex.push_back(MakeTex(64, 64, false, Detail));
        return c;
    };
    struct Fog {
        const char* name;
        GXFogType type;
        f32 start, end;
        GLenum mode;
        f32 density;
    };
    for (const Fog& f : {Fog{"fog_linear", GX_FOG_PERSP_LIN, 4, 14, GL_LINEAR, 0},
                         Fog{"fog_exponential", GX_FOG_PERSP_EXP, 0, 16, GL_EXP, 8 * std::log(2.0f) / 16},
                         Fog{"fog_exponential_squared", GX_FOG_PERSP_EXP2, 0, 16, GL_EXP2,
                             std::sqrt(8 * std::log(2.0f)) / 16}}) {
        Case c = fogged(f.name);
        const f32 n = c.cam.n, fa = c.cam.f;
        c.gx = [=] { GXSetFog(f.type, f.start, f.end, n, fa, fogC); };
        c.gl = [=] {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GLint(f.mode));
            glFogf(GL_FOG_START, f.start);
            glFogf(GL_FOG_END, f.end);
            glFogf(GL_FOG_DENSITY, f.density);
            const GLfloat col[4] = {fogC.r / 255.0f, fogC.g / 255.0f, fogC.b / 255.0f, 1};
            glFogfv(GL_FOG_COLOR, col);
        };
        rows.push_back(c);
    }
    // No GL equivalent: reverse exponential curves and range adjustment,
    // against the README's rule.
    struct FogRow {
        const char* name;
        GXFogType type;
        bool range;
    };
    for (const FogRow& f : {FogRow{"fog_reverse_exponential_rule", GX_FOG_PERSP_REVEXP, false},
                            FogRow{"fog_reverse_exponential_squared_rule", GX_FOG_PERSP_REVEXP2, false},
                            FogRow{"fog_linear_range_adjusted_rule", GX_FOG_PERSP_LIN, true}}) {
        Case c = fogged(f.name);
        const f32 n = c.cam.n, fa = c.cam.f;
        c.gx = [=] {
            GXSetFog(f.type, 3, 16, n, fa, fogC);
            if (f.range) {
                GXFogAdjTable table{};
                Mtx44 p = {};
                p[0][0] = 2 * n / 0.6f;
                GXInitFogAdjTable(&table, kS, p);
                GXSetFogRangeAdj(GX_TRUE, kS / 2, &table);
            }
        };
        Case plain = c;
        c.rule = [=] { return FogRule(plain, f.type, 3, 16, f.range, fogC); };
        rows.push_back(c);
    }

    // No GL equivalent: two alpha compares joined by each logic op, over a
    // quad whose column x has alpha 4x + 1.
    struct AlphaRow {
        const char* name;
        GXCompare c0;
        u8 r0;
        GXAlphaOp op;
        GXCompare c1;
        u8 r1;
    };
    for (const AlphaRow& a : {AlphaRow{"alpha_and_rule", GX_GREATER, 60, GX_AOP_AND, GX_LESS, 180},
                              AlphaRow{"alpha_or_rule", GX_LESS, 40, GX_AOP_OR, GX_GEQUAL, 201},
                              AlphaRow{"alpha_xor_rule", GX_GREATER, 100, GX_AOP_XOR, GX_GREATER, 160},
                              AlphaRow{"alpha_xnor_rule", GX_LEQUAL, 81, GX_AOP_XNOR, GX_NEQUAL, 121}}) {
        Case c;
        c.name = a.name;
        c.tris = Screen();
        c.cam = ScreenCamera();
        const u8 rgb[3] = {230, 120, 40};
        Tex t =
            MakeTex(64, 1, false, [=](u32 x, u32) { return TexelPack(rgb[0], rgb[1], rgb[2], 4 * x + 1); });
        t.minF = t.magF = GX_NEAR;
        c.tex.push_back(t);
        c.gx = [=] {
            GXSetAlphaCompare(a.c0, a.r0, a.op, a.c1, a.r1);
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        };
        const GXColor bg = c.clear;
        c.rule = [=] {
            Image img(kS * kS * 3);
            const u8 back[3] = {bg.r, bg.g, bg.b};
            for (u32 y = 0; y < kS; y++)
                for (u32 x = 0; x < kS; x++) {
                    u32 al = 4 * x + 1;
                    bool r0 = AlphaCompare(a.c0, al, a.r0), r1 = AlphaCompare(a.c1, al, a.r1);
                    bool pass = a.op == GX_AOP_AND   ? r0 && r1
                                : a.op == GX_AOP_OR  ? r0 || r1
                                : a.op == GX_AOP_XOR ? r0 != r1
                                                     : r0 == r1;
                    for (u32 i = 0; i < 3; i++)
                        img[(y * kS + x) * 3 + i] = u8(pass ? Blend(rgb[i], back[i], al) : back[i]);
                }
            return img;
        };
        rows.push_back(c);
    }

    // The indirect stage: a nearest-sampled 16 x 16 map of offsets (red to s,
    // alpha to t, 8-bit, biased by -128, matrix 0.5 x 2^-4: +-4 texels)
    // displaces the bilinear lookup of the detail texture. GL draws it with
    // a fragment program: a dependent read.
    {
        Case c;
        c.name = "indirect_offsets";
        c.tris = Wall();
        c.cam = WallCamera();
        c.tex.push_back(MakeTex(64, 64, false, Detail));
        Tex off = MakeTex(16, 16, false, [](u32 x, u32 y) {
            u32 h = (x * 73 + y * 151 + x * y * 7) & 255;
            return TexelPack(h, 0, 0, (h * 5 + 77) & 255);
        });
        off.minF = off.magF = GX_NEAR;
        c.tex.push_back(off);
        c.gx = [] {
            GXSetNumIndStages(1);
            GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
            GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
            const f32 m[2][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}};
            GXSetIndTexMtx(GX_ITM_0, m, -4);
            GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_ST, GX_ITM_0, GX_ITW_OFF,
                             GX_ITW_OFF, GX_FALSE, GX_FALSE, 0);
        };
        c.gl = [] {
            auto progString =
                reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(OSMesaGetProcAddress("glProgramStringARB"));
            auto progLocal = reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4FARBPROC>(
                OSMesaGetProcAddress("glProgramLocalParameter4fARB"));
            ASSERT_TRUE(progString && progLocal);
            // Offset in the detail map's units: (component x 255 - 128) / 32 / 64.
            static const char kProgram[] = "!!ARBfp1.0\n"
                                           "PARAM k = program.local[0];\n"
                                           "TEMP ind, crd;\n"
                                           "TEX ind, fragment.texcoord[1], texture[1], 2D;\n"
                                           "MOV crd, fragment.texcoord[0];\n"
                                           "MAD crd.x, ind.x, k.x, crd.x;\n"
                                           "MAD crd.y, ind.w, k.x, crd.y;\n"
                                           "ADD crd.xy, crd, k.y;\n"
                                           "TEX result.color, crd, texture[0], 2D;\n"
                                           "END\n";
            glEnable(GL_FRAGMENT_PROGRAM_ARB);
            progString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kProgram - 1),
                       kProgram);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            progLocal(GL_FRAGMENT_PROGRAM_ARB, 0, 255.0f / 2048.0f, -128.0f / 2048.0f, 0, 0);
        };
        rows.push_back(c);
    }
    return rows;
}

} // namespace

// OSMesa keeps a few hundred bytes per context it has made current past the
// context's end; the leak checker is told they are Mesa's.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}

namespace {

class Differential : public ::testing::TestWithParam<u32> {
  protected:
    static void SetUpTestSuite() {
        // llvmpipe on the calling thread, its level of detail per pixel (from
        // the differences in the pixel's 2 x 2 block, as the host's).
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("GALLIVM_PERF", "no_quad_lod", 1);
    }
};

const std::vector<Case>& Table() {
    static const std::vector<Case> t = Cases();
    return t;
}

TEST_P(Differential, MatchesReference) {
    const Case& c = Table()[GetParam()];
    Image ref = c.rule ? c.rule() : RunGL(c);
    ASSERT_FALSE(ref.empty());
    Image ours = RunGX(c);
    Compare(c.name, ours, ref);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Differential, ::testing::Range<u32>(0, u32(Table().size())),
                         [](const ::testing::TestParamInfo<u32>& i) { return Table()[i.param].name; });

} // namespace
