// Sense-of-speed effects.
#pragma once

// Suppresses the speed lines.
void SenseOfSpeedDisable(void);
