// race_bench: our headless race against SuperTuxKart's profile race, both as
// child processes (see racebench.h). The build gives the paths of
// race_headless and the disc; --ours and --disc override them.
#include "racebench.h"

#include <iostream>

#ifndef RACE_HEADLESS_EXE
#define RACE_HEADLESS_EXE ""
#endif
#ifndef RACE_DISC_DIR
#define RACE_DISC_DIR ""
#endif

int main(int argc, char** argv) {
    RaceBenchConfig_t cfg;
    cfg.ours = RACE_HEADLESS_EXE;
    cfg.disc = RACE_DISC_DIR;
    return RBMain(std::vector<std::string>(argv + 1, argv + argc), cfg, std::cout, std::cerr);
}
