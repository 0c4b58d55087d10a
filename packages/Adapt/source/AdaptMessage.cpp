// Script messages: "Msg".start names a message, "send" packs up to 20
// arguments for the game's SendMessage, "end" hands the game's answers back.
// Script text is UTF-8 and the game's is 8-bit, so text is re-encoded on the
// way across.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptMessage.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytValue.h"
#include "Kyt/ZoString.h"

namespace {

// Copies text into a fresh Adapt allocation that the caller must release with Adapt::FreeMem. The
// terminator is counted in n, so even an empty string takes one byte. Null comes back when the
// allocation fails.
char* CopyText(const char* sz) {
    const u32 n = u32(std::strlen(sz)) + 1;
    char* p = static_cast<char*>(Adapt::AllocateMem(s32(n)));
    if (p) std::memcpy(p, sz, n);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Messages

AdaptField* AdaptMessage::Append(AdaptFieldTypeE eType) {
    // A full message refuses the field and gives null, so the numeric adders test the result
    // before they store. An argument past the limit is dropped without a report.
    if (m_uNumFields >= kMaxFields) return nullptr;
    AdaptField* f = &m_aFields[m_uNumFields++];
    f->eType = eType;
    return f;
}

void AdaptMessage::AddInt(s32 iValue) {
    if (AdaptField* f = Append(ADAPT_FIELD_INT)) f->iValue = iValue;
}
void AdaptMessage::AddFloat(f32 fValue) {
    if (AdaptField* f = Append(ADAPT_FIELD_FLOAT)) f->fValue = fValue;
}
void AdaptMessage::AddBool(u8 bValue) {
    if (AdaptField* f = Append(ADAPT_FIELD_BOOL)) {
        // The slot may still hold an older field's value and the flag is narrower than the
        // integer, so the integer is zeroed before the flag is set.
        f->iValue = 0;
        f->bValue = bValue;
    }
}
void AdaptMessage::AddUtf8StringCopy(const char* szText) {
    // Tested before decoding, so a full message does not allocate a string that no field would
    // own, and the unchecked Append below cannot return null.
    if (m_uNumFields >= kMaxFields) return;
    char* p = Utf8Decode(szText);
    if (!p) return;
    Append(ADAPT_FIELD_OWNEDSTRING)->strOwnedValue = p;
}

void AdaptMessage::Clear() {
    // Strings the message allocated itself are freed here; an ADAPT_FIELD_STRING entry is borrowed
    // text and is left alone.
    for (u32 i = 0; i < m_uNumFields; ++i)
        if (m_aFields[i].eType == ADAPT_FIELD_OWNEDSTRING) Adapt::FreeMem(m_aFields[i].strOwnedValue);
    m_uNumFields = 0;
}

// An index past the end is a valid question: GetReturn relies on the INVALID answer to turn a
// missing reply into undefined.
AdaptFieldTypeE AdaptMessage::GetFieldType(u32 i) const {
    return i < m_uNumFields ? m_aFields[i].eType : ADAPT_FIELD_INVALID;
}

// Floats are converted, other non-integer types read as 0. The lower bound is the next float below
// -2147483648, so that value itself still converts. For example -2.7 gives -2.
s32 AdaptMessage::GetIntField(u32 i) const {
    if (i >= m_uNumFields) return 0;
    const AdaptField& f = m_aFields[i];
    if (f.eType == ADAPT_FIELD_INT) return f.iValue;
    if (f.eType != ADAPT_FIELD_FLOAT) return 0;
    // Truncation toward zero; NaN and values out of range give 0x80000000.
    if (!(f.fValue > -2147483904.0f && f.fValue < 2147483648.0f)) return s32(0x80000000u);
    return s32(f.fValue);
}

f32 AdaptMessage::GetFloatField(u32 i) const {
    if (i >= m_uNumFields) return 0.0f;
    const AdaptField& f = m_aFields[i];
    if (f.eType == ADAPT_FIELD_FLOAT) return f.fValue;
    if (f.eType == ADAPT_FIELD_INT) return f32(f.iValue);
    return 0.0f;
}

u8 AdaptMessage::GetBoolField(u32 i) const {
    return i < m_uNumFields ? m_aFields[i].bValue : 0;
}

// The caller owns the returned buffer, and null means a bad index, an unknown type or no memory.
// The longest "%f" text of an f32 is a sign, 39 digits, a point and six decimals, 47 characters,
// so buf holds it.
char* AdaptMessage::GetFieldAsString(u32 i) const {
    if (i >= m_uNumFields) return nullptr;
    const AdaptField& f = m_aFields[i];
    char buf[64];
    switch (f.eType) {
    case ADAPT_FIELD_STRING:
    case ADAPT_FIELD_OWNEDSTRING:
        return CopyText(f.strValue ? f.strValue : "");
    case ADAPT_FIELD_INT:
        std::snprintf(buf, sizeof buf, "%d", int(f.iValue));
        break;
    case ADAPT_FIELD_FLOAT:
        std::snprintf(buf, sizeof buf, "%f", double(f.fValue));
        break;
    case ADAPT_FIELD_BOOL:
        std::snprintf(buf, sizeof buf, "%s", f.bValue ? "1" : "0");
        break;
    default:
        return nullptr;
    }
    return CopyText(buf);
}

char* AdaptMessage::GetFieldAsUtf8String(u32 i) const {
    if (i >= m_uNumFields) return nullptr;
    const AdaptField& f = m_aFields[i];
    if (f.eType != ADAPT_FIELD_STRING && f.eType != ADAPT_FIELD_OWNEDSTRING) return GetFieldAsString(i);
    const char* text = f.strValue ? f.strValue : "";
    // Null from the encoder means that no byte needed encoding or that memory ran out; in both
    // cases a plain copy is tried, so the caller has one kind of buffer to free.
    if (char* p = Utf8EncodeIfNeeded(text)) return p;
    return CopyText(text);
}

// Each byte from 0x80 up grows to two, so counting them first gives the exact size. 0xE9 becomes
// 0xC3 0xA9: its top two bits go into the lead byte and its low six into the second.
char* AdaptMessage::Utf8EncodeIfNeeded(const char* szText) {
    u32 len = 0, high = 0;
    for (const u8* p = reinterpret_cast<const u8*>(szText); *p; ++p, ++len)
        high += *p >= 0x80;
    if (!high) return nullptr;
    u8* out = static_cast<u8*>(Adapt::AllocateMem(s32(len + high + 1)));
    if (!out) return nullptr;
    u8* o = out;
    for (const u8* p = reinterpret_cast<const u8*>(szText); *p; ++p) {
        if (*p >= 0x80) {
            *o++ = u8(0xC0 | (*p >> 6));
            *o++ = u8(0x80 | (*p & 0x3F));
        } else {
            *o++ = *p;
        }
    }
    *o = 0;
    return reinterpret_cast<char*>(out);
}

u8 AdaptMessage::Utf8DecodeChar(const char** p) {
    const u8* s = reinterpret_cast<const u8*>(*p);
    // A high byte that is the last one in the text is returned as it stands. Advancing by two
    // there would step over the terminator and run the callers' loops past the end.
    if (s[0] <= 0x7F || s[1] == 0) {
        *p += 1;
        return s[0];
    }
    *p += 2;
    // The cast to u8 drops the lead byte's marker bits: 0xC3 0xA9 gives 0x30E9, which is cut to
    // 0xE9.
    return u8((s[0] << 6) | (s[1] & 0x3F));
}

char* AdaptMessage::Utf8Decode(const char* szText) {
    // The first pass counts characters with the same decoder that later writes them, so the count
    // and the output cannot disagree.
    u32 n = 0;
    for (const char* p = szText; *p; ++n)
        Utf8DecodeChar(&p);
    char* out = static_cast<char*>(Adapt::AllocateMem(s32(n + 1)));
    if (!out) return nullptr;
    char* o = out;
    for (const char* p = szText; *p;)
        *o++ = char(Utf8DecodeChar(&p));
    *o = 0;
    return out;
}

// ---------------------------------------------------------------------------
// The "Msg" object

AdaptExtMessageState AdaptExtMessage::s_eState = ADAPTEXTMESSAGE_STATE_READY;
u32 AdaptExtMessage::s_uMessageID = 0;
AdaptMessage AdaptExtMessage::s_msgParams;
AdaptMessage AdaptExtMessage::s_msgReturns;

void AdaptExtMessage::Initialize() {
    SetFunction("start", CreateNewKytFunction(&sMethod_start));
    SetFunction("send", CreateNewKytFunction(&sMethod_send));
    SetFunction("end", CreateNewKytFunction(&sMethod_end));
}

KytValue* AdaptExtMessage::sMethod_start(KytValue*, int) {
    KytValue* a = GetParam(0);
    KytValue* b = GetParam(1);
    // A missing argument counts as 0. The first fills the upper half of the id and the second the
    // lower, so start(1, 2) gives 0x00010002.
    const u32 hi = a ? u32(a->toInteger()) : 0, lo = b ? u32(b->toInteger()) : 0;
    s_uMessageID = (hi << 16) | (lo & 0xFFFF);
    s_eState = ADAPTEXTMESSAGE_STATE_STARTED;
    return GetUndefinedValue();
}

KytValue* AdaptExtMessage::sMethod_send(KytValue*, int nArgs) {
    for (int i = 0; i < nArgs; ++i) {
        KytValue* v = GetParam(i);
        if (!v) break;
        if (v->isInteger()) {
            s_msgParams.AddInt(v->toInteger());
        } else if (v->isBoolean()) {
            s_msgParams.AddBool(v->toBool() ? 1 : 0);
        } else if (v->isFloat()) {
            const f32 f = v->toFloat();
            // A zero float travels as the integer 0, so the game sees an INT field for it.
            if (f == 0.0f)
                s_msgParams.AddInt(0);
            else
                s_msgParams.AddFloat(f);
        } else if (v->isString()) {
            ZoStringC s;
            v->toString(s);
            s_msgParams.AddUtf8StringCopy(s.c_str());
        }
    }
    // Without a game interface nothing is sent, but the parameters are still cleared below so that
    // the next send starts at field 0. That also frees the decoded strings, so the game cannot
    // keep pointers to them.
    if (Adapt* a = Adapt::s_pInstance; a && a->GetInterface())
        a->GetInterface()->SendMessage(s_uMessageID, s_msgParams, &s_msgReturns);
    s_msgParams.Clear();
    s_eState = ADAPTEXTMESSAGE_STATE_SENT;
    return GetUndefinedValue();
}

KytValue* AdaptExtMessage::GetReturn(u32 i) {
    switch (s_msgReturns.GetFieldType(i)) {
    case ADAPT_FIELD_INT:
        return KytValueFactory::CreateInteger(s_msgReturns.GetIntField(i));
    case ADAPT_FIELD_FLOAT:
        return KytValueFactory::CreateFloat(s_msgReturns.GetFloatField(i));
    case ADAPT_FIELD_BOOL:
        return KytValueFactory::CreateBoolean(s_msgReturns.GetBoolField(i) != 0);
    case ADAPT_FIELD_STRING:
    case ADAPT_FIELD_OWNEDSTRING: {
        char* p = s_msgReturns.GetFieldAsUtf8String(i);
        KytValue* v = KytValueFactory::CreateString(p ? p : "");
        // The text buffer is freed as soon as the value exists, so the value must not depend on
        // it.
        Adapt::FreeMem(p);
        return v;
    }
    default:
        return GetUndefinedValue();
    }
}

KytValue* AdaptExtMessage::sMethod_end(KytValue*, int nArgs) {
    KytValue* result = GetUndefinedValue();
    // One argument returns the first answer directly and its name is not used. With more, answer i
    // is stored under the name in argument i: end("a", "b") gives an object whose a is answer 0
    // and b is answer 1.
    if (nArgs == 1) {
        result = GetReturn(0);
    } else if (nArgs > 1) {
        KytObject* o = CreateNewKytObject(nArgs);
        for (int i = 0; o && i < nArgs; ++i) {
            KytValue* name = GetParam(i);
            ZoStringC s;
            if (name) name->toString(s);
            SetVariable(o, &s, GetReturn(u32(i)));
        }
        if (o) result = o;
    }
    // Done on every path, even when no object could be made, so these answers are not read again
    // by a later end.
    s_msgReturns.Clear();
    s_eState = ADAPTEXTMESSAGE_STATE_READY;
    return result;
}
