// The program's start-up, main loop and shut-down.
#pragma once

#include "types.h"

// The game's display title: the disc-error screen asks for this disc.
#define TORVIK_GAME_TITLE "Torvik Racing"

// The save banner's two lines (UTF-16, null-terminated).
const u16* TorvikBannerTitle(void);
const u16* TorvikBannerDescription(void);

class TorvikMain {
  public:
    static u8 s_bExitGame;
    // Nothing sets it: shut-down never hands over to the data-management screen.
    static u8 s_bGoToMemoryManager;

    // The reset callback: the loop ends after the frame in progress.
    static void ExitTorvikCallback();
    // Steps 1-12: the host's options, the platform, the heaps, the engine
    // services, the flow manager with the main and interface groups, reset
    // enabled. False, with a message, when a step that the game cannot run
    // without fails; what started is shut down again.
    static bool Startup(int argc, char** argv);
    // One pass of the main loop: the flow manager's frame, then the reset check.
    static void Frame();
    // Every started group stopped from the highest id down, the engine
    // services shut down, then the console's reset or power-off.
    static void Shutdown();
    // The whole program: the exit status.
    static int Run(int argc, char** argv);
};
