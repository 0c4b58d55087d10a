// Sequences, weight functions and channels.
#include "Mem.h"
#include "animtest.h"

#include <cmath>

namespace {

// A file whose sequences are the given opcode lists (frame time 16 unless given).
class AnimSeqTest : public ::testing::Test {
  protected:
    // Kept as a member so the bytes outlive Load, which hands the loader a bare pointer to them.
    Bytes m_File;
    AnimObjHdr_t m_Hdr{};
    AnimChannel_t m_Ch[4];
    // Sequence numbers follow the order of the list, from 0. The file has one frame although the
    // sequences name frames up to 9; that is enough here because the tests compare frame numbers,
    // not poses. The ASSERT at the end leaves only this helper, so a test still runs on after a
    // failed load.
    void Load(const std::vector<std::string>& seqs) {
        std::string text = "joints 1\nstate 1\nanim 0\n";
        for (const std::string& s : seqs)
            text += "seq " + s + "\n";
        text += "frame : 0 0 0\n";
        m_File = MakeAnim(text);
        ASSERT_EQ(AnimFileLoadResidentBuffer(0xFFFFFFFF, m_File.data(), u32(m_File.size()), nullptr), 0u);
    }
    // Looks in slot 0, so it needs a Load made while the file module held nothing else.
    const AnimSeqFrameList_t* Seq(u32 n) { return AnimFileGetAnimation(AnimFileGetPtrFromSlot(0), n); }
    void SetUp() override {
        AnimTestEnvUp();
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
        AnimSetUserOpcodeCallbacks(RecordOpcode, RecordSkip);
        ASSERT_EQ(AnimWgtInit(4), 0u);
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        AnimInitHeader(&m_Hdr, 1, 0, 4);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        // The log is a global shared by the tests. Without this reset, opcodes recorded earlier
        // would count towards the sizes and indices checked later.
        g_OpcodeLog = {};
    }
    // Undoes SetUp in reverse: files first, then the weight module, then the animation module that
    // was started before both.
    void TearDown() override {
        AnimFileStop();
        AnimWgtShutdown();
        AnimShutdown();
    }
};

// (prev, next) after each tick.
std::string Trace(AnimSeqAnimInfo_t* s, u32 ticks, f32 step = 1.0f) {
    // The pair right after the start comes first, so a trace has one pair more than the ticks run.
    // A sequence that ends during its start, such as "5 0x8000", gives that single pair and "end".
    std::string out = std::to_string(s->AnimPrevFrame) + "," + std::to_string(s->AnimNextFrame);
    // The tick count is only a ceiling: "1 2 3 0x8000" is allowed 5 ticks but ends after 3.
    for (u32 i = 0; i < ticks && !s->bEnded; i++) {
        AnimSeqGrow(s, step);
        out += " " + std::to_string(s->AnimPrevFrame) + "," + std::to_string(s->AnimNextFrame);
    }
    return out + (s->bEnded ? " end" : "");
}

TEST_F(AnimSeqTest, OpcodeSequencesAgainstPreviousAndNextFrame) {
    // A first number of 16 makes a frame last one tick. The first tick only uses up that time,
    // which is why the opening pair shows twice. The word after 0x8003 counts the rounds that
    // follow the first: 2 plays frames 1 and 2 three times before 9, and 0 plays them once.
    struct Case {
        const char* seq;
        u32 ticks;
        const char* trace;
    } cases[] = {
        {"16 0 : 5 0x8000", 3, "5,5 end"},
        {"16 0 : 1 2 3 0x8000", 5, "1,2 1,2 2,3 3,3 end"},
        {"0 0 : 1 2 0x8000", 5, "1,2 1,2 2,2 end"}, // FrameTime 0: one tick a frame
        {"16 0 : 1 2 0x8001", 3, "1,2 1,2 2,1 1,2"},
        {"16 0 : 0x8002 1 2 0x8003 2 9 0x8000", 9, "1,2 1,2 2,1 1,2 2,1 1,2 2,9 9,9 end"},
        {"16 0 : 0x8002 1 2 0x8003 0 9 0x8000", 9, "1,2 1,2 2,9 9,9 end"},
        {"16 0 : 1 0xB123 0x8000 2 0x8000", 4, "1,2 1,2 2,2 end"}, // a reserved opcode's word is skipped
        {"16 0 : 1 0x8007 0x9000 2 0x8000", 4, "1,2 1,2 2,2 end"}, // ignored opcodes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq);
        // Each case starts the file module afresh, so its file lands in slot 0, where Seq looks,
        // and the module has let go of the old file before Load replaces m_File.
        AnimFileStop();
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        Load({c.seq});
        AnimSeqAnimInfo_t s;
        AnimSeqStart(&s, Seq(0));
        EXPECT_EQ(Trace(&s, c.ticks), c.trace);
    }
}

TEST_F(AnimSeqTest, TweenLifeAndTimeAdjustments) {
    Load({"32 0 : 0 1 2 3 0x8001", "16 0 : 1 0x8004 0x0FFF 2 0x8000",
          "16 0 : 1 0x8004 0x1FFF 0xFFFF 2 0x8000", "16 0 : 0x8002 1 0x8003 0x0FFF 0x8000",
          "16 0 : 1 0x8005 0x8006 2 0x8000"});
    AnimSeqAnimInfo_t s;
    EXPECT_EQ(AnimSeqStart(&s, Seq(0)), 0u);
    // Frame times are in sixteenths of a tick: 32 / 16 = 2.
    EXPECT_EQ(s.AnimTime, 2.0f);
    AnimSeqGrow(&s, 0.5f);
    EXPECT_EQ(s.Tween, 0.25f);
    EXPECT_EQ(s.AnimLife, 0.5f);
    // Life reaches 0.5 + 2 = 2.5 ticks. One frame of 2 ticks has passed, and the 0.5 left over is
    // a quarter of the next one, so Tween is 0.25 again.
    AnimSeqGrow(&s, 2.0f);
    EXPECT_EQ(s.AnimPrevFrame, 1);
    EXPECT_EQ(s.AnimNextFrame, 2);
    EXPECT_EQ(s.Tween, 0.25f);
    EXPECT_EQ(s.AnimLife, 2.5f);

    // 0x0FFF is the 16-bit value 0xFFFF; 0x1FFF 0xFFFF is -1.
    AnimSeqStart(&s, Seq(1));
    // Adjustments are in sixteenths too and add to the frame's own tick: 1 + 4095.9375 here, and 1
    // - 0.0625 = 0.9375 for the negative one below.
    EXPECT_EQ(s.AnimTimeToNext, 1.0f + 65535.0f / 16.0f);
    AnimSeqStart(&s, Seq(2));
    EXPECT_EQ(s.AnimTimeToNext, 1.0f - 1.0f / 16.0f);
    AnimSeqStart(&s, Seq(3));
    AnimSeqGrow(&s, 1.0f);
    // A loop count is widened in the same way as a time: the word 0x0FFF is kept as 65535, not
    // 4095.
    EXPECT_EQ(s.LoopInfo[0].LoopCount, 65535);
    AnimSeqStart(&s, Seq(4));
    // Both opcodes stand between frames 1 and 2, so the start reads them while looking for the
    // next frame, and Flags is checked without a tick.
    EXPECT_EQ(s.Flags, 0x2D);
}

TEST_F(AnimSeqTest, LifeAndUserOpcodes) {
    std::string forty = "16 0 :";
    for (int i = 0; i < 41; i++)
        forty += " " + std::to_string(i % 4);
    Load({forty + " 0x8000", "16 0 : 5 0x8000", "32 0 : 1 0x8001", "16 0 : 1 0xC010 0xD001 0x0042 2 0x8000"});
    // The 41 frames have 40 steps of one tick between them. A lone frame still counts as one tick
    // instead of 0, and a sequence that restarts gets a finite life.
    EXPECT_EQ(AnimSeqGetLife(Seq(0)), 40.0f);
    EXPECT_EQ(AnimSeqGetLife(Seq(1)), 1.0f);
    EXPECT_EQ(AnimSeqGetLife(Seq(2)), 4.0f);

    int who = 7;
    // Cleared again so that the log holds just what the channel start hands out.
    g_OpcodeLog = {};
    const u32 ch = AnimChanStartAnim(&m_Hdr, m_Ch, 0, 3, 1.0f, 1, &who);
    ASSERT_EQ(ch, 0u);
    // The start reaches frame 2: both user opcodes were handed out, with the
    // channel's user data and state; 0x0042 was skipped as a parameter.
    ASSERT_EQ(g_OpcodeLog.ops.size(), 2u);
    EXPECT_EQ(g_OpcodeLog.ops[0], 0xC010);
    EXPECT_EQ(g_OpcodeLog.ops[1], 0xD001);
    EXPECT_EQ(g_OpcodeLog.states[1], 1u);
    EXPECT_EQ(g_OpcodeLog.data[1], &who);
    EXPECT_EQ(m_Ch[0].AnimSeqInfo.AnimNextFrame, 2);
}

TEST(AnimWgt, WeightFunctionsPerTick) {
    AnimTestEnvUp();
    ASSERT_EQ(AnimWgtInit(2), 0u);
    // The info is taken by value, so a run leaves the caller's Weight as it was. That is why the
    // ramp from the current weight further down sets Weight by hand first.
    auto run = [](AnimWgtInfo_t w, u32 ticks) {
        std::string out;
        for (u32 i = 0; i < ticks; i++) {
            AnimWgtProcess(&w, 1.0f);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s%.3g", i ? " " : "", w.Weight);
            out += buf;
        }
        return out;
    };
    AnimWgtInfo_t w{};
    AnimWgtSetLinear(&w, 0.0f, 1.0f, 4);
    EXPECT_EQ(run(w, 5), "0.25 0.5 0.75 1 1");
    AnimWgtSetLinear(&w, 1.0f, 0.0f, 0); // a ramp over 0 frames lands at once
    EXPECT_EQ(run(w, 2), "0 0");
    w.Weight = 0.75f;
    // A start weight of -1 means "from the current weight": 0.75 falls to 0 over 3 ticks in steps
    // of 0.25.
    AnimWgtSetLinear(&w, -1.0f, 0.0f, 3);
    EXPECT_EQ(run(w, 4), "0.5 0.25 0 0");
    AnimWgtWaitData_t wait{2.0f};
    // The wait of 2 runs out on the second tick, so 0.8 is seen only once.
    AnimWgtSet(&w, 0.8f, -1.0f, ANIMWGT_WAITTOSTOP, &wait);
    EXPECT_EQ(run(w, 3), "0.8 0 0");
    // Two ticks up, three held, two down: 0.5 1, then 1 1 1, then 0.5 0. Further ticks stay at 0.
    AnimWgtSetLinearInAndOut(&w, 0.0f, 1.0f, 2, 3);
    EXPECT_EQ(run(w, 9), "0.5 1 1 1 1 0.5 0 0 0");
    AnimWgtSetLinearInAndOut(&w, 0.0f, 1.0f, 0, 2);
    EXPECT_EQ(run(w, 4), "1 1 0 0");
    AnimWgtSet(&w, 0.3f, 0.3f, ANIMWGT_CONSTANT, nullptr);
    EXPECT_EQ(run(w, 2), "0.3 0.3");
    // Longer ticks carry over into the next phase.
    AnimWgtSetLinearInAndOut(&w, 0.0f, 1.0f, 2, 1);
    // Of the 4 ticks, 2 go to the rise and 1 to the hold; the last is half of the 2-tick fall,
    // hence 0.5.
    AnimWgtProcess(&w, 4.0f);
    EXPECT_EQ(w.Weight, 0.5f);
    AnimWgtShutdown();
}

// Crafted sequences that ask for the most opcodes: two nested loops of 65535
// rounds with no frame inside, and a restart whose time adjustment never lets
// the time run forward, each round handing out a user opcode. Started on
// every channel and grown, each call reads at most 256 passes over its
// sequence, and the sequence ends there.
TEST_F(AnimSeqTest, ReadingIsBoundedByTheSequence) {
    // Parameter words count as well. With one added for slack, the limits are 10 * 256 = 2560 and
    // 7 * 256 = 1792 logged opcodes.
    const u32 kLoops = 9, kRestart = 6; // opcodes of each sequence
    Load({"16 0 : 0x8002 0x8002 0xC000 0x8003 0x0FFF 0x8003 0x0FFF 1 0x8000",
          "16 0 : 1 0x8004 0x1800 0x0000 0xC000 0x8001"});
    const auto calls = [] { return g_OpcodeLog.ops.size(); };
    EXPECT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, 1, nullptr), 0u);
    EXPECT_LE(calls(), (kLoops + 1) * 256u);
    // The lower limit keeps the test from passing when the loop is refused or left early.
    EXPECT_GT(calls(), 100u) << "the loop ran until the budget";
    EXPECT_EQ(m_Ch[0].Status, ANIMCHAN_IDLE) << "a sequence that never reaches a frame never plays";
    for (u32 i = 0; i < 4; i++)
        ASSERT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 1, 1.0f, 1, nullptr), i);
    for (u32 t = 0; t < 3; t++) {
        for (u32 i = 0; i < 4; i++) {
            // Cleared before each call because the limit holds for one call, not for the sum over
            // channels and ticks.
            g_OpcodeLog = {};
            AnimSeqGrow(&m_Ch[i].AnimSeqInfo, 1.0f);
            EXPECT_LE(calls(), (kRestart + 1) * 256u);
            EXPECT_EQ(m_Ch[i].AnimSeqInfo.bEnded, 1);
        }
    }
    g_OpcodeLog = {};
    AnimSeqGetLife(Seq(0));
    EXPECT_LE(calls(), 2 * (kLoops + 1) * 256u);
}

