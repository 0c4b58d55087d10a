// The error screen that the disc and save-data wait loops show. Until fonts
// and drawing exist it keeps the screen's frame pacing and retrace-callback
// handling, and reports each new message through the debug print.
#include "GLib.h"
#include "os.h"
#include "vi.h"

namespace {
bool s_bSavedRetraceCallback = false;
const char* const* s_pShownLines = nullptr;
} // namespace

void LLErrorMessageRenderSetup(void) {
    s_bSavedRetraceCallback = GlibEnableVIRetraceCallback(false);
    s_pShownLines = nullptr;
}

void LLErrorMessageRender(const char* const* lines) {
    if (lines != s_pShownLines) {
        s_pShownLines = lines;
        for (const char* const* line = lines; line && *line; line++) {
            OSReport("%s\n", *line);
        }
    }
    VIWaitForRetrace();
}

void LLErrorMessageRenderTeardown(void) {
    VIWaitForRetrace();
    GlibEnableVIRetraceCallback(s_bSavedRetraceCallback);
    s_pShownLines = nullptr;
}

void LLErrorMessageShutdown(void) {}
