// The event system's loaders over blocks of any shape. FUZZ_SNDEVENT_BANK:
// a module bank is loaded into a running engine with the fixtures' system
// subscribed, over two stream slots; what loads gets instances of every
// class fed member data and function calls over ticks and stream-task runs,
// then is removed. FUZZ_SNDEVENT_SYSTEM: a system
// block is subscribed, bound into and unsubscribed. FUZZ_SNDEVENT_COMPAT: a
// compatibility block is added over the fixtures' system, its classes
// instantiated, fed and released, and the block removed.
#include "coreallocator/icoreallocator.h"
#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "Sound.h"
#include "System.h"
#include "os.h"
#include "pelm.h"
#include "snd.h"
#include "sndeventlib.h"
#include "sndi.h"
#include "sndstrm.h"
#include "syorp.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// No stream file is registered: stream players queue nothing.
StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}

namespace {

class HeapAllocator : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char*, u32) override { return std::malloc(size ? size : 1); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        return std::aligned_alloc(align < 16 ? 16 : align, (size + 15 + align) & ~size_t(15));
    }
    void Free(void* p, u32) override { std::free(p); }
};

HeapAllocator s_Alloc;
std::vector<u8> s_Heap(1u << 20);
std::vector<u8> s_System;
const char* const kClasses[] = {"M", "Other", "Engine", "Skid", "Crash", "Music"};
const s16 kCrcs[] = {1, 2, 10, 11, 12, 13};

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
#ifdef FUZZ_SNDEVENT_BANK
    // The engine's system module: the stream slots' chunk streams take its locks.
    using Zo::KQ::AllocManagerC;
    AllocManagerC::GetInstance()->Init(&s_Alloc, AllocManagerC::kCoreAllocatorGeneral, &s_Alloc,
                                       AllocManagerC::kCoreAllocatorGeneral);
    OSInit();
    DSInit();
    SysInitParms_t sys = {1, 0, 1, 0, {0}};
    SysInit(&sys);
    StreamInit();
#endif
    Pelm::System::SetAllocator(&s_Alloc);
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    Snd::System::SetOutputMode(Snd::OUTPUT_STEREO);
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    SNDPLATFORM_ModeSetUp(&o, Snd::OUTPUT_STEREO);
    SNDSYS_setopts(&o);
    if (SNDSYSI_init(s_Heap.data(), u32(s_Heap.size()), 0) != 0) std::abort();
    std::ifstream f(std::string(SND_FIXTURES_DIR) + "/event/system.txt");
    std::string text((std::istreambuf_iterator<char>(f)), {}), err;
    if (!sndevent::Build(text, ".", &s_System, &err)) std::abort();
#ifndef FUZZ_SNDEVENT_SYSTEM
    if (Pelm::System::Subscribe(s_System.data(), u32(s_System.size())) != Pelm::RESULT_OK) std::abort();
#endif
#ifdef FUZZ_SNDEVENT_BANK
    // Kept for the process's life: its chunk streams hold locks of the system module.
    static std::vector<u64>& slots =
        *new std::vector<u64>(size_t(2 * (SNDYORP_SLOTSIZE + SNDSTRM_overhead(3, 45) + 8192)) / 8);
    if (SNDYORP_streaminit(slots.data(), s32(slots.size() * 8), 2) <= 0) std::abort();
#endif
}

// Instances of every class, fed and ticked, then released.
[[maybe_unused]] void Exercise(const u8* data, size_t size) {
    Pelm::Class* inst[6] = {};
    Pelm::Parameter md[4];
    for (s32 k = 0; k < 4; k++)
        md[k].iVal = size > size_t(k) ? s32(data[k]) - 64 : 0;
    for (s32 i = 0; i < 6; i++) {
        Pelm::ClassHandle h;
        if (h.Set({kClasses[i], 1, kCrcs[i]}) == Pelm::RESULT_OK)
            Pelm::Class::CreateInstance(&h, md, 1 + i % 4, &inst[i]);
    }
    Pelm::FunctionHandle hit;
    SNDSYS_entercritical();
    hit.SetFast({"Hit", 1, 3});
    for (s32 t = 0; t < 8; t++) {
        for (auto* c : inst)
            if (c) c->SetMemberDataFast(md, t % 5);
        Pelm::Function::CallFast(&hit, md, t % 3);
        SNDYORPI_timerupdate(nullptr);
        if (sndyorp.numslots) SNDYORPI_streamsystemtask();
        md[t % 4].iVal = md[t % 4].iVal * 3 + t;
    }
    SNDSYS_leavecritical();
    for (auto* c : inst)
        if (c) c->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Start();
    if (size > (1u << 18)) return 0;
    u8* block = static_cast<u8*>(std::aligned_alloc(32, (size + 32) & ~size_t(31)));
    std::memcpy(block, data, size);
#if defined(FUZZ_SNDEVENT_BANK)
    OSHostRegisterPhysicalBlock(block, u32(size ? size : 1));
    SNDSYS_entercritical();
    s32 h = SNDYORP_addmodulebank(block, u32(size), "YORP00", 0, nullptr);
    SNDSYS_leavecritical();
    if (h > 0) {
        Exercise(data, size);
        SNDSYS_entercritical();
        if (SNDYORP_removemodulebank(h) != 0) std::abort();
        SNDSYS_leavecritical();
    }
    OSHostUnregisterPhysicalBlock(block);
#elif defined(FUZZ_SNDEVENT_SYSTEM)
    Pelm::System::Lock();
    if (Pelm::System::Subscribe(block, u32(size)) == Pelm::RESULT_OK) {
        Pelm::FunctionHandle f;
        Pelm::GlobalVariableHandle g;
        Pelm::Parameter p{7};
        if (f.SetFast({"Hit", 1, 3}) == Pelm::RESULT_OK) Pelm::Function::CallFast(&f, &p, 1);
        if (g.SetFast({"Gear", 1, 4}) == Pelm::RESULT_OK) Pelm::GlobalVariable::SetFast(&g, &p);
        if (Pelm::System::Unsubscribe(block) != Pelm::RESULT_OK) std::abort();
        if (Pelm::Function::CallFast(&f, &p, 1) != Pelm::RESULT_ERR_HANDLEEXPIRED && f.mKey >= 0)
            std::abort();
    }
    Pelm::System::Unlock();
#else
    if (Snd::Yorp::AddYorp1CompatibilitySystem(block, u32(size)) == 0) {
        Exercise(data, size);
        if (Snd::Yorp::RemoveYorp1CompatibilitySystem() != 0) std::abort();
    }
#endif
    std::free(block);
    return 0;
}
