// System module: time, last-error slots, critical sections, reset and power,
// shut-down sequences and the calendar clock.
#include "support.h"

#include "DS.h"
#include "hostlog.h"
#include "vi.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

void StepFields(u32 n) {
    for (u32 i = 0; i < n; i++)
        VIHostStepField();
}

} // namespace

TEST_F(SystemTest, InitAndShutdownReportTheirState) {
    SysInitParms_t parms = {1, 0, 1, 0, {0}};
    // SetUp has already initialised the module, so this second call is refused, and the code it
    // returns is also left as the last error.
    EXPECT_EQ(SysInit(&parms), 0x20001u);
    EXPECT_EQ(SysGetLastError(), 0x20001u);
    EXPECT_EQ(SysShutdown(), 0u);
    EXPECT_EQ(SysShutdown(), 0x20002u);
    EXPECT_EQ(SysGetSystemTime(), 0u);
    // Initialising again after the shut-down must work, and it leaves the module up for TearDown.
    EXPECT_EQ(SysInit(&parms), 0u);
}

TEST_F(SystemTest, SystemTimeCountsFieldsFromOne) {
    EXPECT_EQ(SysGetSystemTime(), 1u);
    StepFields(60);
    EXPECT_EQ(SysGetSystemTime(), 61u);
    // Waiting for the retrace passes one field, so the clock moves from 61 to 62.
    VIWaitForRetrace();
    EXPECT_EQ(SysGetSystemTime(), 62u);
    SysSetSystemTime(7);
    SysIncSystemTime();
    EXPECT_EQ(SysGetSystemTime(), 8u);
}

TEST_F(SystemTest, WithoutATimerNodeTheTimeStaysZero) {
    SysShutdown();
    // The first member is the number of timers. With none, the field clock has no node to run on
    // and the fields stepped below are not counted.
    SysInitParms_t parms = {0, 0, 1, 0, {0}};
    ASSERT_EQ(SysInit(&parms), 0u);
    StepFields(3);
    EXPECT_EQ(SysGetSystemTime(), 0u);
}

TEST_F(SystemTest, ShutdownStopsTheClockAndFreesItsLists) {
    size_t before = TestLoHeap().Live();
    SysShutdown();
    // Taken after the shut-down, so the comparison below covers just the two fields stepped in
    // between.
    u32 vsync = SysGetVsyncCounter();
    StepFields(2);
    EXPECT_EQ(SysGetSystemTime(), 0u);
    EXPECT_EQ(SysGetVsyncCounter(), vsync); // the graphics library's counter, not the field clock
    // Lists are freed through the heap manager; the recording heaps are not
    // registered as GenSOAAlloc, so here they only must not grow.
    EXPECT_LE(TestLoHeap().Live(), before);
}

TEST_F(SystemTest, TimersStartAndStop) {
    struct Case {
        SysTimerModeT mode;
        u16 running;
    } cases[] = {{SYS_TIMERMODES_COUNTER, SYS_TIMER_RUNNING},
                 {SYS_TIMERMODES_TIMED, SYS_TIMER_RUNNING | SYS_TIMER_ARMED},
                 {SYS_TIMERMODES_TIMEDREPEAT, SYS_TIMER_RUNNING | SYS_TIMER_ARMED}};
    for (const Case& c : cases) {
        SysTimer_t timer = {};
        timer.TimerMode = c.mode;
        timer.TimerStatus = SYS_TIMER_CREATED;
        EXPECT_EQ(SysStartTimer(&timer), 0u);
        EXPECT_EQ(timer.TimerStatus, SYS_TIMER_CREATED | c.running);
        // Counter mode notes the system time at the start, which is 1 here as no field has passed.
        // The timed modes get a timer ID instead, and each gets 1 because the timer before it was
        // stopped.
        EXPECT_EQ(c.mode == SYS_TIMERMODES_COUNTER ? timer.LLTimerInfo.SystemTime : timer.LLTimerInfo.TimerID,
                  1u);
        // The 5 is a marker that a second start must leave in place.
        timer.LLTimerInfo.SystemTime = timer.LLTimerInfo.TimerID = 5;
        SysStartTimer(&timer); // already running: left alone
        EXPECT_EQ(timer.LLTimerInfo.SystemTime, 5u);
        SysStopTimer(&timer);
        // Stopping takes away both the running and the armed bit and keeps the created bit.
        EXPECT_EQ(timer.TimerStatus, SYS_TIMER_CREATED);
    }
}

