// Music and the in-game music feature.
#include "interface/ZoSonx.h"
#include "nflowmodules/nflowmodules.h"
#include "sound/music.h"

// Starts music before ZoSonx and stops them in reverse; both steps pass on the music layer's own
// result.
GS_FLOW_MODULE(FlowModuleMusicC, FMMusic, "Music", &FMSound, &FMDB, &FMRand)

u8 FlowModuleMusicC::GSStart() {
    const u8 result = MusicInit();
    ZoSonxInit(1);
    return result;
}

u8 FlowModuleMusicC::GSStop() {
    ZoSonxShutdown();
    return MusicShutdown();
}
