// Flow framework: reference-counted modules, group stages, queued transitions.
#include "FlowMan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
// Modules and groups write to this one log, so a comparison checks their order relative to each
// other too.
Log gLog;

// A module that records its starts and stops. Tests set its results to make it refuse, and its
// hooks to look at the manager from inside a start or stop.
class TestModule : public FlowModuleC {
  public:
    explicit TestModule(std::string name) : m_Name(std::move(name)) {}

    // The list ends with a null entry, which is how its length is known. Changing it may move the
    // array that GSGetDependencyList hands out, so the tests set dependencies before the manager
    // starts anything.
    void DependOn(std::vector<FlowModuleC*> deps) {
        m_Deps.clear();
        for (FlowModuleC* d : deps) {
            m_Deps.push_back({d});
        }
        m_Deps.push_back({nullptr});
    }

    void GSPreModuleStart(FlowModuleC*) override {}
    void GSPostModuleStart(FlowModuleC*) override {}
    void GSPreModuleStop(FlowModuleC*) override {}
    void GSPostModuleStop(FlowModuleC*) override {}
    // The line is logged before the result is returned, so a refused start still shows as "start
    // c" with no "stop c" after it.
    u8 GSStart() override {
        gLog.push_back("start " + m_Name);
        if (onStart) {
            onStart();
        }
        return startResult;
    }
    u8 GSStop() override {
        gLog.push_back("stop " + m_Name);
        if (onStop) {
            onStop();
        }
        return stopResult;
    }
    // The interface wants a mutable pointer from a const method, hence the cast. The vector holds
    // at least the null entry, so the pointer is valid for a module without dependencies.
    FlowModuleListEntryT* GSGetDependencyList() const override {
        return const_cast<FlowModuleListEntryT*>(m_Deps.data());
    }
    FlowModuleListEntryT* GSGetAntiDependencyList() const override { return nullptr; }
    const char* GSGetModuleName() const override { return m_Name.c_str(); }

    // Zero means refused, for a start as for a stop.
    u8 startResult = 1;
    u8 stopResult = 1;
    std::function<void()> onStart;
    std::function<void()> onStop;

  private:
    std::string m_Name;
    std::vector<FlowModuleListEntryT> m_Deps{{nullptr}};
};

// Stage tables are built per test: stage id -> module list.
class TestGroup : public FlowGroupC {
  public:
    // Turns the test's description into the tables the framework walks: stages end with id -1 and
    // each module list with a null entry. The order of stages is kept, since a start without a
    // stage takes the first one listed.
    TestGroup(std::string name, std::vector<s32> stages, std::map<s32, std::vector<FlowModuleC*>> lists)
        : m_Name(std::move(name)) {
        for (s32 s : stages) {
            m_Stages.push_back({s, "stage"});
        }
        m_Stages.push_back({-1, nullptr});
        for (auto& [stage, modules] : lists) {
            auto& list = m_Lists[stage];
            for (FlowModuleC* m : modules) {
                list.push_back({m});
            }
            list.push_back({nullptr});
        }
    }

    void GSProcess() override { gLog.push_back(m_Name + " process " + std::to_string(GetActiveStage())); }
    u8 GSTransition(s32 from, s32 to) override {
        gLog.push_back(m_Name + " transition " + std::to_string(from) + "->" + std::to_string(to));
        if (onTransition) {
            onTransition(from, to);
        }
        return 1;
    }
    FlowStageT* GSGetStageList() const override { return const_cast<FlowStageT*>(m_Stages.data()); }
    FlowStageTransitionT* GSGetTransitionList() const override {
        return const_cast<FlowStageTransitionT*>(m_Transitions);
    }
    // A stage missing from lists has no module list and yields null, while a stage given as {10,
    // {}} yields a list holding only its end marker.
    FlowModuleListEntryT* GSGetStageModuleList(s32 stageId) const override {
        auto it = m_Lists.find(stageId);
        return it == m_Lists.end() ? nullptr : const_cast<FlowModuleListEntryT*>(it->second.data());
    }
    const char* GSGetGroupName() const override { return m_Name.c_str(); }
    // Logging the active stage next to the new one shows when the switch happens: "g0 begin 2
    // active 1" means the group still reports the old stage at this call.
    void TransitionStartCallback(s32 newStageId) const override {
        gLog.push_back(m_Name + " begin " + std::to_string(newStageId) + " active " +
                       std::to_string(GetActiveStage()));
    }

