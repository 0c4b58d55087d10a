// The event-module system: every node type over member data fed tick by
// tick (the faults as rows), instances and their cap, removal while playing,
// deferred ticks, bank players, and damaged banks.
#include "pelm_support.h"
#include "sndeventlib.h"
#include "support.h"
#include "syorp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Pelm;

// Turns the text form of a block into the bytes the engine loads, looking up named files in the
// fixture directory. A build error is recorded as a test failure, but the function still returns,
// so callers go on with whatever bytes there are.
std::vector<u8> Block(const std::string& text) {
    std::vector<u8> b;
    std::string err;
    EXPECT_TRUE(sndevent::Build(text, SND_FIXTURES_DIR, &b, &err)) << err;
    return b;
}

// Blocks and module instances hold big-endian words, so the tests read them byte by byte and do
// not depend on the host's byte order.
u32 Word(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

// The numbers here must match those used elsewhere: Create and the bind lines in the module texts
// refer to system 1 with M as 1, Other as 2, Hit as 3 and Gear as 4. The last 2 on the Gear line
// is its starting value.
const char* kSystem = "system 1\nclass M 1\nclass Other 2\nfunction Hit 3\nvariable Gear 4 2\n";

// Starts the engine with the system registry subscribed, and keeps what a test loads or creates.
// Tests load a bank, create a class instance so that a module instance appears for it, feed member
// data, run ticks and then read words straight out of the module instance.
class EventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PelmStart();
        Snd::System::VectorToPelmMutex();
        ASSERT_EQ(StartEngine(), 0);
        m_System = Block(kSystem);
        ASSERT_EQ(System::Subscribe(m_System.data(), u32(m_System.size())), RESULT_OK);
    }
    void TearDown() override {
        // The teardown order is the reverse of use: instances are released first, then banks are
        // removed while the engine still runs, and the registry goes last. The system block is a
        // member, so it stays valid until after Unsubscribe.
        for (Class* c : m_Instances)
            c->Release();
        // A handle of 0 marks a bank that the test removed itself, and a negative one a bank that
        // was refused. Neither may be removed here.
        for (auto& b : m_Banks)
            if (b.first > 0) SNDYORP_removemodulebank(b.first);
        if (sndgs.initialised) StopEngine();
        System::Unsubscribe(m_System.data());
    }
    s32 Load(const std::string& text) {
        std::vector<u8> b = Block(text);
        // The entry goes in with handle 0 before the load, so teardown skips it if the load does
        // not succeed. The bytes sit behind a unique_ptr, so they keep their address when the
        // vector grows while the bank is loaded.
        m_Banks.emplace_back(0, std::make_unique<HostBlock>(b.size()));
        u8* at = m_Banks.back().second->data();
        std::memcpy(at, b.data(), b.size());
        SNDSYS_entercritical();
        s32 h = SNDYORP_addmodulebank(at, u32(b.size()), nullptr, 0, nullptr);
        SNDSYS_leavecritical();
        m_Banks.back().first = h;
        return h;
    }
    Class* Create(const char* name, const std::vector<s32>& md) {
        ClassHandle h;
        // The class number follows from the first letter: M gives 1 and any other name gives 2,
        // which is Other in the system text.
        EXPECT_EQ(h.Set({name, 1, s16(name[0] == 'M' ? 1 : 2)}), RESULT_OK);
        std::vector<Parameter> p(md.size());
        for (size_t i = 0; i < md.size(); i++)
            p[i].iVal = md[i];
        Class* c = nullptr;
        EXPECT_EQ(Class::CreateInstance(&h, p.data(), s32(p.size()), &c), RESULT_OK);
        // The fixture holds the creator's reference from here on. A test that releases the
        // instance itself must first take it out of m_Instances, or teardown would release it a
        // second time.
        m_Instances.push_back(c);
        return c;
    }
    // Replaces the member data of an existing instance. The nodes do not run here: the new values
    // reach the results with the next Tick.
    void Feed(Class* c, const std::vector<s32>& md) {
        std::vector<Parameter> p(md.size());
        for (size_t i = 0; i < md.size(); i++)
            p[i].iVal = md[i];
        c->SetMemberData(p.data(), s32(p.size()));
    }
    // Runs one update of the event system under the critical section. One tick stands for 20 ms,
    // which is why the ramp over 100 ms in the table below arrives on its fifth tick.
    void Tick() {
        SNDSYS_entercritical();
        SNDYORPI_timerupdate(nullptr);
        SNDSYS_leavecritical();
    }
    // The word at an offset of the newest live instance (of that size).
    s32 At(u32 off, u32 want = 0) {
        u32 size = 0;
        u8* b = nullptr;
        // Instances come newest first, so without a wanted size the loop stops at index 0. A size
        // picks out one module when instances of several are alive. If none matches, b ends up
        // null, the check below fails and the result is 0.
        for (s32 n = 0; (b = SNDYORPI_instancebytes(n, &size)) != nullptr; n++)
            if (!want || size == want) break;
        EXPECT_NE(b, nullptr);
        return b && off + 4 <= size ? s32(Word(b + off)) : 0;
    }
    std::vector<u8> m_System;
    std::vector<std::pair<s32, std::unique_ptr<HostBlock>>> m_Banks;
    std::vector<Class*> m_Instances;
};

