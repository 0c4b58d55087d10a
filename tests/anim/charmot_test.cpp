// Weighted frame lists, pose blending, skeletons and the motion objects.
#include "TMRender.h"
#include "Mem.h"
#include "animtest.h"

#include <functional>

namespace {

// Plays animations without starting the state module: SetUp fills one status slot by hand, and
// Play ties its channels to that state. A test then reads the weighted list or blends it into
// m_Pose, whose joints land in m_Joints.
class CharMot : public ::testing::Test {
  protected:
    Bytes m_File;
    AnimObjHdr_t m_Hdr{};
    AnimChannel_t m_Ch[16];
    AnimStInfo_t m_Info;
    CharOrient3_t m_Joints[CHAR_MAX_JOINTS];
    CharFrame_t m_Pose{};
    void Load(const std::string& text) {
        m_File = MakeAnim(text);
        ASSERT_EQ(AnimFileLoadResidentBuffer(0xFFFFFFFF, m_File.data(), u32(m_File.size()), nullptr), 0u);
    }
    void SetUp() override {
        AnimTestEnvUp();
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
        ASSERT_EQ(AnimWgtInit(4), 0u);
        AnimFileSetup_t setup{nullptr, MEM_HEAP_LO, 2, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
        AnimInitHeader(&m_Hdr, 1, 0, 16);
        AnimChanInitChannels(&m_Hdr, m_Ch);
        AnimStInitStructure(&m_Info);
        // State 1 is current at a constant weight of 1, so the channels started by Play, which
        // name state 1, enter the list at full weight.
        m_Info.StatusArray[0].State = 1;
        m_Info.StatusArray[0].Status = ANIMST_STATESTATUS_CURRENT;
        AnimWgtSet(&m_Info.StatusArray[0].WeightInfo, 1.0f, 1.0f, ANIMWGT_CONSTANT, nullptr);
        // The pose holds only a pointer to its joints, so it needs this array before the first
        // blend writes to it.
        m_Pose.Src.pEuler = m_Joints;
    }
    void TearDown() override {
        AnimFileStop();
        AnimWgtShutdown();
        AnimShutdown();
    }
    // Starts the same animation on as many channels as asked, moves them on together and returns
    // their weighted list. With 0 ticks they stay on the first frame with a tween of 0. The list
    // shows the channels at the time of the call, so it must be made again after further
    // processing.
    const AnimMotFrameList_t* Play(u32 anim, f32 ticks, u32 channels = 1) {
        for (u32 i = 0; i < channels; i++)
            EXPECT_NE(AnimChanStartAnim(&m_Hdr, m_Ch, 0, u16(anim), 1.0f, 1, nullptr), 0xFFFFFFFFu);
        if (ticks > 0) AnimChanProcess(&m_Hdr, m_Ch, ticks, nullptr);
        return AnimMotCreateWeightList(&m_Hdr, m_Ch, &m_Info);
    }
};

// The sequences are numbered 0 to 3 in the order written. Sequence 1 begins on frame 2, sequence 2
// on frame 4 and sequence 3 on frame 3, which the cases of the root translation test rely on.
const char* kPlain =
    "joints 1\nstate 1\nanim 0\nseq 64 0 : 0 1 0x8001\nseq 64 4 : 2 3 0x8001\nseq 64 1 : 4 0 0x8001\n"
    "seq 64 4 : 3 2 0x8001\n"
    "frame hip 64 root 4096 8192 2048 : 32000 100 0\n"
    "frame hip -64 root 0 0 0 : -32000 300 0\n"
    "frame root 0 0 2048 ext 0xA8 : 0 0 0\n"
    "frame root 0 0 2048 ext 0x88 : 0 0 0\n"
    "frame : 0 0 0\n";

TEST_F(CharMot, TweenSplitsAChannelIntoTwoEntries) {
    Load(kPlain);
    const AnimMotFrameList_t* l = Play(0, 1.0f); // frame time 4 ticks: tween 0.25
    ASSERT_EQ(l->NumFrames, 2);
    EXPECT_EQ(l->Frames[0].AnimFrame, 1);
    // The upcoming frame comes first at full share, and the previous frame is then blended over it
    // with 1 - 0.25 = 0.75. The result is a quarter of the new frame and three quarters of the
    // old.
    EXPECT_EQ(l->Frames[0].BlendPct, 1.0f);
    EXPECT_EQ(l->Frames[1].AnimFrame, 0);
    EXPECT_EQ(l->Frames[1].BlendPct, 0.75f);
    EXPECT_EQ(l->Frames[1].pCmpTbl, nullptr);
    AnimChanProcess(&m_Hdr, m_Ch, 1.0f, nullptr);
    l = AnimMotCreateWeightList(&m_Hdr, m_Ch, &m_Info);
    EXPECT_EQ(l->Frames[1].BlendPct, 0.5f) << "two halves";
    // Seen as a 16-bit angle, -32000 is 33536, only 1536 away from 32000. Half of that leads to
    // 32768, which is stored as -32768.
    LLMotAnimCompositeFrame(&m_Pose, l);
    // 32000 and -32000 meet across +-32768, not at 0.
    EXPECT_EQ(m_Joints[0].vx, -32768);
    EXPECT_EQ(m_Joints[0].vy, 200);
    EXPECT_EQ(m_Pose.NumJoints, 1);
    // Root values are in units of 1/4096, so 4096 is 1.0 and halfway to 0 is 0.5.
    EXPECT_FLOAT_EQ(m_Pose.RootTrans.vx, 0.5f);
    EXPECT_EQ(m_Pose.RootRot & 0xFFFFFF, 0);
    EXPECT_EQ(m_Pose.iBallWrist, 0);
}

TEST_F(CharMot, ExtendedRootTranslationNeedsTheChannelFlag) {
    Load(kPlain);
    // Headers 0xA8 and 0x88 differ only in bit 5, which makes the value negative. The extension
    // adds 65536 to the stored 2048, so z becomes 67584 / 4096 = 16.5 in size.
    struct Case {
        u32 anim;
        u16 frame;
        f32 z;
    } cases[] = {
        {1, 2, -(2048.0f + 65536.0f) / 4096.0f}, // flag bit 2, header bits 7, 3 and 5
        {3, 3, (2048.0f + 65536.0f) / 4096.0f},  // flag bit 2, header bits 7 and 3
        {2, 4, 0.0f},
    };
    for (const Case& c : cases) {
        AnimChanInitChannels(&m_Hdr, m_Ch);
        const AnimMotFrameList_t* l = Play(c.anim, 0.0f);
        AnimMotFrameList_t one = *l;
        // Cuts the second entry off, so the upcoming frame cannot mix into the value under test.
        // This is done on a copy because the list is returned as const.
        one.NumFrames = 1;
        one.Frames[0] = l->Frames[0]; // tween 0: only the previous frame, with the channel's flags
        ASSERT_EQ(one.Frames[0].AnimFrame, c.frame);
        LLMotAnimCompositeFrame(&m_Pose, &one);
        EXPECT_FLOAT_EQ(m_Pose.RootTrans.vz, c.z) << c.frame;
        // Without the channel's flag bit 2 the same header reads 16 bits.
        one.Frames[0].AnimFlags = 0;
        LLMotAnimCompositeFrame(&m_Pose, &one);
        // Read as 16 bits, only 2048 / 4096 = 0.5 is left, and it is positive even for the frame
        // that was negative before. Frame 4 has no root values and stays at 0.
        EXPECT_FLOAT_EQ(m_Pose.RootTrans.vz, c.frame == 4 ? 0.0f : 0.5f);
    }
}

TEST_F(CharMot, ThirteenChannelsFillTwentyFourEntries) {
    Load(kPlain);
    const AnimMotFrameList_t* l = Play(0, 1.0f, 13);
    // Thirteen channels would need 26 entries but the list ends at 24, so channels 0 to 11 get
    // their pairs and channel 12 is left out.
    EXPECT_EQ(l->NumFrames, 24);
    EXPECT_EQ(l->Frames[23].AnimChannel, 11);
    AnimMotFrameList_t empty{};
    // A marker value that a blend or a reset of the pose would overwrite.
    m_Joints[0].vx = 77;
    LLMotAnimCompositeFrame(&m_Pose, &empty);
    EXPECT_EQ(m_Joints[0].vx, 77) << "an empty list leaves the pose";
}

TEST_F(CharMot, MirroredCompressedFrames) {
    Load("joints 3\nmirror 0 2 1\ncompressed 16\nstate 1\nanim 0\nanim 1\n"
         "seq 16 0 : 0 0 0x8001\nseq 16 1 : 0 0 0x8001\n"
         "frame : 10 20 30 100 200 300 -100 -200 -300\nframe : -10 -20 -30 -100 -200 -300 100 200 300\n");
    // Both sequences play frame 0 and differ only in the mirror flag, so a difference in the
    // joints comes from the swap and not from the data. The mirror line pairs joint 1 with joint 2
    // and joint 0 with itself. The checks allow 1 either way because compressed values need not
    // come back exactly.
    for (u32 mirrored = 0; mirrored < 2; mirrored++) {
        AnimChanInitChannels(&m_Hdr, m_Ch);
        const AnimMotFrameList_t* l = Play(mirrored, 0.0f);
        ASSERT_NE(l->Frames[0].pCmpTbl, nullptr);
        LLMotAnimCompositeFrame(&m_Pose, l);
        EXPECT_NEAR(m_Joints[0].vy, 20, 1);
        // Joint 1's fields land on joint 2 and back when mirrored.
        const s32 j1 = m_Joints[1].vz, j2 = m_Joints[2].vz;
        if (mirrored) {
            EXPECT_NEAR(j1, -300, 1);
            EXPECT_NEAR(j2, 300, 1);
        } else {
            EXPECT_NEAR(j1, 300, 1);
            EXPECT_NEAR(j2, -300, 1);
        }
    }
}

// Returns the block as it would lie in a file, big-endian and with offsets in place of pointers,
// so it has to pass CharRelocateSkeleton before its links can be followed.
Bytes MakeSkel(const std::string& text) {
    mkanim::Skel s;
    Bytes b;
    std::string why;
    EXPECT_TRUE(mkanim::ParseSkel(text, &s, &why)) << why;
    EXPECT_TRUE(mkanim::BuildSkel(s, &b, &why)) << why;
    return b;
}

// The joints are listed depth first, children before the next sibling, so a correct walk visits
// the indices 0 to 7 in plain order.
const char* kSkel =
    "skel\nid 7\njoint hips - 0 0 1\njoint spine hips 0 0 1\njoint neck spine 0 0 1\n"
    "joint head neck 0 0 1\njoint larm spine 1 0 0\njoint lhand larm 1 0 0\njoint rarm spine -1 0 0\n"
    "joint lleg hips 0.5 0 -1\n";

void Visit(CharJointHierarchy_t* n, void* ud) {
    static_cast<std::vector<u32>*>(ud)->push_back(n->JointIndex);
}

TEST(CharSkel, RelocationAndTraversalOrder) {
    Bytes b = MakeSkel(kSkel);
    auto* s = reinterpret_cast<CharSkel_t*>(b.data());
    ASSERT_TRUE(CharRelocateSkeleton(s, u32(b.size())));
    EXPECT_TRUE(s->Flags & CHARSKEL_RELOCATED);
    // A second relocation must find the flag and leave the bytes alone, since links already
    // converted would be ruined by another pass.
    const Bytes once = b;
    EXPECT_TRUE(CharRelocateSkeleton(s, u32(b.size())));
    EXPECT_EQ(b, once) << "relocated once";
    auto* root = s->pJointHierarchy.Get<CharJointHierarchy_t>();
    // The root is its own parent, so a walk upwards has to stop on that and not wait for null.
    EXPECT_EQ(root->pParent.Get<CharJointHierarchy_t>(), root);
    std::vector<u32> order;
    EXPECT_EQ(CharTraverseSkeleton(root, Visit, &order), 1);
    EXPECT_EQ(order, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s->pJointList.Get<CharJoint_t>()[5].pJointHierarchy.Get<CharJointHierarchy_t>()->JointIndex, 5);
}

TEST(CharSkel, BadHierarchiesAreRefused) {
    const Bytes good = MakeSkel(kSkel);
    // Offsets in the block before relocation: the header has the joint count at 6, the root node
    // at 8 and the joint list at 12. A node has its parent link at 4 and child links at 8 and 12,
    // and the root's first child is the spine.
    const u32 root = BEGet32(good.data() + 8);
    const u32 spine = BEGet32(good.data() + root + 8);
    struct Case {
        const char* name;
        // Damages a fresh copy of the good block in one place, so a refusal can be traced to that
        // one change.
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"root outside the block", [](Bytes& b) { BEPut32(b.data() + 8, u32(b.size()) + 8); }},
        {"a node reached twice", [&](Bytes& b) { BEPut32(b.data() + spine + 8, root); }},
        {"a parent link naming its own field", [&](Bytes& b) { BEPut32(b.data() + spine + 4, spine + 4); }},
        {"more nodes than joints", [](Bytes& b) { BEPut16(b.data() + 6, 3); }},
        {"NumJoints above 64", [](Bytes& b) { BEPut16(b.data() + 6, 65); }},
        {"a child link outside the block", [&](Bytes& b) { BEPut32(b.data() + spine + 12, 0x7FFFFFF0); }},
        {"block cut inside the header", [](Bytes& b) { b.resize(1000); }},
        {"joint list naming no node", [&](Bytes& b) { BEPut32(b.data() + BEGet32(b.data() + 12), 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.spoil(b);
        const Bytes before = b;
        EXPECT_FALSE(CharRelocateSkeleton(reinterpret_cast<CharSkel_t*>(b.data()), u32(b.size())));
        // A refused block must stay byte for byte as it was, so the checks have to be finished
        // before the first link is converted.
        EXPECT_EQ(b, before);
    }
}

TEST(LLMotObj, StartsTheSkinningBuffersOnce) {
    AnimTestEnvUp(); // the heaps
    LLMotObjInit();
    TMClusterMtx_t* first = TMClusterObjGetBuffer(0);
    ASSERT_NE(first, nullptr);
    // The two buffers lie back to back with 5500 matrices in each, which is also the largest
    // request made below.
    EXPECT_EQ(TMClusterObjGetBuffer(1), first + 5500) << "double-buffered";
    LLMotObjInit();
    EXPECT_EQ(TMClusterObjGetBuffer(0), first) << "a second start keeps the buffers";
    TMClusterObj_t obj;
    TMClusterObjInitObj(&obj);
    TMClusterObjAllocMatrices(&obj, 5500);
    EXPECT_EQ(obj.nMatrices, 5500);
    // One shutdown ends the module although it was started twice, so starts are not counted.
    LLMotObjShutdown();
    EXPECT_EQ(TMClusterObjGetBuffer(0), nullptr);
}

} // namespace
