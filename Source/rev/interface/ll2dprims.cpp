// The 2D primitive pools, the queue and its flush. Each submission takes the
// pool entry at the ring cursor (the oldest), fills it and appends it once;
// the flush draws the queue in order and resets every entry it held.
#include "interface/ll2dprims.h"

#include "Font.h"
#include "TMRender.h"
#include "interface/flash.h"
#include "interface/llscreenpass.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The pools are static, so a returned primitive keeps its address for the whole run, but its
// contents hold only until the ring reaches that entry again.
ll2DColQuad s_colQuads[ll2DPrims::kNumColQuads];
ll2DColTri s_colTris[ll2DPrims::kNumColTris];
ll2DTexQuad s_texQuads[ll2DPrims::kNumTexQuads];
HUDFont s_texts[ll2DPrims::kNumTexts];
s32 s_colQuadTag = 0, s_colTriTag = 0, s_texQuadTag = 0, s_textTag = 0;

ll2DPrimitive* m_deque2DPrimitive[ll2DPrims::kQueueSize];
// The queue length and also the next free slot. The pools hold 768 entries together against 640
// slots, so the queue can fill before every pool has been used.
s32 m_d2DpIdx = 0;
u32 s_dropped = 0;

char printfBuf[llPrim2D::kPrintfBufSize];
f32 s_savedProjection[7];

constexpr f32 kVertexZ = -1.0f, kTextZ = -1.5f;
constexpr s32 kTextWrap = 1000;

// The entry at the cursor, queued unless it already is. A full queue takes
// nothing more: the primitive is still returned and filled, never drawn.
template <typename T, s32 N> T* Take(T (&pool)[N], s32* tag) {
    // The in-list test keeps one entry from being queued twice, which would draw it twice. When a
    // pool wraps before a flush, its oldest entry is refilled and draws at its earlier place in
    // the queue.
    T* p = &pool[*tag];
    *tag = (*tag + 1) % N;
    if (!p->m_bInList) {
        if (m_d2DpIdx < ll2DPrims::kQueueSize) {
            p->m_bInList = 1;
            m_deque2DPrimitive[m_d2DpIdx++] = p;
        } else {
            s_dropped++;
        }
    }
    return p;
}

void SetVertex(ll2DPrimitiveVertex* v, f32 x, f32 y, u32 color, f32 u, f32 w) {
    v->x = x;
    v->y = y;
    v->z = 0.0f;
    v->rhw = 1.0f;
    v->color = color;
    v->specular = 0xFF000000;
    v->u = u;
    v->v = w;
}

// Position, colour and coordinate are sent for every vertex, with 0, 0 when untextured, so all
// quads and triangles share one vertex layout. The stored z is replaced by kVertexZ. A colour of
// 0x80FF4020 goes out as 0xFF402080.
void SendVertex(const ll2DPrimitiveVertex& v, bool textured) {
    GXPosition3f32(v.x, v.y, kVertexZ);
    // r, g, b, a in that order: ARGB turned to RGBA.
    GXColor1u32(v.color << 8 | v.color >> 24);
    GXTexCoord2f32(textured ? v.u : 0.0f, textured ? v.v : 0.0f);
}

void Combiner(bool texture) {
    // With a texture, the texel is multiplied by the vertex colour; without one, the vertex colour
    // passes straight through.
    if (texture) {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    } else {
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }
}

GlibColor4f_t Colour4f(u32 c) {
    return {f32((c >> 16) & 0xFF) / 255.0f, f32((c >> 8) & 0xFF) / 255.0f, f32(c & 0xFF) / 255.0f,
            f32(c >> 24) / 255.0f};
}

bool ShadowWanted() {
    // A colour above 0xFFFFFF has a non-zero alpha byte: 0x01000000 casts a shadow, 0x00FFFFFF is
    // fully transparent and does not. A zero offset on both axes would hide the shadow behind the
    // text.
    return (llPrim2D::s_shadow_xoffText != 0.0f || llPrim2D::s_shadow_yoffText != 0.0f) &&
           llPrim2D::s_colorShadowText > 0xFFFFFF;
}