// A module around one node: four member-data words wired into the node's
// inputs, its result in sink.a (instance offset 76: md 24..59, destroy 60..75).
std::string NodeModule(const std::string& node, const std::string& wiring) {
    // The sink is declared before the node under test, so its offset stays the same however large
    // that node is. The sink itself is not run: its input simply keeps the last value copied into
    // it.
    return "bank\nmodule M 1 1 max=4\n"
           "node md classdata count=4\nnode destroy destroy\nnode sink subtract\n"
           "node n " +
           node + "\n" + wiring + "run n -> sink.a\nrun destroy\n";
}
// Nodes start at offset 24 in declaration order. md takes 20 bytes plus four words, so 36, and
// destroy takes 16: 24 + 36 + 16 = 76.
constexpr u32 kSink = 76;

// One node type with its settings, its inputs over time and the results expected. Each row gets
// its own module, bank and instance, so no state passes from one row to the next.
struct NodeRow {
    const char* what;
    const char* node;
    const char* wiring; // copies from md.value.K
    // One entry per tick, holding the member data fed before that tick. An empty entry still runs
    // a tick, as for the oscillators, which need no input.
    std::vector<std::vector<s32>> ticks;
    // The value in the sink after each tick. It is left empty for the random row, where only the
    // range 10 to 12 can be checked.
    std::vector<s32> want;
};

// Wiring for nodes with two operands: the first member-data word goes to a, the second to b.
const char* W0 = "copy md.value.0 -> n.a\ncopy md.value.1 -> n.b\n";

