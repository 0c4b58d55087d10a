// System module, console half: callbacks, the wait-loop yield and the
// shut-down sequences for power-off, restart and the system menu.
#include "../../Common/System/sysprivate.h"

#include "FileIO.h"
#include "GLib.h"
#include "ai.h"
#include "ax.h"
#include "os.h"
#include "pad.h"
#include "vi.h"
#include "wpad.h"

namespace {

// Ties the system module to the console's retrace, power and reset events. The power and reset
// callbacks only set flags, which SysDoReset acts on later by running the common shutdown sequence
// and then leaving. SysResetSystem runs that sequence at once without looking at the flags.
constexpr s32 kMainThreadPriority = 22;

void _SysShutdownSequence(void) {
    // Retrace callbacks go first, so none fires while the rest is being shut down.
    GlibEnableVIRetraceCallback(false);
    VISetPreRetraceCallback(nullptr);
    VISetPostRetraceCallback(nullptr);
    LCDisable();
    for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++)
        WPADControlMotor(chan, WPAD_MOTOR_STOP);
    PADRecalibrate(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT);
    AXQuit();
    AIReset();
    // Blanking takes effect only after a flush and the next retrace, hence the wait.
    VISetBlack(true);
    VIFlush();
    VIWaitForRetrace();
}

} // namespace

void _SysVIPreRetraceCallback(u32 retraceCount) {
    (void)retraceCount;
    SysIncSystemTime();
    SysUpdateRealTimeClock();
}

void _SysPowerCallback(void) {
    _Sys_bDelayedPower = true;
}
void _SysResetCallback(void) {
    _Sys_bDelayedReset = true;
}

u32 SysInitDependent(SysInitParms_t* pInitBlock) {
    (void)pInitBlock;
    OSThread* pSelf = OSGetCurrentThread();
    _Sys_MainThreadID = OSGetThreadId(pSelf);
    OSSetThreadPriority(pSelf, kMainThreadPriority);
    VISetPreRetraceCallback(_SysVIPreRetraceCallback);
    OSSetPowerCallback(_SysPowerCallback);
    OSSetResetCallback(_SysResetCallback);
    return 0;
}

u32 SysShutdownDependent(void) {
    VISetPreRetraceCallback(nullptr);
    return 0;
}

void SysReleaseTimeFunc(void) {
    SysCheckReset();
    FileAsyncCheckError();
    OSYieldThread();
}

// On the console neither exit returns; the host records it and goes on, so
// the requests it answered are spent.
void SysDoReset(void) {
    // While checking is disabled, requests stay pending and are answered once it is enabled.
    if (!_Sys_ResetCheckEnable.load()) return;
    // Power-off wins when both requests are pending, and both flags are then cleared.
    if (_Sys_bDelayedPower.load()) {
        _SysShutdownSequence();
        for (s32 chan = 0; chan < WPAD_MAX_CONTROLLERS; chan++)
            WPADDisconnect(chan);
        WPADShutdown();
        OSShutdownSystem();
    } else if (_Sys_bDelayedReset.load()) {
        _SysShutdownSequence();
        OSRestart(0);
    } else {
        return;
    }
    _Sys_bDelayedPower = false;
    _Sys_bDelayedReset = false;
}

void SysResetSystem(u32 ForceMenu) {
    _SysShutdownSequence();
    if (ForceMenu == 0)
        OSRestart(0);
    else
        OSReturnToMenu();
}
