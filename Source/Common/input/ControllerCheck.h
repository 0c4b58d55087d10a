// Lost-controller check of a race, and the music resume after a pull.
#pragma once

#include "types.h"

u8 ControllerCheck_ProcessMissingControllersLocked(void);
void HandlePendingControllerPullMusicResume(void);
