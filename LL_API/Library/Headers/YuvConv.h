// Planar Y'CbCr 4:2:0 movie frames into the two pixel formats shown: the
// external frame buffer (4:2:2, written straight into the displayed buffer)
// and 32-bit b, g, r, a texels for interface movie textures.
#pragma once

#include "types.h"

// Writes the frame (planes Y, U, V; luma rows of videowidth bytes) into the
// frame buffer fb at pixel (x, y), rows of stride pixels. Returns 0.
s32 YUV_convertFull(u8** buffer, s32 x, s32 y, s32 stride, s32 videowidth, s32 videoheight, void* fb);

// Converts height rows of width pixels into dest (rows deststride bytes apart).
// iType 0: colour and opaque alpha; 1: colour only; 2: alpha only (from red).
// Returns 0, or 2 (odd ystride), 3 (deststride not a multiple of 8), 4 (dest
// not 4-byte aligned).
s32 YUV_convert_RGBA(void* y, void* u, void* v, s32 ystride, s32 width, s32 height, void* dest,
                     s32 deststride, s32 iType);

// One row into [start, end), two pixels (8 bytes) per step.
void _yuvtoRGBA32_C(u8* y, u8* u, u8* v, char* start, char* end);
void _yuvtoRGB32_C(u8* y, u8* u, u8* v, char* start, char* end);
void _yuvtoA32_C(u8* y, u8* u, u8* v, char* start, char* end);