PrFont_t* LendFont(s32 index) {
    // The index is checked before it reaches the name and size tables; callers must accept null
    // both for a bad index and for a font that is not lent.
    if (index < 0 || index >= llPrim2D::kNumFonts) return nullptr;
    PrFont_t* font = nullptr;
    if (!FlashGetFont(llPrim2D::pszFontNames[index], llPrim2D::fontBaseSize[index], &font)) return nullptr;
    return font;
}

// Formats into the scratch buffer, cut to fit; the length written.
s32 Format(const char* format, va_list args) {
    if (!format) {
        printfBuf[0] = 0;
        return 0;
    }
    const int n = std::vsnprintf(printfBuf, sizeof printfBuf, format, args);
    if (n < 0) {
        printfBuf[0] = 0;
        return 0;
    }
    // vsnprintf returns the length it wanted to write, not what fitted: 1500 characters come back
    // as 1500 while the buffer holds 1023 and the terminator.
    return n < s32(sizeof printfBuf) ? n : s32(sizeof printfBuf) - 1;
}

} // namespace

// ---------------------------------------------------------------- primitives

void ll2DPrimitive::Reset() {
    // Vertices, texture and text fields are left alone, so whoever takes the entry next must write
    // them all. The base constructor runs this too, which gives unused pool entries the same
    // state.
    for (f32& c : m_clipXYWH)
        c = 0.0f;
    m_bClip = 0;
    m_priority = 0;
    m_layer = 2;
    m_alphaType = 1;
    m_bVisible = 1;
    m_bInList = 0;
}

namespace {

void ColQuadState() {
    TMRenderBindTexture(0, nullptr, nullptr);
    Combiner(true);
}

// The blend stays as the primitive before left it when there is no texture.
void TexQuadState(const ll2DTexQuad& q) {
    if (q.m_texture) {
        static const TMRenderBlendTypeT kBlend[] = {TMRENDER_BLEND_NONE, TMRENDER_BLEND_ALPHA,
                                                    TMRENDER_BLEND_COLORMULTIPLY, TMRENDER_BLEND_ADD};
        // Alpha type 1, which Reset leaves, selects ordinary alpha blending; a value of 4 or more
        // is outside the table and falls back to it.
        TMRenderSetBlendMode(q.m_alphaType < 4 ? kBlend[q.m_alphaType] : TMRENDER_BLEND_ALPHA);
        TMRenderBindTexture(0, q.m_texture, q.m_palette);
        Combiner(true);
    } else {
        TMRenderBindTexture(0, nullptr, nullptr);
        Combiner(false);
    }
}

// The pool entry p is, or null when it is another kind's.
template <typename T, s32 N> T* InPool(T (&pool)[N], ll2DPrimitive* p) {
    // Addresses are compared as integers because ordering pointers into unrelated objects is
    // unspecified. The division rounds down, so the last test confirms that p is the start of an
    // entry: if entries were 100 bytes, offset 250 would give entry 2, which starts at 200, and
    // the answer would be null.
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(static_cast<ll2DPrimitive*>(&pool[0]));
    if (a < b || a >= b + sizeof pool) return nullptr;
    T* q = &pool[(a - b) / sizeof(T)];
    return static_cast<ll2DPrimitive*>(q) == p ? q : nullptr;
}

// Queued quads that draw under the same state (colour quads; textured quads
// of one texture, palette and alpha type; untextured ones) and are shown: a
// run of them is one draw, its state set once.
struct RunKey {
    s32 kind = 0; // 0 draws alone, 1 colour quad, 2 textured, 3 untextured
    // These stay at their defaults for colour quads and untextured quads, so two such keys compare
    // equal by kind alone.
    const TMTexture_t* tex = nullptr;
    const TMClut_t* pal = nullptr;
    u8 alpha = 0;
    bool operator==(const RunKey&) const = default;
};

RunKey KeyOf(ll2DPrimitive* p) {
    RunKey k;
    // Hidden entries keep kind 0, as do triangles and texts, which match neither pool below. Kind
    // 0 ends a run, so the submission order is kept around them.
    if (!p->m_bVisible || !p->m_bInList) return k;
    if (InPool(s_colQuads, p)) {
        k.kind = 1;
    } else if (ll2DTexQuad* q = InPool(s_texQuads, p)) {
        k.kind = q->m_texture ? 2 : 3;
        if (q->m_texture) k.tex = q->m_texture, k.pal = q->m_palette, k.alpha = q->m_alphaType;
    }
    return k;
}

// Draws the queued quads first .. end - 1, all of key k.
void DrawRun(const RunKey& k, s32 first, s32 end) {
    // Equal keys mean equal state, so the first entry can stand for the whole run.
    if (k.kind == 1)
        ColQuadState();
    else
        TexQuadState(*InPool(s_texQuads, m_deque2DPrimitive[first]));
    // The count must match the vertices sent before GXEnd. An entry is queued once and a run holds
    // one kind, so it reaches at most 256 quads, or 1024 vertices, well within 16 bits.
    GXBegin(GX_QUADS, GX_VTXFMT0, u16(4 * (end - first)));
    for (s32 i = first; i < end; i++) {
        ll2DPrimitive* p = m_deque2DPrimitive[i];
        if (k.kind == 1) {
            for (const ll2DPrimitiveVertex& v : InPool(s_colQuads, p)->m_v)
                SendVertex(v, false);
        } else {
            for (const ll2DPrimitiveVertex& v : InPool(s_texQuads, p)->m_v)
                SendVertex(v, k.kind == 2);
        }
    }
    GXEnd();
}

} // namespace

