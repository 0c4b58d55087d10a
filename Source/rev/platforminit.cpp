// The console's start-up steps and the heaps (see platforminit.h).
#include "platforminit.h"

#include <new>

#include "AllocManager/AllocManager.h"
#include "FileIO.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "dvd.h"
#include "os.h"
#include "torvikmain.h"
#include "vi.h"

namespace Zo::Allocator {
GeneralAllocator* gpZoGeneralAllocator = nullptr;
} // namespace Zo::Allocator

using Zo::Allocator::GeneralAllocator;
using Zo::Allocator::SmallBlockAllocator;
using Zo::KQ::GenSOAAlloc;

namespace {

// The heaps live until the console resets: built in storage, never destroyed.
alignas(GeneralAllocator) unsigned char s_mem1Storage[sizeof(GeneralAllocator)];
struct Heaps {
    GenSOAAlloc loMem;
    GenSOAAlloc hiMem;
    GeneralAllocator heap;
};
alignas(Heaps) unsigned char s_heapStorage[sizeof(Heaps)];
Heaps& s_heaps = *new (s_heapStorage) Heaps();

const u16 kHiPoolSizes[] = {8, 16, 32, 48, 64, 136, 160, 256, 0};
const u16 kLoPoolSizes[] = {8, 16, 32, 64, 128, 256, 0};

void* AllocFunction(SmallBlockAllocator*, u32 size, u32 alignment, u32 alignmentOffset, void* context) {
    return static_cast<GeneralAllocator*>(context)->MallocAligned(size, alignment, alignmentOffset, 1);
}

void FreeFunction(SmallBlockAllocator*, void* p, void* context) {
    static_cast<GeneralAllocator*>(context)->Free(p);
}

SmallBlockAllocator* NewSmallBlockAllocator(GenSOAAlloc* heap, GeneralAllocator* general,
                                            u16 initialCoreBlocks, const u16* poolSizes) {
    SmallBlockAllocator::Parameters parameters(u16(SmallBlockAllocator::CoreBlockOverhead() + 1024),
                                               initialCoreBlocks, 6, 8, 64);
    parameters.mnCustomPoolSize = poolSizes;
    void* memory = heap->Alloc(sizeof(SmallBlockAllocator), "SmallBlockAllocator", 1);
    if (!memory) return nullptr;
    auto* sba = new (memory) SmallBlockAllocator(parameters, AllocFunction, FreeFunction, general, general);
    sba->SetOption(SmallBlockAllocator::kOptionMaxWastePerChunk, 16);
    return sba;
}

// The arena's low end before the first start-up took the heap's core.
void* s_arenaStart = nullptr;

} // namespace

GenSOAAlloc& _heapLoMem = s_heaps.loMem;
GenSOAAlloc& _heapHiMem = s_heaps.hiMem;
GeneralAllocator& _heap = s_heaps.heap;

GeneralAllocator* PlatformMem1Allocator(void) {
    // Whatever the order of static construction, the first request builds
    // it. Building it may itself allocate (its lock): that request is served
    // by the allocator as far as construction has gone, which it allows.
    static bool s_building = false;
    auto* mem1 = reinterpret_cast<GeneralAllocator*>(s_mem1Storage);
    if (!Zo::Allocator::gpZoGeneralAllocator && !s_building) {
        s_building = true;
        new (mem1) GeneralAllocator();
        mem1->SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 1);
        Zo::Allocator::gpZoGeneralAllocator = mem1;
    }
    return mem1;
}

void PlatformInitPreLLAPI(void) {
    OSInit();
    // The quantisation registers have no equivalent on the host.
    DVDInit();
    VIInit();
}

// On the console a start-up always follows a power-on. The host process may
// start the game again after its shut-down (tests, the session fuzzer): the
// last run's heaps are then dropped as a power cycle drops them, the
// small-block allocators handing back their cores and locks, and the arena
// is whole again.
static void PlatformForgetHeaps(void) {
    GenSOAAlloc* heaps[] = {&_heapHiMem, &_heapLoMem};
    GeneralAllocator* generals[] = {&_heap, PlatformMem1Allocator()};
    for (int i = 0; i < 2; i++) {
        SmallBlockAllocator* sba = heaps[i]->GetSmallBlockAllocator();
        if (!sba) continue;
        heaps[i]->SetSmallBlockAllocator(nullptr);
        sba->~SmallBlockAllocator();
        generals[i]->Free(sba);
    }
    _heap.Shutdown();
    OSSetMEM2ArenaLo(s_arenaStart);
}

bool PlatformInitMemHeaps(void) {
    if (s_arenaStart) PlatformForgetHeaps();
    void* arenaLo = OSGetMEM2ArenaLo();
    s_arenaStart = arenaLo;
    OSReport("Allocating %f MB starting at address %p\n", 52.0,
             reinterpret_cast<void*>((uptr(arenaLo) + 31) & ~uptr(31)));
    void* core = OSAllocFromMEM2ArenaLo(PLATFORM_MEM2_HEAP_SIZE, 32);
    if (!core) {
        OSReport("the MEM2 arena cannot give the heap's %u bytes\n", u32(PLATFORM_MEM2_HEAP_SIZE));
        return false;
    }
    _heap.SetName("MEM2 Allocator");
    _heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    // The core belongs to the MEM2 arena: never handed back to the C library.
    if (!_heap.Init(core, PLATFORM_MEM2_HEAP_SIZE, false, false, nullptr)) {
        OSReport("the MEM2 heap does not start\n");
        return false;
    }
    _heapHiMem.SetGeneralAllocator(&_heap, false, nullptr, nullptr);
    OSSetMEM2ArenaLo(OSGetMEM2ArenaHi());

    GeneralAllocator* mem1 = PlatformMem1Allocator();
    mem1->SetName("MEM1 Allocator");
    mem1->SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 1);
    _heapLoMem.SetGeneralAllocator(mem1, false, nullptr, nullptr);

    _heapHiMem.SetSmallBlockAllocator(NewSmallBlockAllocator(&_heapHiMem, &_heap, 500, kHiPoolSizes));
    _heapLoMem.SetSmallBlockAllocator(NewSmallBlockAllocator(&_heapLoMem, mem1, 50, kLoPoolSizes));

    const auto type = Zo::KQ::AllocManagerC::GetTypeIDFromString(Zo::KQ::AllocManagerC::GenSOAAllocString);
    Zo::KQ::AllocManagerC::GetInstance()->Init(&_heapLoMem, type, &_heapHiMem, type);
    return true;
}

void PlatformInitPostLLAPI(void) {
    FileAsyncSetErrorGameName(TORVIK_GAME_TITLE);
}

void PlatformShutdown(void) {}

void PlatformGoToMemoryManager(void) {
    OSResetSystem(1, 0, 1);
}
