// Crash sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Brings the collision sounds up on top of the main sound module and shuts them down at the stop.
GS_FLOW_MODULE(FlowModuleSoundCollisionC, FMSoundCollision, "Sound (Collision)", &FMSound)

u8 FlowModuleSoundCollisionC::GSStart() {
    NSndCollisionInit();
    return 1;
}

u8 FlowModuleSoundCollisionC::GSStop() {
    NSndCollisionShutdown();
    return 1;
}
