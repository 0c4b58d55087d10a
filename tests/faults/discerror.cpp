// faults_discerror: the game from power-on as frontend_session runs it
// (torvik's options, --drive, --trace-flow FILE), with a disc error injected
// mid-race: at the first frame at or after --error-at N with the race group
// racing, the drive stops reading (the retry state). The game's disc check
// then holds the main loop on the error screen; after --error-fields M
// fields the disc reads again and the loop lets the game go on.
//
// --shot FILE keeps the frame shown on the error screen's tenth field (PNG).
// Nobody watches the other fields: unless --frames-out keeps pictures, only
// the fields the error screen shows are drawn with their pixels.
// The trace gains the lines "disc error injected" and "disc error cleared";
// at the end it prints the fields the screen held, the game clock just before
// the error and on the frame after it, the game clock at the end, and the
// frames run and the stages the interface and race groups stood in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FlowMan.h"
#include "dvd.h"
#include "gametime/gametime.h"
#include "gx.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "torvikmain.h"
#include "vi.h"
#include "wpad.h"
#include "drive.h"
#include "programargs.h"

namespace {

std::FILE* s_trace = nullptr;

void OnFlow(const char* line) {
    if (s_trace) std::fprintf(s_trace, "%s\n", line);
    frontend::DriveOnFlow(line);
}

// The error screen's fields, counted while the error lasts.
u32 s_clearAfter = 0, s_screenFields = 0;
bool s_inError = false, s_shotTaken = false, s_shotOk = false;
std::string s_shot;
VIRetraceCallback s_chained = nullptr;

void OnField(u32 count) {
    if (s_chained) s_chained(count);
    if (!s_inError) return;
    s_screenFields++;
    if (s_screenFields == 10 && !s_shot.empty()) {
        std::vector<u8> rgb(size_t(640) * 574 * 3);
        u32 w = 0, h = 0;
        s_shotOk = VIHostShownRgb(rgb.data(), u32(rgb.size()), &w, &h) &&
                   VIHostWritePng(s_shot.c_str(), rgb.data(), w, h);
        s_shotTaken = true;
    }
    if (s_screenFields == s_clearAfter) {
        DVDHostSetDiscCheckResult(1);
        DVDHostSetDriveStatus(DVD_STATE_IDLE);
        s_inError = false;
    }
}

const char* Usage() {
    return "usage: faults_discerror --error-at N --error-fields M [--shot FILE.png] [--trace-flow FILE] "
           "[--drive]\n"
           "       [--frames N] [--disc DIR] [--save DIR] [--input FILE]\n";
}

bool Number(const char* s, u32* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (errno || end == s || *end || v > 1000000) return false;
    *out = u32(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string traceFlow;
    u32 errorAt = 0;
    std::vector<char*> args{argv[0]};
    bool disc = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s", Usage());
            return 0;
        }
        const bool ours = a == "--trace-flow" || a == "--error-at" || a == "--error-fields" || a == "--shot";
        if (ours && i + 1 >= argc) {
            std::fprintf(stderr, "faults_discerror: %s needs a value\n%s", a.c_str(), Usage());
            return 1;
        }
        if (a == "--trace-flow") {
            traceFlow = argv[++i];
        } else if (a == "--shot") {
            s_shot = argv[++i];
        } else if (a == "--error-at" || a == "--error-fields") {
            u32* to = a == "--error-at" ? &errorAt : &s_clearAfter;
            if (!Number(argv[++i], to)) {
                std::fprintf(stderr, "faults_discerror: %s wants a number, not \"%s\"\n", a.c_str(), argv[i]);
                return 1;
            }
        } else if (a == "--drive") {
            frontend::DriveEnable();
        } else {
            if (a == "--disc") disc = true;
            args.push_back(argv[i]);
        }
    }
    if (errorAt == 0 || s_clearAfter == 0) {
        std::fprintf(stderr, "faults_discerror: --error-at and --error-fields are needed\n%s", Usage());
        return 1;
    }
    const bool kept = frontend::KeepsPictures(args);
    frontend::FinishArgs(&args, disc);
    if (!traceFlow.empty() && !(s_trace = frontend::OpenOutput("faults_discerror", traceFlow))) return 1;
    GSFlowSetTrace(OnFlow);
    WPADHostSetLineFilter(frontend::DriveApply);
    const auto watch = [kept](bool on) {
        if (!kept) GXHostSetDrawPixels(on);
    };
    watch(false);
    int status = 0;
    if (!TorvikMain::Startup(int(args.size()) - 1, args.data())) {
        status = 1;
    } else {
        u32 frames = 0, before = 0, after = 0;
        bool injected = false, cleared = false;
        const u32 limit = OSHostGetArgs().frames;
        while (!TorvikMain::s_bExitGame) {
            if (limit != 0 && frames == limit) OSHostPressReset();
            if (!injected && frames >= errorAt &&
                flowManager.GetActiveStage(FLOW_GROUP_RACE) == FLOW_STAGE_RACE_RACE) {
                injected = true;
                before = TIMEGetTime();
                if (s_trace) std::fprintf(s_trace, "disc error injected\n");
                s_chained = VISetPreRetraceCallback(OnField);
                s_inError = true;
                watch(true);
                DVDHostSetDriveStatus(DVD_STATE_RETRY);
            }
            TorvikMain::Frame();
            frontend::DriveFrame();
            if (injected && !cleared && !s_inError) {
                cleared = true;
                watch(false);
                VISetPreRetraceCallback(s_chained);
                after = TIMEGetTime();
                if (s_trace) std::fprintf(s_trace, "disc error cleared\n");
            }
            if (const FlowModuleC* refused = flowManager.GetRefusedModule()) {
                std::fprintf(stderr, "faults_discerror: module \"%s\" refused to start\n",
                             refused->GSGetModuleName());
                status = 1;
                break;
            }
            frames++;
        }
        if (!injected) {
            std::fprintf(stderr, "faults_discerror: the race never ran at or after frame %u\n", errorAt);
            status = 1;
        }
        if (s_shotTaken && !s_shotOk) {
            std::fprintf(stderr, "faults_discerror: cannot write %s\n", s_shot.c_str());
            status = 1;
        }
        std::printf("error-screen-fields %u\n", s_screenFields);
        std::printf("game-time before %u after %u end %u\n", before, after, TIMEGetTime());
        std::printf("frames %u\n", frames);
        std::printf("interface-stage %d\n", flowManager.GetActiveStage(FLOW_GROUP_INTERFACE));
        std::printf("race-stage %d\n", flowManager.GetActiveStage(FLOW_GROUP_RACE));
        TorvikMain::Shutdown();
    }
    WPADHostSetLineFilter(nullptr);
    GSFlowSetTrace(nullptr);
    if (s_trace) std::fclose(s_trace);
    return status;
}
