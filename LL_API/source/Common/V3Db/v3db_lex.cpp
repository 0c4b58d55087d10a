// Statement lexer: 8-bit text to tokens with a look-ahead of two. Every
// byte from 0x80 up is a whole token (a typed placeholder). The text may come
// from anywhere, so no scan reads past its terminating zero.
#include <array>
#include <bit>
#include <cstring>

#include "V3DbStmtInt.h"

namespace {

// Keywords are lower case only: "SELECT" is an identifier. Statements
// compile on every call, so a word is compared only with the keywords of
// its first letter.
V3DB_TOKEN_TYPE KeywordType(const char* w, u32 len) {
    auto is = [&](const char* k) { return strlen(k) == len && memcmp(w, k, len) == 0; };
    switch (w[0]) {
    case 'a':
        if (is("and")) return TOKEN_AND_OP;
        if (is("asc")) return TOKEN_ASCENDING;
        break;
    case 'b':
        if (is("by")) return TOKEN_BY;
        break;
    case 'c':
        if (is("cursor")) return TOKEN_CURSOR;
        if (is("count")) return TOKEN_COUNT;
        if (is("create")) return TOKEN_CREATE;
        break;
    case 'd':
        if (is("desc")) return TOKEN_DESCENDING;
        if (is("delete")) return TOKEN_DELETE;
        if (is("declare")) return TOKEN_DECLARE;
        break;
    case 'f':
        if (is("from")) return TOKEN_FROM;
        if (is("for")) return TOKEN_FOR;
        if (is("fetch")) return TOKEN_FETCH;
        if (is("fastcursor")) return TOKEN_FASTCURSOR;
        break;
    case 'i':
        if (is("into")) return TOKEN_INTO;
        if (is("inner")) return TOKEN_INNER;
        if (is("insert")) return TOKEN_INSERT;
        if (is("index")) return TOKEN_INDEX;
        break;
    case 'j':
        if (is("join")) return TOKEN_JOIN;
        break;
    case 'l':
        if (is("left")) return TOKEN_LEFT;
        break;
    case 'm':
        if (is("min")) return TOKEN_MIN;
        if (is("max")) return TOKEN_MAX;
        break;
    case 'o':
        if (is("on")) return TOKEN_ON;
        if (is("or")) return TOKEN_OR_OP;
        if (is("order")) return TOKEN_ORDER;
        if (is("outer")) return TOKEN_OUTER;
        break;
    case 's':
        if (is("select")) return TOKEN_SELECT;
        if (is("set")) return TOKEN_SET;
        if (is("sum")) return TOKEN_SUM;
        break;
    case 'u':
        if (is("update")) return TOKEN_UPDATE;
        if (is("use")) return TOKEN_USES;
        if (is("unique")) return TOKEN_UNIQUE;
        break;
    case 'w':
        if (is("where")) return TOKEN_WHERE;
        break;
    default:
        break;
    }
    return TOKEN_IDENTIFIER;
}

// Character classes by table: the scans run once per character of every
// statement.
enum : u8 { CHAR_SPACE = 1, CHAR_LETTER = 2, CHAR_DIGIT = 4 };

constexpr std::array<u8, 256> MakeCharClasses() {
    std::array<u8, 256> t{};
    for (u32 c = 'A'; c <= 'Z'; ++c)
        t[c] = t[c + 'a' - 'A'] = CHAR_LETTER;
    t['_'] = CHAR_LETTER;
    for (u32 c = '0'; c <= '9'; ++c)
        t[c] = CHAR_DIGIT;
    for (u8 c : {' ', '\t', '\n', '\f', '\r'})
        t[c] = CHAR_SPACE;
    return t;
}
constexpr std::array<u8, 256> kCharClasses = MakeCharClasses();

bool IsLetter(u8 c) {
    return kCharClasses[c] & CHAR_LETTER;
}
bool IsDigit(u8 c) {
    return kCharClasses[c] & CHAR_DIGIT;
}
bool IsSpace(u8 c) {
    return kCharClasses[c] & CHAR_SPACE;
}
bool IsWordChar(u8 c) {
    return kCharClasses[c] & (CHAR_LETTER | CHAR_DIGIT);
}
s32 HexValue(u8 c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Token data is stored as one 8-byte word: the compiler reads it back at
// once, and a read over several narrower fresh writes stalls.
static_assert(sizeof(V3DB_TokenData_t) == sizeof(u64) && sizeof(char*) == sizeof(u64));

// A 32-bit member (size, integer or float bits) with the rest zero.
template <class T> V3DB_TokenData_t TokenData(T value) {
    static_assert(sizeof(T) == 4);
    u32 bits;
    memcpy(&bits, &value, 4);
    const u64 word = std::endian::native == std::endian::little ? u64(bits) : u64(bits) << 32;
    V3DB_TokenData_t d;
    memcpy(&d, &word, sizeof(d));
    return d;
}
V3DB_TokenData_t TokenText(char* p) {
    V3DB_TokenData_t d;
    d.stringData = p;
    return d;
}

// A compact byte may name a type that carries data (a number, a code, a
// literal): it carries none, which the compiler refuses.
void NextSlot(V3DB_Lexer_t* pLexer, V3DB_TOKEN_TYPE type, const char* pSource,
              V3DB_TokenData_t data = TokenText(nullptr)) {
    V3DB_Token_t* t = &pLexer->TokenList[pLexer->nTokens++];
    t->Type = type;
    t->Data = data;
    t->pSource = pSource;
    t->Pad = 0;
}

// The end token, where no token follows.
void EndToken(V3DB_Token_t* t, const char* p) {
    t->Type = TOKEN_EOF;
    t->Data = TokenData(s32(0));
    t->pSource = p;
}

// Longest match first; 0 when the byte starts no operator.
u32 Operator(const char* p, V3DB_TOKEN_TYPE* pType) {
    const char c = p[0], n = p[1];
    switch (c) {
    case '>':
        *pType = n == '=' ? TOKEN_GE_OP : TOKEN_GT;
        return n == '=' ? 2 : 1;
    case '<':
        *pType = n == '=' ? TOKEN_LE_OP : TOKEN_LT;
        return n == '=' ? 2 : 1;
    case '&':
        *pType = n == '&' ? TOKEN_AND_OP : TOKEN_BITWISE_AND;
        return n == '&' ? 2 : 1;
    case '|':
        *pType = n == '|' ? TOKEN_OR_OP : TOKEN_BITWISE_OR;
        return n == '|' ? 2 : 1;
    case '=':
        *pType = TOKEN_EQ_OP;
        return n == '=' ? 2 : 1;
    case '!':
        *pType = n == '=' ? TOKEN_NE_OP : TOKEN_BOOLEAN_NOT;
        return n == '=' ? 2 : 1;
    case '%':
        *pType = TOKEN_MOD;
        return 1;
    case '*':
        *pType = TOKEN_MUL;
        return 1;
    case '^':
        *pType = TOKEN_XOR;
        return 1;
    case '(':
        *pType = TOKEN_LPAREN;
        return 1;
    case ')':
        *pType = TOKEN_RPAREN;
        return 1;
    case '.':
        *pType = TOKEN_FIELD;
        return 1;
    case '+':
        *pType = TOKEN_ADD;
        return 1;
    case '-':
        *pType = TOKEN_SUB;
        return 1;
    case '~':
        *pType = TOKEN_BITWISE_NOT;
        return 1;
    default:
        return 0;
    }
}

// One token at text into the next free slot; answers the text after it.
const char* ScanToken(V3DB_Lexer_t* pLexer, const char* p) {
    const u8 c = u8(*p);
    if (IsLetter(c)) return V3DB_Lexer_Identifier(pLexer, p);
    if (c >= 0x80) {
        NextSlot(pLexer, V3DB_TOKEN_TYPE(c - 0x80u), p);
        return p + 1;
    }
    if (IsDigit(c) || (c == '-' && IsDigit(u8(p[1])))) return V3DB_Lexer_Number(pLexer, p);
    if (c == '\'') {
        // A four-character code and its closing quote; the text must not end inside.
        for (u32 i = 1; i <= 5; ++i) {
            if (p[i] == 0) {
                NextSlot(pLexer, TOKEN_ERROR, p);
                return p + i;
            }
        }
        NextSlot(pLexer, p[5] == '\'' ? TOKEN_STRING_IDENTIFIER : TOKEN_ERROR, p + 1, TokenData(4u));
        return p + 6;
    }
    if (c == '[') return V3DB_Lexer_StringLiteral(pLexer, p);
    V3DB_TOKEN_TYPE type;
    if (const u32 len = Operator(p, &type)) {
        NextSlot(pLexer, type, p);
        return p + len;
    }
    NextSlot(pLexer, TOKEN_ERROR, p);
    return p + 1;
}

} // namespace

void V3DB_Lexer_Start(V3DB_Lexer_t* pLexer, const char* text) {
    pLexer->nTokens = 0;
    pLexer->pSourceText = text;
    pLexer->nStrOffset = 0;
    V3DB_Lexer_GetTokens(pLexer, 0);
}

void V3DB_Lexer_GetTokens(V3DB_Lexer_t* pLexer, u32 nTokens) {
    const char* p = pLexer->pSourceText;
    EndToken(&pLexer->TokenList[1], p);
    pLexer->nTokens = nTokens;
    while (pLexer->nTokens < 2) {
        while (IsSpace(u8(*p)))
            ++p;
        if (*p == 0) break;
        p = ScanToken(pLexer, p);
    }
    if (pLexer->nTokens == 0) EndToken(&pLexer->TokenList[0], p);
    pLexer->pSourceText = p;
}

const char* V3DB_Lexer_Identifier(V3DB_Lexer_t* pLexer, const char* text) {
    const char* p = text;
    while (IsWordChar(u8(*p)))
        ++p;
    const u32 len = u32(p - text);
    const V3DB_TOKEN_TYPE type = KeywordType(text, len);
    NextSlot(pLexer, type, text, TokenData(type == TOKEN_IDENTIFIER ? len : 0u));
    return p;
}

const char* V3DB_Lexer_Number(V3DB_Lexer_t* pLexer, const char* text) {
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        u32 value = 0;
        for (s32 d; (d = HexValue(u8(*p))) >= 0; ++p)
            value = value * 16 + u32(d);
        NextSlot(pLexer, TOKEN_INTCONSTANT, text, TokenData(s32(value)));
        return p;
    }
    const bool bNegative = *p == '-';
    if (bNegative) ++p;
    u32 value = 0; // wraps as a 32-bit integer
    for (; IsDigit(u8(*p)); ++p)
        value = value * 10 + u32(*p - '0');
    if (*p != '.') {
        NextSlot(pLexer, TOKEN_INTCONSTANT, text, TokenData(s32(bNegative ? 0u - value : value)));
        return p;
    }
    ++p;
    // The divisor is a double, so long fractions stay exact to the float's
    // precision and never divide by zero.
    f64 sum = f64(s32(value));
    f64 divisor = 1.0;
    for (; IsDigit(u8(*p)); ++p) {
        divisor *= 10.0;
        sum += f64(*p - '0') / divisor;
    }
    if (*p == 'f') ++p;
    NextSlot(pLexer, TOKEN_FLOATCONSTANT, text, TokenData(f32(bNegative ? -sum : sum)));
    return p;
}