// Times in the rows are in ms and ticks are 20 ms apart. A delay of 40 therefore shows two ticks
// later, and an oscillator period of 80 covers four ticks: the square wave gives 0, 0, 100, 100
// and starts again.
TEST_F(EventTest, EveryNodeTypeTickByTick) {
    // Some results worked out: the scale nodes multiply their inputs, so 3 * 1 * 0.5 = 1.5 rounds
    // to 2 and -1.5 to -2. The table at 0.5 per unit turns input 3 into position 1.5, halfway
    // between 20 and 30, so 25. The weighted node returns base plus index, 5 + 1 = 6, and 0 on a
    // tick without a trigger. The range trigger fires at 15, stays quiet at 16, is re-armed by 3
    // in its second range and fires again at 12. Division and modulo by 0 give 0.
    const NodeRow rows[] = {
        {"counter steps and wraps",
         "counter min=1 max=3 value=2 step=1 set=-1",
         "copy md.value.0 -> n.trigger\ncopy md.value.1 -> n.set\n",
         {{1, -1}, {1, -1}, {0, -1}, {1, 2}, {1, -1}},
         {3, 1, 1, 2, 2}},
        {"counter steps down below min to max",
         "counter min=0 max=5 value=0 step=-1",
         "copy md.value.0 -> n.trigger\n"
         "copy md.value.1 -> n.set\n",
         {{1, 9}},
         {5}},
        {"random over a range of 0 gives min",
         "random min=7 range=0",
         "copy md.value.0 -> n.trigger\n",
         {{1}},
         {7}},
        {"random within its range",
         "random min=10 range=3",
         "copy md.value.0 -> n.trigger\n",
         {{1}, {1}, {1}},
         {}},
        {"weighted picks the first running sum past the roll",
         "weighted weights=0,100,0 base=5",
         "copy md.value.0 -> n.trigger\n",
         {{0}, {1}},
         {0, 6}},
        {"range trigger fires once until re-armed",
         "rangetrig lo1=10 hi1=20 lo2=0 hi2=5",
         "copy md.value.0 -> n.input\n",
         {{15}, {16}, {3}, {12}},
         {1, 0, 0, 1}},
        {"delay trigger after 40 ms",
         "delaytrig delay=40",
         "copy md.value.0 -> n.trigger\n",
         {{1}, {0}, {0}, {0}, {0}},
         {0, 0, 1, 0, 0}},
        {"state generator takes the first live trigger",
         "stategen count=3 values.0=10 values.1=20 values.2=30",
         "copy md.value.0 -> n.trigger.0\ncopy md.value.1 -> n.trigger.1\ncopy md.value.2 -> n.trigger.2\n",
         {{0, 1, 1}, {0, 0, 0}, {1, 0, 0}},
         {20, 20, 10}},
        {"merge",
         "merge count=2",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\n",
         {{0, 0}, {0, 3}},
         {0, 1}},
        {"mux selects 1-based",
         "mux count=2 input.0=5 input.1=6",
         "copy md.value.0 -> n.select\n",
         {{1}, {2}, {3}, {0}},
         {5, 6, 0, 0}},
        {"demux moves its value",
         "demux count=2",
         "copy md.value.0 -> n.select\ncopy md.value.1 -> n.value\n",
         {{1, 9}, {2, 9}, {3, 9}},
         {9, 0, 0}},
        {"min",
         "min count=3",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\ncopy md.value.2 -> n.input.2\n",
         {{5, -2, 3}},
         {-2}},
        {"min of one", "min count=1", "copy md.value.0 -> n.input.0\n", {{4}}, {4}},
        {"max",
         "max count=3",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\ncopy md.value.2 -> n.input.2\n",
         {{5, -2, 3}},
         {5}},
        {"scale rounds half away from zero",
         "scale count=2 factor=0.5",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\n",
         {{3, 1}, {-3, 1}},
         {2, -2}},
        {"scale saturates",
         "scale count=1 factor=1e30",
         "copy md.value.0 -> n.input.0\n",
         {{5}, {-5}},
         {2147483647, -2147483647 - 1}},
        {"add wraps",
         "add count=2",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\n",
         {{2147483647, 1}},
         {-2147483647 - 1}},
        {"subtract wraps", "subtract", W0, {{-2147483647 - 1, 1}}, {2147483647}},
        {"multiply wraps", "multiply", W0, {{65536, 65536}, {-3, 4}}, {0, -12}},
        {"divide truncates toward zero",
         "divide",
         W0,
         {{-7, 2}, {7, 0}, {-2147483647 - 1, -1}},
         {-3, 0, -2147483647 - 1}},
        {"modulo", "modulo", W0, {{-7, 2}, {7, 0}, {-2147483647 - 1, -1}}, {-1, 0, 0}},
        {"add with a ceiling",
         "addmax count=2 max=10",
         "copy md.value.0 -> n.input.0\ncopy md.value.1 -> n.input.1\n",
         {{4, 5}, {6, 5}},
         {9, 10}},
        {"subtract with a floor", "subtractmin min=-1", W0, {{4, 2}, {2, 9}}, {2, -1}},
        {"multiply with a ceiling", "multiplymax max=100", W0, {{4, 5}, {40, 5}}, {20, 100}},
        {"min2", "min2", W0, {{4, 5}}, {4}},
        {"max2", "max2", W0, {{4, 5}}, {5}},
        {"scale2", "scale2 factor=0.25", W0, {{3, 2}}, {2}},
        {"add2", "add2", W0, {{3, 2}}, {5}},
        {"table with one entry per unit",
         "table entries=10,20,30 lo=0 hi=2 scale=1.0",
         "copy md.value.0 -> n.input\n",
         {{0}, {2}, {9}, {-4}},
         {10, 30, 30, 10}},
        {"table interpolates at 0.5 per unit, from the first entry at 0",
         "table entries=10,20,30 lo=0 hi=4 scale=0.5",
         "copy md.value.0 -> n.input\n",
         {{0}, {1}, {3}, {4}},
         {10, 15, 25, 30}},
        {"table of 8-bit entries past the count",
         "table entrytype=1 entries=-5,5 lo=0 hi=9 scale=1.0",
         "copy md.value.0 -> n.input\n",
         {{0}, {9}},
         {-5, 5}},
        {"delay line of 0 gives 0", "delayline length=0", "copy md.value.0 -> n.input\n", {{5}, {6}}, {0, 0}},
        {"delay line by 40 ms",
         "delayline length=4",
         "copy md.value.0 -> n.input\ncopy md.value.1 -> n.delay\n",
         {{1, 40}, {2, 40}, {3, 40}, {4, 40}},
         {0, 0, 1, 2}},
        {"square oscillator",
         "oscillator waveform=1 period=80 amplitude=100",
         "",
         {{}, {}, {}, {}, {}},
         {0, 0, 100, 100, 0}},
        {"an oscillator phase past 2^24 keeps its fraction",
         "oscillator waveform=2 phase=1e30 period=80 amplitude=100",
         "",
         {{}, {}},
         {0, 25}},
        {"an oscillator phase of NaN restarts",
         "oscillator waveform=2 phase=nan period=80 amplitude=100",
         "",
         {{}, {}},
         {0, 25}},
        {"a ramp of time 0 jumps", "ramp time=0", "copy md.value.0 -> n.target\n", {{50}, {50}}, {50, 50}},
        {"a ramp over 100 ms",
         "ramp time=100",
         "copy md.value.0 -> n.target\n",
         {{100}, {100}, {100}, {100}, {100}, {100}},
         {20, 40, 60, 80, 100, 100}},
        {"a ramp at rate 8192 arrives in half the time",
         "ramp time=100 rate=8192",
         "copy md.value.0 -> n.target\n",
         {{100}, {100}, {100}},
         {40, 80, 100}},
        {"envelope attack, hold, release",
         "envelope count=3 release=2 start=0.0 duration.0=40 target.0=100 "
         "duration.1=40 target.1=50 duration.2=40 target.2=0",
         "copy md.value.0 -> n.mode\n",
         {{1}, {1}, {1}, {2}, {2}, {3}, {3}, {3}},
         {0, 50, 100, 100, 100, 100, 50, 0}},
        {"an envelope segment of 0 duration jumps",
         "envelope count=2 start=10.0 duration.0=0 target.0=80 "
         "duration.1=20 target.1=80",
         "copy md.value.0 -> n.mode\n",
         {{1}, {1}, {1}},
         {10, 80, 0}},
        {"create fires on the first tick only", "create", "", {{}, {}}, {1, 0}},
    };
    for (const NodeRow& row : rows) {
        SCOPED_TRACE(row.what);
        s32 h = Load(NodeModule(row.node, row.wiring));
        ASSERT_GT(h, 0);
        // The instance is created with the first tick's data, so nodes that act on creation
        // already see the right inputs.
        std::vector<s32> md0 = row.ticks.empty() ? std::vector<s32>() : row.ticks[0];
        Class* c = Create("M", md0);
        for (size_t t = 0; t < row.ticks.size(); t++) {
            Feed(c, row.ticks[t]);
            Tick();
            s32 got = At(kSink);
            if (t < row.want.size()) {
                // Fixed expectations are compared tick by tick. A row with fewer results than
                // ticks falls through to the range check, which applies to random nodes alone.
                EXPECT_EQ(got, row.want[t]) << "tick " << t;
            } else if (std::string(row.node).rfind("random", 0) == 0) {
                EXPECT_TRUE(got >= 10 && got < 13) << got;
            }
        }
        // The module in these rows has no destructor input, so releasing the class does not end
        // its instance. Removing the bank does, and the handle is then set to 0 so that teardown
        // leaves it alone.
        m_Instances.pop_back();
        c->Release();
        Tick();
        SNDYORP_removemodulebank(h);
        m_Banks.back().first = 0;
    }
}

