// Host remote library. Calls made by the game only record requests; the
// field step (WPADHostStepField, run by the video field clock with interrupts
// off) plays the script's line, answers the pending requests through their
// callbacks and writes the field's samples into each sampling ring. So no
// callback ever runs inside a call of the game's own.
#include "hostlog.h"
#include "inputscript.h"
#include "kpad.h"
#include "os.h"
#include "pad.h"
#include "vi.h"
#include "wpad.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using hostinput::Line;
using hostinput::RemoteSample;

struct Pending {
    enum Kind { kDpd, kDisconnect, kConnect, kExtension } kind;
    s32 chan;
    u32 command;
    WPADCallback cb;
    s32 value;
};

struct Channel {
    bool connected = false;
    s32 ext = WPAD_DEV_CORE;
    u32 format = WPAD_FMT_CORE_ACC_DPD;
    u32 dpd = WPAD_DPD_OFF;
    s32 busy = 0;
    u8* ring = nullptr;
    u32 ringLength = 0;
    u32 latest = 0;
    u32 written = 0;  // samples written since the ring was set
    u32 kpadSeen = 0; // of those, the count KPADRead has answered
    // The buttons of the last sample written, and those held when the ring
    // was set: a new ring (a data format or pointer change) does not forget
    // what is held, so a held button is not pressed again by it.
    u16 lastButton = 0, lastClButton = 0;
    u16 ringButton = 0, ringClButton = 0;
    WPADConnectCallback connectCb = nullptr;
    WPADExtensionCallback extCb = nullptr;
    RemoteSample state;
    // The script or pad still holds the remote, with this extension: one
    // the game turns off pairs again when its player presses a button.
    bool held = false;
    s32 heldExt = WPAD_DEV_CORE;
};

struct PadPort {
    bool present = false;
    PADStatus status = {};
};

struct State {
    s32 libStatus = WPAD_STATE_DISABLED;
    Channel chan[WPAD_MAX_CONTROLLERS];
    PadPort pad[PAD_MAX_CONTROLLERS];
    std::vector<Pending> pending;
    std::vector<Line> script;
    size_t line = 0;
    u32 repeatDone = 0;
    u32 fields = 0;
    u8 sensorBar = 0;
    bool kpad = false;
    std::vector<WPADHostMotorCommand> motors;
    void (*motorHook)(const WPADHostMotorCommand&) = nullptr;
    bool live = false;
    Line liveLine;
    void (*lineFilter)(u32, Line*) = nullptr;
    Line filtered;
    WPADSyncDeviceCallback syncCb = nullptr;
    WPADSimpleSyncCallback simpleSyncCb = nullptr;
    WPADClearDeviceCallback clearCb = nullptr;
};

State& S() {
    static State s;
    return s;
}

// The host's lock is the OS layer's "interrupts off", which the field step
// already holds.
struct Lock {
    bool level;
    Lock() : level(OSDisableInterrupts()) {}
    ~Lock() { OSRestoreInterrupts(level); }
};

bool ValidChan(s32 chan) {
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

u32 EntrySize(u32 format) {
    if (format == WPAD_FMT_FREESTYLE_ACC_DPD) return WPAD_STATUS_SIZE_FS;
    if (format == WPAD_FMT_CLASSIC_ACC_DPD) return WPAD_STATUS_SIZE_CL;
    return WPAD_STATUS_SIZE_CORE;
}

void WriteSample(Channel& c, const RemoteSample& s, bool hasErr, s8 err) {
    if (!c.ring || c.ringLength == 0) return;
    u32 size = EntrySize(c.format);
    // The ring is sized by its owner for the largest layout; never write past
    // the entries it announced.
    c.latest = (c.latest + 1) % c.ringLength;
    c.written++;
    c.lastButton = s.button;
    c.lastClButton = c.format == WPAD_FMT_CLASSIC_ACC_DPD ? s.clButton : 0;
    u8* at = c.ring + size_t(c.latest) * size;
    WPADCLStatus all = {};
    WPADFSStatus fs = {};
    WPADStatus& core = all;
    core.button = s.button;
    core.accX = s.acc[0];
    core.accY = s.acc[1];
    core.accZ = s.acc[2];
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS; i++)
        core.obj[i] = s.obj[i];
    core.dev = u8(c.ext);
    core.err = hasErr ? err : s8(WPAD_ERR_NONE);
    if (c.format == WPAD_FMT_FREESTYLE_ACC_DPD) {
        static_cast<WPADStatus&>(fs) = core;
        fs.fsAccX = s.fsAcc[0];
        fs.fsAccY = s.fsAcc[1];
        fs.fsAccZ = s.fsAcc[2];
        fs.fsStickX = s.fsStick[0];
        fs.fsStickY = s.fsStick[1];
        std::memcpy(at, &fs, sizeof fs);
    } else if (c.format == WPAD_FMT_CLASSIC_ACC_DPD) {
        all.clButton = s.clButton;
        all.clLStickX = s.clLStick[0];
        all.clLStickY = s.clLStick[1];
        all.clRStickX = s.clRStick[0];
        all.clRStickY = s.clRStick[1];
        all.clTriggerL = s.clTrigger[0];
        all.clTriggerR = s.clTrigger[1];
        std::memcpy(at, &all, sizeof all);
    } else {
        std::memcpy(at, &core, sizeof core);
    }
}

