// The whole game from power-on with the input as its controller script:
// start-up on the built disc over an empty save folder, at most 3600 fields
// of the main loop, reset pressed, shut-down; the console is turned off once
// the script has been played, as `torvik` does; every input in the same
// process, so each start-up follows the last one's shut-down. A script the
// reader refuses stops the start-up, which must then leave nothing behind.
// The game must leave the loop within 1200 fields of either press. No
// frames are kept, so they are drawn without pixels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlowMan.h"
#include "nflowman/gsflowman.h"
#include "gx.h"
#include "os.h"
#include "torvikmain.h"
#include "wpad.h"

#ifndef FUZZ_DISC_DIR
#define FUZZ_DISC_DIR "disc"
#endif

namespace {

constexpr u32 kFields = 3600;
constexpr u32 kResetGrace = 1200;

// Per process: the script file and the save folder, both in memory when the
// machine has it.
const std::string& WorkDir() {
    static std::string dir;
    if (dir.empty()) {
        char shm[] = "/dev/shm/session-fuzz-XXXXXX";
        char tmp[] = "/tmp/session-fuzz-XXXXXX";
        const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
        if (!made) std::abort();
        dir = made;
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string script = WorkDir() + "/script.txt", save = WorkDir() + "/save";
    std::filesystem::remove_all(save);
    std::filesystem::create_directories(save);
    if (std::FILE* f = std::fopen(script.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }
    std::string frames = std::to_string(kFields);
    std::vector<std::string> words = {"session_fuzz", "--disc", FUZZ_DISC_DIR, "--save", save,
                                      "--input",      script,   "--frames",    frames};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (!TorvikMain::Startup(int(words.size()), argv.data())) {
        std::filesystem::remove(script);
        return 0;
    }
    // Nobody watches: every frame is drawn without its pixels. (Skipping the
    // race frame outright would also skip the front end's part of it.)
    GXHostSetDrawPixels(false);
    u32 field = 0, pressed = kFields;
    while (!TorvikMain::s_bExitGame) {
        if (field == kFields) OSHostPressReset();
        if (field == pressed + kResetGrace) {
            std::fprintf(stderr,
                         "session_fuzz: the game did not stop %u fields after %s (interface %d, race %d)\n",
                         kResetGrace, pressed < kFields ? "power off" : "reset",
                         flowManager.GetActiveStage(FLOW_GROUP_INTERFACE),
                         flowManager.GetActiveStage(FLOW_GROUP_RACE));
            std::abort();
        }
        TorvikMain::Frame();
        // Nothing is left to explore once the script has run out.
        if (pressed == kFields && field < kFields && WPADHostScriptPlayed()) {
            pressed = field;
            OSHostPressPower();
        }
        if (const FlowModuleC* refused = flowManager.GetRefusedModule()) {
            std::fprintf(stderr, "session_fuzz: module \"%s\" refused to start\n",
                         refused->GSGetModuleName());
            std::abort();
        }
        field++;
    }
    TorvikMain::Shutdown();
    // Nothing of this input's files outlives it, even when the process is
    // then ended without its exit handlers.
    std::filesystem::remove_all(save);
    std::filesystem::remove(script);
    return 0;
}
