// The built-in members of holders: the text-field and movie-clip word
// tables, property reads and writes, event-handler assignment, and the
// MovieClip methods (timeline control, attaching, creating and removing
// clips and fields, depths, masks, bounds, hit tests, dragging, byte counts,
// text formats and coordinate conversion).
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"
#include "Kyt/KytTextFormat.h"
#include "KytObject/KytBuiltInP.h"

using namespace kytbuiltin;

namespace {

enum {
    // Numbering starts at 1 because FindWord's 0 means "not found" to its callers.
    kTF_autoSize = 1,
    kTF_background,
    kTF_backgroundColor,
    kTF_border,
    kTF_borderColor,
    kTF_hscroll,
    kTF_length,
    kTF_maxChars,
    kTF_maxscroll,
    kTF_multiline,
    kTF_scroll,
    kTF_text,
    kTF_textColor,
    kTF_textHeight,
    kTF_textWidth,
    kTF_type,
    kTF_variable,
    kTF_wordWrap,
    kTF_height,
    kTF_width,
    kTF_mouseWheelEnabled
};

// Names run from 4 characters ("text") to 17 ("mouseWheelEnabled"), and the lookups reject other
// lengths before searching. A longer or shorter name added here needs those limits changed in both
// objectMemberLookup and objectMemberSet. "_width" and "_height" are in the clip table as well,
// but a text field is answered from this one first.
const Word kTextWords[] = {{"autoSize", kTF_autoSize},
                           {"background", kTF_background},
                           {"backgroundColor", kTF_backgroundColor},
                           {"border", kTF_border},
                           {"borderColor", kTF_borderColor},
                           {"hscroll", kTF_hscroll},
                           {"length", kTF_length},
                           {"maxChars", kTF_maxChars},
                           {"maxscroll", kTF_maxscroll},
                           {"multiline", kTF_multiline},
                           {"scroll", kTF_scroll},
                           {"text", kTF_text},
                           {"textColor", kTF_textColor},
                           {"textHeight", kTF_textHeight},
                           {"textWidth", kTF_textWidth},
                           {"type", kTF_type},
                           {"variable", kTF_variable},
                           {"wordWrap", kTF_wordWrap},
                           {"_height", kTF_height},
                           {"_width", kTF_width},
                           {"mouseWheelEnabled", kTF_mouseWheelEnabled}};

// The code ranges carry meaning: below 100 are properties and global functions, 100 to 127 index
// kMethodsByCode after subtracting 100, and 200 to 218 index kEventBits after subtracting 200.
// Lengths run from 2 ("_x") to 20 ("createEmptyMovieClip"), the limits the lookups test.
const Word kClipWords[] = {{"_x", 1},
                           {"_y", 2},
                           {"_xscale", 3},
                           {"_yscale", 4},
                           {"_currentframe", 5},
                           {"_totalframes", 6},
                           {"_alpha", 7},
                           {"_visible", 8},
                           {"_width", 9},
                           {"_height", 10},
                           {"_rotation", 11},
                           {"_target", 12},
                           {"_framesloaded", 13},
                           {"_name", 14},
                           {"_droptarget", 15},
                           {"_url", 16},
                           {"_highquality", 17},
                           {"_focusrect", 18},
                           {"_soundbuftime", 19},
                           {"_quality", 20},
                           {"_xmouse", 21},
                           {"_ymouse", 22},
                           {"extern", 23},
                           {"setInterval", 24},
                           {"clearInterval", 25},
                           {"isNaN", 26},
                           {"unescape", 27},
                           {"escape", 28},
                           {"Boolean", 29},
                           {"attachMovie", 100},
                           {"duplicateMovieClip", 101},
                           {"getURL", 102},
                           {"gotoAndPlay", 103},
                           {"gotoAndStop", 104},
                           {"loadMovie", 105},
                           {"loadVariables", 106},
                           {"play", 107},
                           {"prevFrame", 108},
                           {"removeMovieClip", 109},
                           {"stop", 110},
                           {"getBytesLoaded", 111},
                           {"getBytesTotal", 112},
                           {"nextFrame", 113},
                           {"createTextField", 114},
                           {"getDepth", 115},
                           {"createEmptyMovieClip", 116},
                           {"getBounds", 117},
                           {"hitTest", 118},
                           {"removeTextField", 119},
                           {"swapDepths", 120},
                           {"unloadMovie", 121},
                           {"setMask", 122},
                           {"getNewTextFormat", 123},
                           {"getTextFormat", 124},
                           {"setTextFormat", 125},
                           {"startDrag", 126},
                           {"localToGlobal", 127},
                           {"onData", 200},
                           {"onDragOut", 201},
                           {"onDragOver", 202},
                           {"onEnterFrame", 203},
                           {"onKeyDown", 204},
                           {"onKeyUp", 205},
                           {"onKillFocus", 206},
                           {"onLoad", 207},
                           {"onMouseDown", 208},
                           {"onMouseMove", 209},
                           {"onMouseUp", 210},
                           {"onPress", 211},
                           {"onRelease", 212},
                           {"onReleaseOutside", 213},
                           {"onRollOut", 214},
                           {"onRollOver", 215},
                           {"onSetFocus", 216},
                           {"onUnload", 217},
                           {"onMouseWheel", 218}};

// Event codes 200 to 218 to clip-event bits (-1: none).
const int kEventBits[19] = {0x100, 0x10000, 0x8000, 0x2,    0x40,   0x80,   -1, 0x1, 0x10,   0x8,
                            0x20,  0x400,   0x800,  0x1000, 0x4000, 0x2000, -1, 0x4, 0x80000};

// The 27 method slots, in the order CleanNativeFunctions releases them.
enum {
    kM_gotoAndPlay,
    kM_gotoAndStop,
    kM_prevFrame,
    kM_nextFrame,
    kM_stop,
    kM_play,
    kM_loadVariables,
    kM_attachMovie,
    kM_loadMovie,
    kM_unloadMovie,
    kM_duplicateMovieClip,
    kM_removeMovieClip,
    kM_createTextField,
    kM_removeTextField,
    kM_getDepth,
    kM_getBounds,
    kM_hitTest,
    kM_startDrag,
    kM_createEmptyMovieClip,
    kM_getNewTextFormat,
    kM_getTextFormat,
    kM_setTextFormat,
    kM_getBytesTotal,
    kM_getBytesLoaded,
    kM_swapDepths,
    kM_setMask,
    kM_localToGlobal,
    // Sizes the slot array, so it has to stay last.
    kM_Count
};
// One set of slots for the whole runtime, not one per clip: looking up the same method on two
// clips hands the same slot to Method.
KytNativeFunction* psMethod_[kM_Count];

// Built from the word tables at start-up, so these two must stay below the tables in this file.
const WordStarts kTextStarts(kTextWords);
const WordStarts kClipStarts(kClipWords);

using CI = KytCharacterInst;

// Method slot and function of a method code (100 to 127); -1 for getURL.
struct MethodEntry {
    int nSlot;
    KytNativeFunctionPtr pFunc;
};
// The row position is the method code minus 100, so gotoAndStop, code 104, is row 4. A new method
// needs its word, its slot and its row to agree. The row for getURL has to stay, though it has no
// function, or the rows after it would shift.
const MethodEntry kMethodsByCode[28] = {{kM_attachMovie, CI::sMethod_attachMovie},
                                        {kM_duplicateMovieClip, CI::sMethod_duplicateMovieClip},
                                        {-1, nullptr},
                                        {kM_gotoAndPlay, CI::sMethod_gotoAndPlay},
                                        {kM_gotoAndStop, CI::sMethod_gotoAndStop},
                                        {kM_loadMovie, CI::sMethod_loadMovie},
                                        {kM_loadVariables, CI::sMethod_loadVariables},
                                        {kM_play, CI::sMethod_play},
                                        {kM_prevFrame, CI::sMethod_prevFrame},
                                        {kM_removeMovieClip, CI::sMethod_removeMovieClip},
                                        {kM_stop, CI::sMethod_stop},
                                        {kM_getBytesLoaded, CI::sMethod_getBytesLoaded},
                                        {kM_getBytesTotal, CI::sMethod_getBytesTotal},
                                        {kM_nextFrame, CI::sMethod_nextFrame},
                                        {kM_createTextField, CI::sMethod_createTextField},
                                        {kM_getDepth, CI::sMethod_getDepth},
                                        {kM_createEmptyMovieClip, CI::sMethod_createEmptyMovieClip},
                                        {kM_getBounds, CI::sMethod_getBounds},
                                        {kM_hitTest, CI::sMethod_hitTest},
                                        {kM_removeTextField, CI::sMethod_removeTextField},
                                        {kM_swapDepths, CI::sMethod_swapDepths},
                                        {kM_unloadMovie, CI::sMethod_unloadMovie},
                                        {kM_setMask, CI::sMethod_setMask},
                                        {kM_getNewTextFormat, CI::sMethod_getNewTextFormat},
                                        {kM_getTextFormat, CI::sMethod_getTextFormat},
                                        {kM_setTextFormat, CI::sMethod_setTextFormat},
                                        {kM_startDrag, CI::sMethod_startDrag},
                                        {kM_localToGlobal, CI::sMethod_localToGlobal}};

// Gives null for a null value and for one that is not a holder, so the methods can test a single
// pointer.
KytCIH* Holder(KytValue* v) {
    return v && v->isCIH() ? v->c_cih() : nullptr;
}

// A defined movie clip or loaded movie.
KytCIH* Clip(KytValue* v) {
    KytCIH* c = Holder(v);
    return c && c->isSpriteInstBase() ? c : nullptr;
}

// The pData test matters because callers use the result at once. Both a holder of another type and
// a text holder without its instance give null.
KytCharacterTextInst* TextOf(KytValue* v) {
    KytCIH* c = Holder(v);
    return c && c->getVtblIndex() == KytVFT_CharacterTextInst && c->pData
               ? static_cast<KytCharacterTextInst*>(c->pData)
               : nullptr;
}

// Only sprites and loaded movies have a timeline. Text, buttons and the rest give null, which
// callers read as "no frames" or "no label".
const KytMovie* MovieOf(KytCIH* p) {
    KytCharacter* c = p && p->pData ? p->pData->pCharacter : nullptr;
    if (!c) return nullptr;
    if (c->eType == KytCharacterType_Sprite) return &c->sprite;
    if (c->eType == KytCharacterType_Animation && c->animation) return &c->animation->movie;
    return nullptr;
}

// A loaded movie answers with its own animation, and other characters with the one that defines
// them. Character ids met on a clip must be looked up in this animation's table.
KytCharacterAnimation* AnimOf(KytCIH* p) {
    KytCharacter* c = p && p->pData ? p->pData->pCharacter : nullptr;
    if (!c) return nullptr;
    if (c->eType == KytCharacterType_Animation) return c->animation;
    return c->pParentAnim ? KytAnimationOf(c->pParentAnim) : nullptr;
}

KytCharacter* CharAt(KytCharacterAnimation* a, s32 n) {
    return a && n >= 0 && n < a->nCharacters ? a->apCharacters[n] : nullptr;
}

KytValue* Undefined() {
    return gpUndefinedValue;
}

// Records what changed and withdraws the laid-out mark in one step, leaving the other bits as they
// were. A setter that alters the field without passing through here, or setting the flags itself,
// would leave the old layout in use.
void Change(KytCharacterTextInst* t, u32 nBits) {
    t->eFlags = (t->eFlags & ~u32(KytTextFlag_LaidOut)) | nBits;
}

// Scroll limits and text sizes are results of layout, so a pending layout is carried out before
// they are read. The cast is unchecked: c must be a text holder with its data present.
void LayoutFirst(KytCIH* c) {
    KytCharacterTextInst* t = static_cast<KytCharacterTextInst*>(c->pData);
    if (t->eFlags & KytTextFlag_Layout) c->ensureStringAllocated(c->pParent);
}

// Text-field reads; null goes on to the clip table.
KytValue* TextRead(KytCIH* c, int nCode) {
    KytCharacterTextInst* t = static_cast<KytCharacterTextInst*>(c->pData);
    // The record is used only if it really is a text character. Otherwise rec is null, and
    // multiline and wordWrap read as false.
    KytCharacter* rec =
        t->pCharacter && t->pCharacter->eType == KytCharacterType_Text ? t->pCharacter : nullptr;
    switch (nCode) {
    case kTF_autoSize: {
        const char* sz = t->eBoxAlignment == KytStringAlignment_Left     ? "left"
                         : t->eBoxAlignment == KytStringAlignment_Right  ? "right"
                         : t->eBoxAlignment == KytStringAlignment_Center ? "center"
                                                                         : "none";
        return KytString::Create(sz);
    }
    case kTF_background:
        return KytBoolean::Create(t->bBackground);
    case kTF_backgroundColor:
        // Colours are stored with an alpha byte on top, which scripts do not see: 0xFFFF8000 reads
        // as 0xFF8000, or 16744448.
        return KytInteger::Create(s32(t->nBackColor & 0xFFFFFF));
    case kTF_border:
        return KytBoolean::Create(t->bBorder);
    case kTF_borderColor:
        return KytInteger::Create(s32(t->nBorderColor & 0xFFFFFF));
    case kTF_length:
        // UpdateText comes before the stored text is measured or returned, here and for "text", so
        // that the answer reflects the field after the update and not what was stored last.
        t->UpdateText(c->pParent);
        return KytInteger::Create(s32(t->mTextValue.Size()));
    case kTF_maxChars:
        return Undefined();
    case kTF_maxscroll:
        LayoutFirst(c);
        return KytInteger::Create(t->nMaxScroll);
    case kTF_multiline:
        // Just the low 24 bits of the stored value count, here and for wordWrap.
        return KytBoolean::Create(rec && (rec->text.bMultiLine & 0xFFFFFF) != 0);
    case kTF_scroll:
        LayoutFirst(c);
        return KytInteger::Create(t->nScroll);
    case kTF_text:
        t->UpdateText(c->pParent);
        return NewText(t->mTextValue);
    case kTF_textColor:
        return KytInteger::Create(s32(t->nColour & 0xFFFFFF));
    case kTF_textHeight:
        LayoutFirst(c);
        return KytFloat::Create(t->fTextHeight);
    case kTF_textWidth:
        LayoutFirst(c);
        return KytFloat::Create(t->fTextWidth);
    case kTF_type:
        return KytString::Create("dynamic");
    case kTF_variable:
        // A field not bound to a variable reads as undefined, not as an empty string.
        return t->mVarValue.GetLength() ? static_cast<KytValue*>(NewText(t->mVarValue)) : Undefined();
    case kTF_wordWrap:
        return KytBoolean::Create(rec && (rec->text.bWordWrap & 0xFFFFFF) != 0);
    case kTF_height:
    case kTF_width: {
        // An automatically sized box gets its extent from layout, so the rectangle is fetched
        // after it. An inverted rectangle would give a negative size, which is reported as 0.
        LayoutFirst(c);
        KytRect r;
        c->getBoundingRect(&r);
        float v = nCode == kTF_width ? r.fRight - r.fLeft : r.fBottom - r.fTop;
        return KytFloat::Create(v < 0.0f ? 0.0f : v);
    }
    case kTF_mouseWheelEnabled:
        return KytBoolean::Create(t->bMouseWheelEnabled);
    // "hscroll" ends up here: it is in the word table but has no read, and the clip table does not
    // know it, so the lookup gives null.
    default:
        return nullptr;
    }
}

// The holder and each ancestor's matrices, the holder's applied first.
KytMatrix Concatenated(KytCIH* c) {
    // Starts as the identity, so a holder without a parent gives just its own matrix. multMatrix
    // is given m as both input and output and must allow that.
    KytMatrix m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (KytCIH* p = c; p; p = p->pParent)
        KytRenderingContext::multMatrix(&p->matrix, &m, &m);
    return m;
}

} // namespace

