// Remap tables and their evaluation over scripted controllers, and the
// per-channel update of the 58 actions.
#include "support.h"

#include "QZLLInput.h"
#include "Remap.h"
#include "System.h"
#include "event.h"

#include <cstring>

namespace {

// Remote 0 with a nunchuk (stick x at 52 of 75); remote 1 alone.
class RemapTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Script("r0 connect ext=1 nstick=52,0 r1 connect\n*3 r0 r1\n");
        Frames(4);
        ASSERT_EQ(QZLLInputGetControllerType(0), CT_REMOTE_AND_NUNCHUK);
        ASSERT_EQ(QZLLInputGetControllerType(1), CT_REMOTE_ONLY);
    }
    // Evaluates one entry of table 2 against controller 0.
    f32 Eval(std::initializer_list<u32> words) {
        u32 entry[4] = {};
        std::copy(words.begin(), words.end(), entry);
        EXPECT_EQ(RemapSetupEntries(2, 57, 1, entry), 0u);
        return RemapCheckEntry(2, 57, 0);
    }
    void Buttons(const char* remote) {
        Script(std::string("r0 nstick=52,0 ") + remote + "\n");
        Frame();
    }
};

TEST_F(RemapTest, InputWordBits) {
    const f32 stick = QZLLGetInputValue(0, 11);
    ASSERT_NEAR(stick, 52.0f / 75.0f, 1e-6);
    Buttons("btn=Up nbtn=C");
    struct Case {
        std::initializer_list<u32> words;
        f32 expect;
    } cases[] = {
        {{0x8000}, 1.0f},                 // id 0 with only 0x8000 is Up, not the end
        {{0x0000, 0x8000}, 0.0f},         // a first word 0 ends the entry
        {{0x800E, 0x8000}, 1.0f},         // C and Up
        {{0x800E, 0x8001}, 0.0f},         // C and Down
        {{0x8100 | 1}, 1.0f},             // not Down
        {{0x880B}, 0.0f},                 // positive stick through 0x800
        {{0x840B}, stick},                // positive stick through 0x400
        {{0x820B}, -stick},               // negated
        {{0x8A0B}, -stick},               // negated, then the non-positive part
        {{0x860B}, 0.0f},                 // negated, then the non-negative part
        {{0x800B, 0x800E}, stick},        // analog times a held button
        {{0x800B, 0x9000 | 1}, stick},    // either-combine with a zero keeps the analog
        {{0x8000, 0x800E, 0x8008}, 0.0f}, // + not held
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Eval(c.words), c.expect) << std::hex << *c.words.begin();
}

TEST_F(RemapTest, NegativeAnalogThroughTheSignBits) {
    Script("r0 nstick=-52,0\n");
    Frame();
    const f32 stick = QZLLGetInputValue(0, 11);
    ASSERT_LT(stick, 0.0f);
    EXPECT_FLOAT_EQ(Eval({0x880B}), stick);  // 0x800 keeps it
    EXPECT_FLOAT_EQ(Eval({0x860B}), -stick); // 0x200 then 0x400
    EXPECT_FLOAT_EQ(Eval({0x840B}), 0.0f);
}

// Bit 0x1000 on the second word: a logical or for buttons. With 0x100 too,
// the second input is negated first (first or not second).
TEST_F(RemapTest, EitherCombine) {
    struct Case {
        const char* buttons;
        f32 orPlain, orNot;
    } cases[] = {
        {"btn=- nbtn=-", 0, 1}, {"btn=Up nbtn=-", 1, 1}, {"btn=- nbtn=C", 1, 0}, {"btn=Up nbtn=C", 1, 1}};
    for (const Case& c : cases) {
        Buttons(c.buttons);
        EXPECT_EQ(Eval({0x8000, 0x900E}), c.orPlain) << c.buttons;
        EXPECT_EQ(Eval({0x8000, 0x910E}), c.orNot) << c.buttons;
    }
}

TEST_F(RemapTest, CAndPlusTogether) {
    const char* held[] = {"btn=- nbtn=C", "btn=+ nbtn=-", "btn=+ nbtn=C"};
    const f32 expect[] = {0.0f, 0.0f, 1.0f};
    EventSetRemapCfg(0);
    for (int i = 0; i < 3; i++) {
        Buttons(held[i]);
        EXPECT_EQ(RemapCheckEntry(0, 52, 0), expect[i]) << held[i];
    }
}

