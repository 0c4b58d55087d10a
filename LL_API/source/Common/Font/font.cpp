// Font registration, font objects and text layout. Fonts are read in place
// through big-endian accessors after one check of every offset and count.
#include "Font.h"

#include "BigEndian.h"
#include "Mem.h"
#include "Resource.h"

// Keeps font files in a linked list of nodes from a fixed pool, makes font objects on them and
// turns strings into glyph rectangles. FontInit comes first and allocates the pool; FontAddFont or
// FontAddFontFromBuffer then checks a file and links it, FontCreateFont makes an object that
// points into it, and FontDrawText fills the caller's maps through that object. No file data is
// copied, so a font must stay registered for as long as its objects are used.
FontStateVars_t _FontState;
FontRenderState_t _FontRenderState;

namespace {

constexpr u32 kLabelBufSize = 256;
constexpr u32 kListErr = 0x30003; // no free node: the list's own error

// ---- field access ----

u32 HdrChartbl(const u8* h) {
    // The offset counts from the first byte of the file, as do the two below; FontCreateFont adds
    // it to the header's address.
    return BEGet32(h + 20);
}
u32 HdrKerntbl(const u8* h) {
    // 0 means that the font has no kerning table.
    return BEGet32(h + 24);
}
u32 HdrShape(const u8* h) {
    return BEGet32(h + 28);
}

// One character record, decoded. u, v, width and height give its cell in the sheet; the advance
// and both offsets are signed, so a glyph may start left of the pen.
struct Glyph {
    u16 index;
    u8 width, height;
    u16 u, v;
    s8 advance, xoffset, yoffset;
};

// i is not checked here. Callers keep it below FontNumChars, and FontValidate has made sure that
// the records up to there lie inside the file.
Glyph GlyphAt(const PrFont_t* f, u32 i) {
    const u8* r = f->chartbl + i * FONT_CHAR_SIZE;
    return {BEGet16(r), r[2], r[3], BEGet16(r + 4), BEGet16(r + 6), s8(r[8]), s8(r[9]), s8(r[10])};
}

// Direct index for fonts whose records start at the space, else a binary search.
bool FindGlyph(const PrFont_t* f, u32 code, Glyph* out) {
    u32 n = FontNumChars(f);
    // Code 65 is tried at record 33. The record's own index decides: in a table with gaps another
    // character sits there, and the search below takes over.
    if (code >= 32 && code - 32 < n) {
        Glyph g = GlyphAt(f, code - 32);
        if (g.index == code) {
            *out = g;
            return true;
        }
    }
    // The record, if there is one, lies in the range from lo up to but not including hi. The
    // search needs the records in ascending order of index.
    u32 lo = 0, hi = n;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        u16 idx = BEGet16(f->chartbl + mid * FONT_CHAR_SIZE);
        if (idx == code) {
            *out = GlyphAt(f, mid);
            return true;
        }
        if (idx < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Drops the zero pairs once, in place, keeping the order of the rest.
void CompactKerning(PrFont_t* f) {
    // pad1 is this object's done flag. A second object on the same file runs the pass again, finds
    // no zero pairs left and writes back the same count.
    if (f->pad1) return;
    f->pad1 = 1;
    u32 count = BEGet32(f->kerntbl);
    u8* pairs = f->kerntbl + 4;
    u32 kept = 0;
    for (u32 i = 0; i < count; i++) {
        const u8* p = pairs + i * FONT_KERN_SIZE;
        if (s8(p[4]) == 0) continue;
        // kept is never above i, so a pair only moves forward over one already examined. With
        // values 5, 0, 7 the third pair moves to slot 1 and the count becomes 2.
        if (kept != i) MemCopy(pairs + kept * FONT_KERN_SIZE, p, FONT_KERN_SIZE);
        kept++;
    }
    BEPut32(f->kerntbl, kept);
}

s32 Kerning(PrFont_t* f, u32 prev, u32 next) {
    if (!f->kerntbl) return 0;
    CompactKerning(f);
    // Read after the compaction, which may have lowered it.
    u32 count = BEGet32(f->kerntbl);
    // Both codes as one number, the first character in the high half, in the layout of a pair's
    // first four bytes: 65 followed by 86 gives 0x00410056.
    u32 key = (prev << 16) + next;
    for (u32 i = 0; i < count; i++) {
        const u8* p = f->kerntbl + 4 + i * FONT_KERN_SIZE;
        if (BEGet32(p) == key) return s8(p[4]);
    }
    return 0;
}

// When a match is found, prev receives the node in front of it, or null if the match is the head
// of the list. Without a match prev is left as it was.
PrFontList_t* FindNode(s32 FontNum, PrFontList_t** prev) {
    PrFontList_t* before = nullptr;
    for (PrFontList_t* n = _FontState.pFontList; n; before = n, n = n->pNext) {
        if (n->FontNum == FontNum) {
            if (prev) *prev = before;
            return n;
        }
    }
    return nullptr;
}

PrFontList_t* TakeNode(void) {
    for (u32 i = 0; i < _FontState.MaxFonts; i++) {
        PrFontList_t* n = &_FontState.pNodes[i];
        if (!n->pFontFile && n->FontNum < 0) return n;
    }
    return nullptr;
}

void FreeNode(PrFontList_t* n) {
    *n = {};
    // Clearing alone would leave the number at 0, and TakeNode takes only a node with a negative
    // number as free.
    n->FontNum = -1;
}

// Links a checked font; the palettes are built when the first one arrives.
u32 Register(void* file, s32 FontNum, u8* data, u32 size) {
    // Both checks come before any change, so a refused font leaves the list and the pool as they
    // were.
    PrFontList_t* n = TakeNode();
    if (!n) return SysSetLastErrorFunc(kListErr);
    if (FontValidate(data, size) != 0) return SysSetLastErrorFunc(FONT_ERR_BAD_FONT);
    if (_FontState.numRefs == 0)
        FontLLUploadPalettes(_FontState.mainClutID, _FontState.outsideClutID, _FontState.insideClutID);
    n->FontFile = file;
    n->FontIndex = FontNum;
    n->FontNum = FontNum;
    n->pFontFile = data;
    n->Size = size;
    n->pNext = nullptr;
    // tail points at the link to fill, first the list head and then each node's pNext, so an empty
    // list needs no case of its own. New fonts go last, so of two with the same number FindNode
    // returns the older.
    PrFontList_t** tail = &_FontState.pFontList;
    while (*tail)
        tail = &(*tail)->pNext;
    *tail = n;
    _FontState.numRefs++;
    return SysSetLastErrorFunc(0);
}

} // namespace

// ---- checked reads ----

u16 FontNumChars(const PrFont_t* font) {
    return BEGet16(font->header + 10);
}
u32 FontHeaderFlags(const PrFont_t* font) {
    return BEGet32(font->header + 12);
}
u16 FontSheetWidth(const PrFont_t* font) {
    return BEGet16(font->shape + 4);
}
u16 FontSheetHeight(const PrFont_t* font) {
    return BEGet16(font->shape + 6);
}
const u8* FontSheetTexels(const PrFont_t* font) {
    return font->shape + FONT_SHAPE_HEADER;
}
// Four-bit texels in the host's 8 x 8 tiles.
u32 FontSheetTexelBytes(u16 width, u16 height) {
    // Each side is rounded up to whole tiles of 32 bytes: a 20 x 9 sheet takes 3 x 2 tiles, 192
    // bytes.
    return ((u32(width) + 7) / 8) * ((u32(height) + 7) / 8) * 32;
}

// Returns 0 only if the tables and glyph cells stay within their bounds. The accessors and
// FontCreateFont rely on this and do no range checks, so new fields that they read need a check
// here.
u32 FontValidate(const u8* d, u32 size) {
    if (!d || size < FONT_HEADER_SIZE) return FONT_ERR_BAD_FONT;
    if (BEGet32(d + 4) > size) return FONT_ERR_BAD_FONT;
    // Held in 64 bits, so that a huge offset plus a table's length cannot wrap round to a small
    // sum and pass.
    u64 num = BEGet16(d + 10);
    u64 chartbl = HdrChartbl(d), kerntbl = HdrKerntbl(d), shape = HdrShape(d);
    if (chartbl < FONT_HEADER_SIZE || chartbl + num * FONT_CHAR_SIZE > size) return FONT_ERR_BAD_FONT;
    // The kerning table is rewritten in place: keep it 4-byte aligned.
    if (kerntbl != 0) {
        // The 4-byte pair count must itself lie inside the file before it is read; only then can
        // the length of the whole table be tested.
        if (kerntbl < FONT_HEADER_SIZE || kerntbl + 4 > size) return FONT_ERR_BAD_FONT;
        u64 pairs = BEGet32(d + kerntbl);
        if (kerntbl + 4 + pairs * FONT_KERN_SIZE > size) return FONT_ERR_BAD_FONT;
    }
    if (shape < FONT_HEADER_SIZE || shape + FONT_SHAPE_HEADER > size) return FONT_ERR_BAD_FONT;
    u16 sw = BEGet16(d + shape + 4), sh = BEGet16(d + shape + 6);
    // With both sides held to 1024 the texels take at most 524288 bytes, so the 32-bit product in
    // FontSheetTexelBytes cannot overflow.
    if (sw == 0 || sh == 0 || sw > 1024 || sh > 1024) return FONT_ERR_BAD_FONT;
    if (shape + FONT_SHAPE_HEADER + FontSheetTexelBytes(sw, sh) > size) return FONT_ERR_BAD_FONT;
    for (u64 i = 0; i < num; i++) {
        const u8* r = d + chartbl + i * FONT_CHAR_SIZE;
        // A cell may touch the sheet's edge but not cross it: at u 120 in a sheet 128 wide, a
        // width of 8 passes and 9 is refused.
        if (u32(BEGet16(r + 4)) + r[2] > sw || u32(BEGet16(r + 6)) + r[3] > sh) return FONT_ERR_BAD_FONT;
    }
    return 0;
}

// ---- module ----

u32 FontInit(FontInitParms_t* parms) {
    if (_FontState.active) return SysSetLastErrorFunc(FONT_ERR_ACTIVE);
    if (!parms) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    SysInitCriticalSectionFunc(&_FontState.Critical);
    SysEnterCriticalSectionFunc(&_FontState.Critical);
    PrFontList_t* nodes = nullptr;
    // With MaxFonts at 0 there is no pool: nodes stays null, and adding a font later fails for
    // want of a free node.
    if (parms->MaxFonts > 0) {
        nodes = static_cast<PrFontList_t*>(
            MemHAllocMem(parms->Heap, u32(sizeof(PrFontList_t)) * parms->MaxFonts, 0, 0));
        if (!nodes) {
            u32 err = SysGetLastError();
            SysExitCriticalSectionFunc(&_FontState.Critical);
            SysShutdownCriticalSectionFunc(&_FontState.Critical);
            return SysSetLastErrorFunc(err ? err : kListErr);
        }
    }
    char* label = static_cast<char*>(MemHAllocMem(parms->Heap, kLabelBufSize, 0, 0));
    if (!label) {
        MemFree(nodes);
        u32 err = SysGetLastError();
        SysExitCriticalSectionFunc(&_FontState.Critical);
        SysShutdownCriticalSectionFunc(&_FontState.Critical);
        return SysSetLastErrorFunc(err ? err : kListErr);
    }
    // The pointers are stored only once both allocations have succeeded, so a failed start leaves
    // none of them behind in the state.
    _FontState.pNodes = nodes;
    _FontState.MaxFonts = parms->MaxFonts;
    for (u32 i = 0; i < parms->MaxFonts; i++)
        FreeNode(&nodes[i]);
    _FontState.pFontList = nullptr;
    _FontState.numRefs = 0;
    _FontState.pLabelBuf = label;
    _FontState.Heap = parms->Heap;
    _FontState.Flags = parms->Flags;
    _FontState.DesignWidth = _FontState.CurWidth = parms->DesignWidth;
    _FontState.DesignHeight = _FontState.CurHeight = parms->DesignHeight;
    FontResetRenderState();
    _FontState.active = 1;
    SysExitCriticalSectionFunc(&_FontState.Critical);
    return SysSetLastErrorFunc(0);
}

u32 FontShutdown(void) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    SysEnterCriticalSectionFunc(&_FontState.Critical);
    MemFree(_FontState.pNodes);
    MemFree(_FontState.pLabelBuf);
    SysCriticalSection_t cs = _FontState.Critical;
    _FontState = {};
    SysExitCriticalSectionFunc(&cs);
    SysShutdownCriticalSectionFunc(&cs);
    return SysSetLastErrorFunc(0);
}

void* FontOpenFileDevice(const char* name, s32 mode) {
    if (!_FontState.active) {
        SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
        return nullptr;
    }
    return ResOpenDevice(name, mode);
}

u32 FontCloseFile(void* file) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    return ResClose(file);
}