TEST_F(AnimSeqTest, ChannelsAreTakenIdleFinishedThenWeakestGhost) {
    Load({"16 0 : 1 2 3 4 0x8001", "16 0 : 5 0x8000", "16 0 : 1 2 0x8000"});
    // An animation that ends at once never plays.
    EXPECT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 1, 1.0f, 1, nullptr), 0u);
    EXPECT_EQ(m_Ch[0].Status, ANIMCHAN_IDLE);
    // The start above left channel 0 idle, so the four starts get channels 0 to 3 in order.
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, 1, nullptr), i);
    EXPECT_EQ(m_Ch[0].ChannelType, 4);
    EXPECT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, 1, nullptr), 0xFFFFFFFFu) << "no channel free";
    // These states open channels 1 to 3 to being taken over, while channel 0 keeps state 1 and
    // stays out of reach. Weights 0.5, 1.5 and 0.5 leave a tie between 1 and 3.
    m_Ch[1].State = 0x8001;
    m_Ch[1].WeightInfo.Weight = 0.5f;
    m_Ch[3].State = 0xFFFE;
    m_Ch[3].WeightInfo.Weight = 0.5f;
    m_Ch[2].State = 0xFFFD;
    m_Ch[2].WeightInfo.Weight = 1.5f;
    EXPECT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, 1, nullptr), 3u) << "later of equal weights";
    EXPECT_EQ(AnimChanGetNumActiveByState(&m_Hdr, m_Ch, 1), 2u);
    EXPECT_EQ(AnimChanGetStateChannelByIndex(&m_Hdr, m_Ch, 1, 1), 3u);
    // A failed lookup gives 0xFFFF, whereas a failed start gives 0xFFFFFFFF; callers must not test
    // one for the other.
    EXPECT_EQ(AnimChanGetStateChannelByIndex(&m_Hdr, m_Ch, 1, 2), 0xFFFFu);
    AnimChanStopByStateIndex(&m_Hdr, m_Ch, 0x8001);
    EXPECT_EQ(m_Ch[1].Status, ANIMCHAN_IDLE);
}

