// The host call log that the host layer's recording calls write to.
#include "hostlog.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
struct Call {
    char text[kPlatformHostCallLength + 1];
};
std::mutex s_LogLock;
// Static storage: logging never allocates, however long the game runs.
Call s_Ring[kPlatformHostCallLogMax];
size_t s_Next = 0;  // the slot the next call goes to
size_t s_Count = 0; // calls held
} // namespace

std::vector<std::string> PlatformHostCallLog(void) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    std::vector<std::string> log;
    log.reserve(s_Count);
    size_t first = (s_Next + kPlatformHostCallLogMax - s_Count) % kPlatformHostCallLogMax;
    for (size_t i = 0; i < s_Count; i++)
        log.emplace_back(s_Ring[(first + i) % kPlatformHostCallLogMax].text);
    return log;
}

void PlatformHostClearCallLog(void) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Next = 0;
    s_Count = 0;
}

void PlatformHostLogCall(const std::string& call) {
    std::lock_guard<std::mutex> lock(s_LogLock);
    Call& slot = s_Ring[s_Next];
    const size_t n = std::min(call.size(), kPlatformHostCallLength);
    std::memcpy(slot.text, call.data(), n);
    slot.text[n] = '\0';
    s_Next = (s_Next + 1) % kPlatformHostCallLogMax;
    s_Count = std::min(s_Count + 1, kPlatformHostCallLogMax);
}
