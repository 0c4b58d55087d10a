// Statement lexer: token streams, numbers, literals, and texts that end
// where a token still wants bytes. Every text is lexed from a heap block of
// exactly its size, so a read past its terminating zero is caught.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "V3DbStmtInt.h"

namespace {

struct Lexed {
    std::vector<V3DB_Token_t> tokens; // up to and including TOKEN_EOF
    V3DB_Lexer_t lexer;
    std::unique_ptr<char[]> text; // tokens point into it
};

// Steps through the text as the compiler does: slot 1 moves into slot 0.
void LexAll(const std::string& text, Lexed* out) {
    out->text.reset(new char[text.size() + 1]);
    memcpy(out->text.get(), text.c_str(), text.size() + 1);
    V3DB_Lexer_t& lx = out->lexer;
    V3DB_Lexer_Start(&lx, out->text.get());
    for (int guard = 0; guard < 200; ++guard) {
        out->tokens.push_back(lx.TokenList[0]);
        if (lx.TokenList[0].Type == TOKEN_EOF) return;
        lx.TokenList[0] = lx.TokenList[1];
        V3DB_Lexer_GetTokens(&lx, 1);
    }
    FAIL() << "no end of text";
}

std::vector<u32> Types(const std::string& text) {
    Lexed l;
    LexAll(text, &l);
    std::vector<u32> types;
    for (const V3DB_Token_t& t : l.tokens)
        types.push_back(t.Type);
    return types;
}

TEST(StatementLexer, TokenStreams) {
    struct Case {
        const char* text;
        std::vector<u32> types;
    } cases[] = {
        {"select 'IASP' into \x80 from 'SIAC'\n",
         {TOKEN_SELECT, TOKEN_STRING_IDENTIFIER, TOKEN_INTO, TOKEN_INT8_PARAM, TOKEN_FROM,
          TOKEN_STRING_IDENTIFIER, TOKEN_EOF}},
        {"a>=b", {TOKEN_IDENTIFIER, TOKEN_GE_OP, TOKEN_IDENTIFIER, TOKEN_EOF}},
        {"a > = b", {TOKEN_IDENTIFIER, TOKEN_GT, TOKEN_EQ_OP, TOKEN_IDENTIFIER, TOKEN_EOF}},
        {"-5", {TOKEN_INTCONSTANT, TOKEN_EOF}},
        {"- 5", {TOKEN_SUB, TOKEN_INTCONSTANT, TOKEN_EOF}},
        {"2f", {TOKEN_INTCONSTANT, TOKEN_IDENTIFIER, TOKEN_EOF}},
        {"and && or ||", {TOKEN_AND_OP, TOKEN_AND_OP, TOKEN_OR_OP, TOKEN_OR_OP, TOKEN_EOF}},
        {"SELECT Select AND", {TOKEN_IDENTIFIER, TOKEN_IDENTIFIER, TOKEN_IDENTIFIER, TOKEN_EOF}},
        {"selects count_", {TOKEN_IDENTIFIER, TOKEN_IDENTIFIER, TOKEN_EOF}},
        {"'AAAA','BBBB'", {TOKEN_STRING_IDENTIFIER, TOKEN_ERROR, TOKEN_STRING_IDENTIFIER, TOKEN_EOF}},
        {"<= < == = != ! & | % * ^ ( ) . + ~ /",
         {TOKEN_LE_OP, TOKEN_LT, TOKEN_EQ_OP, TOKEN_EQ_OP, TOKEN_NE_OP, TOKEN_BOOLEAN_NOT, TOKEN_BITWISE_AND,
          TOKEN_BITWISE_OR, TOKEN_MOD, TOKEN_MUL, TOKEN_XOR, TOKEN_LPAREN, TOKEN_RPAREN, TOKEN_FIELD,
          TOKEN_ADD, TOKEN_BITWISE_NOT, TOKEN_ERROR, TOKEN_EOF}},
        // Every byte from 0x80 up is a token of its own, known type or not.
        {"\x8a\xc2\xff", {TOKEN_CURSOR_PARAM, TOKEN_DIV, 0x7F, TOKEN_EOF}},
        {" \t\r\f\n", {TOKEN_EOF}},
        {"", {TOKEN_EOF}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Types(c.text), c.types) << c.text;
}

TEST(StatementLexer, FourCharacterCodePointsAtItsCharacters) {
    Lexed l;
    LexAll("'KCRT'.'DANE'", &l);
    ASSERT_EQ(l.tokens.size(), 4u);
    EXPECT_EQ(l.tokens[0].Data.nStringSize, 4u);
    EXPECT_EQ(std::string(l.tokens[0].pSource, 4), "KCRT");
    EXPECT_EQ(l.tokens[1].Type, TOKEN_FIELD);
    EXPECT_EQ(std::string(l.tokens[2].pSource, 4), "DANE");
}

TEST(StatementLexer, IntegerValues) {
    struct Case {
        const char* text;
        s32 value;
    } cases[] = {
        {"-5", -5},        {"0x1F", 31},       {"0XfF", 255},
        {"0x", 0},         {"0xFFFFFFFF", -1}, {"2147483647", 2147483647},
        {"4294967297", 1}, // wraps in 32 bits
    };
    for (const Case& c : cases) {
        Lexed l;
        LexAll(c.text, &l);
        ASSERT_EQ(l.tokens[0].Type, TOKEN_INTCONSTANT) << c.text;
        EXPECT_EQ(l.tokens[0].Data.intData, c.value) << c.text;
    }
}

// Fractions of any length: a 32-bit divisor went wrong past 9 digits and
// divided by zero past 32.
TEST(StatementLexer, FloatValues) {
    struct Case {
        const char* text;
        f32 value;
        size_t tokens;
    } cases[] = {
        {"3.25f", 3.25f, 2},
        {"7.", 7.0f, 2},
        {"-0.5", -0.5f, 2},
        {"0.1234567891", 0.1234567891f, 2},
        {"2.000000000000000000000000000000000000000075", 2.0f, 2},
        {"0.99999999999999999999999999999999999999999", 1.0f, 2},
        {"1.5f x", 1.5f, 3},
    };
    for (const Case& c : cases) {
        Lexed l;
        LexAll(c.text, &l);
        ASSERT_EQ(l.tokens[0].Type, TOKEN_FLOATCONSTANT) << c.text;
        EXPECT_FLOAT_EQ(l.tokens[0].Data.floatData, c.value) << c.text;
        EXPECT_FALSE(std::isnan(l.tokens[0].Data.floatData));
        EXPECT_EQ(l.tokens.size(), c.tokens) << c.text;
    }
    // Four hundred fraction digits outgrow any divisor; the value stays sane.
    Lexed l;
    LexAll("4." + std::string(400, '9'), &l);
    EXPECT_FLOAT_EQ(l.tokens[0].Data.floatData, 5.0f);
}

TEST(StatementLexer, LiteralsFillTheAreaOnWordBoundaries) {
    Lexed l;
    LexAll("[ab] [xyz] [a\\]b]", &l);
    ASSERT_EQ(l.tokens.size(), 4u);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(l.tokens[i].Type, TOKEN_STRING_LITERAL);
    EXPECT_EQ(l.tokens[0].Data.stringData, l.lexer.strings + 0);
    EXPECT_STREQ(l.tokens[0].Data.stringData, "ab");
    EXPECT_EQ(l.tokens[1].Data.stringData, l.lexer.strings + 4);
    EXPECT_STREQ(l.tokens[1].Data.stringData, "xyz");
    EXPECT_STREQ(l.tokens[2].Data.stringData, "a\\]b"); // the backslash stays
    EXPECT_EQ(l.lexer.nStrOffset, 16);
}

// Texts that end inside a token, and literals that outgrow the 100-byte area:
// an error token, the end of the text, and nothing read past it.
TEST(StatementLexer, TruncatedAndOverlongTokensAreErrors) {
    const std::string fits(99, 'x'); // 99 bytes and the terminator: the whole area
    struct Case {
        std::string text;
        std::vector<u32> types;
    } cases[] = {
        {"'", {TOKEN_ERROR, TOKEN_EOF}},
        {"'ABCD", {TOKEN_ERROR, TOKEN_EOF}},
        {"'ABCDE", {TOKEN_ERROR, TOKEN_EOF}}, // no closing quote
        {"[abc", {TOKEN_ERROR, TOKEN_EOF}},
        {"[abc\\", {TOKEN_ERROR, TOKEN_EOF}},
        {"[abc\\]", {TOKEN_ERROR, TOKEN_EOF}},
        {"[" + fits + "]", {TOKEN_STRING_LITERAL, TOKEN_EOF}},
        {"[" + fits + "x] 1", {TOKEN_ERROR, TOKEN_INTCONSTANT, TOKEN_EOF}},
        {"[" + std::string(60, 'a') + "] [" + std::string(40, 'b') + "]",
         {TOKEN_STRING_LITERAL, TOKEN_ERROR, TOKEN_EOF}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Types(c.text), c.types) << c.text;
}

} // namespace
