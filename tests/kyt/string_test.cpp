// Runtime strings: hash, copy-on-write editing, UTF-8 and the string pool.
#include <cstring>
#include <functional>
#include <memory>

#include "support.h"

#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"

using namespace kyttest;

namespace {

TEST(ZoStringHash, MatchesTheMemberHashConstants) {
    // The hash folds ASCII case, so "prototype" and "PrOtOtYpE" both have to give 1689. The
    // expected values are fixed constants because other code may hold the same 16-bit numbers, so
    // a change to the hash function must fail here.
    struct Case {
        const char* szText;
        u16 uHash;
    } cases[] = {
        {"prototype", 1689},  {"PrOtOtYpE", 1689}, {"__proto__", 27581},
        {"__PROTO__", 27581}, {"", 0x9DC5}, // low half of the offset basis
        {"dkis", 17767},                    // comes out 0, which means "not computed"
        {"\xC3", 20338},                    // the byte counts as 0xFFFFFFC3
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoStringC::CalculateHashValue(c.szText), c.uHash) << c.szText;
}

class ZoStringTest : public PoolTest {};

// Copying a string shares its buffer, which the equal c_str() pointers show. An append must
// therefore give the edited string a buffer of its own first, or "def" would appear in a as well.
TEST_F(ZoStringTest, AppendToSharedBufferLeavesTheOtherHolderUnchanged) {
    ZoStringC a("abc");
    ZoStringC b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    b += "def";
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "abcdef");
    ZoStringC c(a);
    // The length limits how much of the source is taken: 2 of "xyz" adds "xy". This overload has
    // to split the shared buffer just as += does.
    c.Append("xyz", 2);
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(c.c_str(), "abcxy");
}

// The source text lies inside the buffer that is being extended. If growing released or overwrote
// the old buffer before the copy, the appended part would be lost.
TEST_F(ZoStringTest, AppendingItselfKeepsItsText) {
    ZoStringC a("abc");
    a += a;
    EXPECT_STREQ(a.c_str(), "abcabc");
    // Here the source starts in the middle of the string's own text: offset 1, length 2 of
    // "abcabc" is "bc", which gives "abcabcbc".
    a.Append(a.c_str() + 1, 2);
    EXPECT_STREQ(a.c_str(), "abcabcbc");
}

TEST_F(ZoStringTest, EditingAnswersTheStatedTexts) {
    // Each row builds and edits its string inside run, so rows share no state and can be added or
    // reordered freely. The what text names the row when a comparison fails.
    struct Case {
        const char* what;
        std::function<ZoStringC()> run;
        const char* szExpected;
    } cases[] = {
        {"Left(0)", [] { return ZoStringC("abc").Left(0); }, ""},
        {"Left(2)", [] { return ZoStringC("abc").Left(2); }, "ab"},
        {"Mid(5)", [] { return ZoStringC("abc").Mid(5); }, ""},
        {"Mid(1)", [] { return ZoStringC("abc").Mid(1); }, "bc"},
        {"Mid(1,5)", [] { return ZoStringC("abcd").Mid(1, 5); }, "bcd"},
        {"Mid(1,0)", [] { return ZoStringC("abcd").Mid(1, 0); }, ""},
        {"Delete(-2,3)",
         [] {
             // A negative start is moved to 0 while the count stays 3, so "abc" goes and "def"
             // remains. Shortening the count by the 2 clipped positions would leave "bcdef"
             // instead.
             ZoStringC s("abcdef");
             s.Delete(-2, 3);
             return s;
         },
         "def"},
        {"Delete(4,9)",
         [] {
             // From position 4 just 2 characters remain, so the count of 9 is cut to 2.
             ZoStringC s("abcdef");
             s.Delete(4, 9);
             return s;
         },
         "abcd"},
        {"Delete(1,0)",
         [] {
             ZoStringC s("abcdef");
             s.Delete(1, 0);
             return s;
         },
         "abcdef"},
        {"TrimRight",
         [] {
             // The argument is a set of characters, not a suffix: blank, tab and blank are taken
             // off the end in whatever order they come, until the 'e' stops it.
             ZoStringC s("name \t ");
             s.TrimRight(" \t");
             return s;
         },
         "name"},
        {"EndWithRemove",
         [] {
             ZoStringC s("movie.kyt");
             s.EndWithRemove(".kyt");
             return s;
         },
         "movie"},
        {"MakeLower",
         [] {
             // The two bytes after "AbC" are one accented capital in UTF-8. Lowering leaves bytes
             // above 0x7F as they are, so the character survives intact.
             ZoStringC s("AbC\xC3\x89");
             s.MakeLower();
             return s;
         },
         "abc\xC3\x89"},
        {"Reserve cuts",
         [] {
             // Reserve with less room than the text needs shortens it: 3 of the 6 characters stay.
             ZoStringC s("abcdef");
             s.Reserve(3);
             return s;
         },
         "abc"},
        {"repeat", [] { return ZoStringC(u32('z'), 3); }, "zzz"},
        {"prefix", [] { return "ab" + ZoStringC("cd"); }, "abcd"},
        {"prefix empty", [] { return "" + ZoStringC("cd"); }, "cd"},
        {"Format",
         [] {
             ZoStringC s;
             s.Format("%d-%s", 7, "x");
             return s;
         },
         "7-x"},
    };
    // The temporary string lives until the comparison is finished, so the pointer from c_str()
    // stays valid that long.
    for (const Case& c : cases)
        EXPECT_STREQ(c.run().c_str(), c.szExpected) << c.what;
}

