// Host platform layer: threads, locks, the field clock and its callbacks,
// buttons, exits and the MEM2 arena.
#include "hostlog.h"
#include "os.h"
#include "vi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs on the created thread. The argument must point to two u32 values that outlive the thread;
// it is returned so that the join can be checked to deliver it.
void* Echo(void* arg) {
    OSThread* self = OSGetCurrentThread();
    static_cast<u32*>(arg)[0] = OSGetThreadId(self);
    static_cast<u32*>(arg)[1] = u32(OSGetThreadPriority(self));
    return arg;
}

// Each entry holds both the field count and the stage, so one comparison checks values and order:
// field 7 gives 71 before the retrace and 72 after it.
std::vector<u32> s_Retraces;
void Pre(u32 count) {
    s_Retraces.push_back(count * 10 + 1);
}
void Post(u32 count) {
    s_Retraces.push_back(count * 10 + 2);
}

int s_Presses = 0;
void Pressed(void) {
    s_Presses++;
}

} // namespace

TEST(Platform, ThreadsStartSuspendedAndKeepTheirPriority) {
    u32 seen[2] = {0, 0};
    OSThread* t = OSCreateThread(Echo, seen, 8192, 12);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(OSGetThreadPriority(t), 12);
    EXPECT_EQ(OSGetThreadStackSize(t), 8192u);
    u32 id = OSGetThreadId(t);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, OSGetThreadId(OSGetCurrentThread()));
    // Reading without synchronisation is fine here, since the thread has not begun to run.
    EXPECT_EQ(seen[0], 0u); // not resumed yet
    // The change happens before the resume, so Echo reports 1. That also shows the refused 32 left
    // the priority as it was.
    EXPECT_TRUE(OSSetThreadPriority(t, 1));
    EXPECT_FALSE(OSSetThreadPriority(t, 32));
    OSResumeThread(t);
    void* result = nullptr;
    EXPECT_TRUE(OSJoinThread(t, &result));
    EXPECT_EQ(result, seen);
    EXPECT_EQ(seen[0], id);
    EXPECT_EQ(seen[1], 1u);
    // A priority below the range makes creation itself fail.
    EXPECT_EQ(OSCreateThread(Echo, seen, 0, -1), nullptr);
}

TEST(Platform, ZeroedMutexIsRecursive) {
    // Static storage is zeroed, and that alone must count as an unlocked mutex.
    static OSMutex mutex; // never initialised
    OSLockMutex(&mutex);
    EXPECT_TRUE(OSTryLockMutex(&mutex));
    bool other = true;
    // The probe needs its own thread, because the owner would simply lock again. Starting from
    // true makes a probe that never stores its result fail the test.
    std::thread probe([&] { other = OSTryLockMutex(&mutex); });
    probe.join();
    EXPECT_FALSE(other);
    // Two successful locks need two unlocks before the mutex is free to be destroyed.
    OSUnlockMutex(&mutex);
    OSUnlockMutex(&mutex);
    OSDestroyMutex(&mutex);
}

TEST(Platform, SemaphoreCountsAndWakesAWaiter) {
    OSSemaphore sem = {};
    OSInitSemaphore(&sem, 1);
    // The result is the count before the call: 1 when a unit was taken, 0 when there was none.
    EXPECT_EQ(OSTryWaitSemaphore(&sem), 1);
    EXPECT_EQ(OSTryWaitSemaphore(&sem), 0);
    std::thread waiter([&] { OSWaitSemaphore(&sem); });
    // The signal may come before or after the waiter blocks. The unit is kept until taken, so both
    // orders end with a count of 0.
    OSSignalSemaphore(&sem);
    waiter.join();
    EXPECT_EQ(OSGetSemaphoreCount(&sem), 0);
    OSDestroySemaphore(&sem);
}

TEST(Platform, InterruptsOffExcludesOtherThreads) {
    // The return value is the previous state, which the matching restore needs. The inner restore
    // below passes false and keeps interrupts off; only the outer one, with true, lets the field
    // thread go on.
    EXPECT_TRUE(OSDisableInterrupts());
    EXPECT_FALSE(OSDisableInterrupts()); // nested
    std::atomic<bool> stepped{false};
    std::thread field([&] {
        VIHostStepField(); // a retrace waits for interrupts to come back on
        stepped = true;
    });
    OSRestoreInterrupts(false);
    // This gives the field thread a chance to step too early; the check after it holds whether or
    // not the thread has been scheduled.
    std::this_thread::yield();
    EXPECT_FALSE(stepped.load());
    OSRestoreInterrupts(true);
    field.join();
    EXPECT_TRUE(stepped.load());
}