// A shuffle plays every entry once per round in a random order. The test cuts the output into
// rounds, sorts each one to show it is complete, and compares the first entry of a round with the
// last of the round before.
TEST_F(EventTest, ShuffleRoundsNeverRepeatAcrossTheirSeam) {
    for (s32 count : {1, 4}) {
        std::string entries;
        for (s32 i = 0; i < count; i++)
            entries += " entry." + std::to_string(i) + "=" + std::to_string(i);
        s32 h = Load(NodeModule("shuffle count=" + std::to_string(count) + " base=100" + entries,
                                "copy md.value.0 -> n.trigger\n"));
        ASSERT_GT(h, 0);
        // The trigger is set at creation and stays at 1, and a standing trigger draws a new entry
        // on every tick. No Feed is needed, and 12 * count ticks make twelve full rounds.
        Class* c = Create("M", {1});
        std::vector<s32> seen;
        for (s32 t = 0; t < 12 * count; t++) {
            Tick();
            // The node adds its base of 100 to the entry, so taking it off leaves the entry
            // number.
            seen.push_back(At(kSink) - 100);
        }
        for (size_t r = 0; r + count <= seen.size(); r += size_t(count)) {
            std::vector<s32> round(seen.begin() + s64(r), seen.begin() + s64(r) + count);
            std::sort(round.begin(), round.end());
            for (s32 i = 0; i < count; i++)
                EXPECT_EQ(round[size_t(i)], i) << "round at " << r;
            // With a single entry every round repeats the last one, so the seam rule can hold only
            // for longer lists.
            if (count > 1 && r > 0) {
                EXPECT_NE(seen[r], seen[r - 1]) << "seam at " << r;
            }
        }
        m_Instances.pop_back();
        c->Release();
        SNDYORP_removemodulebank(h);
        m_Banks.back().first = 0;
    }
}

// A module whose class destructor input destroys it, with a counter input.
const char* kLifeModule = "bank\nmodule M 1 1 max=2\n"
                          "node dtor destructor\nnode md classdata count=1\nnode destroy destroy\n"
                          "node count add2\n"
                          "run dtor -> destroy.request\n"
                          "copy md.value.0 -> count.b\n"
                          "run count -> count.a\n"
                          "run destroy\n";

// The module allows two live instances. Creating a third class instance still succeeds, but no
// module attaches to it, so its only reference is the creator's.
TEST_F(EventTest, InstancesAreCappedAndDestroyedWithTheirClass) {
    s32 h = Load(kLifeModule);
    ASSERT_GT(h, 0);
    Class* a = Create("M", {1});
    Class* b = Create("M", {1});
    Class* c = Create("M", {1}); // over the cap: a class instance with no module
    EXPECT_EQ(SNDYORPI_livecount(h, 0), 2);
    s32 refs = 0;
    c->GetRefCount(&refs);
    EXPECT_EQ(refs, 1);
    a->GetRefCount(&refs);
    EXPECT_EQ(refs, 3); // creator, destructor input, member-data input
    Tick();
    Tick();
    // dtor takes 20 bytes, md 24 and destroy 16, so count starts at 84, and a is its first word.
    // Each tick writes a + b back into a, and b is the member data 1, so two ticks give 2.
    EXPECT_EQ(At(24 + 20 + 24 + 16), 2); // count.a of the newest instance
    // a is the first entry and leaves the list before its release. The two references that remain
    // belong to its module, which lets them go when it is destroyed.
    m_Instances.erase(m_Instances.begin());
    a->Release();
    EXPECT_EQ(SNDYORPI_livecount(h, 0), 2); // destroyed on its next tick
    Tick();
    EXPECT_EQ(SNDYORPI_livecount(h, 0), 1);
    (void)b;
}

TEST_F(EventTest, ThreeDeferredTicksRunInOrderBeforeTheTaskEnds) {
    s32 h = Load(kLifeModule);
    ASSERT_GT(h, 0);
    Create("M", {1});
    SNDSYS_entercritical();
    // With busy set, an update does not run the modules but only raises the deferred count. The
    // critical section is held over the whole stretch, as Tick holds it for a single update.
    sndyorp.busy = 1;
    for (s32 i = 0; i < 3; i++)
        SNDYORPI_timerupdate(nullptr);
    EXPECT_EQ(At(24 + 20 + 24 + 16), 0);
    sndyorp.busy = 0;
    // Works off the three updates put aside, one after another. Each adds 1 to count.a, so it goes
    // from 0 to 3, and the deferred count returns to 0.
    SNDYORPI_rundeferred();
    SNDSYS_leavecritical();
    EXPECT_EQ(At(24 + 20 + 24 + 16), 3);
    EXPECT_EQ(sndyorp.deferred, 0);
    // A count that would pass a signed byte saturates.
    SNDSYS_entercritical();
    sndyorp.busy = 1;
    for (s32 i = 0; i < 300; i++)
        SNDYORPI_timerupdate(nullptr);
    // 300 requests stop at 127, the largest signed byte. Wrapping would turn the count negative.
    EXPECT_EQ(sndyorp.deferred, 127);
    sndyorp.busy = 0;
    // Cleared by hand so that the 127 pending updates are dropped and not run later.
    sndyorp.deferred = 0;
    SNDSYS_leavecritical();
}

