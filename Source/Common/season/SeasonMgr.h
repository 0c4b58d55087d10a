// Season manager: the current race appointment and the season's progress.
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

extern SeasonAppointmentT _SeasonMgr_CurAppt;
extern SeasonAppointmentT _SeasonMgr_NextAppt;
extern u8 _SeasonMgr_Active;

void SeasonMgrInit(void);
void SeasonMgrShutdown(void);
// Percentage of the schedule's appointments done (states 0, 1 and 4 are not).
u8 SeasonMgrGetPctComplete(void);
void SeasonMgrGetCurrentAppt(SeasonAppointmentT* pAppt);