// ---- reads

bool KytCharacterInst::IsBuiltInName(const ZoStringC* pName) {
    // Checks both tables whatever kind of holder is meant, so "text" counts as built in for a
    // movie clip too.
    return FindWord(kTextWords, kTextStarts, pName) || FindWord(kClipWords, kClipStarts, pName);
}

// Tries the text table first when the holder is a text field, then the clip table. Null means the
// name has no built-in value here, which differs from the undefined value that some known names
// return.
KytValue* KytCharacterInst::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    KytCIH* c = Holder(pContext);
    if (!c || !pName || !pName->IsValid()) return nullptr;
    if (TextOf(c)) {
        u32 n = pName->Size();
        // The length test is a cheap way out before the table search. It must cover the shortest
        // and longest names in kTextWords.
        if (n >= 4 && n <= 17)
            if (int nCode = FindWord(kTextWords, kTextStarts, pName))
                if (KytValue* v = TextRead(c, nCode)) return v;
    }
    u32 n = pName->Size();
    if (n < 2 || n > 20) return nullptr;
    int nCode = FindWord(kClipWords, kClipStarts, pName);
    if (!nCode) return nullptr;
    if (nCode >= 100 && nCode <= 127) {
        const MethodEntry& e = kMethodsByCode[nCode - 100];
        // Returns the function object for the slot. getURL has slot -1 and so reads as null.
        return e.nSlot < 0 ? nullptr : Method(psMethod_[e.nSlot], e.pFunc);
    }
    // Null for text fields, buttons and other holders without a timeline, whose frame numbers then
    // read as 0.
    KytCharacterSpriteInstBase* s = c->isSpriteInstBase() ? c->getSpriteInstBase() : nullptr;
    switch (nCode) {
    case 1:
        // A right- or centre-aligned box has any pending layout done before its position is read.
        // Left and unaligned boxes go straight to the property.
        if (KytCharacterTextInst* t = TextOf(c))
            if (t->eBoxAlignment == KytStringAlignment_Right || t->eBoxAlignment == KytStringAlignment_Center)
                LayoutFirst(c);
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty_X));
    case 2:
    case 3:
    case 4:
        // The cast relies on Y, XScale and YScale having the values 1, 2 and 3 in
        // KytProceduralProperty. Reordering that enum would break these reads without a compile
        // error.
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty(nCode - 1)));
    case 5:
        // Scripts count frames from 1, so stored frame 0 reads as 1.
        return KytFloat::Create(s ? float(s->nFrame + 1) : 0.0f);
    case 6:
    // "_totalframes" and "_framesloaded" share one answer, since a movie's frames are all present
    // once it can be asked.
    case 13: {
        const KytMovie* m = s ? MovieOf(c) : nullptr;
        return KytFloat::Create(m ? float(m->nFrames) : 0.0f);
    }
    case 7:
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty_Alpha));
    case 8:
        // Only exactly 1 counts as visible.
        return KytBoolean::Create(c->GetProceduralProperty(KytProceduralProperty_Visible) == 1.0f);
    case 9:
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty_Width));
    case 10:
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty_Height));
    case 11:
        return KytFloat::Create(c->GetProceduralProperty(KytProceduralProperty_Rotation));
    case 12: {
        ZoStringC sPath;
        gKytActionInterpreter.getName2(c, sPath);
        // An empty path is reported as a slash.
        if (sPath.GetLength() == 0) sPath = ZoStringC("/");
        return NewText(sPath);
    }
    case 14:
        return NewText(c->mMyName);
    case 16: {
        ZoStringC sPath;
        gKytActionInterpreter.getName(c, sPath);
        return NewText(sPath);
    }
    case 21:
    case 22: {
        // Brings the mouse position into the holder's space with the matrices of the whole parent
        // chain. For an unrotated, unscaled holder whose combined offset is 100, a mouse at 150
        // reads as 50. Without a pool the mouse is taken to be at 0, 0.
        KytMatrix m = Concatenated(c);
        float mx = gpPool ? float(gpPool->nXMousePos) : 0.0f, my = gpPool ? float(gpPool->nYMousePos) : 0.0f;
        float v = nCode == 21 ? (mx - m.tx) * m.a - (my - m.ty) * m.b : (mx - m.tx) * m.c + (my - m.ty) * m.d;
        return KytFloat::Create(v);
    }
    // These names are global functions that can also be reached through a clip. The shared
    // function values are returned directly, without using a method slot.
    case 24:
        return gpCBsetInterval;
    case 25:
        return gpCBclearInterval;
    case 26:
        return gpCBisNaN;
    case 27:
        return gpCBunescape;
    case 28:
        return gpCBescape;
    case 29:
        return gpCBboolean;
    // Known words without a readable value end here, among them "_droptarget", "_quality" and the
    // event handlers. An assigned handler sits in the holder's native hash, where objectMemberSet
    // puts it.
    default:
        return nullptr;
    }
}

