// The interface's font lending, for the programs that draw HUD text without
// the interface library: a file of its own, so only a program that asks for
// a font links the font table (and the host library behind it).
#include "Adapt/AdaptText.h"
#include "interface/flash.h"

bool FlashDoubleStarted();
extern void (*g_FlashStopFontsHook)();

namespace {
// The interface's font table: read from the disc's "FONTS.DAT" at the first
// request while the interface runs, let go when it stops.
bool s_bFontsRead = false;
AdaptFonts s_Fonts;

void ReleaseFonts() {
    if (s_bFontsRead) s_Fonts.Exit();
    s_bFontsRead = false;
}
} // namespace

// Lends the fonts the interface's table names (the HUD's among them), as the
// interface does; none while it is stopped.
bool FlashGetFont(const char* szName, u16 uSize, PrFont_t** pFont) {
    if (!FlashDoubleStarted()) return false;
    if (!s_bFontsRead) {
        s_Fonts.Init("FONTS.DAT");
        s_bFontsRead = true;
        g_FlashStopFontsHook = ReleaseFonts;
    }
    u16 index = 0;
    if (!s_Fonts.FindFont(szName, uSize, &index)) return false;
    *pFont = s_Fonts.GetFont(index);
    return *pFont != nullptr;
}
