// A record of the host graphics processor's work over some frames, for
// benchmarks that replay it by the host and by another renderer: each draw's
// vertices as read (after the vertex descriptor and arrays are resolved), the
// whole state it drew under (matrices, lights, combiner, blend, depth, alpha
// compare, culling, scissor, viewport), the texture bytes it sampled, and the
// frame-buffer copies between draws. Off unless begun; the hooks cost the
// host one predictable branch.
#pragma once

#include "gx.h"

#include <cstdint>
#include <vector>

struct GXHostCapVertex {
    f32 pos[3], nrm[3];
    u8 clr[2][4];
    f32 tex[GX_MAX_TEXCOORD][2];
    u8 mtxSlot; // position/normal matrix 0..9
};

// A texture image as sampled: every level's bytes (and the palette of an
// indexed one), or the destination of a copy made earlier in the capture.
struct GXHostCapTexture {
    GXTexObj obj; // as bound; image is the game's address, not to be read
    std::vector<u8> bytes;
    GXTlutObj tlut{};
    std::vector<u8> pal;
    s32 target = -1; // >= 0: the copy target it reads instead of bytes
    u32 levels = 1;
};

enum GXHostCapKind : u8 { GX_HOST_CAP_DRAW, GX_HOST_CAP_COPY_DISP, GX_HOST_CAP_COPY_TEX };

// Vertex attributes a draw carries (bits of GXHostCapEvent::attrs).
enum : u32 { GX_HOST_CAP_NRM = 1, GX_HOST_CAP_CLR0 = 2, GX_HOST_CAP_CLR1 = 4, GX_HOST_CAP_TEX0 = 8 };

struct GXHostCapEvent {
    u8 kind, prim, clear;
    u32 state;              // index into GXHostCapture::states
    u32 first, count;       // draws: vertices
    u32 attrs;              // draws: GX_HOST_CAP_* (texture i: GX_HOST_CAP_TEX0 << i)
    s32 tex[GX_MAX_TEXMAP]; // draws: captured texture per map, -1 when unused
    s32 target;             // copies: index into targets (display copies: -1)
};

// Where a texture copy wrote: its size and format.
struct GXHostCapTarget {
    const void* dest;
    u32 size, w, h, format;
};

struct GXHostCapture {
    std::vector<GXHostState> states;
    std::vector<GXHostCapVertex> verts;
    std::vector<GXHostCapTexture> textures;
    std::vector<GXHostCapEvent> events;
    std::vector<GXHostCapTarget> targets;
};

// Starts recording into `into` (cleared); null stops.
void GXHostCaptureBegin(GXHostCapture* into);
inline void GXHostCaptureEnd() {
    GXHostCaptureBegin(nullptr);
}

// The host's replay of a capture: each draw's vertices written once as a
// display list of one fixed layout (matrix index, f32 position and normal,
// RGBA8 colours, f32 coordinates), the states with that layout and the
// captured textures in place, copies into buffers of its own.
struct GXHostReplay {
    std::vector<GXHostState> states;
    std::vector<u32> stateOf;           // per event
    std::vector<std::vector<u8>> lists; // per event (empty for copies)
    std::vector<std::vector<u8>> targets;
    std::vector<u8> xfb;
    const GXHostCapture* cap = nullptr;
};
void GXHostReplayPrepare(const GXHostCapture& cap, GXHostReplay* out);
// Runs the events before `end` in order, as the frame did, on whatever the
// frame buffer holds.
void GXHostReplayRun(GXHostReplay& r, size_t end = SIZE_MAX);