KytValue* KytCIH::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    return KytCharacterInst::objectMemberLookup(pContext, pName);
}

// ---- writes

namespace {

// Text-field writes: 1 or 0 is the result, 2 goes on to the clip table.
int TextWrite(KytCIH* c, int nCode, KytValue* v) {
    KytCharacterTextInst* t = static_cast<KytCharacterTextInst*>(c->pData);
    KytCharacter* rec =
        t->pCharacter && t->pCharacter->eType == KytCharacterType_Text ? t->pCharacter : nullptr;
    switch (nCode) {
    case kTF_autoSize: {
        ZoStringC s;
        v->toString(s);
        // Room for seven characters and the terminator, enough for the longest accepted word,
        // "center". A text of eight or more characters is blanked below, matches nothing and
        // leaves the alignment unchanged.
        char b[8] = {0};
        const char* sz = s.c_str();
        size_t n = strlen(sz);
        for (size_t i = 0; i < n && i < sizeof(b) - 1; ++i)
            b[i] = char(tolower(static_cast<unsigned char>(sz[i])));
        if (n >= sizeof(b)) b[0] = 0;
        // The bit depends on the alignment before this write, so this must stay ahead of the
        // assignments that follow.
        t->eFlags |= t->eBoxAlignment == KytStringAlignment_None ? 0x8u : 0x10u;
        // Booleans arrive as text: true behaves as "left" and false as "none".
        if (!strcmp(b, "left") || !strcmp(b, "true"))
            t->eBoxAlignment = KytStringAlignment_Left;
        else if (!strcmp(b, "center"))
            t->eBoxAlignment = KytStringAlignment_Center;
        else if (!strcmp(b, "right"))
            t->eBoxAlignment = KytStringAlignment_Right;
        else if (!strcmp(b, "false") || !strcmp(b, "none"))
            t->eBoxAlignment = KytStringAlignment_None;
        Change(t, 0x4);
        return 1;
    }
    case kTF_background:
        // Only the lowest bit is kept, so 1 turns the background on and 2 turns it off.
        t->bBackground = u32(v->toInteger()) & 1;
        Change(t, 0x20);
        return 1;
    case kTF_backgroundColor:
        // Scripts give a colour without alpha, and the top byte is forced to opaque: 0xFF8000 is
        // stored as 0xFFFF8000. Reading strips the byte again, so a script gets back the value it
        // wrote.
        t->nBackColor = u32(v->toInteger()) | 0xFF000000u;
        Change(t, 0x40);
        return 1;
    case kTF_border:
        t->bBorder = u32(v->toInteger()) & 1;
        Change(t, 0x80);
        return 1;
    case kTF_borderColor:
        t->nBorderColor = u32(v->toInteger()) | 0xFF000000u;
        Change(t, 0x100);
        return 1;
    // Accepted but without effect. Returning 1 reports the write as handled, so the caller does
    // not go on to the clip table.
    case kTF_hscroll:
    case kTF_maxChars:
    case kTF_type:
        return 1;
    case kTF_multiline:
        // The setting goes into the character record and not into this instance, so fields made
        // from the same record share it. The same holds for wordWrap.
        if (rec) rec->text.bMultiLine = v->toInteger();
        return 2;
    case kTF_scroll: {
        int n = v->toInteger();
        // The upper limit comes from layout, so layout precedes the clamp. With a limit of 5, a
        // request for 9 gives 5 and one for -2 gives 1. The lower bound is applied last, so the
        // result is at least 1 even when the limit is 0.
        LayoutFirst(c);
        if (n > t->nMaxScroll) n = t->nMaxScroll;
        if (n < 1) n = 1;
        if (n != t->nScroll) {
            t->nScroll = n;
            t->eFlags = 0x204;
        }
        return 2;
    }
    case kTF_text: {
        ZoStringC s;
        v->toString(s);
        // Unchanged text stops here, before the bound variable is written and a new layout is
        // asked for.
        if (s == t->mTextValue) return 1;
        t->mTextValue = s;
        // The new text is also written to the variable the field is bound to, unless the name
        // starts with a dollar sign.
        if (t->mVarValue.GetLength() && t->mVarValue.c_str()[0] != '$') {
            // Finds the timeline in whose scope the variable name is resolved: the nearest defined
            // movie clip or loaded movie above the field, or the topmost holder if there is none.
            // T is null only when the field has no parent.
            KytCIH* T = c->pParent;
            while (T &&
                   !(T->getIsDefined() && (T->getVtblIndex() == KytVFT_CharacterSpriteInst ||
                                           T->getVtblIndex() == KytVFT_CharacterAnimationInst)) &&
                   T->pParent)
                T = T->pParent;
            if (T) {
                KytValue* n = NewText(s);
                if (n) {
                    // The reference keeps the new value alive throughout setVariable, whatever the
                    // call does with the value it replaces. The Release then leaves it to whoever
                    // took it over.
                    n->AddRef();
                    gKytActionInterpreter.setVariable(T, nullptr, &t->mVarValue, n, 1, 1, 0);
                    n->Release();
                }
            }
        }
        t->eFlags = 0x204;
        return 1;
    }
    case kTF_textColor:
        t->nColour = u32(v->toInteger()) | 0xFF000000u;
        Change(t, 0x400);
        // NewFormat prefers the colour in the field's format to the field's own, so both have to
        // change together. The format's copy carries no alpha.
        if (t->pMyTextFormat) t->pMyTextFormat->nColor = s32(t->nColour & 0xFFFFFF);
        return 1;
    case kTF_variable: {
        ZoStringC s;
        v->toString(s);
        if (s == t->mVarValue) return 1;
        // The new name is stored before SetText, so that the text is set under the new binding.
        // Assigning the name already in use returns earlier and leaves the text alone.
        t->mVarValue = s;
        t->SetText(c->pParent);
        Change(t, 0x204);
        return 1;
    }
    case kTF_wordWrap:
        if (rec) rec->text.bWordWrap = v->toInteger();
        Change(t, 0x1004);
        return 1;
    case kTF_height:
    case kTF_width: {
        // An undefined value is refused with 0, while a negative size below counts as handled but
        // changes nothing.
        if (!v->getIsDefined()) return 0;
        float f = v->toFloat();
        if (f < 0.0f) return 1;
        if (nCode == kTF_width) {
            // The left edge stays and the right one moves: with left at 10, a width of 100 puts
            // right at 110. Height works the same way from the top edge.
            t->rBounds.fRight = t->rBounds.fLeft + f;
            Change(t, 0x4004);
        } else {
            t->rBounds.fBottom = t->rBounds.fTop + f;
            Change(t, 0x2004);
        }
        return 1;
    }
    // Names that can only be read, such as "length" and "textWidth", come here. The clip table has
    // no entry for them, so the write finally reports 0.
    default:
        return 2;
    }
}

} // namespace

