// The game's sound module: its once-a-frame service.
#pragma once

// Services sound once an interface frame.
void NSndProcess(void);
