// kytasm: the movie assembler. Turns the text form of a movie (README.md)
// into the runtime's movie image, constant file and asset table.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace kytasm {

// One asset of the movie's table: a shape's render unit, a bitmap's
// texture-material resource or a sound's bank. A bitmap given by a file keeps
// its source ("png:PATH" or "mktex:PATH", relative to the text) until
// BuildAssets (kytres.h) makes its data.
struct Asset {
    u32 id = 0;
    u32 type = 0; // 0 render unit, 1 texture, 2 sound
    std::vector<u8> data;
    std::string source;
};

struct Movie {
    std::string name;          // base name of the output files
    std::vector<u8> image;     // NAME.image
    std::vector<u8> constants; // NAME.const
    std::vector<u8> assets;    // NAME.assets: s32 count, then {u32 id, u32 type}
    std::vector<Asset> assetList;
};

// Render units in their stored form (big-endian, unaligned): u16 chunk
// count, per chunk u16 style count, per style a 44-byte header then its
// triangles (six f32 each).
struct RenderStyle {
    u32 type = 2; // 0 clamped, 1 wrapped, 2 solid, 3 line
    float lineWidth = 0;
    u32 rgba = 0xFFFFFFFF;
    s32 texId = 0;
    float tex[6] = {1, 0, 0, 1, 0, 0}; // a b c d x y
    std::vector<float> tris;           // six per triangle
};
using RenderUnit = std::vector<std::vector<RenderStyle>>; // chunks of styles
std::vector<u8> WriteRenderUnit(const RenderUnit& u);
// False (with the reason) for data that is not a whole render unit.
bool ReadRenderUnit(const std::vector<u8>& data, RenderUnit* out, std::string* why);
// The text form used inside a shape's braces.
std::string DescribeRenderUnit(const RenderUnit& u);

// Assembles text. False with a message ("line N: ...", or "FILE line N: ..."
// in an included file) on a bad text. Includes are read relative to dir, the
// text's folder; without one a text that includes is refused.
bool Assemble(const std::string& text, Movie* pOut, std::string* pError, const std::string& dir = "");

// Prints a movie image and its constant file as text (the movie named
// name). A file the assembler made reassembles to the same bytes. False
// with a message on a bad file.
bool Dump(const std::vector<u8>& image, const std::vector<u8>& constants, const std::string& name,
          std::string* pText, std::string* pError);

// The image and constant file joined as the fuzz target and the fake host
// take them: u32 big-endian image length, image, constant file.
std::vector<u8> Join(const Movie& m);

} // namespace kytasm
