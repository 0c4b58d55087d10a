// The sound layer's calls in the game flow's tests, kept apart from the other
// flow doubles: the headless race links the real sound layer instead.
#include "Sound.h"
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsnd.h"

void NSndProcess(void) {
    RaceLog("NSndProcess()");
}
PlaylistEntry_t* PlaylistMgrGetCurrentPlaylist(bool refresh) {
    RaceLog(RaceCall("PlaylistMgrGetCurrentPlaylist", {refresh}));
    return nullptr;
}
void MusicEnable(bool enable) {
    RaceLog(RaceCall("MusicEnable", {enable}));
}

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
bool SndEnabled(void) {
    return false;
}
s32 SndYorpCreateStreams(u32, u32) {
    return 0;
}
s32 SndYorpDestroyStreams(void) {
    return 0;
}
