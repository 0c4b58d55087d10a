// A recording double of the 2D layer: every quad and text with its
// texture, rectangle, colour, font and flags.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hudstate.h"
#include "interface/ll2dprims.h"

namespace {
// The chosen font, held between SelectFont and the DrawTextf calls that record it.
std::string g_fontName;
u32 g_fontSize = 0;
// One shared object per kind is handed back from the draw calls, so callers get a valid pointer.
// What they change on it afterwards is not recorded.
ll2DColQuad s_col;
ll2DTexQuad s_tex;
HUDFont s_text;
} // namespace

void ll2DPrimitive::Reset() {}
void ll2DColQuad::render() {}
void ll2DTexQuad::render() {}
void HUDFont::render() {}

// Text state lasts from one setter to the next and is not cleared by Hud::Clear or Hud::Field, so
// a test sees what was set last.
s32 llPrim2D::s_font = 0;
u32 llPrim2D::s_colorText = 0xffffffff, llPrim2D::s_colorShadowText = 0xff000000;
f32 llPrim2D::s_shadow_xoffText = 0, llPrim2D::s_shadow_yoffText = 0;
u32 llPrim2D::s_flagsText = 0;
f32 llPrim2D::s_sxText = 1, llPrim2D::s_syText = 1;

ll2DColQuad* llPrim2D::quad(s8 pri, u32 color, f32 x, f32 y, f32 w, f32 h) {
    hudt::Prim p;
    p.kind = 'c', p.pri = pri, p.colour = color, p.x = x, p.y = y, p.w = w, p.h = h;
    hudt::Prims().push_back(p);
    return &s_col;
}
// The four trailing floats are accepted but not recorded.
ll2DTexQuad* llPrim2D::quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x, f32 y, f32 w, f32 h,
                            f32, f32, f32, f32) {
    hudt::Prim p;
    p.kind = 't', p.pri = pri, p.tex = tex, p.pal = pal, p.colour = color, p.x = x, p.y = y, p.w = w, p.h = h;
    hudt::Prims().push_back(p);
    return &s_tex;
}
// Corners go into xs and ys in argument order, and the first one also into x and y. The width and
// height stay 0, which tells this form from the rectangle above, as both have kind 't'.
ll2DTexQuad* llPrim2D::quad(s8 pri, TMTexture_t* tex, TMClut_t* pal, u32 color, f32 x0, f32 y0, f32 x1,
                            f32 y1, f32 x2, f32 y2, f32 x3, f32 y3, f32, f32, f32, f32, f32, f32, f32, f32) {
    hudt::Prim p;
    p.kind = 't', p.pri = pri, p.tex = tex, p.pal = pal, p.colour = color;
    const f32 xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    std::memcpy(p.xs, xs, sizeof(xs));
    std::memcpy(p.ys, ys, sizeof(ys));
    p.x = x0, p.y = y0;
    hudt::Prims().push_back(p);
    return &s_tex;
}
void llPrim2D::SelectFont(const char* name, u8 size) {
    g_fontName = name;
    g_fontSize = size;
}
void llPrim2D::SetColorText(u32 color) {
    s_colorText = color;
}
void llPrim2D::SetScaleText(f32 sx, f32 sy) {
    s_sxText = sx, s_syText = sy;
}
void llPrim2D::SetShadowText(f32 x, f32 y, u32 color) {
    s_shadow_xoffText = x, s_shadow_yoffText = y, s_colorShadowText = color;
}
void llPrim2D::SetFlagsText(u32 flags) {
    s_flagsText = flags;
}
// Formats at once and copies the whole text state into the record, so a later setter does not
// alter text already queued. Text longer than 1023 characters is cut by the buffer.
HUDFont* llPrim2D::DrawTextf(s8 pri, f32 x, f32 y, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    hudt::Prim p;
    p.kind = 'x', p.pri = pri, p.x = x, p.y = y, p.text = buf, p.font = g_fontName, p.size = g_fontSize;
    p.colour = s_colorText, p.flags = s_flagsText, p.sx = s_sxText, p.sy = s_syText;
    p.shx = s_shadow_xoffText, p.shy = s_shadow_yoffText, p.shadowColour = s_colorShadowText;
    hudt::Prims().push_back(p);
    return &s_text;
}
// A fixed 10 pixels per byte whatever the font and size, so layouts can be worked out by hand:
// "1st" is 30 wide.
s32 llPrim2D::GetTextWidthf(s32, s32, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return s32(std::strlen(buf)) * 10;
}
// Counts the call and leaves the recorded primitives in place; tests empty them with Hud::Clear.
void ll2DPrims::render() {
    hudt::Flushes()++;
}
