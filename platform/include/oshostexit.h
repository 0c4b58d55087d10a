// Host only: the run's exit status as the game asks for it (the storage error
// screen ends the run with 1); 0 unless set, and cleared by OSHostClearExit.
#pragma once

void OSHostSetExitStatus(int status);
int OSHostGetExitStatus(void);
