// Recording stand-ins for the controller calls of the shut-down
// sequences, and the host call log they write to.
#include "hostlog.h"
#include "pad.h"
#include "wpad.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex s_LogLock;
std::vector<std::string> s_Log;
} // namespace

std::vector<std::string> PlatformHostCallLog(void) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    return s_Log;
}

void PlatformHostClearCallLog(void) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

void PlatformHostLogCall(const std::string& call) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(call);
}

void WPADControlMotor(s32 chan, u32 command) {
    PlatformHostLogCall("WPADControlMotor(" + std::to_string(chan) + ", " + std::to_string(command) + ")");
}
void WPADDisconnect(s32 chan) {
    PlatformHostLogCall("WPADDisconnect(" + std::to_string(chan) + ")");
}
void WPADShutdown(void) {
    PlatformHostLogCall("WPADShutdown");
}

bool PADRecalibrate(u32 mask) {
    char call[32];
    std::snprintf(call, sizeof call, "PADRecalibrate(0x%08X)", mask);
    PlatformHostLogCall(call);
    return true;
}