// Offers a text field's write to TextWrite first, then handles properties and event handlers from
// the clip table. The result is 1 when the write was taken here and 0 when it was not. A handler
// that is undefined still counts as taken, because it clears the event.
int KytCharacterInst::objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* v) {
    KytCIH* c = Holder(pContext);
    if (!c || !pName || !pName->IsValid() || !v) return 0;
    bool bText = TextOf(c) != nullptr;
    if (bText && pName->Size() >= 4 && pName->Size() <= 17) {
        if (int nCode = FindWord(kTextWords, kTextStarts, pName)) {
            int r = TextWrite(c, nCode, v);
            if (r != 2) return r;
        }
    }
    u32 t = c->getVtblIndex();
    // Of the holder types, only these five accept clip properties, and only while defined and with
    // their data present.
    if (!c->getIsDefined() || !c->pData ||
        !(t == KytVFT_CharacterSpriteInst || t == KytVFT_CharacterAnimationInst ||
          t == KytVFT_CharacterButtonInst || t == KytVFT_CharacterTextInst || t == KytVFT_CharacterLevelInst))
        return 0;
    if (pName->Size() < 2 || pName->Size() > 20) return 0;
    int nCode = FindWord(kClipWords, kClipStarts, pName);
    // Indexed by word code minus 1. The -1 entries are the two frame counters and "_target", which
    // the range test below keeps from being used.
    static const KytProceduralProperty kProps[12] = {
        KytProceduralProperty_X,      KytProceduralProperty_Y,        KytProceduralProperty_XScale,
        KytProceduralProperty_YScale, KytProceduralProperty(-1),      KytProceduralProperty(-1),
        KytProceduralProperty_Alpha,  KytProceduralProperty_Visible,  KytProceduralProperty_Width,
        KytProceduralProperty_Height, KytProceduralProperty_Rotation, KytProceduralProperty(-1)};
    if (nCode >= 1 && nCode <= 11 && nCode != 5 && nCode != 6) {
        if (!v->getIsDefined()) return 0;
        c->setProceduralProperty(kProps[nCode - 1], v->toFloat(), true);
        return 1;
    }
    // Anything under 200 has no write: unknown names (0), methods, global functions and read-only
    // properties. Of the three handlers refused with them, onKillFocus and onSetFocus have no
    // event bit.
    if (nCode < 200 || nCode == 206 || nCode == 216 || nCode == 218) return 0;
    if (bText) return 0;
    KytNativeHash* h = c->getNativeHash();
    if (!h) return 0;
    // The handler is stored under its name even when the value is undefined, so an old handler
    // does not stay behind after its event bit is cleared.
    h->Set(pName, v);
    // For example, onPress has code 211, so entry 11 gives bit 0x400.
    int nBit = kEventBits[nCode - 200];
    bool bOn = v->getIsDefined();
    // These four events, onData, onEnterFrame, onLoad and onUnload, need neither mouse nor keys.
    // For the others the clip has to be in the pool's input set.
    bool bSimple = nCode == 200 || nCode == 203 || nCode == 207 || nCode == 217;
    if (bOn) {
        c->SetEventHandler(nBit);
        if (!bSimple && c->isSpriteInstBase() && gpPool) KytAnimationPoolData::SetAdd(gpPool->inputSet, c);
    } else {
        c->RemoveEventHandler(nBit);
        if (!bSimple && c->getVtblIndex() == KytVFT_CharacterSpriteInst && !c->HasEvent(0x200C0) && gpPool)
            KytAnimationPoolData::SetRemove(gpPool->inputSet, c);
    }
    return 1;
}

