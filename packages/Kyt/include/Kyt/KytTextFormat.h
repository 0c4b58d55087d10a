// The script TextFormat: the text properties text fields hand out and take.
#pragma once

#include "Kyt/Kyt.h"
#include "Kyt/KytObject.h"

struct TextFormat {
    // Every field starts "not set".
    TextFormat()
        : fSize(-1.0f), nColor(-1), eAlignment(KytStringAlignment_None), nFontStyle(0), nIndent(-1),
          nLeftMargin(-1), nRightMargin(-1) {}

    // Style value bits; each has a "set" bit 16 places higher.
    static constexpr u32 kBold = 0x1;
    static constexpr u32 kItalic = 0x10;
    static constexpr u32 kUnderline = 0x100;
    static constexpr u32 kSetShift = 16;

    ZoStringC pFontName;
    float fSize;
    s32 nColor;
    KytStringAlignment eAlignment;
    u32 nFontStyle;
    s32 nIndent;
    s32 nLeftMargin;
    s32 nRightMargin;
};

class KytTextFormat : public KytObject, public TextFormat {
  public:
    static constexpr s32 kHashSize = 8;
    KytTextFormat() : KytObject(KytVFT_TextFormat, kHashSize) {}
    // Sets the fields from the script constructor's arguments on the
    // interpreter's stack (font, size, colour, bold, italic, underline, two
    // ignored, alignment, left and right margin, indent).
    void InitFromArguments(int nArgs);

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
};

inline KytTextFormat* KytValue::c_textformat() {
    return static_cast<KytTextFormat*>(this);
}
