// Music playlists: the per-frame music state machine.
#pragma once

void MusicProcess(void);
void MusicResume(void);
