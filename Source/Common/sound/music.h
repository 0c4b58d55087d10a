// Music playback. (Declarations the input layer uses.)
#pragma once

void MusicResume(void);
