// Career player ratings.
#pragma once

#include "season/SeasonMgr.h"
#include "types.h"

void CareerPlayerRatingsUpdateAfterAppt(SeasonAppointmentT* pAppt);