TEST_F(ZoStringTest, DeleteOfASharedBufferCopiesIt) {
    ZoStringC a("abcdef");
    ZoStringC b(a);
    // Delete answers the new length, 6 - 2 = 4. The buffer is shared at this point, so closing the
    // gap in place would also change a.
    EXPECT_EQ(b.Delete(1, 2), 4);
    EXPECT_STREQ(a.c_str(), "abcdef");
    EXPECT_STREQ(b.c_str(), "adef");
}

TEST_F(ZoStringTest, FormatGrowsUntilTheResultFits) {
    std::string big(100, 'q');
    ZoStringC s;
    // The text needs 100 bytes and a terminator, so 64 is too small and 128 is the first request
    // that fits. The capacity below is then ((128 + 16 + 12) & ~3) - 9 = 156 - 9 = 147.
    s.Format("%s", big.c_str());
    EXPECT_STREQ(s.c_str(), big.c_str());
    // Requests of 8, 16, 32, 64 and 128 bytes: the last one's buffer.
    EXPECT_EQ(s.Capacity(), ((128u + 128 / 8 + 12) & ~3u) - 9);
    ZoStringC own("abc");
    // The target's own text is also both arguments. Format has to finish reading them before it
    // replaces or frees the old buffer.
    own.Format("%s%s", own.c_str(), own.c_str());
    EXPECT_STREQ(own.c_str(), "abcabc");
}

TEST_F(ZoStringTest, ComparisonsIgnoreOnlyAsciiCase) {
    // The two accented strings are upper and lower case of one letter and differ in their second
    // byte, 0x89 against 0xA9. Neither byte is an ASCII letter, so they count as different.
    ZoStringC upper("ABC"), lower("abc"), longer("abcd"), accented("\xC3\x89"), accentedLower("\xC3\xA9");
    EXPECT_TRUE(upper.EqualNoCase(lower));
    EXPECT_FALSE(lower.EqualNoCase(longer));
    EXPECT_FALSE(upper == lower);
    EXPECT_TRUE(upper.EqualNoCase("abc"));
    EXPECT_FALSE(accented.EqualNoCase(accentedLower));
    EXPECT_EQ(upper.CompareNoCase(lower), 0);
    // When one text is a prefix of the other, the shorter one sorts first.
    EXPECT_LT(lower.CompareNoCase(longer), 0);
    // Both hashes are brought up to date before the comparison that relies on them. The hash folds
    // case, so "ABC" and "abc" agree on it.
    upper.UpdateHashValue();
    lower.UpdateHashValue();
    EXPECT_TRUE(upper.EqualNoCaseHash(lower));
}

