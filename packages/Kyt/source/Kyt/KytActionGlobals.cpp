// The script-visible global functions, the NaN test and the comparison,
// addition and equality rules it feeds, the URL actions and variable loads
// through which scripts reach the host.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KytActionPrivate.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytScriptFunction.h"

using namespace kytaction;

namespace {

// Implements the global functions scripts call, the operators for adding and comparing, and the
// two URL actions. Functions read their arguments from the interpreter stack with argument 0 on
// top, and a missing one reads as the shared undefined value. Operator handlers find the right
// operand on top and the left one below, and replace both with the result. _isNaN decides for
// several of them whether a value may count as a number. The URL actions between them lead to a
// host command, a movie load or a variable load, whose text goes through urlDecode into
// setVariable.
KytValue* Arg(int nArgs, int i) {
    return i < nArgs ? gKytActionInterpreter.stackAt(i) : gpUndefinedValue;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

const char kCommandPrefix[] = "HostCommand:";
// sizeof counts the closing zero, so 13 bytes give 12 characters. The number serves both as the
// length to compare and as the offset where the command text begins.
constexpr u32 kCommandPrefixSize = sizeof(kCommandPrefix) - 1;

// A URL naming a movie file: ".kyt" in any case at its end.
bool IsMovieUrl(const ZoStringC& s) {
    u32 n = s.Size();
    // A text of fewer than four characters would put e before its first character.
    if (n < 4) return false;
    const char* e = s.c_str() + n - 4;
    // Setting bit 0x20 turns an ASCII capital into its small letter: K is 0x4B and becomes 0x6B.
    return e[0] == '.' && (e[1] | 0x20) == 'k' && (e[2] | 0x20) == 'y' && (e[3] | 0x20) == 't';
}

void LoadMovie(const ZoStringC& sName, const ZoStringC& sTarget) {
    // Without a linker the request is dropped and the script gets no sign of it.
    if (gpLinker) gpLinker->Load(sName, sTarget);
}

} // namespace

// ---- the NaN test

bool KytActionInterpreter::_isNaN(KytValue* v) {
    if (v->isInteger() || v->isFloat()) return false;
    if (!v->isString()) {
        // Undefined and none count as not a number only where V7() holds, so callers that depend
        // on this answer change with it.
        if (v->isUndefined() || v->isNone()) return V7();
        return true;
    }
    ZoStringC s = Text(v);
    const char* t = s.c_str();
    s32 n = s32(s.Size());
    if (n == 0) return true;
    if (n > 2 && t[0] == '0' && t[1] == 'x') {
        char* pEnd = nullptr;
        strtol(t, &pEnd, 16);
        // The text counts as hexadecimal only if strtol consumed all of it: "0x1F" passes, while
        // "0x1G" stops at G and goes on to the decimal checks, which reject it.
        if (pEnd && *pEnd == 0) return false;
    }
    char cLast = t[n - 1];
    if (!IsDigit(cLast) && cLast != '-' && cLast != '+' && cLast != 'e' && cLast != '.') return true;
    char cFirst = t[0];
    if (!IsDigit(cFirst) && cFirst != '.' && cFirst != '-' && cFirst != '+') return true;
    bool bDot = false;
    for (s32 i = 1; i < n; ++i) {
        char c = t[i];
        if (c == '.') {
            if (bDot) return true;
            bDot = true;
        } else if (c == 'e') {
            if (i == 1 || (i == 2 && (cFirst == '-' || cFirst == '+'))) return true;
            if (i + 1 < n) {
                char d = t[i + 1];
                if (!IsDigit(d) && d != '-' && d != '+') return true;
                // Steps over the character just checked, so the minus in "12e-5" is not rejected
                // as a stray character on the next turn.
                ++i;
            }
        } else if (!IsDigit(c)) {
            return true;
        }
    }
    return false;
}

// ---- escaping

void KytActionInterpreter::_escape(ZoStringC& s) {
    ZoStringC out;
    char sz[8];
    // Read as unsigned bytes, so that 0xE9 prints as %E9; a signed char would widen to %FFFFFFE9
    // and overrun the eight-byte buffer's limit.
    const u8* p = reinterpret_cast<const u8*>(s.c_str());
    for (u32 i = 0, n = s.Size(); i < n; ++i) {
        u8 c = p[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.Append(reinterpret_cast<const char*>(&p[i]), 1);
        } else {
            snprintf(sz, sizeof(sz), "%%%X", unsigned(c));
            out += sz;
        }
    }
    // Assigned only at the end, because p points into the text of s during the loop.
    s = out;
}

// A "%" with one hex digit at the end stops at the end of the text.
void KytActionInterpreter::_unEscape(ZoStringC& s) {
    ZoStringC out;
    const char* p = s.c_str();
    u32 n = s.Size();
    for (u32 i = 0; i < n;) {
        char c = p[i];
        if (c == '+') {
            // In URL-encoded text a plus stands for a space; _escape itself writes a space as %20.
            out += " ";
            ++i;
        } else if (c == '%' && i + 1 < n && u8(p[i + 1]) < 0x80 && IsHex(p[i + 1])) {
            char hex[3] = {p[i + 1], i + 2 < n ? p[i + 2] : char(0), 0};
            char b = char(strtoul(hex, nullptr, 16));
            out.Append(&b, 1);
            i += i + 2 < n ? 3 : 2;
        } else if (c == '%' && i + 1 < n) {
            // A percent sign before a character that is not a hex digit is dropped and that
            // character kept: "%zz" becomes "zz".
            out.Append(&p[i + 1], 1);
            i += 2;
        } else {
            out.Append(&p[i], 1);
            ++i;
        }
    }
    s = out;
}

// Takes one key=value pair from the front of szURL and returns where the next begins, or the
// closing zero after the last pair. Null means the pair has no equals sign. "a=1&b=2" gives a and
// 1 and returns a pointer to "b=2".
const char* KytActionInterpreter::urlDecode(const char* szURL, ZoStringC& sKey, ZoStringC& sValue) {
    const char* p = szURL;
    const char* pEq = nullptr;
    while (*p && *p != '&') {
        if (*p == '=') pEq = p;
        ++p;
    }
    if (!pEq) return nullptr;
    sKey.Clear();
    sKey.Append(szURL, u32(pEq - szURL));
    sValue.Clear();
    sValue.Append(pEq + 1, u32(p - pEq - 1));
    // Decoding waits until the pair is split, so an encoded %26 or %3D becomes part of the key or
    // value instead of acting as a separator.
    _unEscape(sKey);
    _unEscape(sValue);
    return *p ? p + 1 : p;
}

// The host's answer must be a string value; anything else sets nothing.
void KytActionInterpreter::loadVariables(KytValue* pContext, KytValue* pWith, const ZoStringC* pUrl) {
    KytValue* r = nullptr;
    if (pUrl && gKytFuncs.pfnLoadVariables)
        r = gKytFuncs.pfnLoadVariables(pUrl->c_str());
    else if (!pUrl && gKytFuncs.pfnLoadVariablesNULL)
        r = gKytFuncs.pfnLoadVariablesNULL();
    if (!r || r->getVtblIndex() != KytVFT_StringValue || !r->getIsDefined() || !pContext) return;
    // Keeps the answer alive while setVariable runs; the early return above comes before this, so
    // it has nothing to release.
    r->AddRef();
    ZoStringC sText = r->c_string()->str;
    ZoStringC sKey, sValue;
    for (const char* p = sText.c_str(); p && *p;) {
        p = urlDecode(p, sKey, sValue);
        // A pair without an equals sign ends the whole load; variables set before it stay set.
        if (!p) break;
        // p has already moved to the next pair, so skipping an empty key cannot loop forever.
        if (sKey.Size() == 0) continue;
        KytValue* v = NewString(sValue);
        v->AddRef();
        setVariable(pContext, pWith, &sKey, v, 1, 1, 0);
        v->Release();
    }
    r->Release();
}

// ---- global functions

KytValue* KytActionInterpreter::cbCallMethod_setInterval(KytValue*, int nArgs) {
    KytValue* a0 = Arg(nArgs, 0);
    KytAnimationPoolData* pool = gpPool;
    if (a0->isUndefined() || !pool) return KytInteger::Create(0);
    int nSlot = 0;
    while (nSlot < pool->m_iMaxIntervalTimers && pool->aIntervalTimers[nSlot].bValid)
        ++nSlot;
    // With every slot taken the result is one past the last valid id. If the maximum is 8, the
    // script gets 8, which clearInterval ignores.
    if (nSlot >= pool->m_iMaxIntervalTimers) return KytInteger::Create(pool->m_iMaxIntervalTimers);
    KytValue* pFunction;
    KytValue* pContext = gpUndefinedValue;
    int nInterval, nFirstExtra;
    // Two call forms: a function, interval and extras, or an object, method name, interval and
    // extras. The second shifts the interval from argument 1 to 2 and the extras from 2 to 3.
    if (a0->isScriptFunction() || a0->isNativeFunction()) {
        pFunction = a0;
        nInterval = 1;
        nFirstExtra = 2;
    } else {
        KytValue* pName = Arg(nArgs, 1);
        ZoStringC sName = Text(pName);
        pFunction = pName->isString() ? a0->findChild(&sName, nullptr) : nullptr;
        // A method that is not found makes no timer.
        if (!pFunction || pFunction->isUndefined()) return KytInteger::Create(0);
        pContext = a0;
        nInterval = 2;
        nFirstExtra = 3;
    }
    KytIntervalTimer& t = pool->aIntervalTimers[nSlot];
    t.bValid = 1;
    ++pool->nIntervalTimers;
    // The slot holds its own references, since the arguments will leave the stack. The context is
    // counted even when it is the shared undefined value, so both call forms own the same set.
    pContext->AddRef();
    t.pContext = pContext;
    pFunction->AddRef();
    t.pCBFunction = pFunction;
    t.fInterval = t.fCurTime = Arg(nArgs, nInterval)->toFloat();
    t.pParams.m_nElements = 0;
    // Extras beyond the capacity m_nSize are left out without an error.
    for (int i = nFirstExtra; i < nArgs && t.pParams.m_nElements < t.pParams.m_nSize; ++i) {
        KytValue* v = Arg(nArgs, i);
        v->AddRef();
        t.pParams.m_aElements[t.pParams.m_nElements++] = v;
    }
    return KytInteger::Create(nSlot);
}

KytValue* KytActionInterpreter::cbCallMethod_clearInterval(KytValue*, int nArgs) {
    KytValue* a0 = Arg(nArgs, 0);
    KytAnimationPoolData* pool = gpPool;
    if (a0->isUndefined() || !pool) return gpUndefinedValue;
    s32 id = a0->toInteger();
    // The id comes from the script, so it is checked against the array before indexing; the bValid
    // test makes clearing the same id twice harmless.
    if (id < 0 || id >= pool->m_iMaxIntervalTimers || !pool->aIntervalTimers[id].bValid)
        return gpUndefinedValue;
    pool->clearTimer(id);
    return gpUndefinedValue;
}

KytValue* KytActionInterpreter::cbCallMethod_isNaN(KytValue*, int nArgs) {
    // The nArgs test makes a call without arguments true in every case; going through _isNaN
    // alone, a missing argument would depend on V7().
    return KytBoolean::Create(nArgs == 0 || _isNaN(Arg(nArgs, 0)));
}

KytValue* KytActionInterpreter::cbCallMethod_escape(KytValue*, int nArgs) {
    KytValue* a = Arg(nArgs, 0);
    ZoStringC s;
    // Only a defined plain string is converted; other values, and a missing argument, give an
    // empty string.
    if (a->getIsDefined() && a->getVtblIndex() == KytVFT_StringValue) {
        s = a->c_string()->str;
        _escape(s);
    }
    return NewString(s);
}

KytValue* KytActionInterpreter::cbCallMethod_unescape(KytValue*, int nArgs) {
    KytValue* a = Arg(nArgs, 0);
    ZoStringC s;
    if (a->getIsDefined() && a->getVtblIndex() == KytVFT_StringValue) {
        s = a->c_string()->str;
        _unEscape(s);
    }
    return NewString(s);
}

KytValue* KytActionInterpreter::cbCallMethod_boolean(KytValue*, int nArgs) {
    if (nArgs == 0) return gpUndefinedValue;
    KytValue* v = Arg(nArgs, 0);
    if (v->isCIH() || v->isObject()) return KytBoolean::Create(true);
    if (v->isUndefined()) return KytBoolean::Create(false);
    if (v->isBoolean()) return KytBoolean::Create(v->c_boolean()->GetBool());
    // Text is true only if it reads as a nonzero number: "12" gives true, "0" and "abc" give
    // false.
    if (!v->isInteger() && !v->isFloat()) return KytBoolean::Create(!_isNaN(v) && v->toFloat() != 0.0f);
    return KytBoolean::Create(v->toFloat() != 0.0f);
}

KytValue* KytActionInterpreter::cbCallMethod_ASSetPropFlags(KytValue*, int) {
    return gpUndefinedValue;
}

// ---- handlers

namespace {

bool IsLevel(KytValue* v) {
    return v->getVtblIndex() == KytVFT_CharacterLevelInst;
}

void _FunctionKytActionAdd2(I* p, L*) {
    // The left operand was pushed first and lies deeper, so the result is b + a. The order matters
    // for text: "ab" then 5 gives "ab5". One string operand is enough to join instead of add.
    // Otherwise an integer sum needs at least one integer and no float, and it is done unsigned so
    // that overflow wraps: 2147483647 + 1 gives -2147483648.
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    if (!a->isString() && !b->isString()) {
        if (V7() && (a->isUndefined() || b->isUndefined()))
            ReplaceNew(p, 2, gpUndefinedValue);
        else if ((a->isInteger() || b->isInteger()) && !a->isFloat() && !b->isFloat())
            ReplaceInt(p, 2, s32(u32(b->toInteger()) + u32(a->toInteger())));
        else
            ReplaceFloat(p, 2, b->toFloat() + a->toFloat());
    } else {
        ZoStringC s = V7() && b->isUndefined() ? ZoStringC("undefined") : Text(b);
        s += V7() && a->isUndefined() ? ZoStringC("undefined") : Text(a);
        ReplaceNew(p, 2, NewString(s));
    }
}

void _FunctionKytActionLessThan2(I* p, L*) {
    // The test is b < a, left against right: pushing 2 and then 5 asks 2 < 5. Two strings compare
    // byte by byte, so "10" is less than "9".
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* r;
    if (V7() && (a->isUndefined() || b->isUndefined()))
        r = gpUndefinedValue;
    else if (a->isString() && b->isString())
        r = KytBoolean::Create(strcmp(Text(b).c_str(), Text(a).c_str()) < 0);
    else if (!I::_isNaN(a) && !I::_isNaN(b))
        r = !a->isFloat() && !b->isFloat() ? KytBoolean::Create(b->toInteger() < a->toInteger())
                                           : KytBoolean::Create(b->toFloat() < a->toFloat());
    else
        r = gpUndefinedValue;
    ReplaceNew(p, 2, r);
}

bool IsPrimitive(KytValue* v) {
    return v->isInteger() || v->isFloat() || v->isBoolean() || v->isString();
}

bool IsNumber(KytValue* v) {
    return v->isInteger() || v->isFloat();
}

// The tolerance is absolute: 2.0 matches 2.0005 but not 2.002. From 16384 upwards neighbouring
// floats lie more than 0.001 apart, so there only equal values match.
bool Near(float x, float y) {
    float d = x - y;
    return std::fabs(d) < 0.001f;
}

// Picks float comparison against an integer. Without it 1 and "1.5" would both be cut to 1 and
// compare equal.
bool Fractional(KytValue* v) {
    return v->isFloat() || (v->isString() && Text(v).Find('.', 0) >= 0);
}

bool Equals2(KytValue* a, KytValue* b) {
    if (IsLevel(a)) a = gpUndefinedValue;
    if (IsLevel(b)) b = gpUndefinedValue;
    bool bBothUndefined = a->isUndefined() && b->isUndefined();
    if (V7() && (a->isUndefined() || b->isUndefined())) return bBothUndefined;
    // Values of different types can be equal only if both are primitive, apart from the case where
    // both are undefined.
    if ((!IsPrimitive(a) || !IsPrimitive(b)) && a->getVtblIndex() != b->getVtblIndex()) return bBothUndefined;
    if (a->isUndefined()) return true;
    if (a->isInteger() && b->isInteger()) return a->c_integer()->GetInt() == b->c_integer()->GetInt();
    if (a->isFloat() && b->isFloat()) return a->c_float()->GetFloat() == b->c_float()->GetFloat();
    if (a->isString() && b->isString()) return Text(a) == Text(b);
    if ((IsNumber(a) && !I::_isNaN(b)) || (IsNumber(b) && !I::_isNaN(a))) {
        if (a->isInteger()) {
            s32 n = a->c_integer()->GetInt();
            return Fractional(b) ? Near(float(n), b->toFloat()) : b->toInteger() == n;
        }
        if (b->isInteger()) {
            s32 n = b->c_integer()->GetInt();
            return Fractional(a) ? Near(a->toFloat(), float(n)) : n == a->toInteger();
        }
        return Near(a->toFloat(), b->toFloat());
    }
    if (a->isString() && !b->isBoolean()) return Text(a) == Text(b);
    if (!a->isBoolean()) return a == b;
    if (!b->isString()) return a->toInteger() == b->toInteger();
    return a == b;
}

void _FunctionKytActionEquals2(I* p, L*) {
    ReplaceNew(p, 2, KytBoolean::Create(Equals2(p->stackAt(0), p->stackAt(1))));
}

bool StrictEquals(KytValue* a, KytValue* b) {
    if (IsLevel(a)) a = gpUndefinedValue;
    if (IsLevel(b)) b = gpUndefinedValue;
    if (V7() && (a->isUndefined() || b->isUndefined())) return a->isUndefined() && b->isUndefined();
    // Types must agree, except that integers and floats may mix, so 1 and "1" are never strictly
    // equal.
    if (!(IsNumber(a) && IsNumber(b)) && a->getVtblIndex() != b->getVtblIndex()) return false;
    switch (a->getVtblIndex()) {
    case KytVFT_Float:
        return Near(a->toFloat(), b->isInteger() ? float(b->c_integer()->GetInt()) : b->toFloat());
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        return Text(a).EqualNoCase(Text(b));
    case KytVFT_Integer:
    case KytVFT_Boolean:
        if (b->isInteger()) return a->toInteger() == b->c_integer()->GetInt();
        return Near(float(a->toInteger()), b->toFloat());
    default:
        // The remaining types compare by identity: two objects with the same contents are still
        // different.
        return a == b;
    }
}

void _FunctionKytActionStrictEquals(I* p, L*) {
    ReplaceNew(p, 2, KytBoolean::Create(StrictEquals(p->stackAt(0), p->stackAt(1))));
}

void _FunctionKytActionGetUrl(I*, L* l) {
    const char* szUrl = l->pCurrent->url.szUrl ? l->pCurrent->url.szUrl : "";
    const char* szWin = l->pCurrent->url.szWin ? l->pCurrent->url.szWin : "";
    if (strncmp(szUrl, kCommandPrefix, kCommandPrefixSize) == 0) {
        if (gKytFuncs.pfnCommand) gKytFuncs.pfnCommand(szUrl + kCommandPrefixSize, szWin);
        return;
    }
    ZoStringC sUrl(szUrl);
    if (IsMovieUrl(sUrl)) {
        // The linker gets the name without its extension: "menu.kyt" has 8 characters, and
        // removing 4 from position 4 leaves "menu".
        sUrl.Delete(s32(sUrl.Size()) - 4, 4);
        LoadMovie(sUrl, ZoStringC(szWin));
    } else if (sUrl.Size() == 0) {
        LoadMovie(sUrl, ZoStringC(szWin));
    }
}

void _FunctionKytActionGetUrl2(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    // PopN gives up the stack's references, but the target is still needed afterwards; the
    // matching Release is the last step. The URL is copied out as text before the pop for the same
    // reason.
    a->AddRef();
    ZoStringC sUrl = Text(b);
    PopN(p, 2);
    if (strncmp(sUrl.c_str(), kCommandPrefix, kCommandPrefixSize) == 0) {
        if (gKytFuncs.pfnCommand) gKytFuncs.pfnCommand(sUrl.c_str() + kCommandPrefixSize, Text(a).c_str());
    } else if (sUrl.Size() != 0 && !IsMovieUrl(sUrl)) {
        KytValue* t = a;
        // A string target names a variable to look up first; any other value is used directly as
        // the place to load into.
        if (a->isString()) {
            ZoStringC s = Text(a);
            t = p->getVariable(l->pCurrentContext, l->pCurWith, &s, 1, 1, 0);
        }
        t->AddRef();
        p->loadVariables(t, l->pCurWith, &sUrl);
        t->Release();
    } else {
        ZoStringC sMovie = sUrl;
        // Only movie names and the empty URL get here, so the size test spares the empty one from
        // a negative position.
        if (sMovie.Size() >= 4) sMovie.Delete(s32(sMovie.Size()) - 4, 4);
        ZoStringC sTarget = Text(a);
        KytValue* v = p->getVariable(l->pCurrentContext, l->pCurWith, &sTarget, 1, 1, 0);
        // If the target text resolves to a clip, the clip's own name replaces it; otherwise the
        // text is passed on as written.
        if (IsClip(v)) p->getName(v->c_cih(), sTarget);
        LoadMovie(sMovie, sTarget);
    }
    a->Release();
}

} // namespace

// Fills six slots and leaves the rest alone, so t must reach past the largest of these opcodes.
void KytRegisterGlobalHandlers(KytActionInterpreter::Handler* t) {
    t[KytActionAdd2] = _FunctionKytActionAdd2;
    t[KytActionLessThan2] = _FunctionKytActionLessThan2;
    t[KytActionEquals2] = _FunctionKytActionEquals2;
    t[KytActionStrictEquals] = _FunctionKytActionStrictEquals;
    t[KytActionGetUrl] = _FunctionKytActionGetUrl;
    t[KytActionGetUrl2] = _FunctionKytActionGetUrl2;
}
