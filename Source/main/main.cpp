// torvik: the program's entry. The game's flow (TorvikMain::Run) cannot link
// until the subsystems its race group calls are built, so this interim
// driver takes the start-up's platform and heap steps in their order, brings
// up the engine services that link, runs a flow manager once per video field,
// then takes the reset path and shuts down.
#include "DS.h"
#include "FileIO.h"
#include "FlowMan.h"
#include "Font.h"
#include "GLib.h"
#include "Mem.h"
#include "System.h"
#include "Sort.h"
#include "Trash.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbconst.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "AllocManager/AllocManager.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "platforminit.h"
#include "qk/core/debug/debug.h"
#include "resourceman/resourceman.h"
#include "QZLLInput.h"
#include "ai.h"
#include "hostwindow.h"
#include "os.h"
#include "pelm.h"
#include "snd.h"
#include "vi.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// No game flow groups exist yet: the manager runs over none.
class TorvikFlowManagerC : public FlowManagerC {
  public:
    s32 GSGetNumGroups() override { return 0; }
    FlowGroupC* GSCreateGroup(s32) override { return nullptr; }
    void GSDestroyGroup(s32, FlowGroupC* group) override { delete group; }
};

// Audio, until the sound module exists: the engine started as that module
// will start it, on a heap from the high heap, heard through the WAV file.
constexpr u32 kSoundHeapSize = 0x80000;
void* s_SoundHeap = nullptr;

bool StartAudio(const std::string& path) {
    std::string why;
    if (!path.empty() && !AIHostWavOpen(path.c_str(), &why)) {
        std::fprintf(stderr, "audio output: %s\n", why.c_str());
        return false;
    }
    s_SoundHeap = _heapHiMem.Alloc(kSoundHeapSize, "SndHeap", 1);
    if (!s_SoundHeap) {
        std::fprintf(stderr, "audio output: no room for the sound heap\n");
        return false;
    }
    Snd::Memory::SetHeap(Snd::DEVICE_MAIN, s_SoundHeap, kSoundHeapSize);
    Snd::GlobalFxProcessor::SetMaxBuses(4);
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    Snd::System::SetOutputMode(Snd::OUTPUT_STEREO);
    Snd::System::Init(0);
    if (!Snd::System::IsInited()) {
        std::fprintf(stderr, "audio output: the sound engine did not start\n");
        return false;
    }
    return true;
}

bool StopAudio(bool wav) {
    Snd::System::Restore();
    _heapHiMem.Free(s_SoundHeap);
    s_SoundHeap = nullptr;
    if (!wav) return true;
    u64 frames = AIHostWavFrames();
    std::string why;
    if (!AIHostWavClose(&why)) {
        std::fprintf(stderr, "audio output: %s\n", why.c_str());
        return false;
    }
    OSReport("audio: %llu stereo frames written\n", (unsigned long long)frames);
    return true;
}

TorvikFlowManagerC s_FlowManager;
bool s_bExitGame = false;

void ExitTorvikCallback() {
    s_bExitGame = true;
}

// The physics middleware's diagnostics are discarded.
void DebugMessage(const char*, const char*, s32, const char*, va_list) {}
void DebugChannel(u32, const char*, s32, const char*, va_list) {}
bool DebugPrintAssert(const char*, const char*, const char*, s32, const char*, va_list, u32) {
    return true;
}

void Step(const char* text) {
    OSReport("%s\n", text);
}

// The file module over the disc: the disc behind virtual device 0, which the
// default device 44 means.
bool InitFiles() {
    static char prefix[] = "";
    static FilevDevice_t disc = {{FILE_DEVICE_CD}, {prefix}, 1};
    static FilevDeviceList_t list = {{&disc}, 1};
    FileSetDeviceList(&list);
    FileSetDefaultDevice(0);
    FileInitParmT parms = {};
    parms.uMaxFiles = 50;
    parms.uMaxOpenFiles = 50;
    return FileInit(&parms) == 0;
}

// The game database as the database module brings it up, then the constants
// buffer. Until the flow modules exist the program does this itself.
MemHeapDef_t s_DBHeap = {"DB", 0x80000000, 0x0111F000, 0xE1000, 8, 10};