// The remote connects alone (its extension is reported after).
void Connect(Channel& c, s32 chan, std::vector<Pending>& deliver) {
    c.connected = true;
    c.ext = WPAD_DEV_CORE;
    c.dpd = WPAD_DPD_OFF;
    c.format = WPAD_FMT_CORE_ACC_DPD;
    c.lastButton = c.lastClButton = 0;
    deliver.push_back({Pending::kConnect, chan, 0, nullptr, 0});
}

void Deliver(const Pending& p) {
    State& s = S();
    Channel& c = s.chan[p.chan];
    switch (p.kind) {
    case Pending::kDpd: {
        s32 result = WPAD_ERR_NONE;
        if (!c.connected) {
            result = WPAD_ERR_NO_CONTROLLER;
        } else if (c.busy > 0) {
            c.busy--;
            result = WPAD_ERR_BUSY;
        } else {
            c.dpd = p.command;
        }
        if (p.cb) p.cb(p.chan, result);
        break;
    }
    case Pending::kDisconnect:
        if (!c.connected) break;
        c.connected = false;
        c.dpd = WPAD_DPD_OFF;
        c.lastButton = c.lastClButton = 0;
        if (c.connectCb) c.connectCb(p.chan, WPAD_DISCONNECT);
        break;
    case Pending::kConnect:
        if (c.connectCb) c.connectCb(p.chan, WPAD_CONNECT);
        break;
    case Pending::kExtension:
        if (c.connected && c.extCb) c.extCb(p.chan, p.value);
        break;
    }
}

// The hook runs outside the lock: it may call into the window.
void RecordMotor(const WPADHostMotorCommand& command) {
    void (*hook)(const WPADHostMotorCommand&);
    {
        Lock lock;
        S().motors.push_back(command);
        hook = S().motorHook;
    }
    if (hook) hook(command);
}

} // namespace

// ---------------------------------------------------------------- library
void WPADRegisterAllocator(WPADAlloc, WPADFree) {}

void WPADInit(void) {
    Lock lock;
    S().libStatus = WPAD_STATE_SETUP; // ready at once: nothing to wait for
}

void WPADShutdown(void) {
    PlatformHostLogCall("WPADShutdown");
    Lock lock;
    State& s = S();
    s.libStatus = WPAD_STATE_DISABLED;
    for (Channel& c : s.chan) {
        c.ring = nullptr;
        c.ringLength = 0;
        c.connectCb = nullptr;
        c.extCb = nullptr;
    }
    s.pending.clear();
}

s32 WPADGetStatus(void) {
    Lock lock;
    return S().libStatus;
}

WPADConnectCallback WPADSetConnectCallback(s32 chan, WPADConnectCallback cb) {
    if (!ValidChan(chan)) return nullptr;
    Lock lock;
    WPADConnectCallback old = S().chan[chan].connectCb;
    S().chan[chan].connectCb = cb;
    return old;
}

WPADExtensionCallback WPADSetExtensionCallback(s32 chan, WPADExtensionCallback cb) {
    if (!ValidChan(chan)) return nullptr;
    Lock lock;
    WPADExtensionCallback old = S().chan[chan].extCb;
    S().chan[chan].extCb = cb;
    return old;
}

