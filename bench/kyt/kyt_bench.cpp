// The movie runtime's script interpreter against Duktape and MuJS on four
// small programs: an arithmetic loop, building a string of 1000 bytes, get
// and set on objects of 8, 16 and 32 members, and recursive calls. Ours run
// as DefineFunction2 functions (locals in registers, as the compiler emits
// them) assembled with kytasm; the peers run the same programs written in
// JavaScript, compiled once. Every result is cross-checked before timing (the
// integers stay inside 32 bits); the closing table prints time ratios (the
// faster peer's time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <duktape.h>
#include <mujs.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytString.h"
#include "kytasm.h"

namespace {

// Two builders write the same functions, one in kytasm and one in JavaScript, and Programs lists
// the function names both have to define. SetUpOurs assembles and loads the movie, then runs its
// frame action so that the functions exist; SetUpPeers evaluates the JavaScript in both peers.
// RunOurs, RunDuk and RunMujs call one function by name and return its result as text, which main
// first compares across the engines and then discards as the timed body. The engines live in
// globals, so set-up comes before any run and teardown after the last. Collector carries the times
// to the closing table.
constexpr int kLoop = 100000;
// Each piece is nine letters and one digit, ten bytes, so 100 pieces make the 1000 bytes in the
// benchmark's name.
constexpr int kStringPieces = 100;
// Each member gains 0 + 1 + ... + 999 = 499500, which the mask 65535 brings to 40748; with 8
// members getset8 returns 325984.
constexpr int kRounds = 1000;
// fib(20) is 6765 and takes 21891 calls of fib. With fibtop the nesting reaches 21 calls, inside
// the call stack depth of 64 set in SetUpOurs.
constexpr int kFib = 20;
const int kMemberCounts[] = {8, 16, 32};

void Die(const std::string& what) {
    std::fprintf(stderr, "kyt_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Program {
    std::string name;     // benchmark name
    std::string function; // the function each engine calls
};

// ---------------------------------------------------------------------------
// The programs

std::string Members(int n, const char* szValue) {
    std::string s;
    for (int k = 0; k < n; ++k)
        s += " str \"m" + std::to_string(k) + "\" " + szValue;
    return s;
}

// A change to a program here needs the same change in JsSource, or the cross-check in main ends
// the process. StoreRegister leaves its value on the stack, hence the Pop after each one; without
// it the stack would grow with every round.
std::string KytSource() {
    std::string s = "movie bench version \":6\" main { frame { actions { ";
    // The sum is masked to 20 bits each round, so before masking it is at most 1048575 + 3 * 99999
    // = 1348572.
    s +=
        "DefineFunction2 \"arith\" 3 0 ; { Push int 0 ; StoreRegister 1 Pop Push int 0 ; StoreRegister 2 Pop "
        "@atop: Push reg 2 int " +
        std::to_string(kLoop) +
        " ; LessThan2 BranchIfFalse @adone "
        "Push reg 1 reg 2 int 3 ; Multiply Add2 Push int 1048575 ; BitAnd StoreRegister 1 Pop "
        "Push reg 2 ; Increment StoreRegister 2 Pop BranchAlways @atop "
        "@adone: Push reg 1 ; Return } ";
    s += "DefineFunction2 \"build\" 3 0 ; { Push str \"\" ; StoreRegister 1 Pop Push int 0 ; StoreRegister 2 "
         "Pop "
         "@btop: Push reg 2 int " +
         std::to_string(kStringPieces) +
         " ; LessThan2 BranchIfFalse @bdone "
         "Push reg 1 str \"abcdefghi\" ; Add2 Push reg 2 int 10 ; Modulo Add2 StoreRegister 1 Pop "
         "Push reg 2 ; Increment StoreRegister 2 Pop BranchAlways @btop "
         "@bdone: Push reg 1 ; Return } ";
    for (int n : kMemberCounts) {
        // The labels carry the member count so that they differ between the three getset
        // functions. InitObject takes the pair count from the top of the stack, then the name and
        // value pairs below it.
        s += "DefineFunction2 \"getset" + std::to_string(n) + "\" 4 0 ; { Push" + Members(n, "int 0") +
             " int " + std::to_string(n) +
             " ; InitObject StoreRegister 1 Pop Push int 0 ; StoreRegister 2 Pop @gtop" + std::to_string(n) +
             ": Push reg 2 int " + std::to_string(kRounds) + " ; LessThan2 BranchIfFalse @gdone" +
             std::to_string(n) + " ";
        for (int k = 0; k < n; ++k) {
            std::string m = "str \"m" + std::to_string(k) + "\"";
            // The object and name are pushed twice: GetMember consumes the upper pair, and the
            // lower pair stays under the new value for SetMember.
            s += "Push reg 1 " + m + " reg 1 " + m +
                 " ; GetMember Push reg 2 ; Add2 Push int 65535 ; BitAnd SetMember ";
        }
        s += "Push reg 2 ; Increment StoreRegister 2 Pop BranchAlways @gtop" + std::to_string(n) + " @gdone" +
             std::to_string(n) + ": Push int 0 ; StoreRegister 3 Pop ";
        for (int k = 0; k < n; ++k)
            s += "Push reg 3 reg 1 str \"m" + std::to_string(k) + "\" ; GetMember Add2 StoreRegister 3 Pop ";
        s += "Push reg 3 ; Return } ";
    }
    // The parameter arrives in register 1. A call pushes the argument, the argument count and the
    // name, in that order; the first call's result waits on the stack during the second, and Add2
    // joins them.
    s += "DefineFunction2 \"fib\" 2 0 1 \"n\" ; { Push reg 1 int 2 ; LessThan2 BranchIfFalse @rec "
         "Push reg 1 ; Return "
         "@rec: Push reg 1 int 1 ; Subtract Push int 1 str \"fib\" ; CallFunction "
         "Push reg 1 int 2 ; Subtract Push int 1 str \"fib\" ; CallFunction Add2 Return } ";
    s += "DefineFunction2 \"fibtop\" 1 0 ; { Push int " + std::to_string(kFib) +
         " int 1 str \"fib\" ; CallFunction Return } ";
    s += "} } }";
    return s;
}

std::string JsSource() {
    std::string s = "function arith() { var s = 0, i = 0; while (i < " + std::to_string(kLoop) +
                    ") { s = (s + i * 3) & 1048575; i++; } return s; }\n";
    // The % binds tighter than +, so each round does two appends, the letters and then the digit,
    // as the two Add2 steps do in the kytasm version.
    s += "function build() { var s = '', i = 0; while (i < " + std::to_string(kStringPieces) +
         ") { s = s + 'abcdefghi' + i % 10; i++; } return s; }\n";
    for (int n : kMemberCounts) {
        s += "function getset" + std::to_string(n) + "() { var o = {";
        for (int k = 0; k < n; ++k)
            s += (k ? ", m" : "m") + std::to_string(k) + ": 0";
        s += "}; var i = 0; while (i < " + std::to_string(kRounds) + ") { ";
        for (int k = 0; k < n; ++k) {
            std::string m = "o.m" + std::to_string(k);
            s += m + " = (" + m + " + i) & 65535; ";
        }
        s += "i++; } var t = 0; ";
        for (int k = 0; k < n; ++k)
            s += "t = t + o.m" + std::to_string(k) + "; ";
        s += "return t; }\n";
    }
    s += "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n";
    s += "function fibtop() { return fib(" + std::to_string(kFib) + "); }\n";
    return s;
}

// The function names have to match those in KytSource and JsSource. The display names double as
// benchmark names and as the keys of the closing table, so they have to be distinct.
std::vector<Program> Programs() {
    std::vector<Program> p = {{"arithmetic loop", "arith"}, {"string of 1000 bytes", "build"}};
    for (int n : kMemberCounts)
        p.push_back({"get/set, " + std::to_string(n) + " members", "getset" + std::to_string(n)});
    p.push_back({"recursive calls (fib " + std::to_string(kFib) + ")", "fibtop"});
    return p;
}

// ---------------------------------------------------------------------------
// Our runtime over a minimal host

kytasm::Movie g_movie;

// The load's context: LoadAnimation passes it along with the two blocks, and FreeAnimation takes
// it back to find the image.
struct Lent {
    void* pImage;
    void* pConst;
};

void* Alloc(u32 n) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 1 becomes 16 and 17
    // becomes 32. Widening to size_t first keeps the addition from wrapping in 32 bits.
    return aligned_alloc(16, (size_t(n) + 15) & ~size_t(15));
}
void Free(void* p) {
    free(p);
}
void FreeSize(void* p, u32) {
    free(p);
}
void Print(const char* szFormat, ...) {
    va_list a;
    va_start(a, szFormat);
    // The test looks at the format string, not the formatted text, and drops trace messages. The
    // rest goes to stderr, apart from the tables on stdout.
    if (std::strncmp(szFormat, "KytTrace", 8) != 0) std::vfprintf(stderr, szFormat, a);
    va_end(a);
}
void* Copy(const std::vector<u8>& b) {
    void* p = Alloc(u32(b.size()));
    std::memcpy(p, b.data(), b.size());
    return p;
}
// Ignores the name and completes the load inside the request, with no waiting. The runtime gets
// fresh copies, so it never holds pointers into g_movie.
void LoadAnimation(const char*, KytSharedPtr<KytFile> ctx) {
    auto* l = new Lent{Copy(g_movie.image), Copy(g_movie.constants)};
    KytCompleteAnimationAsyncLoad(ctx, l->pImage, u32(g_movie.image.size()), l->pConst,
                                  u32(g_movie.constants.size()), l);
}
// Frees the image and the record only; the constants are a block of their own, left to
// FreeConstantTable.
void FreeAnimation(void* p) {
    auto* l = static_cast<Lent*>(p);
    free(l->pImage);
    delete l;
}
void FreeConstantTable(void* p) {
    free(p);
}
void LoadCompleted(const char*, const char*) {}

// Borrowed from the display list in SetUpOurs; RunOurs depends on it, so it must not be used after
// TearDownOurs.
KytCIH* g_level0 = nullptr;

void SetUpOurs() {
    std::string error;
    // Comes first because LoadAnimation copies g_movie, which has to be complete by then.
    if (!kytasm::Assemble(KytSource(), &g_movie, &error)) Die("assembling: " + error);
    // Clears the whole table, so callbacks not set below stay null.
    gKytFuncs = KytUserFunctions{};
    gKytFuncs.pfnMemAlloc = Alloc;
    gKytFuncs.pfnMemFree = Free;
    gKytFuncs.pfnMemFreeSize = FreeSize;
    gKytFuncs.pfnDebugPrint = Print;
    gKytFuncs.pfnLoadAnimation = LoadAnimation;
    gKytFuncs.pfnFreeAnimation = FreeAnimation;
    gKytFuncs.pfnFreeConstantTable = FreeConstantTable;
    gKytFuncs.pfnLoadAnimationCompleted = LoadCompleted;
    KytAllocatorInitialize(4u << 20, 1u << 20, 4u << 20, 1u << 20);
    KytInitParmsT parms;
    parms.iCallStackDepth = 64;
    KytInitialize(&parms);
    KytLoadAnimation("bench", "_level0");
    KytUpdate(0);
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("bench"));
    if (!f || !f->mCharacter) Die("the movie did not load");
    const KytMovie& m = KytAnimationOf(f->mCharacter)->movie;
    // KytSource writes one frame with one actions block, so both indices are 0; anything placed
    // before that block would break this.
    const KytInstruction* pActions = m.aFrames[0].apControls[0]->pActions;
    g_level0 = gpPool->displayList.getState()->findDepth(0);
    // The frame action defines the functions on the level-0 clip.
    KytActionInterpreter& I = gKytActionInterpreter;
    KytActionSetup setup;
    void* pSaved = I.PrepareForExecution(&setup);
    I.runStream(pActions, g_level0, -1, g_level0->pData);
    I.CleanupAfterExecution(pSaved, &setup);
}

