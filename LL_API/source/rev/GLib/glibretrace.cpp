// Graphics library: the post-retrace handler and its hook.
#include "GLib.h"
#include "System.h"
#include "vi.h"

namespace {

void (*_Glib_pCallback)(void) = nullptr;
bool _Glib_bRetraceCallbackIsEnabled = false;

// Runs in the video interrupt: count the retrace, then the hook if any.
void _Glib_VIRetraceCallback(u32 retraceCount) {
    (void)retraceCount;
    SysIncVsyncCounter();
    if (_Glib_pCallback) {
        _Glib_pCallback();
    }
}

} // namespace

bool GlibEnableVIRetraceCallback(bool enable) {
    bool previous = _Glib_bRetraceCallbackIsEnabled;
    VISetPostRetraceCallback(enable ? _Glib_VIRetraceCallback : nullptr);
    _Glib_bRetraceCallbackIsEnabled = enable;
    return previous;
}

void GlibSetVsyncCallback(void (*callback)(void)) {
    _Glib_pCallback = callback;
}

void GlibRemoveVsyncCallback(void) {
    _Glib_pCallback = nullptr;
}
