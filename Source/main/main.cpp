// torvik: the program. The host's options are read and the window opened
// before the game's own start-up, main loop and shut-down (TorvikMain) run;
// around them the host adds what a person running it needs: the disc built
// beside the program and a save folder in the user's data folder by default,
// the flow trace, the race results and the peak resident size.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "FlowMan.h"
#include "ai.h"
#include "gx.h"
#include "hostwindow.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "oshostexit.h"
#include "raceresults.h"
#include "torvikmain.h"
#include "vi.h"
#include "wpad.h"

namespace {

const char* Usage() {
    return "usage: torvik [--trace-flow FILE|-] [--frames N] [--disc DIR] [--save DIR] [--input FILE]\n"
           "              [--frames-out DIR [--every N]] [--audio-out FILE.wav] [--window [--input-record "
           "FILE]]\n"
           "              [--headless] [--aspect 4:3|16:9]\n"
           "With a display and none of --input, --frames, --frames-out, --audio-out, --trace-flow\n"
           "and --headless, the game opens in a window. Without --disc the disc built beside the\n"
           "program is played; without --save the saves go to $XDG_DATA_HOME/torvik (else\n"
           "~/.local/share/torvik).\n";
}

// Options that ask for a run nobody watches: any of them keeps it headless.
bool IsHeadlessOption(const std::string& a) {
    return a == "--input" || a == "--frames-out" || a == "--audio-out" || a == "--frames" ||
           a == "--trace-flow";
}

// Whether a display server is there to show a window on.
bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

std::FILE* s_trace = nullptr;
int s_traceErr = 0; // the first error writing the trace

// Each flow line with the video field it happened in.
void OnFlow(const char* line) {
    errno = 0;
    if (std::fprintf(s_trace, "%u %s\n", VIGetRetraceCount(), line) < 0 && !s_traceErr)
        s_traceErr = errno ? errno : EIO;
}

// The trace's last bytes written and its file closed: false, with the
// first error, when any line of it could not be written.
bool CloseTrace(int* err) {
    GSFlowSetTrace(nullptr);
    errno = 0;
    if (std::fflush(s_trace) != 0 && !s_traceErr) s_traceErr = errno ? errno : EIO;
    if (std::ferror(s_trace) && !s_traceErr) s_traceErr = EIO;
    if (s_trace != stdout) {
        errno = 0;
        if (std::fclose(s_trace) != 0 && !s_traceErr) s_traceErr = errno ? errno : EIO;
    }
    s_trace = nullptr;
    *err = s_traceErr;
    return s_traceErr == 0;
}

// The folder the program lives in, from the kernel's link to it.
std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// The user's save folder, made when missing (`made` says so). Empty, with
// why, when there is no home to put it in or it cannot be made.
std::string UserSaveFolder(std::string* why, bool* made) {
    std::filesystem::path dir;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && *data == '/') {
        dir = std::filesystem::path(data) / "torvik";
    } else if (home && *home) {
        dir = std::filesystem::path(home) / ".local" / "share" / "torvik";
    } else {
        *why = "no save folder: neither XDG_DATA_HOME nor HOME is set (use --save DIR)";
        return {};
    }
    std::error_code ec;
    *made = std::filesystem::create_directories(dir, ec);
    if (ec) {
        *why = "save folder " + dir.string() + " cannot be made: " + ec.message();
        return {};
    }
    return dir.string();
}

