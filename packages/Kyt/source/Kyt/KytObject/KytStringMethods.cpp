// The String methods every string value answers, and the TextFormat
// properties. Positions count UTF-8 characters.
#include <cstdio>
#include <cstring>

#include "Kyt/KytArray.h"
#include "Kyt/KytString.h"
#include "Kyt/KytTextFormat.h"
#include "KytBuiltInP.h"

using namespace kytbuiltin;

namespace {

// Codes for the String members. objectMemberLookup turns a name into a code with FindWord and uses
// that code as index into both kMethods and psMethod_, so enum, tables and array size have to
// change together. They start at 1 because FindWord's 0 means no match.
enum {
    kLength = 1,
    kCharAt,
    kCharCodeAt,
    kConcat,
    kFromCharCode,
    kIndexOf,
    kLastIndexOf,
    kSlice,
    kSplit,
    kSubstr,
    kSubstring,
    kToLowerCase,
    kToUpperCase
};

const Word kWords[] = {{"length", kLength},
                       {"charAt", kCharAt},
                       {"charCodeAt", kCharCodeAt},
                       {"concat", kConcat},
                       {"fromCharCode", kFromCharCode},
                       {"indexOf", kIndexOf},
                       {"lastIndexOf", kLastIndexOf},
                       {"slice", kSlice},
                       {"split", kSplit},
                       {"substr", kSubstr},
                       {"substring", kSubstring},
                       {"toLowerCase", kToLowerCase},
                       {"toUpperCase", kToUpperCase}};

// Slots 0 and 1 are null since neither is a method: 0 is no match, and length is answered as a
// number before this table is used.
const KytNativeFunctionPtr kMethods[] = {nullptr,
                                         nullptr,
                                         KytString::charAt,
                                         KytString::charCodeAt,
                                         KytString::concat,
                                         KytString::fromCharCode,
                                         KytString::indexOf,
                                         KytString::lastIndexOf,
                                         KytString::slice,
                                         KytString::split,
                                         KytString::substr,
                                         KytString::substring,
                                         KytString::toLowerCase,
                                         KytString::toUpperCase};

// Stands for an omitted end or count. slice cuts it down to the text length, while substr and
// substring leave that to UTF8_Mid.
constexpr s32 kToTheEnd = 9999999;

ZoStringC TextOf(KytValue* pThis) {
    ZoStringC s;
    if (pThis) pThis->toString(s);
    return s;
}

// charAt, charCodeAt and split read the string value itself.
ZoStringC OwnText(KytValue* pThis) {
    if (pThis && pThis->getIsDefined() &&
        (pThis->getVtblIndex() == KytVFT_StringValue || pThis->getVtblIndex() == KytVFT_StringObject)) {
        // Reads the stored text directly for string values and string objects; other types go
        // through their text form below.
        KytString* s = pThis->c_string();
        return s ? s->str : ZoStringC();
    }
    return TextOf(pThis);
}

s32 IntArg(int nArgs, int i) {
    return Arg(nArgs, i)->toInteger();
}

} // namespace

// One slot per code, handed to Method with the matching native pointer; CleanNativeFunctions goes
// over the whole array at shutdown.
KytNativeFunction* KytString::psMethod_[14];

void KytString::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

KytValue* KytString::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    int nCode = FindWord(kWords, pName);
    // Length is worked out on each lookup and counts characters, not bytes: a single "é" gives 1
    // though it takes two bytes in UTF-8.
    if (nCode == kLength) return KytInteger::Create(TextOf(pContext).UTF8_Size());
    if (nCode >= kCharAt) return Method(psMethod_[nCode], kMethods[nCode]);
    return nullptr;
}

KytValue* KytString::charAt(KytValue* pThis, int nArgs) {
    ZoStringC s = OwnText(pThis);
    s32 i = IntArg(nArgs, 0);
    s32 n = s.UTF8_Size();
    if (i < 0 || i > n) return gpUndefinedValue;
    return NewText(s.UTF8_Mid(i, 1));
}

KytValue* KytString::charCodeAt(KytValue* pThis, int nArgs) {
    ZoStringC s = OwnText(pThis);
    s32 i = IntArg(nArgs, 0);
    s32 n = s.UTF8_Size();
    if (i < 0 || i > n) return gpUndefinedValue;
    // The index just past the last character gives 0 without reading the buffer, so charCodeAt(3)
    // on "abc" yields "0".
    s32 nCode = i == n ? 0 : ZoStringC::UTF8_GetCharacter(s.UTF8_GetBuffer(i));
    char buf[16];
    snprintf(buf, sizeof buf, "%d", nCode);
    // The code is returned as decimal text, not as a number: charCodeAt(0) on "A" gives the string
    // "65". Sixteen bytes hold any 32-bit value with its sign.
    return KytString::Create(buf);
}