bool KytCIH::objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) {
    return KytCharacterInst::objectMemberSet(pContext, pName, pValue) != 0;
}

void KytCharacterInst::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

// ---- timeline methods

namespace {

// A string argument is a label even if it looks like a number, so "5" seeks a label named 5. Other
// values are one-based frame numbers, so 5 goes to stored frame 4.
void Goto(KytValue* pThis, int nArgs, bool bPlay) {
    KytCIH* c = Clip(pThis);
    if (!c || nArgs < 1) return;
    KytValue* a = Arg(nArgs, 0);
    int nTarget;
    if (a->isString()) {
        const KytMovie* m = MovieOf(c);
        ZoStringC s;
        a->toString(s);
        nTarget = m ? m->labelToFrame(&s) : -1;
    } else {
        nTarget = a->toInteger() - 1;
    }
    // An unknown label or a number below 1 leaves both the frame and the play state alone. A
    // number past the end is refused by jumpToFrame, but the play state still changes.
    if (nTarget < 0) return;
    c->jumpToFrame(nTarget);
    // The jump can run scripts that remove the clip, so pData is tested before the instance is
    // used. The play state is set after the jump and overrides what those scripts chose.
    if (c->pData) c->getSpriteInstBase()->bIsPlaying = bPlay ? 1 : 0;
}

// Stepping past either end is refused by jumpToFrame, so the clip stays on its frame. It is
// stopped all the same.
void Step(KytValue* pThis, int nDelta) {
    KytCIH* c = Clip(pThis);
    if (!c) return;
    c->jumpToFrame(c->getSpriteInstBase()->nFrame + nDelta);
    if (c->pData) c->getSpriteInstBase()->bIsPlaying = 0;
}

} // namespace

