// Later race Parts: race logic, practice and qualifying, demo.
#include "race/qualify.h"
#include "race/racelogic.h"
#include "racedoubles.h"

// Logs the race logic, qualifying and demo calls, and defines the two globals that go with them.
// Nothing here changes those globals, so they hold their starting values until a test or race code
// sets them.
u8 bAdvanceToPostRace = 0;
Car_t* CarLeader = nullptr;

void RLSetCarPlace(f32 time) {
    // Logged in whole thousandths, since RaceCall takes integers: a time of 1.5 appears as 1500.
    RaceLog(RaceCall("RLSetCarPlace", {s64(time * 1000.0f)}));
}
void RaceLogicInit(void) {
    RaceLog("RaceLogicInit()");
}
void RaceLogicUpdateRace(void) {
    RaceLog("RaceLogicUpdateRace()");
}
void RaceLogicUpdatePracticeOrQualify(void) {
    RaceLog("RaceLogicUpdatePracticeOrQualify()");
}
void RaceLogicUpdateDemo(void) {
    RaceLog("RaceLogicUpdateDemo()");
}
void QualifyInit(s8 numSelectedCars) {
    RaceLog(RaceCall("QualifyInit", {numSelectedCars}));
}
void QualifyClearAllStats(void) {
    RaceLog("QualifyClearAllStats()");
}
s32 QualifyGetQualifyPosition(s32) {
    return 0;
}
void QualifyPlayerGenerateQualifyingResults(void) {
    RaceLog("QualifyPlayerGenerateQualifyingResults()");
}
