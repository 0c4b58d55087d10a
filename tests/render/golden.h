// Golden images, compared exactly. A golden that differs leaves the image
// drawn (NAME.got.png) and a diff (NAME.diff.png, white where they differ)
// in the output folder; TORVIK_UPDATE_GOLDEN=1 rewrites the golden first
// (look at it before committing).
#pragma once

#include "types.h"

#include <string>
#include <vector>

// rgb: width x height pixels, 3 bytes each, rows top to bottom.
void ExpectGolden(const std::string& goldenDir, const std::string& outDir, const std::string& name,
                  const std::vector<u8>& rgb, u32 width, u32 height);
