// "HOME_MENU.DAT": the home-button menu's data for the host menu library.
// Resources 0-2 the layout pictures for English, French and Spanish (a
// "TIMG" picture, RGB5A3, 304 x 228: a dark panel with the three buttons,
// each lettered with what it does in the picture's language), 3 the speaker
// sounds, 4 the sound data, 5 the configuration ("HBMC", three buttons: 0
// back to the game, 1 the console menu, 2 reset), 6 the messages. The host
// menu is silent and draws no text of its own: 3, 4 and 6 are small
// placeholders.
#include "mkdisclib.h"
#include "mkhud.h"
#include "terflib.h"

#include <cstring>

namespace mkdisc {

namespace {

constexpr u32 kW = 304, kH = 228;

void Put16(Bytes* b, u32 v) {
    b->push_back(u8(v >> 8));
    b->push_back(u8(v));
}

// Opaque RGB555 of an image word (r | g << 8 | b << 16).
u16 Rgb555(u32 c) {
    const u32 r = c & 255, g = (c >> 8) & 255, b = (c >> 16) & 255;
    return u16(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// Image words of 8-bit channels, opaque.
u32 Word(u32 r, u32 g, u32 b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

// What each button does (by its number), in English, French and Spanish;
// Latin-1. On the host both 1 and 2 end the game, as the console's reset
// button (F5) does.
const char* const kWords[3][3] = {
    {"Back to the game", "Quit the game", "Reset the console"},
    {"Retour au jeu", "Quitter le jeu", "R\xE9initialiser la console"},
    {"Volver al juego", "Salir del juego", "Reiniciar la consola"},
};

// The lettering face, opened once; null when it cannot be opened.
const mkhud::Font* MenuFont(std::string* why) {
    static std::string s_why;
    static const mkhud::Font* s_font = [] {
        auto* f = new mkhud::Font;
        if (f->Open(HOME_MENU_FONT, &s_why)) return static_cast<const mkhud::Font*>(f);
        delete f;
        return static_cast<const mkhud::Font*>(nullptr);
    }();
    if (!s_font && why) *why = s_why;
    return s_font;
}

} // namespace

const HomeMenuButton kHomeMenuButtons[3] = {
    {184, 120, 240, 60, 0}, // back to the game
    {184, 200, 240, 60, 1}, // the console menu
    {184, 280, 240, 60, 2}, // reset
};

Bytes HomeMenuLayout(u32 language) {
    // Each texel covers 2 x 2 of the menu's 608 x 456 units.
    mkhud::Image img;
    img.w = kW;
    img.h = kH;
    img.px.resize(size_t(kW) * kH);
    const u32 tint = 40 + 30 * (language % 3);
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++) {
            const bool frame = x < 4 || y < 4 || x >= kW - 4 || y >= kH - 4;
            img.px[y * kW + x] = frame ? Word(200, 200, 220) : Word(16, 24, tint);
        }
    const mkhud::Font* font = MenuFont(nullptr);
    for (const HomeMenuButton& b : kHomeMenuButtons) {
        const s32 x0 = b.x / 2, y0 = b.y / 2, w = b.w / 2, h = b.h / 2;
        for (s32 y = y0; y < y0 + h; y++)
            for (s32 x = x0; x < x0 + w; x++)
                img.px[size_t(y) * kW + u32(x)] = Word(60, 90, 150);
        if (font && b.number < 3)
            font->Letter(&img, kWords[language % 3][b.number], x0 + 4, y0 + 4, w - 8, h - 8, 0xFAFAFAFFu, 0);
    }
    Bytes out(64, 0);
    std::memcpy(out.data(), "TIMG", 4);
    out[4] = u8(kW >> 8), out[5] = u8(kW), out[6] = u8(kH >> 8), out[7] = u8(kH);
    out[11] = 5;
    out[15] = 64;
    const u32 size = kW * kH * 2;
    out[16] = u8(size >> 24), out[17] = u8(size >> 16), out[18] = u8(size >> 8), out[19] = u8(size);
    for (u32 ty = 0; ty < kH; ty += 4)
        for (u32 tx = 0; tx < kW; tx += 4)
            for (u32 y = ty; y < ty + 4; y++)
                for (u32 x = tx; x < tx + 4; x++)
                    Put16(&out, Rgb555(img.px[y * kW + x]));
    return out;
}

Bytes HomeMenuConfig() {
    Bytes out = {'H', 'B', 'M', 'C'};
    Put16(&out, 3);
    for (const HomeMenuButton& b : kHomeMenuButtons) {
        Put16(&out, u16(b.x));
        Put16(&out, u16(b.y));
        Put16(&out, u16(b.w));
        Put16(&out, u16(b.h));
        out.push_back(u8(b.number));
    }
    return out;
}

std::vector<Bytes> HomeMenuResources() {
    return {HomeMenuLayout(0), HomeMenuLayout(1), HomeMenuLayout(2), Bytes(32, 0),
            Bytes(32, 0),      HomeMenuConfig(),  Bytes(32, 0)};
}

bool BuildHomeMenu(const std::vector<Bytes>& resources, Bytes* out, std::string* pErr) {
    std::vector<terf::Entry> entries;
    std::string err;
    for (size_t i = 0; i < resources.size(); i++) {
        terf::Entry e;
        if (!terf::MakeEntry("hbm" + std::to_string(i), resources[i], 0, &e, &err)) {
            if (pErr) *pErr = "HOME_MENU.DAT: " + err;
            return false;
        }
        entries.push_back(std::move(e));
    }
    if (!terf::Build(entries, terf::PackOptions{}, out, &err)) {
        if (pErr) *pErr = "HOME_MENU.DAT: " + err;
        return false;
    }
    return true;
}

bool AddHomeMenu(Disc* pDisc, std::string* pErr) {
    std::string why;
    if (!MenuFont(&why)) {
        if (pErr) *pErr = "HOME_MENU.DAT: " + why;
        return false;
    }
    Bytes file;
    if (!BuildHomeMenu(HomeMenuResources(), &file, pErr)) return false;
    pDisc->files.push_back({"HOME_MENU.DAT", file});
    return true;
}

} // namespace mkdisc