KytValue* KytCharacterInst::sMethod_gotoAndPlay(KytValue* pThis, int nArgs) {
    Goto(pThis, nArgs, true);
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_gotoAndStop(KytValue* pThis, int nArgs) {
    Goto(pThis, nArgs, false);
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_play(KytValue* pThis, int) {
    // Sets the flag only; the frame moves at the next stepTimeline.
    if (KytCIH* c = Clip(pThis)) c->getSpriteInstBase()->bIsPlaying = 1;
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_stop(KytValue* pThis, int) {
    if (KytCIH* c = Clip(pThis)) c->getSpriteInstBase()->bIsPlaying = 0;
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_nextFrame(KytValue* pThis, int) {
    Step(pThis, 1);
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_prevFrame(KytValue* pThis, int) {
    Step(pThis, -1);
    return Undefined();
}

// ---- attaching and creating

namespace {

// The character a linkage name stands for: the clip's exports, its
// imports, then the exports of each ancestor's movie, nearest first.
KytCharacter* FindLinkage(KytCIH* c, const ZoStringC& sName) {
    KytCharacterAnimation* a = AnimOf(c);
    auto Exports = [&](KytCharacterAnimation* x) -> KytCharacter* {
        for (s32 i = 0; x && i < x->nExports; ++i) {
            const KytExport& e = x->aExports[i];
            // Exported class packages have their ids negated once handled, so the sign is dropped
            // before the table lookup. Names are compared without regard to case.
            if (e.szName && sName.EqualNoCase(e.szName)) return CharAt(x, e.nID < 0 ? -e.nID : e.nID);
        }
        return nullptr;
    };
    if (KytCharacter* p = Exports(a)) return p;
    // An import is found through its slot in the importing movie's own table, so the file it comes
    // from is not searched here.
    for (s32 i = 0; a && i < a->nImports; ++i)
        if (a->aImports[i].szName && sName.EqualNoCase(a->aImports[i].szName))
            return CharAt(a, a->aImports[i].nID);
    for (KytCIH* p = c->pParent; p; p = p->pParent) {
        KytCharacterAnimation* x = AnimOf(p);
        // Ancestors defined by the same animation would give the same exports, which were searched
        // above.
        if (x == a) continue;
        if (KytCharacter* r = Exports(x)) return r;
    }
    return nullptr;
}

// Script depth 0 is stored as 16384. The sum is formed in 64 bits, because a value near the top of
// the int range would overflow. Script depths from -81920 to 49151 fit, giving -65536 to 65535.
// The result means nothing when the flag is false, so callers must test it first.
int ScriptDepth(KytValue* v, bool* pbFits) {
    int n = v->toInteger();
    long long d = (long long)n + 16384;
    *pbFits = d >= -65536 && d <= 65535;
    return int(d);
}

// A 64-byte record of the runtime's own, owned by the instance made from it.
KytCharacter* NewRecord(u32 eType, KytCIH* c) {
    void* p = gpNonGCPoolManager->Allocate(sizeof(KytCharacter));
    if (!p) return nullptr;
    // Everything not set below has to read as zero. For a sprite this means a timeline with no
    // frames.
    memset(p, 0, sizeof(KytCharacter));
    KytCharacter* r = static_cast<KytCharacter*>(p);
    r->eType = eType;
    KytCharacter* own = c->pData ? c->pData->pCharacter : nullptr;
    // The new record belongs to the same animation as the clip it is made for: the clip's own
    // character if that is a loaded movie, otherwise that character's parent. Later lookups by id
    // depend on this link.
    r->pParentAnim = own && own->eType == KytCharacterType_Animation ? own : own ? own->pParentAnim : nullptr;
    // Marks a record that is in no character table.
    r->nID = -1;
    return r;
}

void DebugDepth() {
    if (gKytFuncs.pfnDebugPrint)
        gKytFuncs.pfnDebugPrint("Kyt: depth outside the stored range, nothing placed\n");
}

} // namespace

KytValue* KytCharacterInst::sMethod_attachMovie(KytValue* pThis, int nArgs) {
    KytCIH* c = Clip(pThis);
    // Takes linkage name, instance name and depth, with an optional fourth argument passed on to
    // placeObject.
    if (!c || nArgs < 3) return Undefined();
    KytCharacter* pChar = FindLinkage(c, ArgText(nArgs, 0));
    if (!pChar) return Undefined();
    bool bFits;
    int nDepth = ScriptDepth(Arg(nArgs, 2), &bFits);
    if (!bFits) {
        DebugDepth();
        return Undefined();
    }
    ZoStringC sName = ArgText(nArgs, 1);
    KytCIH* p = c->getSpriteInstBase()->displayList.placeObject(nullptr, nDepth, pChar, &sName, c, 1, -1,
                                                                nullptr, nullptr, nullptr, 0.0f,
                                                                nArgs >= 4 ? Arg(nArgs, 3) : nullptr);
    // New instances are ticked at once, before the calling script goes on to use the clip. This
    // may run scripts, so the result is checked again before it is returned.
    if (gpPool) gpPool->_tickNewInsts();
    return p && p->getIsDefined() ? static_cast<KytValue*>(p) : Undefined();
}

KytValue* KytCharacterInst::sMethod_duplicateMovieClip(KytValue* pThis, int nArgs) {
    KytCIH* c = Clip(pThis);
    // Takes the new name and the depth. A third argument is passed on only when there are exactly
    // three.
    if (!c || nArgs < 2) return Undefined();
    bool bFits;
    int nDepth = ScriptDepth(Arg(nArgs, 1), &bFits);
    if (!bFits) {
        DebugDepth();
        return Undefined();
    }
    KytValue* r = gKytActionInterpreter._doCloneSprite(c, nullptr, c, Arg(nArgs, 0), nDepth,
                                                       nArgs == 3 ? Arg(nArgs, 2) : nullptr);
    return r ? r : Undefined();
}

KytValue* KytCharacterInst::sMethod_createEmptyMovieClip(KytValue* pThis, int nArgs) {
    KytCIH* c = Clip(pThis);
    if (!c || nArgs != 2) return Undefined();
    bool bFits;
    int nDepth = ScriptDepth(Arg(nArgs, 1), &bFits);
    if (!bFits) {
        DebugDepth();
        return Undefined();
    }
    KytCharacter* r = NewRecord(KytCharacterType_Sprite, c);
    if (!r) return Undefined();
    ZoStringC sName = ArgText(nArgs, 0);
    KytCIH* p = c->getSpriteInstBase()->displayList.placeObject(nullptr, nDepth, r, &sName, c, 1, -1, nullptr,
                                                                nullptr, nullptr, 0.0f, nullptr);
    // Unless the placed instance really uses r, nobody has taken the record over and it is freed
    // here, with the size it was allocated with. Freeing it while an instance holds it would leave
    // that instance with a dangling character.
    if (!p || !p->isSpriteInstBase() || p->pData->pCharacter != r) {
        gpNonGCPoolManager->Deallocate(r, sizeof(KytCharacter));
        return Undefined();
    }
    // stepTimeline reads this mark and keeps the clip on frame 0.
    p->getSpriteInstBase()->bCreatedDynamic = 1;
    return p;
}

KytValue* KytCharacterInst::sMethod_createTextField(KytValue* pThis, int nArgs) {
    KytCIH* c = Clip(pThis);
    // The six arguments are name, depth, x, y, width and height.
    if (!c || nArgs != 6) return Undefined();
    bool bFits;
    int nDepth = ScriptDepth(Arg(nArgs, 1), &bFits);
    if (!bFits) {
        DebugDepth();
        return Undefined();
    }
    KytCharacter* r = NewRecord(KytCharacterType_Text, c);
    if (!r) return Undefined();
    // The box starts at the origin and holds just the size. Given 20, 30, 100 and 40 after the
    // depth, it becomes 0, 0, 100, 40, while 20 and 30 are set as the position at the end.
    r->text.rBounds = KytRect{0.0f, 0.0f, Arg(nArgs, 4)->toFloat(), Arg(nArgs, 5)->toFloat()};
    r->text.nFontID = -1;
    KytCharacterAnimation* a = AnimOf(c);
    // Takes the first font in the table of the clip's animation. If there is none the id stays -1,
    // which CharAt resolves to no character.
    for (s32 i = 0; a && i < a->nCharacters; ++i)
        if (a->apCharacters[i] && a->apCharacters[i]->eType == KytCharacterType_Font) {
            r->text.nFontID = i;
            break;
        }
    r->text.eAlignment = KytStringAlignment_Left;
    r->text.fFontHeight = 12.0f;
    ZoStringC sName = ArgText(nArgs, 0);
    KytCIH* p = c->getSpriteInstBase()->displayList.placeObject(nullptr, nDepth, r, &sName, c, 1, -1, nullptr,
                                                                nullptr, nullptr, 0.0f, nullptr);
    KytCharacterTextInst* t = p ? TextOf(p) : nullptr;
    // As for an empty clip, the record is freed when no text instance has taken it.
    if (!t || t->pCharacter != r) {
        gpNonGCPoolManager->Deallocate(r, sizeof(KytCharacter));
        return Undefined();
    }
    t->bCreatedDynamic = 1;
    t->bBorder = t->bBackground = 0;
    t->nBorderColor = 0xFF000000;
    t->nBackColor = 0xFFFFFFFF;
    // The instance keeps its own copy of the box, so later writes to "_width" and "_height" do not
    // alter the record.
    t->rBounds = r->text.rBounds;
    t->fTextWidth = t->fTextHeight = 0.0f;
    t->nColour = 0;
    t->fFontSize = 12.0f;
    t->eAlignment = KytStringAlignment_Left;
    t->nFontID = r->text.nFontID;
    t->eFlags = KytTextFlag_New;
    p->setProceduralProperty(KytProceduralProperty_X, Arg(nArgs, 2)->toFloat(), false);
    p->setProceduralProperty(KytProceduralProperty_Y, Arg(nArgs, 3)->toFloat(), false);
    // Success returns undefined as well; scripts reach the field by the name they gave.
    return Undefined();
}

namespace {

void RemoveClone(KytValue* pThis) {
    KytValue* pObj = nullptr;
    // The receiver may be something that stands for a clip and not the holder itself, so it is
    // resolved first.
    gKytActionInterpreter.valueToObject(nullptr, nullptr, pThis, &pObj);
    KytCIH* c = Holder(pObj);
    // Removal goes through the parent's display list. A holder without a parent clip, such as the
    // root, is left alone.
    if (c && c->pParent && c->pParent->isSpriteInstBase())
        c->pParent->getSpriteInstBase()->displayList.removeClonedObject(c);
}

} // namespace

KytValue* KytCharacterInst::sMethod_removeMovieClip(KytValue* pThis, int) {
    RemoveClone(pThis);
    return Undefined();
}
KytValue* KytCharacterInst::sMethod_removeTextField(KytValue* pThis, int) {
    RemoveClone(pThis);
    return Undefined();
}

KytValue* KytCharacterInst::sMethod_loadMovie(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c || !gpLinker) return Undefined();
    ZoStringC u = ArgText(nArgs, 0);
    const char* sz = u.c_str();
    size_t n = strlen(sz);
    if (n == 0) return Undefined();
    // Only names ending in ".kyt", in any case, are loaded. The linker gets the name without the
    // ending, so "menu.kyt" is requested as "menu".
    if (n < 4 || !ZoStringC(sz + n - 4).EqualNoCase(".kyt")) return Undefined();
    ZoStringC sTarget;
    gKytActionInterpreter.getName(c, sTarget);
    gpLinker->Load(ZoStringC(std::string(sz, n - 4).c_str()), sTarget);
    return Undefined();
}

KytValue* KytCharacterInst::sMethod_unloadMovie(KytValue* pThis, int) {
    KytCIH* c = Holder(pThis);
    if (!c || !gpLinker) return Undefined();
    ZoStringC sTarget;
    gKytActionInterpreter.getName(c, sTarget);
    // Unloading is a load request with an empty name for the same target.
    gpLinker->Load(ZoStringC(""), sTarget);
    return Undefined();
}

KytValue* KytCharacterInst::sMethod_loadVariables(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c || nArgs < 1) return Undefined();
    ZoStringC u = ArgText(nArgs, 0);
    gKytActionInterpreter.loadVariables(c, nullptr, &u);
    return Undefined();
}

// ---- depths and masks

KytValue* KytCharacterInst::sMethod_getDepth(KytValue* pThis, int) {
    KytCIH* c = Holder(pThis);
    // Reverses the shift made by ScriptDepth: stored depth 16384 reads as 0, and lower ones as
    // negative.
    return c ? static_cast<KytValue*>(KytInteger::Create(c->nDepth - 16384)) : Undefined();
}

KytValue* KytCharacterInst::sMethod_swapDepths(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    // Both partners live on the parent's list, so a holder without a parent clip cannot be moved.
    if (!c || nArgs != 1 || !c->pParent || !c->pParent->isSpriteInstBase()) return Undefined();
    KytDisplayListState* s = c->pParent->getSpriteInstBase()->displayList.getState();
    if (!s) return Undefined();
    KytValue* a = Arg(nArgs, 0);
    KytCIH* o = nullptr;
    bool bNumber = false;
    int nDepth = 0;
    // The partner can be given as a clip, as the name of a sibling, or as a depth. Only the last
    // form can move the clip to a free depth.
    if (a->isCIH()) {
        o = a->c_cih();
    } else if (a->isString()) {
        ZoStringC sName;
        a->toString(sName);
        // The list starts with a head node that is not an instance, so the search begins at the
        // one after it.
        for (KytCIH* p = s->pHead->pNext; p; p = p->pNext)
            if (p->mMyName == sName) {
                o = p;
                break;
            }
    } else {
        bool bFits;
        nDepth = ScriptDepth(a, &bFits);
        if (!bFits) {
            DebugDepth();
            return Undefined();
        }
        // Already at this depth, so there is nothing to move.
        if (nDepth == c->nDepth) return Undefined();
        bNumber = true;
        o = s->findDepth(nDepth);
    }
    c->AddRef();
    // Only siblings are swapped, since both are taken out of and put back into the same list.
    if (o && o != c && o->getIsDefined() && o->pParent == c->pParent) {
        o->AddRef();
        // Both depths are read before the list is touched. With the clip at 16385 and its partner
        // at 16390, the clip ends at 16390 and the partner at 16385.
        int dc = c->nDepth, dother = o->nDepth;
        s->remove(c);
        s->remove(o);
        s->insert(dother, c);
        s->insert(dc, o);
        // The counts assume that remove leaves the list's old reference standing while insert
        // takes a new one. Each of the two therefore gets one Release for that old reference and
        // one for the AddRef made here; the clip's second one is at the end.
        c->Release();
        o->Release();
        // Reached when no sibling was found at a numeric depth: the clip just moves there. An
        // unknown name changes nothing.
        o->Release();
    } else if (!o && bNumber) {
        s->remove(c);
        s->insert(nDepth, c);
        c->Release();
    }
    c->Release();
    return Undefined();
}

KytValue* KytCharacterInst::sMethod_setMask(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c || !c->pData || nArgs != 1) return Undefined();
    KytValue* a = Arg(nArgs, 0);
    // Passing the shared undefined value removes the mask by setting the clip depth to -1.
    if (a == gpUndefinedValue) {
        c->pData->nClipDepth = -1;
    } else if (a->isCIH()) {
        KytCIH* m = a->c_cih();
        // The mask's depth is saved before it is overwritten, because the clip depth is derived
        // from it. With the clip at 10 and the mask at 20, the mask moves to 10 and the clip depth
        // becomes 21.
        int nOld = m->nDepth;
        m->nDepth = c->nDepth;
        c->pData->nClipDepth = nOld + 1;
    }
    return Undefined();
}

// ---- bounds and hit tests

KytValue* KytCharacterInst::sMethod_getBounds(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c || nArgs > 1) return Undefined();
    // Without an argument the bounds are given relative to the clip itself.
    KytCIH* t = c;
    if (nArgs == 1) {
        t = Holder(Arg(nArgs, 0));
        if (!t) return Undefined();
    }
    KytRect r;
    c->getBoundingRect(&r);
    KytObject* o = new KytObject(KytVFT_Object, 8);
    if (!o) return Undefined();
    // The names and the values below are paired by index, so their order has to match: left,
    // right, top, bottom.
    const char* aNames[4] = {"xMin", "xMax", "yMin", "yMax"};
    // Only the target's own offset is subtracted, without its scale or rotation. A left edge at
    // 120 and a target at 100 give an xMin of 20.
    float aValues[4] = {r.fLeft - t->matrix.tx, r.fRight - t->matrix.tx, r.fTop - t->matrix.ty,
                        r.fBottom - t->matrix.ty};
    for (int i = 0; i < 4; ++i) {
        ZoStringC s(aNames[i]);
        o->mNativeHash.Set(&s, KytFloat::Create(aValues[i]));
    }
    return o;
}

// With one argument it compares two bounding boxes, with two or three it tests a point. Results
// are the integers 1 and 0, and other argument counts give 0.
KytValue* KytCharacterInst::sMethod_hitTest(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c) return KytInteger::Create(0);
    KytRect r;
    c->getBoundingRect(&r);
    if (nArgs == 1) {
        KytValue* a = Arg(nArgs, 0);
        // Relies on the holder types being numbered without a gap from shape to level. Only values
        // in that range may be cast to a holder below.
        if (a->getVtblIndex() < KytVFT_CharacterShapeInst || a->getVtblIndex() > KytVFT_CharacterLevelInst)
            return KytInteger::Create(0);
        KytRect o;
        static_cast<KytCIH*>(a)->getBoundingRect(&o);
        // Boxes that merely share an edge count as touching.
        return KytInteger::Create(o.fLeft <= r.fRight && o.fRight >= r.fLeft && o.fBottom >= r.fTop &&
                                  o.fTop <= r.fBottom);
    }
    if (nArgs == 2 || nArgs == 3) {
        float x = Arg(nArgs, 0)->toFloat(), y = Arg(nArgs, 1)->toFloat();
        // A non-zero third argument asks for a test against the shape, which the host's callback
        // does. Without that callback the answer is 0, not the result of the box test.
        if (nArgs == 3 && Arg(nArgs, 2)->toInteger() != 0)
            return KytInteger::Create(gKytFuncs.pfnPointHitTest ? gKytFuncs.pfnPointHitTest(x, y, c) : 0);
        return KytInteger::Create(r.fLeft <= x && x <= r.fRight && r.fTop <= y && y <= r.fBottom);
    }
    return KytInteger::Create(0);
}

