// The movie resource file: the movie image, its constant file, its asset
// table and the assets in table order, packed as one resource file.
#pragma once

#include <string>
#include <vector>

#include "kytasm.h"

namespace kytasm {

// Makes the data of bitmaps given by a PNG or an mktex description (paths
// relative to dir). False with the reason.
bool BuildAssets(Movie* m, const std::string& dir, std::string* why);
// NAME.res: image, constants, asset table, then each asset's data.
bool BuildRes(const Movie& m, std::vector<u8>* out, std::string* why);
// Prints a movie resource file as text that assembles to the same file.
bool DumpRes(const std::vector<u8>& res, const std::string& name, std::string* text, std::string* why);

} // namespace kytasm
