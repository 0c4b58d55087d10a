// Graphics library: the video mode, read by the calendar clock and the movie
// player to count 60 or 50 fields a second.
#include "GLib.h"
#include "vi.h"

Glib_VideoModeE GlibGetVideoMode(void) {
    return VIGetTvFormat() == VI_PAL ? GLIB_VIDEOMODE_PAL : GLIB_VIDEOMODE_NTSC;
}