TEST_F(SystemTest, LastErrorIsPerThread) {
    EXPECT_EQ(SysSetLastErrorFunc(0xA0003), 0xA0003u);
    std::thread reader([] {
        // A new thread begins with no error, whatever the main thread has set. The fixture asks
        // for one thread slot, yet both threads keep their own value here; with two slots, as in
        // the next test, a third thread's error is dropped.
        EXPECT_EQ(SysGetLastError(), 0u);
        SysSetLastErrorFunc(0xF0004);
        EXPECT_EQ(SysGetLastError(), 0xF0004u);
    });
    reader.join();
    EXPECT_EQ(SysGetLastError(), 0xA0003u);
}

TEST_F(SystemTest, ErrorListGivesEachThreadASlotUntilTheyRunOut) {
    SysShutdown();
    // The third member is the number of thread slots: two, for the main thread and the second one.
    SysInitParms_t parms = {1, 0, 2, 0, {0}};
    ASSERT_EQ(SysInit(&parms), 0u); // the main thread claims a slot
    SysSetLastErrorFunc(0x30003);
    std::thread second([] {
        EXPECT_EQ(SysGetLastError(), 0u);
        SysSetLastErrorFunc(0xA0007);
        EXPECT_EQ(SysGetLastError(), 0xA0007u);
        // Started from inside the second thread, so that thread is still alive and holds its slot.
        // Run one after the other, the threads would not show that the slots are used up.
        std::thread third([] {
            SysSetLastErrorFunc(0xF0005); // no slot left: dropped
            EXPECT_EQ(SysGetLastError(), 0u);
        });
        third.join();
    });
    second.join();
    EXPECT_EQ(SysGetLastError(), 0x30003u);
}

TEST_F(SystemTest, NestedCriticalSectionUnlocksOnTheLastExit) {
    static SysCriticalSection_t section; // zero state, as the heap manager's
    // Probes from another thread, because the mutex is recursive and a try by the thread that owns
    // it would succeed. A probe that does get the mutex gives it back, so the section is left as
    // it was found.
    auto heldElsewhere = [] {
        bool held = false;
        std::thread probe([&] {
            held = !OSTryLockMutex(&section.Mutex);
            if (!held) OSUnlockMutex(&section.Mutex);
        });
        probe.join();
        return held;
    };

    for (int i = 0; i < 3; i++)
        SysEnterCriticalSectionFunc(&section);
    EXPECT_EQ(section.Count, 3u);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        SysEnterCriticalSectionFunc(&section);
        entered = true;
        SysExitCriticalSectionFunc(&section);
    });
    // Two exits bring the count from 3 to 1, so the mutex is still held and the waiter cannot have
    // entered, however the threads are scheduled.
    SysExitCriticalSectionFunc(&section);
    SysExitCriticalSectionFunc(&section);
    EXPECT_TRUE(heldElsewhere());
    EXPECT_FALSE(entered.load());
    SysExitCriticalSectionFunc(&section);
    // Joined before the last checks: until the waiter has left the section, the mutex could be
    // held and the count could be 1.
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(heldElsewhere());
    EXPECT_EQ(section.Count, 0u);
}

TEST_F(SystemTest, SemaphoreIsAHeapMutex) {
    SysSemaphore_t sem = nullptr;
    SysInitSemaphore(&sem);
    ASSERT_NE(sem, nullptr);
    // The mutex behind the semaphore comes from the high heap, and SysShutdownSemaphore sets the
    // handle back to null.
    EXPECT_TRUE(TestHiHeap().Owns(sem));
    EXPECT_TRUE(SysLockSemaphore(&sem));
    bool free = true;
    // Tried from another thread, since the one that locked it could lock it again.
    std::thread probe([&] { free = OSTryLockMutex(sem); });
    probe.join();
    EXPECT_FALSE(free);
    SysUnlockSemaphore(&sem);
    SysShutdownSemaphore(&sem);
    EXPECT_EQ(sem, nullptr);
}

namespace {
int s_ResetCalls = 0;
void CountReset(void) {
    s_ResetCalls++;
}
} // namespace

