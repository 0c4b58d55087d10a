// Music playlists: the per-frame music state machine.
#pragma once

#include "types.h"

void MusicProcess(void);
void MusicResume(void);
// Skip forward and back in the in-game music feature's playlist.
void MusicFastForward(void);
void MusicRewind(void);
// The music around a loading screen: the bar took over, and the load ended.
void MusicOnLoadingScreen(void);
void MusicEndLoad(void);
// Lets the music state machine play or keeps it quiet.
void MusicEnable(bool enable);

struct PlaylistEntry_t;
// The current playlist's entries, rebuilt from the database first when asked.
PlaylistEntry_t* PlaylistMgrGetCurrentPlaylist(bool refresh);
