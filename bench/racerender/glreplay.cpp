/*
 * Replays a captured console frame through OpenGL on an off-screen OSMesa context, so its picture
 * and speed can be set beside the host's. GlReplayMake does the slow work once: it lays out vertex
 * arrays, decodes textures, turns each captured state into parameter rows and fixed settings, and
 * writes ARB program text for each draw. GlReplayRun then walks the prepared events, and
 * GlReplayRead takes pixels from the buffer OSMesa draws into. The program writers and the
 * functions that fill the parameter rows share one row numbering, so they must change together.
 * The GL entry points are globals that GlReplayMake loads, so it has to run before the rest.
 */
#include "glreplay.h"

#include "gxgl.h"
#include "texel.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>

namespace {

// The off-screen buffer has the console's full frame buffer size, so captured coordinates need no
// scaling. Captured rows count from the top and GL's from the bottom, hence the many "kH - y"
// terms below.
constexpr u32 kW = GX_EFB_MAX_WIDTH, kH = GX_EFB_MAX_HEIGHT;

// Vertex program parameters.
enum : u32 { kPos = 0, kNrm = 30, kTexM = 60, kClip = 90, kLight = 94, kAmb = 134, kMat = 136, kVpEnv = 138 };
// Fragment program parameters.
enum : u32 { kReg = 0, kKonst = 4, kFogColor = 8, kFogParm = 9, kAlphaRef = 10, kFpEnv = 11 };

// Loaded by name in GlReplayMake, which fails if one of these seven is missing.
PFNGLGENPROGRAMSARBPROC pGenPrograms;
PFNGLBINDPROGRAMARBPROC pBindProgram;
PFNGLPROGRAMSTRINGARBPROC pProgramString;
PFNGLPROGRAMENVPARAMETERS4FVEXTPROC pEnvParams;
PFNGLVERTEXATTRIBPOINTERARBPROC pAttribPointer;
PFNGLENABLEVERTEXATTRIBARRAYARBPROC pEnableAttrib;
PFNGLBLENDEQUATIONPROC pBlendEquation;

// One captured state's blend, depth, cull, scissor and mask settings in GL's terms, worked out
// ahead so that the timed replay does no translation. GlReplay::fixed holds one per state, under
// the state's index.
struct Fixed {
    bool draw = true, depthTest = true, depthMask = true, blend = false, logic = false, cull = false;
    GLenum depthFunc = GL_LEQUAL, src = GL_ONE, dst = GL_ZERO, eq = GL_FUNC_ADD, logicOp = GL_COPY;
    GLenum cullFace = GL_BACK;
    GLint scissor[4] = {0, 0, 0, 0};
    bool rgbMask = true, alphaMask = false;
};

// One captured draw or copy, ready to issue. Draws use mode, programs, textures and the vertex
// range or index list; copies use target, copy and the filter fields. "state" indexes the
// capture's states as well as vpEnv, fpEnv and fixed.
struct Ev {
    u8 kind = 0;
    GLenum mode = GL_TRIANGLES;
    GLuint vp = 0, fp = 0;
    u32 state = 0;
    // 0 means the map has no texture in this draw, and GlReplayRun then leaves that unit as it is.
    GLuint tex[GX_MAX_TEXMAP] = {};
    GLint first = 0;
    GLsizei count = 0;
    std::vector<GLuint> index; // quads as triangles
    bool clear = false;
    // Stays 0 for a display copy, which goes to no texture.
    GLuint target = 0;
    GLint copy[4] = {}; // source rectangle in GL window coordinates
    // Texture copies with the vertical filter on: the weights of the row
    // above, the row and the row below, in 1/64 (the copy's seven taps
    // summed as the host sums them); all 0 with the filter off.
    u32 vf[3] = {};
    GLint src[2] = {}; // the whole source rectangle's rows: first (GL), count
    // Made only for a copy with the vertical filter on; a nonzero filterFp is what sends
    // GlReplayRun to FilteredCopy.
    GLuint filterSrc = 0, fbo = 0, filterFp = 0;
    bool reduced = false; // the target's reduced level is the one sampled
};

// Needed only by filtered copies, so GlReplayMake checks for them when it meets such a copy and a
// capture without one replays on a GL that lacks them.
PFNGLGENFRAMEBUFFERSEXTPROC pGenFramebuffers;
PFNGLBINDFRAMEBUFFEREXTPROC pBindFramebuffer;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC pFramebufferTexture2D;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC pCheckFramebufferStatus;
PFNGLGENERATEMIPMAPEXTPROC pGenerateMipmap;

// A texture copy through the vertical filter, drawn by GL: the source
// rectangle copied as it is into a texture of its size (its edge rows
// standing in past it), then a pass into the copy's target through a
// fragment program, each row the weighted sum of the rows above, itself
// and below, alpha as it was; the reduced level made from it after.
void FilteredCopy(const Ev& e) {
    // The whole source height is copied, not just the rows the target takes, so the filter can
    // read real neighbours at the edge of a shorter copy.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, e.filterSrc);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, e.copy[0], e.src[0], e.copy[2], e.src[1]);
    pBindFramebuffer(GL_FRAMEBUFFER_EXT, e.fbo);
    glViewport(0, 0, e.copy[2], e.copy[3]);
    // With the vertex program off, glVertex2f goes through the fixed matrices, which nothing here
    // changes from identity, so -1..1 covers the viewport exactly.
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The caller has set the scissor to the copy's rectangle in the frame buffer, which would cut
    // this pass since it draws from the target's own corner.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    pBindProgram(GL_FRAGMENT_PROGRAM_ARB, e.filterFp);
    // The copied rows as a share of the source texture's height. With 480 source rows and a copy
    // of the top 240, e.copy[1] - e.src[0] is 240, so t0 is 0.5 and t1 is 1: the upper half, as
    // row 0 is the bottom.
    const f32 n = f32(e.src[1]), t0 = f32(e.copy[1] - e.src[0]) / n,
              t1 = f32(e.copy[1] - e.src[0] + e.copy[3]) / n;
    glBegin(GL_QUADS);
    glTexCoord2f(0, t0), glVertex2f(-1, -1);
    glTexCoord2f(1, t0), glVertex2f(1, -1);
    glTexCoord2f(1, t1), glVertex2f(1, 1);
    glTexCoord2f(0, t1), glVertex2f(-1, 1);
    glEnd();
    // Back to the frame buffer, with the viewport, scissor test and vertex program that
    // GlReplayMake set once for the whole replay. Blend, logic, depth, cull and colour mask stay
    // changed; the caller forgets its current state so the next draw sets them.
    pBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, kW, kH);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    // Level generation works on the bound texture, and the caller records the target as bound on
    // unit 0, so it must replace filterSrc here in either case.
    glBindTexture(GL_TEXTURE_2D, e.target);
    if (e.reduced) pGenerateMipmap(GL_TEXTURE_2D);
}

// Gives the rasterised colour a stage reads: 0 primary, 1 secondary, 2 neither, for which
// FragmentProgram supplies zeros.
u8 Chan(u8 ch) {
    switch (ch) {
    case GX_COLOR0:
    case GX_ALPHA0:
    case GX_COLOR0A0:
        return 0;
    case GX_COLOR1:
    case GX_ALPHA1:
    case GX_COLOR1A1:
        return 1;
    default:
        return 2;
    }
}

// Nine significant digits are enough for a 32-bit float to survive the trip through program text
// unchanged.
std::string F(f32 v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}
// Source operands with one component named written out as four, and
// one-number constants without braces: "{0.5}" is the vector (0.5, 0, 0, 1),
// "0.5" the scalar on all four.
std::string Replicate(const std::string& text) {
    // The word boundary keeps longer swizzles out: "reg0.w" becomes "reg0.wwww", while ".xyz" and
    // ".secondary" do not match.
    static const std::regex one(R"(([A-Za-z0-9_\]])\.([xyzw])\b)");
    static const std::regex brace(R"(\{\s*(-?[0-9.eE+-]+)\s*\})");
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        const size_t comma = line.find(',');
        const std::string op = line.substr(0, line.find(' '));
        // These instructions take a single component as their operand, so a four-letter swizzle
        // would be refused.
        const bool scalar = op == "ARL" || op == "RCP" || op == "RSQ" || op == "EX2" || op == "LG2" ||
                            op == "POW" || op == "EXP" || op == "LOG";
        // Lines without a comma, such as "END" and "KIL cc.x;", pass through unchanged. PARAM
        // lines are left alone because their braces declare vectors.
        if (comma != std::string::npos && op != "PARAM" && !scalar) {
            // Only the text after the first comma is rewritten. What stands before it is the
            // destination, whose ".x" is a write mask: "DP3 t.x, n, lv" must still write x alone.
            line =
                line.substr(0, comma) +
                std::regex_replace(std::regex_replace(line.substr(comma), one, "$1.$2$2$2$2"), brace, "$1");
            // The first pattern also matches the address register inside an index, turning
            // "P[a.x+0]" into "P[a.xxxx+0]". An index accepts only "a.x", so it is put back.
            for (size_t k; (k = line.find("[a.xxxx")) != std::string::npos;)
                line.replace(k, 7, "[a.x");
        }
        out += line + "\n";
        at = nl + 1;
    }
    return out;
}

std::string E(u32 i) {
    return "program.env[" + std::to_string(i) + "]";
}

// ---------------------------------------------------------------- vertex program

