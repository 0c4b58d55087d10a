// Showdown event: what the event interface fixes.
#include "race/ShowdownEvent.h"

ShowdownEvent::~ShowdownEvent() {}

void ShowdownEvent::PerLapProcess(Car_t*) {}