// Registry nodes: a function input, a function call, a global variable
// input and setter, and a class control creating instances of another module.
TEST_F(EventTest, RegistryNodesCallSetAndCreate) {
    // The order of the run lines matters: call runs before hit, so the function input sees the
    // call within the same tick. Other comes first in the bank, which makes it module 0 for the
    // live count further down.
    s32 h = Load(
        "bank\n"
        "module Other 1 2 max=4\nnode destroy destroy\nnode dtor destructor\nrun dtor -> destroy.request\n"
        "run destroy\n"
        "module M 1 1 max=4\n"
        "node gear global bind Gear 1 4\nnode md classdata count=2\nnode hit function count=1 bind Hit 1 3\n"
        "node destroy destroy\nnode call call count=1 ranges=1 min.0=0 max.0=10 bind Hit 1 3\n"
        "node set setglobal min=0 max=5 bind Gear 1 4\n"
        "node ctl control count=1 bind Other 1 2\n"
        "node sink subtract\n"
        "copy md.value.0 -> call.trigger\ncopy md.value.1 -> call.arg.0\nrun call\n"
        "copy md.value.1 -> set.input\nrun set\n"
        "copy md.value.0 -> ctl.create\nrun ctl -> sink.a\n"
        "run hit -> sink.b\nrun destroy\n");
    ASSERT_GT(h, 0);
    GlobalVariableHandle gear;
    FunctionHandle hit;
    // The handles are looked up with the SetFast forms, and the registry lock is taken around them
    // here and again around the change of Gear below.
    System::Lock();
    ASSERT_EQ(gear.SetFast({"Gear", 1, 4}), RESULT_OK);
    ASSERT_EQ(hit.SetFast({"Hit", 1, 3}), RESULT_OK);
    System::Unlock();
    // gear 24..51, md 52..79, hit 80..111, destroy 112, call 128, set 156, ctl 180, sink 208
    const u32 kM = 216;
    // Both words are 0 at first, so neither the call nor the class control is triggered. The reads
    // pass kM because the Other instance created later is newer and would otherwise be found
    // first.
    Class* c = Create("M", {0, 0});
    EXPECT_EQ(At(24 + 24, kM), 2); // the global variable input got the current value
    Feed(c, {1, 42});
    Tick();
    EXPECT_EQ(At(80 + 28, kM), 10); // the call clipped 42 to 10 and reached the function input
    EXPECT_EQ(At(212, kM), 1);      // whose node saw it called
    EXPECT_EQ(At(48, kM), 5);       // the setter clipped 42 to 5
    EXPECT_EQ(At(208, kM), 2);      // the held Other: its creator and its module's destructor input
    // The control made one Other and holds it. Its create input stays at 1, but no second one
    // follows in this tick.
    EXPECT_EQ(SNDYORPI_livecount(h, 0), 1);
    System::Lock();
    Parameter three{3};
    GlobalVariable::SetFast(&gear, &three);
    System::Unlock();
    Tick();
    EXPECT_EQ(At(48, kM), 3);  // an unchanged setter input sets nothing
    EXPECT_EQ(At(212, kM), 1); // the trigger still stands
    // With the trigger back at 0 no call is made, so the function input reports 0 on this tick.
    Feed(c, {0, 42});
    Tick();
    EXPECT_EQ(At(212, kM), 0);
    // Removing the bank also drops the references its nodes hold on the class instance, which
    // leaves the creator's alone.
    SNDYORP_removemodulebank(h);
    m_Banks.back().first = 0;
    s32 refs = 0;
    c->GetRefCount(&refs);
    EXPECT_EQ(refs, 1);
}

// A bank player over the first sound of an embedded sound bank.
const char* kPlayerModule =
    "bank\nsoundbank basic.txt\nmodule M 1 1 max=4\n"
    "node md classdata count=2\nnode destroy destroy\n"
    "node p player params=2 times=1 samples=0:0,0:1 index.0=2 param.0=32767 index.1=0 param.1=4096\n"
    "node sink subtract\n"
    "copy md.value.0 -> p.state\ncopy md.value.1 -> p.select\n"
    "run p -> sink.a\nrun destroy\n";
// md 24..51, destroy 52..67, p 68..127, sink 128
constexpr u32 kPlayer = 68, kPlayerSink = 128;

// Drives one player through its states: 0 stops, 1 plays and 2 pauses, with the second word
// choosing the sample. The player reports its actual state to the sink. Inside the node, offset 8
// holds the sound's handle, 52 the time remaining and 56 the time played, both in ms.
TEST_F(EventTest, PlayerStatesOnABankSound) {
    s32 h = Load(kPlayerModule);
    ASSERT_GT(h, 0);
    Class* c = Create("M", {0, 0});
    Tick();
    EXPECT_EQ(At(kPlayerSink), 0);
    // The sounds a class instance plays, by its players' handles.
    s32 handles[4] = {};
    // The player has been in state 0 so far, so the instance has no sound to list.
    EXPECT_EQ(SNDYORPI_classhandles(c, handles, 4), 0);
    Feed(c, {1, 0});
    Tick();
    EXPECT_EQ(At(kPlayerSink), 1);
    s32 voice = At(kPlayer + 8);
    EXPECT_GE(SNDVOICEI_get(voice), 0);
    ASSERT_EQ(SNDYORPI_classhandles(c, handles, 4), 1);
    EXPECT_EQ(handles[0], voice);
    // An array with room for 0 handles gives 0 even while a sound plays, and so does a null
    // instance.
    EXPECT_EQ(SNDYORPI_classhandles(c, handles, 0), 0);
    EXPECT_EQ(SNDYORPI_classhandles(nullptr, handles, 4), 0);
    // Ticks run the nodes, but the sound advances only as output is pumped, so the time played
    // needs this call.
    PumpCapture(33); // 100 ms
    Tick();
    s32 remaining = At(kPlayer + 52), played = At(kPlayer + 56);
    EXPECT_GT(played, 50);
    // Time played and time remaining add up to the sound's length, about 1000 ms. The margin
    // allows for the grain in which the two are updated.
    EXPECT_NEAR(remaining + played, 1000, 30);
    Feed(c, {2, 0});
    Tick();
    EXPECT_EQ(At(kPlayerSink), 2);
    // A pause keeps the voice and sets its pitch multiplier to 0, so the sound stands still.
    // Playing again brings back 4096, the same number the module gives as param.1.
    EXPECT_EQ(sndgs.chanpub[SNDVOICEI_get(voice)].pitchmult, 0);
    EXPECT_EQ(SNDYORPI_classhandles(c, handles, 4), 1); // paused, still its sound
    Feed(c, {1, 0});
    Tick();
    EXPECT_EQ(At(kPlayerSink), 1);
    EXPECT_EQ(sndgs.chanpub[SNDVOICEI_get(voice)].pitchmult, 4096);
    EXPECT_EQ(At(kPlayer + 8), voice); // resumed, not restarted
    // Stop, then the short sound, which ends by itself.
    Feed(c, {0, 0});
    Tick();
    // Once the sound is stopped its old handle no longer finds a voice, so a kept copy of the
    // handle is harmless to look up.
    EXPECT_LT(SNDVOICEI_get(voice), 0);
    EXPECT_EQ(SNDYORPI_classhandles(c, handles, 4), 0);
    Feed(c, {1, 1});
    Tick();
    EXPECT_EQ(At(kPlayerSink), 1);
    PumpCapture(33);
    Tick();
    // The member data still asks for state 1, but the sound has run out, and the player reports 0
    // instead of starting it again.
    EXPECT_EQ(At(kPlayerSink), 0);
    // The current sample index is a signed byte, the highest of the big-endian word at offset 16.
    // -1 means no sample.
    EXPECT_EQ(s8(At(kPlayer + 16) >> 24), -1);
}

