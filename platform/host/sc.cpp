// The console's settings as the host keeps them: interlaced, 4:3 unless set.
#include "sc.h"

#include <atomic>

namespace {
std::atomic<u8> s_AspectRatio{0};
} // namespace

u8 SCGetProgressiveMode(void) {
    return 0;
}

u8 SCGetAspectRatio(void) {
    return s_AspectRatio.load();
}

void SCHostSetAspectRatio(u8 wide) {
    s_AspectRatio = wide ? 1 : 0;
}