u32 FontAddFont(void* file, s32 FontNum) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    // Asked before the load, so that a full pool costs no load. The node is not reserved here;
    // Register looks for it again.
    if (!TakeNode()) return SysSetLastErrorFunc(kListErr);
    u8* data = static_cast<u8*>(ResLoad(file, FontNum, _FontState.Heap));
    if (!data) {
        u32 err = SysGetLastError();
        // A load that failed without an error code is reported as a bad font, since 0 would tell
        // the caller that it had worked.
        return SysSetLastErrorFunc(err ? err : FONT_ERR_BAD_FONT);
    }
    u32 err = Register(file, FontNum, data, ResGetSize(file, FontNum));
    if (err != 0) {
        // This function loaded the resource, so it must also unload it when the font is refused.
        // The error is set again afterwards in case the unload replaced it.
        ResUnLoad(file, FontNum);
        SysSetLastErrorFunc(err);
    }
    return err;
}

// The buffer is used in place, so it must be writable and outlast the font: kerning lookups
// compact its pair table. With a null file FontRemoveFont unloads nothing, and the buffer stays
// the caller's to release.
u32 FontAddFontFromBuffer(void* file, s32 FontNum, void* buffer, u32 size) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    if (!buffer) return SysSetLastErrorFunc(FONT_ERR_BAD_FONT);
    return Register(file, FontNum, static_cast<u8*>(buffer), size);
}

