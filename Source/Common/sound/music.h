// Music playlists: the per-frame music state machine.
#pragma once

void MusicProcess(void);
void MusicResume(void);
// Skip forward and back in the in-game music feature's playlist.
void MusicFastForward(void);
void MusicRewind(void);
