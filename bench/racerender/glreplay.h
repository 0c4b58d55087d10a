// A captured frame drawn by GL (Mesa's llvmpipe through OSMesa): each state's
// transform, lighting and texture-coordinate generation as an ARB vertex
// program, its combiner stages, fog and alpha compare as an ARB fragment
// program, the rest (depth, blend, culling, scissor, masks) as GL state.
#pragma once

#include "gxcapture.h"

#include <cstdint>
#include <string>
#include <vector>

struct GlReplay;

// Builds the replay in an OSMesa context of the frame buffer's size; null
// with *why set when GL cannot run it.
GlReplay* GlReplayMake(const GXHostCapture& cap, std::string* why);
void GlReplayFree(GlReplay* r);
// Draws the events before `end` once, then glFinish.
void GlReplayRun(GlReplay* r, size_t end = SIZE_MAX);
// On: after each draw into a 6-bit or 16-bit frame buffer, the pixels it
// may have touched are read back and stored as that format keeps them, as
// the host's buffer does (a CPU pass per draw: for comparing pictures, not
// for timing). Off (the default): GL keeps 8 bits a channel.
void GlReplayEmulateStore(GlReplay* r, bool on);
// The frame buffer as RGB rows from the top, w x h from (x, y).
void GlReplayRead(GlReplay* r, u32 x, u32 y, u32 w, u32 h, std::vector<u8>* rgb);
// What the replay leaves out or draws differently from the host, one line
// each with the draws it concerns.
const std::vector<std::string>& GlReplayNotes(const GlReplay* r);
// Pixels (w x h from (x, y), buffer rows from the top) some draw with a
// console feature GL has no equivalent for may have touched: kept out of
// the comparison.
void GlReplayExcluded(const GlReplay* r, u32 x, u32 y, u32 w, u32 h, std::vector<u8>* mask);
std::string GlReplayRenderer();