TEST_F(RemapTest, InvalidTypeKeepsTheTable) {
    EventSetRemapCfg(1);
    Script("r1 btn=Up\n");
    Frame();
    EXPECT_EQ(RemapCheckEntry(1, 0, 1), 1.0f);
    u32 zero[58 * 4] = {};
    ASSERT_EQ(RemapSetupEntries(3, 0, 58, zero), 0u);
    EventSetRemapCfg(3); // no controller 3: type -1
    EXPECT_EQ(RemapCheckEntry(3, 0, 1), 0.0f);
    EventSetRemapCfg(1);
    Script("r0 btn=Up r1 disconnect\n");
    Frame();
    ASSERT_EQ(QZLLInputGetControllerType(1), CT_INVALID);
    EventSetRemapCfg(1);
    EXPECT_EQ(RemapCheckEntry(1, 0, 0), 1.0f); // table 1 still holds Up, read on controller 0
}

TEST_F(RemapTest, LostControllerCopiesCurrentToLast) {
    f32 last[58], cur[58];
    for (int i = 0; i < 58; i++)
        last[i] = -1.0f, cur[i] = f32(i) / 100.0f;
    ConSetChannelInfo(5, CON_INFO_DEVICE, 5); // no pad on port 1
    EventUpdateContext(5, last, cur);
    for (int i = 0; i < 58; i++) {
        EXPECT_EQ(last[i], f32(i) / 100.0f);
        EXPECT_EQ(cur[i], f32(i) / 100.0f);
    }
}

TEST_F(RemapTest, UpdateClampsAndLatches) {
    Buttons("btn=Up");
    f32 last[58] = {}, cur[58] = {};
    cur[3] = 0.5f;
    EventUpdateContext(0, last, cur);
    EXPECT_EQ(last[3], 0.5f);
    EXPECT_EQ(cur[0], 1.0f);
    _Event_ForceLatch[0] = 1;
    EventUpdateContext(0, last, cur);
    EXPECT_EQ(std::memcmp(last, cur, sizeof cur), 0);
    EXPECT_EQ(_Event_ForceLatch[0], 0);
    EXPECT_EQ(EventInit(), 58u);
}

TEST_F(RemapTest, ErrorCodes) {
    u32 words[4] = {0x8000};
    EXPECT_EQ(RemapInit(9, 58, 4), REMAP_ERR_ALREADYACTIVE);
    EXPECT_EQ(RemapSetupEntries(9, 0, 1, words), REMAP_ERR_RANGE);
    EXPECT_EQ(RemapSetupEntries(0, 57, 2, words), REMAP_ERR_RANGE);
    EXPECT_EQ(RemapSetupEntries(0, 0, 0, words), REMAP_ERR_RANGE);
    EXPECT_EQ(RemapCheckEntry(9, 0, 0), 0.0f);
    EXPECT_EQ(SysGetLastError(), REMAP_ERR_RANGE);
    EXPECT_EQ(RemapCheckEntry(0, 58, 0), 0.0f);
    EXPECT_EQ(SysGetLastError(), REMAP_ERR_RANGE);
    ASSERT_EQ(RemapShutdown(), 0u);
    EXPECT_EQ(RemapShutdown(), REMAP_ERR_NOTACTIVE);
    // Without a table array nothing is touched.
    EXPECT_EQ(RemapSetupEntries(0, 0, 1, words), REMAP_ERR_NOTACTIVE);
    EXPECT_EQ(RemapCheckEntry(0, 0, 0), 0.0f);
    EXPECT_EQ(SysGetLastError(), REMAP_ERR_NOTACTIVE);
    ASSERT_EQ(RemapInit(0, 58, 4), 0u); // no array at all
    EXPECT_EQ(RemapSetupEntries(0, 0, 1, words), REMAP_ERR_NOTACTIVE);
    EXPECT_EQ(RemapCheckEntry(0, 0, 0), 0.0f);
    ASSERT_EQ(RemapShutdown(), 0u);
    ASSERT_EQ(RemapInit(9, 58, 4), 0u);
}

} // namespace
