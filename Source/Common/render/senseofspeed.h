// Sense-of-speed effects.
#pragma once

// Suppresses the speed lines.
void SenseOfSpeedDisable(void);
// Speed lines allowed again.
void SenseOfSpeedEnable(void);
// Per frame: which players' viewports show speed lines.
void SenseOfSpeedUpdate(void);