bool InitDatabase() {
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0xE1000;
    VDbExtInit(&s_DBHeap);
    VDbExtMemSetOverrideHeapID(1);
    if (VDbInit(&parms) != VDB_ERROR_NONE || VDbSQLInit(5, 1270, 400, 30, 150) != VDB_ERROR_NONE ||
        VDbCreate(DB_GAME, 921600) != VDB_ERROR_NONE) {
        std::fprintf(stderr, "torvik: the database engine does not start\n");
        return false;
    }
    VDbExtMemSetOverrideHeapID(0);
    const VDbErrorE err = DbUtilLoadPrimaryDB();
    if (err != VDB_ERROR_NONE) {
        if (err == VDB_ERROR_IO_FAILED) {
            std::fprintf(stderr, "torvik: the game database \"%s\" is not on the disc\n", DB_PRIMARY_FILE);
        } else {
            std::fprintf(stderr, "torvik: the game database \"%s\" is damaged (database error 0x%02X)\n",
                         DB_PRIMARY_FILE, u32(err));
        }
        return false;
    }
    VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
    u32 tables = 0;
    VDbTblEnum(DB_GAME, nullptr, &tables);
    OSReport("database: \"%s\" loaded, %u tables\n", DB_PRIMARY_FILE, tables);
    DBCInit();
    OSReport("database: constants buffer of %u values\n", DBCGetValueCount());
    DbUserFileInit();
    OSReport("database: profile image of %u bytes\n", DbUserFileGetSize());
    return true;
}

void ShutdownDatabase() {
    DBCShutdown();
    VDbDestroy(DB_GAME);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
}

// Controllers as the input manager will see them: connection and type of
// ids 0-7, reported when they change.
const char* TypeName(QZLLControllerTypeE type) {
    switch (type) {
    case CT_WII_REMOTE_ONLY:
        return "remote";
    case CT_WII_REMOTE_AND_NUNCHUK:
        return "remote with nunchuk";
    case CT_WII_CLASSIC:
        return "remote with classic controller";
    case CT_GAMECUBE:
        return "pad";
    default:
        return "none";
    }
}

struct ControllerSeen {
    u8 connected = 0;
    QZLLControllerTypeE type = CT_INVALID;
};
ControllerSeen s_Seen[8];

void ReportControllers(u32 field) {
    for (s8 id = 0; id < 8; id++) {
        ControllerSeen now = {QZLLInputIsControllerConnected(id), QZLLInputGetControllerType(id)};
        if (now.connected == s_Seen[id].connected && now.type == s_Seen[id].type) {
            continue;
        }
        s_Seen[id] = now;
        OSReport("input: field %u: controller %d %s, type %s\n", field, id,
                 now.connected ? "connected" : "not connected", TypeName(now.type));
    }
}

} // namespace