u32 FontRemoveFont(s32 FontNum) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    PrFontList_t* prev = nullptr;
    PrFontList_t* n = FindNode(FontNum, &prev);
    if (!n) return SysSetLastErrorFunc(FONT_ERR_NO_FONT);
    if (n->FontFile) ResUnLoad(n->FontFile, n->FontIndex);
    if (prev)
        prev->pNext = n->pNext;
    else
        _FontState.pFontList = n->pNext;
    // Wiped only now, because its pNext was needed to close the gap in the list.
    FreeNode(n);
    _FontState.numRefs--;
    // Counterpart of the upload in Register: the palettes go with the last font and are built
    // again when another is added.
    if (_FontState.numRefs == 0) FontLLReleasePalettes();
    return SysSetLastErrorFunc(0);
}

PrFont_t* FontCreateFont(s32 FontNum) {
    if (!_FontState.active) {
        SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
        return nullptr;
    }
    PrFontList_t* n = FindNode(FontNum, nullptr);
    if (!n) {
        SysSetLastErrorFunc(FONT_ERR_NO_FONT);
        return nullptr;
    }
    PrFont_t* f = static_cast<PrFont_t*>(MemHAllocMem(_FontState.Heap, sizeof(PrFont_t), 0, 0));
    if (!f) return nullptr;
    *f = {};
    u8* h = n->pFontFile;
    f->pFontList = n;
    f->header = h;
    f->chartbl = h + HdrChartbl(h);
    f->shape = h + HdrShape(h);
    // Null is what Kerning tests for. Adding an offset of 0 would point at the header and have it
    // read as pairs.
    f->kerntbl = HdrKerntbl(h) ? h + HdrKerntbl(h) : nullptr;
    FontLLCreateFont(f);
    SysSetLastErrorFunc(0);
    return f;
}