// A press is held until reset handling is enabled; the callback then runs
// exactly once.
TEST_F(SystemTest, ButtonPressCallsTheResetCallbackOnceWhileEnabled) {
    void (*presses[])(void) = {OSHostPressReset, OSHostPressPower};
    for (auto press : presses) {
        s_ResetCalls = 0;
        SysSetResetCallback(CountReset);
        int fileChecks = TestFileCheckCalls();
        // SysEnableReset returns the former setting: true here, and false at the second call,
        // after this one has disabled it.
        EXPECT_TRUE(SysEnableReset(false));
        SysReleaseTimeFunc();
        EXPECT_EQ(s_ResetCalls, 0);
        // The press comes while handling is disabled. Neither SysReleaseTimeFunc nor SysCheckReset
        // may call the callback yet, but the press must not be lost either.
        press();
        SysReleaseTimeFunc();
        SysCheckReset();
        EXPECT_EQ(s_ResetCalls, 0);
        EXPECT_FALSE(SysEnableReset(true));
        SysReleaseTimeFunc();
        EXPECT_EQ(s_ResetCalls, 1);
        SysReleaseTimeFunc();
        SysCheckReset();
        EXPECT_EQ(s_ResetCalls, 1);
        // Four matches the SysReleaseTimeFunc calls above, whether or not reset was enabled; the
        // two SysCheckReset calls add nothing.
        EXPECT_EQ(TestFileCheckCalls(), fileChecks + 4);
        // CountReset only counts, so the press is still pending and would carry over into the next
        // round.
        SysDoReset(); // spend the press
    }
}

TEST_F(SystemTest, DoResetRunsTheShutdownSequenceForThePendingPress) {
    // The part common to power and reset. The whole log is compared, so a call that is added,
    // missing or moved fails the test.
    const std::vector<std::string> sequence = {
        "GlibEnableVIRetraceCallback(0)",
        "LCDisable",
        "WPADControlMotor(0, 0)",
        "WPADControlMotor(1, 0)",
        "WPADControlMotor(2, 0)",
        "WPADControlMotor(3, 0)",
        "PADRecalibrate(0xF0000000)",
        "AXQuit",
        "AIReset",
        "VISetBlack(1)",
        "VIFlush",
        "VIWaitForRetrace",
    };
    // Appends the calls that differ: power disconnects the four remotes and shuts down, reset
    // restarts.
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = sequence;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char* what;
        void (*press)(void);
        bool enabled;
        std::vector<std::string> calls;
        OSHostExitE exit;
    } cases[] = {
        {"power", OSHostPressPower, true,
         with({"WPADDisconnect(0)", "WPADDisconnect(1)", "WPADDisconnect(2)", "WPADDisconnect(3)",
               "WPADShutdown", "OSShutdownSystem"}),
         OS_EXIT_SHUTDOWN},
        {"reset", OSHostPressReset, true, with({"OSRestart(0)"}), OS_EXIT_RESTART},
        {"nothing pending", nullptr, true, {}, OS_EXIT_NONE},
        {"reset while disabled", OSHostPressReset, false, {}, OS_EXIT_NONE},
    };
    for (const Case& c : cases) {
        PlatformHostClearCallLog();
        OSHostClearExit();
        SysSetResetCallback(CountReset);
        if (c.press) c.press();
        SysEnableReset(c.enabled);
        SysDoReset();
        EXPECT_EQ(PlatformHostCallLog(), c.calls) << c.what;
        EXPECT_EQ(OSHostGetExit(), c.exit) << c.what;
        // The disabled case leaves its press pending. Enabling and running once more uses it up;
        // what this logs is cleared at the top of the loop.
        SysEnableReset(true);
        SysDoReset();
    }
    // The sequence took the retrace callbacks away.
    u32 time = SysGetSystemTime();
    StepFields(1);
    EXPECT_EQ(SysGetSystemTime(), time);
}

TEST_F(SystemTest, ResetSystemRestartsOrReturnsToTheMenu) {
    // No button has been pressed: unlike SysDoReset, this call acts without a pending press.
    // Argument 0 restarts and 1 goes to the menu.
    SysResetSystem(0);
    EXPECT_EQ(OSHostGetExit(), OS_EXIT_RESTART);
    EXPECT_EQ(PlatformHostCallLog().back(), "OSRestart(0)");
    EXPECT_EQ(PlatformHostCallLog().front(), "GlibEnableVIRetraceCallback(0)");
    SysResetSystem(1);
    EXPECT_EQ(OSHostGetExit(), OS_EXIT_MENU);
    EXPECT_TRUE(VIHostIsBlack());
}

TEST_F(SystemTest, MillisecondTickFollowsTheFieldClock) {
    OSHostSetCalendarStart(1000);
    // The start is in seconds and the tick in milliseconds, so 1000 becomes 1000000. Sixty fields
    // are one second and add 1000.
    EXPECT_EQ(LLTIME_GetTick(), 1000000u);
    StepFields(60);
    EXPECT_EQ(LLTIME_GetTick(), 1001000u);
    // The counter holds raw timer ticks: 1001 seconds times the timer clock.
    EXPECT_EQ(_LLTIME_TimerCounter, u64(1001) * OS_TIMER_CLOCK);
    EXPECT_EQ(LLTIME_GetTime(1234), 1234u);
}

