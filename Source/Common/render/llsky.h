// The race renderer's sky dome and the shadow renderer of moving objects,
// as the race world's sky object and shadow set-up drive them.
#pragma once

#include "types.h"

void LLSkyObjInit(void);
void LLSkyObjShutdown(void);
// Loads dome iResID of the sky resource file.
void LLSkyObjLoadDome(s32 iResID);
void LLSkyObjUnloadDome(void);
// The dome's dusk-to-night colour blend, limited to 0..1.
void LLSkyObjDomeColorBlend(f32 t);

void LLDMShadowInit(void);
void LLDMShadowShutdown(void);
// The track's daylight shadow height, 0 to 1.
void SdwCalcDayDBParms(f32* pDayLightHeight);