std::string VertexProgram(const GXHostState& s, u32 coordsUsed) {
    // The text depends on which lights, sources and matrices a state selects, while their values
    // stay in env rows, so states that differ only in values share a program. Attribute 7 holds
    // the vertex's matrix slot times 3, which a.x adds to pick three rows: slot 2 reads P[6], P[7]
    // and P[8], and the same rows of N. The result e is the eye-space position.
    std::string p = "!!ARBvp1.0\n"
                    "PARAM P[] = { program.env[0..29] };\n"
                    "PARAM N[] = { program.env[30..59] };\n"
                    "TEMP e, n, lv, t, acc, c0, c1, r, in;\n"
                    "ADDRESS a;\n"
                    "ARL a.x, vertex.attrib[7].x;\n"
                    "DP4 e.x, P[a.x+0], vertex.position;\n"
                    "DP4 e.y, P[a.x+1], vertex.position;\n"
                    "DP4 e.z, P[a.x+2], vertex.position;\n"
                    "MOV e.w, 1;\n";
    // The clip rows already hold projection and viewport together; see VertexEnv.
    for (u32 i = 0; i < 4; i++)
        p += std::string("DP4 result.position.") + "xyzw"[i] + ", " + E(kClip + i) + ", e;\n";
    // The normal is transformed only if at least one of the four channel halves is lit.
    const bool lit =
        s.chanCtrl[0].enable || s.chanCtrl[1].enable || s.chanCtrl[2].enable || s.chanCtrl[3].enable;
    if (lit) {
        // The floor of 1e-30 keeps RSQ away from zero; a zero normal then stays zero instead of
        // becoming infinite or undefined.
        p += "DP3 n.x, N[a.x+0], vertex.normal;\n"
             "DP3 n.y, N[a.x+1], vertex.normal;\n"
             "DP3 n.z, N[a.x+2], vertex.normal;\n"
             "DP3 t.w, n, n;\n"
             "MAX t.w, t.w, 1e-30;\n"
             "RSQ t.w, t.w;\n"
             "MUL n.xyz, n, t.w;\n";
    }
    // Colour and alpha are lit separately. Controls 0 and 1 are the colour halves, 2 and 3 the
    // alpha halves, so ch 1 with half 1 reads control 3 and writes c1.w.
    for (u32 ch = 0; ch < 2; ch++) {
        const std::string vcol = ch ? "vertex.attrib[6]" : "vertex.color";
        const std::string out = ch ? "c1" : "c0";
        for (u32 half = 0; half < 2; half++) {
            const GXHostChanCtrl& cc = s.chanCtrl[ch + 2 * half];
            const std::string m = half ? ".w" : ".xyz";
            const std::string mat = cc.matSrc == GX_SRC_VTX ? vcol : E(kMat + ch);
            // An unlit half is its material alone; ambient plays no part.
            if (!lit || !cc.enable) {
                p += "MOV " + out + m + ", " + mat + ";\n";
                continue;
            }
            const std::string amb = cc.ambSrc == GX_SRC_VTX ? vcol : E(kAmb + ch);
            // The sum starts from ambient, and each light in the mask adds to it.
            p += "MOV acc, " + amb + ";\n";
            for (u32 l = 0; l < 8; l++) {
                if (!(cc.lightMask & (1u << l))) continue;
                // Five rows a light, in the order VertexEnv writes them: colour, position,
                // direction, angle terms, distance terms. Light 3 starts at 94 + 15 = 109.
                const u32 b = kLight + 5 * l;
                // lv runs from the vertex to the light. With a squared distance of 25, t.y is 0.2
                // and t.z is 25 * 0.2 = 5, the distance itself. t.z has to be taken before t.x is
                // reused for N.L.
                p += "SUB lv, " + E(b + 1) +
                     ", e;\n"
                     "DP3 t.x, lv, lv;\n"
                     "MAX t.x, t.x, 1e-30;\n"
                     "RSQ t.y, t.x;\n"
                     "MUL t.z, t.x, t.y;\n" // distance
                     "MUL lv.xyz, lv, t.y;\n"
                     "DP3 t.x, n, lv;\n"; // N.L
                // r.x is this light's factor: the signed N.L, N.L cut at 0, or a plain 1.
                if (cc.diffFn == GX_DF_SIGN)
                    p += "MOV r.x, t.x;\n";
                else if (cc.diffFn == GX_DF_CLAMP)
                    p += "MAX r.x, t.x, 0;\n";
                else
                    p += "MOV r.x, 1;\n";
                if (cc.attnFn == GX_AF_SPOT || cc.attnFn == GX_AF_SPEC) {
                    // Both kinds feed the same quotient below: r.y goes into the angle polynomial
                    // and r.z into the distance one. A spot light uses the cosine to its direction
                    // and the real distance.
                    if (cc.attnFn == GX_AF_SPOT) {
                        p += "DP3 r.y, lv, " + E(b + 2) +
                             ";\n"
                             "MOV r.z, t.z;\n"; // distance polynomial
                    } else {
                        // The specular form uses the normal against the direction row for both
                        // polynomials, and zeroes it where the light is behind the surface (N.L
                        // not above 0).
                        p += "DP3 r.y, n, " + E(b + 2) +
                             ";\n"
                             "MAX r.y, r.y, 0;\n"
                             "SLT r.w, 0, t.x;\n"
                             "MUL r.y, r.y, r.w;\n"
                             "MOV r.z, r.y;\n";
                    }
                    // The factor is max(0, a0 + a1*y + a2*y*y) / (k0 + k1*z + k2*z*z). in.w is 0
                    // when the divisor is not positive, so such a light adds nothing, and the
                    // floor keeps RCP off zero. With k = (1, 0, 0) and a = (0, 1, 0) the factor is
                    // just r.y.
                    p += "MUL r.w, r.y, r.y;\n"
                         "MAD in.x, " +
                         E(b + 3) + ".y, r.y, " + E(b + 3) +
                         ".x;\n"
                         "MAD in.x, " +
                         E(b + 3) +
                         ".z, r.w, in.x;\n"
                         "MAX in.x, in.x, 0;\n"
                         "MUL r.w, r.z, r.z;\n"
                         "MAD in.y, " +
                         E(b + 4) + ".y, r.z, " + E(b + 4) +
                         ".x;\n"
                         "MAD in.y, " +
                         E(b + 4) +
                         ".z, r.w, in.y;\n"
                         "SLT in.w, 0, in.y;\n"
                         "MAX in.y, in.y, 1e-30;\n"
                         "RCP in.y, in.y;\n"
                         "MUL in.x, in.x, in.y;\n"
                         "MUL in.x, in.x, in.w;\n"
                         "MUL r.x, r.x, in.x;\n";
                }
                p += "MAD acc, " + E(b) + ", r.x, acc;\n";
            }
            // Clamped once after the last light, so a negative signed contribution can still
            // offset a bright one. acc has four components, but the mask m lets only this half
            // through.
            p += "MIN acc, acc, 1;\nMAX acc, acc, 0;\n"
                 "MUL " +
                 out + m + ", " + mat + ", acc;\n";
        }
    }
    p += "MOV result.color, c0;\nMOV result.color.secondary, c1;\n";
    const u32 ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < GX_MAX_TEXCOORD; g++) {
        // GlReplayMake passes the coordinates the stages read; the others are not written.
        if (!(coordsUsed & (1u << g))) continue;
        const std::string o = "result.texcoord[" + std::to_string(g) + "]";
        const GXHostTexGen& tg = s.texGen[g];
        std::string src;
        // A coordinate past the state's count, or with a source not listed here, leaves src empty
        // and becomes the constant (0, 0, 0, 1).
        if (g < ng) {
            if (tg.src == GX_TG_POS)
                src = "vertex.position";
            else if (tg.src == GX_TG_NRM)
                src = "vertex.normal";
            else if (tg.src >= GX_TG_TEX0 && tg.src <= GX_TG_TEX7)
                src = "vertex.texcoord[" + std::to_string(tg.src - GX_TG_TEX0) + "]";
        }
        if (src.empty()) {
            p += "MOV " + o + ", {0, 0, 0, 1};\n";
            continue;
        }
        // Normals and texture coordinates get the constant 1 that a matrix's fourth column
        // multiplies. Texture sources carry two numbers, so z is set to 1 as well; a position
        // already has w = 1 from its three-component array.
        if (tg.src == GX_TG_NRM)
            p += "MOV in, " + src + ";\nMOV in.w, 1;\n";
        else if (tg.src == GX_TG_POS)
            p += "MOV in, " + src + ";\n";
        else
            p += "MOV in, " + src + ";\nMOV in.zw, 1;\n";
        // A matrix id counts in rows, three to a matrix: GX_TEXMTX0 + 6 is env rows 66 to 68. Ids
        // below GX_TEXMTX0 pick a position matrix the same way. With any other id row stays -1 and
        // the source passes through untransformed.
        s32 row = -1;
        if (tg.mtx >= GX_TEXMTX0 && tg.mtx <= GX_TEXMTX9 && (tg.mtx - GX_TEXMTX0) % 3 == 0)
            row = s32(kTexM + tg.mtx - GX_TEXMTX0);
        else if (tg.mtx < GX_TEXMTX0 && tg.mtx % 3 == 0)
            row = s32(kPos + tg.mtx);
        if (row >= 0)
            for (u32 i = 0; i < 3; i++)
                p += std::string("DP4 r.") + "xyz"[i] + ", " + E(u32(row) + i) + ", in;\n";
        else
            p += "MOV r, in;\n";
        // A two-row generator has no third result; 1 makes the later division by it harmless.
        if (tg.func != GX_TG_MTX3x4) p += "MOV r.z, 1;\n";
        if (tg.normalize) p += "DP3 t.w, r, r;\nMAX t.w, t.w, 1e-30;\nRSQ t.w, t.w;\nMUL r.xyz, r, t.w;\n";
        // The third component goes into w because the fragment program divides s and t by w,
        // through TXP or its own RCP.
        p += "MOV " + o + ", {0, 0, 0, 0};\nMOV " + o + ".xy, r;\nMOV " + o + ".w, r.z;\n";
    }
    return p + "END\n";
}

