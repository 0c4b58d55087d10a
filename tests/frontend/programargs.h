// What the programs that play the game from power-on share around the
// game's own options: the built disc unless one is named, whether pictures
// are kept, and their own output files opened or refused with the reason.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef GAME_DISC_DIR
#define GAME_DISC_DIR "disc"
#endif

namespace frontend {

// Ends the argument list for the start-up: the built disc when none was
// given, then the null the start-up expects.
inline void FinishArgs(std::vector<char*>* args, bool discGiven) {
    static std::string disc = GAME_DISC_DIR;
    if (!discGiven) {
        args->push_back(const_cast<char*>("--disc"));
        args->push_back(disc.data());
    }
    args->push_back(nullptr);
}

// Whether the game's options keep pictures (--frames-out): a run that keeps
// none draws its frames without pixels, since nobody sees them.
inline bool KeepsPictures(const std::vector<char*>& args) {
    for (const char* a : args)
        if (a && std::strcmp(a, "--frames-out") == 0) return true;
    return false;
}

// An output file opened for writing, or null with the reason printed.
inline std::FILE* OpenOutput(const char* program, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) std::fprintf(stderr, "%s: cannot write %s: %s\n", program, path.c_str(), std::strerror(errno));
    return f;
}

} // namespace frontend
