// The disc folder of the interface graphics tests, and doubles of the sound
// module, which is not built.
#include <cstdlib>
#include <filesystem>

#include "Sound.h"
#include "uigtest.h"

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
bool SndEnabled(void) {
    return false;
}

namespace {
char s_Root[] = "/tmp/uig-disc-XXXXXX";
}

std::string UIGDiscRoot() {
    static const bool made = [] {
        if (!mkdtemp(s_Root)) return false;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_Root, ec);
        });
        return true;
    }();
    return made ? s_Root : "/tmp";
}
