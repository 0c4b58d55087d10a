// Operating-system layer over the standard library.
#include "os.h"
#include "oshostexit.h"
#include "oshostmem.h"
#include "vi.h"
#include "wpad.h"

// g++ says it builds with the address sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define OS_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_HOST_ASAN 1
#endif
#endif
#if defined(OS_HOST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include "hostlog.h"

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

u64 _OSHostGetFieldCount(void); // vi.cpp

// ---------------------------------------------------------------- lazily made
namespace {

// Objects behind zero-initialised handles are made on first use; two threads
// racing to make one keep whichever got stored first.
template <typename T> T* LazyImpl(void** slot) {
    // The acquire load pairs with the release half of the exchange below, so a thread that sees
    // the pointer also sees the object fully constructed.
    T* cur = static_cast<T*>(__atomic_load_n(slot, __ATOMIC_ACQUIRE));
    if (cur) return cur;
    T* made = new T();
    void* expected = nullptr;
    // Only an empty slot accepts the new object. If another thread stored first, the exchange
    // fails and writes that thread's pointer into expected, which is what the loser returns after
    // deleting its own.
    if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    delete made;
    return static_cast<T*>(expected);
}

// Swapping null in before the delete puts the handle back in its zero state: a second destroy
// deletes null, which does nothing, and a later use makes a new object. The caller must make sure
// no thread still uses the old one.
template <typename T> void DestroyImpl(void** slot) {
    delete static_cast<T*>(__atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL));
}

struct HostSemaphore {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m.
    s32 count = 0;
};

} // namespace

// Gives the calling thread its record now; a thread that never comes here gets one at its first
// OSGetCurrentThread.
void OSInit(void) {
    OSGetCurrentThread();
}

// ---------------------------------------------------------------- mutexes
void OSInitMutex(OSMutex* mutex) {
    // Optional for a zeroed handle, since lock, unlock and try-lock make the mutex themselves.
    // Calling it again keeps the existing one.
    LazyImpl<std::recursive_mutex>(&mutex->impl);
}
void OSLockMutex(OSMutex* mutex) {
    LazyImpl<std::recursive_mutex>(&mutex->impl)->lock();
}
void OSUnlockMutex(OSMutex* mutex) {
    LazyImpl<std::recursive_mutex>(&mutex->impl)->unlock();
}
bool OSTryLockMutex(OSMutex* mutex) {
    // The mutex is recursive, so this succeeds for the thread that already holds it, and each
    // success needs its own unlock.
    return LazyImpl<std::recursive_mutex>(&mutex->impl)->try_lock();
}
void OSDestroyMutex(OSMutex* mutex) {
#if defined(__SANITIZE_THREAD__)
    // The game's heap may hand the same memory to a later mutex, and the
    // sanitizer sees no free there: tell it this one is gone, or the two
    // would be one lock to it (false lock-order cycles).
    if (void* impl = __atomic_load_n(&mutex->impl, __ATOMIC_ACQUIRE)) __tsan_mutex_destroy(impl, 0);
#endif
    DestroyImpl<std::recursive_mutex>(&mutex->impl);
}

// ---------------------------------------------------------------- semaphores
void OSInitSemaphore(OSSemaphore* sem, s32 count) {
    HostSemaphore* s = LazyImpl<HostSemaphore>(&sem->impl);
    std::lock_guard<std::mutex> lock(s->m);
    // On a handle already in use the object stays and only its count is overwritten.
    s->count = count;
}

s32 OSWaitSemaphore(OSSemaphore* sem) {
    HostSemaphore* s = LazyImpl<HostSemaphore>(&sem->impl);
    std::unique_lock<std::mutex> lock(s->m);
    // The predicate is tested before sleeping and after each wakeup, so a signal sent earlier is
    // not lost and a spurious wakeup goes back to sleep.
    s->cv.wait(lock, [s] { return s->count > 0; });
    // Returns the count before the decrement, so the result is at least 1.
    return s->count--;
}