// The lookup by name and the conversion to text fall inside the timing, as they do in RunDuk and
// RunMujs, so all three engines pay for the same steps.
std::string RunOurs(const std::string& function) {
    KytActionInterpreter& I = gKytActionInterpreter;
    ZoStringC sName(function.c_str());
    KytValue* f = g_level0->GetNativeHashVirtual()->Lookup(&sName);
    if (!f) Die("no function " + function);
    KytActionSetup setup;
    void* pSaved = I.PrepareForExecution(&setup);
    I.callFunction(g_level0, f, 0);
    ZoStringC s;
    I.stackAt(0)->toString(s);
    // The result is turned into text while still on the stack, then popped; leaving it would add
    // one entry per call.
    I.stackPop();
    I.CleanupAfterExecution(pSaved, &setup);
    gpValuesToRelease->ReleaseValues();
    return s.c_str();
}

// Undoes SetUpOurs in reverse, with the allocator shut down last.
void TearDownOurs() {
    KytLoadAnimation("", "_level0");
    KytUpdate(0);
    KytShutdown(1);
    KytAllocatorShutdown();
}

// ---------------------------------------------------------------------------
// Duktape and MuJS

duk_context* g_duk = nullptr;
js_State* g_mujs = nullptr;

void SetUpPeers() {
    std::string js = JsSource();
    g_duk = duk_create_heap_default();
    if (!g_duk || duk_peval_string(g_duk, js.c_str()) != 0) Die("duktape compile");
    // The evaluation leaves its result on the value stack even though only the global functions
    // matter.
    duk_pop(g_duk);
    g_mujs = js_newstate(nullptr, nullptr, 0);
    if (!g_mujs || js_dostring(g_mujs, js.c_str()) != 0) Die("mujs compile");
}