// Fills the kVpEnv rows of four floats that the vertex program reads, in the order of the kPos to
// kMat enum. GlReplayRun uploads them as one block from row 0, so a row's place here is its number
// in the program text.
std::vector<f32> VertexEnv(const GXHostState& s) {
    std::vector<f32> v(4 * kVpEnv, 0.0f);
    auto row = [&](u32 i, f32 a, f32 b, f32 c, f32 d) {
        v[4 * i] = a, v[4 * i + 1] = b, v[4 * i + 2] = c, v[4 * i + 3] = d;
    };
    // Ten slots of three rows for each of the position, normal and texture matrices. Normal rows
    // have no translation, so their fourth number is 0.
    for (u32 m = 0; m < 10; m++)
        for (u32 r = 0; r < 3; r++) {
            const f32* p = s.posMtx[m][r];
            row(kPos + 3 * m + r, p[0], p[1], p[2], p[3]);
            const f32* n = s.nrmMtx[m][r];
            row(kNrm + 3 * m + r, n[0], n[1], n[2], 0);
            const f32* t = s.texMtx[m][r];
            row(kTexM + 3 * m + r, t[0], t[1], t[2], t[3]);
        }
    const f32* pr = s.proj;
    // Six captured numbers widened to a 4 x 4 matrix. In perspective the off-centre terms multiply
    // z and w becomes -z; otherwise they are translations and w is 1.
    f32 P[4][4] = {};
    if (s.projType == GX_PERSPECTIVE) {
        P[0][0] = pr[0], P[0][2] = pr[1], P[1][1] = pr[2], P[1][2] = pr[3], P[2][2] = pr[4], P[2][3] = pr[5];
        P[3][2] = -1;
    } else {
        P[0][0] = pr[0], P[0][3] = pr[1], P[1][1] = pr[2], P[1][3] = pr[3], P[2][2] = pr[4], P[2][3] = pr[5];
        P[3][3] = 1;
    }
    // The console's viewport (top-left origin, clip z -w..0) as a GL clip
    // position in a whole-buffer viewport.
    const f32* vp = s.viewport;
    // A viewport of half the buffer's width at x 0 gives sx = 0.5 and ox = -0.5, so clip x from
    // -1..1 lands in -1..0, the left half.
    const f32 sx = vp[2] / kW, ox = (2 * vp[0] + vp[2]) / kW - 1;
    // The offset has the opposite sign from x because rows count from the top: half the height at
    // y 0 gives oy = 0.5, the upper half in GL.
    const f32 sy = vp[3] / kH, oy = 1 - (2 * vp[1] + vp[3]) / kH;
    // With a depth range of 0..1 this is 2 * z + 1 after the divide, taking the console's -1..0 to
    // GL's -1..1.
    const f32 sz = 2 * (vp[5] - vp[4]), oz = 2 * vp[5] - 1;
    // Offsets are multiplied by the w row, so they are still whole offsets after the divide by w.
    for (u32 c = 0; c < 4; c++) {
        v[4 * (kClip + 0) + c] = P[0][c] * sx + P[3][c] * ox;
        v[4 * (kClip + 1) + c] = P[1][c] * sy + P[3][c] * oy;
        v[4 * (kClip + 2) + c] = P[2][c] * sz + P[3][c] * oz;
        v[4 * (kClip + 3) + c] = P[3][c];
    }
    for (u32 l = 0; l < 8; l++) {
        const GXLightObj& o = s.lights[l];
        const u32 b = kLight + 5 * l;
        row(b, o.color.r / 255.0f, o.color.g / 255.0f, o.color.b / 255.0f, o.color.a / 255.0f);
        row(b + 1, o.pos[0], o.pos[1], o.pos[2], 0);
        row(b + 2, o.dir[0], o.dir[1], o.dir[2], 0);
        row(b + 3, o.a[0], o.a[1], o.a[2], 0);
        row(b + 4, o.k[0], o.k[1], o.k[2], 0);
    }
    for (u32 ch = 0; ch < 2; ch++) {
        const GXColor &a = s.chanAmb[ch], &m = s.chanMat[ch];
        row(kAmb + ch, a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, a.a / 255.0f);
        row(kMat + ch, m.r / 255.0f, m.g / 255.0f, m.b / 255.0f, m.a / 255.0f);
    }
    return v;
}

// ---------------------------------------------------------------- fragment program

// How a map's texels reach the program: copies are read bottom row first
// (GL's window origin), and a copy's format reduces its colour.
struct MapUse {
    bool flip = false;
    // ~0u marks a map that is not a copy, whose texels are used as decoded.
    u32 copyFormat = ~0u;
};

// Text of a stage's constant operand. Selectors below 8 are eighths rounded to a byte: 4 gives
// (255 * 4 + 4) / 8 = 128, so 128/255. From 0x10 the low two bits pick the register and the next
// two the component: 0x16 is register 2, component y. A whole register makes no sense for alpha
// and gives 0, as do other selectors. Replicate later takes off the braces.
std::string Konst(u8 sel, bool alpha) {
    if (sel < 8) return "{" + F(f32((255 * (8 - sel) + 4) / 8) / 255.0f) + "}";
    if (sel >= 0x0C && sel <= 0x0F) return alpha ? "{0}" : E(kKonst + sel - 0x0C);
    if (sel >= 0x10 && sel <= 0x1F)
        return E(kKonst + ((sel - 0x10) & 3)) + "." + std::string(1, "xyzw"[(sel - 0x10) >> 2]);
    return "{0}";
}

// Each entry names the source of one output component, so {0, 0, 0, 3} gives ".xxxw".
std::string Swizzle(const u8 sw[4]) {
    std::string r = ".";
    for (u32 i = 0; i < 4; i++)
        r += "xyzw"[sw[i] & 3];
    return r;
}

// The table is indexed by the console's input code. The half constant is handled before the
// lookup, and a code past the table reads as 0.
std::string ColorIn(u8 in) {
    static const char* k[16] = {"reg0", "reg0.w", "reg1", "reg1.w", "reg2", "reg2.w", "reg3", "reg3.w",
                                "tx",   "tx.w",   "ras",  "ras.w",  "{1}",  "",       "kc",   "{0}"};
    if (in == GX_CC_HALF) return "{" + F(128.0f / 255.0f) + "}";
    return in < 16 ? k[in] : "{0}";
}
std::string AlphaIn(u8 in) {
    static const char* k[8] = {"reg0.w", "reg1.w", "reg2.w", "reg3.w", "tx.w", "ras.w", "ka", "{0}"};
    return in < 8 ? k[in] : "{0}";
}

// One combiner half into v (masked): d op lerp(a, b, c), bias, scale, clamp.
std::string Combine(const std::string& mask, const std::string in[4], u8 op, u8 bias, u8 scale, u8 clamp) {
    // The three blend inputs are cut to 0..1, while in[3] keeps its range, since registers may
    // hold values outside it. With a = 0.2, b = 0.6, c = 0.5 and d = 0.1 the lerp is 0.4 and an
    // add gives 0.5.
    std::string p;
    p += "MOV_SAT ca" + mask + ", " + in[0] + ";\n";
    p += "MOV_SAT cb" + mask + ", " + in[1] + ";\n";
    p += "MOV_SAT cc" + mask + ", " + in[2] + ";\n";
    p += "LRP v" + mask + ", cc, cb, ca;\n";
    // Subtraction takes the lerp away from d, not the other way round.
    p += std::string(op == GX_TEV_SUB ? "SUB v" : "ADD v") + mask + ", " + in[3] + ", v;\n";
    if (bias == GX_TB_ADDHALF) p += "ADD v" + mask + ", v, {" + F(128.0f / 255.0f) + "};\n";
    if (bias == GX_TB_SUBHALF) p += "SUB v" + mask + ", v, {" + F(128.0f / 255.0f) + "};\n";
    // Scaling comes after the bias, so it scales the bias too. Entry 0 means no scaling and emits
    // nothing.
    static const char* sc[4] = {"", "2", "4", "0.5"};
    if (scale > 0 && scale < 4) p += "MUL v" + mask + ", v, {" + sc[scale] + "};\n";
    // Without the clamp a result keeps the signed range of -1024 to 1023 in byte units, so a later
    // stage can use values below 0 or above 1.
    if (clamp)
        p += "MOV_SAT v" + mask + ", v;\n";
    else
        p += "MAX v" + mask + ", v, {" + F(-1024.0f / 255.0f) + "};\nMIN v" + mask + ", v, {" +
             F(1023.0f / 255.0f) + "};\n";
    return p;
}

