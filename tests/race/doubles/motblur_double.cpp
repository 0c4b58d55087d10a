// The motion blur switches the cameras and the race flow set, logged.
#include "racedoubles.h"

#include "render/llmotblur.h"

void LLMotBlurSetParm(LLMotBlurParm_t*) {}
void LLMotionBlurSetEnable(bool enable) {
    RaceLog(RaceCall("LLMotionBlurSetEnable", {enable ? 1 : 0}));
}
void LLMotionBlurPauseFrames(s32 frames) {
    RaceLog(RaceCall("LLMotionBlurPauseFrames", {frames}));
}
void LLMotBlurSetEnable(u8 enable) {
    RaceLog(RaceCall("LLMotBlurSetEnable", {enable}));
}