std::string RunDuk(const std::string& function) {
    duk_get_global_string(g_duk, function.c_str());
    if (duk_pcall(g_duk, 0) != 0) Die("duktape run " + function);
    // Duktape owns the returned characters, so they are copied before the pop lets the value go.
    std::string s = duk_safe_to_string(g_duk, -1);
    duk_pop(g_duk);
    return s;
}

std::string RunMujs(const std::string& function) {
    js_getglobal(g_mujs, function.c_str());
    // MuJS expects a this value after the function, not counted among the arguments; Duktape's
    // duk_pcall supplies its own.
    js_pushundefined(g_mujs);
    if (js_pcall(g_mujs, 0) != 0) Die("mujs run " + function);
    std::string s = js_tostring(g_mujs, -1);
    js_pop(g_mujs, 1);
    return s;
}

// Keeps each run's CPU time per call for the closing table (the machine may
// be shared; the programs are single-threaded).
class Collector : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // With repetitions, only the median is kept and the single runs are skipped by the
            // next test; without them, the one run is used. run_name has no aggregate suffix, so
            // both cases store under the same key.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
            ns[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
        // Without this call the usual console lines would not appear.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SetUpOurs();
    SetUpPeers();
    const std::vector<Program> programs = Programs();
    for (const Program& p : programs) {
        std::string ours = RunOurs(p.function), duk = RunDuk(p.function), mujs = RunMujs(p.function);
        if (ours != duk || ours != mujs)
            Die(p.name + ": results differ (ours " + ours.substr(0, 40) + ", duktape " + duk.substr(0, 40) +
                ", mujs " + mujs.substr(0, 40) + ")");
    }
    for (const Program& p : programs) {
        std::string fn = p.function;
        // The lambda holds its own copy of the name because it runs later, from
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark((p.name + "/ours").c_str(), [fn](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(RunOurs(fn));
        });
        benchmark::RegisterBenchmark((p.name + "/duktape").c_str(), [fn](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(RunDuk(fn));
        });
        benchmark::RegisterBenchmark((p.name + "/mujs").c_str(), [fn](benchmark::State& st) {
            for (auto _ : st)
                benchmark::DoNotOptimize(RunMujs(fn));
        });
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n%-32s %12s %12s %12s %10s\n", "program", "ours ns", "duktape ns", "mujs ns", "ratio");
    for (const Program& p : programs) {
        double o = collector.ns[p.name + "/ours"], d = collector.ns[p.name + "/duktape"],
               m = collector.ns[p.name + "/mujs"];
        // A benchmark left out by a filter has no entry, so operator[] yields 0 and the row is
        // skipped.
        if (o <= 0 || d <= 0 || m <= 0) continue;
        // With ours at 100 ns, Duktape at 300 and MuJS at 200, the ratio is 200 / 100 = 2.00x.
        double best = d < m ? d : m;
        std::printf("%-32s %12.0f %12.0f %12.0f %9.2fx\n", p.name.c_str(), o, d, m, best / o);
    }
    std::printf("ratio: the faster peer's time / our time (goal: at least 1.00x)\n");
    duk_destroy_heap(g_duk);
    js_freestate(g_mujs);
    TearDownOurs();
    benchmark::Shutdown();
    return 0;
}