namespace {

struct DateTime {
    u16 year;
    u8 month, day, hour, minute, second;
};

void ExpectClock(const DateTime& want, const std::string& what) {
    const SysClock_t* c = SysGetRealTimeClock();
    EXPECT_EQ(c->Year, want.year) << what;
    EXPECT_EQ(c->Month, want.month) << what;
    EXPECT_EQ(c->Day, want.day) << what;
    EXPECT_EQ(c->Hour, want.hour) << what;
    EXPECT_EQ(c->Minute, want.minute) << what;
    EXPECT_EQ(c->Second, want.second) << what;
}

// 30 years of 365 days plus 7 leap days are 10957 days, times 86400 seconds.
constexpr u32 kUnix2000 = 946684800; // 1 January 2000 in seconds since 1970

} // namespace

TEST_F(SystemTest, CalendarClockStartsFromTheTimeBase) {
    struct Case {
        u64 secondsSince2000;
        DateTime want;
    } cases[] = {
        {0, {2000, 1, 1, 0, 0, 0}},
        {5142896, {2000, 2, 29, 12, 34, 56}},
        {31622399, {2000, 12, 31, 23, 59, 59}},
        {36720000, {2001, 3, 1, 0, 0, 0}},
        {730943999, {2023, 2, 28, 23, 59, 59}},
        {771811199, {2024, 6, 15, 23, 59, 59}}, // a 32-bit float would round into the next day
        {3160857600, {2100, 3, 1, 0, 0, 0}},    // 2100 is not a leap year
    };
    // For example, 5142896 seconds are 59 whole days, which lead to 29 February, and 45296 seconds
    // over, which are 12:34:56. The largest case plus kUnix2000 is 4107542400 and still fits a
    // u32.
    for (const Case& c : cases) {
        OSHostSetCalendarStart(c.secondsSince2000);
        SysInitRealTimeClock();
        ExpectClock(c.want, std::to_string(c.secondsSince2000));
        EXPECT_EQ(SysGetRealTimeSeconds(), u32(kUnix2000 + c.secondsSince2000));
        EXPECT_EQ(SysGetRealTimeClock()->Hundredths, 0u);
    }
}

TEST_F(SystemTest, CalendarClockRollsOverWithTheFields) {
    struct Case {
        u64 start;
        bool pal;
        u32 fields;
        DateTime want;
    } cases[] = {
        {730943999, false, 60, {2023, 3, 1, 0, 0, 0}},     // end of February
        {730943999, false, 59, {2023, 2, 28, 23, 59, 59}}, // not a second yet
        {730943999, true, 50, {2023, 3, 1, 0, 0, 0}},      // PAL: 50 fields a second
        {730943999, true, 49, {2023, 2, 28, 23, 59, 59}},
        {762479999, false, 60, {2024, 2, 29, 0, 0, 0}},  // leap year
        {757382399, true, 50, {2024, 1, 1, 0, 0, 0}},    // new year
        {736214399, false, 60, {2023, 5, 1, 0, 0, 0}},   // 30-day month
        {728524799, false, 60, {2023, 2, 1, 0, 0, 0}},   // 31-day month
        {725885999, false, 120, {2023, 1, 1, 11, 0, 1}}, // hour
    };
    for (const Case& c : cases) {
        // The video mode sets how many fields make a second. TearDown puts it back for the next
        // test.
        TestSetVideoModePAL(c.pal);
        OSHostSetCalendarStart(c.start);
        SysInitRealTimeClock();
        u32 seconds = SysGetRealTimeSeconds();
        StepFields(c.fields);
        std::string what = std::to_string(c.start) + (c.pal ? " PAL " : " NTSC ") + std::to_string(c.fields);
        ExpectClock(c.want, what);
        // Whole seconds only: 59 fields at 60 a second add 0, and 120 add 2, which takes 10:59:59
        // to 11:00:01.
        EXPECT_EQ(SysGetRealTimeSeconds(), seconds + c.fields / (c.pal ? 50 : 60)) << what;
    }
}

TEST_F(SystemTest, HundredthsCountWithinTheSecond) {
    OSHostSetCalendarStart(0);
    SysInitRealTimeClock();
    StepFields(30);
    EXPECT_EQ(SysGetRealTimeClock()->Hundredths, 50u);
    // The mode changes within a second and the 30 fields already counted stay as they are. The
    // result is 35 / 50, or 70 hundredths; rescaling the half second to 25 fields would give 60.
    TestSetVideoModePAL(true);
    StepFields(5); // 35 fields of 50
    EXPECT_EQ(SysGetRealTimeClock()->Hundredths, 70u);
}
