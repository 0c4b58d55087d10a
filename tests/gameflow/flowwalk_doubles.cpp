// Doubles of the interface flow walk beyond the flow's: where the interface's
// neighbour doubles log (nowhere: the walk reads the picture), and the music
// calls of the loading screen and the menus, whose module the race doubles
// stand in for.
#include "neighbours.h"
#include "interface/ll2dprims.h"
#include "sound/music.h"

void NeighbourLog(const std::string&) {}
void NeighbourTransDraw(void) {}

void MusicOnLoadingScreen(void) {}
void MusicEndLoad(void) {}
void MusicFastForward(void) {}
void MusicRewind(void) {}

// The menu sounds, speech and music fade the adapters play.
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"

void MusicFadeOut(s32) {}
s32 NSndPlayMenuFX(u16) {
    return 0;
}
s32 NSndFXPlayDriverSpeech(s32, NSndFXDriverSpeechE, bool) {
    return 0;
}
PhysicalSoundStreamC* NSndStreamGetPlayerStream(s32) {
    return nullptr;
}
void PhysicalSoundStreamC::Purge() {}
