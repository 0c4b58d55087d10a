// frontend_session: the game's own start-up, main loop and shut-down over
// the game's whole link set on the built disc, as torvik runs it, with the
// test autopilot beside it. The front end runs as the player
// drives it: `--input FILE` plays the controllers from a script. The
// program takes torvik's options; `--frames N` (default 300) presses reset
// after N frames of the main loop, `--trace-flow FILE` writes every module
// start and stop and every applied transition, one a line led by its
// field, `--drive` lets
// the autopilot work the local players' controllers in a race (drive.cpp)
// and `--input-record FILE` writes every field's controller line as played,
// a script that replays the session without --drive. `--engine-out
// FILE.wav` and `--engine-log FILE.txt` record the player's engine alone
// and what it was sent, `--race-out FILE.wav` the mix without its music
// (enginevoice.h).
//
// It prints the race results when the post-race menu shows them and, at
// the end, the frames run and the stages the interface and race groups
// stood in; the exit status is 1 when the command line is bad,
// start-up fails or a flow module refuses to start.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlowMan.h"
#include "ai.h"
#include "gx.h"
#include "inputscript.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "raceresults.h"
#include "torvikmain.h"
#include "vi.h"
#include "wpad.h"
#include "drive.h"
#include "enginevoice.h"
#include "programargs.h"

namespace {

std::FILE* s_trace = nullptr;
std::FILE* s_record = nullptr;
bool s_recordFailed = false;
hostinput::ScriptWriter s_writer;

void WriteRecord(const std::string& text) {
    if (!s_record || text.empty() || s_recordFailed) return;
    if (std::fwrite(text.data(), 1, text.size(), s_record) != text.size()) s_recordFailed = true;
}

// Every field's line: the players' hands on it, then the line as played
// into the recording.
void OnField(u32 field, hostinput::Line* line) {
    frontend::DriveApply(field, line);
    std::string text;
    s_writer.Field(*line, &text);
    WriteRecord(text);
}

// Each flow line with the video field it happened in, as torvik writes it.
void OnFlow(const char* line) {
    if (s_trace) std::fprintf(s_trace, "%u %s\n", VIGetRetraceCount(), line);
    frontend::DriveOnFlow(line);
}

const char* Usage() {
    return "usage: frontend_session [--trace-flow FILE] [--drive] [--frames N] [--disc DIR] [--save DIR] "
           "[--input FILE]\n"
           "       [--input-record FILE] [--engine-out FILE.wav] [--engine-log FILE.txt] [--race-out "
           "FILE.wav]\n"
           "       [--frames-out DIR [--every N]] [--audio-out FILE.wav] [--aspect 4:3|16:9]\n";
}

} // namespace

int main(int argc, char** argv) {
    // Our own option out, torvik's passed on; the built disc by default.
    std::string traceFlow, record, engineOut, engineLog, raceOut, why;
    std::vector<char*> args{argv[0]};
    bool disc = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s", Usage());
            return 0;
        }
        if (a == "--window") {
            std::fprintf(stderr, "frontend_session: runs headless (--window is torvik's)\n%s", Usage());
            return 1;
        }
        if (a == "--trace-flow") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "frontend_session: --trace-flow needs a value\n%s", Usage());
                return 1;
            }
            traceFlow = argv[++i];
            continue;
        }
        if (a == "--input-record") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "frontend_session: --input-record needs a value\n%s", Usage());
                return 1;
            }
            record = argv[++i];
            continue;
        }
        if (a == "--engine-out" || a == "--engine-log" || a == "--race-out") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "frontend_session: %s needs a value\n%s", a.c_str(), Usage());
                return 1;
            }
            (a == "--engine-out" ? engineOut : a == "--engine-log" ? engineLog : raceOut) = argv[++i];
            continue;
        }
        if (a == "--drive") {
            frontend::DriveEnable();
            continue;
        }
        if (a == "--disc") disc = true;
        args.push_back(argv[i]);
    }
    GXHostSetDrawPixels(frontend::KeepsPictures(args));
    frontend::FinishArgs(&args, disc);
    if (!traceFlow.empty() && !(s_trace = frontend::OpenOutput("frontend_session", traceFlow))) return 1;
    if (!record.empty()) {
        s_record = frontend::OpenOutput("frontend_session", record);
        if (!s_record) {
            if (s_trace) std::fclose(s_trace);
            return 1;
        }
        WriteRecord("# frontend_session --input-record: one line a field\n");
    }
    GSFlowSetTrace(OnFlow);
    WPADHostSetLineFilter(OnField);
    // The main loop of TorvikMain::Run, with reset pressed after the frames.
    int status = 0;
    u32 frames = 0;
    bool wav = false;
    if (!TorvikMain::Startup(int(args.size()) - 1, args.data())) {
        status = 1;
    } else if (!OSHostGetArgs().audioOut.empty() &&
               !AIHostWavOpen(OSHostGetArgs().audioOut.c_str(), &why, true)) {
        // The mix as a WAV file, as torvik writes it: every field from power-on.
        std::fprintf(stderr, "frontend_session: --audio-out: %s\n", why.c_str());
        TorvikMain::Shutdown();
        status = 1;
    } else if (!frontend::EngineVoiceStart(engineOut, engineLog, raceOut)) {
        TorvikMain::Shutdown();
        if (!OSHostGetArgs().audioOut.empty()) AIHostWavClose(&why);
        status = 1;
    } else {
        wav = !OSHostGetArgs().audioOut.empty();
        const u32 limit = OSHostGetArgs().frames;
        while (!TorvikMain::s_bExitGame) {
            if (limit != 0 && frames == limit) OSHostPressReset();
            TorvikMain::Frame();
            frontend::EngineVoiceField();
            frontend::DriveFrame();
            RaceResultsWatch(stdout);
            if (const FlowModuleC* refused = flowManager.GetRefusedModule()) {
                std::fprintf(stderr, "frontend_session: module \"%s\" refused to start\n",
                             refused->GSGetModuleName());
                status = 1;
                break;
            }
            frames++;
        }
        std::printf("frames %u\n", frames);
        std::printf("interface-stage %d\n", flowManager.GetActiveStage(FLOW_GROUP_INTERFACE));
        std::printf("race-stage %d\n", flowManager.GetActiveStage(FLOW_GROUP_RACE));
        if (!frontend::EngineVoiceStop()) status = 1;
        TorvikMain::Shutdown();
        if (wav && !AIHostWavClose(&why)) {
            std::fprintf(stderr, "frontend_session: --audio-out: %s\n", why.c_str());
            status = 1;
        }
    }
    GSFlowSetTrace(nullptr);
    WPADHostSetLineFilter(nullptr);
    if (s_trace) std::fclose(s_trace);
    if (s_record) {
        std::string text;
        s_writer.Finish(&text);
        WriteRecord(text);
        if (std::fclose(s_record) != 0) s_recordFailed = true;
        if (s_recordFailed) {
            std::fprintf(stderr, "frontend_session: cannot write %s\n", record.c_str());
            status = 1;
        }
    }
    return status;
}
