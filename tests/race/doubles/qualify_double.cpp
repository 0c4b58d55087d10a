// Later race Parts: practice and qualifying, demo.
#include "race/qualify.h"
#include "race/racelogic.h"
#include "racedoubles.h"

// Logs the practice, qualifying and demo calls without running any of their logic.
// racelogic_double.cpp defines the same functions, so a program can take them from only one of the
// two.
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
// Gives 0 for every argument and logs nothing.
s32 QualifyGetQualifyPosition(s32) {
    return 0;
}
void QualifyPlayerGenerateQualifyingResults(void) {
    RaceLog("QualifyPlayerGenerateQualifyingResults()");
}
