// Drawing laid-out text: the fixed-function text state, and glyph quads in
// one or two passes (shadow or outline, then the text). The 3D path places
// text through the viewport's matrix stack; the heads-up path in screen units.
#include "Font.h"
#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"

namespace {

// Shared by both entry points; a layout never writes more maps than this.
FontRenderMap_t s_Maps[FONT_MAX_STRING];

// Turns a component from 0 to 1 into a byte, cutting the fraction: 0.5 gives 127.5 and so 127. The
// negated test also sends a NaN to 0, which a plain v <= 0 would let through to the cast.
u8 Byte(f32 c) {
    f32 v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return u8(v);
}

// The current stack's top, loaded as position matrix 0.
void LoadTop(void) {
    MatStack_t* s = MatGetStackPtrFromIndex(VptGetMatrixStack());
    // Without a stack nothing is loaded, and position matrix 0 keeps what it held.
    if (!s || !s->pStack) return;
    const Mat_t& t = s->pStack[s->TopOfStack];
    Mtx m;
    // The source is row by row with four values each, so m[1][3] comes from element 7. The fourth
    // row is left out because a position matrix has three.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] = t.m[4 * r + c];
    GXLoadPosMtxImm(m, GX_PNMTX0);
}

// Draws the first n entries of s_Maps, so FontDrawText must have filled them for this same font
// just before.
void DrawMaps(const PrFont_t* font, s32 n, const GlibColor4f_t& colour, f32 dx, f32 dy, f32 z) {
    if (n <= 0) return;
    u8 r = Byte(colour.r), g = Byte(colour.g), b = Byte(colour.b), a = Byte(colour.a);
    f32 sw = f32(FontSheetWidth(font)), sh = f32(FontSheetHeight(font));
    // The count is 16 bits and must match the vertices sent below. At four per glyph, one call can
    // hold at most 16383 glyphs.
    GXBegin(GX_QUADS, GX_VTXFMT0, u16(n * 4));
    for (s32 i = 0; i < n; i++) {
        const FontRenderMap_t& m = s_Maps[i];
        f32 x0 = f32(m.x) + dx, y0 = f32(m.y) + dy, x1 = x0 + f32(m.width), y1 = y0 + f32(m.height);
        // Texel positions become fractions of the sheet: u 64 on a sheet 256 wide gives 0.25.
        f32 u0 = f32(m.u) / sw, v0 = f32(m.v) / sh, u1 = f32(m.u + m.uWidth) / sw,
            v1 = f32(m.v + m.uHeight) / sh;
        // Each vertex must send position, colour and texture coordinate in this order, matching
        // the descriptors set in FontLLRenderBegin.
        GXPosition3f32(x0, y0, z);
        GXColor4u8(r, g, b, a);
        GXTexCoord2f32(u0, v0);
        GXPosition3f32(x1, y0, z);
        GXColor4u8(r, g, b, a);
        GXTexCoord2f32(u1, v0);
        GXPosition3f32(x1, y1, z);
        GXColor4u8(r, g, b, a);
        GXTexCoord2f32(u1, v1);
        GXPosition3f32(x0, y1, z);
        GXColor4u8(r, g, b, a);
        GXTexCoord2f32(u0, v1);
    }
    GXEnd();
}

// Before FontLLUploadTextures has run there is no object, and the texture loaded earlier stays in
// place.
void LoadTexture(const PrFont_t* font) {
    if (font->LLInfo) GXLoadTexObj(&font->LLInfo->TexObj, GX_TEXMAP0);
}

} // namespace

// Programs the graphics processor directly: the renderer's caches are
// emptied first (null material, no model, a blend of its own), so the next
// model or pass drawn sends its own state and vertex descriptors again.
void FontLLRenderBegin(void) {
    TMRenderBindMaterial(nullptr);
    TMRenderBindModel(nullptr);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // Colour is the vertex colour alone, so the sheet's own intensity never shows. Alpha is the
    // texture's alpha times the vertex's, which lets the glyph shape cut out the text.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetCullMode(GX_CULL_NONE);
    TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    // Depth is neither tested nor written, so drawing order alone decides what covers what; the
    // shadow or outline pass has to come first.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

// Expects the state set by FontLLRenderBegin. It returns through an error code of 0 even when the
// layout gives no glyphs.
u32 FontLLRenderText(PrFont_t* font, const char* string, u32 flags, s32 wrap, const Vec3_t* position) {
    s32 n = 0;
    FontDrawText(font, string, flags, wrap, s_Maps, &n, 1.0f, 1.0f);
    if (n > 0 && font) {
        MatSetStack(VptGetMatrixStack());
        MatPush();
        if (position) MatTranslate(position);
        LoadTop();
        const FontRenderState_t& st = _FontRenderState;
        if (FontHeaderFlags(font) & FONT_FLAG_OUTLINE) {
            FontSetRenderFlags(FONT_RENDER_OUTLINE);
            // The same quads are drawn twice with different palettes: the outline in ShadowColor,
            // then the inside in Color on top.
            GXLoadTlut(&_FontOutsideTlut, GX_TLUT0);
            LoadTexture(font);
            DrawMaps(font, n, st.ShadowColor, 0, 0, 0);
            GXLoadTlut(&_FontInsideTlut, GX_TLUT0);
            LoadTexture(font);
            DrawMaps(font, n, st.Color, 0, 0, 0);
        } else {
            LoadTexture(font);
            if (st.Flags & FONT_RENDER_SHADOW) {
                MatPush();
                MatTranslate(&st.ShadowOffset);
                LoadTop();
                DrawMaps(font, n, st.ShadowColor, 0, 0, 0);
                MatPop();
                // The text must not be drawn with the shadow's matrix, so the unshifted top is
                // loaded again after the pop.
                LoadTop();
            }
            DrawMaps(font, n, st.Color, 0, 0, 0);
        }
        MatPop();
    }
    return SysSetLastErrorFunc(0);
}

// Loads no matrix of its own: position and shadow offset are added to the vertices, so position
// matrix 0 must already suit screen units.
u32 HUDFontLLRenderText(PrFont_t* font, const char* string, u32 flags, s32 wrap, const Vec3_t* position,
                        f32 scaleX, f32 scaleY) {
    s32 n = 0;
    FontDrawText(font, string, flags, wrap, s_Maps, &n, scaleX, scaleY);
    if (n <= 0 || !font) return SysSetLastErrorFunc(0);
    const FontRenderState_t& st = _FontRenderState;
    Vec3_t p = position ? *position : Vec3_t{0, 0, 0};
    constexpr f32 kZ = -1.5f;
    // The offset is subtracted here: with the text at x 100 and an offset of 2, the first pass
    // lands at 98.
    f32 sx = p.vx - st.ShadowOffset.vx, sy = p.vy - st.ShadowOffset.vy;
    if (FontHeaderFlags(font) & FONT_FLAG_OUTLINE) {
        FontSetRenderFlags(FONT_RENDER_OUTLINE);
        GXLoadTlut(&_FontOutsideTlut, GX_TLUT0);
        LoadTexture(font);
        DrawMaps(font, n, st.ShadowColor, sx, sy, kZ);
        GXLoadTlut(&_FontInsideTlut, GX_TLUT0);
        LoadTexture(font);
    } else {
        LoadTexture(font);
        if (st.Flags & FONT_RENDER_SHADOW) DrawMaps(font, n, st.ShadowColor, sx, sy, kZ);
    }
    // Last pass for both kinds of font; an outlined one has had its inside palette loaded just
    // above.
    DrawMaps(font, n, st.Color, p.vx, p.vy, kZ);
    return SysSetLastErrorFunc(0);
}