TEST_F(ZoStringTest, FindClipsItsStart) {
    ZoStringC s("a,b,c");
    // A start of -4 counts as 0, so the comma at 1 is found. From 2 the next one is at 3, and a
    // start of 5, the length of the text, finds nothing.
    EXPECT_EQ(s.Find(",", -4), 1);
    EXPECT_EQ(s.Find(",", 2), 3);
    EXPECT_EQ(s.Find(',', 5), -1);
    EXPECT_EQ(s.Find("x", 0), -1);
}

TEST_F(ZoStringTest, Utf8OperationsCountCharacters) {
    // a, e-acute (2 bytes), euro (3 bytes), a 4-byte character, b
    ZoStringC s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                "b");
    // The text has 1 + 2 + 3 + 4 + 1 = 11 bytes but 5 characters. Indexes and counts in the UTF8_
    // calls below are in characters.
    EXPECT_EQ(s.UTF8_Size(), 5);
    EXPECT_EQ(ZoStringC::UTF8_GetCharacter(s.UTF8_GetBuffer(1)), 0xE9);
    EXPECT_EQ(ZoStringC::UTF8_GetCharacter(s.UTF8_GetBuffer(2)), 0x20AC);
    EXPECT_EQ(ZoStringC::UTF8_GetCharacter(s.UTF8_GetBuffer(3)), 0x1F600);
    // The index just past the last character is valid and gives the terminating zero. One further
    // gives null, so callers have to check before reading.
    EXPECT_EQ(s.UTF8_GetBuffer(5), s.c_str() + s.Size());
    EXPECT_EQ(s.UTF8_GetBuffer(6), nullptr);
    EXPECT_STREQ(s.UTF8_Mid(1, 2).c_str(), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_STREQ(s.UTF8_Mid(4).c_str(), "b");
    EXPECT_STREQ(s.UTF8_Mid(6).c_str(), "");
    EXPECT_EQ(s.UTF8_Find("b", 0), 4);
    EXPECT_EQ(s.UTF8_Find("b", 6), -1);
    // A negative start gives the whole text and the count of 4 does not shorten it, unlike Delete
    // above, where the count still applies.
    EXPECT_STREQ(ZoStringC("abcdef").UTF8_Mid(-2, 4).c_str(), "abcdef");
    EXPECT_STREQ(ZoStringC("abcdef").UTF8_Mid(2, 0).c_str(), "");

    ZoStringC cased("a\xC3\xA9Z");
    cased.UTF8_MakeUpper();
    EXPECT_STREQ(cased.c_str(), "A\xC3\xA9Z");
    cased.UTF8_MakeLower();
    EXPECT_STREQ(cased.c_str(), "a\xC3\xA9z");

    ZoStringC appended("x");
    // The count of 2 means characters, so 2 + 3 bytes are copied and the '!' is left out.
    appended.UTF8_Append("\xC3\xA9\xE2\x82\xAC!", 2);
    EXPECT_STREQ(appended.c_str(), "x\xC3\xA9\xE2\x82\xAC");

    char buf[4];
    // These codes sit at the edges of the encoding lengths: the largest for one, two and three
    // bytes, then the smallest for four. A negative code still answers one byte.
    EXPECT_EQ(ZoStringC::UTF8_SetCharacter(buf, 0x7F), 1);
    EXPECT_EQ(ZoStringC::UTF8_SetCharacter(buf, 0x7FF), 2);
    EXPECT_EQ(ZoStringC::UTF8_SetCharacter(buf, 0xFFFF), 3);
    EXPECT_EQ(ZoStringC::UTF8_SetCharacter(buf, 0x10000), 4);
    EXPECT_EQ(ZoStringC::UTF8_SetCharacter(buf, -1), 1);
    ZoStringC one;
    one.UTF8_Initialize(0x20AC);
    EXPECT_STREQ(one.c_str(), "\xE2\x82\xAC");
    one.UTF8_SetOneCharacter('q');
    EXPECT_STREQ(one.c_str(), "q");
}

