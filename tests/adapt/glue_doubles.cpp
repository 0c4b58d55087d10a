// Doubles of the front-end glue's flag and the music feature's switch, for
// the host's tests, which do not link the glue.
#include "adapttest.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"

u8 g_Flash_TriggerGarbageCollect = 0;

bool ZoSonxIsEnabled(void) {
    return g_Doubles.sonxEnabled;
}
