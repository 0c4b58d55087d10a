// Small services: hashing, dates, characters and numbers, chunk walking.
#include "Date.h"
#include "Hash.h"
#include "IFF.h"
#include "LLC.h"
#include "System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct HashCase {
    const char* text;
    u32 radix;
    u32 hash;
};

// Each step multiplies the running hash by the radix and adds the upper-cased byte. "abc" with
// radix 10 goes 65, then 65 * 10 + 66 = 716, then 716 * 10 + 67 = 7227.
TEST(HashString, IsTheCaseFoldedPolynomialOfTheText) {
    const HashCase cases[] = {
        {"ab", 31, 65 * 31 + 66},
        {"AB", 31, 65 * 31 + 66},
        {"", 31, 0},
        {"abc", 10, 65 * 100 + 66 * 10 + 67},
        {"\xE9", 31, 0xE9}, // above 127: no case, and not sign-extended
        {"Track01.dat", 31, 0xC4043AF5},
        {"ZZZZZZZZ", 127, 0xF672B400}, // wraps modulo 2^32
    };
    for (const HashCase& c : cases) {
        EXPECT_EQ(HashString(c.text, c.radix), c.hash) << c.text << " radix " << c.radix;
    }
}

// 1900 and 2100 divide by 100 but not by 400, so they are common years, while 2000 and 2400 divide
// by 400 and are leap years.
TEST(Date, LeapYearsAndMonthLengths) {
    const struct {
        u32 year;
        bool leap;
    } years[] = {{1900, false}, {2000, true}, {2004, true}, {2007, false}, {2100, false}, {2400, true}};
    for (auto& y : years) {
        EXPECT_EQ(DateIsYearLeap(y.year), y.leap) << y.year;
        EXPECT_EQ(DateGetNumDaysInYear(y.year), y.leap ? 366u : 365u) << y.year;
    }

    // February is tried in a common year, a leap year and a century year. Months 0 and 13 lie
    // outside the calendar and are expected to give 31 days.
    const struct {
        u32 month, year, days;
    } months[] = {{1, 2007, 31}, {2, 2007, 28},  {2, 2008, 29},  {2, 1900, 28},  {4, 2008, 30},
                  {9, 2008, 30}, {11, 2008, 30}, {12, 2008, 31}, {13, 2008, 31}, {0, 2008, 31}};
    for (auto& m : months) {
        EXPECT_EQ(DateGetNumDaysInMonth(m.month, m.year), m.days) << m.month << "/" << m.year;
    }
}

TEST(CharClasses, FollowAsciiAndLeaveTheHighHalfAlone) {
    const struct {
        s32 c;
        u8 bits;
    } cases[] = {
        {'A', LLC::CT_UPPER | LLC::CT_HEX},
        {'F', LLC::CT_UPPER | LLC::CT_HEX},
        {'G', LLC::CT_UPPER},
        {'f', LLC::CT_LOWER | LLC::CT_HEX},
        {'z', LLC::CT_LOWER},
        {'7', LLC::CT_DIGIT},
        {' ', LLC::CT_SPACE | LLC::CT_BLANK},
        {'\t', LLC::CT_SPACE | LLC::CT_CONTROL},
        {'\r', LLC::CT_SPACE | LLC::CT_CONTROL},
        {0, LLC::CT_CONTROL},
        {0x7F, LLC::CT_CONTROL},
        {'@', LLC::CT_PUNCT},
        {'[', LLC::CT_PUNCT},
        {'`', LLC::CT_PUNCT},
        {'~', LLC::CT_PUNCT},
        {0x80, 0},
        {0xFF, 0},
    };
    for (auto& c : cases) {
        // The table is shifted by one so that end of file, -1, can be looked up like a character:
        // it lands on entry 0, and 'A' (65) on entry 66.
        EXPECT_EQ(LLC::_ctype_[c.c + 1], c.bits) << "character " << c.c;
    }
    EXPECT_EQ(LLC::_ctype_[0], 0) << "end of file";
}

