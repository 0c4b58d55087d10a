// Wind and draft noise.
#pragma once

void NSndWindInit(void);
void NSndWindShutdown(void);
void NSndWindUpdate(void);
// Zeroes the wind event's parameters (in-race sound stopped while paused).
void NSndWindSilence(void);