KytValue* KytString::concat(KytValue* pThis, int nArgs) {
    ZoStringC s = TextOf(pThis);
    for (int i = 0; i < nArgs; ++i)
        s += ArgText(nArgs, i);
    return NewText(s);
}

KytValue* KytString::fromCharCode(KytValue*, int nArgs) {
    ZoStringC s;
    for (int i = 0; i < nArgs; ++i) {
        char buf[8];
        // Encodes one character and returns its byte count, so the buffer needs no terminator.
        // Arguments 65 and 66 give "AB"; the value the method is called on plays no part.
        s32 n = ZoStringC::UTF8_SetCharacter(buf, IntArg(nArgs, i));
        s.Append(buf, u32(n));
    }
    return NewText(s);
}

KytValue* KytString::indexOf(KytValue* pThis, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    ZoStringC s = TextOf(pThis);
    ZoStringC sFind = ArgText(nArgs, 0);
    // The start position is read only when exactly two arguments came in, and a negative one
    // counts as 0.
    s32 nStart = nArgs == 2 ? IntArg(nArgs, 1) : 0;
    if (nStart < 0) nStart = 0;
    return KytInteger::Create(s.UTF8_Find(sFind.c_str(), nStart));
}

KytValue* KytString::lastIndexOf(KytValue*, int) {
    return gpUndefinedValue;
}

KytValue* KytString::slice(KytValue* pThis, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    ZoStringC s = TextOf(pThis);
    s32 n = s.UTF8_Size();
    s32 nStart = IntArg(nArgs, 0);
    s32 nEnd = nArgs > 1 ? IntArg(nArgs, 1) : kToTheEnd;
    // Negative positions count from the end, and clamping has to wait until the length is added.
    // slice(-3, -1) on "abcdef" becomes 3 and 5, which gives "de", while a start of -10 becomes -4
    // and then 0.
    if (nStart < 0) nStart += n;
    if (nEnd < 0) nEnd += n;
    nStart = nStart < 0 ? 0 : nStart > n ? n : nStart;
    nEnd = nEnd < 0 ? 0 : nEnd > n ? n : nEnd;
    return NewText(s.UTF8_Mid(nStart, nEnd - nStart));
}

KytValue* KytString::substr(KytValue* pThis, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    ZoStringC s = TextOf(pThis);
    s32 nStart = IntArg(nArgs, 0);
    // Only the start may count from the end; the second argument is a length, not a position.
    // substr(-2, 1) on "abcdef" starts at 4 and gives "e".
    if (nStart < 0) nStart += s.UTF8_Size();
    s32 nCount = nArgs > 1 ? IntArg(nArgs, 1) : kToTheEnd;
    return NewText(s.UTF8_Mid(nStart, nCount));
}

KytValue* KytString::substring(KytValue* pThis, int nArgs) {
    if (nArgs < 1) return gpUndefinedValue;
    ZoStringC s = TextOf(pThis);
    s32 nStart = IntArg(nArgs, 0);
    s32 nEnd = nArgs > 1 ? IntArg(nArgs, 1) : kToTheEnd;
    // The positions may come in either order: substring(4, 1) on "abcdef" is taken as 1 to 4 and
    // gives "bcd". Negative positions do not count from the end as in slice but become 0.
    if (nEnd < nStart) {
        s32 t = nEnd;
        nEnd = nStart;
        nStart = t;
    }
    if (nStart < 0) nStart = 0;
    if (nEnd < 0) nEnd = 0;
    return NewText(s.UTF8_Mid(nStart, nEnd - nStart));
}

KytValue* KytString::toLowerCase(KytValue* pThis, int) {
    ZoStringC s;
    // The case change below works on s in place, so s first gets its own duplicate of the text.
    s.Duplicate(TextOf(pThis));
    s.UTF8_MakeLower();
    return NewText(s);
}

KytValue* KytString::toUpperCase(KytValue* pThis, int) {
    ZoStringC s;
    // Duplicated for the same reason as in toLowerCase.
    s.Duplicate(TextOf(pThis));
    s.UTF8_MakeUpper();
    return NewText(s);
}