u32 FontUploadTextures(PrFont_t* font, u32 flag) {
    if (!font) return SysSetLastErrorFunc(FONT_ERR_NO_FONT);
    return FontLLUploadTextures(font, _FontState.mainClutID, _FontState.outsideClutID,
                                _FontState.insideClutID, flag);
}

// Ends the object and its textures only. The font file stays registered until FontRemoveFont.
void FontDestroyFont(PrFont_t* font) {
    if (!font) return;
    FontLLReleaseTextures(font);
    MemFree(font);
}

// ---- render state ----

void FontResetRenderState(void) {
    // Clears every field, the flags among them, so only the defaults that are not zero need
    // setting below.
    _FontRenderState = {};
    _FontRenderState.Color = {1.0f, 1.0f, 1.0f, 1.0f};
    _FontRenderState.ShadowColor = {0.0f, 0.0f, 0.0f, 0.5f};
    _FontRenderState.ShadowOffset = {3.0f, 3.0f, 1.0f};
}

u32 FontSetRenderColor(s32 type, const GlibColor4f_t* colour) {
    // Type 0 selects the text colour and 1 the shadow colour; other types are refused and change
    // nothing.
    if (!colour || (type != 0 && type != 1)) return SysSetLastErrorFunc(FONT_ERR_COLOR_TYPE);
    (type == 0 ? _FontRenderState.Color : _FontRenderState.ShadowColor) = *colour;
    return SysSetLastErrorFunc(0);
}

void FontSetRenderFlags(u32 bits) {
    _FontRenderState.Flags |= bits;
}

void FontClearRenderFlags(u32 bits) {
    _FontRenderState.Flags &= ~bits;
}

void FontSetRenderShadOff(f32 x, f32 y, f32 z) {
    _FontRenderState.ShadowOffset = {x, y, z};
}

// ---- layout ----

