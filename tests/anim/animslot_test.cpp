// Animation file slots: resident loads and unloads, queries across files,
// the frame cache and the big-file containers.
#include "Mem.h"
#include "Resource.h"
#include "animtest.h"

namespace {

// Every file gets two sequences and two frames, so a state may name animation 0 or 1. The frame
// values differ, which lets the cache test tell the frames apart.
std::string FileText(u32 fileNum, const std::string& states) {
    return "model 0\nfilenum " + std::to_string(fileNum) + "\njoints 1\n" + states +
           "seq 16 0 : 0 1 0x8001\nseq 16 0 : 1 0x8000\nframe : 1 2 3\nframe : 4 5 6\n";
}

class AnimSlots : public ::testing::Test {
  protected:
    void* m_Res = nullptr;
    void SetUp() override {
        AnimTestEnvUp();
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
        // Cut to 40 bytes so that it fails the relocation checks.
        Bytes bad = MakeAnim(FileText(9, "state 1\nanim 0\n"));
        bad.resize(40);
        // The place in this list is the index used for loading, and the file number is that index
        // plus one. Only the second file has the state table, and the sixth is the damaged one.
        m_Res = OpenAnimResources(
            "anims.res",
            {MakeAnim(FileText(1, "state 1\nanim 0\nstate 2\nanim 1\n")),
             MakeAnim(FileText(2, "table\nstate 2\nanim 0\nanim 1\nstate 0x4003\nanim 0\n")),
             MakeAnim(FileText(3, "state 4\nanim 0\n")), MakeAnim(FileText(4, "state 5\nanim 0\n")),
             MakeAnim(FileText(5, "state 6\nanim 0\n")), bad});
        // Slots 0 to 3 take loaded files; files embedded in a container go to slots from 4 up.
        AnimFileSetup_t setup{m_Res, MEM_HEAP_LO, 4, 0, 4, 0, 0, nullptr};
        ASSERT_EQ(AnimFileStart(&setup), 0u);
    }
    void TearDown() override {
        AnimFileStop();
        // Closed only after the file module, which was given this handle, has stopped.
        ResClose(m_Res);
        AnimShutdown();
    }
};

TEST_F(AnimSlots, FifthLoadFindsNoSlotAndUnloadedFilesReportFree) {
    for (u32 i = 0; i < 4; i++)
        ASSERT_EQ(AnimFileLoadResident(i, nullptr), 0u) << i;
    EXPECT_EQ(AnimFileLoadResident(4, nullptr), ANIM_ERR_NOSLOT);
    for (u32 i = 0; i < 4; i++) {
        EXPECT_EQ(AnimFileGetResidentLoadStatus(i), 1);
        ASSERT_NE(AnimFileGetPtrFromSlot(i), nullptr);
        EXPECT_EQ(AnimFileGetPtrFromSlot(i)->FileNum, i + 1);
    }
    // Loads and unloads go by resource index, not by slot. The two agree here only because the
    // files were loaded in order into empty slots.
    EXPECT_EQ(AnimFileUnloadFile(2), 0u);
    EXPECT_EQ(AnimFileGetResidentLoadStatus(2), 0);
    EXPECT_EQ(AnimFileUnloadFile(2), ANIM_ERR_NOTLOADED);
    // File number 3 was in slot 2. A search that finds nothing gives 0xFFFFFF, and the other files
    // keep their slots, as the next check shows.
    EXPECT_EQ(AnimFileGetSlotFromFileNum(0, 3), 0xFFFFFFu);
    EXPECT_EQ(AnimFileGetSlotFromFileNum(0, 4), 3u);
    EXPECT_EQ(AnimFileGetPtrFromSlot(99), nullptr);
}

TEST_F(AnimSlots, LoadsAfterTheStopFindNoSlot) {
    AnimFileStop();
    EXPECT_EQ(AnimFileLoadResident(0, nullptr), ANIM_ERR_NOSLOT);
    u8 block[64] = {};
    EXPECT_EQ(AnimFileLoadResidentBuffer(0, block, sizeof block, nullptr), ANIM_ERR_NOSLOT);
    EXPECT_EQ(AnimFileGetResidentLoadStatus(0), 0);
}

TEST_F(AnimSlots, FailedLoadsLeaveTheSlotFree) {
    struct Case {
        u32 index;
        // A status of 0 stands for "any failure will do". Index 77 is past the six files, and its
        // exact error is left open.
        u32 status;
    } cases[] = {{5, ANIM_ERR_BADFILE}, {77, 0}};
    for (const Case& c : cases) {
        const u32 st = AnimFileLoadResident(c.index, nullptr);
        EXPECT_NE(st, 0u) << c.index;
        if (c.status) {
            EXPECT_EQ(st, c.status);
        }
        // Slot 0 is the one a load would take first, so a failure that kept hold of it would show
        // here.
        EXPECT_EQ(AnimFileGetSlotInfo(0)->BufStatus, 0);
        EXPECT_EQ(AnimFileGetPtrFromSlot(0), nullptr);
    }
    EXPECT_EQ(AnimFileLoadResident(0, nullptr), 0u);
    EXPECT_EQ(AnimFileGetPtrFromSlot(0)->FileNum, 1);
}

TEST_F(AnimSlots, QueriesGatherEveryFileOfTheTypeLowerSlotFirst) {
    ASSERT_EQ(AnimFileLoadResident(0, nullptr), 0u);
    ASSERT_EQ(AnimFileLoadResident(1, nullptr), 0u);
    AnimFileStateQuery_T q[ANIMFILE_MAXQUERY];
    // State 2 is the second state of the file in slot 0 and the first of the one in slot 1, which
    // gives the references 1 and 0.
    ASSERT_EQ(AnimFileQueryState(2, 0, q, ANIMFILE_MAXQUERY), 2u);
    EXPECT_EQ(q[0].Slot, 0);
    EXPECT_EQ(q[0].StateRef, 1);
    EXPECT_EQ(q[1].Slot, 1);
    EXPECT_EQ(q[1].StateRef, 0);
    static AnimFileStateAnimList_t list;
    AnimFileGetStateAnimList(0, 2, &list);
    // One animation from slot 0, then two from slot 1, in slot order.
    ASSERT_EQ(list.NumAnims, 3);
    EXPECT_EQ(list.MaxAnims, 380);
    EXPECT_EQ(list.Anims[0].Slot, 0);
    EXPECT_EQ(list.Anims[0].AnimNum, 1);
    EXPECT_EQ(list.Anims[1].Slot, 1);
    EXPECT_EQ(list.Anims[2].AnimNum, 1);
    // No transitions anywhere: only the state is set.
    AnimTranTransListArray_t a;
    // Filled with 5 beforehand so that the 0 afterwards must come from the call.
    a.NumLists = 5;
    AnimFileGetTransList(0, 2, &a);
    EXPECT_EQ(a.NumLists, 0);
    EXPECT_EQ(a.MaxLists, 8);
    EXPECT_EQ(a.State, 2);
    // The transition state comes only from a file with the state table.
    EXPECT_EQ(AnimFileGetTransitionStateFromObjType(0), 0x4003);
    // No loaded file has object type 1, so there is no state to report.
    EXPECT_EQ(AnimFileGetTransitionStateFromObjType(1), 0xFFFF);
}

TEST_F(AnimSlots, FrameCacheRecyclesLeastRecentlyUsedAndGivesBackOnUnload) {
    // With a single node, fetching any other frame has to recycle it.
    AnimFrameCacheNode_t nodes[1];
    u8 data[64];
    AnimFrameCache_t cache;
    AnimFrameCacheInit(&cache, 1, sizeof data, nodes, data);
    ASSERT_EQ(AnimFileLoadResident(0, &cache), 0u);
    AnimFileFormat_t* f = AnimFileGetPtrFromSlot(0);
    EXPECT_TRUE(f->FileFormat & ANIMFILE_FRAMECACHE);
    auto* list = f->pGlobalFrameList.Get<BEU32>();
    // Saved before the first fetch, because caching a frame replaces its list entry with a mark
    // and recycling has to put this value back.
    const u32 entry0 = list[0], entry1 = list[1];
    const u8* a = AnimFileGetFramePerState(f, 0, 0, 0, 0xFFFF);
    EXPECT_EQ(a, data);
    EXPECT_EQ(u32(list[0]), 0xF0000000u);
    // The third value of the first frame: values take 2 bytes each after the frame header, so it
    // is 4 bytes in.
    EXPECT_EQ(s16(BEGet16(a + ANIM_FRAME_HEADER + 4)), 3);
    EXPECT_EQ(AnimFileGetFramePerState(f, 0, 0, 0, 0xFFFF), data) << "a hit";
    const u8* b = AnimFileGetFramePerState(f, 0, 0, 1, 0xFFFF);
    EXPECT_EQ(b, data);
    EXPECT_EQ(u32(list[0]), entry0) << "recycled node gives its frame back";
    EXPECT_EQ(s16(BEGet16(b + ANIM_FRAME_HEADER)), 4);
    // The cache lives on this test's stack and TearDown runs after it is gone, so the file has to
    // be unloaded here.
    EXPECT_EQ(AnimFileUnloadFile(0), 0u);
    EXPECT_EQ(nodes[0].bValid, 0);
    (void)entry1;
}

TEST_F(AnimSlots, CachedFrameOfAnotherGroupIsFetchedAgain) {
    Bytes g = MakeAnim("joints 1\nperstate\nstate 1\nanim 0\nstate 2\nanim 0\nseq 16 0 : 0 0x8000\n"
                       "frame group 0 : 1 2 3\nframe group 1 : 4 5 6\n");
    AnimFrameCacheNode_t nodes[2];
    u8 data[2 * 32];
    AnimFrameCache_t cache;
    AnimFrameCacheInit(&cache, 2, 32, nodes, data);
    // This file does not go through a load, which would set the flag, so it is put into the header
    // bytes before relocation.
    BEPut16(g.data() + 6, u16(BEGet16(g.data() + 6) | ANIMFILE_FRAMECACHE));
    ASSERT_EQ(AnimFileRelocate(AsFile(g), u32(g.size())), 0u);
    AnimFileFormat_t* f = AsFile(g);
    BESelfOffset* entry = AnimFileGetGroup(f, 0)->pGlobalFrameList.Get<BESelfOffset>();
    // The slot table knows nothing of this block: pass the cache by hand.
    AnimFileGetSlotInfo(0)->pFrameCache = &cache;
    const u8* first = AnimFrameCacheGetFrame(f, 0, 0, 0, entry, 0);
    ASSERT_EQ(first, data);
    // Same entry, but asked for under group 1. The cached copy belongs to group 0, so it is no hit
    // and the second node is filled, 32 bytes on.
    const u8* again = AnimFrameCacheGetFrame(f, 0, 0, 0, entry, 1);
    EXPECT_EQ(again, data + 32) << "a recycled node";
    EXPECT_EQ(nodes[1].uOriginalGlobalGroup, 1u);
    // Still the first frame of the file, since the entry passed is the same; only the group noted
    // in the node differs.
    EXPECT_EQ(s16(BEGet16(again + ANIM_FRAME_HEADER)), 1);
    // The cache is a local, so the slot must drop it before TearDown stops the file module.
    AnimFileGetSlotInfo(0)->pFrameCache = nullptr;
}

TEST_F(AnimSlots, BigFilesPlaceEachEmbeddedFileInAVirtualSlot) {
    std::vector<Bytes> files = {MakeAnim(FileText(1, "state 1\nanim 0\n")),
                                MakeAnim(FileText(2, "state 2\nanim 0\n"))};
    BEPut16(files[1].data(), 7); // the container's ModelID wins
    struct Case {
        AnimFileSeqVersionE version;
        bool newFormat;
        u32 cam;
    } cases[] = {{ANIMFILE_SEQVERSION_1, false, 0},
                 {ANIMFILE_SEQVERSION_2, true, 252},
                 {ANIMFILE_SEQVERSION_2_CAMINSEQ, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        // SetUp has already made the module active, so the status of these calls is not asserted.
        AnimInit(c.version);
        AnimInit(AnimFileSeqVersionE(3)); // keeps the processor
        Bytes big;
        std::string why;
        ASSERT_TRUE(mkanim::BuildBig(c.newFormat, files, c.cam, &big, &why)) << why;
        // Overwrites one ModelID in the container: that of the first file in the new format, at
        // 252 + 4 + 16 = 272 when camera data leads, and that of the second file in the old one,
        // behind the first file's bytes. The slots must then show 9 with 0x4000 added, even for
        // the old format's second file, whose own header says 7.
        BEPut32(big.data() + c.cam + (c.cam ? 4 : 0) + (c.newFormat ? 16 : 16 + 8 + files[0].size()), 9);
        AnimInit(c.version);
        int token = 0;
        ASSERT_EQ(AnimFileLoadResidentBuffer(0xFFFFFFFF, big.data(), u32(big.size()), &token), 0u);
        EXPECT_EQ(AnimFileGetSlotInfo(0)->ObjectType, 0x8000);
        // The container occupies slot 0 but is no animation file itself, so the slot gives no file
        // pointer.
        EXPECT_EQ(AnimFileGetPtrFromSlot(0), nullptr);
        EXPECT_EQ(AnimFileGetSlotInfo(4)->ObjectType, c.newFormat ? 0x4009 : 0x4000);
        EXPECT_EQ(AnimFileGetSlotInfo(4)->BigFileIndex, 0);
        ASSERT_NE(AnimFileGetPtrFromSlot(4), nullptr);
        EXPECT_EQ(AnimFileGetPtrFromSlot(5)->FileNum, 2);
        EXPECT_EQ(AnimFileGetSlotInfo(5)->ObjectType, c.newFormat ? 0x4007 : 0x4009);
        // Unloading the container also frees the slots of its files. The next case relies on this
        // to find its files in slots 4 and 5 again.
        EXPECT_EQ(AnimFileUnloadFile(0xFFFFFFFF), 0u);
        EXPECT_EQ(AnimFileGetSlotInfo(4)->BufStatus, 0);
        EXPECT_EQ(AnimFileGetSlotInfo(5)->BufStatus, 0);
    }
}

} // namespace