KytValue* KytString::split(KytValue* pThis, int nArgs) {
    auto* a = new KytArray();
    if (!a) return gpUndefinedValue;
    if (nArgs < 1) {
        // Without a separator the array holds the value itself, not a text made from it.
        a->set(0, pThis ? pThis : gpUndefinedValue);
        return a;
    }
    ZoStringC s = OwnText(pThis);
    ZoStringC sSep = ArgText(nArgs, 0);
    s32 nLimit = nArgs > 1 ? IntArg(nArgs, 1) : 999999;
    // An empty separator gives one entry per character. It needs its own loop because the search
    // below moves on by the separator's size, which would be 0.
    if (sSep.IsEmpty()) {
        s32 n = s.UTF8_Size();
        // A limit of 0 or less leaves the array empty, here and in the loop below.
        for (s32 i = 0; i < n && i < nLimit; ++i)
            a->set(i, NewText(s.UTF8_Mid(i, 1)));
        return a;
    }
    s32 nPos = 0;
    for (s32 i = 0; i < nLimit; ++i) {
        // The search uses plain Find, Mid and Size throughout and none of the UTF8_ calls, so its
        // offsets agree with each other; mixing the two kinds would cut non-ASCII text in the
        // wrong place.
        s32 nAt = s.Find(sSep.c_str(), nPos);
        if (nAt < 0) {
            // The rest after the last separator is the final entry. "a,b" finds the comma at 1,
            // stores "a", goes on from 2, finds nothing and stores "b". With a limit of 1 the loop
            // ends after "a" and the rest is dropped.
            a->set(i, NewText(s.Mid(nPos)));
            break;
        }
        a->set(i, NewText(s.Mid(nPos, nAt - nPos)));
        nPos = nAt + s32(sSep.Size());
    }
    return a;
}

// ---- TextFormat

namespace {

// Property codes shared by the TextFormat lookup and setter, again from 1 so that 0 can mean an
// unknown name.
enum {
    wAlign = 1,
    wBlockIndent,
    wBold,
    wBullet,
    wColor,
    wFont,
    wIndent,
    wItalic,
    wLeading,
    wLeftMargin,
    wRightMargin,
    wTabStops,
    wTarget,
    wSize,
    wUnderline,
    wUrl
};

const Word kFormatWords[] = {{"align", wAlign},
                             {"blockIndent", wBlockIndent},
                             {"bold", wBold},
                             {"bullet", wBullet},
                             {"color", wColor},
                             {"font", wFont},
                             {"indent", wIndent},
                             {"italic", wItalic},
                             {"leading", wLeading},
                             {"leftMargin", wLeftMargin},
                             {"rightMargin", wRightMargin},
                             {"tabStops", wTabStops},
                             {"target", wTarget},
                             {"size", wSize},
                             {"underline", wUnderline},
                             {"url", wUrl}};

KytValue* Style(u32 nStyle, u32 nBit) {
    // Each style has two bits: its value, and kSetShift places higher a mark that it was set.
    // Without the mark the answer is undefined, which scripts can tell apart from false.
    if (!(nStyle & (nBit << TextFormat::kSetShift))) return gpUndefinedValue;
    return KytBoolean::Create((nStyle & nBit) != 0);
}

KytValue* Margin(s32 n) {
    // -1 is the mark for a margin or indent that was not given, as InitFromArguments stores it.
    return n == -1 ? gpUndefinedValue : KytInteger::Create(n);
}

} // namespace

KytValue* KytTextFormat::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    switch (FindWord(kFormatWords, pName)) {
    case wAlign:
        if (eAlignment == KytStringAlignment_Left) return KytString::Create("left");
        if (eAlignment == KytStringAlignment_Right) return KytString::Create("right");
        if (eAlignment == KytStringAlignment_Center) return KytString::Create("center");
        return gpUndefinedValue;
    case wBold:
        return Style(nFontStyle, TextFormat::kBold);
    case wItalic:
        return Style(nFontStyle, TextFormat::kItalic);
    case wUnderline:
        return Style(nFontStyle, TextFormat::kUnderline);
    case wColor:
        // -1 means no colour was given. It has to be tested before the mask, which would turn it
        // into 0xFFFFFF.
        return nColor == -1 ? gpUndefinedValue : KytInteger::Create(nColor & 0xFFFFFF);
    case wFont:
        return pFontName.IsEmpty() ? gpUndefinedValue : NewText(pFontName);
    case wIndent:
        return Margin(nIndent);
    case wLeftMargin:
        return Margin(nLeftMargin);
    case wRightMargin:
        return Margin(nRightMargin);
    case wSize:
        // The exact float compare works because -1.0f is stored as such by InitFromArguments, not
        // computed.
        return fSize == -1.0f ? gpUndefinedValue : KytFloat::Create(fSize);
    default:
        // Known words without a case above end up here together with unknown names.
        return KytObject::objectMemberLookup(pContext, pName);
    }
}