// ---- dragging

KytValue* KytCharacterInst::sMethod_startDrag(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    if (!c || !gpPool) return Undefined();
    // The new reference is taken before the old one is released, so starting a drag on the clip
    // already being dragged cannot destroy it.
    c->AddRef();
    KytValue* pOld = gpPool->pDragMC;
    gpPool->pDragMC = c;
    if (pOld) pOld->Release();
    KytMatrix& d = gpPool->mDragPos;
    // The matrix is used as plain storage: a to d hold the four limits and tx and ty the grab
    // offset. A value of -9999 stands in the limits when none are given.
    d = KytMatrix{-9999.0f, -9999.0f, -9999.0f, -9999.0f, 0.0f, 0.0f};
    bool bLock = nArgs >= 1 && Arg(nArgs, 0)->toBool();
    // Remembers where the clip was grabbed: a mouse at 150 over a clip at 100 stores 50. When
    // locked, the offset stays 0.
    if (!bLock) {
        d.tx = float(gpPool->nXMousePos) - c->matrix.tx;
        d.ty = float(gpPool->nYMousePos) - c->matrix.ty;
    }
    if (nArgs >= 2) {
        // Once a first limit is given the remaining ones default to 0 instead of -9999, so passing
        // just 5 gives limits of 5, 0, 0 and 0.
        d.a = Arg(nArgs, 1)->toFloat();
        d.b = d.c = d.d = 0.0f;
    }
    if (nArgs >= 3) d.b = Arg(nArgs, 2)->toFloat();
    if (nArgs >= 4) d.c = Arg(nArgs, 3)->toFloat();
    if (nArgs >= 5) d.d = Arg(nArgs, 4)->toFloat();
    return Undefined();
}

// ---- byte counts