int main(int argc, char** argv) {
    // The host's options first: a bad script or folder stops the run here.
    std::string why;
    if (!OSHostParseArgs(argc, argv, &why)) {
        OSHostReportArgsError(argv[0], why);
        return 1;
    }
    const OSHostArgs_t& options = OSHostGetArgs();
    // The window, real time and the sound card are chosen before start-up;
    // headless runs never start SDL.
    if (options.window) {
        HostWindowOptions window;
        window.liveInput = options.input.empty();
        window.record = options.inputRecord;
        if (!HostWindowOpen(window, &why)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
            return 1;
        }
        VIHostSetRealTime(true);
        HostWindowStartAudio();
        Step("window: open, paced at 60 Hz");
    }
    const bool controllers = !options.input.empty() || options.window;
    const bool audio = !options.audioOut.empty() || options.window;

    qk::core::debug::SetDebugMessageFunction(DebugMessage);
    qk::core::debug::SetDebugMessageChannelFunction(DebugChannel);
    qk::core::debug::SetDebugPrintAssertFunction(DebugPrintAssert);
    SysSetResetCallback(ExitTorvikCallback);
    PlatformInitPreLLAPI();
    Step("platform: initialised");

    MemInit(nullptr);
    if (!PlatformInitMemHeaps()) {
        std::fprintf(stderr, "%s: cannot build the heaps\n", argv[0]);
        return 1;
    }
    Step("memory: MEM1 and MEM2 heaps installed");
    DSInit();
    Step("containers: initialised");
    SysInitParms_t sysInit = {1, 0, 1, 0, {0}};
    SysInit(&sysInit);
    Step("system: initialised");
    TrashInit(512, 256);
    Step("deferred frees: 512 container nodes, 256 memory blocks");
    PlatformInitPostLLAPI();
    ResManClear();
    if (!InitFiles()) {
        std::fprintf(stderr, "%s: the file module does not start\n", argv[0]);
        return 1;
    }
    SortInit();
    if (!InitDatabase()) {
        return 1;
    }
    // Until the font flow module does it: the font module as the game starts it.
    FontInitParms_t fontParms{10, 1, 1, 640, 480};
    if (FontInit(&fontParms) != 0) {
        std::fprintf(stderr, "%s: the font module does not start\n", argv[0]);
        return 1;
    }
    Step("fonts: 10 fonts, heap 1, 640 x 480");
    LLErrorMessageInit();
    Step("error screen: system font registered as font 0");
    s_FlowManager.Init();
    s_FlowManager.SetVerboseFlags(0);
    OSReport("flow manager: initialised, %d groups\n", s_FlowManager.GetNumGroups());
    SysEnableReset(true);
    Step("reset: enabled");
    if (controllers) {
        // The peripheral module's first step: the controller layer over the
        // high heap.
        QZLLInit(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(Zo::KQ::AllocManagerC::kHi));
        Step("input: controller layer initialised");
    }
    if (audio) {
        if (!StartAudio(options.audioOut)) {
            return 1;
        }
        Step(options.audioOut.empty() ? "audio: engine started"
                                      : "audio: engine started, writing the output");
    }

    u32 fields = 0;
    bool refusedStart = false;
    while (!s_bExitGame) {
        if (options.frames != 0 && fields == options.frames) {
            OSReport("reset: pressed after %u fields\n", fields);
            OSHostPressReset();
        }
        s_FlowManager.Process();
        // A stage whose module refused to start has stopped its group: the
        // game cannot go on without that service.
        if (const FlowModuleC* refused = s_FlowManager.GetRefusedModule()) {
            std::fprintf(stderr, "%s: module \"%s\" refused to start\n", argv[0], refused->GSGetModuleName());
            refusedStart = true;
            break;
        }
        SysCheckReset();
        if (s_bExitGame) {
            break;
        }
        VIWaitForRetrace();
        fields++;
        if (controllers) {
            QZLLInputPollControllers();
            ReportControllers(fields);
        }
        if (fields % 60 == 0 || fields == options.frames) {
            OSReport("frame %u: system time %u\n", fields, SysGetSystemTime());
        }
    }
    Step("reset: exit requested");
    bool audioOk = !audio || StopAudio(!options.audioOut.empty());
    // The card closes after the sound engine's shut-down.
    if (options.window) HostWindowStopAudio();

    for (s32 id = s_FlowManager.GetNumGroups() - 1; id >= 0; id--) {
        if (s_FlowManager.IsGroupStarted(id)) {
            s_FlowManager.StopGroup(id);
        }
    }
    if (controllers) {
        QZLLShutdown();
        Step("input: controller layer shut down");
    }
    s_FlowManager.Shutdown();
    Step("flow manager: shut down");
    FontShutdown();
    Step("fonts: shut down");
    ShutdownDatabase();
    Step("database: shut down");
    TrashShutdown();
    Step("deferred frees: shut down");
    SysShutdown();
    Step("system: shut down");
    PlatformShutdown();
    DSShutdown();
    Step("containers: shut down");
    SysDoReset();
    const OSHostExitE exitKind = OSHostGetExit();
    Step(exitKind == OS_EXIT_RESTART    ? "reset: console restart requested"
         : exitKind == OS_EXIT_SHUTDOWN ? "power: console turned off"
                                        : "reset: nothing pending");
    bool windowOk = true;
    if (options.window) {
        windowOk = HostWindowClose(&why);
        if (!windowOk) std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
    }
    return audioOk && !refusedStart && windowOk ? 0 : 1;
}
