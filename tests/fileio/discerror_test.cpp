// The disc-error loop: the message for each drive state, the disc check
// before leaving, time and reset handling around it.
#include "support.h"

#include "System.h"
#include "hostlog.h"

#include <string>

namespace {

class DiscErrorTest : public FileTest {
  protected:
    void TearDown() override {
        FileAsyncSetErrorGameName(nullptr);
        SysSetResetCallback(SysDoReset);
        FileTest::TearDown();
    }
};

int s_ResetCalls;
void CountReset() {
    s_ResetCalls++;
}

using Lines = std::vector<std::string>;

TEST_F(DiscErrorTest, EachErrorStateShowsItsMessageUntilTheDiscIsBack) {
    const Lines coverOpen = {"The Disc Cover is open.", "If you want to continue the game,",
                             "please close the Disc Cover."};
    const Lines insert = {"Please insert the", "Torvik Racing", "disc."};
    const Lines unreadable = {"The Game Disc could not be read.", "Refer to the",
                              "console's Operations Manual for details."};
    const Lines fatal = {"An error has occurred.", "Press the Eject Button, remove the Game Disc,",
                         "and turn off the power to the console. Please read",
                         "the console's Operations Manual for further instructions."};
    const Lines noInput = {"Press any button on the Remote to continue."};
    struct Case {
        s32 status;
        const Lines* lines;
        bool servicesReset;
    } cases[] = {
        {DVD_STATE_COVER_OPEN, &coverOpen, true}, {DVD_STATE_NO_DISC, &insert, true},
        {DVD_STATE_WRONG_DISC, &insert, true},    {DVD_STATE_RETRY, &unreadable, true},
        {DVD_STATE_WAIT_INPUT, &noInput, true},   {DVD_STATE_FATAL_ERROR, &fatal, false},
    };
    FileAsyncSetErrorGameName("Torvik Racing");
    for (const Case& c : cases) {
        TestErrorScreen() = ErrorScreen{};
        PlatformHostClearCallLog();
        OSHostClearExit();
        SysSetResetCallback(CountReset);
        s_ResetCalls = 0;
        OSHostPressReset();
        bool wasEnabled = SysEnableReset(false);
        u32 before = SysGetSystemTime();
        DVDHostSetDriveStatus(c.status);
        // The drive comes back after three frames.
        TestErrorScreen().onFrame = [](int frame) {
            if (frame == 3) DVDHostSetDriveStatus(DVD_STATE_IDLE);
        };
        FileAsyncCheckError();
        const ErrorScreen& screen = TestErrorScreen();
        ASSERT_GE(screen.frames.size(), 3u) << c.status;
        for (const Lines& frame : screen.frames)
            EXPECT_EQ(frame, *c.lines) << c.status;
        EXPECT_EQ(screen.setups, 1);
        EXPECT_EQ(screen.teardowns, 1);
        EXPECT_EQ(SysGetSystemTime(), before) << c.status;
        // A pending reset press is acted on inside the loop, except on a fatal error.
        EXPECT_EQ(s_ResetCalls, c.servicesReset ? 1 : 0) << c.status;
        EXPECT_EQ(OSHostGetExit(), c.servicesReset ? OS_EXIT_RESTART : OS_EXIT_NONE) << c.status;
        // Reset handling is on inside the loop and back to its old setting after.
        EXPECT_FALSE(SysEnableReset(wasEnabled));
        // The remotes stop rumbling before the first frame.
        auto calls = PlatformHostCallLog();
        ASSERT_GE(calls.size(), 4u);
        for (int n = 0; n < 4; n++)
            EXPECT_EQ(calls[n], "WPADControlMotor(" + std::to_string(n) + ", 0)");
        // Spend the press so the next case starts clean.
        SysEnableReset(true);
        SysDoReset();
        OSHostClearExit();
    }
}

TEST_F(DiscErrorTest, NoErrorReturnsAtOnce) {
    FileAsyncCheckError();
    EXPECT_EQ(TestErrorScreen().setups, 0);
    EXPECT_TRUE(TestErrorScreen().frames.empty());
}

TEST_F(DiscErrorTest, WithoutAGameNameTheInsertMessageSaysAppropriate) {
    FileAsyncSetErrorGameName(nullptr);
    DVDHostSetDriveStatus(DVD_STATE_NO_DISC);
    TestErrorScreen().onFrame = [](int) { DVDHostSetDriveStatus(DVD_STATE_IDLE); };
    FileAsyncCheckError();
    ASSERT_FALSE(TestErrorScreen().frames.empty());
    EXPECT_EQ(TestErrorScreen().frames[0], (Lines{"Please insert the", "appropriate", "disc."}));
}

// The cover opens while a read is held in the drive: the cover message stays
// up until the cover is closed and the disc identified again; then the read
// completes and time spent on the screen does not count.
TEST_F(DiscErrorTest, CoverOpenDuringARead) {
    s32 s = FileOpenFileDevice("small.bin", FILE_DEVICE_DEFAULT);
    ASSERT_GE(s, 0);
    std::vector<u8> buf(100, 0xEE);
    DVDHostHoldReads(true);
    ASSERT_NE(FileReadAsync(s, buf.data(), 100, 100, nullptr, nullptr), nullptr);
    DVDHostSetDriveStatus(DVD_STATE_COVER_OPEN);
    DVDHostSetDiscCheckResult(0);
    u32 before = SysGetSystemTime();
    static int s_Closed, s_Identified;
    s_Closed = s_Identified = 0;
    // Frame 4: the cover closes, but the disc is not recognised yet.
    // Frame 8: the disc is recognised; the drive reads again.
    TestErrorScreen().onFrame = [](int frame) {
        if (frame == 4) {
            DVDHostSetDriveStatus(DVD_STATE_IDLE);
            s_Closed = frame;
        }
        if (frame == 8) {
            DVDHostSetDiscCheckResult(1);
            DVDHostHoldReads(false);
            s_Identified = frame;
        }
    };
    FileAsyncWaitStream(s);
    const ErrorScreen& screen = TestErrorScreen();
    EXPECT_EQ(s_Closed, 4);
    EXPECT_EQ(s_Identified, 8);
    ASSERT_GE(screen.frames.size(), 8u);
    for (const Lines& frame : screen.frames)
        EXPECT_EQ(frame[0], "The Disc Cover is open.");
    EXPECT_EQ(SysGetSystemTime(), before);
    EXPECT_EQ(buf[99], Pattern(99));
    FileClose(s);
}

} // namespace
