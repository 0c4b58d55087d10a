/*
 * Translates GX sampler, compare, matrix and colour settings into fixed-function OpenGL, so that a
 * GX scene can be drawn by GL too. The wrap and filter mappings return enums, which the texture
 * upload applies to the bound 2D texture. The matrix and colour helpers change GL state directly,
 * so a context must be current.
 */
#include "gxgl.h"

#include "texel.h"

#include <algorithm>

GLenum GxGlWrap(u8 m) {
    return m == GX_CLAMP ? GL_CLAMP_TO_EDGE : m == GX_MIRROR ? GL_MIRRORED_REPEAT : GL_REPEAT;
}

GLenum GxGlFilter(u8 f) {
    static const GLenum k[6] = {GL_NEAREST,
                                GL_LINEAR,
                                GL_NEAREST_MIPMAP_NEAREST,
                                GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR,
                                GL_LINEAR_MIPMAP_LINEAR};
    return k[f < 6 ? f : 1];
}

GLenum GxGlCompare(u8 c) {
    // Works because GL's eight compare enums are consecutive: 3 gives GL_LEQUAL. The mask keeps
    // the result among them.
    return GL_NEVER + (c & 7); // the same order
}

void GxGlLoadMatrix(const Mtx m) {
    // GL reads the array column by column, so the matrix is transposed and a 0 0 0 1 row added;
    // the translation lands in g[12] to g[14].
    GLfloat g[16] = {m[0][0], m[1][0], m[2][0], 0, m[0][1], m[1][1], m[2][1], 0,
                     m[0][2], m[1][2], m[2][2], 0, m[0][3], m[1][3], m[2][3], 1};
    glLoadMatrixf(g);
}

void GxGlEnvColor(GXColor c) {
    const GLfloat v[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, v);
}

void GxGlTexImage(u32 w, u32 h, u32 levels, const u32* const* texels, const GXTexObj& o) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 l = 0; l < levels; l++) {
        u32 lw, lh;
        TexelLevelDims(w, h, l, &lw, &lh);
        glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(lw), GLsizei(lh), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, texels[l]);
    }
    // Needs levels of at least 1. Without this limit a mipmapped filter would find a shortened
    // chain incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // One level: a mipmapped filter would sample levels that are not there.
    const u8 minF = levels > 1 ? o.minFilter : std::min<u8>(o.minFilter, GX_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(GxGlFilter(minF)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(GxGlFilter(o.magFilter)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(GxGlWrap(o.wrapS)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(GxGlWrap(o.wrapT)));
    if (levels > 1) {
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, o.minLod);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, o.maxLod);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, o.lodBias);
    }
}