// Writes the combiner stages, fog and alpha compare as one program. *unsupported is only ever set
// to true here, so the caller clears it first. "use" says for each map whether it is a frame
// buffer copy, which changes the sampling code.
std::string FragmentProgram(const GXHostState& s, const MapUse use[GX_MAX_TEXMAP], bool* unsupported) {
    std::string p = "!!ARBfp1.0\n"
                    "TEMP reg0, reg1, reg2, reg3, tx, ras, kc, ka, ca, cb, cc, v, va, last, crd, t;\n";
    // Starting values are copied into temporaries because stages overwrite them and env rows
    // cannot be written.
    for (u32 r = 0; r < 4; r++)
        p += "MOV reg" + std::to_string(r) + ", " + E(kReg + r) + ";\n";
    // At least one stage runs even when the count is 0. GlReplayMake clamps the same way when it
    // collects the coordinates in use, and the two must agree.
    const u32 n = std::clamp<u32>(s.numTevStages, 1, GX_MAX_TEVSTAGE);
    for (u32 k = 0; k < n; k++) {
        const GXHostTevStage& t = s.tev[k];
        // A stage without a valid map and coordinate sees zeros rather than the texel of the stage
        // before.
        p += "MOV tx, {0, 0, 0, 0};\n";
        if (t.texMap < GX_MAX_TEXMAP && t.texCoord < GX_MAX_TEXCOORD) {
            // The flag is raised only if the indirect settings could move the lookup; the texture
            // is then still sampled, at its direct coordinate.
            if (t.indStage < s.numIndStages &&
                (t.indMtx != GX_ITM_OFF || t.indWrapS || t.indWrapT || t.indAddPrev))
                *unsupported = true; // indirect offsets: not replayed
            const std::string tc = "fragment.texcoord[" + std::to_string(t.texCoord) + "]";
            const std::string unit = "texture[" + std::to_string(t.texMap) + "], 2D";
            const MapUse& u = use[t.texMap];
            // The flip has to follow the divide: 1 - y is right only for the divided coordinate,
            // as 0.25 to 0.75. That rules out TXP, so the division is written out.
            if (u.flip) {
                p += "RCP t.x, " + tc + ".w;\nMUL crd, " + tc + ", t.x;\nSUB crd.y, 1, crd.y;\n";
                p += "TEX tx, crd, " + unit + ";\n";
            } else {
                p += "TXP tx, " + tc + ", " + unit + ";\n";
            }
            if (u.copyFormat != ~0u) {
                // The copy target keeps full RGBA, so the format's loss is applied at lookup. The
                // weights 77, 150 and 29 add up to 256, so white stays white. Intensity formats
                // put the grey in all four components, the IA ones keep the copied alpha, and
                // RGB565 reads as opaque.
                const u32 f = u.copyFormat;
                const std::string dot = "DP3 t.x, tx, {" + F(77 / 256.0f) + ", " + F(150 / 256.0f) + ", " +
                                        F(29 / 256.0f) + "};\n";
                if (f == GX_TF_I4 || f == GX_TF_I8)
                    p += dot + "MOV tx, t.x;\n";
                else if (f == GX_TF_IA4 || f == GX_TF_IA8)
                    p += dot + "MOV tx.xyz, t.x;\n";
                else if (f == GX_TF_RGB565)
                    p += "MOV tx.w, 1;\n";
            }
            // The swap comes after the format step, so it rearranges what the format really
            // delivers.
            p += "MOV tx, tx" + Swizzle(s.swapTable[t.texSwap & 3]) + ";\n";
        }
        const u8 ch = Chan(t.channel);
        p += ch == 2 ? "MOV ras, {0, 0, 0, 0};\n"
                     : std::string("MOV ras, fragment.color") + (ch ? ".secondary" : "") +
                           Swizzle(s.swapTable[t.rasSwap & 3]) + ";\n";
        p += "MOV kc, " + Konst(t.kcolorSel, false) + ";\n";
        p += "MOV ka, " + Konst(t.kalphaSel, true) + ";\n";
        std::string cin[4], ain[4];
        for (u32 i = 0; i < 4; i++)
            cin[i] = ColorIn(t.colorIn[i]), ain[i] = AlphaIn(t.alphaIn[i]);
        p += Combine(".xyz", cin, t.colorOp, t.colorBias, t.colorScale, t.colorClamp);
        // va gathers both halves of the stage. They may go to different registers, yet "last"
        // needs the colour and alpha of the final stage together.
        p += "MOV va.xyz, v;\n";
        p += Combine(".w", ain, t.alphaOp, t.alphaBias, t.alphaScale, t.alphaClamp);
        p += "MOV va.w, v.w;\n";
        p += "MOV reg" + std::to_string(t.colorOut & 3) + ".xyz, va;\n";
        p += "MOV reg" + std::to_string(t.alphaOut & 3) + ".w, va;\n";
        p += "MOV last, va;\n";
    }
    // Registers may hold values beyond 0..1, but fog and the alpha compare work on the clamped
    // colour.
    p += "MOV_SAT last, last;\n";
    if (s.fogType != GX_FOG_NONE) {
        const std::string fp = E(kFogParm); // start, end, near, far
        // Bit 8 selects the orthographic form, in which the distance is linear in depth: near +
        // depth * (far - near).
        if (s.fogType & 8) {
            p += "SUB t.x, " + fp + ".w, " + fp + ".z;\nMAD t.x, fragment.position.z, t.x, " + fp + ".z;\n";
        } else {
            // Perspective depth turned back into distance: near * far / (far - depth * (far -
            // near)). Depth 0 gives near and depth 1 gives far.
            p += "SUB t.y, " + fp + ".w, " + fp +
                 ".z;\n"
                 "MUL t.y, fragment.position.z, t.y;\n"
                 "SUB t.y, " +
                 fp +
                 ".w, t.y;\n"
                 "RCP t.y, t.y;\n"
                 "MUL t.x, " +
                 fp + ".z, " + fp +
                 ".w;\n"
                 "MUL t.x, t.x, t.y;\n";
        }
        // The share of the way from fog start to fog end, cut to 0..1.
        p += "SUB t.x, t.x, " + fp +
             ".x;\n"
             "SUB t.y, " +
             fp + ".y, " + fp +
             ".x;\n"
             "RCP t.y, t.y;\n"
             "MUL_SAT t.x, t.x, t.y;\n";
        // The low three bits pick the curve over that share t. At t = 0.5, case 4 gives 1 - 2^-4 =
        // 0.9375 and case 6 gives 2^-4 = 0.0625; cases 5 and 7 square their term first. Other
        // values leave it linear.
        switch (s.fogType & 7) {
        case 4:
            p += "MUL t.x, t.x, -8;\nEX2 t.x, t.x;\nSUB t.x, 1, t.x;\n";
            break;
        case 5:
            p += "MUL t.x, t.x, t.x;\nMUL t.x, t.x, -8;\nEX2 t.x, t.x;\nSUB t.x, 1, t.x;\n";
            break;
        case 6:
            p += "SUB t.x, 1, t.x;\nMUL t.x, t.x, -8;\nEX2 t.x, t.x;\n";
            break;
        case 7:
            p += "SUB t.x, 1, t.x;\nMUL t.x, t.x, t.x;\nMUL t.x, t.x, -8;\nEX2 t.x, t.x;\n";
            break;
        default:
            break;
        }
        // Fog changes colour only, so the alpha compare below still sees the stage's own alpha.
        p += "LRP last.xyz, t.x, " + E(kFogColor) + ", last;\n";
    }
    // The compare is left out when it would pass each pixel. GlReplayMake repeats this condition
    // to find draws with an alpha compare, so keep them the same.
    const bool test =
        !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
    if (test) {
        // Alpha is rounded back to a whole number of 0..255, as the references are stored. t.x and
        // t.y are the differences from the two references, t.z and t.w their sizes.
        p += "MAD t.x, last.w, 255, 0.5;\nFLR t.x, t.x;\nSUB t.xy, t.x, " + E(kAlphaRef) +
             ";\n"
             "ABS t.zw, t.xxxy;\n";
        for (u32 i = 0; i < 2; i++) {
            // ca and cb are free after the last stage, so their x components hold the two results
            // as 0 or 1.
            const std::string d = i ? "t.y" : "t.x", a = i ? "t.w" : "t.z", o = i ? "cb.x" : "ca.x";
            switch (s.alphaComp[i]) {
            case GX_NEVER:
                p += "MOV " + o + ", 0;\n";
                break;
            // The differences are whole numbers, so thresholds at half steps avoid testing floats
            // for equality. With alpha equal to the reference the difference is 0: "less" asks 0 <
            // -0.5 and fails, "less or equal" asks 0 < 0.5 and passes.
            case 1: // less
                p += "SLT " + o + ", " + d + ", -0.5;\n";
                break;
            case 2: // equal
                p += "SLT " + o + ", " + a + ", 0.5;\n";
                break;
            case 3: // less or equal
                p += "SLT " + o + ", " + d + ", 0.5;\n";
                break;
            case 4: // greater
                p += "SGE " + o + ", " + d + ", 0.5;\n";
                break;
            case 5: // not equal
                p += "SGE " + o + ", " + a + ", 0.5;\n";
                break;
            case 6: // greater or equal
                p += "SGE " + o + ", " + d + ", -0.5;\n";
                break;
            default:
                p += "MOV " + o + ", 1;\n";
                break;
            }
        }
        // Logic on 0 and 1 done with arithmetic: product for and, maximum for or, absolute
        // difference for exclusive or, and 1 minus that for its inverse.
        switch (s.alphaOp) {
        case GX_AOP_AND:
            p += "MUL cc.x, ca.x, cb.x;\n";
            break;
        case GX_AOP_OR:
            p += "MAX cc.x, ca.x, cb.x;\n";
            break;
        case GX_AOP_XOR:
            p += "SUB cc.x, ca.x, cb.x;\nABS cc.x, cc.x;\n";
            break;
        default:
            p += "SUB cc.x, ca.x, cb.x;\nABS cc.x, cc.x;\nSUB cc.x, 1, cc.x;\n";
            break;
        }
        // KIL drops a pixel when its operand is negative, so a pass becomes 0.5 and a fail -0.5.
        p += "SUB cc.x, cc.x, 0.5;\nKIL cc.x;\n";
    }
    p += "MOV result.color, last;\nEND\n";
    return p;
}

