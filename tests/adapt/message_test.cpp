// Script messages: "Msg".start, send and end through a recording host and
// the game's host, and the text re-encoding between UTF-8 and 8-bit text.
#include <cmath>

#include "adapttest.h"
#include "interface/AdaptTORVIK.h"

namespace {

// A call of Msg.METHOD with the pushed arguments (last first) and a count.
std::string Call(const std::string& method, const std::string& pushArgs, int n) {
    // The arguments go on the stack first, then their count, the object and the method name. The
    // answer of CallMethod is traced, so each Call adds one line to what RunScript returns, an
    // empty one for undefined.
    return "actions { Push " + pushArgs + " int " + std::to_string(n) +
           " ; Push str \"Msg\" ; GetVariable Push str \"" + method + "\" ; CallMethod Trace }";
}

// Runs one-frame scripts that call Msg.start, Msg.send and Msg.end, then checks what the host was
// sent and what the script got back. A message is built up in the static state of AdaptExtMessage,
// which goes from started to sent and, after end, to ready. The last two tests use AdaptMessage
// directly, for its text conversion and its typed fields.
class Messages : public HostTest {};

TEST_F(Messages, StartTakesTheLowSixteenBitsOfItsSecondArgument) {
    Start(&rec);
    RunScript(Call("start", "int 0x12345 int 1", 2));
    // The last value pushed is the first argument, here 1, and fills the upper half. The second,
    // 0x12345, is cut to 0x2345, and 1 << 16 | 0x2345 gives 0x00012345.
    EXPECT_EQ(AdaptExtMessage::s_uMessageID, 0x00012345u);
    EXPECT_EQ(AdaptExtMessage::s_eState, ADAPTEXTMESSAGE_STATE_STARTED);
}

TEST_F(Messages, SendPacksItsArguments) {
    Start(&rec);
    // Pushed from 21 down to 1, so that 1 is the first argument and 21 the one over the limit.
    std::string args21;
    for (int i = 21; i >= 1; --i)
        args21 += " int " + std::to_string(i);
    // Each field is logged as type:value, in the reverse of the push order. In the first row 0.0
    // was pushed last and so leads, packed as an integer (1:0), while 2.5 stays a float
    // (2:2.500000). In the second row 1 comes first, the undefined value ends the list, and 3 is
    // not sent.
    const struct {
        const char* what;
        std::string push;
        int n;
        std::string logged;
    } rows[] = {
        {"types", "int 7 float 2.5 str \"\xC3\x84\" bool 0 bool 1 float 0.0", 6,
         "message 2 1:0 3:1 3:0 4:\xC4 2:2.500000 1:7"},
        {"an undefined argument ends the list", "int 3 undef int 1", 3, "message 2 1:1"},
        {"a 21st argument is dropped", args21, 21, ""},
        {"a trailing lead byte stands alone", "str \"a\xC3\"", 1, "message 2 4:a\xC3"},
    };
    for (const auto& r : rows) {
        // Each row looks at the last log entry, so entries of earlier rows must be gone.
        rec.log.clear();
        RunScript(Call("start", "int 2 int 0", 2) + " " + Call("send", r.push, r.n));
        ASSERT_FALSE(rec.log.empty()) << r.what;
        const std::string& got = rec.log.back();
        // This row is checked by shape: one colon per field makes 20, and the last field kept is
        // 20.
        if (r.n == 21) {
            EXPECT_EQ(std::count(got.begin(), got.end(), ':'), 20) << got;
            EXPECT_EQ(got.substr(got.size() - 5), " 1:20");
        } else {
            EXPECT_EQ(got, r.logged) << r.what;
        }
        EXPECT_EQ(AdaptExtMessage::s_eState, ADAPTEXTMESSAGE_STATE_SENT);
        // Sending empties the parameters, so the next message does not inherit them.
        EXPECT_EQ(AdaptExtMessage::s_msgParams.GetNumFields(), 0u);
    }
}

TEST_F(Messages, EndHandsTheAnswersBack) {
    Start(&rec);
    rec.answers = {{ADAPT_FIELD_INT, "5"}, {ADAPT_FIELD_STRING, "\xC3\x84"}, {ADAPT_FIELD_BOOL, "1"}};
    // Every end below has its own send before it, because end clears the answers. With two names,
    // "a" is pushed last and is therefore the first name: it gets the answer 5, and "b" gets the
    // string.
    const std::string send = Call("send", "int 1", 1);
    // One name: return value 0 (send answers undefined, traced as "").
    EXPECT_EQ(RunScript(send + " " + Call("end", "str \"a\"", 1)), (std::vector<std::string>{"", "5"}));
    // Two names: an object with the first two return values as members.
    EXPECT_EQ(
        RunScript(send +
                  " actions { Push str \"r\" str \"b\" str \"a\" int 2 ; Push str \"Msg\" ; GetVariable "
                  "Push str \"end\" ; CallMethod SetVariable Push str \"r\" ; GetVariable "
                  "Push str \"b\" ; GetMember Trace Push str \"r\" ; GetVariable Push str \"a\" ; "
                  "GetMember Trace }"),
        (std::vector<std::string>{"", "\xC3\x84", "5"}));
    // No names: undefined, and the answers are still cleared.
    EXPECT_EQ(RunScript(send + " " + Call("end", "", 0)), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(AdaptExtMessage::s_msgReturns.GetNumFields(), 0u);
    EXPECT_EQ(AdaptExtMessage::s_eState, ADAPTEXTMESSAGE_STATE_READY);
}

TEST_F(Messages, TheGameHostAnswersNothing) {
    AdaptTORVIK game(FLASH_MODE_FRONTEND);
    Start(&game);
    const std::string send = Call("send", "int 1", 1);
    // With no return values a single name gives undefined. Two names still give an object, whose
    // members are undefined.
    EXPECT_EQ(RunScript(send + " " + Call("end", "str \"a\"", 1)), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(
        RunScript(send +
                  " actions { Push str \"r\" str \"b\" str \"a\" int 2 ; Push str \"Msg\" ; GetVariable "
                  "Push str \"end\" ; CallMethod SetVariable Push str \"r\" ; GetVariable "
                  "Push str \"a\" ; GetMember Trace Push str \"r\" ; GetVariable Trace }"),
        (std::vector<std::string>{"", "", "[object Object]"}));
    Stop(); // before the game host goes
}

TEST_F(Messages, TextRecoding) {
    Start(&rec);
    // A two-byte sequence becomes one byte: C3 84 carries the bits 00011 and 000100, which make
    // 0xC4. A lead byte with nothing after it is copied unchanged.
    const struct {
        const char* utf8;
        const char* bytes;
    } rows[] = {
        {"abc", "abc"},           {"\xC3\x84", "\xC4"},
        {"x\xC3\xA9y", "x\xE9y"}, {"a\xC3", "a\xC3"}, // a lead byte before the end stands alone
        {"\xC3", "\xC3"},         {"", ""},
    };
    for (const auto& r : rows) {
        char* d = AdaptMessage::Utf8Decode(r.utf8);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d, r.bytes) << r.utf8;
        // The decoded text belongs to the caller, even for an empty string, and goes back through
        // Adapt::FreeMem.
        Adapt::FreeMem(d);
    }
    // Null means that the text needs no change, so a caller has to go on with its own string.
    EXPECT_EQ(AdaptMessage::Utf8EncodeIfNeeded("plain"), nullptr);
    char* e = AdaptMessage::Utf8EncodeIfNeeded("\xC4x\xFF");
    EXPECT_STREQ(e, "\xC3\x84x\xC3\xBF");
    Adapt::FreeMem(e);
}

TEST_F(Messages, FieldsReadAsEachType) {
    Start(&rec);
    AdaptMessage m;
    m.AddInt(-3);
    m.AddFloat(-2.9f);
    m.AddFloat(std::nanf(""));
    m.AddBool(1);
    m.AddUtf8StringCopy("\xC3\x84");
    EXPECT_EQ(m.GetIntField(0), -3);
    // Floats are cut towards zero: -2.9 reads as -2, not -3. NaN reads as the lowest s32.
    EXPECT_EQ(m.GetIntField(1), -2);
    EXPECT_EQ(m.GetIntField(2), s32(0x80000000u));
    EXPECT_EQ(m.GetFloatField(0), -3.0f);
    // A bool is not converted by the float getter, which answers 0 although the field holds 1.
    EXPECT_EQ(m.GetFloatField(3), 0.0f);
    EXPECT_EQ(m.GetBoolField(3), 1);
    // Five fields were added, so index 5 is the first one past the end: invalid type, 0 as a
    // number, null as text.
    EXPECT_EQ(m.GetFieldType(5), ADAPT_FIELD_INVALID);
    EXPECT_EQ(m.GetIntField(5), 0);
    EXPECT_EQ(m.GetFieldAsString(5), nullptr);
    // The null entry marks the NaN field, whose text is fetched and freed but not compared.
    const char* want[] = {"-3", "-2.900000", nullptr, "1", "\xC4"};
    for (u32 i = 0; i < 5; ++i) {
        char* s = m.GetFieldAsString(i);
        if (want[i]) {
            EXPECT_STREQ(s, want[i]) << i;
        }
        Adapt::FreeMem(s);
    }
    char* u = m.GetFieldAsUtf8String(4);
    EXPECT_STREQ(u, "\xC3\x84");
    Adapt::FreeMem(u);
    // 5 fields and 30 more would be 35; the message stops at 20 and drops the rest.
    for (int i = 0; i < 30; ++i)
        m.AddInt(i);
    EXPECT_EQ(m.GetNumFields(), 20u);
    m.Clear();
    EXPECT_EQ(m.GetNumFields(), 0u);
}

} // namespace
