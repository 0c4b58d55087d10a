// Host only: the calls made to platform interfaces that are still recording
// stand-ins (remote and pad motors, audio shut-down, locked cache, ...), in
// call order, so tests can check a shut-down sequence.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The log keeps the newest calls only: once it holds this many, the oldest
// half goes, so a game that runs for hours does not keep every call.
constexpr size_t kPlatformHostCallLogMax = 1 << 16;

std::vector<std::string> PlatformHostCallLog(void);
void PlatformHostClearCallLog(void);
void PlatformHostLogCall(const std::string& call);
