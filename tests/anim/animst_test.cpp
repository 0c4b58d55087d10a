// Animation states: starting, renaming, eviction, transitions and forcing.
#include "Mem.h"
#include "animtest.h"

namespace {

// One entry for each call of Select, kept in call order in g_Calls.
struct Call {
    u16 state;
    u32 reason;
};
std::vector<Call> g_Calls;

// Starts the state's first animation when the state starts.
u32 Select(AnimFileStateAnimList_t* list, u16 state, AnimObjHdr_t* hdr, AnimChannel_t* ch, void* user,
           u32 reason) {
    g_Calls.push_back({state, reason});
    // Other reasons are only recorded, and a state with an empty list is left without a channel
    // because Anims[0] would not exist. Handing state to the channel ties the two together, so
    // that the channel can later be found or renamed through its state.
    if (reason == ANIMST_REASON_START && list->NumAnims)
        AnimChanStartAnim(hdr, ch, list->Anims[0].Slot, list->Anims[0].AnimNum, 1.0f, state, user);
    return 0;
}

// Builds a run of n frame numbers alternating between 0 and 1, so Frames(3) gives " 0 1 0". The
// leading space lets the run follow directly after the colon of a seq line.
std::string Frames(u32 n) {
    std::string s;
    for (u32 i = 0; i < n; i++)
        s += " " + std::to_string(i % 2);
    return s;
}

class AnimStates : public ::testing::Test {
  protected:
    // A member and not a local of Load, so the bytes handed to the file module stay alive while
    // the test runs.
    Bytes m_File;
    AnimObjHdr_t m_Hdr{};
    AnimChannel_t m_Ch[8];
    AnimStInfo_t m_Info;
    AnimStSelectFunc_t m_Funcs[8] = {Select, Select, Select, Select, Select, Select, Select, Select};
    AnimStObjectTypeStateDef_t m_Def{8, 0, m_Funcs};
    void Load(const std::string& text) {
        m_File = MakeAnim(text);
        ASSERT_EQ(AnimFileLoadResidentBuffer(0xFFFFFFFF, m_File.data(), u32(m_File.size()), nullptr), 0u);
    }
    // The modules come up in dependency order and TearDown takes them down in reverse.
    // AnimTestEnvUp has no counterpart there because it starts the heaps and the disc once for the
    // whole run.
    void SetUp() override {
        AnimTestEnvUp();
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
        ASSERT_EQ(AnimWgtInit(4), 0u);
        ASSERT_EQ(AnimStInit(1), 0u);
        AnimStSetUpObjectType(0, &m_Def);
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        // The 8 is the length of m_Ch, so the two have to change together.
        AnimInitHeader(&m_Hdr, 1, 0, 8);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        AnimStInitStructure(&m_Info);
        // g_Calls is global and outlives the fixture, so entries of an earlier test would
        // otherwise remain.
        g_Calls.clear();
    }
    void TearDown() override {
        AnimFileStop();
        AnimStShutdown();
        AnimWgtShutdown();
        AnimShutdown();
    }
    // Advances states and channels by the same 1.0 step, states first, so the tests can count
    // calls of Tick as ticks of a fade.
    void Tick() {
        AnimStProcess(&m_Info, &m_Hdr, m_Ch, nullptr, 1.0f);
        AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    }
    // Writes the slots in array order as hexadecimal state, slash, decimal status. "FFFE/1 1/3"
    // means that slot 0 holds state 0xFFFE with status 1 and slot 1 holds state 1 with status 3,
    // which is what the state started last shows. Reading stops at the first inactive slot, so the
    // text also checks that the used slots are packed at the front.
    std::string Slots() {
        std::string s;
        for (const AnimStStatus_t& st : m_Info.StatusArray) {
            if (st.Status == ANIMST_STATESTATUS_INACTIVE) break;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%X/%u", s.empty() ? "" : " ", u32(st.State), u32(st.Status));
            s += buf;
        }
        return s;
    }
};

// Four states share one animation and there are no trans lines, so a change of state takes the
// default fade.
const char* kPlain = "joints 1\nstate 1\nanim 0\nstate 2\nanim 0\nstate 3\nanim 0\nstate 4\nanim 0\n"
                     "seq 16 0 : 0 1 0x8001\nframe : 1 2 3\nframe : 4 5 6\n";

TEST_F(AnimStates, RestartRenamesTheRunningStateToAGhost) {
    Load(kPlain);
    AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
    AnimStForceCurrentState(&m_Info, &m_Hdr, m_Ch, nullptr);
    EXPECT_EQ(m_Info.StatusArray[0].WeightInfo.Weight, 1.0f) << "forcing a lone current state";
    // State 1 is already current, so its slot has to take another number before a second state 1
    // can exist beside it.
    AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
    EXPECT_EQ(Slots(), "FFFE/1 1/3");
    EXPECT_EQ(m_Ch[0].State, 0xFFFE) << "its channel moved along";
    EXPECT_EQ(m_Ch[1].State, 1);
    // Without transition lists the replaced state fades over 10 ticks; a
    // restart meanwhile takes the next ghost number down.
    std::vector<f32> w;
    for (int i = 0; i < 10; i++) {
        // The second restart comes three ticks into the first ghost's fade. The first ghost must
        // keep its number and its pace, which the last weight checked below confirms.
        if (i == 3) {
            AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
            EXPECT_EQ(Slots(), "FFFE/1 FFFD/1 1/3");
        }
        Tick();
        // The weight drops by 0.1 a tick from 1.0. On the tenth tick the slot is gone and the
        // lookup gives null, so nine weights are collected, from 0.9 down to 0.1.
        if (AnimStStatus_t* s = AnimStGetStateStatus(&m_Info, 0xFFFE)) w.push_back(s->WeightInfo.Weight);
    }
    ASSERT_EQ(w.size(), 9u);
    EXPECT_NEAR(w[0], 0.9f, 1e-6);
    EXPECT_NEAR(w[8], 0.1f, 1e-6);
    // The second ghost has had only 7 of its 10 ticks by now, so further ticks are needed before
    // state 1 stands alone at full weight.
    for (int i = 0; i < 10; i++)
        Tick();
    EXPECT_EQ(Slots(), "1/3");
    EXPECT_EQ(AnimStGetStateStatus(&m_Info, 1)->WeightInfo.Weight, 1.0f);
}

TEST_F(AnimStates, EvictionRanking) {
    Load(kPlain);
    // The wanted contents of one status slot; playing decides whether a channel is started under
    // that state.
    struct Slot {
        u16 state;
        u16 status;
        f32 weight;
        f32 delay;
        bool playing;
    };
    // The three slots go to positions 0 to 2 and evicted names the state that must disappear. The
    // rows pit the rules against each other: the delayed state 2 goes although slot 0 has no
    // weight and no channel, and state 4 goes at 0.7 before two slots at 0.5 because nothing plays
    // for it. Where states 2 and 4 tie at 0.3, the earlier slot goes. When the weights are 2.0,
    // 1.5 and 1.2, none is below 1.1 and slot 0 goes although it is the heaviest.
    struct Case {
        const char* name;
        Slot slots[3];
        u16 evicted;
    } cases[] = {
        {"a delayed slot first",
         {{0x8003, 1, 0.0f, 0, false}, {2, 1, 0.5f, 4.0f, true}, {4, 1, 0.2f, 0, false}},
         2},
        {"a dead ghost without channels",
         {{2, 1, 0.5f, 0, false}, {0x8003, 1, 1e-8f, 0, false}, {4, 1, 0.2f, 0, false}},
         0x8003},
        {"a fading slot without channels",
         {{0x8003, 1, 0.5f, 0, true}, {2, 1, 0.5f, 0, true}, {4, 1, 0.7f, 0, false}},
         4},
        {"the weakest fading slot below 1.1",
         {{0x8003, 1, 0.5f, 0, true}, {2, 1, 0.3f, 0, true}, {4, 1, 0.3f, 0, true}},
         2},
        {"else slot 0", {{0x8003, 1, 2.0f, 0, true}, {2, 1, 1.5f, 0, true}, {4, 1, 1.2f, 0, true}}, 0x8003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so slots and channels left by the previous case are wiped
        // first.
        AnimStInitStructure(&m_Info);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        for (u32 k = 0; k < 3; k++) {
            AnimStStatus_t& s = m_Info.StatusArray[k];
            s.State = c.slots[k].state;
            s.Status = c.slots[k].status;
            s.DelayTime = c.slots[k].delay;
            // A constant weight keeps the value of the table in place until the ranking reads it.
            AnimWgtSet(&s.WeightInfo, c.slots[k].weight, 0.0f, ANIMWGT_CONSTANT, nullptr);
            if (c.slots[k].playing) AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, s.State, nullptr);
        }
        // The current state takes the fourth slot. With it the slots are full, and starting state
        // 3 has to push one of the others out.
        AnimStStatus_t& cur = m_Info.StatusArray[3];
        cur.State = 1;
        cur.Status = ANIMST_STATESTATUS_CURRENT;
        AnimWgtSet(&cur.WeightInfo, 1.0f, 1.0f, ANIMWGT_CONSTANT, nullptr);
        AnimStStartState(&m_Info, &m_Hdr, m_Ch, 3, 1.0f, nullptr);
        EXPECT_EQ(AnimStGetStateStatus(&m_Info, c.evicted), nullptr);
        EXPECT_NE(AnimStGetStateStatus(&m_Info, 3), nullptr);
        EXPECT_EQ(AnimStGetStateStatus(&m_Info, 3)->Status, ANIMST_STATESTATUS_CURRENT);
    }
}

// Builds a file in which the change from state 1 to state 2 runs through state 0x4005, whose
// animation lasts life ticks. A seq value of 16 is one tick per frame, so life + 1 frames are
// needed to span life ticks.
std::string TransFile(u32 life, const char* plugin) {
    return std::string("joints 1\ntable\nstate 1\nanim 0\ntrans 2 2 0xFFFF 0 0xFFFF plugin ") + plugin +
           "\nstate 2\nanim 1\nstate 0x4005\nanim 2\n"
           "seq 16 0 : 0 1 0x8001\nseq 32 0 : 1 0 0x8001\nseq 16 0 :" +
           Frames(life + 1) + " 0x8000\nframe : 1 2 3\nframe : 4 5 6\n";
}

// The 40 ticks of the transition divide into 10 of fading in, 20 at full weight and 10 of fading
// out. The old state fades over the first 10, and the new one waits 10 + 20 = 30 ticks and then
// fades in over the last 10.
TEST_F(AnimStates, TransitionAnimationTimings) {
    Load(TransFile(40, "trans 3 0 0.5 0 2"));
    AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
    AnimStForceCurrentState(&m_Info, &m_Hdr, m_Ch, nullptr);
    AnimStStartState(&m_Info, &m_Hdr, m_Ch, 2, 1.0f, nullptr);
    EXPECT_EQ(Slots(), "1/1 FFFF/1 2/3");
    const AnimStStatus_t* ts = AnimStGetStateStatus(&m_Info, 0xFFFF);
    // The slot runs under the number 0xFFFF, so the state named in the file is kept separately.
    EXPECT_EQ(ts->uSavedStateIndex, 0x4005);
    const auto* io = reinterpret_cast<const AnimWgtInOutData_t*>(ts->WeightInfo.pData);
    EXPECT_EQ(ts->WeightInfo.FunctionIndex, ANIMWGT_LINEARINOUT);
    EXPECT_EQ(io->TransFramesOutside, 10);
    EXPECT_EQ(io->TransFramesInside, 20);
    const AnimStStatus_t* cur = AnimStGetStateStatus(&m_Info, 2);
    EXPECT_EQ(cur->DelayTime, 30.0f);
    EXPECT_EQ(reinterpret_cast<const AnimWgtLinearData_t*>(cur->WeightInfo.pData)->TransFrames, 10u);
    EXPECT_EQ(reinterpret_cast<const AnimWgtLinearData_t*>(AnimStGetStateStatus(&m_Info, 1)->WeightInfo.pData)
                  ->TransFrames,
              10u);
    EXPECT_EQ(AnimChanGetNumActiveByState(&m_Hdr, m_Ch, 0xFFFF), 1u);
}

// The new state is held back for most of the 600 ticks, long after the old one has faded, so the
// transition alone has to carry the pose in between. The 700 ticks run past its end, which leaves
// only state 2.
TEST_F(AnimStates, LongTransitionKeepsAWeightedPoseEveryTick) {
    for (const char* plugin : {"trans 3 0 0.5 0 2", "trans 3 0 0.0 0 2"}) {
        SCOPED_TRACE(plugin);
        // The second round loads another file and would still find state 2 in the slots, so files,
        // slots and channels all start afresh.
        AnimFileStop();
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        AnimStInitStructure(&m_Info);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        Load(TransFile(600, plugin));
        AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
        AnimStForceCurrentState(&m_Info, &m_Hdr, m_Ch, nullptr);
        AnimStStartState(&m_Info, &m_Hdr, m_Ch, 2, 1.0f, nullptr);
        u32 empty = 0;
        for (int t = 0; t < 700; t++) {
            Tick();
            const AnimMotFrameList_t* l = AnimMotCreateWeightList(&m_Hdr, m_Ch, &m_Info);
            f32 sum = 0;
            // A channel fills two neighbouring entries, one for each frame of its tween, so a step
            // of two counts its weight once.
            for (u32 i = 0; i < l->NumFrames; i += 2)
                sum += l->Frames[i].Weight;
            if (sum <= 0.0f) empty++;
        }
        EXPECT_EQ(empty, 0u);
        EXPECT_EQ(Slots(), "2/3");
    }
}

TEST_F(AnimStates, BlendAndCutTransitions) {
    // The 1 and 2 in the blend formula are the frame times of the two states, seq 16 and seq 32.
    // The unknown kind 9 gets the same 10 ticks as a change without a transition list.
    struct Case {
        const char* plugin;
        u32 oldFrames; // ticks of the old state's fade
        bool cut;
    } cases[] = {
        {"trans 1 4 0.5 0 0", 6, false}, {"trans 0 0 0 0 0", 0, true}, {"trans 9 0 0 0 0", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        AnimFileStop();
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        AnimStInitStructure(&m_Info);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        Load(TransFile(4, c.plugin));
        AnimStStartState(&m_Info, &m_Hdr, m_Ch, 1, 1.0f, nullptr);
        AnimStForceCurrentState(&m_Info, &m_Hdr, m_Ch, nullptr);
        AnimStStartState(&m_Info, &m_Hdr, m_Ch, 2, 1.0f, nullptr);
        const AnimStStatus_t* old = AnimStGetStateStatus(&m_Info, 1);
        // A cut drops the old state to zero at once with a constant function, so there is no
        // linear fade data to read in this branch.
        if (c.cut) {
            EXPECT_EQ(old->WeightInfo.Weight, 0.0f);
            EXPECT_EQ(old->WeightInfo.FunctionIndex, ANIMWGT_CONSTANT);
        } else {
            // Blend: 4 x (0.5 x 1 + 0.5 x 2) = 6 ticks.
            EXPECT_EQ(reinterpret_cast<const AnimWgtLinearData_t*>(old->WeightInfo.pData)->TransFrames,
                      c.oldFrames);
        }
    }
}

} // namespace
