// The console half of the scene lights (the record is in lltrack/LLTrack.h),
// the lens-flare textures and the pit-banner materials.
#pragma once

#include "TMModel.h"
#include "TMRender.h"
#include "types.h"

extern u8 _Light_bCurParmsInit;
// Both lights from the track model's light chunk (null: none) and light 0's
// specular colour and shininess from the current track's row.
void LightInit(TMLightChunk_t* chunk);
// Light 0's specular colour (each byte x intensity, limited to 0 .. 255)
// and shininess (6 x exponent).
void LightSetSpecular(const u8 colour[3], f32 intensity, f32 exponent);
// 255 x v limited to 0 .. 255, integer part (NaN gives 0).
u8 LightColorByte(f32 v);
// b limited to 0 .. 255, integer part (NaN gives 0).
u8 LightClampByte(f32 b);

// A material of its own (not from the pool), reset to the null shader; the
// delete gives its texture states back and clears the pointer.
TMMaterial_t* LLMaterialNew(void);
void LLMaterialDelete(TMMaterial_t** m);

// Pit-banner materials: live from the track objects' start to their stop;
// nothing draws with them.
enum : u32 { PITBNR_MATERIALS = 43 };
extern TMMaterial_t* _PitBnr_pGenMat;
extern TMMaterial_t* _PitBnr_pGenBoxMat;
extern TMMaterial_t* _PitBnr_pMats[PITBNR_MATERIALS];
extern TMMaterial_t* _PitBnr_pBoxMats[PITBNR_MATERIALS];

// The lens-flare resource's texture library (kept in its LLResParms).
struct OpticsResource_T;
TMTexLib_t* LLOpticsGetTexLib(OpticsResource_T* res);