namespace {

// Only a loaded movie with a file has a byte count, which the host is asked for by file name.
// Everything else, including a missing callback, gives 0.
KytValue* Bytes(KytValue* pThis, bool bTotal) {
    KytCIH* c = Holder(pThis);
    int n = 0;
    if (c && c->pData && c->getVtblIndex() == KytVFT_CharacterAnimationInst) {
        auto* a = static_cast<KytCharacterAnimationInst*>(c->pData);
        auto fn = bTotal ? gKytFuncs.pfnGetBytesTotal : gKytFuncs.pfnGetBytesLoaded;
        if (a->pFile && fn) n = fn(a->pFile->mName.c_str(), KytGetBytes_MovieClip);
    }
    return KytFloat::Create(float(n));
}

} // namespace

KytValue* KytCharacterInst::sMethod_getBytesTotal(KytValue* pThis, int) {
    return Bytes(pThis, true);
}
KytValue* KytCharacterInst::sMethod_getBytesLoaded(KytValue* pThis, int) {
    return Bytes(pThis, false);
}

// ---- text formats

namespace {

// Creates the field's format on first use, in pool memory, and keeps it on the field. Null means
// the allocation failed, and the callers test for it. A font style of 2 stands for "not set", as
// the comparisons below show.
TextFormat* OwnFormat(KytCharacterTextInst* t) {
    if (!t->pMyTextFormat) {
        void* p = gpNonGCPoolManager->Allocate(sizeof(TextFormat));
        if (p) {
            t->pMyTextFormat = new (p) TextFormat();
            t->pMyTextFormat->nFontStyle = 2;
        }
    }
    return t->pMyTextFormat;
}

// Builds a new format object from the field's format and the field itself. bGet selects the
// getTextFormat form, which starts from other defaults and reports the colour without alpha. A
// holder that is not a text field gives undefined.
KytValue* NewFormat(KytCIH* c, bool bGet) {
    KytCharacterTextInst* t = TextOf(c);
    TextFormat* f = t ? OwnFormat(t) : nullptr;
    if (!f) return Undefined();
    KytTextFormat* o = new KytTextFormat();
    if (!o) return Undefined();
    if (bGet) {
        o->fSize = 0.0f;
        o->nColor = -1;
        o->eAlignment = KytStringAlignment_None;
        o->nFontStyle = 0x1110002;
        o->nIndent = o->nLeftMargin = o->nRightMargin = 0;
    }
    // -1 marks a margin or indent that was never set, and the default of the new object then
    // stands.
    if (f->nIndent != -1) o->nIndent = f->nIndent;
    if (f->nLeftMargin != -1) o->nLeftMargin = f->nLeftMargin;
    if (f->nRightMargin != -1) o->nRightMargin = f->nRightMargin;
    if (f->nFontStyle != 2) o->nFontStyle = f->nFontStyle;
    if (bGet) o->nFontStyle |= 0x1110000;
    // The format's colour wins, and the field's is the fallback. For a field colour of 0xFF336699
    // the get form reports 0x336699, while the other form keeps the alpha byte.
    o->nColor = f->nColor != -1 ? f->nColor : s32(bGet ? t->nColour & 0xFFFFFF : t->nColour);
    KytCharacter* rec = t->pCharacter;
    // The font name comes from the font the character record refers to, not from the name stored
    // in the field's format. If the id does not lead to a named font the name is empty.
    KytCharacter* font =
        rec && rec->eType == KytCharacterType_Text ? CharAt(AnimOf(c), rec->text.nFontID) : nullptr;
    o->pFontName =
        ZoStringC(font && font->eType == KytCharacterType_Font && font->font.szName ? font->font.szName : "");
    // Alignment and size are taken from the field, so they are what it currently uses even if its
    // format never had them set.
    o->eAlignment = t->eAlignment;
    o->fSize = t->fFontSize;
    return o;
}

} // namespace

KytValue* KytCharacterInst::sMethod_getNewTextFormat(KytValue* pThis, int nArgs) {
    if (nArgs != 0) return Undefined();
    return NewFormat(Holder(pThis), false);
}

KytValue* KytCharacterInst::sMethod_getTextFormat(KytValue* pThis, int nArgs) {
    // Up to two arguments are accepted but not used; the whole field's format is returned.
    if (nArgs >= 3) return Undefined();
    return NewFormat(Holder(pThis), true);
}

KytValue* KytCharacterInst::sMethod_setTextFormat(KytValue* pThis, int nArgs) {
    KytCharacterTextInst* t = TextOf(pThis);
    KytValue* a = Arg(nArgs, 0);
    if (!t || nArgs > 3 || nArgs < 1 || a->getVtblIndex() != KytVFT_TextFormat || !a->getIsDefined())
        return Undefined();
    KytTextFormat* x = a->c_textformat();
    TextFormat* f = OwnFormat(t);
    if (!f) return Undefined();
    // Saved because the style may be overwritten below before the old and new bits are combined.
    u32 nOldStyle = f->nFontStyle;
    // Only what the given format has set is copied; each property has its own value for "not set",
    // and those leave the field's format as it was.
    if (x->eAlignment != KytStringAlignment_None) f->eAlignment = x->eAlignment;
    if (x->nColor != -1) f->nColor = x->nColor;
    if (x->pFontName.IsValid() && x->pFontName.GetLength() != 0) f->pFontName = x->pFontName;
    if (x->fSize != -1.0f) f->fSize = x->fSize;
    if (x->nFontStyle != 2) f->nFontStyle = x->nFontStyle;
    if (x->nIndent != -1) f->nIndent = x->nIndent;
    if (x->nLeftMargin != -1) f->nLeftMargin = x->nLeftMargin;
    if (x->nRightMargin != -1) f->nRightMargin = x->nRightMargin;
    // The final style is the union of the old bits and the given ones.
    f->nFontStyle = nOldStyle | x->nFontStyle;
    if (x->nColor != -1) Change(t, 0x10000 | 0x400);
    if (x->fSize != -1.0f) {
        // A size whose whole part is 0 or less is drawn at 1, so 0.5 becomes 1. The format itself
        // keeps the size as given.
        t->fFontSize = int(x->fSize) <= 0 ? 1.0f : x->fSize;
        Change(t, 0x10000 | 0x4);
    }
    if (x->eAlignment != KytStringAlignment_None) {
        // Alignment and size are copied to the field as well, since NewFormat and the field's own
        // state read them there.
        t->eAlignment = x->eAlignment;
        Change(t, 0x20000 | 0x4);
    }
    return Undefined();
}

// ---- coordinates

KytValue* KytCharacterInst::sMethod_localToGlobal(KytValue* pThis, int nArgs) {
    KytCIH* c = Holder(pThis);
    // The argument is used before the count is checked, so Arg has to return a usable value even
    // when none was passed.
    KytValue* pt = Arg(nArgs, 0);
    KytNativeHash* h = pt->getIsDefined() ? pt->GetNativeHashVirtual() : nullptr;
    if (!c || nArgs < 1 || !h) return Undefined();
    ZoStringC sx("x"), sy("y");
    KytValue* vx = h->Lookup(&sx);
    KytValue* vy = h->Lookup(&sy);
    // The point travels as the offset of an identity matrix, so multiplying by the holder's matrix
    // and then by those of its ancestors transforms it step by step. A point 5, 5 in a clip at
    // 100, 50, under parents that do not move it, ends as 105, 55. A missing coordinate counts as
    // 0.
    KytMatrix p{1.0f, 0.0f, 0.0f, 1.0f, vx ? vx->toFloat() : 0.0f, vy ? vy->toFloat() : 0.0f};
    for (KytCIH* q = c; q; q = q->pParent)
        KytRenderingContext::multMatrix(&q->matrix, &p, &p);
    // The result is written back into the object that was passed in, and the method itself returns
    // undefined.
    h->Set(&sx, KytFloat::Create(p.tx));
    h->Set(&sy, KytFloat::Create(p.ty));
    return Undefined();
}