    // Runs inside GSTransition, so a test can queue more work while the manager is in the middle
    // of Process.
    std::function<void(s32, s32)> onTransition;

  private:
    std::string m_Name;
    std::vector<FlowStageT> m_Stages;
    FlowStageTransitionT m_Transitions[1] = {{-1, -1}};
    std::map<s32, std::vector<FlowModuleListEntryT>> m_Lists;
};

// Serves groups the test has built beforehand. The tests fill the vector before Init, and a
// group's id is its index there.
class TestManager : public FlowManagerC {
  public:
    std::vector<TestGroup*> groups;

    s32 GSGetNumGroups() override { return s32(groups.size()); }
    FlowGroupC* GSCreateGroup(s32 id) override { return groups[id]; }
    // Nothing is deleted here because the fixture owns the groups and deletes them in TearDown.
    // Deleting here as well would free them twice.
    void GSDestroyGroup(s32, FlowGroupC*) override {}
};

class FlowTest : public ::testing::Test {
  protected:
    // The shutdown of the previous test can write to the log after its last check, so each test
    // starts by emptying it.
    void SetUp() override { gLog.clear(); }
    void TearDown() override {
        // The manager has to let go of the groups before they are deleted, and of the modules
        // before the fixture destroys them.
        if (manager.IsInitialized()) {
            manager.Shutdown();
        }
        for (TestGroup* g : manager.groups) {
            delete g;
        }
    }

    // The name comes from the index the group is about to get, so the first is "g0" with id 0 and
    // the log lines can be matched to ids.
    TestGroup* AddGroup(std::vector<s32> stages, std::map<s32, std::vector<FlowModuleC*>> lists) {
        auto* g =
            new TestGroup("g" + std::to_string(manager.groups.size()), std::move(stages), std::move(lists));
        manager.groups.push_back(g);
        return g;
    }

