// Progression not built yet: custom cars.
#include "createacar/BakeableCar.h"
#include "racedoubles.h"

void BakeableCarC::SetSeriesAll(SeriesE series) {
    RaceLog(RaceCall("SetSeriesAll", {series}));
}