void ll2DColQuad::render() {
    ColQuadState();
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (const ll2DPrimitiveVertex& v : m_v)
        SendVertex(v, false);
    GXEnd();
}

void ll2DColTri::render() {
    TMRenderBindTexture(0, nullptr, nullptr);
    Combiner(true);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    for (const ll2DPrimitiveVertex& v : m_v)
        SendVertex(v, false);
    GXEnd();
}

void ll2DTexQuad::render() {
    TexQuadState(*this);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    // The stored coordinates are sent only with a texture, matching the combiner that TexQuadState
    // chose.
    for (const ll2DPrimitiveVertex& v : m_v)
        SendVertex(v, m_texture != nullptr);
    GXEnd();
}

void HUDFont::render() {
    const GlibColor4f_t text = Colour4f(color);
    // Colour slot 0 is the text and slot 1 its shadow, which is set only when the flag asks for
    // one.
    FontSetRenderColor(0, &text);
    if (flags & LL2D_TEXT_SHADOW) {
        const GlibColor4f_t shadow = Colour4f(colorShadow);
        FontSetRenderColor(1, &shadow);
        FontSetRenderShadOff(shadow_xoffs, shadow_yoffs, 0.0f);
    }
    // Drops flags left from earlier text, among them shadow (0x10) and plain (0x40), before this
    // text's own are set.
    FontClearRenderFlags(0xF0);
    // A font the interface does not lend draws nothing.
    PrFont_t* font = LendFont(fonti);
    if (!font) return;
    FontSetRenderFlags(flags);
    // The font's sheet gives the coverage; the colour is the vertex's.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // The colour is the vertex colour alone, while the alpha is the texture's alpha times the
    // vertex alpha: half coverage at half alpha gives a quarter.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    const Vec3_t at = {x, y, kTextZ};
    // The characters are read from the shared ring only now, so the bytes at offset i must still
    // be intact at the flush.
    HUDFontLLRenderText(font, llPrim2D::drawBuf + i, flags, kTextWrap, &at, sx, sy);
    // Clears centring and right alignment as well, which the 0xF0 mask does not cover, so the next
    // text does not inherit them.
    FontClearRenderFlags(flags);
}

// ---------------------------------------------------------------- submitting