TEST_F(AnimSeqTest, DelayedChannelsWaitAndSequencesEndChannels) {
    Load({"16 0 : 1 2 3 4 0x8001", "16 0 : 1 2 0x8000"});
    ASSERT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 0, 1.0f, 1, nullptr), 0u);
    ASSERT_EQ(AnimChanStartAnim(&m_Hdr, m_Ch, 0, 1, 1.0f, 1, nullptr), 1u);
    AnimWgtSetLinear(&m_Ch[0].WeightInfo, 1.0f, 0.0f, 4);
    // Both channels were started in state 1, so both are delayed.
    AnimChanSetDelayByState(&m_Hdr, m_Ch, 1, 2.0f);
    for (int i = 0; i < 2; i++) {
        AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
        EXPECT_EQ(m_Ch[0].AnimSeqInfo.AnimNextFrame, 2);
        EXPECT_EQ(m_Ch[0].WeightInfo.Weight, 1.0f);
    }
    // The delay has run out: weight and sequence move again (a frame time
    // of one tick changes frames on the tick after).
    AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    EXPECT_EQ(m_Ch[0].AnimSeqInfo.AnimNextFrame, 2);
    EXPECT_EQ(m_Ch[0].WeightInfo.Weight, 0.75f);
    // Second tick after the delay: channel 0 reaches weight 0.5, and channel 1, with only frames 1
    // and 2, runs out. FINISHED lasts until the next process call, which makes the channel idle.
    AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    EXPECT_EQ(m_Ch[0].AnimSeqInfo.AnimNextFrame, 3);
    EXPECT_EQ(m_Ch[1].Status, ANIMCHAN_FINISHED) << "its sequence ended";
    AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    EXPECT_EQ(m_Ch[1].Status, ANIMCHAN_IDLE);
    EXPECT_EQ(m_Ch[0].Status, ANIMCHAN_PLAYING) << "a constant weight never ends a channel";
    // Fourth tick after the delay: the weight has gone 0.75, 0.5, 0.25 and now 0.
    AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    EXPECT_EQ(m_Ch[0].Status, ANIMCHAN_FINISHED) << "its weight ran out";
}

} // namespace
