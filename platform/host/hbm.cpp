// Host home-button menu: one picture with up to eight buttons, a cursor that
// follows the first remote the caller read while its pointer is aimed (else
// a button held by the d-pad), and a choice made by A on a button or B or
// HOME. Everything it reads is checked against the sizes the
// caller gives.
#include "hbm.h"

#include "gx.h"
#include "kpad.h"
#include "wpad.h"

#include <cstring>

namespace {

constexpr f32 kWidth = 608.0f, kHeight = 456.0f;
constexpr u32 kTimgHeader = 64;
constexpr u32 kFormatRGB5A3 = 5;
constexpr f32 kCursorHalf = 4.0f;
constexpr f32 kDepth = -1.0f;

struct Button {
    f32 x, y, w, h;
    s32 number;
};

struct Menu {
    bool created = false;
    const HBMDataInfo* info = nullptr;
    const u8* texels = nullptr;
    u16 width = 0, height = 0;
    Button buttons[HBM_MAX_BUTTONS] = {};
    s32 numButtons = 0;
    s32 adjust = 0;
    s32 selected = -1;
    Vec2 cursor = {0.0f, 0.0f}; // layout units
    s32 hover = -1;
    // The pointer is aimed at the screen: the cursor shows and picks the
    // button; else the d-pad steps the held button (`hover`) up and down.
    bool pointing = false;
    s32 order[HBM_MAX_BUTTONS] = {}; // buttons top to bottom
    GXTexObj tex = {};
};
Menu s_Menu;

u32 Be16(const u8* p) {
    return u32(p[0]) << 8 | p[1];
}
u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

bool ReadLayout(const u8* p, u32 size, Menu* m) {
    if (!p || size < kTimgHeader || std::memcmp(p, "TIMG", 4) != 0) return false;
    const u32 w = Be16(p + 4), h = Be16(p + 6);
    const u32 format = Be32(p + 8), offset = Be32(p + 12), bytes = Be32(p + 16);
    if (format != kFormatRGB5A3 || w == 0 || h == 0 || w > 1024 || h > 1024 || w % 4 || h % 4) return false;
    if (bytes != w * h * 2 || offset < kTimgHeader || offset > size || size - offset < bytes) return false;
    m->texels = p + offset;
    m->width = u16(w);
    m->height = u16(h);
    return true;
}

bool ReadConfig(const u8* p, u32 size, Menu* m) {
    if (!p || size < 6 || std::memcmp(p, "HBMC", 4) != 0) return false;
    const u32 n = Be16(p + 4);
    if (n < 1 || n > HBM_MAX_BUTTONS || size - 6 < n * 9) return false;
    for (u32 i = 0; i < n; i++) {
        const u8* b = p + 6 + i * 9;
        Button& out = m->buttons[i];
        out.x = f32(s16(Be16(b)));
        out.y = f32(s16(Be16(b + 2)));
        out.w = f32(s16(Be16(b + 4)));
        out.h = f32(s16(Be16(b + 6)));
        out.number = b[8];
        if (out.w <= 0.0f || out.h <= 0.0f) return false;
    }
    m->numButtons = s32(n);
    // Top to bottom (left to right on a row), the order the d-pad steps.
    for (s32 i = 0; i < m->numButtons; i++) {
        s32 j = i;
        for (; j > 0; j--) {
            const Button& a = m->buttons[m->order[j - 1]];
            const Button& b = m->buttons[i];
            if (a.y < b.y || (a.y == b.y && a.x <= b.x)) break;
            m->order[j] = m->order[j - 1];
        }
        m->order[j] = i;
    }
    return true;
}

f32 Clamp1(f32 v) {
    return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

// The horizontal adjustment: 1 unless asked for (wide screen).
f32 AdjustX() {
    const Menu& m = s_Menu;
    return m.adjust && m.info && m.info->adjust.x > 0.0f ? m.info->adjust.x : 1.0f;
}

// Layout units (608 x 456, top left, y down) to the home-menu projection's
// (centre, y up), narrowed by the adjustment when asked.
f32 ScreenX(f32 x) {
    return (x - kWidth / 2.0f) / AdjustX();
}

// A pointer position (-1..1 across the screen, y down) in layout units. The
// home-menu projection is the adjustment times the layout's width, and the
// layout is drawn narrowed by it: across the screen is the adjustment
// squared times across the layout.
Vec2 PointerToLayout(const Vec2& pos) {
    const f32 ax = AdjustX();
    return {kWidth / 2.0f * (1.0f + Clamp1(pos.x) * ax * ax), kHeight / 2.0f * (1.0f + Clamp1(pos.y))};
}

// The button that chooses 0 (back to the game), else the top one.
s32 BackButton() {
    const Menu& m = s_Menu;
    for (s32 i = 0; i < m.numButtons; i++)
        if (m.buttons[i].number == 0) return i;
    return m.numButtons > 0 ? m.order[0] : -1;
}

// The button the d-pad steps to from `hover` (-1 up, 1 down), kept at the
// ends.
s32 Step(s32 hover, s32 dir) {
    const Menu& m = s_Menu;
    s32 at = 0;
    while (at < m.numButtons && m.order[at] != hover)
        at++;
    at += dir;
    return m.order[at < 0 ? 0 : at >= m.numButtons ? m.numButtons - 1 : at];
}
f32 ScreenY(f32 y) {
    return kHeight / 2.0f - y;
}

s32 ButtonAt(const Vec2& c) {
    for (s32 i = 0; i < s_Menu.numButtons; i++) {
        const Button& b = s_Menu.buttons[i];
        if (c.x >= b.x && c.x < b.x + b.w && c.y >= b.y && c.y < b.y + b.h) return i;
    }
    return -1;
}

void Quad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor c, bool textured) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const f32 us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        GXPosition3f32(ScreenX(xs[i]), ScreenY(ys[i]), kDepth);
        GXColor4u8(c.r, c.g, c.b, c.a);
        GXTexCoord2f32(textured ? us[i] : 0.0f, textured ? vs[i] : 0.0f);
    }
    GXEnd();
}

} // namespace

