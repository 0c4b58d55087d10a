// UTF-8 operations of runtime strings. Continuation bytes are not validated,
// but no character reads past the terminating zero.
#include "Kyt/ZoString.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes the character at p; answers its byte count, 0 at the end of the text.
s32 Decode(const char* p, s32* pCode) {
    // Read through u8 because char may be signed; a lead such as 0xC3 would otherwise compare as
    // negative.
    u8 lead = u8(p[0]);
    if (lead == 0) {
        *pCode = 0;
        return 0;
    }
    if (lead < 0x80) {
        *pCode = lead;
        return 1;
    }
    s32 n;
    s32 code;
    // The top bits of the lead give the length and the remaining low bits start the code. Leads
    // that match neither pattern are taken as four bytes long.
    if ((lead & 0xE0) == 0xC0) {
        n = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3;
        code = lead & 0x0F;
    } else {
        n = 4;
        code = lead & 0x07;
    }
    s32 i = 1;
    // Each further byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC. The zero test
    // cuts a truncated character short, so the returned count covers just the bytes present and
    // the caller lands on the terminator.
    for (; i < n && p[i] != 0; ++i)
        code = (code << 6) | (u8(p[i]) & 0x3F);
    *pCode = code;
    return i;
}

// Skips up to n characters; *pnSkipped says how many there were.
const char* Skip(const char* p, s32 n, s32* pnSkipped) {
    s32 i = 0;
    s32 code;
    // A count of zero or less leaves p where it is and reports 0 skipped.
    for (; i < n; ++i) {
        s32 len = Decode(p, &code);
        if (len == 0) break;
        p += len;
    }
    *pnSkipped = i;
    return p;
}

inline s32 MapCase(s32 c, bool bUpper) {
    if (bUpper) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}

} // namespace

s32 ZoStringC::UTF8_GetCharacter(const char* p) {
    s32 code;
    Decode(p, &code);
    return code;
}

// At the end of the text this returns p itself, so a reading loop must stop on code 0 and not wait
// for the pointer to move.
const char* ZoStringC::UTF8_ReadCharacter(const char* p, s32* pCode) {
    return p + Decode(p, pCode);
}

// Writes one to four bytes and no terminator; the caller provides the room and uses the returned
// length. 0xE9 becomes C3 A9.
s32 ZoStringC::UTF8_SetCharacter(char* p, s32 c) {
    if (c < 0x80) {
        p[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = char(0xC0 | (c >> 6));
        p[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        p[0] = char(0xE0 | (c >> 12));
        p[1] = char(0x80 | ((c >> 6) & 0x3F));
        p[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    p[0] = char(0xF0 | ((c >> 18) & 0x07));
    p[1] = char(0x80 | ((c >> 12) & 0x3F));
    p[2] = char(0x80 | ((c >> 6) & 0x3F));
    p[3] = char(0x80 | (c & 0x3F));
    return 4;
}

void ZoStringC::UTF8_SetOneCharacter(s32 c) {
    ChangeBuffer(4, 0, 0, false, 0);
    // Without room for the longest encoding nothing is written.
    if (Capacity() < 4) return;
    s32 n = UTF8_SetCharacter(GetBuffer(), c);
    m_pData->m_uSize = u16(n);
    GetBuffer()[n] = 0;
}

void ZoStringC::UTF8_Initialize(s32 c) {
    char buf[4];
    // buf carries no terminator, so its length has to be passed along.
    SetBytes(buf, u32(UTF8_SetCharacter(buf, c)));
}

// Counts characters by walking the whole text, so the cost grows with its length.
s32 ZoStringC::UTF8_Size() const {
    s32 n;
    Skip(c_str(), 0x7FFFFFFF, &n);
    return n;
}

const char* ZoStringC::UTF8_GetBuffer(s32 i) const {
    if (i <= 0) return c_str();
    s32 n;
    const char* p = Skip(c_str(), i, &n);
    // An index equal to the character count gives the terminator, a larger one null: for "ab", 2
    // points at the zero and 3 is refused.
    return n == i ? p : nullptr;
}

ZoStringC ZoStringC::UTF8_Mid(s32 start) const {
    if (start <= 0) return *this;
    s32 n;
    const char* p = Skip(c_str(), start, &n);
    if (n < start) return ZoStringC();
    return Mid(s32(p - c_str()));
}

ZoStringC ZoStringC::UTF8_Mid(s32 start, s32 count) const {
    if (start < 0) {
        count = s32(std::min<s64>(s64(count) - start, 0x7FFFFFFF));
        start = 0;
    }
    if (count <= 0) return ZoStringC();
    s32 n;
    const char* pStart = Skip(c_str(), start, &n);
    if (n < start || *pStart == 0) return ZoStringC();
    const char* pEnd = Skip(pStart, count, &n);
    // Mid works in bytes, so both character positions are turned into byte distances first.
    return Mid(s32(pStart - c_str()), s32(pEnd - pStart));
}

void ZoStringC::UTF8_Append(const char* sz, s32 count) {
    if (!sz || count <= 0) return;
    s32 n;
    // count is in characters; a text that ends sooner is appended up to its end.
    const char* pEnd = Skip(sz, count, &n);
    AppendBytes(sz, u32(pEnd - sz));
}

s32 ZoStringC::UTF8_Find(const char* szText, s32 start) const {
    if (start < 0) start = 0;
    const char* p = UTF8_GetBuffer(start);
    if (!p) return -1;
    s32 pos = Find(szText, s32(p - c_str()));
    if (pos < 0) return -1;
    // Characters that begin before the match.
    s32 index = start;
    s32 code;
    // Find answers a byte offset, which is turned back into a character index by decoding from the
    // start position. With C3 A9 61 and a search for "a", the offset is 2 and the index 1.
    while (p < c_str() + pos) {
        s32 len = Decode(p, &code);
        if (len == 0) break;
        p += len;
        ++index;
    }
    return index;
}

void ZoStringC::UTF8_MapCase(bool bUpper) {
    if (Size() == 0) return;
    ChangeBuffer(Size(), 0, Size(), true, Size());
    char* p = GetBuffer();
    s32 code;
    for (s32 len; (len = Decode(p, &code)) != 0; p += len) {
        // Only ASCII letters change, so a changed character is one byte wide
        // and the text never grows.
        if (code >= 0 && code < 256) {
            s32 mapped = MapCase(code, bUpper);
            if (mapped != code) UTF8_SetCharacter(p, mapped);
        }
    }
    // The stored hash belonged to the text before mapping.
    m_pData->m_uHash = 0;
}

void ZoStringC::UTF8_MakeLower() {
    UTF8_MapCase(false);
}

void ZoStringC::UTF8_MakeUpper() {
    UTF8_MapCase(true);
}
