// Recording doubles of what the system module calls in modules not under
// test here: the graphics library's video mode and retrace hook, and the file
// module's disc-error check.
#include "support.h"

#include "FileIO.h"
#include "GLib.h"
#include "hostlog.h"

#include <atomic>

namespace {
std::atomic<bool> s_Pal{false};
std::atomic<int> s_FileChecks{0};
} // namespace

void TestSetVideoModePAL(bool pal) {
    s_Pal = pal;
}
int TestFileCheckCalls() {
    return s_FileChecks.load();
}

Glib_VideoModeE GlibGetVideoMode(void) {
    return s_Pal ? GLIB_VIDEOMODE_PAL : GLIB_VIDEOMODE_NTSC;
}

bool GlibEnableVIRetraceCallback(bool enable) {
    PlatformHostLogCall(enable ? "GlibEnableVIRetraceCallback(1)" : "GlibEnableVIRetraceCallback(0)");
    return false;
}

void FileAsyncCheckError(void) {
    s_FileChecks++;
}
