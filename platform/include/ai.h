// Host layer of the audio output interface: what the shut-down sequences call.
#pragma once

void AIReset(void);
