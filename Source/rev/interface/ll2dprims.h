// Screen-space 2D primitives: coloured and textured quads, triangles and HUD
// text, taken from fixed pools, queued in submission order and drawn by one
// flush (ll2DPrims::render). Screen space is 608 x 456 units, origin top
// left, y down; colours are 0xAARRGGBB. Nothing allocates after start-up.
#pragma once

#include "types.h"

struct TMTexture_t;
struct TMClut_t;

class ll2DPrimitive {
  public:
    ll2DPrimitive() { Reset(); }
    virtual ~ll2DPrimitive() = default;
    virtual void render() = 0;
    // The state a flush leaves: priority 0, layer 2, alpha type 1, visible,
    // no clip, not queued.
    void Reset();

    f32 m_clipXYWH[4];
    u8 m_bClip;
    s8 m_priority;
    u8 m_layer;
    u8 m_alphaType;
    u8 m_bVisible;
    u8 m_bInList;
};

struct ll2DPrimitiveVertex {
    f32 x = 0.0f, y = 0.0f, z = 0.0f, rhw = 1.0f;
    u32 color = 0xFFFFFFFF, specular = 0xFF000000;
    f32 u = 0.0f, v = 0.0f;
};

class ll2DColQuad : public ll2DPrimitive {
  public:
    void render() override;
    ll2DPrimitiveVertex m_v[4];
};

class ll2DColTri : public ll2DPrimitive {
  public:
    void render() override;
    ll2DPrimitiveVertex m_v[3];
};

class ll2DPrimitiveTex : public ll2DPrimitive {
  public:
    TMClut_t* m_palette = nullptr;
    TMTexture_t* m_texture = nullptr;
    u8 m_bIsTexWrap = 0;
};

class ll2DTexQuad : public ll2DPrimitiveTex {
  public:
    void render() override;
    ll2DPrimitiveVertex m_v[4];
};

class HUDFontPrimitive : public ll2DPrimitive {
  public:
    u32 color = 0xFFFFFFFF, colorShadow = 0xFF000000;
    f32 shadow_xoffs = 0.0f, shadow_yoffs = 0.0f;
    u32 flags = 0;
    f32 x = 0.0f, y = 0.0f, sx = 1.0f, sy = 1.0f;
    s32 i = 0;     // offset of the text in the draw buffer
    s32 fonti = 0; // entry of the font table
};

class HUDFont : public HUDFontPrimitive {
  public:
    void render() override;
};

// Text flags: 1 centre each line on the position, 2 end it there; 0x10 a
// shadow first; 0x40 passed through to the font module.
enum : u32 {
    LL2D_TEXT_CENTER = 0x1,
    LL2D_TEXT_RIGHT = 0x2,
    LL2D_TEXT_NOKERN = 0x4,
    LL2D_TEXT_SHADOW = 0x10,
    LL2D_TEXT_PLAIN = 0x40,
};

class llPrim2D {
  public:
    static ll2DColQuad* quad(s8 pri, u32 color, f32 x, f32 y, f32 w, f32 h);
    static ll2DTexQuad* quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x, f32 y, f32 w, f32 h,
                             f32 u0, f32 v0, f32 u1, f32 v1);
    // Four free corners in drawing order, each with its coordinate.
    static ll2DTexQuad* quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x0, f32 y0, f32 x1,
                             f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32 u0, f32 v0, f32 u1, f32 v1, f32 u2,
                             f32 v2, f32 u3, f32 v3);

    // A coloured triangle: the game submits none; the pool draws if used.
    static ll2DColTri* tri(s8 pri, u32 color, f32 x0, f32 y0, f32 x1, f32 y1, f32 x2, f32 y2);

    // The first table font whose name matches (any case) at that size; no
    // match keeps the current one.
    static void SelectFont(const char* name, u8 size);
    static void SetColorText(u32 color);
    static void SetScaleText(f32 sx, f32 sy);
    static void SetShadowText(f32 xoff, f32 yoff, u32 color);
    static void SetFlagsText(u32 flags);
    // Formats (cut at 1023 characters) and queues the text with the current
    // text state.
    static HUDFont* DrawTextf(s8 pri, f32 x, f32 y, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Width of the text in table font iFont with the flags; 0 when the font
    // is not lent.
    static s32 GetTextWidthf(s32 iFont, s32 flags, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // The font table.
    static constexpr s32 kNumFonts = 5;
    static const char* const pszFontNames[kNumFonts];
    static const u8 fontBaseSize[kNumFonts];

    // Text state for the next DrawTextf.
    static s32 s_font;
    static u32 s_colorText, s_colorShadowText;
    static f32 s_shadow_xoffText, s_shadow_yoffText;
    static u32 s_flagsText;
    static f32 s_sxText, s_syText;

    // Shared text storage: a ring of all queued texts, and formatting scratch.
    static constexpr s32 kDrawBufSize = 2048;
    static constexpr s32 kPrintfBufSize = 1024;
    static char drawBuf[kDrawBufSize];
    static s32 s_fbi;
};

class ll2DPrims {
  public:
    // Draws the queue in submission order and empties it.
    static void render();

    static constexpr s32 kQueueSize = 640;
    static constexpr s32 kNumColQuads = 128, kNumColTris = 128, kNumTexQuads = 256, kNumTexts = 256;
    static s32 GetQueueCount();
    static ll2DPrimitive* GetQueued(s32 index);
    // Primitives not queued because the queue was full, since start-up.
    static u32 GetDroppedCount();
};
