// Practice and qualifying.
#pragma once

#include "types.h"

void QualifyInit(s8 numSelectedCars);