const char* const llPrim2D::pszFontNames[kNumFonts] = {"HudDemi", "HudSans", "HudSans", "HudSans", "HudSans"};
// Entry for entry with the names above. One name appears at four sizes, so SelectFont has to match
// the size too.
const u8 llPrim2D::fontBaseSize[kNumFonts] = {18, 17, 20, 24, 26};
s32 llPrim2D::s_font = 0;
u32 llPrim2D::s_colorText = 0xFFFFFFFF;
u32 llPrim2D::s_colorShadowText = 0xFF000000;
f32 llPrim2D::s_shadow_xoffText = 0.0f;
f32 llPrim2D::s_shadow_yoffText = 0.0f;
u32 llPrim2D::s_flagsText = LL2D_TEXT_PLAIN;
f32 llPrim2D::s_sxText = 1.0f;
f32 llPrim2D::s_syText = 1.0f;
char llPrim2D::drawBuf[kDrawBufSize];
s32 llPrim2D::s_fbi = 0;

ll2DColQuad* llPrim2D::quad(s8 pri, u32 color, f32 x, f32 y, f32 w, f32 h) {
    ll2DColQuad* q = Take(s_colQuads, &s_colQuadTag);
    q->m_priority = pri;
    // The corners run round the edge from the top left, as GX_QUADS expects; crossing the order
    // would fold the quad. With x 10 and w 20, the right-hand corners are at 30.
    SetVertex(&q->m_v[0], x, y, color, 0.0f, 0.0f);
    SetVertex(&q->m_v[1], x + w, y, color, 0.0f, 0.0f);
    SetVertex(&q->m_v[2], x + w, y + h, color, 0.0f, 0.0f);
    SetVertex(&q->m_v[3], x, y + h, color, 0.0f, 0.0f);
    return q;
}

ll2DColTri* llPrim2D::tri(s8 pri, u32 color, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2) {
    ll2DColTri* t = Take(s_colTris, &s_colTriTag);
    t->m_priority = pri;
    SetVertex(&t->m_v[0], x0, y0, color, 0.0f, 0.0f);
    SetVertex(&t->m_v[1], x1, y1, color, 0.0f, 0.0f);
    SetVertex(&t->m_v[2], x2, y2, color, 0.0f, 0.0f);
    return t;
}

ll2DTexQuad* llPrim2D::quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x, f32 y, f32 w, f32 h,
                            f32 u0, f32 v0, f32 u1, f32 v1) {
    // The rectangle becomes four corners in the same order, with u1 on the right-hand pair and v1
    // on the lower pair.
    return quad(pri, tex, pal, color, x, y, x + w, y, x + w, y + h, x, y + h, u0, v0, u1, v0, u1, v1, u0, v1);
}

ll2DTexQuad* llPrim2D::quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x0, f32 y0, f32 x1,
                            f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32 u0, f32 v0, f32 u1, f32 v1, f32 u2,
                            f32 v2, f32 u3, f32 v3) {
    ll2DTexQuad* q = Take(s_texQuads, &s_texQuadTag);
    q->m_priority = pri;
    // Written on every submission, nulls included, because a reused entry still carries the
    // texture and palette of its last use.
    q->m_palette = pal;
    q->m_texture = tex;
    q->m_bIsTexWrap = 0;
    SetVertex(&q->m_v[0], x0, y0, color, u0, v0);
    SetVertex(&q->m_v[1], x1, y1, color, u1, v1);
    SetVertex(&q->m_v[2], x2, y2, color, u2, v2);
    SetVertex(&q->m_v[3], x3, y3, color, u3, v3);
    return q;
}

void llPrim2D::SelectFont(const char* name, u8 size) {
    if (!name) return;
    for (s32 f = 0; f < kNumFonts; f++)
        if (strcasecmp(name, pszFontNames[f]) == 0 && size == fontBaseSize[f]) {
            s_font = f;
            return;
        }
}

void llPrim2D::SetColorText(u32 color) {
    s_colorText = color;
}

void llPrim2D::SetScaleText(f32 sx, f32 sy) {
    s_sxText = sx;
    s_syText = sy;
}

void llPrim2D::SetShadowText(f32 xoff, f32 yoff, u32 color) {
    s_shadow_xoffText = xoff;
    s_shadow_yoffText = yoff;
    s_colorShadowText = color;
    // The flag is worked out again from the new values, so a zero offset or a transparent colour
    // switches the shadow off.
    if (ShadowWanted())
        s_flagsText |= LL2D_TEXT_SHADOW;
    else
        s_flagsText &= ~u32(LL2D_TEXT_SHADOW);
}

