// torvik: the program's entry. Until the game's own start-up sequence exists it
// brings up the engine services that do, in the start-up order, runs the flow
// manager once per video field, then takes the reset path and shuts down.
#include "DS.h"
#include "FlowMan.h"
#include "Mem.h"
#include "System.h"
#include "Trash.h"
#include "AllocManager/AllocManager.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "dvd.h"
#include "os.h"
#include "vi.h"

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
    const char* disc = nullptr; // kept for the file system
    const char* save = nullptr; // kept for the save layer
};

void PrintUsage(const char* program) {
    std::fprintf(stderr, "usage: %s [--frames N] [--disc DIR] [--save DIR]\n", program);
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

TorvikFlowManagerC s_FlowManager;
bool s_bExitGame = false;

void ExitTorvikCallback() {
    s_bExitGame = true;
}

void Step(const char* text) {
    OSReport("%s\n", text);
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
        return 2;
    }

    SysSetResetCallback(ExitTorvikCallback);
    OSInit();
    DVDInit();
    if (options.disc && !DVDHostSetRoot(options.disc)) {
        std::fprintf(stderr, "%s: disc folder %s refused: %s\n", argv[0], options.disc,
                     DiscRefusal(options.disc).c_str());
        return 2;
    }
    VIInit();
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
    s_FlowManager.Init();
    s_FlowManager.SetVerboseFlags(0);
    OSReport("flow manager: initialised, %d groups\n", s_FlowManager.GetNumGroups());
    SysEnableReset(true);
    Step("reset: enabled");

    u32 fields = 0;
    while (!s_bExitGame) {
        if (fields == options.frames) {
            OSReport("reset: pressed after %u fields\n", fields);
            OSHostPressReset();
        }
        s_FlowManager.Process();
        SysCheckReset();
        if (s_bExitGame) {
            break;
        }
        VIWaitForRetrace();
        fields++;
        if (fields % 60 == 0 || fields == options.frames) {
            OSReport("frame %u: system time %u\n", fields, SysGetSystemTime());
        }
    }
    Step("reset: exit requested");

    for (s32 id = s_FlowManager.GetNumGroups() - 1; id >= 0; id--) {
        if (s_FlowManager.IsGroupStarted(id)) {
            s_FlowManager.StopGroup(id);
        }
    }
    s_FlowManager.Shutdown();
    Step("flow manager: shut down");
    TrashShutdown();
    Step("deferred frees: shut down");
    SysShutdown();
    Step("system: shut down");
    DSShutdown();
    Step("containers: shut down");
    SysDoReset();
    Step(OSHostGetExit() == OS_EXIT_RESTART ? "reset: console restart requested" : "reset: nothing pending");
    return 0;
}