// The rows the fragment program reads, in the order of the kReg to kAlphaRef enum. Register values
// are signed and wider than a byte, so 510 becomes 2.0. The alpha references stay in 0..255 units,
// because the compare scales alpha up instead.
std::vector<f32> FragmentEnv(const GXHostState& s) {
    std::vector<f32> v(4 * kFpEnv, 0.0f);
    for (u32 r = 0; r < 4; r++) {
        const GXColorS10& c = s.tevReg[r];
        v[4 * (kReg + r) + 0] = c.r / 255.0f, v[4 * (kReg + r) + 1] = c.g / 255.0f;
        v[4 * (kReg + r) + 2] = c.b / 255.0f, v[4 * (kReg + r) + 3] = c.a / 255.0f;
        const GXColor& k = s.tevKColor[r];
        v[4 * (kKonst + r) + 0] = k.r / 255.0f, v[4 * (kKonst + r) + 1] = k.g / 255.0f;
        v[4 * (kKonst + r) + 2] = k.b / 255.0f, v[4 * (kKonst + r) + 3] = k.a / 255.0f;
    }
    const GXColor& fc = s.fogColor;
    v[4 * kFogColor + 0] = fc.r / 255.0f, v[4 * kFogColor + 1] = fc.g / 255.0f,
                      v[4 * kFogColor + 2] = fc.b / 255.0f;
    v[4 * kFogParm + 0] = s.fogStartZ, v[4 * kFogParm + 1] = s.fogEndZ;
    v[4 * kFogParm + 2] = s.fogNearZ, v[4 * kFogParm + 3] = s.fogFarZ;
    v[4 * kAlphaRef + 0] = s.alphaRef[0], v[4 * kAlphaRef + 1] = s.alphaRef[1];
    return v;
}

// The console uses one code for "the other side's colour": as a source factor it means the
// destination colour, as a destination factor the source colour. Codes not listed become the
// inverse destination alpha.
GLenum BlendFactor(u8 f, bool src) {
    switch (f) {
    case GX_BL_ZERO:
        return GL_ZERO;
    case GX_BL_ONE:
        return GL_ONE;
    case GX_BL_SRCCLR:
        return src ? GL_DST_COLOR : GL_SRC_COLOR;
    case GX_BL_INVSRCCLR:
        return src ? GL_ONE_MINUS_DST_COLOR : GL_ONE_MINUS_SRC_COLOR;
    case GX_BL_SRCALPHA:
        return GL_SRC_ALPHA;
    case GX_BL_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GX_BL_DSTALPHA:
        return GL_DST_ALPHA;
    default:
        return GL_ONE_MINUS_DST_ALPHA;
    }
}

// Translates a state's fixed-function settings. Nothing here calls GL; GlReplayRun applies the
// result when the state changes.
Fixed MakeFixed(const GXHostState& s) {
    Fixed f;
    f.draw = s.cullMode != GX_CULL_ALL;
    f.cull = s.cullMode == GX_CULL_FRONT || s.cullMode == GX_CULL_BACK;
    f.cullFace = s.cullMode == GX_CULL_FRONT ? GL_FRONT : GL_BACK;
    // The host writes depth with the compare off: GL's test stays on, always passing.
    f.depthFunc = s.zCompare ? GxGlCompare(s.zFunc) : GL_ALWAYS;
    f.depthMask = s.zUpdate != 0;
    f.blend = s.blendMode == GX_BM_BLEND || s.blendMode == GX_BM_SUBTRACT;
    f.logic = s.blendMode == GX_BM_LOGIC;
    // Subtract mode ignores the state's factors: the result is destination minus source, both at
    // full weight.
    if (s.blendMode == GX_BM_SUBTRACT)
        f.src = GL_ONE, f.dst = GL_ONE, f.eq = GL_FUNC_REVERSE_SUBTRACT;
    else
        f.src = BlendFactor(s.blendSrc, true), f.dst = BlendFactor(s.blendDst, false);
    // GL numbers its sixteen logic operations in a row from GL_CLEAR, in the console's order, and
    // the mask keeps the sum within them.
    f.logicOp = GL_CLEAR + (s.logicOp & 15);
    // Edges are summed in 64 bits and cut to the buffer. The flip uses the bottom edge: top 10 and
    // height 20 give a GL origin of kH - 30. An empty or outside rectangle ends with size 0, never
    // negative.
    s64 x0 = s.scissor[0], y0 = s.scissor[1], x1 = x0 + s.scissor[2], y1 = y0 + s.scissor[3];
    x0 = std::clamp<s64>(x0, 0, kW), x1 = std::clamp<s64>(x1, 0, kW);
    y0 = std::clamp<s64>(y0, 0, kH), y1 = std::clamp<s64>(y1, 0, kH);
    f.scissor[0] = GLint(x0), f.scissor[1] = GLint(kH - y1);
    f.scissor[2] = GLint(std::max<s64>(0, x1 - x0)), f.scissor[3] = GLint(std::max<s64>(0, y1 - y0));
    f.rgbMask = s.colorUpdate != 0;
    // Alpha is written only when the frame buffer format has an alpha channel.
    f.alphaMask = s.alphaUpdate != 0 && s.pixelFmt == GX_PF_RGBA6_Z24;
    return f;
}

} // namespace

// All a replay needs between calls. It points at the capture without owning it, so the capture
// must outlive it. OSMesa draws into buf and GL reads the vertex vectors at each draw, so none of
// these may be resized once GlReplayMake has handed them over.
struct GlReplay {
    OSMesaContext ctx = nullptr;
    std::vector<u8> buf = std::vector<u8>(size_t(kW) * kH * 4);
    const GXHostCapture* cap = nullptr;
    std::vector<f32> pos, nrm, tex, mtx;
    std::vector<u8> clr0, clr1;
    // "textures" is indexed like the capture's textures and "targets" like its copy targets. A
    // captured texture that reads a copy holds the same GL name as its target.
    std::vector<GLuint> textures, targets;
    std::vector<std::vector<f32>> vpEnv, fpEnv;
    std::vector<Fixed> fixed;
    std::vector<Ev> events;
    std::vector<std::string> notes;
    std::vector<u8> excluded; // per event: a feature without a GL equivalent
    std::vector<GXHostState> const* states = nullptr;
    bool store = false; // GlReplayEmulateStore
};

