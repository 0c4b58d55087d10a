// The middleware keeps no diagnostic hook: it never prints or asserts.
#include "qk/core/debug/debug.h"

namespace qk {
namespace core {
namespace debug {

void SetDebugMessageFunction(DebugMessageFunction) {}
void SetDebugMessageChannelFunction(DebugMessageChannelFunction) {}
void SetDebugPrintAssertFunction(DebugPrintAssertFunction) {}

} // namespace debug
} // namespace core
} // namespace qk