// Volume on a playing sound is linear (value / 32767) times the master volume.
TEST_F(EventTest, PlayerVolumeIsLinearTimesMaster) {
    s32 h = Load("bank\nsoundbank basic.txt\nmodule M 1 1 max=4\n"
                 "node md classdata count=2\nnode destroy destroy\n"
                 "node p player params=1 samples=0:0 index.0=2 param.0=32767\n"
                 "copy md.value.0 -> p.state\ncopy md.value.1 -> p.param.0\nrun p\nrun destroy\n");
    ASSERT_GT(h, 0);
    // The master volume runs to 127, so 100 scales each gain by 100 / 127. A value of 16384 then
    // gives about 0.5 * 0.787 = 0.394.
    SNDmastervol(100);
    Class* c = Create("M", {1, 32767});
    Tick();
    u32 size = 0;
    u8* b = SNDYORPI_instancebytes(0, &size);
    ASSERT_NE(b, nullptr);
    // The layout up to the player is the same as in the player module above: it starts at 68 and
    // keeps its handle at 8. SNDVOICEI_get turns that handle into a channel index.
    s32 voice = SNDVOICEI_get(s32(Word(b + 68 + 8)));
    ASSERT_GE(voice, 0);
    // The last value lies above full scale and is held at 32767, so it gives the full 100 / 127.
    for (s32 v : {16384, 1000, 0, 40000}) {
        Feed(c, {1, v});
        Tick();
        f32 linear = f32(std::min(v, 32767)) / 32767.0f;
        EXPECT_FLOAT_EQ(sndgs.chanpub[voice].gain, linear * 100.0f / 127.0f) << v;
    }
}

// Removing the bank in mid-sound must stop the voice, destroy the module instance and give back
// its references on the class. The class instance itself outlives all this and can still be fed.
TEST_F(EventTest, RemovingABankWhilePlayingStopsItsPlayers) {
    s32 h = Load(kPlayerModule);
    ASSERT_GT(h, 0);
    Class* c = Create("M", {1, 0});
    Tick();
    s32 voice = At(kPlayer + 8);
    ASSERT_GE(SNDVOICEI_get(voice), 0);
    EXPECT_EQ(SNDYORP_removemodulebank(h), 0);
    m_Banks.back().first = 0;
    EXPECT_LT(SNDVOICEI_get(voice), 0);
    EXPECT_EQ(SNDYORPI_instancebytes(0, nullptr), nullptr);
    s32 refs = 0;
    c->GetRefCount(&refs);
    EXPECT_EQ(refs, 1); // the module's clients let go
    // The handle is stale now, and a second removal is refused.
    EXPECT_EQ(SNDYORP_removemodulebank(h), SND_ERR_INVALID);
    Feed(c, {1, 0}); // nobody listens any more
}

// Damaged banks: one per check, each refused whole by the loader.
// A bank kept in another block: its sound banks' headers follow the module
// part there and the engine reads them from the copy, never the old block;
// headers whose samples lie past them cannot move, and the bank is refused.
HostBlock* s_MoveTo = nullptr;
u32 s_MoveRequired = 0;
// Stands in for the caller's allocator: it notes how much room the loader asked for and returns
// the block the test has chosen. s_MoveTo must be set before a load that uses it, because it is
// dereferenced here.
void* MoveBank(void*, u32 required, u32) {
    s_MoveRequired = required;
    return s_MoveTo->data();
}

