// Heat shimmer and the crowd's camera flashes (see effects/shimmer.cpp and
// effects/cameraflash.cpp).
#pragma once

#include "Vector.h"
#include "types.h"

// Shares the shimmer's permission flag, mesh buffers and switches, and the fixed table of camera
// flash lights with its count and timing state.
struct OpticalEffect_T;

struct ShimmerColorT {
    u8 r, g, b, a;
};
struct ShimmerVertexT {
    Vec3_t position;
    Vec2_t texCoord;
    ShimmerColorT color;
};
// The 31 gaps between rows take two indices per column, 31 * 2 * 32 = 1984 in all. The 32 * 32 =
// 1024 vertices are numbered 0 to 1023, which fits the u16 indices.
enum : u32 { SHIMMER_GRID = 32, SHIMMER_INDICES = (SHIMMER_GRID - 1) * 2 * SHIMMER_GRID };
constexpr f32 SHIMMER_DISTANCE = -7980.0f;

extern u8 _Shimmer_bShimmerAllowed;
extern ShimmerVertexT* _Shimmer_pVertices;
extern u16* _Shimmer_pIndices;
extern u32 _Shimmer_uPrevUpdateTime;
extern u8 _LLShimmer_bEnabled;

void ShimmerInit(void);
void ShimmerShutdown(void);
void LLShimmerInit(void);
void LLShimmerShutdown(void);
void LLShimmerSetEnable(u8 enable);

struct CameraFlashLightDef {
    OpticalEffect_T* light;
    s32 timer;
    s32 maxlife;
};
enum : u32 { CAMERA_FLASH_LIGHTS = 40 };
extern CameraFlashLightDef _CameraFlash_Lights[CAMERA_FLASH_LIGHTS];
extern s32 _CameraFlash_NumActiveLights;
extern s32 _CameraFlashFrequency;
extern void* _CameraFlash_RandomStream;
extern u32 _CameraFlashLastEvent;
