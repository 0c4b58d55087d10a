// Shared by the animated-texture and particle tests: the engine brought up
// once (heaps, resources over a scratch disc folder, maths, matrix stacks,
// objects, textures) and writer-made fixtures.
#pragma once

#include "AnimTexLib.h"
#include "ParticleLib.h"
#include "mktex.h"
#include "mkpsys.h"

#include <gtest/gtest.h>

#include <string>

std::string DiscRoot();
void WriteDisc(const std::string& name, const mktex::Bytes& bytes);

// A "RAW1" image of one w x h frame in `format` (a palette of `palFormat`
// for colour-index formats).
mktex::Bytes Raw1Image(u16 w, u16 h, u16 format, u16 palFormat = 3);
// An animated-texture block: description then image.
mktex::Bytes AnimTexBlock(const std::string& name, u16 rows, u16 cols, u16 frames, bool animated,
                          const mktex::Bytes& image);
