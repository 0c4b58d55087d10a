// The front end's part in the HUD cards: the fonts its table lends, read from
// the disc's "FONTS.DAT", and the time text of the lap boxes.
#include <cstdio>

#include "Adapt/AdaptText.h"
#include "interface/UISUtils.h"
#include "interface/flash.h"

namespace {
bool s_bFontsRead = false;
AdaptFonts s_Fonts;
} // namespace

bool FlashGetFont(const char* szName, u16 uSize, PrFont_t** pFont) {
    if (!s_bFontsRead) {
        s_Fonts.Init("FONTS.DAT");
        s_bFontsRead = true;
    }
    u16 index = 0;
    if (!s_Fonts.FindFont(szName, uSize, &index)) return false;
    *pFont = s_Fonts.GetFont(index);
    return *pFont != nullptr;
}

// Minutes, seconds and hundredths: the cards show times of a minute or more.
void UISUtils_FormatTimeString(f32 seconds, char* out) {
    const u32 h = u32(seconds * 100.0f + 0.5f);
    std::snprintf(out, UISUTILS_TIME_SIZE, "%u:%02u.%02u", h / 6000 % 100, h / 100 % 60, h % 100);
}