    // Reading empties the log, so each check covers just what happened since the one before.
    std::vector<std::string> TakeLog() { return std::exchange(gLog, {}); }
    // Finds the modules that the case tables name. dep2 is not among them; the test that needs it
    // uses the member.
    TestModule* ByName(const std::string& name) {
        for (TestModule* m : {&a, &b, &c, &shared, &dep, &deepDep}) {
            if (m->GSGetModuleName() == name) {
                return m;
            }
        }
        return nullptr;
    }
    // Order and repeats are kept, so {"b", "b"} lists b twice. A misspelt name would give a null
    // entry, which reads as the end of the list.
    std::vector<FlowModuleC*> Modules(const std::vector<const char*>& names) {
        std::vector<FlowModuleC*> out;
        for (const char* n : names) {
            out.push_back(ByName(n));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the modules go before the manager. A shutdown
    // left to the manager's destructor would come after they are gone.
    TestManager manager;
    TestModule a{"a"}, b{"b"}, c{"c"}, shared{"shared"}, dep{"dep"}, dep2{"dep2"}, deepDep{"deepDep"};
};

// One transition from stage 1 to stage 2 of a single group.
struct TransitionCase {
    const char* name;
    std::vector<const char*> from;
    std::vector<const char*> to;
    Log startLog; // modules started by StartGroup
    Log stops;    // released before the group reports its new stage
    Log starts;   // started after
    // Expected reference counts after the transition. A module must be started exactly when its
    // count is above 0.
    std::map<std::string, s32> counts;
};

// GoogleTest prints a case through this function, so a failure shows the case's name and not its
// raw bytes.
void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

class FlowTransitionTest : public FlowTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(FlowTransitionTest, StartsAndStopsOnlyWhatChanges) {
    const TransitionCase& tc = GetParam();
    // Every case gets the chain a, dep, deepDep, so a list that names only a brings in all three.
    a.DependOn({&dep});
    dep.DependOn({&deepDep});
    AddGroup({1, 2}, {{1, Modules(tc.from)}, {2, Modules(tc.to)}});
    manager.Init();

    ASSERT_TRUE(manager.StartGroup(0, -1));
    EXPECT_EQ(TakeLog(), tc.startLog);
    ASSERT_TRUE(manager.QueueTransition(0, 2));
    manager.Process();
    // The fixed order of a transition is stops, the begin callback, starts, GSTransition, then the
    // frame's work. The first case gives "stop b", "g0 begin 2 active 1", "start c", "g0
    // transition 1->2", "g0 process 2".
    Log expected = tc.stops;
    expected.push_back("g0 begin 2 active 1");
    expected.insert(expected.end(), tc.starts.begin(), tc.starts.end());
    expected.insert(expected.end(), {"g0 transition 1->2", "g0 process 2"});
    EXPECT_EQ(TakeLog(), expected);
    for (auto& [name, count] : tc.counts) {
        EXPECT_EQ(ByName(name)->GetRefCount(), count) << name;
        EXPECT_EQ(ByName(name)->IsStarted(), count > 0) << name;
    }
}

// A module in both lists is not stopped and started again. b listed twice and then once ends at 1
// without a stop. In the last case dep loses the reference held through a but keeps the one from
// the list, so it stays at 1, and deepDep stays up with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowTransitionTest,
    ::testing::Values(TransitionCase{"SharedModuleKeepsRunning",
                                     {"b", "shared"},
                                     {"shared", "c"},
                                     {"start b", "start shared"},
                                     {"stop b"},
                                     {"start c"},
                                     {{"shared", 1}, {"b", 0}, {"c", 1}}},
                      TransitionCase{"SameModulesTouchNothing",
                                     {"b", "c"},
                                     {"c", "b"},
                                     {"start b", "start c"},
                                     {},
                                     {},
                                     {{"b", 1}, {"c", 1}}},
                      TransitionCase{
                          "ListedTwiceCountsTwice", {"b", "b"}, {"b"}, {"start b"}, {}, {}, {{"b", 1}}},
                      TransitionCase{"DependenciesStartFirstAndStopLast",
                                     {"a"},
                                     {"b"},
                                     {"start deepDep", "start dep", "start a"},
                                     {"stop a", "stop dep", "stop deepDep"},
                                     {"start b"},
                                     {{"a", 0}, {"dep", 0}, {"deepDep", 0}, {"b", 1}}},
                      TransitionCase{"DependencyAlsoListedDirectlyKeepsRunning",
                                     {"a", "dep"},
                                     {"dep"},
                                     {"start deepDep", "start dep", "start a"},
                                     {"stop a"},
                                     {},
                                     {{"a", 0}, {"dep", 1}, {"deepDep", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting goes depth first: dep's own dependency, dep, then dep2, then a. Stopping also takes the
// dependencies in list order, so dep and deepDep stop before dep2; it is not the reverse of the
// start.
TEST_F(FlowTest, SiblingDependenciesStartInListOrderAndStopAfterTheirModule) {
    a.DependOn({&dep, &dep2});
    dep.DependOn({&deepDep});
    AddGroup({1}, {{1, {&a}}});
    manager.Init();
    manager.StartGroup(0, 1);
    EXPECT_EQ(TakeLog(), (Log{"start deepDep", "start dep", "start dep2", "start a"}));
    EXPECT_TRUE(manager.StopGroup(0));
    EXPECT_EQ(TakeLog(), (Log{"stop a", "stop dep", "stop deepDep", "stop dep2"}));
}

TEST_F(FlowTest, ModuleSharedByTwoGroupsSurvivesOneStopping) {
    AddGroup({1}, {{1, {&shared}}});
    AddGroup({10}, {{10, {&shared, &b}}});
    manager.Init();
    manager.StartGroup(0, -1);
    manager.StartGroup(1, -1);
    EXPECT_EQ(TakeLog(), (Log{"start shared", "start b"}));
    // Both groups hold shared, so it started once and has a count of 2. Stopping group 1 releases
    // it without stopping it, and only b goes down.
    EXPECT_EQ(shared.GetRefCount(), 2);

    EXPECT_TRUE(manager.StopGroup(1));
    EXPECT_EQ(TakeLog(), (Log{"stop b"}));
    EXPECT_TRUE(shared.IsStarted());
    EXPECT_EQ(manager.GetActiveStage(1), -1);

    // A second stop must not release group 1's modules again: shared would fall to 0 and stop
    // while group 0 still uses it.
    EXPECT_FALSE(manager.StopGroup(1)) << "a stopped group stops nothing";
    EXPECT_TRUE(manager.StopGroup(0));
    EXPECT_EQ(TakeLog(), (Log{"stop shared"}));
}

// Process works through the queue until it is empty and only then gives each group its frame.
// Stage 2 is therefore entered and left without a "g0 process 2" line.
TEST_F(FlowTest, TransitionQueuedInsideGSTransitionRunsInTheSameProcess) {
    TestGroup* g = AddGroup({1, 2, 3}, {{1, {&a}}, {2, {&b}}, {3, {&c}}});
    AddGroup({10}, {{10, {}}});
    g->onTransition = [&](s32, s32 to) {
        if (to == 2) {
            // By the time GSTransition runs the group already reports the new stage, so the
            // request queued here leaves from stage 2.
            EXPECT_EQ(manager.GetActiveStage(0), 2);
            EXPECT_TRUE(manager.QueueTransition(0, 3));
        }
    };
    manager.Init();
    manager.StartGroup(0, -1);
    manager.StartGroup(1, -1);
    TakeLog();
    manager.QueueTransition(0, 2);
    manager.Process();
    EXPECT_EQ(TakeLog(),
              (Log{"stop a", "g0 begin 2 active 1", "start b", "g0 transition 1->2", "stop b",
                   "g0 begin 3 active 2", "start c", "g0 transition 2->3", "g0 process 3", "g1 process 10"}));
    EXPECT_EQ(manager.GetNumQueuedTransitions(), 0);
    EXPECT_EQ(b.GetRefCount(), 0);
}

// The stage changes between the two halves of a transition. A module that asks for the active
// stage gets 1 while it is being stopped and 2 while it is being started.
TEST_F(FlowTest, ActiveStageIsTheOldOneWhileStoppingAndTheNewOneWhileStarting) {
    AddGroup({1, 2}, {{1, {&a}}, {2, {&b}}});
    std::vector<s32> seen;
    a.onStop = [&] { seen.push_back(manager.GetActiveStage(0)); };
    b.onStart = [&] { seen.push_back(manager.GetActiveStage(0)); };
    manager.Init();
    manager.StartGroup(0, -1);
    manager.QueueTransition(0, 2);
    manager.Process();
    EXPECT_EQ(seen, (std::vector<s32>{1, 2}));
    EXPECT_EQ(manager.GetActiveStage(0), 2);
}

// A second request queued before the first is applied must leave from the
// stage the first one leads to, or the first stage's modules are released twice.
TEST_F(FlowTest, TwoQueuedTransitionsChainTheirStages) {
    AddGroup({1, 2, 3}, {{1, {&a, &shared}}, {2, {&b, &shared}}, {3, {&c}}});
    manager.Init();
    manager.StartGroup(0, -1);
    TakeLog();
    EXPECT_TRUE(manager.QueueTransition(0, 2));
    EXPECT_TRUE(manager.QueueTransition(0, 3));
    EXPECT_EQ(manager.GetQueuedTransition(0), 2) << "the first entry's target";
    EXPECT_EQ(manager.GetNumQueuedTransitions(), 2);
    manager.Process();
    EXPECT_EQ(TakeLog(),
              (Log{"stop a", "g0 begin 2 active 1", "start b", "g0 transition 1->2", "stop b", "stop shared",
                   "g0 begin 3 active 2", "start c", "g0 transition 2->3", "g0 process 3"}));
    for (TestModule* m : {&a, &b, &shared}) {
        EXPECT_EQ(m->GetRefCount(), 0) << m->GSGetModuleName();
        EXPECT_FALSE(m->IsStarted()) << m->GSGetModuleName();
    }
    EXPECT_EQ(c.GetRefCount(), 1);
}

TEST_F(FlowTest, QueueRequestsThatChangeNothingOrCannotBeHeld) {
    AddGroup({1, 2}, {{1, {&a}}, {2, {&b}}});
    AddGroup({10}, {{10, {}}});
    manager.Init();
    manager.StartGroup(0, -1);

    EXPECT_EQ(manager.GetQueuedTransition(0), -1);
    EXPECT_TRUE(manager.QueueTransition(0, 1)) << "to the current stage: accepted";
    EXPECT_EQ(manager.GetNumQueuedTransitions(), 0) << "and dropped";
    // A request for a stopped group fails, unlike one for the current stage, which counts as done
    // although nothing is queued.
    EXPECT_FALSE(manager.QueueTransition(1, 10)) << "group 1 is stopped";
    EXPECT_EQ(manager.GetNumQueuedTransitions(), 0);

    // Ten requests fill the queue; the eleventh is refused and nothing is lost.
    for (s32 i = 0; i < FlowManagerC::MAX_QUEUED_TRANSITIONS; i++) {
        // The targets alternate, 2 for even i and 1 for odd, so each request differs from the
        // target before it and none is dropped. The request for stage 1 at i = 1 is queued
        // although the group is still in stage 1: the comparison is with the last queued target.
        EXPECT_TRUE(manager.QueueTransition(0, i % 2 == 0 ? 2 : 1)) << i;
    }
    EXPECT_FALSE(manager.QueueTransition(0, 2));
    EXPECT_EQ(manager.GetNumQueuedTransitions(), FlowManagerC::MAX_QUEUED_TRANSITIONS);
    manager.Process();
    // The tenth request, i = 9, leads to stage 1, so after all ten the counts must be back where
    // they began, at 1 for a and 0 for b.
    EXPECT_EQ(manager.GetActiveStage(0), 1);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_TRUE(a.IsStarted());
    EXPECT_FALSE(b.IsStarted());
}

// The queue is shared by all groups. Dropping group 0's entry must leave group 1's in place, and
// running group 0's later would start b for a group that is stopped.
TEST_F(FlowTest, StoppingAGroupDropsItsPendingTransitions) {
    AddGroup({1, 2}, {{1, {&a}}, {2, {&b}}});
    AddGroup({10, 11}, {{10, {}}, {11, {&c}}});
    manager.Init();
    manager.StartGroup(0, -1);
    manager.StartGroup(1, -1);
    manager.QueueTransition(0, 2);
    manager.QueueTransition(1, 11);
    EXPECT_TRUE(manager.StopGroup(0));
    EXPECT_EQ(manager.GetQueuedTransition(0), -1);
    EXPECT_EQ(manager.GetQueuedTransition(1), 11);
    manager.Process();
    EXPECT_EQ(a.GetRefCount(), 0);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_FALSE(b.IsStarted());
    EXPECT_TRUE(c.IsStarted()) << "the other group's transition still runs";
}

// A refused start: the walk ends at the refusal, what started stops in
// reverse, and the group is left stopped with every count back at 0.
struct RefusalCase {
    const char* name;
    std::vector<const char*> list;
    // The module whose GSStart returns 0. It may be a dependency that the list does not name.
    const char* refuses;
    // The complete log of the failed start, rollback included.
    Log log;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class FlowRefusalTest : public FlowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FlowRefusalTest, StartGroupStopsWhatStartedInReverse) {
    const RefusalCase& rc = GetParam();
    a.DependOn({&dep});
    dep.DependOn({&deepDep});
    // The refusal is set before the group starts, as GSStart reads the value at the moment it is
    // called.
    ByName(rc.refuses)->startResult = 0;
    AddGroup({1}, {{1, Modules(rc.list)}});
    manager.Init();

    EXPECT_FALSE(manager.StartGroup(0, -1));
    EXPECT_EQ(TakeLog(), rc.log);
    EXPECT_FALSE(manager.IsGroupStarted(0));
    EXPECT_EQ(manager.GetActiveStage(0), -1);
    // The module reported is the one that refused, even when it was reached through another: with
    // dep refusing, the answer is dep and not a.
    EXPECT_EQ(manager.GetRefusedModule(), ByName(rc.refuses));
    for (TestModule* m : {&a, &b, &c, &shared, &dep, &deepDep}) {
        EXPECT_EQ(m->GetRefCount(), 0) << m->GSGetModuleName();
        EXPECT_FALSE(m->IsStarted()) << m->GSGetModuleName();
    }
    manager.Process();
    EXPECT_EQ(TakeLog(), Log{}) << "a stopped group does no work";
}

// In the second case b and deepDep are up when dep refuses, so deepDep stops, then b. dep itself
// gets no stop, because it never came up, and a is not tried. The rollback runs in the reverse of
// the start order, unlike an ordinary stop, which takes dependencies in list order.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlowRefusalTest,
    ::testing::Values(
        RefusalCase{"LaterModulesNeverStart", {"b", "c", "shared"}, "c", {"start b", "start c", "stop b"}},
        RefusalCase{"RefusedDependencyKeepsItsModuleDown",
                    {"b", "a", "c"},
                    "dep",
                    {"start b", "start deepDep", "start dep", "stop deepDep", "stop b"}},
        RefusalCase{"ReverseOfTheStartOrder",
                    {"b", "a", "shared", "c"},
                    "c",
                    {"start b", "start deepDep", "start dep", "start a", "start shared", "start c",
                     "stop shared", "stop a", "stop dep", "stop deepDep", "stop b"}},
        RefusalCase{"FirstModuleRefuses", {"c", "b"}, "c", {"start c"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The failed start of group 1 had already taken a second reference to shared. The rollback has to
// give it back without stopping the module, so the count returns to 1 and the log has no "stop
// shared".
TEST_F(FlowTest, RefusedStartLeavesAnotherGroupsModulesRunning) {
    AddGroup({1}, {{1, {&shared}}});
    AddGroup({10}, {{10, {&shared, &b, &c}}});
    c.startResult = 0;
    manager.Init();
    ASSERT_TRUE(manager.StartGroup(0, -1));
    EXPECT_FALSE(manager.StartGroup(1, -1));
    EXPECT_EQ(TakeLog(), (Log{"start shared", "start b", "start c", "stop b"}));
    EXPECT_TRUE(shared.IsStarted());
    EXPECT_EQ(shared.GetRefCount(), 1);
    EXPECT_TRUE(manager.IsGroupStarted(0));
}

// When c refuses, stage 1's module has already been stopped, and the group does not go back there.
// It ends with no stage, its queued move to stage 3 is dropped, and b, which did start, is stopped
// again.
TEST_F(FlowTest, RefusedStartInATransitionStopsTheGroup) {
    AddGroup({1, 2, 3}, {{1, {&a}}, {2, {&b, &c}}, {3, {&shared}}});
    c.startResult = 0;
    manager.Init();
    manager.StartGroup(0, -1);
    TakeLog();
    manager.QueueTransition(0, 2);
    manager.QueueTransition(0, 3);
    manager.Process();
    EXPECT_EQ(TakeLog(), (Log{"stop a", "g0 begin 2 active 1", "start b", "start c", "stop b"}))
        << "no GSTransition, no later transition, no per-frame work";
    EXPECT_FALSE(manager.IsGroupStarted(0));
    EXPECT_EQ(manager.GetActiveStage(0), -1);
    EXPECT_EQ(manager.GetNumQueuedTransitions(), 0);
    EXPECT_EQ(manager.GetRefusedModule(), &c);
    EXPECT_EQ(b.GetRefCount() + c.GetRefCount() + shared.GetRefCount(), 0);
}

// A refused stop separates the count from the started state: the count still falls to 0, but the
// module stays marked as started. The next start of the group then only raises the count to 1 and
// does not call GSStart.
TEST_F(FlowTest, FailedStopKeepsTheModuleRunning) {
    AddGroup({1, 2}, {{1, {&b}}});
    manager.Init();
    EXPECT_TRUE(manager.StartGroup(0, -1));
    TakeLog();
    b.stopResult = 0;
    manager.StopGroup(0);
    EXPECT_EQ(TakeLog(), (Log{"stop b"}));
    EXPECT_TRUE(b.IsStarted());
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_TRUE(manager.StartGroup(0, 1));
    EXPECT_EQ(TakeLog(), Log{}) << "still marked started: not started again";
    EXPECT_EQ(b.GetRefCount(), 1);
}

TEST_F(FlowTest, StartGroupWithoutAStageEntersTheFirstListed) {
    // The stages are listed as 7, 3, so entering 7 shows that the choice follows the list and not
    // the lowest id. The closing -1 entry is not counted as a stage.
    AddGroup({7, 3}, {{7, {&a}}, {3, {&b}}});
    manager.Init();
    EXPECT_FALSE(manager.IsGroupStarted(0));
    EXPECT_EQ(manager.GetActiveStage(0), -1);
    EXPECT_TRUE(manager.StartGroup(0, -1));
    EXPECT_TRUE(manager.IsGroupStarted(0));
    EXPECT_EQ(manager.GetActiveStage(0), 7);
    EXPECT_TRUE(a.IsStarted());
    EXPECT_EQ(manager.GetGroup(0)->GetNumStages(), 2);
}

// Callers start only stopped groups: a second start would count the stage's
// modules again, and its one stop would leave them running.
TEST_F(FlowTest, StartingAStartedGroupIsRefused) {
    AddGroup({1, 2}, {{1, {&a}}, {2, {&b}}});
    manager.Init();
    ASSERT_TRUE(manager.StartGroup(0, -1));
    TakeLog();
#ifdef TORVIK_ASSERTIONS
    // The death test runs the call in a child process. This process keeps its state, so the checks
    // after the #endif hold for both builds.
    EXPECT_DEATH(manager.StartGroup(0, 2), "assertion failed: .*only a stopped group is started");
#else
    testing::internal::CaptureStdout();
    // Stage 2 is asked for while stage 1 is active, so a start that went through would show in the
    // log, the active stage and b's count.
    EXPECT_FALSE(manager.StartGroup(0, 2));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("group 0 (g0) is already started"),
              std::string::npos);
#endif
    EXPECT_EQ(TakeLog(), Log{});
    EXPECT_EQ(manager.GetActiveStage(0), 1);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_TRUE(manager.StopGroup(0));
    EXPECT_EQ(TakeLog(), (Log{"stop a"})) << "one stop undoes the one start";
}

// Modules register themselves when they are constructed and leave when destroyed. Other modules
// may already exist, so positions are counted from before: last moves from before + 2 to before +
// 1 once middle is gone, and the order of the rest is kept.
TEST(FlowModuleRegistry, DestroyingAModuleClosesTheGap) {
    u32 before = FlowModuleC::GetNumModules();
    TestModule first("first");
    auto middle = std::make_unique<TestModule>("middle");
    TestModule last("last");
    ASSERT_EQ(FlowModuleC::GetNumModules(), before + 3);
    middle.reset();
    ASSERT_EQ(FlowModuleC::GetNumModules(), before + 2);
    EXPECT_EQ(FlowModuleC::GetModule(before), &first);
    EXPECT_EQ(FlowModuleC::GetModule(before + 1), &last);
}

} // namespace
