// Graphics library: the video mode, read by the calendar clock and the movie
// player to count 60 or 50 fields a second.
#include "GLib.h"

namespace {
Glib_VideoModeE _Glib_eVideoMode = GLIB_VIDEOMODE_NTSC;
} // namespace

Glib_VideoModeE GlibGetVideoMode(void) {
    return _Glib_eVideoMode;
}
