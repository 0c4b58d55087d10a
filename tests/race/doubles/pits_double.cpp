// Later race Parts: pit manager.
#include "race/pitmanager.h"
#include "racedoubles.h"

void PitManagerUpdate(f32 ticks) {
    RaceLog(RaceCall("PitManagerUpdate", {s64(ticks)}));
}
