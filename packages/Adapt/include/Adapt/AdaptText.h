// Text and fonts: the font table of "FONTS.DAT" and the laid-out text of
// movie text fields, broken into lines once and drawn with the engine's
// bitmap fonts.
#pragma once

#include "Font.h"
#include "GLib.h"
#include "Kyt/Kyt.h"
#include "Kyt/KytRenderingContext.h"
#include "types.h"

class AdaptFonts {
  public:
    struct FontItem {
        char* m_strName;
        u8 m_uSize;
        PrFont_t* m_font;
        s32 m_iFontNum; // the engine's font id (its resource index)
    };
    // Loads the table and its fonts; a bad table leaves it empty (printed),
    // a font that does not load is left out.
    void Init(const char* szName);
    void Exit();
    PrFont_t* GetFont(u16 uIndex) const;
    bool FindFont(const char* szName, u16 uSize, u16* pIndex) const;
    u16 NumFonts() const { return m_uNumFonts; }

    u16 m_uNumFonts = 0;
    FontItem* m_pFonts = nullptr;
    void* m_resFile = nullptr;
};

class AdaptString {
  public:
    static constexpr u32 kMaxLines = 32;
    // Characters of one line; a longer line ends there as if the box were full.
    static constexpr u32 kMaxLineChars = 354;

    AdaptString(const AdaptFonts& fonts, KytAllocateStringParameters* pParams);
    ~AdaptString();
    static char* GetLine(const char** ppText, f32* pWidth, f32 fBoxWidth, PrFont_t* pFont);
    void Draw(const AdaptFonts& fonts, const KytMath::ClipTransform_t* pTransform);

    u16 m_uFont = 0;
    f32 m_fX0 = 0, m_fY0 = 0, m_fX1 = 0, m_fY1 = 0;
    KytStringAlignment m_eAlignment = KytStringAlignment_Left;
    KytStringAlignment m_eBoxAlignment = KytStringAlignment_None;
    u8 m_bMultiline = 0;
    GlibColor4f_t m_color = {0, 0, 0, 0};
    f32 m_fFontHeight = 0;
    char* m_astrString[kMaxLines] = {};
    u16 m_uNumLines = 0;
};
