// The car renderer's neighbours as test state: the car records, the
// viewport list and cameras, the game's car count, the race stage, the
// scene lights, the lap position, the track length, the music update and
// the named resource files (null until a test opens them).
#include "camera/camgame.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "support.h"
#include "resourceman/resourceman.h"
#include "vptmanager.h"

Car_t cars[CAR_MAX_CARS];
s32 g_NumCars;
RSRaceStageE g_eCurrentRaceStage = RS_STAGE_RACE;
LightParms_t Light_CurParms[2];
VptManager_t VptManager;

s32 GameGetNumCars(void) {
    return g_NumCars;
}
CamMain_t* CamGameGetCamera(VptManagerVptType) {
    return nullptr;
}
s32 VptParmGetVpt(void) {
    return 0;
}
f32 g_LapPct = 0.0f;
f32 RMOGetLapPctComplete(s32) {
    return g_LapPct;
}
void* g_CarResFile[RESFILE_COUNT];
void* ResManGetResource(ResManFileT f) {
    return f >= 0 && f < RESFILE_COUNT ? g_CarResFile[f] : nullptr;
}
u32 ResManOpenResource(ResManFileT) {
    return 0;
}
u32 ResManCloseResource(ResManFileT) {
    return 0;
}
void MusicProcess(void) {}
