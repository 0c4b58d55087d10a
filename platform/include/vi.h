// Host layer of the console's video-output interface: the field clock and
// its retrace callbacks. Headless runs step exactly one field per wait.
#pragma once

#include "types.h"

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

// Host only.
void VIHostStepField(void);            // one field now, never waits
void VIHostSetRealTime(bool realTime); // off by default
bool VIHostIsBlack(void);
void VIHostSetTvFormat(VITvFormat format); // NTSC unless set
