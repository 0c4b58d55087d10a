// The host call log that the host layer's recording calls write to.
#include "hostlog.h"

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
    if (s_Log.size() >= kPlatformHostCallLogMax)
        s_Log.erase(s_Log.begin(), s_Log.begin() + kPlatformHostCallLogMax / 2);
    s_Log.push_back(call);
}
