// Host only: the calls made to platform interfaces that are still recording
// stand-ins (remote and pad motors, audio shut-down, locked cache, ...), in
// call order, so tests can check a shut-down sequence.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The log is a ring of this many calls, each cut to kPlatformHostCallLength
// characters: it keeps the newest calls and its memory is fixed, so a game
// that runs for hours holds no more than one that ran a minute.
constexpr size_t kPlatformHostCallLogMax = 1024;
constexpr size_t kPlatformHostCallLength = 63;

// The calls held, oldest first.
std::vector<std::string> PlatformHostCallLog(void);
void PlatformHostClearCallLog(void);
void PlatformHostLogCall(const std::string& call);
