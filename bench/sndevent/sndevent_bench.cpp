// One variable-timer tick of 64 instances of a 50-node module (inputs, the
// destroy node and 48 nodes of assorted types wired in a chain): the event
// system's cost per tick on the sound thread. No peer: the figure is absolute.
#include "coreallocator/icoreallocator.h"
#include "pelm.h"
#include "snd.h"
#include "sndeventlib.h"
#include "sndi.h"
#include "syorp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Backs the allocator interface with malloc and free. Names, flags and the two extra arguments of
// the longer Alloc are ignored, so blocks get only malloc's own alignment.
class HeapAllocator : public Zo::Allocator::ICoreAllocator {
  public:
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // takes one byte.
    void* Alloc(u32 size, const char*, u32) override { return std::malloc(size ? size : 1); }
    void* Alloc(u32 size, const char* n, u32 f, u32, u32) override { return Alloc(size, n, f); }
    void Free(void* p, u32) override { std::free(p); }
};

std::string Module() {
    static const char* const kNodes[] = {
        "add2",
        "scale2 factor=0.5",
        "table entries=0,100,400,900,1600 lo=0 hi=4000 scale=0.001",
        "ramp time=100",
        "oscillator waveform=0 period=200 amplitude=300",
        "counter min=0 max=9 step=1",
        "min2",
        "max2",
        "envelope count=2 release=1 duration.0=100 target.0=1000 duration.1=100 target.1=0",
        "subtract",
        "multiplymax max=100000",
        "delayline length=8",
    };
    // Runs parallel to kNodes: each entry names the input that takes the previous node's output. A
    // change in the number of types must be made in both tables and in the two % 12 below.
    static const char* const kIn[] = {"a", "a", "input", "target", "amplitude", "trigger",
                                      "a", "a", "mode",  "a",      "a",         "input"};
    std::string t = "bank\nmodule M 1 1 max=64\nnode md classdata count=4\nnode destroy destroy\n";
    for (int i = 0; i < 48; i++)
        t += "node n" + std::to_string(i) + " " + kNodes[i % 12] + "\n";
    t += "copy md.value.0 -> n0.a\ncopy md.value.1 -> n0.b\n";
    for (int i = 0; i < 48; i++) {
        t += "run n" + std::to_string(i);
        // The input is picked by the receiving node's type: n11 feeds n12.a, since 12 % 12 is 0.
        // n47 ends the chain and has no target.
        if (i + 1 < 48) t += " -> n" + std::to_string(i + 1) + "." + kIn[(i + 1) % 12];
        t += "\n";
    }
    return t + "run destroy\n";
}

void BM_Tick64Instances50Nodes(benchmark::State& state) {
    static HeapAllocator alloc;
    Pelm::System::SetAllocator(&alloc);
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    std::vector<u8> heap(4u << 20);
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    SNDSYS_setopts(&o);
    // The sound system works inside this vector's storage, so heap must stay alive and unresized
    // until SNDSYS_restore.
    if (SNDSYSI_init(heap.data(), u32(heap.size()), 0) != 0) std::abort();
    std::vector<u8> system, bank;
    std::string err;
    if (!sndevent::Build("system 1\nclass M 1\n", ".", &system, &err)) std::abort();
    if (!sndevent::Build(Module(), ".", &bank, &err)) std::abort();
    SNDSYS_entercritical();
    Pelm::System::Subscribe(system.data(), u32(system.size()));
    s32 h = SNDYORP_addmodulebank(bank.data(), u32(bank.size()), nullptr, 0, nullptr);
    SNDSYS_leavecritical();
    if (h <= 0) std::abort();
    Pelm::ClassHandle cls;
    // Name and numbers must match the "module M 1 1" line of the bank text.
    cls.Set({"M", 1, 1});
    std::vector<Pelm::Class*> inst(64);
    for (s32 i = 0; i < 64; i++) {
        // The first two values differ per instance and are the ones copied into n0, so the 64
        // chains start from different inputs; instance 63 passes 3150 and 63.
        Pelm::Parameter md[4] = {{i * 50}, {i}, {1}, {2}};
        Pelm::Class::CreateInstance(&cls, md, 4, &inst[size_t(i)]);
    }
    // With fewer live instances the tick would do less work and the figure would be too low, so
    // the run aborts.
    if (SNDYORPI_livecount(h, 0) != 64) std::abort();
    // Held across the whole loop, which keeps the cost of entering and leaving out of the per-tick
    // figure.
    SNDSYS_entercritical();
    for (auto _ : state)
        SNDYORPI_timerupdate(nullptr);
    SNDSYS_leavecritical();
    // Seconds per tick, printed with its SI prefix (us).
    state.counters["tick"] = benchmark::Counter(f64(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Instances go first, while the bank that defines their module is still registered.
    for (auto* c : inst)
        c->Release();
    SNDYORP_removemodulebank(h);
    SNDSYS_restore();
}
BENCHMARK(BM_Tick64Instances50Nodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
