// torvik: the program's entry. Until the game's own start-up sequence exists it
// brings up the engine services that do, in the start-up order, runs the flow
// manager once per video field, then takes the reset path and shuts down.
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
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "QZLLInput.h"
#include "ai.h"
#include "dvd.h"
#include "nand.h"
#include "os.h"
#include "pelm.h"
#include "snd.h"
#include "vi.h"
#include "wpad.h"

#include <string>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

struct Options {
    u32 frames = 300;
    const char* disc = nullptr;  // kept for the file system
    const char* save = nullptr;  // the flash storage's folder
    const char* input = nullptr; // controller script played headless
    const char* framesOut = nullptr;
    u32 every = 1;
    const char* audioOut = nullptr;
};

void PrintUsage(const char* program) {
    std::fprintf(
        stderr,
        "usage: %s [--frames N] [--disc DIR] [--save DIR] [--input FILE] [--frames-out DIR [--every N]] "
        "[--audio-out FILE.wav]\n",
        program);
}

bool ParseCount(const char* text, u32* out) {
    if (!text || *text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
        return false;
    }
    *out = u32(value);
    return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    // Every option takes a value: step over option and value together.
    for (int i = 1; i < argc; i += 2) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--frames") == 0) {
            if (!ParseCount(value, &options->frames)) {
                return false;
            }
        } else if (std::strcmp(arg, "--disc") == 0 && value) {
            options->disc = value;
        } else if (std::strcmp(arg, "--save") == 0 && value) {
            options->save = value;
        } else if (std::strcmp(arg, "--input") == 0 && value) {
            options->input = value;
        } else if (std::strcmp(arg, "--frames-out") == 0 && value) {
            options->framesOut = value;
        } else if (std::strcmp(arg, "--every") == 0) {
            if (!ParseCount(value, &options->every) || options->every == 0) {
                return false;
            }
        } else if (std::strcmp(arg, "--audio-out") == 0 && value) {
            options->audioOut = value;
        } else {
            return false;
        }
    }
    return true;
}

// Heaps. MEM1 is the static general allocator, which takes core from the
// system as it needs it; MEM2 a second one over a fixed 52 MB block of the MEM2
// arena. Each sits behind a GenSOAAlloc with a small-block allocator in front.
// They live until the console resets, so they are never destroyed.
struct Heaps {
    Zo::Allocator::GeneralAllocator mem1General;
    Zo::KQ::GenSOAAlloc loMem;
    Zo::KQ::GenSOAAlloc hiMem;
    Zo::Allocator::GeneralAllocator mem2General;
};
alignas(Heaps) unsigned char s_HeapStorage[sizeof(Heaps)];
Heaps& s_Heaps = *new (s_HeapStorage) Heaps();

constexpr u32 kMem2HeapSize = 0x3400000;
const u16 kHiPoolSizes[] = {8, 16, 32, 48, 64, 136, 160, 256, 0};
const u16 kLoPoolSizes[] = {8, 16, 32, 64, 128, 256, 0};

void* SmallBlockCoreAlloc(Zo::Allocator::SmallBlockAllocator*, u32 size, u32 alignment, u32 alignmentOffset,
                          void* context) {
    return static_cast<Zo::Allocator::GeneralAllocator*>(context)->MallocAligned(size, alignment,
                                                                                 alignmentOffset, 1);
}

void SmallBlockCoreFree(Zo::Allocator::SmallBlockAllocator*, void* p, void* context) {
    static_cast<Zo::Allocator::GeneralAllocator*>(context)->Free(p);
}

Zo::Allocator::SmallBlockAllocator* NewSmallBlockAllocator(Zo::KQ::GenSOAAlloc* heap,
                                                           Zo::Allocator::GeneralAllocator* general,
                                                           u16 initialCoreBlocks, const u16* poolSizes) {
    Zo::Allocator::SmallBlockAllocator::Parameters parameters(
        u16(Zo::Allocator::SmallBlockAllocator::CoreBlockOverhead() + 1024), initialCoreBlocks, 6, 8, 64);
    parameters.mnCustomPoolSize = poolSizes;
    void* memory = heap->Alloc(sizeof(Zo::Allocator::SmallBlockAllocator), "SmallBlockAllocator", 1);
    if (!memory) {
        return nullptr;
    }
    auto* sba = new (memory) Zo::Allocator::SmallBlockAllocator(parameters, SmallBlockCoreAlloc,
                                                                SmallBlockCoreFree, general, general);
    sba->SetOption(Zo::Allocator::SmallBlockAllocator::kOptionMaxWastePerChunk, 16);
    return sba;
}

