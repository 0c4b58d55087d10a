// Input-context channels: rule evaluation, send conditions and channel
// settings, on channels fed from a test array.
#include "support.h"

#include "Context.h"
#include "System.h"

#include <cstring>

namespace {

// The values to deliver, by channel and action; the sizes match ConInit(2, 4) in SetUp.
f32 s_Feed[2][4];

// Moves the current frame to last before overwriting it. In the other order both frames would be
// equal and rules that look for a change could not fire.
void Feed(u32 channel, f32* last, f32* cur) {
    std::memcpy(last, cur, sizeof s_Feed[0]);
    std::memcpy(cur, s_Feed[channel], sizeof s_Feed[0]);
}

// Starts two channels of four actions for each test and shuts them down after it. A test that
// shuts the system down itself must start it again, since TearDown expects success.
class ContextTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ConInit(2, 4), 0u);
        std::memset(s_Feed, 0, sizeof s_Feed);
        MessageTrace::Log().clear();
        for (u32 c = 0; c < 2; c++) {
            ConSetChannelInfo(c, CON_INFO_UPDATEFUNC, reinterpret_cast<uptr>(Feed));
            ConSetChannelInfo(c, CON_INFO_MSGFUNC, reinterpret_cast<uptr>(MessageTrace::Record));
            // The device number equals the channel number, so both name the same row of s_Feed.
            ConSetChannelInfo(c, CON_INFO_DEVICE, c);
            ConSetChannelInfo(c, CON_INFO_ENABLE, 1);
        }
    }
    void TearDown() override { EXPECT_EQ(ConShutdown(), 0u); }
    // The channel keeps working with the caller's table, so the table must outlive the steps that
    // follow. It must also be writable, as installing fills in InvDeadZone.
    void Install(ConElement_t* table) { ASSERT_EQ(ConSetChannelInfo(0, CON_INFO_CONTEXT, uptr(table)), 0u); }
    // One frame of channel 0 with action 0 at v; the messages it sent.
    std::vector<std::string> Step(f32 v) {
        // The log is cleared first, so the result holds this frame's messages alone. Just action 0
        // is set; values a test put in the other actions stay.
        MessageTrace::Log().clear();
        s_Feed[0][0] = v;
        ConUpdateChannel(0);
        ConProcessChannel(0);
        return MessageTrace::Log();
    }
};

using Msgs = std::vector<std::string>;

