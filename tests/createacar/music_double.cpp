// The music update a long remap calls: counted.
#include "sound/music.h"

int g_MusicProcessCalls = 0;

void MusicProcess(void) {
    ++g_MusicProcessCalls;
}
