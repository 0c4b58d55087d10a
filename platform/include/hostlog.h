// Host only: the calls made to platform interfaces that are still recording
// stand-ins (remote and pad motors, audio shut-down, locked cache, ...), in
// call order, so tests can check a shut-down sequence.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> PlatformHostCallLog(void);
void PlatformHostClearCallLog(void);
void PlatformHostLogCall(const std::string& call);
