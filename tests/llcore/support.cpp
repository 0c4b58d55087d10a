/*
 * Backs the allocator interface with malloc and brings the system module up and down around each
 * test. The map ties every block handed out to the pointer malloc gave, which Free needs because
 * alignment shifts the block. SetUp registers the heaps before starting containers and system
 * module; TearDown stops those two in reverse. The heaps are shared between tests, and
 * InstallTestHeaps clears only their fail flags, not the recorded calls.
 */
#include "support.h"

#include "DS.h"
#include "hostlog.h"

#include <cstdlib>

RecordingHeap::~RecordingHeap() {
    for (auto& block : m_Blocks)
        std::free(block.second);
}

void* RecordingHeap::Alloc(u32 size, const char* name, u32 flags) {
    return Alloc(size, name, flags, 0, 0);
}

void* RecordingHeap::Alloc(u32 size, const char*, u32 flags, u32 align, u32 alignOffset) {
    // Recorded before the fail check, so refused requests show up too.
    calls.push_back({size, flags, align, alignOffset});
    if (fail) return nullptr;
    uptr a = align ? align : 16;
    // Rounding moves the block up by less than a. With raw 0x1010, align 32 and offset 4, the
    // block is 0x101C, so block + 4 is 0x1020.
    u8* raw = static_cast<u8*>(std::malloc(size + a + alignOffset + 16));
    // The block plus alignOffset lands on a multiple of the alignment.
    uptr block = ((uptr(raw) + alignOffset + a - 1) / a * a) - alignOffset;
    if (block < uptr(raw)) block += a;
    m_Blocks[reinterpret_cast<void*>(block)] = raw;
    return reinterpret_cast<void*>(block);
}

void RecordingHeap::Free(void* block, u32) {
    auto it = m_Blocks.find(block);
    if (it == m_Blocks.end()) return;
    std::free(it->second);
    m_Blocks.erase(it);
}

RecordingHeap& TestLoHeap() {
    static RecordingHeap* heap = new RecordingHeap(); // outlives every test
    return *heap;
}

RecordingHeap& TestHiHeap() {
    static RecordingHeap* heap = new RecordingHeap();
    return *heap;
}

void InstallTestHeaps() {
    using Zo::KQ::AllocManagerC;
    AllocManagerC::GetInstance()->Init(&TestLoHeap(), AllocManagerC::kCoreAllocatorGeneral, &TestHiHeap(),
                                       AllocManagerC::kCoreAllocatorGeneral);
    TestLoHeap().fail = TestHiHeap().fail = false;
}

void SystemTest::SetUp() {
    InstallTestHeaps();
    DSInit();
    SysInitParms_t parms = {1, 0, 1, 0, {0}};
    ASSERT_EQ(SysInit(&parms), 0u);
    PlatformHostClearCallLog();
    OSHostClearExit();
}

void SystemTest::TearDown() {
    SysShutdown();
    DSShutdown();
    // Spend any pending button press so the next test starts clean.
    SysEnableReset(true);
    SysDoReset();
    SysSetResetCallback(SysDoReset);
    // Cleared after SysDoReset, which may itself record an exit and log calls.
    OSHostClearExit();
    PlatformHostClearCallLog();
    TestSetVideoModePAL(false);
}
