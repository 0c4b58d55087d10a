// race_headless: one headless race on the built disc (see headless.h).
#include <cstdio>
#include <string>

#include "headless.h"

#ifndef GAME_DISC_DIR
#define GAME_DISC_DIR "disc"
#endif

int main(int argc, char** argv) {
    headless::Options options;
    // Set before parsing, so this root stands unless ParseArgs replaces it.
    options.disc = GAME_DISC_DIR;
    std::string why;
    // Scanned ahead of ParseArgs, so help wins even beside arguments it would refuse.
    for (int i = 1; i < argc; i++)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::printf("%s", headless::Usage());
            return 0;
        }
    if (!headless::ParseArgs(argc, argv, &options, &why)) {
        std::fprintf(stderr, "race_headless: %s\n%s", why.c_str(), headless::Usage());
        // Run also returns 1 for a failed race, so only stderr tells the two apart.
        return 1;
    }
    return headless::Run(options, stdout, stderr);
}
