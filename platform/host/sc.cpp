// The console's settings as the host keeps them: interlaced, 4:3.
#include "sc.h"

u8 SCGetProgressiveMode(void) {
    return 0;
}

u8 SCGetAspectRatio(void) {
    return 0;
}