bool InitMemHeaps() {
    void* arenaLo = OSGetMEM2ArenaLo();
    OSReport("Allocating %f MB starting at address %p\n", 52.0,
             reinterpret_cast<void*>((uptr(arenaLo) + 31) & ~uptr(31)));
    void* core = OSAllocFromMEM2ArenaLo(kMem2HeapSize, 32);
    if (!core) {
        return false;
    }
    s_Heaps.mem2General.SetName("MEM2 Allocator");
    s_Heaps.mem2General.SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 0);
    // The core belongs to the MEM2 arena: never handed back to the C library.
    if (!s_Heaps.mem2General.Init(core, kMem2HeapSize, false, false, nullptr)) {
        return false;
    }
    s_Heaps.hiMem.SetGeneralAllocator(&s_Heaps.mem2General, false, nullptr, nullptr);
    OSSetMEM2ArenaLo(OSGetMEM2ArenaHi());

    Zo::Allocator::GeneralAllocator* mem1 = Zo::Allocator::gpZoGeneralAllocator;
    mem1->SetName("MEM1 Allocator");
    mem1->SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 1);
    s_Heaps.loMem.SetGeneralAllocator(mem1, false, nullptr, nullptr);

    s_Heaps.hiMem.SetSmallBlockAllocator(
        NewSmallBlockAllocator(&s_Heaps.hiMem, &s_Heaps.mem2General, 500, kHiPoolSizes));
    s_Heaps.loMem.SetSmallBlockAllocator(NewSmallBlockAllocator(&s_Heaps.loMem, mem1, 50, kLoPoolSizes));

    auto type = Zo::KQ::AllocManagerC::GetTypeIDFromString(Zo::KQ::AllocManagerC::GenSOAAllocString);
    Zo::KQ::AllocManagerC::GetInstance()->Init(&s_Heaps.loMem, type, &s_Heaps.hiMem, type);
    return true;
}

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

bool StartAudio(const char* path) {
    std::string why;
    if (!AIHostWavOpen(path, &why)) {
        std::fprintf(stderr, "audio output: %s\n", why.c_str());
        return false;
    }
    s_SoundHeap = s_Heaps.hiMem.Alloc(kSoundHeapSize, "SndHeap", 1);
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

bool StopAudio() {
    Snd::System::Restore();
    s_Heaps.hiMem.Free(s_SoundHeap);
    s_SoundHeap = nullptr;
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

namespace Zo {
namespace Allocator {
GeneralAllocator* gpZoGeneralAllocator = &s_Heaps.mem1General;
} // namespace Allocator
} // namespace Zo

// Why the disc layer refused a folder.
static std::string DiscRefusal(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    return "the file system's root cannot stand for the disc";
}

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        PrintUsage(argv[0]);
        return 1;
    }

    // A bad script stops the run before it starts.
    if (options.input) {
        std::string error;
        if (!WPADHostLoadScript(options.input, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
    }

    SysSetResetCallback(ExitTorvikCallback);
    OSInit();
    DVDInit();
    if (options.disc && !DVDHostSetRoot(options.disc)) {
        std::fprintf(stderr, "%s: disc folder %s refused: %s\n", argv[0], options.disc,
                     DiscRefusal(options.disc).c_str());
        return 1;
    }
    if (options.save && !NANDHostSetRoot(options.save)) {
        std::fprintf(stderr, "%s: save folder %s cannot be used\n", argv[0], options.save);
        return 1;
    }
    VIInit();
    if (options.framesOut && !VIHostSetFramesOut(options.framesOut, options.every)) {
        std::fprintf(stderr, "%s: frames folder %s is not a writable folder\n", argv[0], options.framesOut);
        return 1;
    }
    Step("platform: initialised");

    MemInit(nullptr);
    if (!InitMemHeaps()) {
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
    if (options.input) {
        // The peripheral module's first step: the controller layer over the
        // high heap.
        QZLLInit(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(Zo::KQ::AllocManagerC::kHi));
        Step("input: controller layer initialised");
    }
    if (options.audioOut) {
        if (!StartAudio(options.audioOut)) {
            return 1;
        }
        Step("audio: engine started, writing the output");
    }

    u32 fields = 0;
    bool refusedStart = false;
    while (!s_bExitGame) {
        if (fields == options.frames) {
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
        if (options.input) {
            QZLLInputPollControllers();
            ReportControllers(fields);
        }
        if (fields % 60 == 0 || fields == options.frames) {
            OSReport("frame %u: system time %u\n", fields, SysGetSystemTime());
        }
    }
    Step("reset: exit requested");
    bool audioOk = !options.audioOut || StopAudio();

    for (s32 id = s_FlowManager.GetNumGroups() - 1; id >= 0; id--) {
        if (s_FlowManager.IsGroupStarted(id)) {
            s_FlowManager.StopGroup(id);
        }
    }
    if (options.input) {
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
    DSShutdown();
    Step("containers: shut down");
    SysDoReset();
    Step(OSHostGetExit() == OS_EXIT_RESTART ? "reset: console restart requested" : "reset: nothing pending");
    return audioOk && !refusedStart ? 0 : 1;
}
