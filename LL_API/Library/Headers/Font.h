// Bitmap fonts: registration by number from resource files or memory, font
// objects, and layout of text into glyph placement records (render maps)
// that the text renderer draws.
//
// A font resource is read in place through big-endian accessors; every
// offset, count, the kerning table, the sheet and each glyph rectangle is
// checked against its byte count when the font is added.
#pragma once

#include "GLib.h"
#include "System.h"
#include "Vector.h"
#include "gx.h"

// Status codes (module 0x11).
constexpr u32 FONT_ERR_ACTIVE = 0x110001;
constexpr u32 FONT_ERR_NOT_ACTIVE = 0x110002;
constexpr u32 FONT_ERR_BAD_FONT = 0x110003; // not a valid font resource
constexpr u32 FONT_ERR_NO_FONT = 0x110004;  // font number not registered
constexpr u32 FONT_ERR_COLOR_TYPE = 0x110005;

// Resource layout (offsets from the header's first byte).
constexpr u32 FONT_HEADER_SIZE = 32;
constexpr u32 FONT_CHAR_SIZE = 12;
constexpr u32 FONT_KERN_SIZE = 8;
constexpr u32 FONT_SHAPE_HEADER = 16;
constexpr u32 FONT_FLAG_OUTLINE = 0x4;

// Layout flags.
constexpr u32 FONT_LAYOUT_CENTER = 0x1;
constexpr u32 FONT_LAYOUT_RIGHT = 0x2;
constexpr u32 FONT_LAYOUT_NOKERN = 0x4;

// Render flags.
constexpr u32 FONT_RENDER_SHADOW = 0x10;
constexpr u32 FONT_RENDER_OUTLINE = 0x40;

// Strings this long or longer are not laid out.
constexpr s32 FONT_MAX_STRING = 355;

struct FontInitParms_t {
    u32 MaxFonts;
    u32 Flags;
    u32 Heap;
    u16 DesignWidth;
    u16 DesignHeight;
};

struct PrFontList_t {
    void* FontFile; // null for a font given in memory
    s32 FontIndex;
    s32 FontNum;
    u8* pFontFile; // the resource
    u32 Size;      // its byte count
    PrFontList_t* pNext;
};

// The renderer's per-font data.
struct FontLLInfo_t {
    GXTexObj TexObj;
};

struct PrFont_t {
    PrFontList_t* pFontList;
    u8* header;
    u8* chartbl;
    u8* kerntbl; // null when none
    u8* shape;
    u8 pad1; // kerning table compacted
    FontLLInfo_t* LLInfo;
};

struct FontRenderMap_t {
    s32 x, y, width, height;
    u16 u, v, uWidth, uHeight;
};

struct FontRenderState_t {
    u32 Flags;
    GlibColor4f_t Color;
    GlibColor4f_t ShadowColor;
    Vec3_t ShadowOffset;
    f32 Extra[3];
};

struct FontStateVars_t {
    s8 numRefs;
    u8 active;
    PrFontList_t* pFontList; // registered fonts, in order of adding
    PrFontList_t* pNodes;    // room for MaxFonts nodes
    u32 MaxFonts;
    char* pLabelBuf;
    u32 Heap;
    u32 Flags;
    u16 DesignWidth, DesignHeight;
    u16 CurWidth, CurHeight;
    u32 mainClutID, outsideClutID, insideClutID;
    SysCriticalSection_t Critical;
};

extern FontStateVars_t _FontState;
extern FontRenderState_t _FontRenderState;

// The system font held in the program (registered as font 0 by the error
// screen): Torvik Sans Bold 14, 105 glyphs on a 112 x 192 intensity sheet.
extern u8 _FontSystemFont[];
extern const u32 _FontSystemFontSize;

// Field readers of a checked font.
u16 FontNumChars(const PrFont_t* font);
u32 FontHeaderFlags(const PrFont_t* font);
u16 FontSheetWidth(const PrFont_t* font);
u16 FontSheetHeight(const PrFont_t* font);
const u8* FontSheetTexels(const PrFont_t* font);
u32 FontSheetTexelBytes(u16 width, u16 height);

// Checks a font resource of size bytes; 0 or FONT_ERR_BAD_FONT.
u32 FontValidate(const u8* data, u32 size);

u32 FontInit(FontInitParms_t* parms);
u32 FontShutdown(void);
void* FontOpenFileDevice(const char* name, s32 mode);
u32 FontCloseFile(void* file);
u32 FontAddFont(void* file, s32 FontNum);
u32 FontAddFontFromBuffer(void* file, s32 FontNum, void* buffer, u32 size);
u32 FontRemoveFont(s32 FontNum);
PrFont_t* FontCreateFont(s32 FontNum);
u32 FontUploadTextures(PrFont_t* font, u32 flag);
void FontDestroyFont(PrFont_t* font);
void FontResetRenderState(void);
u32 FontSetRenderColor(s32 type, const GlibColor4f_t* colour);
void FontSetRenderFlags(u32 bits);
void FontClearRenderFlags(u32 bits);
void FontSetRenderShadOff(f32 x, f32 y, f32 z);
u32 FontDrawText(PrFont_t* font, const char* string, u32 Flags, s32 Wrap, FontRenderMap_t* maps,
                 s32* pNumMaps, f32 fScaleX, f32 fScaleY);
s32 FontGetTextWidth(PrFont_t* font, const char* string, u32 flags);
s32 FontGetCharWidth(PrFont_t* font, u16 code);
s32 FontGetDescent(PrFont_t* font);

// The renderer's half.
void FontLLUploadPalettes(u32 mainClut, u32 outsideClut, u32 insideClut);
void FontLLReleasePalettes(void);
u32 FontLLUploadTextures(PrFont_t* font, u32 mainClut, u32 outsideClut, u32 insideClut, u32 flag);
void FontLLReleaseTextures(PrFont_t* font);
void FontLLCreateFont(PrFont_t* font);
void FontLLRenderBegin(void);
u32 FontLLRenderText(PrFont_t* font, const char* string, u32 flags, s32 wrap, const Vec3_t* position);
u32 HUDFontLLRenderText(PrFont_t* font, const char* string, u32 flags, s32 wrap, const Vec3_t* position,
                        f32 scaleX, f32 scaleY);

// Outline palettes: 16 IA8 entries each, big-endian, as the game lists them.
// The graphics processor reads alpha from an entry's high byte, which suits
// the outside table (entries 0-7 a rising edge, 8-15 solid) but would leave
// the inside table invisible (its entries 8-15 hold 0xFF in the low byte).
// The inside palette object therefore points at a mapped copy whose entries
// 8-15 are opaque and 0-7 clear: the inside pass draws only entries 8-15.
extern u8 _FontOutsideClut[32];
extern u8 _FontInsideClut[32];
extern u8 _FontInsideClutMapped[32];
extern GXTlutObj _FontOutsideTlut;
extern GXTlutObj _FontInsideTlut;