u32 FontDrawText(PrFont_t* font, const char* string, u32 Flags, s32 Wrap, FontRenderMap_t* maps,
                 s32* pNumMaps, f32 fScaleX, f32 fScaleY) {
    if (!_FontState.active) return SysSetLastErrorFunc(FONT_ERR_NOT_ACTIVE);
    // Every call starts from no maps, so a refused string draws nothing
    // rather than the previous string again.
    if (pNumMaps) *pNumMaps = 0;
    if (!font || !string || !maps || !pNumMaps) return SysSetLastErrorFunc(0);
    const u8* s = reinterpret_cast<const u8*>(string);
    u32 len = 0;
    while (s[len] && len < u32(FONT_MAX_STRING))
        len++;
    if (len >= u32(FONT_MAX_STRING)) return SysGetLastError();
    bool kern = !(Flags & FONT_LAYOUT_NOKERN);
    s32 descent = s8(font->header[19]);
    s32 count = 0;
    s32 y = 0;
    u32 i = 0;
    while (i < len) {
        s32 x = 0;
        s32 lineStart = count;
        s32 prev = -1;
        while (i < len) {
            u32 c = s[i];
            // Tested ahead of the wrap, so a line that is already too wide and then ends in a
            // newline is broken once, not twice.
            if (c == 10) {
                i++;
                break;
            }
            // Tested before the next character is taken, so the glyph that crosses Wrap stays on
            // its line and the break follows it, even within a word. x is 0 at the start of a
            // line, so each line takes at least one character and the outer loop always ends. A
            // Wrap of 0 or less turns wrapping off.
            if (Wrap > 0 && x > Wrap) break;
            i++;
            Glyph g;
            bool found = FindGlyph(font, c, &g);
            // A substitute is tried only when the font lacks the code itself: a space for 160, and
            // glyph 8482 for 153 and 132.
            if (!found && c == 160) found = FindGlyph(font, 32, &g);
            if (!found && (c == 153 || c == 132)) found = FindGlyph(font, 8482, &g);
            if (!found) {
                // A character without a glyph draws nothing and takes no width, but it still
                // counts as the left half of the next pair.
                prev = s32(c);
                continue;
            }
            // Pairs are looked up by the codes in the string, even where a substitute is drawn.
            // prev is -1 at the start of a line, so no pair spans a break.
            if (kern && prev >= 0) x += Kerning(font, u32(prev), c);
            // Each glyph found takes one map and no bound is passed in, so the caller's array
            // needs room for as many maps as the string has characters.
            FontRenderMap_t& m = maps[count++];
            m.x = s32(f32(x) + f32(g.xoffset) * fScaleX);
            m.y = s32(f32(y) + f32(g.yoffset) * fScaleY);
            m.width = s32(f32(g.width) * fScaleX);
            m.height = s32(f32(g.height) * fScaleY);
            // The sheet cell keeps its size in texels; only the drawn rectangle above is scaled.
            m.u = g.u;
            m.v = g.v;
            m.uWidth = g.width;
            m.uHeight = g.height;
            x = s32(f32(x) + f32(g.advance) * fScaleX);
            prev = s32(c);
        }
        s32 shift = (Flags & FONT_LAYOUT_CENTER) ? x / 2 : (Flags & FONT_LAYOUT_RIGHT) ? x : 0;
        for (s32 k = lineStart; k < count; k++)
            maps[k].x -= shift;
        // The next line starts one scaled descent further on: with a descent of 20 and a scale of
        // 1.5, lines begin at 0, 30 and 60.
        y = s32(f32(y) + f32(descent) * fScaleY);
    }
    *pNumMaps = count;
    return SysSetLastErrorFunc(0);
}

// Returns the widest line in unscaled units, breaking only at newlines: lines of 40, 75 and 60
// give 75.
s32 FontGetTextWidth(PrFont_t* font, const char* string, u32 flags) {
    if (!font || !string) return 0;
    const u8* s = reinterpret_cast<const u8*>(string);
    bool kern = !(flags & FONT_LAYOUT_NOKERN);
    s32 widest = 0, x = 0, prev = -1;
    for (;; s++) {
        u32 c = *s;
        // The closing zero ends a line just as a newline does, so the last line is measured too.
        if (c == 0 || c == 10) {
            if (x > widest) widest = x;
            if (c == 0) break;
            x = 0;
            prev = -1;
            continue;
        }
        Glyph g;
        if (FindGlyph(font, c, &g)) {
            if (kern && prev >= 0) x += Kerning(font, u32(prev), c);
            x += g.advance;
        }
        prev = s32(c);
    }
    return widest;
}

s32 FontGetCharWidth(PrFont_t* font, u16 code) {
    Glyph g;
    // 0 stands for a missing font or glyph as well as for a glyph that has no advance.
    if (!font || !FindGlyph(font, code, &g)) return 0;
    return g.advance;
}

s32 FontGetDescent(PrFont_t* font) {
    return font ? font->header[19] : 0;
}
