// Text and fonts: the font table is read once per UI mode; a text field's
// text is broken into lines once, when the runtime asks for it, and drawing
// only walks the kept lines.
#include <cstdio>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptMessage.h"
#include "Adapt/AdaptRenderUnit.h"
#include "BigEndian.h"
#include "Mem.h"
#include "Resource.h"

namespace {

constexpr s32 kFileFlags = 44;
constexpr u32 kFontTableHeap = 1;

// The line being measured; one byte more than the longest line.
char strTemp[AdaptString::kMaxLineChars + 1];

// The negated test also sends NaN to 0, which a plain v <= 0 test would let through.
f32 Clamp01(f32 v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

} // namespace

// ---------------------------------------------------------------------------
// Font table

void AdaptFonts::Init(const char* szName) {
    // Resource 0 is the font table: a big-endian 16-bit count, then for each font a length byte,
    // the name without a terminator, and a size byte. Font i of the table is resource i + 1.
    m_resFile = ResOpenDevice(szName, kFileFlags);
    if (!m_resFile) {
        std::printf("Adapt: font file %s cannot be opened\n", szName);
        return;
    }
    const u32 nRes = ResGetNumResources(m_resFile);
    const u8* p = nRes ? static_cast<const u8*>(ResLoad(m_resFile, 0, kFontTableHeap)) : nullptr;
    if (!p) {
        std::printf("Adapt: font file %s has no font table\n", szName);
        return;
    }
    const u32 size = ResGetSize(m_resFile, 0);
    // The whole table is checked before anything is made from it.
    u32 n = size >= 2 ? BEGet16(p) : 0;
    // Resource 0 holds the table, so n fonts need n + 1 resources in the file.
    bool ok = size >= 2 && u64(n) + 1 <= nRes;
    for (u32 i = 0, at = 2; ok && i < n; ++i) {
        // The length byte is read only once at is known to lie inside the table; then the name and
        // the size byte after it must fit too. A 5-letter name at offset 2 needs 7 bytes, so the
        // table must have at least 9.
        ok = at < size && u64(at) + 1 + p[at] + 1 <= size;
        if (ok) at += 1 + p[at] + 1;
    }
    if (!ok) {
        std::printf("Adapt: font file %s: bad font table\n", szName);
        n = 0;
    }
    m_pFonts = n ? static_cast<FontItem*>(MemAllocMem(n * u32(sizeof(FontItem)), 0, 0)) : nullptr;
    for (u32 i = 0, at = 2; m_pFonts && i < n; ++i) {
        const u32 len = p[at];
        const char* name = reinterpret_cast<const char*>(p + at + 1);
        const u8 fontSize = p[at + 1 + len];
        // The offset moves on before anything can fail, so a font that is left out does not upset
        // the reading of the next one.
        at += len + 2;
        const s32 num = s32(i + 1);
        const bool added = FontAddFont(m_resFile, num) == 0;
        PrFont_t* font = added ? FontCreateFont(num) : nullptr;
        char* copy = static_cast<char*>(MemAllocMem(len + 1, 0, 0));
        // A font left out takes no slot, so later fonts move down and an index into m_pFonts may
        // differ from the position in the table.
        if (!font || !copy) {
            std::printf("Adapt: font %u of %s does not load; left out\n", unsigned(i), szName);
            if (font) FontDestroyFont(font);
            if (added) FontRemoveFont(num);
            MemFree(copy);
            continue;
        }
        std::memcpy(copy, name, len);
        copy[len] = 0;
        FontUploadTextures(font, 0);
        m_pFonts[m_uNumFonts++] = {copy, fontSize, font, num};
    }
    ResUnLoad(m_resFile, 0);
}

// Fonts go before the file they were added from. A file left open by a failed Init, with no fonts,
// is closed here as well.
void AdaptFonts::Exit() {
    for (u32 i = 0; i < m_uNumFonts; ++i) {
        FontDestroyFont(m_pFonts[i].m_font);
        FontRemoveFont(m_pFonts[i].m_iFontNum);
        MemFree(m_pFonts[i].m_strName);
    }
    MemFree(m_pFonts);
    m_pFonts = nullptr;
    m_uNumFonts = 0;
    if (m_resFile) {
        ResClearFlags(m_resFile, 2);
        ResClose(m_resFile);
        m_resFile = nullptr;
    }
}

PrFont_t* AdaptFonts::GetFont(u16 uIndex) const {
    return uIndex < m_uNumFonts ? m_pFonts[uIndex].m_font : nullptr;
}

// On failure *pIndex is left untouched, so the caller sets its own fallback. Of two equal entries
// the first wins.
bool AdaptFonts::FindFont(const char* szName, u16 uSize, u16* pIndex) const {
    if (!szName) return false;
    for (u32 i = 0; i < m_uNumFonts; ++i)
        if (m_pFonts[i].m_uSize == uSize && std::strcmp(m_pFonts[i].m_strName, szName) == 0) {
            *pIndex = u16(i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// Layout

char* AdaptString::GetLine(const char** ppText, f32* pWidth, f32 fBoxWidth, PrFont_t* pFont) {
    const char* p = *ppText;
    // breakAt is where the next line resumes in the source, and breakN is how many characters of
    // strTemp belong to this line. The two are set together.
    const char* breakAt = nullptr;
    u32 breakN = 0, n = 0;
    f32 running = 0.0f;
    bool hard = false;
    // At least one character is read, so a box narrower than one character
    // still moves through the text.
    while (n == 0 || running < fBoxWidth) {
        if (n >= kMaxLineChars) break; // the scratch is full: the line ends as if the box were
        const char* before = p;
        u8 c = AdaptMessage::Utf8DecodeChar(&p);
        if (c == 10 || c == 13 || c == 0) {
            breakAt = before;
            breakN = n;
            hard = true;
            break;
        }
        // 0xB3 is measured and stored as a space but records no break, so the words on both sides
        // stay together.
        if (c == 0xB3) {
            c = ' ';
        } else if (c == ' ') {
            breakAt = before;
            // A hyphen stays on the line it ends, hence n + 1. After '1' to '8' it is no break, so
            // "3-4" is not split there; n > 0 also guards the look back.
            breakN = n;
        } else if (c == '-' && n > 0 && !(strTemp[n - 1] >= '1' && strTemp[n - 1] <= '8')) {
            breakAt = p;
            breakN = n + 1;
        }
        strTemp[n++] = char(c);
        running += f32(FontGetCharWidth(pFont, c));
    }
    if (!hard && !breakAt) {
        breakAt = p;
        breakN = n;
    }
    char* line = nullptr;
    *pWidth = 0.0f;
    // An empty line returns null with width 0; the caller still counts it.
    if (breakN > 0) {
        strTemp[breakN] = 0;
        line = static_cast<char*>(Adapt::AllocateMem(s32(breakN + 1)));
        if (line) {
            std::memcpy(line, strTemp, breakN + 1);
            *pWidth = f32(FontGetTextWidth(pFont, line, 0));
        }
    }
    // One line end or space is swallowed, then the spaces after it, so a wrapped line does not
    // start with blanks. A second line feed remains and makes an empty line. The terminator is not
    // passed, which ends the caller's loop.
    if (*breakAt == 10 || *breakAt == 13 || *breakAt == ' ') {
        ++breakAt;
        while (*breakAt == ' ')
            ++breakAt;
    }
    *ppText = breakAt;
    return line;
}

AdaptString::AdaptString(const AdaptFonts& fonts, KytAllocateStringParameters* pParams) {
    KytAllocateStringParameters& P = *pParams;
    m_fX0 = P.x0;
    m_fY0 = P.y0;
    // The right and bottom edges are held 4 units in; the same 4 are added back when the box is
    // returned in P.
    m_fX1 = P.x1 - 4.0f;
    m_fY1 = P.y1 - 4.0f;
    m_eAlignment = P.eAlignment;
    m_eBoxAlignment = P.eBoxAlignment;
    m_bMultiline = P.bMultiline ? 1 : 0;
    m_fFontHeight = P.fFontHeight;
    // The colour is packed alpha, red, green, blue from the top byte: 0x80FF0000 is full red with
    // alpha 128 / 255.
    m_color = {f32((P.nColour >> 16) & 255) / 255.0f, f32((P.nColour >> 8) & 255) / 255.0f,
               f32(P.nColour & 255) / 255.0f, f32(P.nColour >> 24) / 255.0f};
    const f32 h = P.fFontHeight;
    // Converting a float outside the s32 range is undefined, and NaN fails both tests, so such
    // heights become size 0.
    const u16 size = (h > -2147483648.0f && h < 2147483648.0f) ? u16(s32(h)) : 0;
    if (!fonts.FindFont(P.szFontName, size, &m_uFont)) m_uFont = 0;
    PrFont_t* font = fonts.GetFont(m_uFont);
    const f32 D = font ? f32(FontGetDescent(font)) : 0.0f;
    const f32 boxW = m_fX1 - m_fX0, boxH = m_fY1 - m_fY0;
    const f32 wrap = m_bMultiline ? boxW : 100000.0f;
    u32 limit = kMaxLines;
    if (!m_bMultiline) {
        limit = 1;
    } else if (m_eBoxAlignment == KytStringAlignment_None) {
        const u32 hh = (boxH > -2147483648.0f && boxH < 2147483648.0f) ? u32(s32(boxH)) & 0xFFFF : 0;
        // D is the line pitch; testing it against 1 keeps u32(D) from being a zero divisor. A box
        // 100 high with D 24 holds 4 lines.
        limit = D >= 1.0f ? (hh / u32(D)) & 0xFF : 1;
        if (limit > kMaxLines) limit = kMaxLines;
    }
    if (limit == 0) limit = 1;

    // An empty font table lays out nothing.
    s32 idx = 1 - P.nLineOffset, total = 0;
    f32 widest = 0.0f;
    const char* t = P.szString ? P.szString : "";
    while (font && *t) {
        f32 w = 0.0f;
        // Lines outside the window are still laid out, then freed, because total and widest
        // describe the whole text.
        char* line = GetLine(&t, &w, wrap, font);
        ++total;
        if (w > widest) widest = w;
        if (idx >= 0 && idx < s32(limit))
            m_astrString[idx] = line;
        else
            Adapt::FreeMem(line);
        ++idx;
    }
    const s32 fromScroll = idx < 0 ? 0 : idx;
    m_uNumLines = u16(u32(fromScroll) < limit ? u32(fromScroll) : limit);
    // An aligned box shrinks or grows to its text: in height when multiline, in width when
    // single-line.
    if (m_eBoxAlignment != KytStringAlignment_None) {
        if (m_bMultiline)
            m_fY1 = m_fY0 + f32(m_uNumLines) * D;
        else
            m_fX1 = m_fX0 + widest;
    }
    P.fTextWidth = P.fStrLen = widest;
    P.nMaxScroll = total;
    // The height runs from the scroll position to the end of the text, so it can exceed what the
    // kept lines fill.
    P.fTextHeight = f32(fromScroll) * D;
    P.x1 = m_fX1 + 4.0f;
    P.y1 = m_fY1 + 4.0f;
}

AdaptString::~AdaptString() {
    for (char* line : m_astrString)
        Adapt::FreeMem(line);
}

void AdaptString::Draw(const AdaptFonts& fonts, const KytMath::ClipTransform_t* t) {
    AdaptRenderState::m_eCurrentConfig = 0;
    PrFont_t* font = fonts.GetFont(m_uFont);
    if (!font || !t) return;
    AdaptRenderState::m_eCurrentConfig = 2;
    const f32* mul = t->vColorMul4;
    const f32* add = t->vColorAdd4;
    GlibColor4f_t c;
    // The transform's arrays are ordered alpha, red, green, blue, so red is index 1 and alpha
    // index 0.
    c.r = Clamp01(m_color.r * mul[1] + add[1]);
    c.g = Clamp01(m_color.g * mul[2] + add[2]);
    c.b = Clamp01(m_color.b * mul[3] + add[3]);
    f32 a = m_color.a * mul[0];
    // A non-zero alpha add lowers alpha by its distance from 1: alpha 1 with add 0.25 gives 0.25.
    // Zero means no change; without the test it would take off a full 1.
    if (add[0] != 0.0f) a = a - (1.0f - add[0]);
    c.a = Clamp01(a);
    // The second colour keeps the untransformed red, green and blue and shares only the final
    // alpha.
    const GlibColor4f_t second = {m_color.r, m_color.g, m_color.b, c.a};
    FontSetRenderColor(1, &second);
    FontSetRenderColor(0, &c);
    Vec3_t pos = {m_fX0, 0.0f, 0.0f};
    u32 flags = 0;
    // The anchor and the flag must agree: 2 goes with the right edge, 1 with the middle, 0 with
    // the left edge.
    if (m_eAlignment == KytStringAlignment_Right) {
        pos.vx = m_fX1;
        flags = 2;
    } else if (m_eAlignment == KytStringAlignment_Center) {
        pos.vx = (m_fX0 + m_fX1) * 0.5f;
        flags = 1;
    }
    FontClearRenderFlags(0xF0);
    if (AdaptRenderUnit::s_bMaskOn) FontSetRenderFlags(0x20);
    FontLLRenderBegin();
    const f32 D = f32(FontGetDescent(font));
    for (u32 i = 0; i < m_uNumLines; ++i) {
        // A null line draws nothing, but the position still moves down, so blank lines keep their
        // height.
        if (m_astrString[i]) FontLLRenderText(font, m_astrString[i], flags, 1000, &pos);
        pos.vy += D;
    }
    // The mask flag is dropped again so that it does not carry over into later text.
    FontClearRenderFlags(0x20);
}