WPADSyncDeviceCallback WPADSetSyncDeviceCallback(WPADSyncDeviceCallback cb) {
    Lock lock;
    WPADSyncDeviceCallback old = S().syncCb;
    S().syncCb = cb;
    return old;
}
WPADSimpleSyncCallback WPADSetSimpleSyncCallback(WPADSimpleSyncCallback cb) {
    Lock lock;
    WPADSimpleSyncCallback old = S().simpleSyncCb;
    S().simpleSyncCb = cb;
    return old;
}
WPADClearDeviceCallback WPADSetClearDeviceCallback(WPADClearDeviceCallback cb) {
    Lock lock;
    WPADClearDeviceCallback old = S().clearCb;
    S().clearCb = cb;
    return old;
}

// Pairing has no host counterpart: the script connects remotes itself.
bool WPADStartSyncDevice(void) {
    PlatformHostLogCall("WPADStartSyncDevice");
    return true;
}
bool WPADStartSimpleSync(void) {
    PlatformHostLogCall("WPADStartSimpleSync");
    return true;
}
bool WPADStartClearDevice(void) {
    PlatformHostLogCall("WPADStartClearDevice");
    return true;
}

void WPADGetAddress(s32 chan, u8* addr) {
    if (!addr) return;
    for (s32 i = 0; i < 6; i++)
        addr[i] = u8(i == 5 ? chan : 0);
}

s32 WPADControlDpd(s32 chan, u32 command, WPADCallback cb) {
    if (!ValidChan(chan)) return WPAD_ERR_NO_CONTROLLER;
    Lock lock;
    S().pending.push_back({Pending::kDpd, chan, command, cb, 0});
    return WPAD_ERR_NONE;
}

bool WPADIsDpdEnabled(s32 chan) {
    if (!ValidChan(chan)) return false;
    Lock lock;
    const Channel& c = S().chan[chan];
    return c.connected && c.dpd != WPAD_DPD_OFF;
}

s32 WPADSetDataFormat(s32 chan, u32 format) {
    if (!ValidChan(chan)) return WPAD_ERR_NO_CONTROLLER;
    Lock lock;
    S().chan[chan].format = format;
    return WPAD_ERR_NONE;
}

u32 WPADGetDataFormat(s32 chan) {
    if (!ValidChan(chan)) return 0;
    Lock lock;
    return S().chan[chan].format;
}

void WPADSetAutoSamplingBuf(s32 chan, void* buf, u32 length) {
    if (!ValidChan(chan)) return;
    Lock lock;
    Channel& c = S().chan[chan];
    c.ring = static_cast<u8*>(buf);
    c.ringLength = buf ? length : 0;
    c.latest = 0;
    c.written = 0;
    c.kpadSeen = 0;
    c.ringButton = c.lastButton;
    c.ringClButton = c.lastClButton;
}

u32 WPADGetLatestIndexInBuf(s32 chan) {
    if (!ValidChan(chan)) return 0;
    Lock lock;
    return S().chan[chan].latest;
}

void WPADGetAccGravityUnit(s32, u32, WPADAcc* acc) {
    if (acc) *acc = {WPAD_HOST_GRAVITY_UNIT, WPAD_HOST_GRAVITY_UNIT, WPAD_HOST_GRAVITY_UNIT};
}

u8 WPADGetSensorBarPosition(void) {
    Lock lock;
    return S().sensorBar;
}

namespace {
// Clamp type 2 drops a dead zone and keeps `max` beyond it; type 3 only caps.
s32 ClampAxis(s32 v, u32 type, s32 deadZone, s32 max2, s32 max3) {
    if (type == WPAD_STICK_CLAMP_WITH_DEAD_ZONE) {
        if (v > deadZone)
            v -= deadZone;
        else if (v < -deadZone)
            v += deadZone;
        else
            v = 0;
        return v > max2 ? max2 : v < -max2 ? -max2 : v;
    }
    return v > max3 ? max3 : v < -max3 ? -max3 : v;
}
} // namespace