s32 OSTryWaitSemaphore(OSSemaphore* sem) {
    HostSemaphore* s = LazyImpl<HostSemaphore>(&sem->impl);
    std::lock_guard<std::mutex> lock(s->m);
    // The count found tells the caller the outcome: above zero means one was taken, otherwise
    // nothing changed.
    s32 before = s->count;
    if (before > 0) s->count--;
    return before;
}

s32 OSSignalSemaphore(OSSemaphore* sem) {
    HostSemaphore* s = LazyImpl<HostSemaphore>(&sem->impl);
    s32 before;
    {
        std::lock_guard<std::mutex> lock(s->m);
        before = s->count++;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. One added count can satisfy one waiter, hence notify_one.
    s->cv.notify_one();
    return before;
}

s32 OSGetSemaphoreCount(OSSemaphore* sem) {
    HostSemaphore* s = LazyImpl<HostSemaphore>(&sem->impl);
    std::lock_guard<std::mutex> lock(s->m);
    return s->count;
}

void OSDestroySemaphore(OSSemaphore* sem) {
    DestroyImpl<HostSemaphore>(&sem->impl);
}

// ---------------------------------------------------------------- threads
struct OSThread {
    OSThreadFunc func = nullptr;
    void* arg = nullptr;
    // Written by the new thread and read by OSJoinThread only after the join, which orders the two
    // without a lock.
    void* result = nullptr;
    u32 stackSize = 0;
    u32 id = 0;
    // Stored and reported back only; it is not passed on to the host's scheduler here.
    std::atomic<s32> priority{OS_PRIORITY_DEFAULT};
    // Joinable from OSResumeThread until the join, which is how the functions below tell a started
    // thread from one merely created.
    std::thread host;
};

namespace {

// Starts at 1, leaving 0 for OSGetThreadId to return for a null thread.
std::atomic<u32> s_NextThreadId{1};

// Threads the OS layer did not create (the main thread, test threads) get a
// record on first use; it goes with the thread.
thread_local std::unique_ptr<OSThread> t_Adopted;
// Points at the record from OSCreateThread in threads started here, and at t_Adopted in others.
thread_local OSThread* t_Current = nullptr;

} // namespace

// Makes only the record; no host thread exists until OSResumeThread. Returns null for a missing
// function or a priority out of range.
OSThread* OSCreateThread(OSThreadFunc func, void* arg, u32 stackSize, s32 priority) {
    if (!func || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return nullptr;
    OSThread* t = new OSThread();
    t->func = func;
    t->arg = arg;
    t->stackSize = stackSize;
    t->priority = priority;
    t->id = s_NextThreadId++;
    return t;
}

void OSResumeThread(OSThread* thread) {
    // A thread that has already been started is left alone, so a second resume does not run func
    // again.
    if (!thread || thread->host.joinable()) return;
    thread->host = std::thread([thread] {
        // Must come before func runs, or OSGetCurrentThread inside it would adopt a second record
        // with another id.
        t_Current = thread;
        thread->result = thread->func(thread->arg);
    });
}

bool OSJoinThread(OSThread* thread, void** result) {
    // Refuses a null record, one that was never started, and a thread joining itself, which could
    // never finish. On false the record stays alive and *result is untouched.
    if (!thread || !thread->host.joinable() || thread->host.get_id() == std::this_thread::get_id())
        return false;
    thread->host.join();
    if (result) *result = thread->result;
    // The record is gone after a successful join, so the caller must drop its pointer.
    delete thread;
    return true;
}

OSThread* OSGetCurrentThread(void) {
    if (!t_Current) {
        t_Adopted = std::make_unique<OSThread>();
        t_Adopted->id = s_NextThreadId++;
        t_Current = t_Adopted.get();
    }
    return t_Current;
}

u32 OSGetThreadId(OSThread* thread) {
    return thread ? thread->id : 0;
}
s32 OSGetThreadPriority(OSThread* thread) {
    return thread ? thread->priority.load() : -1;
}
u32 OSGetThreadStackSize(OSThread* thread) {
    return thread ? thread->stackSize : 0;
}

bool OSSetThreadPriority(OSThread* thread, s32 priority) {
    if (!thread || priority < OS_PRIORITY_MIN || priority > OS_PRIORITY_MAX) return false;
    thread->priority = priority;
    return true;
}

void _VIHostFieldThreadIdles(void); // vi.cpp

// Headless, the field thread yielding or sleeping waits on something (most
// often the disc): the disc's reads finish first.
void OSYieldThread(void) {
    _VIHostFieldThreadIdles();
    std::this_thread::yield();
}
void OSSleepMilliseconds(u32 ms) {
    _VIHostFieldThreadIdles();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------- interrupts
namespace {
// Holding this one process-wide lock stands for interrupts being off: it keeps out other threads
// that also disable them, not threads that never ask.
std::recursive_mutex s_InterruptLock;
// How many times this thread holds s_InterruptLock. Being per thread, it can be read without the
// lock.
thread_local u32 t_InterruptDepth = 0;
} // namespace

bool OSDisableInterrupts(void) {
    s_InterruptLock.lock();
    // True only for the outermost disable. Two nested calls return true then false, and the lock
    // is free again after two restores.
    return t_InterruptDepth++ == 0;
}

bool OSRestoreInterrupts(bool enabled) {
    (void)enabled; // the matching disable decides; pairs nest
    // A restore without a matching disable must not reach unlock, which is undefined for a thread
    // that does not hold the mutex.
    if (t_InterruptDepth == 0) return true;
    t_InterruptDepth--;
    s_InterruptLock.unlock();
    return false;
}

// ---------------------------------------------------------------- thread queues
namespace {
struct HostThreadQueue {
    std::condition_variable_any cv;
    u64 wakes = 0; // guarded by the interrupts lock
};
} // namespace

void OSInitThreadQueue(OSThreadQueue* queue) {
    LazyImpl<HostThreadQueue>(&queue->impl);
}

void OSSleepThread(OSThreadQueue* queue) {
    HostThreadQueue* q = LazyImpl<HostThreadQueue>(&queue->impl);
    // Sleep with interrupts on: hold the lock exactly once for the wait.
    u32 depth = t_InterruptDepth;
    // The wait releases the mutex exactly once, so the thread must hold it once. At depth 0 it is
    // taken here; at depth 3 the loop drops two holds and leaves one. Otherwise the wait would
    // keep the lock and OSWakeupThread could never get in.
    if (depth == 0) s_InterruptLock.lock();
    for (u32 i = 1; i < depth; i++)
        s_InterruptLock.unlock();
    // Read under the lock that guards every increment, so a wake cannot slip in between this and
    // the wait. A caller that tests its condition with interrupts disabled and then sleeps misses
    // no wake either.
    u64 seen = q->wakes;
    q->cv.wait(s_InterruptLock, [q, seen] { return q->wakes != seen; });
    // Takes back the dropped holds, so t_InterruptDepth, left unchanged throughout, matches the
    // lock again.
    for (u32 i = 1; i < depth; i++)
        s_InterruptLock.lock();
    if (depth == 0) s_InterruptLock.unlock();
}

void OSWakeupThread(OSThreadQueue* queue) {
    HostThreadQueue* q = LazyImpl<HostThreadQueue>(&queue->impl);
    {
        // The lock is recursive, so a caller may already have interrupts disabled; the sleepers
        // then go on only once it restores them.
        std::lock_guard<std::recursive_mutex> lock(s_InterruptLock);
        q->wakes++;
    }
    // Every thread sleeping on the queue saw an older wakes value, so one call releases them all.
    // With no sleepers the wake is not kept for later ones.
    q->cv.notify_all();
}

void OSDestroyThreadQueue(OSThreadQueue* queue) {
    DestroyImpl<HostThreadQueue>(&queue->impl);
}

// ---------------------------------------------------------------- caches
void DCFlushRange(void*, u32) {}
void DCStoreRange(void*, u32) {}
void DCInvalidateRange(void*, u32) {}

// ---------------------------------------------------------------- sample arena
namespace {
struct PhysicalBlock {
    u8* host;
    u32 size;
};
std::mutex s_PhysicalLock;
// Ranges do not overlap, bases are multiples of 32, and no base is 0, so 0 is free to mean
// failure.
std::map<u32, PhysicalBlock> s_PhysicalBlocks; // by base address

constexpr u64 kPhysicalTop = 0x80000000ull; // 31-bit space

// The caller must hold s_PhysicalLock, and the pointer returned refers into the map, so it must
// not be used after the lock is released.
const std::pair<const u32, PhysicalBlock>* FindPhysical(u32 address) {
    // The block before the first base above the address is the only one that can contain it. With
    // a block at 32 of size 100, address 131 has offset 99 and is found, while 132 has offset 100
    // and is not.
    auto it = s_PhysicalBlocks.upper_bound(address);
    if (it == s_PhysicalBlocks.begin()) return nullptr;
    --it;
    if (address - it->first >= it->second.size) return nullptr;
    return &*it;
}
} // namespace

u32 OSHostRegisterPhysicalBlock(void* addr, u32 size) {
    if (!addr || size == 0) return 0;
    std::lock_guard<std::mutex> lock(s_PhysicalLock);
    // First fit over the gaps between registered ranges, from 32 up.
    u64 base = 32;
    for (const auto& [start, block] : s_PhysicalBlocks) {
        if (base + size <= start) break;
        // Moves to the next multiple of 32 past this block: start 32 and size 100 give 163,
        // rounded down to 160.
        base = (u64(start) + block.size + 31) & ~u64(31);
    }
    if (base + size > kPhysicalTop) return 0;
    s_PhysicalBlocks[u32(base)] = PhysicalBlock{static_cast<u8*>(addr), size};
    return u32(base);
}

void OSHostUnregisterPhysicalBlock(void* addr) {
    std::lock_guard<std::mutex> lock(s_PhysicalLock);
    for (auto it = s_PhysicalBlocks.begin(); it != s_PhysicalBlocks.end(); ++it) {
        // Only the exact pointer that was registered matches, not one inside the block; an unknown
        // pointer is ignored.
        if (it->second.host == addr) {
            s_PhysicalBlocks.erase(it);
            return;
        }
    }
}

u32 OSCachedToPhysical(const void* addr) {
    const u8* p = static_cast<const u8*>(addr);
    std::lock_guard<std::mutex> lock(s_PhysicalLock);
    // The map is ordered by physical base, not host address, so each block has to be tried.
    // Returns 0 when none contains the pointer.
    for (const auto& [start, block] : s_PhysicalBlocks) {
        if (p >= block.host && uptr(p - block.host) < block.size) return start + u32(p - block.host);
    }
    return 0;
}

void* OSPhysicalToCached(u32 address) {
    std::lock_guard<std::mutex> lock(s_PhysicalLock);
    const auto* found = FindPhysical(address);
    return found ? found->second.host + (address - found->first) : nullptr;
}

bool OSHostPhysicalBlock(u32 address, u32* blockBase, u32* blockSize) {
    std::lock_guard<std::mutex> lock(s_PhysicalLock);
    const auto* found = FindPhysical(address);
    if (!found) return false;
    *blockBase = found->first;
    *blockSize = found->second.size;
    return true;
}

// ---------------------------------------------------------------- time base
namespace {
// Time base = s_TimeBaseOffset + fields * OS_TICKS_PER_FIELD (wrapping).
std::atomic<u64> s_TimeBaseOffset{0};
} // namespace

// Time moves only as fields are counted, so it stands still between fields whatever the host clock
// does.
OSTime OSGetTime(void) {
    return OSTime(s_TimeBaseOffset.load() + _OSHostGetFieldCount() * OS_TICKS_PER_FIELD);
}
OSTick OSGetTick(void) {
    return OSTick(u64(OSGetTime()));
}
u32 OSGetBusClock(void) {
    return OS_BUS_CLOCK;
}
void OSHostSetCalendarStart(u64 secondsSince2000) {
    // Takes off the ticks of fields already counted, so OSGetTime reads the given start at this
    // moment. If that goes below zero, the unsigned wrap is undone by the addition in OSGetTime.
    s_TimeBaseOffset = secondsSince2000 * OS_TIMER_CLOCK - _OSHostGetFieldCount() * OS_TICKS_PER_FIELD;
}

void OSSleepTicks(OSTime ticks) {
    // Sleeps in real host time, unlike OSGetTime. 243 ticks make 4000 nanoseconds, and the 128-bit
    // product keeps a large count from overflowing before the division.
    if (ticks <= 0) return;
    // 60.75 ticks a microsecond: 4000 / 243 nanoseconds a tick.
    std::this_thread::sleep_for(std::chrono::nanoseconds(s64(__int128(ticks) * 4000 / 243)));
}

namespace {
// C++ division rounds toward zero, which would put times before 2000 in the wrong unit. Here -4 /
// 243 gives -1, not 0. The divisor must be positive.
s64 FloorDivS64(__int128 a, s64 b) {
    __int128 q = a / b;
    if ((a % b) != 0 && (a < 0)) q--;
    return s64(q);
}
} // namespace

// Days from 1 January 2000 to a calendar date and back go through the
// proleptic Gregorian calendar, in 64 bits so any time-base value converts.
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td) {
    s64 us = FloorDivS64(__int128(ticks) * 4, 243); // 60.75 ticks a microsecond
    s64 totalSec = FloorDivS64(us, 1000000);
    // Flooring keeps this within 0 to 999999 for negative times too: us = -1 gives totalSec -1 and
    // subUs 999999.
    s64 subUs = us - totalSec * 1000000;
    td->msec = s32(subUs / 1000);
    td->usec = s32(subUs % 1000);
    // Floors in the same way: totalSec -1 gives day -1 and second 86399, which is 23:59:59 on 31
    // December 1999.
    s64 days = totalSec / 86400 - (totalSec % 86400 < 0 ? 1 : 0);
    s64 secOfDay = totalSec - days * 86400;
    td->hour = s32(secOfDay / 3600);
    td->min = s32(secOfDay / 60 % 60);
    td->sec = s32(secOfDay % 60);
    // Sunday is 0, so day 0 gives 6. The added 7 keeps a negative remainder positive: day -1 gives
    // 5, a Friday.
    td->wday = s32(((days % 7) + 7 + 6) % 7); // 1 January 2000 was a Saturday
    // Civil from days (era-based), counted from 1 March 0000.
    s64 z = days + 730425; // days since 0000-03-01
    // An era is 400 years, or 146097 days; the adjustment for negative z makes the division floor.
    // For 1 January 2000, z is 730425, era 4 and doe 146037.
    s64 era = (z >= 0 ? z : z - 146096) / 146097;
    s64 doe = z - era * 146097;
    // Removes the leap days before dividing by 365. With years starting in March, a leap day is
    // the last day of its year. For doe 146037 this is (146037 - 100 + 3) / 365 = 399, so y is
    // 1999.
    s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    s64 y = yoe + era * 400;
    s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counted from March, months run in groups of five that total 153 days. For doy 306, mp is 10,
    // d is 1 and m is 1.
    s64 mp = (5 * doy + 2) / 153;
    s64 d = doy - (153 * mp + 2) / 5 + 1;
    s64 m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so 1999 becomes 2000 in the
    // example.
    if (m <= 2) y++;
    td->year = s32(y);
    td->mon = s32(m - 1);
    td->mday = s32(d);
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    static const s32 kStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The table is for common years, so a leap year adds a day from March on: 1 March 2000 gives
    // 59 + 1 - 1 + 1 = 60, counting from 0.
    td->yday = kStart[m - 1] + s32(d) - 1 + (leap && m > 2 ? 1 : 0);
}

void LCDisable(void) {
    PlatformHostLogCall("LCDisable");
}

// ---------------------------------------------------------------- MEM2 arena
namespace {
// Guards the three pointers below. ArenaMake takes s_PhysicalLock while this is held, so code
// holding that one must not call into the arena.
std::mutex s_ArenaLock;
u8* s_Mem2Base = nullptr;
u8* s_Mem2Lo = nullptr;
u8* s_Mem2Hi = nullptr;

// The caller must hold s_ArenaLock. A set s_Mem2Base marks the arena as made, so the mapping
// happens once.
void ArenaMake() {
    if (s_Mem2Base) return;
    void* p = mmap(nullptr, OS_HOST_MEM2_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // OSFatal does not return, so p is a real mapping from here on.
    if (p == MAP_FAILED) OSFatal("MEM2 arena: out of memory");
    s_Mem2Base = s_Mem2Lo = static_cast<u8*>(p);
#if defined(OS_HOST_ASAN)
    // Heaps live in the arena and hold host objects: let the leak checker
    // see pointers stored there.
    __lsan_register_root_region(p, OS_HOST_MEM2_SIZE);
#endif
    s_Mem2Hi = s_Mem2Base + OS_HOST_MEM2_SIZE;
    OSHostPreferLargePages(p, OS_HOST_MEM2_SIZE);
    // Sound banks live in MEM2: the audio DSP may read all of it.
    OSHostRegisterPhysicalBlock(s_Mem2Base, OS_HOST_MEM2_SIZE);
}
} // namespace

void OSHostPreferLargePages(void* addr, size_t size) {
    const uptr page = 4096;
    // Rounds inward so the advice covers only whole pages inside the range: address 0x1800 with
    // size 0x2000 gives 0x2000 to 0x3000. A range holding no whole page is skipped.
    const uptr lo = (uptr(addr) + page - 1) & ~(page - 1), hi = (uptr(addr) + size) & ~(page - 1);
    // Advice only: a host without large pages refuses it and nothing changes.
    if (hi > lo) (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

void* OSGetMEM2ArenaLo(void) {
    std::lock_guard<std::mutex> lock(s_ArenaLock);
    ArenaMake();
    return s_Mem2Lo;
}

void* OSGetMEM2ArenaHi(void) {
    std::lock_guard<std::mutex> lock(s_ArenaLock);
    ArenaMake();
    return s_Mem2Hi;
}

void OSSetMEM2ArenaLo(void* lo) {
    std::lock_guard<std::mutex> lock(s_ArenaLock);
    // Made before the store, or the first later call would make the arena and overwrite the
    // caller's value.
    ArenaMake();
    s_Mem2Lo = static_cast<u8*>(lo);
}

void OSSetMEM2ArenaHi(void* hi) {
    std::lock_guard<std::mutex> lock(s_ArenaLock);
    ArenaMake();
    s_Mem2Hi = static_cast<u8*>(hi);
}

void* OSAllocFromMEM2ArenaLo(u32 size, u32 align) {
    std::lock_guard<std::mutex> lock(s_ArenaLock);
    ArenaMake();
    // The rounding mask below works only for a power of two.
    if (align == 0 || (align & (align - 1)) != 0) return nullptr;
    uptr lo = (uptr(s_Mem2Lo) + align - 1) & ~uptr(align - 1);
    // Testing lo against the end first keeps the unsigned subtraction from wrapping. On failure
    // s_Mem2Lo has not moved.
    if (lo > uptr(s_Mem2Hi) || uptr(s_Mem2Hi) - lo < size) return nullptr;
    // The space is taken for good unless OSSetMEM2ArenaLo moves the mark back; bytes skipped for
    // alignment go with it.
    s_Mem2Lo = reinterpret_cast<u8*>(lo + size);
    return reinterpret_cast<void*>(lo);
}

// ---------------------------------------------------------------- buttons
namespace {
std::atomic<OSResetCallback> s_ResetCallback{nullptr};
std::atomic<OSPowerCallback> s_PowerCallback{nullptr};

// Runs the callback on the calling thread with interrupts disabled. The lock nests, so the
// callback may disable them again.
void RunButton(void (*cb)(void)) {
    if (!cb) return;
    bool level = OSDisableInterrupts();
    cb();
    OSRestoreInterrupts(level);
}
} // namespace

OSResetCallback OSSetResetCallback(OSResetCallback cb) {
    // Hands back the previous callback, so a caller can put it back later.
    return s_ResetCallback.exchange(cb);
}
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb) {
    return s_PowerCallback.exchange(cb);
}
void OSHostPressReset(void) {
    RunButton(s_ResetCallback.load());
}
namespace {
std::atomic<bool> s_PowerPressed{false};
// 0 means no press is scheduled.
std::atomic<u32> s_PowerAtField{0};
} // namespace

void OSHostPressPower(void) {
    // Set before the callback runs, so a callback that asks OSHostPowerPressed already gets true.
    s_PowerPressed = true;
    RunButton(s_PowerCallback.load());
}

void OSHostPressPowerAtField(u32 field) {
    s_PowerAtField = field;
}

bool OSHostPowerPressed(void) {
    u32 field = s_PowerAtField.load();
    // Reaching the scheduled field only reports a press; it does not run the power callback.
    if (s_PowerPressed.load() || (field != 0 && VIGetRetraceCount() >= field)) return true;
    // A headless run's own end (its input script played, or the --frames
    // fields spent) counts as the press, and presses the button, so a screen
    // waiting for it leaves the way the game leaves for power.
    const u32 frames = OSHostGetArgs().frames;
    if ((frames != 0 && VIGetRetraceCount() >= frames) || WPADHostScriptPlayed()) {
        // Sets s_PowerPressed, so later calls return at the first test and do not run the callback
        // again.
        OSHostPressPower();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- exits
namespace {
std::atomic<OSHostExitE> s_Exit{OS_EXIT_NONE};

// Only logs and records: the exit calls below return to their caller, and whoever polls
// OSHostGetExit has to act on it. A later exit replaces an earlier one.
void RecordExit(OSHostExitE how, const char* call) {
    PlatformHostLogCall(call);
    s_Exit = how;
}
} // namespace

void OSRestart(u32 resetCode) {
    char call[32];
    std::snprintf(call, sizeof call, "OSRestart(%u)", resetCode);
    RecordExit(OS_EXIT_RESTART, call);
}
void OSShutdownSystem(void) {
    RecordExit(OS_EXIT_SHUTDOWN, "OSShutdownSystem");
}
void OSReturnToMenu(void) {
    RecordExit(OS_EXIT_MENU, "OSReturnToMenu");
}

void OSResetSystem(s32 reset, u32 resetCode, s32 forceMenu) {
    char call[48];
    std::snprintf(call, sizeof call, "OSResetSystem(%d, %u, %d)", reset, resetCode, forceMenu);
    RecordExit(OS_EXIT_RESET_SYSTEM, call);
}

// Kept apart from the kind of exit, though OSHostClearExit resets both.
static std::atomic<int> s_ExitStatus{0};

OSHostExitE OSHostGetExit(void) {
    return s_Exit.load();
}
void OSHostClearExit(void) {
    s_Exit = OS_EXIT_NONE;
    s_ExitStatus = 0;
}
void OSHostSetExitStatus(int status) {
    s_ExitStatus = status;
}
int OSHostGetExitStatus(void) {
    return s_ExitStatus.load();
}

// ---------------------------------------------------------------- reports
void OSSetPairedSingleQuant(u32 reg, u32 value) {
    // The value is only logged; no register is set.
    char call[64];
    std::snprintf(call, sizeof call, "OSSetPairedSingleQuant(%u, 0x%08X)", reg, value);
    PlatformHostLogCall(call);
}

void OSReport(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    // Flushed each time, because abort in OSFatal need not write out buffered output.
    std::fflush(stdout);
}

void OSFatal(const char* msg) {
    std::fprintf(stderr, "OSFatal: %s\n", msg);
    std::abort();
}