// The peak resident size (VmHWM) in kB, 0 when the kernel does not say.
unsigned long PeakResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long kb = 0;
    while (std::fgets(line, sizeof(line), f))
        if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char** argv) {
    // torvik's own option out, the host's kept for the start-up.
    std::string traceFlow, why;
    std::vector<std::string> args{argv[0]};
    bool disc = false, save = false, madeSave = false, headless = false, window = false, watched = true;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s", Usage());
            return 0;
        }
        if (IsHeadlessOption(a)) watched = false;
        if (a == "--headless") {
            headless = true;
            continue;
        }
        if (a == "--trace-flow") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "torvik: --trace-flow needs a value\n%s", Usage());
                return 1;
            }
            traceFlow = argv[++i];
            if (traceFlow.empty()) {
                std::fprintf(stderr, "torvik: --trace-flow needs a value, not an empty one\n%s", Usage());
                return 1;
            }
            continue;
        }
        if (a == "--disc") disc = true;
        if (a == "--save") save = true;
        if (a == "--window") window = true;
        args.push_back(a);
    }
    if (headless && window) {
        std::fprintf(stderr, "torvik: --headless and --window exclude each other\n%s", Usage());
        return 1;
    }
    // A person starting the game on a desktop gets the window.
    if (!headless && !window && watched && HaveDisplay()) args.push_back("--window");
    // The defaults go first, so an option left without its value is still
    // the one refused.
    std::string madeFolder;
    if (!save) {
        const std::string folder = UserSaveFolder(&why, &madeSave);
        if (folder.empty()) {
            std::fprintf(stderr, "torvik: %s\n", why.c_str());
            return 1;
        }
        if (madeSave) madeFolder = folder;
        args.insert(args.begin() + 1, {"--save", folder});
    }
    if (!disc) {
        const std::string folder = ProgramFolder();
        args.insert(args.begin() + 1, {"--disc", folder.empty() ? std::string("disc") : folder + "/disc"});
    }
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    const int argn = int(argp.size()) - 1;

    // The host's options first: a bad script or folder stops the run here,
    // and the window, real time and the sound card are chosen before the
    // game starts. Headless runs never start SDL.
    std::vector<OSHostOutput_t> outputs;
    if (!traceFlow.empty() && traceFlow != "-") outputs.push_back({"--trace-flow", traceFlow});
    if (!OSHostParseArgs(argn, argp.data(), &why, outputs)) {
        std::fprintf(stderr, "torvik: %s\n", why.c_str());
        // A refused command line leaves no save folder of its own behind.
        std::error_code ec;
        if (!madeFolder.empty()) std::filesystem::remove_all(madeFolder, ec);
        if (OSHostArgsUsageHelps(why)) std::fprintf(stderr, "%s", Usage());
        return 1;
    }
    const OSHostArgs_t options = OSHostGetArgs();
    // A command line refused from here on takes away the folders it made,
    // with what the start-up put in them.
    auto takeAwayFolders = [&] {
        std::error_code ec;
        for (auto it = options.made.rbegin(); it != options.made.rend(); ++it)
            std::filesystem::remove_all(*it, ec);
        if (!madeFolder.empty()) std::filesystem::remove_all(madeFolder, ec);
    };
    if (options.window) {
        HostWindowOptions window;
        window.liveInput = options.input.empty();
        window.record = options.inputRecord;
        if (!HostWindowOpen(window, &why)) {
            std::fprintf(stderr, "torvik: %s\n", why.c_str());
            takeAwayFolders();
            return 1;
        }
        std::printf("window: %s\n", HostWindowDescription().c_str());
        std::fflush(stdout);
        VIHostSetRealTime(true);
        HostWindowStartAudio();
    } else if (options.framesOut.empty()) {
        // Headless with no picture kept, nobody sees a pixel: the frames are
        // drawn without them, and everything else runs as ever.
        GXHostSetDrawPixels(false);
    }
    if (traceFlow == "-") {
        s_trace = stdout;
        GSFlowSetTrace(OnFlow);
    } else if (!traceFlow.empty()) {
        s_trace = std::fopen(traceFlow.c_str(), "w");
        if (!s_trace) {
            std::fprintf(stderr, "torvik: cannot write %s: %s\n", traceFlow.c_str(), std::strerror(errno));
            if (options.window) HostWindowClose(&why);
            takeAwayFolders();
            return 1;
        }
        GSFlowSetTrace(OnFlow);
    }

    int status = 0;
    bool wav = false;
    if (!TorvikMain::Startup(argn, argp.data())) {
        status = 1;
    } else if (!options.audioOut.empty() && !AIHostWavOpen(options.audioOut.c_str(), &why, true)) {
        std::fprintf(stderr, "torvik: --audio-out %s: %s\n", options.audioOut.c_str(), why.c_str());
        TorvikMain::Shutdown();
        takeAwayFolders();
        status = 1;
    } else {
        wav = !options.audioOut.empty();
        bool powered = false, reset = false;
        // The HOME menu's restart and console menu never return on the
        // console: the host ends the run when either is asked for.
        while (!TorvikMain::s_bExitGame && OSHostGetExit() == OS_EXIT_NONE) {
            // --frames is a guard: reset is pressed once it is spent. Every
            // count a run prints is the video's fields, which go on inside
            // a frame that waits (a load, the storage error screen).
            if (options.frames != 0 && !reset && VIGetRetraceCount() >= options.frames) {
                reset = true;
                std::printf("reset: pressed, --frames %u spent\n", options.frames);
                OSHostPressReset();
            }
            TorvikMain::Frame();
            // A session ends as it was recorded: the console turned off
            // once its controller script has been played.
            if (!powered && WPADHostScriptPlayed()) {
                powered = true;
                OSHostPressPower();
            }
            if (const FlowModuleC* refused = flowManager.GetRefusedModule()) {
                std::fprintf(stderr, "torvik: module \"%s\" refused to start\n", refused->GSGetModuleName());
                status = 1;
                break;
            }
            RaceResultsWatch(stdout);
        }
        TorvikMain::Shutdown();
        // Counted after the shut-down, whose fields the sound file holds too.
        std::printf("fields %u\n", VIGetRetraceCount());
        // The game ends a run on its storage error screen with status 1.
        if (OSHostGetExitStatus() != 0) status = OSHostGetExitStatus();
        const OSHostExitE exitKind = OSHostGetExit();
        std::printf("%s\n", exitKind == OS_EXIT_RESTART    ? "reset: console restart requested"
                            : exitKind == OS_EXIT_SHUTDOWN ? "power: console turned off"
                            : exitKind == OS_EXIT_MENU     ? "menu: return to the console menu requested"
                                                           : "reset: nothing pending");
        if (status == 0 && !options.window && options.input.empty())
            std::printf("headless: %u fields with no controller script and no window; to play, run "
                        "torvik --window on a desktop\n",
                        VIGetRetraceCount());
    }
    if (wav) {
        // Closing adds the silence of the last fields.
        if (!AIHostWavClose(&why)) {
            std::fprintf(stderr, "torvik: --audio-out %s: %s\n", options.audioOut.c_str(), why.c_str());
            status = 1;
        } else {
            std::printf("audio: %llu stereo frames written for %u fields\n",
                        (unsigned long long)AIHostWavFrames(), VIGetRetraceCount());
        }
    }
    int err = 0;
    if (s_trace && !CloseTrace(&err)) {
        std::fprintf(stderr, "torvik: cannot write %s: %s\n",
                     traceFlow == "-" ? "the flow trace to standard output" : traceFlow.c_str(),
                     std::strerror(err));
        status = 1;
    }
    std::string picture;
    if (const u32 failed = VIHostFramesOutFailures(&picture)) {
        std::fprintf(stderr, "torvik: cannot write %s", picture.c_str());
        if (failed > 1) std::fprintf(stderr, " (and %u more pictures)", failed - 1);
        std::fprintf(stderr, "\n");
        status = 1;
    }
    if (options.window) {
        f64 seconds = 0;
        const u64 shown = HostWindowFieldsShown(&seconds);
        std::printf("window: %llu fields shown in %.1f s (%.1f a second)\n", (unsigned long long)shown,
                    seconds, seconds > 0 ? f64(shown) / seconds : 0.0);
        // The card closes after the sound engine's shut-down.
        HostWindowStopAudio();
        if (!HostWindowClose(&why)) {
            std::fprintf(stderr, "torvik: %s\n", why.c_str());
            status = 1;
        }
    }
    std::printf("peak resident size: %lu kB\n", PeakResidentKb());
    return status;
}