TEST_F(EventTest, AMovedBankReadsItsSoundBanksFromTheCopiedHeaders) {
    // The builder looks for sound banks in the directory it is given, so both texts are put side
    // by side: an empty patch without samples and a copy of the ordinary fixture with them.
    const std::string dir = ::testing::TempDir() + "moved-bank";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/empty.txt") << "patch empty\n";
    std::ofstream(dir + "/basic.txt") << std::ifstream(FixturePath("basic.txt")).rdbuf();
    const std::string module = "module M 1 1 max=4\nnode destroy destroy\nnode on create\n"
                               "node p player samples=0:0\nrun on -> p.state\nrun p\nrun destroy\n";
    for (const char* sound : {"empty.txt", "basic.txt"}) {
        SCOPED_TRACE(sound);
        std::vector<u8> b;
        std::string err;
        ASSERT_TRUE(sndevent::Build(std::string("bank\nsoundbank ") + sound + "\n" + module, dir, &b, &err))
            << err;
        HostBlock from(b.size()), to(b.size());
        std::memcpy(from.data(), b.data(), b.size());
        s_MoveTo = &to;
        // The header word at 24 is the size of the module part and the one at 36 the size of the
        // sound bank's headers. Together they are all that the move asks for.
        u32 part = Word(&b[24]), hdr = Word(&b[36]);
        SNDSYS_entercritical();
        s32 h = SNDYORP_addmodulebank(from.data(), u32(b.size()), nullptr, 0, MoveBank);
        SNDSYS_leavecritical();
        EXPECT_EQ(s_MoveRequired, part + hdr);
        bool alone = std::string(sound) == "empty.txt";
        if (!alone) {
            EXPECT_EQ(h, SND_ERR_INVALID);
            // A refused load must not leave a sound bank behind, so every slot has to be empty
            // again.
            for (s32 i = 0; i < sndgs.opts.set.maxbanks; i++)
                EXPECT_EQ(sndgs.banks[i].image, nullptr) << i;
            continue;
        }
        ASSERT_GT(h, 0);
        // Overwrites the old block, so anything still read from it would show up as wrong data in
        // the checks and the tick below.
        std::memset(from.data(), 0xCC, from.size());
        // The loaded bank keeps the slot number of its sound bank in the word at 64, which is how
        // the test finds the entry in sndgs.banks.
        s32 sb = s32(Word(to.data() + 64));
        ASSERT_GE(sb, 0);
        EXPECT_EQ(sndgs.banks[sb].image, to.data() + part);
        EXPECT_EQ(sndgs.banks[sb].size, hdr);
        // In the copy the headers sit directly behind the module part, so their offset equals its
        // size.
        EXPECT_EQ(Word(to.data() + 32), part);
        Class* c = Create("M", {});
        Tick(); // the empty patch plays nothing
        EXPECT_EQ(SNDYORPI_livecount(h, 0), 1);
        m_Instances.pop_back();
        c->Release();
        // The blocks are locals of this loop, so the bank has to be removed before they go out of
        // scope. That also frees the sound bank's slot.
        EXPECT_EQ(SNDYORP_removemodulebank(h), 0);
        EXPECT_EQ(sndgs.banks[sb].image, nullptr);
    }
    std::filesystem::remove_all(dir);
}

// Each row breaks one thing in a copy of a good bank. The checker and the loader must both refuse
// it, and the loader must leave nothing registered that could react to a later class instance.
TEST_F(EventTest, DamagedBanksAreRefusedWhole) {
    std::vector<u8> good = Block(kPlayerModule);
    const char* why = nullptr;
    // The unchanged bank has to pass first, otherwise the refusals below would prove nothing.
    ASSERT_EQ(SNDYORP_checkmodulebank(good.data(), u32(good.size()), &why), 0) << why;
    // Header words give the offsets of the tables: 48 fix-ups, 52 relocations, 56 bindings and 28
    // the module descriptor. The first three begin with a count, so their entries start 4 bytes
    // in.
    u32 fix = Word(&good[48]), rel = Word(&good[52]), bind = Word(&good[56]), desc = Word(&good[28]);
    // The descriptor points to the instance template at 44. Node offsets such as kPlayer are added
    // to this to damage a node's starting values.
    u32 templ = Word(&good[desc + 44]);
    // Writes a word big-endian, the counterpart of Word.
    auto put = [](std::vector<u8>& b, u32 at, u32 v) {
        b[at] = u8(v >> 24), b[at + 1] = u8(v >> 16), b[at + 2] = u8(v >> 8), b[at + 3] = u8(v);
    };
    struct Row {
        const char* what;
        std::function<void(std::vector<u8>&)> damage;
    } rows[] = {
        {"short header", [](std::vector<u8>& b) { b.resize(80); }},
        {"module part past the block", [&](std::vector<u8>& b) { put(b, 24, u32(b.size()) + 4); }},
        {"fix-up count past the block", [&](std::vector<u8>& b) { put(b, fix, 0x10000000); }},
        {"fix-up outside the code", [&](std::vector<u8>& b) { put(b, fix + 4, Word(&b[20]) + 40); }},
        {"fix-up naming type 40", [&](std::vector<u8>& b) { b[Word(&b[fix + 4]) + 5] = 40; }},
        {"run step without a fix-up", [&](std::vector<u8>& b) { put(b, fix, 0); }},
        {"relocation past the module part", [&](std::vector<u8>& b) { put(b, rel + 4, Word(&b[24])); }},
        {"binding count past the block", [&](std::vector<u8>& b) { put(b, bind, 0x01000000); }},
        {"binding record past the block", [&](std::vector<u8>& b) { put(b, bind + 8, u32(b.size())); }},
        {"binding to no handle", [&](std::vector<u8>& b) { put(b, bind + 4, templ + 2); }},
        {"instance size past the module part", [&](std::vector<u8>& b) { put(b, desc + 48, 0x00100000); }},
        {"destroy node past the instance",
         [&](std::vector<u8>& b) { put(b, desc + 52, Word(&b[desc + 48])); }},
        {"player past the instance", [&](std::vector<u8>& b) { put(b, desc + 60, Word(&b[desc + 48]) - 8); }},
        {"player parameter index 12", [&](std::vector<u8>& b) { b[templ + kPlayer + 28] = 12; }},
        {"sample list count past the block",
         [&](std::vector<u8>& b) { put(b, Word(&b[templ + kPlayer + 4]), 0x00FFFFFF); }},
        {"state with no room in the instance",
         [&](std::vector<u8>& b) {
             // Skips a leading word and two 12-byte records of the program and stores 200 as a
             // big-endian halfword, an offset too large for the instance.
             b[Word(&b[desc + 40]) + 4 + 12 * 2] = 0;
             b[Word(&b[desc + 40]) + 5 + 12 * 2] = 200;
         }},
        {"program past the code region", [&](std::vector<u8>& b) { put(b, desc + 40, Word(&b[20]) - 4); }},
        {"sound bank past the block", [&](std::vector<u8>& b) { put(b, 36, u32(b.size())); }},
    };
    for (const Row& row : rows) {
        std::vector<u8> bad = good;
        // Damage is done to a fresh copy, so one row's fault cannot hide another's.
        row.damage(bad);
        why = nullptr;
        EXPECT_EQ(SNDYORP_checkmodulebank(bad.data(), u32(bad.size()), &why), SND_ERR_INVALID) << row.what;
        SNDSYS_entercritical();
        EXPECT_EQ(SNDYORP_addmodulebank(bad.data(), u32(bad.size()), nullptr, 0, nullptr), SND_ERR_INVALID)
            << row.what;
        SNDSYS_leavecritical();
        EXPECT_EQ(sndyorp.banks, nullptr) << row.what;
        // After the refusal the class M can still be instantiated, but no module may attach to it.
        // An instance appearing here would mean that the refused bank had left its hook in the
        // registry.
        ClassHandle m;
        ASSERT_EQ(m.Set({"M", 1, 1}), RESULT_OK);
        Class* c = nullptr;
        ASSERT_EQ(Class::CreateInstance(&m, nullptr, 0, &c), RESULT_OK);
        EXPECT_EQ(SNDYORPI_instancebytes(0, nullptr), nullptr) << row.what;
        // This instance was not made with Create, so teardown does not know it and it has to be
        // released here.
        c->Release();
    }
}

} // namespace