// After a draw into a 6-bit or 16-bit frame buffer, its pixels (the draw's
// scissor rectangle, GL coordinates) stored as that format keeps them: each
// channel cut to its bits and widened again by repeating its top bits, as
// the host's buffer holds it; alpha opaque where the format has none.
void StoreAsFormat(u8 pixelFmt, const GLint scissor[4]) {
    using WindowPos = void (*)(GLint, GLint);
    // Looked up once. Window coordinates place the pixels without passing through any matrix or
    // viewport; without this entry point the function leaves the buffer as it is.
    static const auto windowPos = reinterpret_cast<WindowPos>(OSMesaGetProcAddress("glWindowPos2i"));
    static std::vector<u8> px;
    if (!windowPos) return;
    const GLint x0 = std::clamp<GLint>(scissor[0], 0, kW), y0 = std::clamp<GLint>(scissor[1], 0, kH);
    const GLint x1 = std::clamp<GLint>(scissor[0] + scissor[2], 0, kW),
                y1 = std::clamp<GLint>(scissor[1] + scissor[3], 0, kH);
    // Nothing was drawn inside an empty rectangle.
    if (x1 <= x0 || y1 <= y0) return;
    const GLint rect[4] = {x0, y0, x1 - x0, y1 - y0};
    px.resize(size_t(rect[2]) * size_t(rect[3]) * 4);
    glReadPixels(rect[0], rect[1], rect[2], rect[3], GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (size_t i = 0; i < px.size(); i += 4)
        for (u32 k = 0; k < 4; k++) {
            // Six bits for each channel of the 6-bit format; otherwise 5, 6, 5 and no alpha.
            const u32 bits = pixelFmt == GX_PF_RGBA6_Z24 ? 6 : k == 3 ? 0 : k == 1 ? 6 : 5;
            // With 5 bits, 200 is cut to 25 and widened to 25 << 3 | 25 >> 2 = 206; with 6 bits it
            // is cut to 50 and gives 203. Zero bits is tested first, as the shift counts would be
            // negative.
            const u32 q = u32(px[i + k]) >> (8 - bits);
            px[i + k] = bits == 0 ? 255 : u8(q << (8 - bits) | q >> (2 * bits - 8));
        }
    // glDrawPixels makes fragments that pass through the same stages as a draw, so whatever could
    // alter them is turned off. With the depth test off, the depth buffer is not written either.
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_DEPTH_TEST);
    glColorMask(1, 1, 1, 1);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
    windowPos(rect[0], rect[1]);
    glDrawPixels(rect[2], rect[3], GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Only the programs are turned on again here. The caller marks its state as unknown, so the
    // next draw restores the rest.
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
}

// Needs a current context, so call it after GlReplayMake; a null name from GL becomes an empty
// string.
std::string GlReplayRenderer() {
    const GLubyte* r = glGetString(GL_RENDERER);
    return r ? reinterpret_cast<const char*>(r) : "";
}

// Builds the replay and leaves its context current. On failure it returns null with the reason in
// *why, having freed what it had made; on success the caller releases the result with
// GlReplayFree. The capture is kept by pointer.
GlReplay* GlReplayMake(const GXHostCapture& cap, std::string* why) {
    auto* r = new GlReplay;
    r->cap = &cap;
    r->ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!r->ctx || !OSMesaMakeCurrent(r->ctx, r->buf.data(), GL_UNSIGNED_BYTE, kW, kH)) {
        *why = "no OSMesa context";
        GlReplayFree(r);
        return nullptr;
    }
    // Makes OSMesa store the top row first in buf, which GlReplayRead relies on. GL's own window
    // coordinates still start at the bottom.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
#define GET(var, type, name) var = reinterpret_cast<type>(OSMesaGetProcAddress(name))
    GET(pGenPrograms, PFNGLGENPROGRAMSARBPROC, "glGenProgramsARB");
    GET(pBindProgram, PFNGLBINDPROGRAMARBPROC, "glBindProgramARB");
    GET(pProgramString, PFNGLPROGRAMSTRINGARBPROC, "glProgramStringARB");
    GET(pEnvParams, PFNGLPROGRAMENVPARAMETERS4FVEXTPROC, "glProgramEnvParameters4fvEXT");
    GET(pAttribPointer, PFNGLVERTEXATTRIBPOINTERARBPROC, "glVertexAttribPointerARB");
    GET(pEnableAttrib, PFNGLENABLEVERTEXATTRIBARRAYARBPROC, "glEnableVertexAttribArrayARB");
    GET(pBlendEquation, PFNGLBLENDEQUATIONPROC, "glBlendEquation");
    GET(pGenFramebuffers, PFNGLGENFRAMEBUFFERSEXTPROC, "glGenFramebuffersEXT");
    GET(pBindFramebuffer, PFNGLBINDFRAMEBUFFEREXTPROC, "glBindFramebufferEXT");
    GET(pFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, "glFramebufferTexture2DEXT");
    GET(pCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, "glCheckFramebufferStatusEXT");
    GET(pGenerateMipmap, PFNGLGENERATEMIPMAPEXTPROC, "glGenerateMipmapEXT");
#undef GET
    // The frame buffer object functions are left out of this test, as only filtered copies call
    // them.
    if (!pGenPrograms || !pBindProgram || !pProgramString || !pEnvParams || !pAttribPointer ||
        !pEnableAttrib || !pBlendEquation) {
        *why = "GL lacks ARB vertex and fragment programs";
        GlReplayFree(r);
        return nullptr;
    }
    // Vertex arrays, once.
    const size_t nv = cap.verts.size();
    r->pos.reserve(nv * 3), r->nrm.reserve(nv * 3), r->tex.reserve(nv * 16), r->mtx.reserve(nv);
    r->clr0.reserve(nv * 4), r->clr1.reserve(nv * 4);
    for (const GXHostCapVertex& v : cap.verts) {
        r->pos.insert(r->pos.end(), v.pos, v.pos + 3);
        r->nrm.insert(r->nrm.end(), v.nrm, v.nrm + 3);
        r->clr0.insert(r->clr0.end(), v.clr[0], v.clr[0] + 4);
        r->clr1.insert(r->clr1.end(), v.clr[1], v.clr[1] + 4);
        // The coordinate pairs of one vertex lie side by side, which the stride of 16 floats and
        // the offset 2 * i further down depend on.
        for (u32 i = 0; i < GX_MAX_TEXCOORD; i++)
            r->tex.insert(r->tex.end(), v.tex[i], v.tex[i] + 2);
        // The slot becomes a row offset, since a matrix takes three rows of the program's arrays.
        r->mtx.push_back(f32(v.mtxSlot * 3));
    }
    // Textures: every captured image decoded to RGBA levels; copy targets
    // as GL textures the copies fill.
    r->textures.assign(cap.textures.size(), 0);
    r->targets.assign(cap.targets.size(), 0);
    if (!r->targets.empty()) glGenTextures(GLsizei(r->targets.size()), r->targets.data());
    // A copy that reduces 2 x 2 fills level 0 of a target twice the size;
    // GL makes level 1 from it (each texel the average of four), and the
    // lookups read level 1 alone.
    std::vector<u32> scale(cap.targets.size(), 1);
    // Each copy is looked at before any target is made, because the size and levels of a target
    // depend on whether some copy into it reduces.
    for (const GXHostCapEvent& e : cap.events)
        if (e.kind == GX_HOST_CAP_COPY_TEX && e.target >= 0 && cap.states[e.state].texCopyMipmap)
            scale[size_t(e.target)] = 2;
    for (size_t i = 0; i < cap.targets.size(); i++) {
        // GL is given at least 1 x 1, so a target of zero size still gets a usable texture.
        glBindTexture(GL_TEXTURE_2D, r->targets[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(std::max(1u, cap.targets[i].w * scale[i])),
                     GLsizei(std::max(1u, cap.targets[i].h * scale[i])), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        // Without a limit, GL would expect the full chain of smaller levels and treat the texture
        // as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, scale[i] == 2 ? 1 : 0);
        if (scale[i] == 2) {
            glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(std::max(1u, cap.targets[i].w)),
                         GLsizei(std::max(1u, cap.targets[i].h)), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // Level 1 is made again whenever level 0 changes, so a plain copy needs no extra call.
            // The two LOD limits then hold lookups at level 1.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 1.0f);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 1.0f);
        }
    }
    for (size_t i = 0; i < cap.textures.size(); i++) {
        const GXHostCapTexture& t = cap.textures[i];
        if (t.target >= 0) {
            // Sharing the GL name lets a draw sample whatever the latest copy has put there, with
            // no transfer in between.
            r->textures[i] = r->targets[size_t(t.target)];
            glBindTexture(GL_TEXTURE_2D, r->textures[i]);
            const GXTexObj& o = t.obj;
            const bool reduced = scale[size_t(t.target)] == 2;
            const u8 lin = std::min<u8>(o.minFilter, 1); // one level: nearest or linear
            // A reduced target needs a filter that chooses between levels; plain nearest or linear
            // would read level 0, the full-size copy.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            GLint(reduced ? (lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                          : GxGlFilter(lin)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(GxGlFilter(o.magFilter)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(GxGlWrap(o.wrapS)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(GxGlWrap(o.wrapT)));
            continue;
        }
        const GXTexObj& o = t.obj;
        std::vector<std::vector<u32>> levels(t.levels);
        std::vector<const u32*> ptrs;
        for (u32 l = 0; l < t.levels; l++) {
            u32 lw, lh;
            TexelLevelDims(o.width, o.height, l, &lw, &lh);
            const u32 off = TexelLevelOffset(o.format, o.width, o.height, l);
            // A level whose data would start past the captured bytes stays zero.
            levels[l].assign(size_t(lw) * lh, 0);
            if (off < t.bytes.size())
                TexelDecode(o.format, t.bytes.data() + off, u32(t.bytes.size() - off), lw, lh,
                            levels[l].data());
            // For indexed formats the decoder leaves palette indices, replaced here by colours.
            // Entries are 16 bits with the high byte first, so index 3 reads bytes 6 and 7. An
            // index beyond the captured palette uses entry value 0.
            if (TexelIsIndexed(o.format))
                for (u32& x : levels[l]) {
                    const u32 e = x;
                    const u16 entry =
                        2 * e + 1 < t.pal.size() ? u16(t.pal[2 * e] << 8 | t.pal[2 * e + 1]) : 0;
                    x = TexelPaletteDecode(t.tlut.format, entry);
                }
            // The pointers stay valid because "levels" got its full length before the loop.
            ptrs.push_back(levels[l].data());
        }
        glGenTextures(1, &r->textures[i]);
        glBindTexture(GL_TEXTURE_2D, r->textures[i]);
        GxGlTexImage(o.width, o.height, t.levels, ptrs.data(), o);
    }
    // Per state: parameters and fixed settings; per event: programs.
    for (const GXHostState& s : cap.states) {
        // These three lists run parallel to the capture's states, so an event's state number
        // indexes each of them.
        r->vpEnv.push_back(VertexEnv(s));
        r->fpEnv.push_back(FragmentEnv(s));
        r->fixed.push_back(MakeFixed(s));
    }
    std::map<std::string, GLuint> vps, fps;
    // Compiles a program once for each distinct text, the rewritten source being the key. On
    // refusal it returns 0 and *why holds the position, GL's message and the text. glGetError also
    // reports errors left by earlier calls, so GL calls before this one must not leave any.
    auto program = [&](std::map<std::string, GLuint>& cache, GLenum kind, const std::string& text) -> GLuint {
        const std::string src = Replicate(text);
        auto it = cache.find(src);
        if (it != cache.end()) return it->second;
        GLuint id = 0;
        pGenPrograms(1, &id);
        pBindProgram(kind, id);
        pProgramString(kind, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(src.size()), src.data());
        if (glGetError() != GL_NO_ERROR) {
            GLint at = -1;
            glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &at);
            const GLubyte* msg = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
            *why = "program refused at " + std::to_string(at) + ": " +
                   (msg ? reinterpret_cast<const char*>(msg) : "") + "\n" + src;
            return 0;
        }
        cache[src] = id;
        return id;
    };
    u32 indirect = 0, rangeFog = 0, earlyZ = 0, dstAlpha = 0, noClip = 0, boxCopy = 0, vfCopy = 0, fmt6 = 0;
    for (const GXHostCapEvent& e : cap.events) {
        Ev ev;
        ev.kind = e.kind;
        ev.state = e.state;
        const GXHostState& s = cap.states[e.state];
        bool excl = false;
        if (e.kind == GX_HOST_CAP_DRAW) {
            MapUse use[GX_MAX_TEXMAP];
            u32 coords = 0;
            const u32 n = std::clamp<u32>(s.numTevStages, 1, GX_MAX_TEVSTAGE);
            // The same test as in FragmentProgram, so the vertex program writes exactly the
            // coordinates the fragment program reads.
            for (u32 k = 0; k < n; k++)
                if (s.tev[k].texMap < GX_MAX_TEXMAP && s.tev[k].texCoord < GX_MAX_TEXCOORD)
                    coords |= 1u << s.tev[k].texCoord;
            for (u32 m = 0; m < GX_MAX_TEXMAP; m++) {
                if (e.tex[m] < 0) continue;
                const GXHostCapTexture& t = cap.textures[size_t(e.tex[m])];
                ev.tex[m] = r->textures[size_t(e.tex[m])];
                if (t.target >= 0) {
                    // A copy starts at GL's bottom row while decoded images start at the top, so
                    // only copies are flipped.
                    use[m].flip = true;
                    use[m].copyFormat = cap.targets[size_t(t.target)].format;
                }
            }
            bool ind = false;
            ev.vp = program(vps, GL_VERTEX_PROGRAM_ARB, VertexProgram(s, coords));
            ev.fp = program(fps, GL_FRAGMENT_PROGRAM_ARB, FragmentProgram(s, use, &ind));
            if (!ev.vp || !ev.fp) {
                GlReplayFree(r);
                return nullptr;
            }
            // These three cases mark the draw as excluded, and GlReplayExcluded later masks its
            // area. The draw itself is still replayed.
            if (ind) indirect++, excl = true;
            if (s.fogType != GX_FOG_NONE && s.fogRangeAdj) rangeFog++, excl = true;
            const bool alphaTest =
                !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
            // The console has then already written depth for pixels the compare drops, whereas KIL
            // in GL stops colour and depth alike.
            if (s.zCompBeforeTex && alphaTest && s.zUpdate) earlyZ++, excl = true;
            // Counted for the notes only; these draws stay in the comparison.
            if (s.dstAlphaEnable) dstAlpha++;
            if (s.clipMode == GX_CLIP_DISABLE) noClip++;
            if (s.pixelFmt == GX_PF_RGBA6_Z24 || s.pixelFmt == GX_PF_RGB565_Z16) fmt6++;
            ev.first = GLint(e.first), ev.count = GLsizei(e.count);
            switch (e.prim) {
            case GX_QUADS:
                ev.mode = GL_TRIANGLES;
                // Each quad becomes the triangles 0, 1, 2 and 0, 2, 3. With e.first at 8 that
                // gives 8, 9, 10, 8, 10, 11. One to three vertices left at the end make no quad
                // and are passed over.
                for (u32 i = 0; i + 3 < e.count; i += 4)
                    for (u32 k : {0u, 1u, 2u, 0u, 2u, 3u})
                        ev.index.push_back(e.first + i + k);
                break;
            case GX_TRIANGLES:
                ev.mode = GL_TRIANGLES;
                break;
            case GX_TRIANGLESTRIP:
                ev.mode = GL_TRIANGLE_STRIP;
                break;
            case GX_TRIANGLEFAN:
                ev.mode = GL_TRIANGLE_FAN;
                break;
            default:
                ev.count = 0; // lines and points: the host draws none either
                break;
            }
        } else {
            ev.clear = e.clear;
            const u16* src = e.kind == GX_HOST_CAP_COPY_DISP ? s.dispCopySrc : s.texCopySrc;
            // The corner is cut to the buffer first, so the subtractions from kW and kH cannot
            // wrap below zero.
            const u32 left = std::min<u32>(src[0], kW), top = std::min<u32>(src[1], kH);
            const u32 wd = std::min<u32>(src[2], kW - left), ht = std::min<u32>(src[3], kH - top);
            ev.copy[0] = GLint(left), ev.copy[1] = GLint(kH - top - ht), ev.copy[2] = GLint(wd),
            ev.copy[3] = GLint(ht);
            if (e.kind == GX_HOST_CAP_COPY_TEX && e.target >= 0) {
                ev.target = r->targets[size_t(e.target)];
                const GXHostCapTarget& t = cap.targets[size_t(e.target)];
                // A reducing copy fills a level 0 twice the target's size, so it may take twice as
                // many pixels each way.
                const u32 k = s.texCopyMipmap ? 2 : 1;
                if (k == 2) boxCopy++;
                // The GL copy takes the target's size from the source's corner.
                ev.copy[2] = GLint(std::min(t.w * k, wd)), ev.copy[3] = GLint(std::min(t.h * k, ht));
                // The height may just have shrunk, and GL's origin is the bottom edge, so it is
                // worked out again to keep the top edge in place.
                ev.copy[1] = GLint(kH - top - u32(ev.copy[3]));
                if (s.copyVf) {
                    if (!pGenFramebuffers || !pBindFramebuffer || !pFramebufferTexture2D ||
                        !pCheckFramebufferStatus || !pGenerateMipmap) {
                        *why = "GL lacks frame buffer objects for the copy's vertical filter";
                        GlReplayFree(r);
                        return nullptr;
                    }
                    // Seven taps folded into three rows: two above, three on the row itself, two
                    // below. Taps 8, 8, 10, 12, 10, 8, 8 give 16, 32, 16, which add up to 64, full
                    // brightness.
                    ev.vf[0] = u32(s.vfilter[0]) + s.vfilter[1];
                    ev.vf[1] = u32(s.vfilter[2]) + s.vfilter[3] + s.vfilter[4];
                    ev.vf[2] = u32(s.vfilter[5]) + s.vfilter[6];
                    ev.src[0] = GLint(kH - top - ht), ev.src[1] = GLint(ht);
                    ev.reduced = k == 2;
                    glGenTextures(1, &ev.filterSrc);
                    glBindTexture(GL_TEXTURE_2D, ev.filterSrc);
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ev.copy[2], ev.src[1], 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, nullptr);
                    // Nearest sampling returns single rows unmixed, so the weights come from the
                    // program alone; clamping repeats the edge rows for taps beyond the rectangle.
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
                    pGenFramebuffers(1, &ev.fbo);
                    // Attached once here, so a replay only has to bind the frame buffer object.
                    // Frame buffer 0 is bound again before any drawing.
                    pBindFramebuffer(GL_FRAMEBUFFER_EXT, ev.fbo);
                    pFramebufferTexture2D(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                          ev.target, 0);
                    const bool complete =
                        pCheckFramebufferStatus(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
                    pBindFramebuffer(GL_FRAMEBUFFER_EXT, 0);
                    // d is one source row in texture coordinates. The texture's rows run upwards,
                    // so adding d reads the row above. Alpha comes from the middle row alone.
                    const std::string fp = "!!ARBfp1.0\nPARAM w = {" + F(f32(ev.vf[0]) / 64) + ", " +
                                           F(f32(ev.vf[1]) / 64) + ", " + F(f32(ev.vf[2]) / 64) +
                                           ", 0};\nPARAM d = {0, " + F(1.0f / f32(ht)) +
                                           ", 0, 0};\nTEMP a, m, b, c;\n"
                                           "ADD c, fragment.texcoord[0], d;\nTEX a, c, texture[0], 2D;\n"
                                           "TEX m, fragment.texcoord[0], texture[0], 2D;\n"
                                           "SUB c, fragment.texcoord[0], d;\nTEX b, c, texture[0], 2D;\n"
                                           "MUL a, a, w.x;\nMAD a, m, w.y, a;\nMAD a, b, w.z, a;\n"
                                           "MOV result.color.xyz, a;\nMOV result.color.w, m.w;\nEND\n";
                    // Uses the draws' cache, so copies with equal weights and source height share
                    // one program.
                    ev.filterFp = program(fps, GL_FRAGMENT_PROGRAM_ARB, fp);
                    if (!complete || !ev.filterFp) {
                        if (!complete) *why = "GL cannot draw into a texture for the copy's vertical filter";
                        GlReplayFree(r);
                        return nullptr;
                    }
                    vfCopy++;
                }
            }
        }
        // "events" and "excluded" grow together and share an index.
        r->events.push_back(std::move(ev));
        r->excluded.push_back(excl);
    }
    // A count of zero leaves no note.
    auto note = [&](u32 n, const char* what) {
        if (n) r->notes.push_back(std::to_string(n) + " draw(s) " + what);
    };
    note(indirect, "with indirect texture offsets: not replayed by GL (no equivalent here), excluded");
    note(rangeFog, "with range-adjusted fog: no GL equivalent, excluded");
    note(earlyZ, "writing depth before an alpha compare: no GL equivalent, excluded");
    note(dstAlpha, "with a constant destination alpha: GL writes the blended alpha");
    note(noClip, "with clipping off: GL clips them (no equivalent)");
    note(fmt6, "into a 6-bit or 16-bit frame buffer: GL keeps 8 bits a channel when timed, and stores "
               "each draw as the format keeps it for the comparison");
    if (boxCopy)
        r->notes.push_back(
            std::to_string(boxCopy) +
            " texture copies with the 2 x 2 reduction: GL copies at full size and builds the reduced "
            "level from it");
    if (vfCopy)
        r->notes.push_back(std::to_string(vfCopy) +
                           " texture copies through the vertical filter: drawn by GL as a pass into the "
                           "copy's target");
    // Arrays bound once for the whole replay.
    glEnableClientState(GL_VERTEX_ARRAY);
    // These are pointers into r's own vectors, which GL reads again at each draw.
    glVertexPointer(3, GL_FLOAT, 0, r->pos.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, r->nrm.data());
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, r->clr0.data());
    // Attributes 6 and 7 are the numbers written into the vertex program's text: the second colour
    // and the matrix row.
    pEnableAttrib(6);
    pAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, r->clr1.data());
    for (u32 i = 0; i < GX_MAX_TEXCOORD; i++) {
        glClientActiveTexture(GL_TEXTURE0 + i);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, GLsizei(sizeof(f32) * 16), r->tex.data() + 2 * i);
    }
    glClientActiveTexture(GL_TEXTURE0);
    pEnableAttrib(7);
    // Not normalised: the program loads this number into its address register as it stands.
    pAttribPointer(7, 1, GL_FLOAT, GL_FALSE, 0, r->mtx.data());
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_DITHER);
    // GL's default takes counter-clockwise faces as front. The GL_FRONT and GL_BACK chosen in
    // MakeFixed count on clockwise ones.
    glFrontFace(GL_CW);
    // The scissor test stays on for the whole replay; clears and draws alike set the rectangle
    // they need.
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, kW, kH);
    return r;
}