// '@', '[', '`' and '{' sit right beside the letter ranges in ASCII, so a range check that is off
// by one shows up here. End of file (-1) and bytes above 127 must come back unchanged.
TEST(CaseConversion, ChangesOnlyLetters) {
    const struct {
        s32 c, upper, lower;
    } cases[] = {{'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {'@', '@', '@'},    {'[', '[', '['}, {'`', '`', '`'},
                 {'{', '{', '{'}, {'5', '5', '5'}, {0xE9, 0xE9, 0xE9}, {-1, -1, -1}};
    for (auto& c : cases) {
        EXPECT_EQ(LLC::toupper(c.c), c.upper) << c.c;
        EXPECT_EQ(LLC::tolower(c.c), c.lower) << c.c;
    }
}

// The count includes the terminator: with n = 3, "hello" leaves room for two characters and gives
// "he", and n = 1 gives an empty string.
TEST(Strnzcpy, CopiesAtMostNMinusOneAndTerminates) {
    const struct {
        const char* src;
        u32 n;
        const char* result;
    } cases[] = {
        {"hello", 3, "he"}, {"hello", 1, ""}, {"hello", 6, "hello"}, {"hello", 100, "hello"}, {"", 4, ""}};
    for (auto& c : cases) {
        char dst[8];
        // The fill makes stray writes visible. With n = 100 the count is far larger than dst, so
        // the copy has to stop at the source's terminator and must not pad the rest as strncpy
        // does.
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(LLC::strnzcpy(dst, c.src, c.n), dst);
        EXPECT_STREQ(dst, c.result) << c.src << " n " << c.n;
        EXPECT_EQ(dst[std::strlen(c.result) + 1], 'x') << "nothing written past the terminator";
    }

    char untouched[4] = {'a', 'b', 'c', '\0'};
    LLC::strnzcpy(untouched, "zz", 0);
    EXPECT_STREQ(untouched, "abc") << "n = 0 writes nothing";
    // With n = 2 a real copy would cut the text to "a", so the full "abc" shows that equal
    // pointers are left alone.
    LLC::strnzcpy(untouched, untouched, 2);
    EXPECT_STREQ(untouched, "abc") << "copying onto itself does nothing";
}

// A digit must follow the single optional sign directly, so "--5" and "- 5" both give 0. Parsing
// stops at the first other character, which is why "  -42x" gives -42.
TEST(Atoi, SkipsSpaceTakesOneSignThenDigits) {
    const struct {
        const char* text;
        s32 value;
    } cases[] = {{"  -42x", -42}, {"+7", 7},  {"\t\n13", 13}, {"", 0},
                 {"abc", 0},      {"--5", 0}, {"- 5", 0},     {"0012", 12}};
    for (auto& c : cases) {
        EXPECT_EQ(LLC::atoi(c.text), c.value) << '"' << c.text << '"';
    }
}

// An exponent mark with no digits after it counts as no exponent, so "1.5e" and "1.5e-" both stay
// 1.5. "1e-50" is below the smallest float and becomes 0.
TEST(Atoff, ParsesInSinglePrecision) {
    const struct {
        const char* text;
        f32 value;
    } cases[] = {
        {"1.5e2", 150.0f},
        {"2e-1", 0.2f},
        {".25", 0.25f},
        {"-3.25", -3.25f},
        {"  +4", 4.0f},
        {"12abc", 12.0f},
        {"", 0.0f},
        {"x1", 0.0f},
        {"1.5E+2", 150.0f},
        {"1.5e", 1.5f},
        {"1.5e-", 1.5f},
        {"7.", 7.0f},
        {"1e-50", 0.0f},
        {"-0.5e1", -5.0f},
        {"0.123456789012345678901", 0.12345679f}, // digits past the 17th are skipped
    };
    for (auto& c : cases) {
        EXPECT_FLOAT_EQ(LLC::atoff(c.text), c.value) << '"' << c.text << '"';
        // atof must return the single-precision result widened to double: "2e-1" gives f64(0.2f),
        // which is measurably different from the double 0.2.
        EXPECT_DOUBLE_EQ(LLC::atof(c.text), f64(LLC::atoff(c.text))) << '"' << c.text << '"';
    }
    EXPECT_TRUE(std::isinf(LLC::atoff("1e40")));
    // 4000000000 does not fit in a signed 32-bit integer, and scaling by ten that many times would
    // take very long, so the exponent has to be bounded while it is parsed.
    EXPECT_TRUE(std::isinf(LLC::atoff("1e4000000000"))) << "a huge exponent neither overflows nor spins";
}

TEST(Atoff, StopsAtTheTerminatorAfterAnExponentMark) {
    // Exactly sized buffers, so reading one byte past the end is caught.
    for (const char* text : {"1.5e", "2E", "e"}) {
        std::vector<char> exact(text, text + std::strlen(text) + 1);
        // A lone "e" has no mantissa and gives 0; the other two texts keep the mantissa before the
        // mark, 1.5 and 2.
        f32 expected = text[0] == 'e' ? 0.0f : (text[0] == '1' ? 1.5f : 2.0f);
        EXPECT_FLOAT_EQ(LLC::atoff(exact.data()), expected) << text;
    }
}

// Chunk runs for IffGetChunk, written big-endian as the game's files hold them.
class ChunkWriter {
  public:
    // The length counts the 8-byte header as well, so Chunk(id, 8) is a bare header and Chunk(id,
    // 12) adds four body bytes. Returning the writer lets calls be chained.
    ChunkWriter& Chunk(u32 id, u32 length, u32 bodyFill = 0) {
        Put(id);
        Put(length);
        for (u32 i = 8; i < length; i++) {
            bytes.push_back(u8(bodyFill));
        }
        return *this;
    }
    // A header whose length field does not match what follows.
    ChunkWriter& Header(u32 id, u32 length) {
        Put(id);
        Put(length);
        return *this;
    }
    ChunkWriter& Raw(std::vector<u8> raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    std::vector<u8> bytes;

  private:
    void Put(u32 v) {
        // Shifting by 24, 16, 8 and 0 puts the high byte first whatever the host's byte order: a
        // length of 12 becomes 00 00 00 0C.
        for (s32 shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(u8(v >> shift));
        }
    }
};

const u32 kWant = FourCC('D', 'A', 'T', 'A');
const u32 kOther = FourCC('I', 'N', 'F', 'O');
const u32 kEnd = FourCC('E', 'N', 'D', ' ');

struct IffCase {
    const char* name;
    std::vector<u8> data;
    // Counts from 0 among the chunks with the wanted id; chunks with other ids are passed over
    // without being counted.
    u32 index;
    s32 expectedOffset; // -1: null
    bool corrupt;
};

TEST(IffGetChunk, FindsTheIndexedChunkWithinTheData) {
    // In the first two cases a 12-byte chunk comes first, so the wanted ones start at 12 and 12 +
    // 8 = 20. The length 0xFFFFFFF8 at offset 8 adds up to exactly 2^32, so a 32-bit end offset
    // would wrap to 0 and seem to be in range.
    const IffCase cases[] = {
        {"first", ChunkWriter().Chunk(kOther, 12).Chunk(kWant, 8).Chunk(kWant, 16).bytes, 0, 12, false},
        {"second", ChunkWriter().Chunk(kOther, 12).Chunk(kWant, 8).Chunk(kWant, 16).bytes, 1, 20, false},
        {"end id first", ChunkWriter().Chunk(kWant, 8).Chunk(kEnd, 8).Chunk(kWant, 8).bytes, 1, -1, false},
        {"end id with no length", ChunkWriter().Chunk(kWant, 8).Header(kEnd, 0).bytes, 1, -1, false},
        {"data ends", ChunkWriter().Chunk(kWant, 8).Chunk(kOther, 8).bytes, 1, -1, false},
        {"no data", {}, 0, -1, false},
        {"zero length", ChunkWriter().Chunk(kOther, 8).Header(kOther, 0).Chunk(kWant, 8).bytes, 0, -1, true},
        {"length inside header", ChunkWriter().Header(kOther, 7).Chunk(kWant, 8).bytes, 0, -1, true},
        {"length past the data", ChunkWriter().Header(kWant, 64).bytes, 0, -1, true},
        {"length past the data after", ChunkWriter().Chunk(kWant, 8).Header(kOther, 0xFFFFFFF8).bytes, 1, -1,
         true},
        {"truncated header", ChunkWriter().Chunk(kOther, 8).Raw({'D', 'A', 'T'}).bytes, 0, -1, true},
    };
    for (const IffCase& c : cases) {
        // An exact copy on the heap, so a read past its end is caught.
        std::vector<u8> exact(c.data);
        // The last error outlives a call, so it is cleared here to keep one case's failure from
        // being read as the next one's.
        SysSetLastErrorFunc(0);
        const IffChunk_t* chunk = IffGetChunk(exact.data(), u32(exact.size()), kWant, kEnd, c.index);
        if (c.expectedOffset < 0) {
            EXPECT_EQ(chunk, nullptr) << c.name;
        } else {
            ASSERT_NE(chunk, nullptr) << c.name;
            EXPECT_EQ(reinterpret_cast<const u8*>(chunk) - exact.data(), c.expectedOffset) << c.name;
            EXPECT_EQ(IffChunkID(chunk), kWant);
        }
        // A null result has two meanings, told apart by the error: running out of chunks or
        // meeting the end id leaves 0, while a malformed chunk sets IFF_ERR_BADCHUNK.
        EXPECT_EQ(SysGetLastError(), c.corrupt ? IFF_ERR_BADCHUNK : 0u) << c.name;
    }
}

} // namespace