namespace {

// A file that cannot be opened gives an empty string and no error of its own.
std::string ReadFixture(const std::string& name) {
    std::ifstream f(std::string(SND_FIXTURES_DIR) + "/event/" + name);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

const char* const kFixtures[] = {"system.txt",  "compat.txt", "engine.txt",
                                 "oneshot.txt", "nodes.txt",  "looped.txt"};

// Takes each fixture from text to bytes, through the engine's own check for its kind, back to text
// and to bytes again. Comparing the two sets of bytes shows that the dump loses nothing, even
// where its text differs from the fixture's.
TEST(SndEventTool, FixturesLoadAndDumpBackToTheSameBytes) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        std::vector<u8> b, again;
        std::string err, text;
        ASSERT_TRUE(sndevent::Build(ReadFixture(name), std::string(SND_FIXTURES_DIR) + "/event", &b, &err))
            << err;
        const char* why = nullptr;
        switch (sndevent::KindOf(b)) {
        case sndevent::KIND_SYSTEM:
            EXPECT_EQ(System::Check(b.data(), u32(b.size()), &why), RESULT_OK) << why;
            break;
        case sndevent::KIND_COMPAT:
            EXPECT_EQ(Snd::Yorp::CheckYorp1CompatibilitySystem(b.data(), u32(b.size()), &why), 0) << why;
            break;
        case sndevent::KIND_BANK:
            EXPECT_EQ(SNDYORP_checkmodulebank(b.data(), u32(b.size()), &why), 0) << why;
            break;
        // A block of no known kind is recorded as a failure, but the loop goes on to the dump.
        case sndevent::KIND_NONE:
            ADD_FAILURE() << "no magic";
        }
        ASSERT_TRUE(sndevent::Dump(b, &text, &err)) << err;
        // The rebuild is given the current directory and not the fixture directory, so the dumped
        // text has to carry what it needs.
        ASSERT_TRUE(sndevent::Build(text, ".", &again, &err)) << err;
        EXPECT_EQ(again, b);
    }
}

TEST(SndEventTool, VerifyNamesWhatTheLoaderRefused) {
    std::string dir = ::testing::TempDir();
    std::vector<u8> good, bad;
    std::string err;
    ASSERT_TRUE(
        sndevent::Build(ReadFixture("oneshot.txt"), std::string(SND_FIXTURES_DIR) + "/event", &good, &err));
    bad = good;
    bad[48] = 0x7F; // the fix-up table's offset past the block
    std::string goodPath = dir + "/good.ybk", badPath = dir + "/bad.ybk", out = dir + "/verify.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool opens it.
    std::ofstream(goodPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), s64(good.size()));
    std::ofstream(badPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), s64(bad.size()));
    // Both files go into one run: the good one must still be reported as ok, while the bad one
    // alone makes the exit status 1.
    std::string cmd = std::string(SNDEVENT_TOOL) + " verify " + goodPath + " " + badPath + " > " + out;
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status on POSIX, so the tool's own exit code has to be taken out
    // of it.
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("good.ybk: ok"), std::string::npos) << text;
    EXPECT_NE(text.find("bad.ybk: refused: a table lies past the block"), std::string::npos) << text;
    rc = std::system((std::string(SNDEVENT_TOOL) + " verify " + dir + " > /dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 1); // a directory is no block
}

} // namespace