s32 HBMCreate(const HBMDataInfo* info) {
    Menu m;
    if (!info || !ReadLayout(static_cast<const u8*>(info->layoutBuf), info->layoutBufSize, &m) ||
        !ReadConfig(static_cast<const u8*>(info->configBuf), info->configBufSize, &m)) {
        s_Menu = Menu{};
        return 0;
    }
    m.info = info;
    m.created = true;
    GXInitTexObj(&m.tex, m.texels, m.width, m.height, GX_TF_RGB5A3, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&m.tex, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    s_Menu = m;
    return 1;
}

// The menu opens holding the button that chooses 0 (back to the game), so a
// press of A with no pointer aimed goes on with the game.
void HBMInit(void) {
    Menu& m = s_Menu;
    m.selected = -1;
    m.pointing = false;
    m.hover = BackButton();
    m.cursor = {kWidth / 2.0f, kHeight / 2.0f};
}

void HBMSetAdjustFlag(s32 on) {
    s_Menu.adjust = on ? 1 : 0;
}

void HBMCreateSound(void*, void*, u32) {}
void HBMUpdateSound(void) {}
void HBMDeleteSound(void) {}

s32 HBMCalc(const HBMControllerData* data) {
    Menu& m = s_Menu;
    if (!m.created) return -1;
    if (m.selected >= 0) return m.selected;
    if (!data) return -1;
    for (const HBMKPadData& pad : data->remoteCon) {
        if (!pad.kpad) continue;
        // The first remote read leads the menu.
        const u32 trig = pad.kpad->trig;
        const u32 clTrig = pad.use_devtype == u32(WPAD_DEV_CLASSIC) ? pad.kpad->ex_status.cl.trig : 0;
        m.pointing = pad.kpad->dpd_valid_fg >= 1;
        if (m.pointing) {
            m.cursor = PointerToLayout(pad.pos);
            m.hover = ButtonAt(m.cursor);
        } else if (m.hover < 0) {
            // The pointer left off the buttons: the d-pad starts again from
            // back to the game.
            m.hover = BackButton();
        } else if ((trig & WPAD_BUTTON_UP) || (clTrig & WPAD_CL_BUTTON_UP)) {
            m.hover = Step(m.hover, -1);
        } else if ((trig & WPAD_BUTTON_DOWN) || (clTrig & WPAD_CL_BUTTON_DOWN)) {
            m.hover = Step(m.hover, 1);
        }
        if ((trig & (WPAD_BUTTON_B | WPAD_BUTTON_HOME)) ||
            (clTrig & (WPAD_CL_BUTTON_B | WPAD_CL_BUTTON_HOME)))
            m.selected = 0;
        else if (((trig & WPAD_BUTTON_A) || (clTrig & WPAD_CL_BUTTON_A)) && m.hover >= 0)
            m.selected = m.buttons[m.hover].number;
        break;
    }
    return m.selected;
}

s32 HBMGetSelectBtnNum(void) {
    return s_Menu.selected;
}

s32 HBMIsReassignedControllers(void) {
    return 0;
}

void HBMDraw(void) {
    const Menu& m = s_Menu;
    if (!m.created) return;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(0);
    GXSetNumTevStages(1);
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);

    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXLoadTexObj(&m.tex, GX_TEXMAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    Quad(0.0f, 0.0f, kWidth, kHeight, {255, 255, 255, 255}, true);

    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    if (m.hover >= 0) {
        const Button& b = m.buttons[m.hover];
        Quad(b.x, b.y, b.x + b.w, b.y + b.h, {255, 255, 255, 96}, false);
    }
    if (m.pointing)
        Quad(m.cursor.x - kCursorHalf, m.cursor.y - kCursorHalf, m.cursor.x + kCursorHalf,
             m.cursor.y + kCursorHalf, {255, 255, 255, 255}, false);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

void HBMDelete(void) {
    s_Menu = Menu{};
}