TEST_F(ZoStringTest, TextEndingInsideACharacterStopsAtItsEnd) {
    // Exactly sized, so a read past the terminating zero is caught.
    auto exact = [](const char* sz) {
        size_t n = strlen(sz) + 1;
        std::unique_ptr<char[]> p(new char[n]);
        memcpy(p.get(), sz, n);
        return p;
    };
    auto lead4 = exact("\xF0");
    s32 code = -1;
    // The lead byte announces four bytes, but the zero follows at once. Reading has to stop on
    // that zero, one byte in, or the next call would start beyond the text.
    EXPECT_EQ(ZoStringC::UTF8_ReadCharacter(lead4.get(), &code), lead4.get() + 1);
    // The bits read so far are kept: 0xE2 gives 2, 0x82 gives 2, and 2 * 64 + 2 = 0x82.
    EXPECT_EQ(ZoStringC::UTF8_GetCharacter(exact("\xE2\x82").get()), 0x82);

    ZoStringC s("ab\xE2\x82");
    // The cut-off sequence counts as one character after 'a' and 'b', so index 3 is the end, at
    // byte 4.
    EXPECT_EQ(s.UTF8_Size(), 3);
    EXPECT_EQ(s.UTF8_GetBuffer(3), s.c_str() + 4);
    EXPECT_STREQ(s.UTF8_Mid(2).c_str(), "\xE2\x82");
    ZoStringC lone("a\xC3");
    lone.UTF8_MakeUpper();
    EXPECT_STREQ(lone.c_str(), "A\xC3");
}

TEST_F(ZoStringTest, ConstantsHoldTheirNames) {
    EXPECT_STREQ(StringPool::GetString(SC___proto__).c_str(), "__proto__");
    EXPECT_STREQ(StringPool::GetString(SC_Boolean).c_str(), "boolean");
    EXPECT_STREQ(StringPool::GetString(SC_prototype).c_str(), "prototype");
    EXPECT_STREQ(StringPool::GetString(SC_yMin).c_str(), "yMin");
    // Pins the end of the constant list, so a change that moves SC_LAST has to be made here too.
    EXPECT_EQ(int(SC_LAST), 178);
}

TEST_F(ZoStringTest, InternedStringsAreSharedAndHeldByCount) {
    KytString* foo = StringPool::GetFromPool("Foo");
    KytString* foo2 = StringPool::GetFromPool("Foo");
    KytString* lower = StringPool::GetFromPool("foo");
    EXPECT_EQ(foo, foo2);
    // "Foo" and "foo" have the same hash yet are separate entries, so a pool lookup must compare
    // the exact text after the hash matches.
    EXPECT_NE(foo, lower);
    EXPECT_EQ(foo->str.GetHashValue(), lower->str.GetHashValue());
    EXPECT_EQ(foo->getGCRoot(), 2u);
    gpValuesToRelease->ReleaseValues();

    // Two removals balance the two requests above. The entry is freed at the next drain and then
    // heads the free list.
    StringPool::RemoveFromPool(foo);
    StringPool::RemoveFromPool(foo);
    gpValuesToRelease->ReleaseValues();
    EXPECT_EQ(StringPool::spFirstFree, foo);
    EXPECT_NE(StringPool::GetFromPool("Foo"), nullptr);

    KytString* many = StringPool::GetFromPool("many");
    for (int i = 0; i < 63; ++i)
        StringPool::GetFromPool("many");
    // 64 requests leave the count at 63, its ceiling. The true number of holders is then unknown,
    // so even 100 removals must not free the entry.
    EXPECT_EQ(many->getGCRoot(), 63u);
    for (int i = 0; i < 100; ++i)
        StringPool::RemoveFromPool(many);
    gpValuesToRelease->ReleaseValues();
    EXPECT_EQ(StringPool::GetFromPool("many"), many);
}

} // namespace
