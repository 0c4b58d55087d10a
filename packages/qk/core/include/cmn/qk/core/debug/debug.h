// Setters of the middleware's diagnostic hooks. The middleware prints no
// message and reports no assertion, so each setter ignores its hook.
#pragma once

#include <cstdarg>

#include "types.h"

namespace qk {
namespace core {
namespace debug {

typedef void (*DebugMessageFunction)(const char* file, const char* function, s32 line, const char* format,
                                     va_list args);
typedef void (*DebugMessageChannelFunction)(u32 channel, const char* file, s32 line, const char* format,
                                            va_list args);
typedef bool (*DebugPrintAssertFunction)(const char* expression, const char* file, const char* function,
                                         s32 line, const char* format, va_list args, u32 flags);

void SetDebugMessageFunction(DebugMessageFunction function);
void SetDebugMessageChannelFunction(DebugMessageChannelFunction function);
void SetDebugPrintAssertFunction(DebugPrintAssertFunction function);

} // namespace debug
} // namespace core
} // namespace qk