void WPADClampStick(s32 chan, WPADStatus* status, u32 clampType) {
    if (!ValidChan(chan) || !status) return;
    u32 format = WPADGetDataFormat(chan);
    if (format == WPAD_FMT_FREESTYLE_ACC_DPD) {
        WPADFSStatus* fs = static_cast<WPADFSStatus*>(status);
        fs->fsStickX = s8(ClampAxis(fs->fsStickX, clampType, 15, 56, 75));
        fs->fsStickY = s8(ClampAxis(fs->fsStickY, clampType, 15, 56, 75));
    } else if (format == WPAD_FMT_CLASSIC_ACC_DPD) {
        WPADCLStatus* cl = static_cast<WPADCLStatus*>(status);
        cl->clLStickX = s16(ClampAxis(cl->clLStickX, clampType, 60, 248, 322));
        cl->clLStickY = s16(ClampAxis(cl->clLStickY, clampType, 60, 248, 322));
        cl->clRStickX = s16(ClampAxis(cl->clRStickX, clampType, 60, 248, 322));
        cl->clRStickY = s16(ClampAxis(cl->clRStickY, clampType, 60, 248, 322));
    }
}

void WPADControlMotor(s32 chan, u32 command) {
    PlatformHostLogCall("WPADControlMotor(" + std::to_string(chan) + ", " + std::to_string(command) + ")");
    RecordMotor({VIGetRetraceCount(), false, chan, command});
}

void WPADDisconnect(s32 chan) {
    PlatformHostLogCall("WPADDisconnect(" + std::to_string(chan) + ")");
    if (!ValidChan(chan)) return;
    Lock lock;
    S().pending.push_back({Pending::kDisconnect, chan, 0, nullptr, 0});
}

bool WPADCanSendStreamData(s32 chan) {
    PlatformHostLogCall("WPADCanSendStreamData(" + std::to_string(chan) + ")");
    return false;
}

s32 WPADSendStreamData(s32 chan, const void*, u16 length) {
    PlatformHostLogCall("WPADSendStreamData(" + std::to_string(chan) + ", " + std::to_string(length) + ")");
    return WPAD_ERR_BUSY;
}

// ---------------------------------------------------------------- KPAD
void KPADInit(void) {
    Lock lock;
    S().kpad = true;
}
namespace {

// The controller manager's sensor-bar tuning: the picture's fraction is the
// mirrored sensor position (-1..1) times the scale, plus the offset.
struct AimTuning {
    f32 scale, offsetX, offsetY;
};
AimTuning Tuning(bool barAbove) {
    return barAbove ? AimTuning{0.75f * 1.6f, 0.5f, 0.3f} : AimTuning{0.75f * 1.3f, 0.5f, 0.5f};
}

} // namespace

void WPADHostAimPoints(f32 u, f32 v, bool barAbove, DPDObject out[2]) {
    const AimTuning t = Tuning(barAbove);
    const f32 nx = (u - t.offsetX) / t.scale, ny = (v - t.offsetY) / t.scale;
    const s32 x = s32(std::lround(512.0f * (1.0f - nx)));
    const s32 y = s32(std::lround(384.0f * (1.0f - ny)));
    // Two points 200 sensor pixels apart, level: no roll.
    out[0] = {s16(x - 100), s16(y), 4, 0};
    out[1] = {s16(x + 100), s16(y), 4, 1};
}

void WPADHostAimOfPoints(f32 midX, f32 midY, bool barAbove, f32* u, f32* v) {
    const AimTuning t = Tuning(barAbove);
    *u = (1.0f - 2.0f * midX / 1024.0f) * t.scale + t.offsetX;
    *v = (1.0f - 2.0f * midY / 768.0f) * t.scale + t.offsetY;
}