bool KytTextFormat::objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) {
    if (!pContext) return false;
    int nCode = FindWord(kFormatWords, pName);
    // False tells the caller that the name is not a format property, so nothing was stored for it.
    if (!nCode) return false;
    if (!pValue) pValue = gpUndefinedValue;
    ZoStringC s;
    pValue->toString(s);
    const u32 kBoldSet = kBold << kSetShift, kItalicSet = kItalic << kSetShift,
              kUnderlineSet = kUnderline << kSetShift;
    switch (nCode) {
    case wAlign:
        // Text that matches none of these leaves the alignment as it was.
        if (s == "left" || s == "true")
            eAlignment = KytStringAlignment_Left;
        else if (s == "center")
            eAlignment = KytStringAlignment_Center;
        else if (s == "right")
            eAlignment = KytStringAlignment_Right;
        else if (s == "false" || s == "none")
            eAlignment = KytStringAlignment_None;
        break;
    case wBold:
        // True sets the mark and the value; false sets the mark and clears the value, so it then
        // reads as false rather than undefined. Other text changes neither bit.
        if (s == "true")
            nFontStyle |= kBoldSet | kBold;
        else if (s == "false")
            nFontStyle = (nFontStyle | kBoldSet) & ~kBold;
        break;
    case wItalic:
        if (s == "true")
            nFontStyle |= kItalicSet | kItalic;
        else if (s == "false")
            nFontStyle = (nFontStyle | kItalicSet) & ~kItalic;
        else
            nFontStyle &= ~wItalic;
        break;
    case wUnderline:
        if (s == "true")
            nFontStyle |= kUnderlineSet | kUnderline;
        else if (s == "false")
            nFontStyle = (nFontStyle | kUnderlineSet) & ~kUnderline;
        else
            nFontStyle = (nFontStyle | kUnderlineSet) ^ kUnderline;
        break;
    case wColor:
        // The mask keeps 24 bits, so a script that assigns -1 gets 0xFFFFFF and cannot produce the
        // not-set mark by accident.
        nColor = pValue->toInteger() & 0xFFFFFF;
        break;
    case wFont:
        pFontName = s;
        break;
    case wIndent:
        nIndent = pValue->toInteger();
        break;
    case wLeftMargin:
        nLeftMargin = pValue->toInteger();
        break;
    case wRightMargin:
        nRightMargin = pValue->toInteger();
        break;
    case wSize:
        fSize = pValue->toFloat();
        break;
    default:
        break;
    }
    return true;
}

void KytTextFormat::InitFromArguments(int nArgs) {
    // Arguments are taken by position and may stop early: font, size, colour, three styles, then
    // alignment at 8, left and right margin at 9 and 10, and indent at 11. Positions 6 and 7 are
    // not read.
    auto Given = [&](int i) { return i < nArgs; };
    auto Int = [&](int i) { return Given(i) ? Arg(nArgs, i)->toInteger() : -1; };
    // A missing or undefined font leaves pFontName as it was.
    if (Given(0) && !Arg(nArgs, 0)->isUndefined()) Arg(nArgs, 0)->toString(pFontName);
    fSize = Given(1) ? Arg(nArgs, 1)->toFloat() : -1.0f;
    nColor = Int(2);
    nFontStyle = 2;
    const u32 aBits[3] = {kBold, kItalic, kUnderline};
    for (int k = 0; k < 3; ++k) {
        s32 n = Int(3 + k);
        // A missing argument arrives as -1 and adds neither bit, as does a number other than 0 or
        // 1. 0 adds the mark alone, and 1 adds mark and value.
        if (n == 0 || n == 1) nFontStyle |= aBits[k] << kSetShift;
        if (n == 1) nFontStyle |= aBits[k];
    }
    // In contrast to the setter, text that is not recognised, or no argument at all, resets the
    // alignment to none.
    ZoStringC sAlign = Given(8) ? ArgText(nArgs, 8) : ZoStringC();
    if (sAlign == "left" || sAlign == "true")
        eAlignment = KytStringAlignment_Left;
    else if (sAlign == "center")
        eAlignment = KytStringAlignment_Center;
    else if (sAlign == "right")
        eAlignment = KytStringAlignment_Right;
    else
        eAlignment = KytStringAlignment_None;
    nLeftMargin = Int(9);
    nRightMargin = Int(10);
    nIndent = Int(11);
}