void llPrim2D::SetFlagsText(u32 flags) {
    // Only the two alignment bits are copied. NOKERN is turned round into a missing PLAIN: 0x1
    // gives 0x41 and 0x5 gives 0x1. The assignment wipes the shadow bit, so it is derived again
    // from the shadow state.
    s_flagsText = flags & (LL2D_TEXT_CENTER | LL2D_TEXT_RIGHT);
    if (!(flags & LL2D_TEXT_NOKERN)) s_flagsText |= LL2D_TEXT_PLAIN;
    if (ShadowWanted()) s_flagsText |= LL2D_TEXT_SHADOW;
}

HUDFont* llPrim2D::DrawTextf(s8 pri, f32 x, f32 y, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 len = Format(format, args);
    va_end(args);
    HUDFont* t = Take(s_texts, &s_textTag);
    t->m_priority = pri;
    // The current text state is copied into the entry, so later Set calls do not change text that
    // is already queued.
    t->color = s_colorText;
    t->colorShadow = s_colorShadowText;
    t->shadow_xoffs = s_shadow_xoffText;
    t->shadow_yoffs = s_shadow_yoffText;
    t->flags = s_flagsText;
    t->sx = s_sxText;
    t->sy = s_syText;
    t->fonti = s_font;
    t->x = x;
    t->y = y;
    // A text is never split across the end of the ring: at offset 2000 with 60 characters, 2061
    // exceeds 2048 and it starts at 0. The scratch buffer limits a text to 1024 bytes with its
    // terminator, so it fits after a wrap.
    if (s_fbi + len + 1 > kDrawBufSize) s_fbi = 0;
    std::memcpy(drawBuf + s_fbi, printfBuf, size_t(len));
    drawBuf[s_fbi + len] = 0;
    t->i = s_fbi;
    s_fbi += len + 1;
    return t;
}

s32 llPrim2D::GetTextWidthf(s32 iFont, s32 flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Uses the same scratch buffer as DrawTextf, which has already copied its text to the ring, so
    // measuring does not disturb queued text.
    Format(format, args);
    va_end(args);
    PrFont_t* font = LendFont(iFont);
    return font ? FontGetTextWidth(font, printfBuf, u32(flags)) : 0;
}

// ---------------------------------------------------------------- flush

s32 ll2DPrims::GetQueueCount() {
    return m_d2DpIdx;
}

ll2DPrimitive* ll2DPrims::GetQueued(s32 index) {
    return index >= 0 && index < m_d2DpIdx ? m_deque2DPrimitive[index] : nullptr;
}

u32 ll2DPrims::GetDroppedCount() {
    return s_dropped;
}

void ll2DPrims::render() {
    // An empty queue returns before any render state is touched.
    if (m_d2DpIdx == 0) return;
    // Saved here and put back after the loop, so drawing that follows the flush keeps its own
    // projection.
    GXGetProjectionv(s_savedProjection);
    LLScreenPassBegin(TMShaderLibGetShader("ComOnePassNL"));
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    // There is no step here: k moves on in the reset loop at the bottom. For textured quads A, A,
    // B, the first pass draws two together and leaves k at 2, and the next draws B alone.
    for (s32 k = 0; k < m_d2DpIdx;) {
        const RunKey key = KeyOf(m_deque2DPrimitive[k]);
        s32 end = k + 1;
        if (key.kind != 0)
            while (end < m_d2DpIdx && KeyOf(m_deque2DPrimitive[end]) == key)
                end++;
        if (end - k > 1) {
            DrawRun(key, k, end);
        } else {
            ll2DPrimitive* p = m_deque2DPrimitive[k];
            if (p->m_bVisible && p->m_bInList) p->render();
        }
        // Reset clears the in-list mark, which lets Take queue the entry again. It must follow the
        // drawing, since KeyOf and the test above both read that mark.
        for (; k < end; k++)
            m_deque2DPrimitive[k]->Reset();
    }
    GXSetProjectionv(s_savedProjection);
    // Depth and blend are set to fixed values rather than restored, so code after a flush must not
    // count on its earlier settings.
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    m_d2DpIdx = 0;
}
