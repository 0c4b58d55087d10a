// Host layer of the audio voice mixer: what the shut-down sequences call.
#pragma once

void AXQuit(void);