TEST(Platform, FieldsRunRetraceCallbacksAndMoveTheTimeBase) {
    s_Retraces.clear();
    EXPECT_EQ(VISetPreRetraceCallback(Pre), nullptr);
    EXPECT_EQ(VISetPostRetraceCallback(Post), nullptr);
    u32 count = VIGetRetraceCount();
    OSTime before = OSGetTime();
    // Waiting for a retrace moves the clock by a field itself, so this and the explicit step make
    // two.
    VIWaitForRetrace();
    VIHostStepField();
    EXPECT_EQ(VIGetRetraceCount(), count + 2);
    EXPECT_EQ(OSGetTime() - before, 2 * OSTime(OS_TICKS_PER_FIELD));
    // For a starting count of 5 the list is 61, 62, 71, 72: each field runs the pre callback, then
    // the post callback, both with the already advanced count.
    EXPECT_EQ(s_Retraces, (std::vector<u32>{(count + 1) * 10 + 1, (count + 1) * 10 + 2, (count + 2) * 10 + 1,
                                            (count + 2) * 10 + 2}));
    EXPECT_EQ(VISetPreRetraceCallback(nullptr), Pre);
    EXPECT_EQ(VISetPostRetraceCallback(nullptr), Post);
    EXPECT_EQ(OSGetBusClock() / 4, OS_TIMER_CLOCK);
    // The timer clock divides by 60 without remainder, so sixty fields last exactly one second.
    EXPECT_EQ(OS_TICKS_PER_FIELD * 60, OS_TIMER_CLOCK);
}

TEST(Platform, ButtonsCallTheirCallbacks) {
    s_Presses = 0;
    // The earlier callbacks are kept and put back at the end, as the registration is shared by the
    // whole process.
    OSResetCallback oldReset = OSSetResetCallback(Pressed);
    OSPowerCallback oldPower = OSSetPowerCallback(Pressed);
    OSHostPressReset();
    OSHostPressPower();
    EXPECT_EQ(s_Presses, 2);
    EXPECT_EQ(OSSetResetCallback(oldReset), Pressed);
    EXPECT_EQ(OSSetPowerCallback(oldPower), Pressed);
}

// The call log keeps the newest calls, oldest first, within its bound, and
// cuts a call longer than its slot.
TEST(Platform, CallLogKeepsTheNewestCallsWithinItsBound) {
    PlatformHostClearCallLog();
    PlatformHostLogCall("a");
    PlatformHostLogCall("b");
    EXPECT_EQ(PlatformHostCallLog(), (std::vector<std::string>{"a", "b"}));
    for (size_t i = 0; i < kPlatformHostCallLogMax + 10; i++)
        PlatformHostLogCall("call " + std::to_string(i));
    std::vector<std::string> log = PlatformHostCallLog();
    ASSERT_EQ(log.size(), kPlatformHostCallLogMax);
    // Calls 0 to max + 9 were logged, ten more than fit, so "a", "b" and calls 0 to 9 have been
    // dropped.
    EXPECT_EQ(log.front(), "call 10");
    EXPECT_EQ(log.back(), "call " + std::to_string(kPlatformHostCallLogMax + 9));
    PlatformHostLogCall(std::string(kPlatformHostCallLength + 5, 'x'));
    EXPECT_EQ(PlatformHostCallLog().back(), std::string(kPlatformHostCallLength, 'x'));
    PlatformHostClearCallLog();
    EXPECT_TRUE(PlatformHostCallLog().empty());
}

TEST(Platform, ExitsAreRecorded) {
    // Lambdas without captures convert to plain function pointers, which lets exits with
    // parameters share the table with those that have none.
    struct Case {
        void (*leave)(void);
        OSHostExitE exit;
    } cases[] = {{[] { OSRestart(0); }, OS_EXIT_RESTART},
                 {OSShutdownSystem, OS_EXIT_SHUTDOWN},
                 {OSReturnToMenu, OS_EXIT_MENU},
                 {[] { OSResetSystem(1, 0, 1); }, OS_EXIT_RESET_SYSTEM}};
    for (const Case& c : cases) {
        // Clearing first keeps the exit recorded by the previous case from passing for this one.
        OSHostClearExit();
        c.leave();
        EXPECT_EQ(OSHostGetExit(), c.exit);
    }
    OSHostClearExit();
    PlatformHostClearCallLog();
}

TEST(Platform, Mem2ArenaHandsOutAlignedBlocksFromItsLowEnd) {
    u8* lo = static_cast<u8*>(OSGetMEM2ArenaLo());
    u8* hi = static_cast<u8*>(OSGetMEM2ArenaHi());
    ASSERT_EQ(u32(hi - lo), OS_HOST_MEM2_SIZE);
    // One byte past the aligned start forces rounding: the next multiple of 32 is lo + 32.
    OSSetMEM2ArenaLo(lo + 1);
    u8* block = static_cast<u8*>(OSAllocFromMEM2ArenaLo(0x3400000, 32));
    EXPECT_EQ(block, lo + 32);
    // Writing the first and last byte shows that the whole block is backed by memory.
    block[0] = block[0x3400000 - 1] = 1;
    EXPECT_EQ(OSGetMEM2ArenaLo(), block + 0x3400000);
    // A request for the full arena size cannot fit behind the first block, so it gets null.
    EXPECT_EQ(OSAllocFromMEM2ArenaLo(OS_HOST_MEM2_SIZE, 32), nullptr);
    // The arena is shared state, so its low end goes back to where it was found.
    OSSetMEM2ArenaLo(lo);
}
