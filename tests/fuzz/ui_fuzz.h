// Shared by the UI host's fuzz targets and their seed writer: the engine
// brought up over a scratch disc folder, and the names the seeds use.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// Movie paths the project seeds hold, which the project target loads.
inline const std::vector<std::string>& UiFuzzPaths() {
    static const std::vector<std::string> p = {"menu", "Screens/menu", "a/b/menu", "../../a/b/menu", "other"};
    return p;
}
// The movie of the seeds: a shape, a bitmap, a text field and a frame action.
inline std::string UiFuzzMovie() {
    return "movie menu\ncharacters 6\n"
           "main { frame { place { flags 0x06 depth 1 char 1 matrix 1 0 0 1 4 4 }"
           " place { flags 0x06 depth 2 char 5 matrix 1 0 0 1 0 20 } actions { Push str \"hi\" ; Trace } } "
           "}\n"
           "char 1 shape { bounds 0 0 10 10 style solid FF0000FF { rect 0 0 10 10 }"
           " style clamped 2 1 0 0 1 0 0 { rect 10 0 4 4 } style line 1 00FF00FF { rect 0 0 1 1 } }\n"
           "char 2 bitmap { hex \"\" }\n"
           "char 3 sound\n"
           "char 4 font { name \"Sans\" }\n"
           "char 5 text { bounds 0 0 60 20 font 4 align 2 colour 0xFFFFFFFF height 12 multiline 1"
           " text \"one two-three\\nfour\" }\n";
}
