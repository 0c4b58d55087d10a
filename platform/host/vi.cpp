// Video field clock. Each step runs the pre- and post-retrace callbacks with
// "interrupts off", as the console's retrace interrupt does, and moves the OS
// time base on by one field.
#include "vi.h"
#include "gx.h"
#include "dvd.h"
#include "ai.h"
#include "ax.h"
#include "hostlog.h"
#include "os.h"
#include "wpad.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<u64> s_Fields{0};
std::atomic<VIRetraceCallback> s_PreRetrace{nullptr};
std::atomic<VIRetraceCallback> s_PostRetrace{nullptr};
std::atomic<bool> s_Black{true};
std::atomic<bool> s_RealTime{false};
std::atomic<bool> s_Unwatched{false};
std::atomic<VITvFormat> s_TvFormat{VI_NTSC};
std::atomic<const VIHostPresenter*> s_Presenter{nullptr};

using Clock = std::chrono::steady_clock;
Clock::time_point s_NextDeadline;
bool s_HaveDeadline = false;

// Real-time pacing: wait for the next 1/60 s mark; after a long stall pick
// the rhythm up again from now rather than running fields back to back.
void Pace() {
    constexpr auto kField = std::chrono::nanoseconds(1000000000 / 60);
    Clock::time_point now = Clock::now();
    if (!s_HaveDeadline || now > s_NextDeadline + 4 * kField) {
        s_NextDeadline = now + kField;
        s_HaveDeadline = true;
    }
    std::this_thread::sleep_until(s_NextDeadline);
    s_NextDeadline += kField;
}
} // namespace

void _VIHostLatchAndOutput(u32 field); // vioutput.cpp
int _VIHostPixelsWanted(u32 field);    // vioutput.cpp

u64 _OSHostGetFieldCount(void) {
    return s_Fields.load();
}

void VIInit(void) {
    s_PreRetrace = nullptr;
    s_PostRetrace = nullptr;
    s_Black = true;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb) {
    return s_PreRetrace.exchange(cb);
}
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb) {
    return s_PostRetrace.exchange(cb);
}

void VISetBlack(bool black) {
    s_Black = black;
    PlatformHostLogCall(black ? "VISetBlack(1)" : "VISetBlack(0)");
}

void _VIHostFlushFrameBuffer(void); // vioutput.cpp

void VIFlush(void) {
    PlatformHostLogCall("VIFlush");
    _VIHostFlushFrameBuffer();
}
static std::atomic<void (*)()> s_FieldWait{nullptr};

bool VIHostIsBlack(void) {
    return s_Black.load();
}

void VIHostSetFieldWait(void (*wait)(void)) {
    s_FieldWait = wait;
}

namespace {
// Steady reads (headless programs): the drive reads only while the thread
// stepping the fields waits on the disc, so what that thread finds read
// depends on its own steps alone, never on the drive thread's pace.
std::atomic<bool> s_Gated{false};
std::atomic<std::thread::id> s_FieldThread{};
thread_local bool t_Settling = false;
thread_local u32 t_GateOpens = 0;

bool OnGatedFieldThread() {
    return s_Gated.load() && s_FieldThread.load() == std::this_thread::get_id();
}
} // namespace

void VIHostSetSteadyReads(bool steady) {
    s_FieldThread = std::this_thread::get_id();
    s_Gated = steady && !s_RealTime.load();
    DVDHostSetGated(s_Gated.load());
}

void VIHostSettleReads(void) {
    if (t_Settling) return; // a wait inside the settle: the gate is open
    t_Settling = true;
    DVDHostOpenGate();
    DVDHostWaitIdle();
    if (void (*wait)() = s_FieldWait.load(); wait && !DVDHostStalled()) wait();
    DVDHostCloseGate();
    t_Settling = false;
}

void VIHostReadsWaitBegin(void) {
    if (!s_Gated.load()) return;
    if (OnGatedFieldThread()) {
        VIHostSettleReads();
        return;
    }
    // Another thread's wait cannot settle for the field thread: the gate
    // stays open while it sleeps.
    t_GateOpens++;
    DVDHostOpenGate();
}

void VIHostReadsWaitEnd(void) {
    if (t_GateOpens == 0) return;
    t_GateOpens--;
    DVDHostCloseGate();
}

void _VIHostFieldThreadIdles(void) {
    if (OnGatedFieldThread()) VIHostSettleReads();
}

void VIHostStepField(void) {
    const VIHostPresenter* presenter = s_Presenter.load();
    // The window's events and live controllers are taken before the field,
    // so the interrupts-off section only reads them.
    if (presenter && presenter->poll) presenter->poll(u32(s_Fields.load() + 1));
    bool level = OSDisableInterrupts();
    u32 count = u32(++s_Fields);
    _VIHostLatchAndOutput(count);
    if (VIRetraceCallback pre = s_PreRetrace.load()) pre(count);
    if (VIRetraceCallback post = s_PostRetrace.load()) post(count);
    WPADHostStepField(count); // the controllers sample once per field
    OSRestoreInterrupts(level);
    // Audio keeps pace with the fields, outside the interrupts lock. Headless,
    // the disc's reads finish first, so a stream is fed the same every run.
    if (!s_RealTime.load()) {
        s_FieldThread = std::this_thread::get_id();
        VIHostSettleReads();
    }
    AXHostFieldStep(count);
    AIHostWavField(count);
    if (presenter && presenter->present) presenter->present(count);
    // A window shows every field; headless, the frames no kept field shows
    // are drawn without their pixels.
    if (!presenter) {
        const int want = _VIHostPixelsWanted(count);
        if (want >= 0) GXHostSetDrawPixels(want != 0);
    }
}

void VIWaitForRetrace(void) {
    PlatformHostLogCall("VIWaitForRetrace");
    if (s_RealTime.load()) Pace();
    VIHostStepField();
}

u32 VIGetRetraceCount(void) {
    return u32(s_Fields.load());
}

void VIHostSetRealTime(bool realTime) {
    s_RealTime = realTime;
    s_HaveDeadline = false;
    // Live, the disc reads at its own pace.
    if (realTime && s_Gated.exchange(false)) DVDHostSetGated(false);
}

void VIHostSetUnwatched(bool unwatched) {
    s_Unwatched = unwatched;
}
bool VIHostIsUnwatched(void) {
    return s_Unwatched;
}

VITvFormat VIGetTvFormat(void) {
    return s_TvFormat.load();
}

void VIHostSetTvFormat(VITvFormat format) {
    s_TvFormat = format;
}

void VIHostSetPresenter(const VIHostPresenter* presenter) {
    s_Presenter = presenter;
}