// Accepts null and half-built replays. Destroying the context releases its GL objects, and it goes
// first because it draws into r->buf.
void GlReplayFree(GlReplay* r) {
    if (!r) return;
    if (r->ctx) OSMesaDestroyContext(r->ctx);
    delete r;
}

// Replays the events before index "end", or the whole list if end is larger. Each call starts from
// a freshly cleared buffer, so stopping at successive ends shows the frame as it builds up.
void GlReplayRun(GlReplay* r, size_t end) {
    const GXHostCapture& cap = *r->cap;
    // What GL currently has set: the state, both programs and each unit's texture. The starting
    // values match nothing used by a draw, so the first draw sets all it needs.
    u32 cur = ~0u;
    GLuint vp = 0, fp = 0, bound[GX_MAX_TEXMAP] = {};
    // The frame starts on the cleared buffer the last frame's copy left.
    if (!cap.states.empty()) {
        const GXHostState& s0 = cap.states.front();
        // A clear obeys the scissor and the write masks, so both are opened first.
        glScissor(0, 0, kW, kH);
        glColorMask(1, 1, 1, 1);
        glDepthMask(1);
        const GXColor c = s0.copyClearColor;
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        // The clear depth is a 24-bit number; 16777215, its largest value, becomes 1.0.
        glClearDepth(f64(s0.copyClearZ) / 16777215.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (size_t i = 0; i < r->events.size() && i < end; i++) {
        const Ev& e = r->events[i];
        const Fixed& f = r->fixed[e.state];
        if (e.kind != GX_HOST_CAP_DRAW) {
            // Also limits the clear further down to the copied rectangle.
            glScissor(e.copy[0], e.copy[1], e.copy[2], e.copy[3]);
            if (e.kind == GX_HOST_CAP_COPY_TEX && e.target) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, e.target);
                bound[0] = e.target;
                if (e.filterFp) {
                    FilteredCopy(e);
                    // FilteredCopy leaves its own program bound; recording it makes the next draw
                    // bind its own again.
                    fp = e.filterFp, bound[0] = e.target;
                } else
                    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, e.copy[0], e.copy[1], e.copy[2], e.copy[3]);
            } else if (e.kind == GX_HOST_CAP_COPY_DISP) {
                // The frame out of the buffer, as the display copy takes it.
                static std::vector<u8> out;
                out.resize(size_t(e.copy[2]) * size_t(e.copy[3]) * 4);
                // The pixels go no further than this buffer; the read is here because taking the
                // frame out is part of the work being replayed.
                glReadPixels(e.copy[0], e.copy[1], e.copy[2], e.copy[3], GL_RGBA, GL_UNSIGNED_BYTE,
                             out.data());
            }
            // Cleared only after the copy has taken the pixels.
            if (e.clear) {
                const GXHostState& s = cap.states[e.state];
                glColorMask(1, 1, 1, 1);
                glDepthMask(1);
                const GXColor c = s.copyClearColor;
                glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
                glClearDepth(f64(s.copyClearZ) / 16777215.0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
            cur = ~0u; // masks and scissor to set again
            continue;
        }
        // Skipped before any state is applied, so "cur" still names what GL really has set.
        if (!f.draw || e.count == 0) continue;
        // Consecutive draws with the same state skip the parameter upload and the settings.
        if (e.state != cur) {
            cur = e.state;
            pEnvParams(GL_VERTEX_PROGRAM_ARB, 0, kVpEnv, r->vpEnv[cur].data());
            pEnvParams(GL_FRAGMENT_PROGRAM_ARB, 0, kFpEnv, r->fpEnv[cur].data());
            // Stays on even when the state does not compare, because GL writes no depth with the
            // test off; the function is then GL_ALWAYS.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(f.depthFunc);
            glDepthMask(f.depthMask);
            if (f.blend) {
                glEnable(GL_BLEND);
                glBlendFunc(f.src, f.dst);
                pBlendEquation(f.eq);
            } else {
                glDisable(GL_BLEND);
            }
            if (f.logic) {
                glEnable(GL_COLOR_LOGIC_OP);
                glLogicOp(f.logicOp);
            } else {
                glDisable(GL_COLOR_LOGIC_OP);
            }
            if (f.cull) {
                glEnable(GL_CULL_FACE);
                glCullFace(f.cullFace);
            } else {
                glDisable(GL_CULL_FACE);
            }
            glScissor(f.scissor[0], f.scissor[1], f.scissor[2], f.scissor[3]);
            glColorMask(f.rgbMask, f.rgbMask, f.rgbMask, f.alphaMask);
        }
        if (e.vp != vp) pBindProgram(GL_VERTEX_PROGRAM_ARB, vp = e.vp);
        if (e.fp != fp) pBindProgram(GL_FRAGMENT_PROGRAM_ARB, fp = e.fp);
        // Only maps the draw uses are bound, and only if the unit holds something else.
        for (u32 m = 0; m < GX_MAX_TEXMAP; m++)
            if (e.tex[m] && e.tex[m] != bound[m]) {
                glActiveTexture(GL_TEXTURE0 + m);
                glBindTexture(GL_TEXTURE_2D, bound[m] = e.tex[m]);
            }
        if (!e.index.empty())
            glDrawElements(e.mode, GLsizei(e.index.size()), GL_UNSIGNED_INT, e.index.data());
        else
            glDrawArrays(e.mode, e.first, e.count);
        const u8 pf = cap.states[e.state].pixelFmt;
        // Done after each draw rather than once at the end, so the next draw blends with the
        // values the format would have kept.
        if (r->store && (pf == GX_PF_RGBA6_Z24 || pf == GX_PF_RGB565_Z16)) {
            StoreAsFormat(pf, f.scissor);
            cur = ~0u; // its state set again for the next draw
        }
    }
    glActiveTexture(GL_TEXTURE0);
    // Waits until the drawing is done, so buf is complete for GlReplayRead and a timing around
    // this call covers the work.
    glFinish();
}

// Copies a rectangle, given from the top left, as three bytes a pixel. buf holds RGBA with the top
// row first, so the first three bytes are the colour. Pixels outside the buffer stay 0.
void GlReplayRead(GlReplay* r, u32 x, u32 y, u32 w, u32 h, std::vector<u8>* rgb) {
    rgb->assign(size_t(w) * h * 3, 0);
    for (u32 j = 0; j < h; j++)
        for (u32 i = 0; i < w; i++) {
            if (x + i >= kW || y + j >= kH) continue;
            std::memcpy(&(*rgb)[(size_t(j) * w + i) * 3], &r->buf[(size_t(y + j) * kW + x + i) * 4], 3);
        }
}

// Takes effect from the next GlReplayRun. It reads back and redraws the area after each draw into
// such a format, so leave it off when timing.
void GlReplayEmulateStore(GlReplay* r, bool on) {
    r->store = on;
}

// The reference is into r and ends with GlReplayFree.
const std::vector<std::string>& GlReplayNotes(const GlReplay* r) {
    return r->notes;
}

// Marks with 1 the pixels of the given rectangle that an excluded draw may have touched. The
// draw's scissor stands in for its real coverage, so more may be marked than was drawn. The whole
// event list counts, wherever a run stopped.
void GlReplayExcluded(const GlReplay* r, u32 x, u32 y, u32 w, u32 h, std::vector<u8>* mask) {
    mask->assign(size_t(w) * h, 0);
    for (size_t i = 0; i < r->events.size(); i++) {
        if (!r->excluded[i]) continue;
        const Fixed& f = r->fixed[r->events[i].state];
        // The draw's scissor, in rows from the top.
        const s64 x0 = f.scissor[0], x1 = x0 + f.scissor[2];
        // Undoes the flip of MakeFixed: a GL origin of kH - 30 with height 20 gives row 10 from
        // the top again.
        const s64 y0 = s64(kH) - f.scissor[1] - f.scissor[3], y1 = y0 + f.scissor[3];
        // Both ranges are cut to their overlap, in 64 bits so that y + h cannot wrap; a scissor
        // outside the rectangle marks nothing.
        for (s64 yy = std::max<s64>(y0, y); yy < std::min<s64>(y1, s64(y) + h); yy++)
            for (s64 xx = std::max<s64>(x0, x); xx < std::min<s64>(x1, s64(x) + w); xx++)
                (*mask)[size_t(yy - y) * w + size_t(xx - x)] = 1;
    }
}