namespace {
f32 Clamp1(f32 v) {
    return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

// The ring entry `back` samples before the latest, read as the full classic
// layout (fields past the entry's own layout stay zero).
WPADCLStatus RingEntry(const Channel& c, u32 back) {
    WPADCLStatus out = {};
    const u32 size = EntrySize(c.format);
    const u32 at = (c.latest + c.ringLength - back % c.ringLength) % c.ringLength;
    std::memcpy(&out, c.ring + size_t(at) * size, size);
    return out;
}

// What was held before a ring's first sample.
WPADCLStatus RingStart(const Channel& c) {
    WPADCLStatus out = {};
    out.button = c.ringButton;
    out.clButton = c.ringClButton;
    return out;
}

// One status from a sample and the one before it. The pointer is the middle
// of the valid points, mirrored as the sensor sees the bar (x 0..1024 maps
// to 1..-1, y 0..768 to 1..-1); the classic stick is clamped as the
// controller manager clamps it (dead zone, ±248) and scaled to -1..1.
void MakeStatus(const Channel& c, const WPADCLStatus& now, const WPADCLStatus& before, KPADStatus* out) {
    *out = {};
    out->hold = now.button;
    out->trig = u32(now.button & ~before.button);
    out->release = u32(before.button & ~now.button);
    out->dev_type = now.dev;
    out->wpad_err = now.err;
    s32 n = 0;
    f32 sx = 0.0f, sy = 0.0f;
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS && n < 2; i++) {
        const DPDObject& o = now.obj[i];
        if (o.size == 0 || o.x < 0 || o.x > 1024 || o.y < 0 || o.y > 768) continue;
        sx += f32(o.x);
        sy += f32(o.y);
        n++;
    }
    out->dpd_valid_fg = s8(n);
    if (n > 0) {
        f32 u = 0.0f, v = 0.0f;
        WPADHostAimOfPoints(sx / f32(n), sy / f32(n), S().sensorBar == 1, &u, &v);
        out->pos.x = Clamp1(2.0f * u - 1.0f);
        out->pos.y = Clamp1(2.0f * v - 1.0f);
    }
    if (c.format == WPAD_FMT_CLASSIC_ACC_DPD) {
        const WPADCLStatus& cl = now;
        auto axis = [](s16 v) {
            s32 a = v > 60 ? v - 60 : v < -60 ? v + 60 : 0;
            a = a > 248 ? 248 : a < -248 ? -248 : a;
            return f32(a) / 248.0f;
        };
        out->ex_status.cl.hold = cl.clButton;
        out->ex_status.cl.trig = u32(cl.clButton & ~before.clButton);
        out->ex_status.cl.release = u32(before.clButton & ~cl.clButton);
        out->ex_status.cl.lstick.x = axis(cl.clLStickX);
        out->ex_status.cl.lstick.y = axis(cl.clLStickY);
    }
}
} // namespace

s32 WPADProbe(s32 chan, u32* type) {
    if (!ValidChan(chan)) return WPAD_ERR_NO_CONTROLLER;
    Lock lock;
    const Channel& c = S().chan[chan];
    if (!c.connected) return WPAD_ERR_NO_CONTROLLER;
    if (type) *type = u32(c.ext);
    return WPAD_ERR_NONE;
}

s32 KPADRead(s32 chan, KPADStatus* samples, u32 length) {
    if (!ValidChan(chan) || !samples || length == 0) return 0;
    Lock lock;
    Channel& c = S().chan[chan];
    if (!c.ring || c.ringLength < 2) return 0;
    // Only samples not answered before, newest first; the ring keeps one
    // entry back for the presses.
    u32 fresh = c.written - c.kpadSeen;
    if (fresh > c.ringLength - 1) fresh = c.ringLength - 1;
    if (fresh > length) fresh = length;
    for (u32 i = 0; i < fresh; i++)
        MakeStatus(c, RingEntry(c, i), c.written > i + 1 ? RingEntry(c, i + 1) : RingStart(c), &samples[i]);
    c.kpadSeen = c.written;
    return s32(fresh);
}

bool KPADHostIsInitialized(void) {
    Lock lock;
    return S().kpad;
}

// ---------------------------------------------------------------- pads
bool PADInit(void) {
    return true;
}

u32 PADRead(PADStatus* status) {
    if (!status) return 0;
    Lock lock;
    u32 mask = 0;
    for (s32 i = 0; i < PAD_MAX_CONTROLLERS; i++) {
        const PadPort& p = S().pad[i];
        if (p.present) {
            status[i] = p.status;
            status[i].err = PAD_ERR_NONE;
            mask |= PAD_CHAN0_BIT >> i;
        } else {
            status[i] = PADStatus{};
            status[i].err = PAD_ERR_NO_CONTROLLER;
        }
    }
    return mask;
}

