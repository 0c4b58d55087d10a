// Season manager: the current race appointment.
#pragma once

#include "types.h"

struct SeasonAppointmentT {
    u16 uRaceId; // 0xFFFF: none
    u16 uRaceSessions;
    u8 uWeek;
    s32 eDay;
    bool bNight;
    u8 bInvited;
};

void SeasonMgrGetCurrentAppt(SeasonAppointmentT* pAppt);
