// The program's command line: options checked and applied before start-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "dvd.h"
#include "nand.h"
#include "os.h"
#include "sc.h"
#include "vi.h"
#include "wpad.h"

namespace {

OSHostArgs_t s_args;

bool ParseCount(const char* text, u32* out) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    *out = u32(value);
    return true;
}

// Why the disc layer refused a folder.
std::string DiscRefusal(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    return "the file system's root cannot stand for the disc";
}

} // namespace

const char* OSHostUsage(void) {
    return "[--frames N] [--disc DIR] [--save DIR] [--input FILE] [--frames-out DIR [--every N]] "
           "[--audio-out FILE.wav] [--window [--input-record FILE]] [--aspect 4:3|16:9]";
}

void OSHostReportArgsError(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    if (why.rfind("--", 0) == 0 || why.rfind("unknown option", 0) == 0)
        std::fprintf(stderr, "usage: %s %s\n", program, OSHostUsage());
}

const OSHostArgs_t& OSHostGetArgs(void) {
    return s_args;
}

bool OSHostParseArgs(int argc, char** argv, std::string* why) {
    OSHostArgs_t args;
    bool framesGiven = false;
    s32 aspect = -1;
    // Every option but --window takes a value.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--window") {
            args.window = true;
            i--;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return *why = arg + " needs a value", false;
        if (arg == "--frames") {
            framesGiven = true;
            if (!ParseCount(value, &args.frames)) return *why = "--frames: a count of fields", false;
        } else if (arg == "--every") {
            if (!ParseCount(value, &args.every) || args.every == 0)
                return *why = "--every: a positive count", false;
        } else if (arg == "--disc") {
            args.disc = value;
        } else if (arg == "--save") {
            args.save = value;
        } else if (arg == "--input") {
            args.input = value;
        } else if (arg == "--frames-out") {
            args.framesOut = value;
        } else if (arg == "--audio-out") {
            args.audioOut = value;
        } else if (arg == "--input-record") {
            args.inputRecord = value;
        } else if (arg == "--aspect") {
            if (std::strcmp(value, "4:3") != 0 && std::strcmp(value, "16:9") != 0)
                return *why = "--aspect: 4:3 or 16:9", false;
            aspect = std::strcmp(value, "16:9") == 0;
        } else {
            return *why = "unknown option " + arg, false;
        }
    }
    if (!args.inputRecord.empty() && !args.window) return *why = "--input-record needs --window", false;
    if (!args.inputRecord.empty() && !args.input.empty())
        return *why = "--input-record records the keyboard and pads, which --input replaces", false;
    // A person plays the window until it is closed.
    if (args.window && !framesGiven) args.frames = 0;
    // A bad script or folder stops the run before it starts.
    if (!args.input.empty() && !WPADHostLoadScript(args.input.c_str(), why)) return false;
    if (!args.disc.empty() && !DVDHostSetRoot(args.disc.c_str()))
        return *why = "disc folder " + args.disc + " refused: " + DiscRefusal(args.disc.c_str()), false;
    if (!args.save.empty() && !NANDHostSetRoot(args.save.c_str()))
        return *why = "save folder " + args.save + " cannot be used", false;
    if (!args.framesOut.empty() && !VIHostSetFramesOut(args.framesOut.c_str(), args.every))
        return *why = "frames folder " + args.framesOut + " is not a writable folder", false;
    if (aspect >= 0) SCHostSetAspectRatio(u8(aspect));
    // Headless, the same script and disc give the same run, sound included.
    VIHostSetSteadyReads(!args.window);
    s_args = args;
    return true;
}