// The rest of the range is stretched to reach 1 again: (0.65 - 0.3) / 0.7 = 0.5, with the sign
// kept. The value 0.997 gives about 0.996 and is expected as a full 1. Inside the zone a 0 is
// still sent, because flags 0 set no send condition.
TEST_F(ContextTest, DeadZoneRescalesBeyondIt) {
    ConElement_t table[] = {{5, 0, 0, 0.3f, 1.0f, 0.0f}, {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    Install(table);
    EXPECT_FLOAT_EQ(table[0].InvDeadZone, 1.0f / 0.7f);
    struct Case {
        f32 in, out;
    } cases[] = {{0.3f, 0.0f}, {0.65f, 0.5f}, {0.997f, 1.0f}, {-0.65f, -0.5f}, {-0.3f, 0.0f}};
    for (const Case& c : cases) {
        Msgs m = Step(c.in);
        ASSERT_EQ(m.size(), 1u) << c.in;
        EXPECT_EQ(m[0], Msg(0, 5, c.out)) << c.in;
    }
}

// The sign is lost as well as the size: -0.4 arrives as 1.
TEST_F(ContextTest, DigitalTurnsAnyValueIntoOne) {
    ConElement_t table[] = {{7, 0x1, 0, 0.0f, 1.0f, 0.0f}, {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    Install(table);
    EXPECT_EQ(Step(-0.4f), Msgs{Msg(0, 7, 1.0f)});
}

// A button pressed for two frames, then released for two.
TEST_F(ContextTest, SendConditionsOverFrames) {
    // How the bits combine, as the rows show. 0x1 makes the value 0 or 1, 0x2 holds back zeros and
    // 0x8 sends on a change alone, so 0xB reports the press and 0x9 the press and the release. 0xC
    // sends one 0 when the value falls into the dead zone, here from 0.8 to 0.05, and stays quiet
    // at the next 0. 0x10 passes positive values and 0x20 negative ones.
    struct Case {
        u16 flags;
        f32 deadZone;
        std::vector<f32> in;
        std::vector<Msgs> out;
    } cases[] = {
        {0xB, 0.0f, {0, 1, 1, 0, 0}, {{}, {Msg(0, 9, 1)}, {}, {}, {}}},
        {0x9, 0.0f, {0, 1, 1, 0, 0}, {{}, {Msg(0, 9, 1)}, {}, {Msg(0, 9, 0)}, {}}},
        {0xC, 0.1f, {0.5f, 0.8f, 0.05f, 0.0f, 0.6f}, {{}, {}, {Msg(0, 9, 0)}, {}, {}}},
        {0x1, 0.0f, {0, 1, 1, 0}, {{Msg(0, 9, 0)}, {Msg(0, 9, 1)}, {Msg(0, 9, 1)}, {Msg(0, 9, 0)}}},
        {0x3, 0.0f, {0, 1, 0}, {{}, {Msg(0, 9, 1)}, {}}},
        {0x2 | 0x10, 0.0f, {0.5f, -0.5f}, {{Msg(0, 9, 0.5f)}, {}}},
        {0x2 | 0x20, 0.0f, {0.5f, -0.5f}, {{}, {Msg(0, 9, -0.5f)}}},
    };
    for (const Case& c : cases) {
        ConElement_t table[] = {{9, c.flags, 0, c.deadZone, 1.0f, 0.0f}, {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
        Install(table);
        // Otherwise the 0.6 that ends the third case could count as the previous frame of the
        // fourth.
        ConSetChannelInfo(0, CON_INFO_ENABLE, 1); // clears the data
        for (size_t f = 0; f < c.in.size(); f++)
            EXPECT_EQ(Step(c.in[f]), c.out[f]) << "flags " << c.flags << " frame " << f;
    }
}

// Action 0 at 0.25 with scale 2 gives 0.5. The two rules without a usable action have flags 0,
// which would send even a zero, so their silence shows that they are skipped and not read as 0.
TEST_F(ContextTest, ScaleAndRulesWithoutAction) {
    ConElement_t table[] = {{1, 0x2, 0, 0.0f, 2.0f, 0.0f},
                            {2, 0x0, CON_NO_COMMAND, 0.0f, 1.0f, 0.0f},
                            {3, 0x0, 200, 0.0f, 1.0f, 0.0f}, // past the data: never sent
                            {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    Install(table);
    EXPECT_EQ(Step(0.25f), Msgs{Msg(0, 1, 0.5f)});
}

// Two actions bound to one message are not merged. Step sets action 0 alone, so action 1 is fed
// beforehand.
TEST_F(ContextTest, TwoRulesOneMessageArriveTwice) {
    ConElement_t table[] = {
        {4, 0x3, 0, 0.0f, 1.0f, 0.0f}, {4, 0x3, 1, 0.0f, 1.0f, 0.0f}, {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    Install(table);
    s_Feed[0][1] = 1.0f;
    EXPECT_EQ(Step(1.0f), (Msgs{Msg(0, 4, 1), Msg(0, 4, 1)}));
}

// A table holding just the end mark and no table at all behave alike.
TEST_F(ContextTest, EndOnlyTableIsSilent) {
    ConElement_t table[] = {{0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    Install(table);
    EXPECT_EQ(Step(1.0f), Msgs{});
    ConSetChannelInfo(0, CON_INFO_CONTEXT, 0);
    EXPECT_EQ(Step(1.0f), Msgs{});
}

// A setting sent to all channels passes over channel 1, which keeps ENABLE = 1, while updating and
// processing still reach it. Channel 0 has no table, so the one message expected at the end can
// come from channel 1 alone.
TEST_F(ContextTest, AllChannelsSkipExcludedForSettingsNotForUpdates) {
    ConSetChannelInfo(1, CON_INFO_EXCLUDE, 1);
    ASSERT_EQ(ConSetChannelInfo(CON_ALL_CHANNELS, CON_INFO_ENABLE, 0), 0u);
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_ENABLE), 0u);
    EXPECT_EQ(ConGetChannelInfo(1, CON_INFO_ENABLE), 1u);
    EXPECT_EQ(ConGetChannelInfo(1, CON_INFO_EXCLUDE), 1u);
    s_Feed[1][2] = 0.75f;
    ConSetChannelInfo(0, CON_INFO_ENABLE, 1);
    ASSERT_EQ(ConUpdateChannel(CON_ALL_CHANNELS), 0u);
    // Channel 1's data were refreshed although it is excluded.
    ConElement_t table[] = {{6, 0x2, 2, 0.0f, 1.0f, 0.0f}, {0, 0x8000, 0, 0.0f, 1.0f, 0.0f}};
    // Installed after the update, so the 0.75 must already be in the channel's data.
    ConSetChannelInfo(1, CON_INFO_CONTEXT, uptr(table));
    MessageTrace::Log().clear();
    ConProcessChannel(CON_ALL_CHANNELS);
    EXPECT_EQ(MessageTrace::Log(), Msgs{Msg(1, 6, 0.75f)});
}

// The getter returns 0 both for a failure and for a true 0, so the last error tells them apart:
// device 0 of channel 0 reads 0 with no error. A successful call also clears the error left by the
// one before.
TEST_F(ContextTest, ErrorCodes) {
    EXPECT_EQ(ConInit(2, 4), CON_ERR_ALREADYACTIVE);
    EXPECT_EQ(ConSetChannelInfo(2, CON_INFO_ENABLE, 1), CON_ERR_RANGE);
    EXPECT_EQ(ConSetChannelInfo(0, ConInfoT(6), 1), CON_ERR_RANGE);
    EXPECT_EQ(ConGetChannelInfo(5, CON_INFO_DEVICE), 0u);
    EXPECT_EQ(SysGetLastError(), CON_ERR_RANGE);
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_DEVICE), 0u);
    EXPECT_EQ(SysGetLastError(), 0u);
    EXPECT_EQ(ConUpdateChannel(2), CON_ERR_RANGE);
    EXPECT_EQ(ConProcessChannel(2), CON_ERR_RANGE);
    // From here the calls are made while the system is down, and they must report that and not a
    // range error.
    ASSERT_EQ(ConShutdown(), 0u);
    EXPECT_EQ(ConShutdown(), CON_ERR_NOTACTIVE);
    EXPECT_EQ(ConSetChannelInfo(0, CON_INFO_ENABLE, 1), CON_ERR_NOTACTIVE);
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_ENABLE), 0u);
    EXPECT_EQ(SysGetLastError(), CON_ERR_NOTACTIVE);
    EXPECT_EQ(ConUpdateChannel(0), CON_ERR_NOTACTIVE);
    EXPECT_EQ(ConProcessChannel(0), CON_ERR_NOTACTIVE);
    // Started again so that TearDown can shut it down. The device set in SetUp is gone and reads
    // as its default, all bits set.
    ASSERT_EQ(ConInit(2, 4), 0u);
    EXPECT_EQ(ConGetChannelInfo(0, CON_INFO_DEVICE), 0xFFFFFFFFu);
}

} // namespace
