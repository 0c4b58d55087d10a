// The disc folder of the interface graphics tests, and doubles of the
// neighbours not under test: the model renderer (frame calls reached through
// the graphics library; recording bind caches) and the sound module.
#include <cstdlib>
#include <filesystem>

#include "Sound.h"
#include "TMRender.h"
#include "uigtest.h"

void TMRenderBeginViewport(void) {}
void TMRenderBeginFrame(void) {}
void TMRenderEndFrame(void) {}
int g_NullBinds = 0;
void TMRenderBindMaterial(const TMMaterial_t* m) {
    if (!m) g_NullBinds++;
}
void TMRenderBindModel(const TMModel_T*) {}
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
