// kytasm: the movie assembler. Turns the text form of a movie (README.md)
// into the runtime's movie image, constant file and asset table.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace kytasm {

struct Movie {
    std::string name;          // base name of the output files
    std::vector<u8> image;     // NAME.image
    std::vector<u8> constants; // NAME.const
    std::vector<u8> assets;    // NAME.assets: s32 count, then {u32 id, u32 type}
};

// Assembles szText. False with a message ("line N: ...") on a bad text.
bool Assemble(const std::string& text, Movie* pOut, std::string* pError);

// Prints a movie image and its constant file as text (the movie named
// name). A file the assembler made reassembles to the same bytes. False
// with a message on a bad file.
bool Dump(const std::vector<u8>& image, const std::vector<u8>& constants, const std::string& name,
          std::string* pText, std::string* pError);

// The image and constant file joined as the fuzz target and the fake host
// take them: u32 big-endian image length, image, constant file.
std::vector<u8> Join(const Movie& m);

} // namespace kytasm
