// The program's command line: options checked and applied before start-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// False with why when the path is there but is no folder (a file, a device).
bool IsFolder(const std::string& dir, std::string* why) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return *why = "not a folder", false;
    return true;
}

// Why a file cannot be written where it is named, empty when it can: its
// folder is there and writable, and the name is no folder or read-only file.
std::string OutputRefusal(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    }
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    if (stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

// Whether two paths name one file, however spelt: one file behind two names
// (links), or one place once `.`, `..`, doubled slashes and links resolve.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
    const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
    return !ea && !eb && ca == cb;
}

// Every output written where it can be, and no two into one file, where
// their bytes would mix into neither.
bool CheckOutputs(const std::vector<OSHostOutput_t>& outputs, std::string* why) {
    for (size_t i = 0; i < outputs.size(); i++) {
        const OSHostOutput_t& o = outputs[i];
        if (const std::string reason = OutputRefusal(o.path); !reason.empty())
            return *why = o.option + " " + o.path + ": cannot write " + o.path + ": " + reason, false;
        for (size_t j = 0; j < i; j++)
            if (SameFile(outputs[j].path, o.path))
                return *why = outputs[j].option + " " + outputs[j].path + " and " + o.option + " " + o.path +
                              " name the same file",
                       false;
    }
    return true;
}

// Every option but --window takes a value.
bool TakesValue(const std::string& arg) {
    for (const char* name : {"--frames", "--every", "--disc", "--save", "--input", "--frames-out",
                             "--audio-out", "--input-record", "--aspect"})
        if (arg == name) return true;
    return false;
}

// A folder and every missing folder above it, as `mkdir -p` makes them; each
// folder made is added to `made`, outermost first, so a refused command line
// can take them away again. False with why when one cannot be made.
bool MakeFolders(std::string dir, std::vector<std::string>* made, std::string* why) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    struct stat st;
    if (dir.empty() || stat(dir.c_str(), &st) == 0) return true;
    const size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash), made, why))
        return false;
    if (mkdir(dir.c_str(), 0755) != 0) return *why = std::strerror(errno), false;
    made->push_back(dir);
    return true;
}

// The pictures' folder, made with its parents when missing; false with why
// when it cannot be written.
bool FramesFolder(const char* dir, u32 every, std::string* why) {
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return *why = "not a folder", false;
    if (access(dir, W_OK) != 0) return *why = std::strerror(errno), false;
    if (!VIHostSetFramesOut(dir, every)) return *why = "not a writable folder", false;
    return true;
}

} // namespace

const char* OSHostUsage(void) {
    return "[--frames N] [--disc DIR] [--save DIR] [--input FILE] [--frames-out DIR [--every N]] "
           "[--audio-out FILE.wav] [--window [--input-record FILE]] [--aspect 4:3|16:9]";
}

bool OSHostArgsUsageHelps(const std::string& why) {
    return why.rfind("--", 0) == 0 || why.rfind("unknown option", 0) == 0 ||
           why.rfind("unexpected argument", 0) == 0;
}

void OSHostReportArgsError(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    if (OSHostArgsUsageHelps(why)) std::fprintf(stderr, "usage: %s %s\n", program, OSHostUsage());
}

const OSHostArgs_t& OSHostGetArgs(void) {
    return s_args;
}

bool OSHostParseArgs(int argc, char** argv, std::string* why, const std::vector<OSHostOutput_t>& more) {
    OSHostArgs_t args;
    bool framesGiven = false;
    s32 aspect = -1;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--window") {
            args.window = true;
            continue;
        }
        // The name first: a misspelt option is unknown whatever follows it.
        if (arg.rfind("--", 0) != 0) return *why = "unexpected argument " + arg, false;
        if (!TakesValue(arg)) return *why = "unknown option " + arg, false;
        if (i + 1 >= argc) return *why = arg + " needs a value", false;
        const char* value = argv[++i];
        // An empty name would leave the option silently unapplied.
        if (*value == '\0') return *why = arg + " needs a value, not an empty one", false;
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
        }
    }
    if (!args.inputRecord.empty() && !args.window) return *why = "--input-record needs --window", false;
    if (!args.inputRecord.empty() && !args.input.empty())
        return *why = "--input-record records the keyboard and pads, which --input replaces", false;
    // A person plays the window until it is closed, and a script ends its run
    // itself (played through, it turns the console off): neither has a guard
    // unless one is given. Headless with neither, nothing would end the run.
    if (!framesGiven && (args.window || !args.input.empty())) args.frames = 0;
    if (framesGiven && args.frames == 0 && !args.window && args.input.empty())
        return *why = "--frames 0: a headless run without --input would never end", false;
    // A bad script or folder stops the run before it starts.
    if (!args.input.empty() && !WPADHostLoadScript(args.input.c_str(), why)) return false;
    // A script without a line is never played through, so nothing would end
    // a headless run of it.
    if (!args.input.empty() && args.frames == 0 && !args.window && WPADHostScriptFields() == 0)
        return *why = args.input + ": the script has no lines to play, so the run would never end", false;
    std::vector<OSHostOutput_t> outputs = more;
    if (!args.audioOut.empty()) outputs.push_back({"--audio-out", args.audioOut});
    if (!args.inputRecord.empty()) outputs.push_back({"--input-record", args.inputRecord});
    if (!CheckOutputs(outputs, why)) return false;
    if (!args.disc.empty() && !DVDHostSetRoot(args.disc.c_str()))
        return *why = "disc folder " + args.disc + " refused: " + DiscRefusal(args.disc.c_str()), false;
    // Folders made here go again when the command line is refused after all.
    std::string reason;
    std::vector<std::string> made;
    auto refuse = [&](const std::string& text) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            rmdir(it->c_str());
        *why = text;
        return false;
    };
    if (!args.save.empty() && (!MakeFolders(args.save, &made, &reason) || !IsFolder(args.save, &reason) ||
                               !NANDHostSetRoot(args.save.c_str(), &reason)))
        return refuse("save folder " + args.save + " refused: " + reason);
    if (!args.framesOut.empty() && (!MakeFolders(args.framesOut, &made, &reason) ||
                                    !FramesFolder(args.framesOut.c_str(), args.every, &reason)))
        return refuse("frames folder " + args.framesOut + " refused: " + reason);
    if (aspect >= 0) SCHostSetAspectRatio(u8(aspect));
    // Headless, the same script and disc give the same run, sound included.
    VIHostSetSteadyReads(!args.window);
    args.made = made;
    s_args = args;
    return true;
}