namespace {
s8 ClampS8(s8 v, s8 max) {
    return v > max ? max : v < -max ? s8(-max) : v;
}
} // namespace

void PADClamp(PADStatus* status) {
    if (!status) return;
    for (s32 i = 0; i < PAD_MAX_CONTROLLERS; i++) {
        if (status[i].err != PAD_ERR_NONE) continue;
        status[i].stickX = ClampS8(status[i].stickX, PAD_HOST_STICK_MAX);
        status[i].stickY = ClampS8(status[i].stickY, PAD_HOST_STICK_MAX);
        status[i].substickX = ClampS8(status[i].substickX, PAD_HOST_SUBSTICK_MAX);
        status[i].substickY = ClampS8(status[i].substickY, PAD_HOST_SUBSTICK_MAX);
    }
}

bool PADReset(u32 mask) {
    char call[32];
    std::snprintf(call, sizeof call, "PADReset(0x%08X)", mask);
    PlatformHostLogCall(call);
    return true;
}

void PADControlMotor(s32 chan, u32 command) {
    PlatformHostLogCall("PADControlMotor(" + std::to_string(chan) + ", " + std::to_string(command) + ")");
    RecordMotor({VIGetRetraceCount(), true, chan, command});
}

bool PADRecalibrate(u32 mask) {
    char call[32];
    std::snprintf(call, sizeof call, "PADRecalibrate(0x%08X)", mask);
    PlatformHostLogCall(call);
    return true;
}

// ---------------------------------------------------------------- host
bool WPADHostSetScript(const std::string& text, const char* name, std::string* error) {
    std::vector<Line> lines;
    if (!hostinput::ParseScript(text, name, &lines, error)) return false;
    Lock lock;
    State& s = S();
    s.script = std::move(lines);
    s.line = 0;
    s.repeatDone = 0;
    s.fields = 0;
    return true;
}

bool WPADHostLoadScript(const char* path, std::string* error) {
    const char* name = path ? path : "(null)";
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        if (error) *error = std::string(name) + ": cannot open the file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = std::string(name) + ": not a regular file";
        return false;
    }
    // A script is a line per field: anything this large is not one.
    constexpr off_t kMaxScript = 64 << 20;
    if (st.st_size > kMaxScript) {
        if (error) *error = std::string(name) + ": larger than 64 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = std::string(name) + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (error) *error = std::string(name) + ": read error";
        return false;
    }
    return WPADHostSetScript(text.str(), name, error);
}

void WPADHostReset(void) {
    Lock lock;
    S() = State();
}

u32 WPADHostGetField(void) {
    Lock lock;
    return S().fields;
}

u64 WPADHostScriptFields(void) {
    Lock lock;
    u64 fields = 0;
    for (const Line& l : S().script)
        fields += l.repeat;
    return fields;
}

bool WPADHostScriptPlayed(void) {
    Lock lock;
    const State& s = S();
    return !s.live && !s.script.empty() && s.line >= s.script.size();
}

