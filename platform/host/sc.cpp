// The console's settings as the host keeps them: interlaced, 4:3, unless the
// window's options or a test set them.
#include "sc.h"

#include <atomic>

namespace {
std::atomic<u8> s_Progressive{0};
std::atomic<u8> s_AspectRatio{0};
std::atomic<u8> s_Language{SC_LANG_ENGLISH};
} // namespace

u8 SCGetProgressiveMode(void) {
    return s_Progressive.load();
}

u8 SCGetAspectRatio(void) {
    return s_AspectRatio.load();
}

void SCHostSetProgressiveMode(u8 on) {
    s_Progressive = on ? 1 : 0;
}

void SCHostSetAspectRatio(u8 wide) {
    s_AspectRatio = wide ? 1 : 0;
}

u8 SCGetLanguage(void) {
    return s_Language.load();
}

void SCHostSetLanguage(u8 language) {
    s_Language = language;
}
