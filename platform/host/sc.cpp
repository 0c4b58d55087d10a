// The console's settings as the host keeps them: interlaced, 4:3, unless a
// test sets them.
#include "sc.h"

namespace {
u8 s_progressive = 0;
u8 s_aspect = 0;
} // namespace

u8 SCGetProgressiveMode(void) {
    return s_progressive;
}

u8 SCGetAspectRatio(void) {
    return s_aspect;
}

void SCHostSetProgressiveMode(u8 on) {
    s_progressive = on;
}

void SCHostSetAspectRatio(u8 ratio) {
    s_aspect = ratio;
}
