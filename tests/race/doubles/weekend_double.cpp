// Later race Parts: race weekend and race simulation.
#include "race/raceweekend.h"
#include "racedoubles.h"

s32 _RWknd_iCurrSession = 7;
u8 _RWknd_bCanProcess = 0;

void _RaceWeekendBuildSessionList(u16 sessions) {
    RaceLog(RaceCall("_RaceWeekendBuildSessionList", {sessions}));
}
// The session is kept in RD(), where RaceWeekendGetSession reads it back. _RWknd_iCurrSession
// stays as it was, so the two can differ after this call.
void RaceWeekendSetSessionImmediate(RaceWeekendSessionE session) {
    RaceLog(RaceCall("RaceWeekendSetSessionImmediate", {session}));
    RD().weekendSession = session;
}
RaceWeekendSessionE RaceWeekendGetSession(void) {
    return RaceWeekendSessionE(RD().weekendSession);
}
void RSIM_SimulatePartialRace(void) {
    RaceLog("RSIM_SimulatePartialRace()");
}
