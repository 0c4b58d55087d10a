// The animation file: relocation in place and its checks, the per-file
// queries, frame lookup and the bit-stream reader.
#include "BitStream.h"
#include "animtest.h"

#include <functional>

namespace {

// Before relocation the stored offsets count from the start of the block, so a value read here can
// serve as the next position. Afterwards they count from their own fields and this no longer
// works.
u32 Get32(const Bytes& b, u32 at) {
    return BEGet32(b.data() + at);
}

// The slot module is not started: files are relocated directly in each test's own buffer.
class AnimFile : public ::testing::Test {
  protected:
    void SetUp() override {
        AnimTestEnvUp();
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
    }
    void TearDown() override { AnimShutdown(); }
};

TEST_F(AnimFile, RelocatedFileAnswersItsQueries) {
    Bytes b = MakeAnim(kThreeJoints);
    AnimFileFormat_t* f = AsFile(b);
    ASSERT_EQ(AnimFileRelocate(f, u32(b.size())), 0u);
    EXPECT_TRUE(f->FileFormat & ANIMFILE_RELOCATED);
    EXPECT_EQ(AnimFileGetObjectType(f), 0);
    EXPECT_EQ(AnimFileGetFileNum(f), 1);
    // The result is the position in the file's state list, not the state number; a state the file
    // lacks gives -1.
    EXPECT_EQ(AnimFileGetStateRef(f, 2), 1);
    EXPECT_EQ(AnimFileGetStateRef(f, 7), -1);
    ASSERT_NE(AnimFileGetAnimation(f, 2), nullptr);
    EXPECT_EQ(AnimFileGetAnimation(f, 2)->FrameTime, 24);
    EXPECT_EQ(AnimFileGetAnimation(f, 3), nullptr);
    // Frames come back within one quantisation step of what was written.
    const AnimCmpInfo_t* cmp = AnimFileGetCmpInfo(f, 0xFFFF);
    ASSERT_NE(cmp, nullptr);
    // Three values for each of the three joints.
    EXPECT_EQ(u32(cmp->NumDOFs), 9u);
    const u8* fr = AnimFileGetFramePerState(f, 0, 0, 2, 0xFFFF);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(s16(BEGet16(fr + 2)), 512);
    // A frame number past the list reads frame 0.
    EXPECT_EQ(AnimFileGetFramePerState(f, 0, 0, 99, 0xFFFF), AnimFileGetFramePerState(f, 0, 0, 0, 0xFFFF));
    // A copied block stays valid: offsets count from their own fields.
    Bytes copy = b;
    EXPECT_EQ(AnimFileGetAnimation(AsFile(copy), 1)->FrameTime, 16);
    EXPECT_EQ(AnimFileGetStateDef(AsFile(copy), 0)->pTransList.Get<AnimTranTransitionList_t>()->NumTrans, 1u);
}

TEST_F(AnimFile, StateCacheInvalidationFollowsTheFlags) {
    AnimCacheState_T states[4];
    AnimCache_T cache{0, 0, 4, states, 0, nullptr};
    // The globals point at locals of this test, so they must be cleared at the end, before those
    // locals go away.
    _AnimCache_pCaches = &cache;
    _AnimCache_nCaches = 1;
    struct Case {
        const char* name;
        u16 extra;
        bool twice;
        bool invalidated;
    } cases[] = {
        {"fresh file", 0, false, true},
        {"already relocated: skipped but still invalidates", 0, true, true},
        {"0x2000 keeps the cache", ANIMFILE_NOINVALIDATE, false, false},
        {"already relocated with 0x2000", ANIMFILE_NOINVALIDATE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = MakeAnim(std::string(kThreeJoints) + "flag " + std::to_string(c.extra) + "\n");
        // The first pass sets the relocated flag, so the call under test meets a file that is
        // already done.
        if (c.twice) {
            ASSERT_EQ(AnimFileRelocate(AsFile(b), u32(b.size())), 0u);
        }
        // Taken after the optional first pass; comparing with it shows that a second relocation
        // does not shift the offsets again.
        const Bytes before = b;
        for (auto& s : states)
            s = {0, 0};
        // The first pass may have invalidated the cache itself, so the states and the mark are
        // reset before the call that counts.
        cache.bInvalidated = 0;
        ASSERT_EQ(AnimFileRelocate(AsFile(b), u32(b.size())), 0u);
        if (c.twice) {
            EXPECT_EQ(b, before) << "relocated twice";
        }
        EXPECT_EQ(cache.bInvalidated, c.invalidated ? 1 : 0);
        EXPECT_EQ(states[2].Slot, c.invalidated ? -1 : 0);
    }
    _AnimCache_pCaches = nullptr;
    _AnimCache_nCaches = 0;
}

TEST_F(AnimFile, StateAnimListHeaderExchangedOnlyWithoutTheTable) {
    for (bool table : {false, true}) {
        Bytes b = MakeAnim(std::string(kThreeJoints) + (table ? "table\n" : ""));
        // Offset 8 of the header leads to the state list. Adding 4 skips its count, and another 4
        // reaches the animation list offset of the first state. It has to be read before
        // relocation changes it.
        const u32 list = Get32(b, Get32(b, 8) + 4 + 4);
        // The list opens with two 16-bit halves. The count comes first in a file with the table
        // and second in one without; after relocation it must be first in both.
        EXPECT_EQ(BEGet16(b.data() + list + (table ? 0 : 2)), 2) << "count as stored";
        ASSERT_EQ(AnimFileRelocate(AsFile(b), u32(b.size())), 0u);
        auto* l = AnimFileGetStateDef(AsFile(b), 0)->pStateAnimList.Get<AnimEmotStAnimList_t>();
        EXPECT_EQ(l->NumAnimsInState, 2);
        EXPECT_EQ(l->uGlobalFrameGroupIndex, 0);
    }
}

TEST_F(AnimFile, PerStateFlagNullsTheGlobalFrames) {
    Bytes b = MakeAnim(std::string(kThreeJoints) + "flag 4\n");
    ASSERT_EQ(AnimFileRelocate(AsFile(b), u32(b.size())), 0u);
    AnimFileFormat_t* f = AsFile(b);
    const auto* list = f->pGlobalFrameList.Get<BEU32>();
    for (u32 i = 0; i < f->NumFrames; i++)
        EXPECT_EQ(u32(list[i]), 0u);
    EXPECT_EQ(AnimFileGetFramePerState(f, 0, 0, 0, 0), nullptr);

    // Grouped frames are reached through their state's group.
    Bytes g = MakeAnim(
        "joints 1\ncompressed 8\nperstate\nstate 1\nanim 0\nstate 2\nanim 0\n"
        "seq 16 0 : 0 0x8000\nframe group 0 : 1 2 3\nframe group 1 : 4 5 6\nframe group 1 : 7 8 9\n");
    ASSERT_EQ(AnimFileRelocate(AsFile(g), u32(g.size())), 0u);
    // With grouped frames the header has no compression info of its own; it is found through the
    // group, as the last check does for group 1.
    EXPECT_EQ(AsFile(g)->pCompressInfo.Raw(), 0u);
    EXPECT_NE(AnimFileGetFramePerState(AsFile(g), 0, 0, 1, 1), nullptr);
    // Group 0 holds a single frame. Asking it for frame 1 gives null, not the fallback to frame 0
    // that the ungrouped file shows.
    EXPECT_EQ(AnimFileGetFramePerState(AsFile(g), 0, 0, 1, 0), nullptr);
    ASSERT_NE(AnimFileGetCmpInfo(AsFile(g), 1), nullptr);
}

TEST_F(AnimFile, FailedChecksRefuseTheFileAndRewriteNothing) {
    const Bytes good = MakeAnim(kThreeJoints);
    // The header keeps the offsets of its state, sequence, frame and compression lists at 8, 12,
    // 16 and 20. They are read from the good file and hold for each case, since every case starts
    // from a copy of it.
    const u32 states = Get32(good, 8), anims = Get32(good, 12), frames = Get32(good, 16),
              cmp = Get32(good, 20);
    const u32 bits = Get32(good, cmp + 20);
    // Limits are probed just past their edge: 64 joints of 3 values make 192, so 193 is too many
    // and index 192 is the first one out of range. The state count 0x10000000 times 16 is 2^32,
    // which a 32-bit product would turn into 0.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"state list outside the block", [](Bytes& b) { BEPut32(b.data() + 8, u32(b.size())); }},
        {"state count beyond the block", [&](Bytes& b) { BEPut32(b.data() + states, 0x10000000); }},
        {"transition list missing", [&](Bytes& b) { BEPut32(b.data() + states + 4 + 12, 0); }},
        {"sequence count beyond the block", [&](Bytes& b) { BEPut32(b.data() + anims, 5000); }},
        {"sequence without an end", [&](Bytes& b) { b.resize(Get32(b, anims + 4) + 8); }},
        {"NumDOFs above the 64-joint pose", [&](Bytes& b) { BEPut32(b.data() + cmp, 193); }},
        {"HFlipIndex beyond the pose", [&](Bytes& b) { b[bits] = 192; }},
        {"NumBits above 16", [&](Bytes& b) { b[bits + 1] = 17; }},
        {"a table naming its own field (it would become none)",
         [&](Bytes& b) { BEPut32(b.data() + cmp + 4, cmp + 4); }},
        {"frame bits run past the block", [&](Bytes& b) { b.resize(b.size() - 4); }},
        {"frame entry pointing backwards (a forged cache mark)",
         [&](Bytes& b) { BEPut32(b.data() + frames + 4, 0xF0000001); }},
        {"frame entry before its list", [&](Bytes& b) { BEPut32(b.data() + frames, states); }},
        {"two lists sharing bytes", [&](Bytes& b) { BEPut32(b.data() + 12, states + 4); }},
        {"header cut short", [](Bytes& b) { b.resize(20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.spoil(b);
        // Taken after the damage, so the comparison shows that a refused file is left untouched:
        // the checks have to finish before the first write. The size passed is also the one after
        // the damage, as some cases shorten the block.
        const Bytes before = b;
        EXPECT_EQ(AnimFileRelocate(AsFile(b), u32(b.size())), ANIM_ERR_BADFILE);
        EXPECT_EQ(b, before);
    }
    // A file marked relocated on disc is checked as it stands.
    Bytes forged = good;
    // The flags are the 16-bit word at offset 6. With the bit set, offsets are taken as counted
    // from their own fields, but these still count from the block start, so the file fails.
    BEPut16(forged.data() + 6, u16(BEGet16(forged.data() + 6) | ANIMFILE_RELOCATED));
    EXPECT_EQ(AnimFileRelocate(AsFile(forged), u32(forged.size())), ANIM_ERR_BADFILE);
}

TEST_F(AnimFile, ModuleStatuses) {
    // SetUp has already started the module, so a second start is refused.
    EXPECT_EQ(AnimInit(ANIMFILE_SEQVERSION_1), ANIM_ERR_ALREADYACTIVE);
    EXPECT_EQ(AnimShutdown(), 0u);
    EXPECT_EQ(AnimShutdown(), ANIM_ERR_NOTACTIVE);
    // A version number without a name is accepted and reported back. This start also leaves the
    // module active for TearDown to shut down.
    EXPECT_EQ(AnimInit(AnimFileSeqVersionE(3)), 0u);
    EXPECT_EQ(AnimGetSeqVersion(), AnimFileSeqVersionE(3));
}

TEST(BitStream, ReadsWholeWordsMsbFirst) {
    const u8 data[12] = {0x81, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0, 0x0F, 0xAA, 0x55};
    BitStream_t s;
    OpenBitStream(&s, data, sizeof data, BITSTREAM_READ);
    EXPECT_EQ(ReadBitStream(&s, 64), 0x8123456789ABCDEFull);
    // Offset counts 64-bit words and BitOffset runs down from 63, the top bit. A read that uses up
    // a word moves straight on to the next.
    EXPECT_EQ(s.Offset, 1);
    EXPECT_EQ(s.BitOffset, 63);
    EXPECT_EQ(ReadBitStream(&s, 0), 0u);
    // The read of 0 bits before this one moved nothing, so these are the first 12 bits of the
    // second word.
    EXPECT_EQ(ReadBitStream(&s, 12), 0xF00u);
    // Past the buffer reads zeros, never the bytes beyond.
    EXPECT_EQ(ReadBitStream(&s, 64), 0xFAA5500000000000ull);
    // 64 + 12 + 64 = 140 bits were asked for. Closing rounds up to whole words, so 3 words or 24
    // bytes are reported although the buffer has only 12.
    EXPECT_EQ(CloseBitStream(&s), 24u);

    struct Case {
        u32 bits;
        u32 bytes;
    } closes[] = {{1, 8}, {64, 8}, {63, 8}, {65, 16}, {0, 0}};
    for (const Case& c : closes) {
        OpenBitStream(&s, data, sizeof data, BITSTREAM_READ);
        // One read returns at most 64 bits, so 65 is split into 64 and 1. That single extra bit
        // costs a whole further word, hence 16 bytes.
        if (c.bits > 64) {
            ReadBitStream(&s, 64);
            ReadBitStream(&s, c.bits - 64);
        } else {
            ReadBitStream(&s, c.bits);
        }
        EXPECT_EQ(CloseBitStream(&s), c.bytes) << c.bits << " bits";
    }
    // A read across a word boundary joins both words.
    OpenBitStream(&s, data, sizeof data, BITSTREAM_READ);
    ReadBitStream(&s, 60);
    // The last 4 bits of 0xEF and the first 4 of 0xF0. Four bits of the second word are then used:
    // 63 - 4 = 59.
    EXPECT_EQ(ReadBitStream(&s, 8), 0xFFu);
    EXPECT_EQ(s.Offset, 1);
    EXPECT_EQ(s.BitOffset, 59);
}

} // namespace
