// 120 ticks of the three-joint fixture: states started and replaced, the
// transition between them, channels and the blended pose, every tick against
// a reviewed text. ANIM_GOLDEN_WRITE=1 rewrites the text instead.
#include "Mem.h"
#include "animtest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Starts the first animation of the state's list and nothing else, so the choice involves no
// randomness and two runs give the same text. An empty list, or a reason other than a start or a
// channel left without an animation, leaves the channel as it was.
u32 Select(AnimFileStateAnimList_t* list, u16 state, AnimObjHdr_t* hdr, AnimChannel_t* ch, void* user,
           u32 reason) {
    if ((reason == ANIMST_REASON_START || reason == ANIMST_REASON_NOANIM) && list->NumAnims)
        AnimChanStartAnim(hdr, ch, list->Anims[0].Slot, list->Anims[0].AnimNum, 1.0f, state, user);
    return 0;
}

TEST(AnimGolden, ThreeJointsOverOneHundredTwentyTicks) {
    AnimTestEnvUp();
    AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
    AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
    AnimSetUserOpcodeCallbacks(RecordOpcode, RecordSkip);
    ASSERT_EQ(AnimWgtInit(4), 0u);
    ASSERT_EQ(AnimStInit(1), 0u);
    AnimStSelectFunc_t funcs[3] = {Select, Select, Select};
    AnimStObjectTypeStateDef_t def{3, 0, funcs};
    AnimStSetUpObjectType(0, &def);
    AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 1, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(AnimFileStart(&setup), 0u);
    Bytes file = MakeAnim(kThreeJoints);
    ASSERT_EQ(AnimFileLoadResidentBuffer(0xFFFFFFFF, file.data(), u32(file.size()), nullptr), 0u);

    AnimObjHdr_t hdr;
    AnimInitHeader(&hdr, 1, 0, 4);
    AnimChannel_t ch[4];
    AnimChanInitChannels(&hdr, ch);
    AnimStInfo_t info;
    AnimStInitStructure(&info);
    // The pose borrows this array through Src.pEuler: the composite writes joint angles into it
    // and the loop below prints them from here, so it has to live as long as the pose.
    // CHAR_MAX_JOINTS entries leave room for whatever NumJoints the pose reports.
    CharOrient3_t joints[CHAR_MAX_JOINTS] = {};
    CharFrame_t pose{};
    pose.Src.pEuler = joints;
    // The log is global and nothing else empties it here; opcodes left by an earlier test would
    // end up in the last line of the text.
    g_OpcodeLog = {};

    std::ostringstream out;
    AnimStStartState(&info, &hdr, ch, 1, 1.0f, nullptr);
    AnimStForceCurrentState(&info, &hdr, ch, nullptr);
    for (int t = 0; t < 120; t++) {
        // The run falls into three stretches of 40 ticks: state 1, state 2 from tick 40, and state
        // 1 again from tick 80. The new state is started before the processing calls, so its
        // effect already shows in the line of that same tick.
        if (t == 40) AnimStStartState(&info, &hdr, ch, 2, 1.0f, nullptr);
        if (t == 80) AnimStStartState(&info, &hdr, ch, 1, 1.0f, nullptr);
        // States step first, then the channels advance by one tick, and the weight list is built
        // from both before the pose is blended. Swapping these calls shifts the values by a tick
        // and changes the text.
        AnimStProcess(&info, &hdr, ch, nullptr, 1.0f);
        AnimChanProcess(&hdr, ch, 1.0f, nullptr);
        LLMotAnimCompositeFrame(&pose, AnimMotCreateWeightList(&hdr, ch, &info));
        char buf[512];
        int n = std::snprintf(buf, sizeof buf, "%3d", t);
        for (const AnimStStatus_t& s : info.StatusArray) {
            // Printing stops at the first inactive entry, so a line shows the leading run of
            // active states and its length varies from tick to tick.
            if (s.Status == ANIMST_STATESTATUS_INACTIVE) break;
            n += std::snprintf(buf + n, sizeof buf - n, " %X/%u/%.4f", u32(s.State), u32(s.Status),
                               s.WeightInfo.Weight);
        }
        n += std::snprintf(buf + n, sizeof buf - n, " |");
        for (const AnimChannel_t& c : ch)
            if (c.Status != ANIMCHAN_IDLE)
                n += std::snprintf(buf + n, sizeof buf - n, " %X:%d %u>%u %.3f", u32(c.State), c.AnimNum,
                                   u32(c.AnimSeqInfo.AnimPrevFrame), u32(c.AnimSeqInfo.AnimNextFrame),
                                   c.AnimSeqInfo.Tween);
        n += std::snprintf(buf + n, sizeof buf - n, " | %.4f %.4f %.4f %d |", pose.RootTrans.vx,
                           pose.RootTrans.vy, pose.RootTrans.vz, pose.RootRot);
        for (u32 j = 0; j < pose.NumJoints; j++)
            n +=
                std::snprintf(buf + n, sizeof buf - n, " %d %d %d", joints[j].vx, joints[j].vy, joints[j].vz);
        out << buf << "\n";
    }
    out << "user opcodes:";
    // An opcode logged by RecordSkip has its low bit set, which lets the text tell it from an even
    // opcode that RecordOpcode ran. std::hex stays in force on the stream, which does no harm
    // because the tick lines are already written.
    for (u16 op : g_OpcodeLog.ops)
        out << " " << std::hex << op;
    out << "\n";

    if (std::getenv("ANIM_GOLDEN_WRITE")) {
        std::ofstream(ANIM_GOLDEN) << out.str();
    } else {
        // A golden file that is absent or unreadable gives an empty string, so the comparison
        // fails instead of passing unnoticed.
        std::ifstream in(ANIM_GOLDEN);
        std::stringstream want;
        want << in.rdbuf();
        EXPECT_EQ(out.str(), want.str());
    }
    // Shut down in the reverse order of the start-up calls above, files first and the core last.
    AnimFileStop();
    AnimStShutdown();
    AnimWgtShutdown();
    AnimShutdown();
}

} // namespace
