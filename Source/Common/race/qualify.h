// Practice and qualifying.
#pragma once

#include "types.h"

void QualifyInit(s8 numSelectedCars);
// Forgets every car's qualifying results.
void QualifyClearAllStats(void);
// A driver's qualifying position (0-based).
s32 QualifyGetQualifyPosition(s32 driverId);
// Players who skipped qualifying get generated qualifying results.
void QualifyPlayerGenerateQualifyingResults(void);
