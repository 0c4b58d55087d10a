// Host layer of the console's video-output interface: the field clock and
// its retrace callbacks. Headless runs step exactly one field per wait.
#pragma once

#include "gx.h"
#include "types.h"

#include <string>

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit(void);
// Both return the callback they replace.
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb);
void VISetBlack(bool black);
void VIFlush(void);
// Steps one field (pre- then post-retrace callbacks, field count + 1); in
// real-time mode it first waits for the field's 60 Hz deadline.
void VIWaitForRetrace(void);
u32 VIGetRetraceCount(void);

enum VITvFormat { VI_NTSC = 0, VI_PAL = 1 };
VITvFormat VIGetTvFormat(void);

// Frame buffers: VIConfigure takes the render mode (frame-buffer width and
// height); VISetNextFrameBuffer is latched by VIFlush and shown from the next
// retrace on.
void VIConfigure(const GXRenderModeObj* rm);
void VISetNextFrameBuffer(void* fb);
void* VIGetCurrentFrameBuffer(void);
u32 VIGetNextField(void); // parity of the next field: 0 even, 1 odd
u32 VIGetDTVStatus(void); // 1 when the cable reports a digital-TV connection

// Host only.
void VIHostSetDTVStatus(u32 status); // 0 unless set
// The shown image as 8-bit RGB rows (black while blanked or before a buffer is
// shown), converted with the shared Y'CbCr tables; false when cap is short.
bool VIHostShownRgb(u8* out, u32 cap, u32* width, u32* height);
// The same image as 32-bit pixels 0x00RRGGBB in native order, rows pitch bytes
// apart, from firstRow on (at most rows of them); false when width and height
// are not the image's.
bool VIHostShownXrgb(u8* out, u32 pitch, u32 width, u32 height, u32 firstRow = 0, u32 rows = ~0u);
// From now on every n-th field is written as DIR/field-NNNNNN.png (the field
// count); false when dir is not a writable folder or n is 0.
bool VIHostSetFramesOut(const char* dir, u32 everyN);
// Writes 8-bit RGB rows as a PNG file; false on any error, with why when
// asked, and no file left cut short.
bool VIHostWritePng(const char* path, const u8* rgb, u32 width, u32 height, std::string* why = nullptr);
// The pictures of VIHostSetFramesOut that could not be written since it was
// called, and the first of them as "PATH: REASON".
u32 VIHostFramesOutFailures(std::string* first);
void VIHostStepField(void); // one field now, never waits
// Headless, a field waits for the disc's reads before its audio is mixed:
// the drive's, then whatever the file layer installs here (null: none).
void VIHostSetFieldWait(void (*wait)(void));
// The same wait on its own, for a headless frame whose sound service reads
// streams queued earlier in the frame: they are then found whatever the
// disc thread's pace.
void VIHostSettleReads(void);
// Steady reads, for headless runs that must be the same every run: the disc
// reads only while the calling thread (the one stepping the fields) waits on
// it, and at each field. Real time turns them off. Off unless set.
void VIHostSetSteadyReads(bool steady);
// With steady reads, a thread about to sleep until the disc makes progress
// calls Begin, and End once awake: on the field thread Begin lets every read
// finish; elsewhere the drive reads while that thread sleeps.
void VIHostReadsWaitBegin(void);
void VIHostReadsWaitEnd(void);
void VIHostSetRealTime(bool realTime); // off by default
bool VIHostIsBlack(void);
// Nobody watches the fields (headless, no pictures kept): the race frame then
// skips its drawing, which nothing in the race itself reads. Off unless set.
void VIHostSetUnwatched(bool unwatched);
bool VIHostIsUnwatched(void);
void VIHostSetTvFormat(VITvFormat format); // NTSC unless set
// The window's hooks, unset headless: poll runs before each field step and
// present after it (with the shown image, VIHostShownRgb), both on the
// stepping thread and outside the interrupts-off section.
struct VIHostPresenter {
    void (*poll)(u32 field);
    void (*present)(u32 field);
};
void VIHostSetPresenter(const VIHostPresenter* presenter); // null: none