const char* V3DB_Lexer_StringLiteral(V3DB_Lexer_t* pLexer, const char* text) {
    const char* p = text + 1;
    const s32 start = pLexer->nStrOffset;
    s32 out = start;
    bool bFits = true;
    auto copy = [&](char c) {
        if (out < s32(V3DB_LEXER_STRINGS))
            pLexer->strings[out++] = c;
        else
            bFits = false;
    };
    // A backslash takes the byte after it along, and the byte after those
    // two is copied and tested like any other.
    for (;;) {
        char c = *p;
        if (c == 0) break;
        if (c == '\\') {
            copy(c);
            c = *++p;
            if (c == 0) break;
            copy(c);
            c = *++p;
            if (c == 0) break;
        }
        copy(c);
        ++p;
        if (c == ']') {
            if (!bFits) {
                // Too long for the literal area: the statement cannot be run.
                NextSlot(pLexer, TOKEN_ERROR, text);
                return p;
            }
            pLexer->strings[out - 1] = 0;
            while (out % 4 != 0)
                pLexer->strings[out++] = 0;
            pLexer->nStrOffset = out;
            NextSlot(pLexer, TOKEN_STRING_LITERAL, text, TokenText(pLexer->strings + start));
            return p;
        }
    }
    // No closing bracket: the text ends here.
    NextSlot(pLexer, TOKEN_ERROR, text);
    return p;
}