void WPADHostStepField(u32 field) {
    Lock lock;
    State& s = S();
    s.fields++;
    const Line* line = nullptr;
    bool first = false;
    if (s.live) {
        line = &s.liveLine;
        first = true;
    } else if (s.line < s.script.size()) {
        line = &s.script[s.line];
        first = s.repeatDone == 0;
        if (++s.repeatDone >= line->repeat) {
            s.line++;
            s.repeatDone = 0;
        }
    }

    // The filter sees this field's line with its own events only; past the
    // script's end, the state every controller holds.
    if (s.lineFilter) {
        Line& f = s.filtered;
        if (line) {
            f = *line;
            if (!first) {
                for (hostinput::RemoteLine& r : f.remote) {
                    r.connect = r.disconnect = r.hasExt = false;
                    r.dpdBusy = 0;
                }
                f.sensorBar = -1;
                f.power = false;
            }
        } else {
            f = Line();
            for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++)
                f.remote[i].samples.assign(1, s.chan[i].state);
            for (s32 i = 0; i < PAD_MAX_CONTROLLERS; i++) {
                f.pad[i].present = s.pad[i].present;
                f.pad[i].status = s.pad[i].status;
            }
        }
        f.repeat = 1;
        s.lineFilter(field, &f);
        for (hostinput::RemoteLine& r : f.remote)
            if (r.samples.empty()) r.samples.assign(1, RemoteSample());
        line = &f;
        first = true;
    }
    const bool power = line && first && line->power;

    // Requests the game made before this field are answered first, then the
    // script's events of the field.
    std::vector<Pending> deliver;
    deliver.swap(s.pending);
    bool hasErr[WPAD_MAX_CONTROLLERS] = {};
    s8 err[WPAD_MAX_CONTROLLERS] = {};
    if (line) {
        if (first && line->sensorBar >= 0) s.sensorBar = u8(line->sensorBar);
        for (s32 i = 0; i < PAD_MAX_CONTROLLERS; i++) {
            s.pad[i].present = line->pad[i].present;
            s.pad[i].status = line->pad[i].status;
        }
        for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++) {
            const hostinput::RemoteLine& r = line->remote[i];
            Channel& c = s.chan[i];
            c.state = r.samples.back();
            hasErr[i] = r.hasErr;
            err[i] = r.err;
            if (!first) continue;
            if (r.dpdBusy > 0) c.busy = r.dpdBusy;
            if (r.disconnect) {
                c.held = false;
                deliver.push_back({Pending::kDisconnect, i, 0, nullptr, 0});
            }
            if (r.connect && !c.connected) {
                c.held = true;
                c.heldExt = WPAD_DEV_CORE;
                Connect(c, i, deliver);
            }
            if (r.hasExt) {
                c.ext = c.heldExt = r.ext;
                deliver.push_back({Pending::kExtension, i, 0, nullptr, r.ext});
            }
        }
    }
    // A remote the game turned off (WPADDisconnect) while it is still held
    // comes back with its extension at a press of any of its buttons, as the
    // console's remote does.
    for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++) {
        Channel& c = s.chan[i];
        if (!c.held || c.connected || (c.state.button == 0 && c.state.clButton == 0)) continue;
        Connect(c, i, deliver);
        if (c.heldExt != WPAD_DEV_CORE) {
            c.ext = c.heldExt;
            deliver.push_back({Pending::kExtension, i, 0, nullptr, c.heldExt});
        }
    }
    // A live line's events happen once; its state stays.
    if (s.live) {
        for (hostinput::RemoteLine& r : s.liveLine.remote) {
            r.connect = r.disconnect = r.hasExt = false;
            r.dpdBusy = 0;
        }
        s.liveLine.sensorBar = -1;
        s.liveLine.power = false;
    }
    for (const Pending& p : deliver)
        Deliver(p);

    for (s32 i = 0; i < WPAD_MAX_CONTROLLERS; i++) {
        Channel& c = s.chan[i];
        if (!c.connected || s.libStatus != WPAD_STATE_SETUP) continue;
        if (line && !line->remote[i].samples.empty()) {
            for (const RemoteSample& sample : line->remote[i].samples)
                WriteSample(c, sample, hasErr[i], err[i]);
        } else {
            WriteSample(c, c.state, false, 0);
        }
    }
    // The power button last: the field's samples are in.
    if (power) OSHostPressPower();
}

void WPADHostSetLineFilter(void (*filter)(u32 field, Line* line)) {
    Lock lock;
    S().lineFilter = filter;
}

std::vector<WPADHostMotorCommand> WPADHostMotorLog(void) {
    Lock lock;
    return S().motors;
}

void WPADHostClearMotorLog(void) {
    Lock lock;
    S().motors.clear();
}

void WPADHostSetMotorHook(void (*hook)(const WPADHostMotorCommand& command)) {
    Lock lock;
    S().motorHook = hook;
}

void WPADHostSetLive(bool live) {
    Lock lock;
    State& s = S();
    s.live = live;
    s.liveLine = Line();
    for (hostinput::RemoteLine& r : s.liveLine.remote)
        r.samples.resize(1);
}

void WPADHostSetLiveLine(const Line& line) {
    Lock lock;
    State& s = S();
    s.liveLine = line;
    // Every remote carries a state, as a parsed line does.
    for (hostinput::RemoteLine& r : s.liveLine.remote)
        if (r.samples.empty()) r.samples.resize(1);
}
