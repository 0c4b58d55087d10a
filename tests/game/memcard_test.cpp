// The save-file layer and the memory-card flow group, over a temporary
// storage folder and a test checksum: messages, sizes, a save and a load
// through the group's stages, a damaged file, deletes and the polling rhythm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "db/dbuserfile.h"
#include "interface/UIListener.h"
#include "memorycard/LLMemCard.h"
#include "memorycard/MemCard.h"
#include "memorycard/memorycard.h"
#include "nand.h"
#include "nflowgroups/fgmemorycard.h"
#include "nflowman/gsflowman.h"
#include "support.h"

using doubles::g;

namespace {

// A 20-byte digest: FNV-1a run five times with different seeds.
u8 s_digest[20];
bool s_started = false;
ChecksumErrorE TInit(u32) {
    return CHECKSUM_ERROR_NONE;
}
ChecksumErrorE TShutdown() {
    return CHECKSUM_ERROR_NONE;
}
u8 TIsInitialized() {
    return 1;
}
// Seeds the five 32-bit words of the digest; word 0 gets the plain FNV offset basis. Without
// differing seeds all five words would come out equal. memcpy is used because the digest is a byte
// array with no alignment promise.
ChecksumErrorE TStart() {
    std::memset(s_digest, 0, sizeof s_digest);
    for (u32 i = 0; i < 5; ++i) {
        const u32 seed = 2166136261u ^ (i * 0x9e3779b9u);
        std::memcpy(s_digest + 4 * i, &seed, 4);
    }
    s_started = true;
    return CHECKSUM_ERROR_NONE;
}
// Carries on from the words already in the digest, so data passed in several calls gives the same
// result as one call with all of it. TStart must come first to seed them; a size of 0 changes
// nothing.
ChecksumErrorE TCalculate(u8* data, u32 size) {
    for (u32 i = 0; i < 5; ++i) {
        u32 h;
        std::memcpy(&h, s_digest + 4 * i, 4);
        for (u32 k = 0; k < size; ++k)
            h = (h ^ data[k]) * 16777619u;
        std::memcpy(s_digest + 4 * i, &h, 4);
    }
    return CHECKSUM_ERROR_NONE;
}
// The result points at the shared digest and is not a copy, so it holds until the next TStart
// overwrites it.
ChecksumErrorE TStop(ChecksumResult_t** result) {
    static ChecksumResult_t r;
    r.pDigest = s_digest;
    *result = &r;
    return CHECKSUM_ERROR_NONE;
}
// Must match the size of s_digest; the file offsets in the tests below also count on 20 bytes.
ChecksumErrorE TGetSize(u32* size) {
    *size = 20;
    return CHECKSUM_ERROR_NONE;
}
const ChecksumType_t kTestChecksum = {TInit, TShutdown, TIsInitialized, TStart, TCalculate, TStop, TGetSize};

// A file that cannot be opened reads as an empty string, which is how the delete and failed-write
// checks see that nothing is left.
std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------- messages

TEST(MemCardMessages, BodiesAndOptions) {
    MemoryCardSetFileName(nullptr, nullptr, 0);
    // The byte count matters for the messages that name a size: 131073 bytes are one over a block
    // and read "2 blocks", 1 byte reads "1 block", and -1 formats as a single space, which leaves
    // three spaces before "of" in message 94.
    const struct {
        s32 id;
        s32 bytes;
        const char* body;
        const char* options;
    } cases[] = {
        {0, 0, "Checking.\nDo not remove system memory, reset or power off.", ""},
        {2, 0, "Saving.\nDo not remove system memory, reset or power off.", ""},
        {7, 0, "Error accessing system memory.", "|^OK"},
        {34, 0, "Error accessing system memory.", "|Continue without saving|^Retry"},
        {53, 0, "Error loading from system memory.", "|^OK"},
        {6, 0, "Error during . The system memory was removed during use.", "|^OK"},
        {10, 0, "Are you sure you want to overwrite?", "|Yes|^No"},
        {14, 0, "Format successful.", "|^OK"},
        {22, 131073,
         "There is not enough free space on the system memory.\nAt least 2 blocks "
         "of "
         "free space is needed to save the game data.",
         "|^OK"},
        {23, 1,
         "No system memory found. You need at least 1 block of free space on a system memory to "
         "save.\nDo you want to start the game anyway?",
         "|Continue without saving|^Retry"},
        {94, -1, "No system memory found. You need at least   of free space on a system memory to autosave.",
         "|^OK"},
        {28, 0, "Wrong device has been detected in system memory. Please insert a system memory?",
         "|Continue without saving|^Retry"},
        {42, 0,
         "Formatting the Memory Card will erase all previously saved data.\nDo you wish to proceed with "
         "formatting?",
         "|OK|^Cancel"},
        {8, 0, "", "|^OK"},
        {63, 0, "INVALID - REMOVE AUTOSAVETOOMANYFILES MESSAGE",
         "|^Select new location|Continue without saving"},
        {37, 0, "INVALID - REMOVE CHECKINGPORT MESSAGE", ""},
        {19, 0, "", ""},
        {97 + 1, 0, "", ""},
        {-1, 0, "", ""},
    };
    for (const auto& c : cases) {
        // The buffers start as "x", so an empty text has to be written by the formatter. That
        // matters for ids without a message, such as -1, which must not leave old text behind.
        char title[16] = "x", body[300] = "x", options[100] = "x";
        MemCardStringFormatMessage(c.id, MEMC_PORT_FLASH, title, sizeof title, body, sizeof body, options,
                                   sizeof options, c.bytes);
        EXPECT_STREQ(title, "") << c.id;
        EXPECT_STREQ(body, c.body) << c.id;
        EXPECT_STREQ(options, c.options) << c.id;
    }
    // Bounded by the buffers given.
    char small[8];
    char title[4], options[4];
    // Eight bytes hold seven characters and the terminator, so "Checking." is cut after "Checkin".
    MemCardStringFormatMessage(0, MEMC_PORT_FLASH, title, sizeof title, small, sizeof small, options,
                               sizeof options, 0);
    EXPECT_STREQ(small, "Checkin");
}

TEST(MemCardMessages, SizeTexts) {
    // Sizes round up to blocks of 131072 bytes. The singular is for exactly one block, so 0 reads
    // "0 blocks", and a negative size gives one space.
    const struct {
        s32 bytes;
        const char* suffix;
        const char* text;
    } cases[] = {
        {-1, nullptr, " "},           {0, nullptr, "0 blocks"},      {1, nullptr, "1 block"},
        {131072, nullptr, "1 block"}, {131073, nullptr, "2 blocks"}, {262144, "free", "2 blocks free"},
        {5, "free", "1 block free"}};
    for (const auto& c : cases) {
        char out[32];
        LLmcStringFormatSize(c.bytes, out, sizeof out, c.suffix);
        EXPECT_STREQ(out, c.text) << c.bytes;
    }
    // Starting at -1 shows that both values are really written.
    s32 bytes = -1, entries = -1;
    MemCardGetRequiredSpaceAndEntries(&bytes, &entries);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(entries, 3);
    EXPECT_TRUE(MemCardEnoughSpace(3, 0));
    // Two entries are one short of the required three, so the large second argument does not help.
    EXPECT_FALSE(MemCardEnoughSpace(2, 1u << 30));
}

// ---------------------------------------------------------------- the group

class MemCardGroup : public gametest::GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        // An array and not a pointer to a literal, because mkdtemp writes the folder's final name
        // over the X's.
        char dir[] = "/tmp/torvik-memcard-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        ASSERT_TRUE(NANDHostSetRoot(dir));
        NANDHostReset();
        MemCInit();
        DbUserFileInit();
        UIListenerInit();
        MemoryCardSetCallbacks(Start, Stop);
        MemoryCardStartGroup();
        MemCardInit(&kTestChecksum); // the group installs none; tests do
        MemoryCardSetPort(MEMC_PORT_FLASH);
        MemoryCardEnablePolling(0);
        // The lists are static and outlive a test. They are cleared last, so that callbacks made
        // while the group starts do not count either.
        s_starts.clear();
        s_stops.clear();
    }
    void TearDown() override {
        // The group is stopped while its storage folder still exists; the folder is removed after
        // that.
        MemoryCardStopGroup();
        NANDHostReset();
        std::system(("rm -rf " + root).c_str());
        GameDb::TearDown();
    }
    // The callbacks are handed over without a test object, so they are static and write to static
    // lists.
    static void Start(s32 stage) { s_starts.push_back(stage); }
    static void Stop(s32 stage, s32 result) { s_stops.push_back({stage, result}); }
    static s32 Stage() { return flowManager.GetActiveStage(FLOW_GROUP_MEMORYCARD); }
    // Runs frames until the group reports a result (at most a few hundred).
    static bool RunUntilResult(s32* result) {
        // The frame limit turns a stage that never finishes into a failed test instead of a hang.
        // Waiting for the storage to go idle between frames keeps the outcome from depending on
        // the host's speed.
        for (int frame = 0; frame < 400; ++frame) {
            flowManager.Process();
            if (MemoryCardReturnValueAvailable(result)) return true;
            NANDHostWaitIdle();
        }
        return false;
    }
    // The starter's part: go from WAIT to stage and run to the result.
    static s32 Run(s32 first, s32 fromWait = -1) {
        flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, first);
        // Delete and format take two steps: the first transition leads to WAIT, and the second,
        // queued from there, starts the work. Queued earlier, it would not start from WAIT.
        if (fromWait >= 0) {
            for (int i = 0; i < 10 && Stage() != FLOW_STAGE_MEMCARD_WAIT; ++i)
                flowManager.Process();
            flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, fromWait);
        }
        // If no result arrives this odd value is returned, so the caller's own comparison fails as
        // well.
        s32 r = 12345;
        EXPECT_TRUE(RunUntilResult(&r)) << first;
        return r;
    }
    static void Back(s32 stage) {
        flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, stage);
        // One frame carries out the queued transition, so the next Run starts from the stage asked
        // for.
        flowManager.Process();
    }
    std::string root;
    static std::vector<s32> s_starts;
    static std::vector<std::pair<s32, s32>> s_stops;
};
std::vector<s32> MemCardGroup::s_starts;
std::vector<std::pair<s32, s32>> MemCardGroup::s_stops;

TEST_F(MemCardGroup, FileSizesPerType) {
    const u32 image = DbUserFileGetSize();
    // Adds the 2560 reserved bytes and the 20-byte digest to the image, then rounds up to a
    // multiple of 16384. An image of 20000 bytes would make 22580 and so a file of 32768.
    EXPECT_EQ(MemCardGetFileSize(MEMCARD_TYPE_GAME, false), (image + 2560 + 20 + 16383) / 16384 * 16384);
    EXPECT_EQ(MemCardGetFileSize(MEMCARD_TYPE_GHOST, false), 16384u);
    EXPECT_EQ(MemCardGetFileSize(MEMCARD_TYPE_MIDRACE, false), 16384u);
    MemCardAllocateIOBuffer(0, MEMCARD_TYPE_GAME);
    const VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    EXPECT_EQ(b.uReserved, 2560u);
    EXPECT_EQ(b.uSize, image);
    // The padding fills the buffer up to the same 16384 multiple, and it must still have room for
    // the 20-byte digest.
    EXPECT_EQ((b.uReserved + b.uPad + b.uSize) % 16384, 0u);
    EXPECT_GE(b.uPad, 20u);
    MemCardFreeIOBuffer();
    EXPECT_EQ(MemCardGetCurrentSaveType(), MEMCARD_TYPE_GAME);
    // The save type follows the game's state: with the race group stopped it is the game file,
    // with it started the current event decides between ghost and mid-race.
    doubles::SetGroupStarted(FLOW_GROUP_RACE, true);
    doubles::SetEvent(EVENTTYPE_BESTLAP_REVERSE, PC_FULLFIELD);
    EXPECT_EQ(MemCardGetCurrentSaveType(), MEMCARD_TYPE_GHOST);
    doubles::SetEvent(EVENTTYPE_RACE, PC_FULLFIELD);
    EXPECT_EQ(MemCardGetCurrentSaveType(), MEMCARD_TYPE_MIDRACE);
    doubles::SetGroupStarted(FLOW_GROUP_RACE, false);
    char name[40];
    MemCardGenerateUniqueName("RPKW-37", 2, name, sizeof name);
    // Slot numbers start at 0 but names count from 1, so slot 2 ends in 3.
    EXPECT_STREQ(name, "RPKW-37Torvik3");
}

TEST_F(MemCardGroup, SaveListAndLoadAGameFile) {
    const u32 shipped = Count(DbUtilRefFromCode("RDLU"));
    // The save is made with one row missing. The row is put back before the load, so a count of
    // shipped - 1 afterwards can come only from the file.
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    MemoryCardSetFileName("Career", "RPKW-37Torvik2", 1);
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART), 0);
    EXPECT_STREQ(MemoryCardGetLastAction(), "Save");
    ASSERT_FALSE(s_stops.empty());
    EXPECT_EQ(s_stops.back(), (std::pair<s32, s32>(FLOW_STAGE_MEMCARD_SAVE_CLOSESYS, 0)));
    const std::string file = ReadHost(root + "/home/RPKW-37Torvik2");
    ASSERT_EQ(file.size(), MemCardGetFileSize(MEMCARD_TYPE_GAME, false));
    // The length 9 is given explicitly so that the terminating zero is compared too. The leading 2
    // is slot 1 counted from 1.
    EXPECT_EQ(file.substr(32, 9), std::string("2-Career\0", 9));
    // The header behind its digest: size 20, game type, the file size.
    const u8* h = reinterpret_cast<const u8*>(file.data()) + 2112 + 20;
    // Header words are stored high byte first, so the low bytes of the first two sit at offsets 3
    // and 7. Building the size from single bytes keeps the check independent of the host's byte
    // order.
    EXPECT_EQ(h[3], 20);
    EXPECT_EQ(h[7], 0);
    EXPECT_EQ((u32(h[16]) << 24 | u32(h[17]) << 16 | u32(h[18]) << 8 | h[19]), file.size());
    Back(FLOW_STAGE_MEMCARD_IDLE);

    // The listing validates the header and keeps it for slot 1.
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART), 1);
    // Entries are indexed by slot, so the one file found is at 1 and slot 0 stays free.
    EXPECT_EQ(_MemCardData.aList.pEntries[1].bUsed, 1);
    EXPECT_EQ(_MemCardData.aList.pEntries[1].bCorrupted, 0);
    EXPECT_EQ(_MemCardData.aHeaders[1].iFileSize, s32(file.size()));
    EXPECT_EQ(MemCardGetFirstAvailableSlot(), 0);
    char unique[40];
    // This index counts the files found, not the slots: entry 0 is the file in slot 1.
    MemCardGetUniqueNameFromEntry(0, unique, sizeof unique);
    EXPECT_STREQ(unique, "RPKW-37Torvik2");
    Back(FLOW_STAGE_MEMCARD_IDLE);

    // Back to the shipped tables, then the load brings the save back.
    Exec("insert into 'RDLU' set 'DIRD' = 12\n");
    ASSERT_EQ(Count(DbUtilRefFromCode("RDLU")), shipped);
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART), 0);
    EXPECT_EQ(Count(DbUtilRefFromCode("RDLU")), shipped - 1);
    flowManager.Process();
    EXPECT_EQ(Stage(), FLOW_STAGE_MEMCARD_WAIT);
}

TEST_F(MemCardGroup, DamagedFilesLoadNothing) {
    MemoryCardSetFileName("Career", "RPKW-37Torvik1", 0);
    ASSERT_EQ(Run(FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART), 0);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    // Lists the file while it is still good, so the header kept for slot 0 is valid and the loads
    // below fail on the file's contents.
    ASSERT_EQ(Run(FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART), 1);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    const std::string path = root + "/home/RPKW-37Torvik1";
    const std::string good = ReadHost(path);
    const u32 before = Count(DbUtilRefFromCode("RDLU"));
    // The saved file still has this row. If a damaged file were loaded the count would return to
    // before, so before - 1 proves the tables were left alone.
    Exec("delete from 'RDLU' where 'DIRD' = 12\n");
    const struct {
        const char* what;
        size_t at;
        size_t keep; // bytes kept; npos all
    } cases[] = {
        {"image byte", 2560 + 20 + 100, std::string::npos},
        {"digest byte", 2561, std::string::npos},
        {"truncated", 0, 10000},
    };
    for (const auto& c : cases) {
        std::string bad = good.substr(0, c.keep);
        // Cases that keep the whole file flip one bit at the given offset, which changes the byte
        // whatever it held and leaves the size as it was. The truncated case does not use its
        // offset.
        if (c.keep == std::string::npos) bad[c.at] = char(bad[c.at] ^ 0x40);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the load starts.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART), MEMC_ERROR_UNKNOWN) << c.what;
        EXPECT_EQ(Count(DbUtilRefFromCode("RDLU")), before - 1) << c.what;
        Back(FLOW_STAGE_MEMCARD_IDLE);
    }
    // Without a checksum nothing loads.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
    // The file is good again at this point, which leaves the missing checksum as the sole reason
    // for the error.
    MemCardInit(nullptr);
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART), MEMC_ERROR_UNKNOWN);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    // A header whose digest does not match marks the file corrupted.
    MemCardInit(&kTestChecksum);
    std::string hdr = good;
    // Byte 19 of the header is the low byte of the file size. It changes while the digest in front
    // stays the same, so the two disagree; the file is still listed, but marked.
    hdr[2112 + 20 + 19] ^= 1;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << hdr;
    ASSERT_EQ(Run(FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART), 1);
    EXPECT_EQ(_MemCardData.aList.pEntries[0].bCorrupted, 1);
}

TEST_F(MemCardGroup, DeletesAndFailures) {
    MemoryCardSetFileName(nullptr, "RPKW-37Torvik4", 3);
    // No such file exists yet, and the result is 1, the same as for the delete of a real file
    // further down.
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_DELETE_WAITTOSTART, FLOW_STAGE_MEMCARD_DELETE_START), 1);
    EXPECT_STREQ(MemoryCardGetLastAction(), "Delete");
    Back(FLOW_STAGE_MEMCARD_IDLE);
    ASSERT_EQ(Run(FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART), 0);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_DELETE_WAITTOSTART, FLOW_STAGE_MEMCARD_DELETE_START), 1);
    EXPECT_EQ(ReadHost(root + "/home/RPKW-37Torvik4"), "");
    Back(FLOW_STAGE_MEMCARD_IDLE);
    // Format cannot run on flash; a missing file does not load.
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_FORMAT_WAITTOSTART, FLOW_STAGE_MEMCARD_FORMAT_START), MEMC_ERROR_BADARG);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART), MEMC_ERROR_NOFILE);
    Back(FLOW_STAGE_MEMCARD_IDLE);
    // A failed write leaves no file half written, and no file open.
    NANDHostShortWriteNext(100);
    // The short write set up just before makes this save fail; one frame later the group is in
    // SCAN, not in WAIT as after a good load.
    EXPECT_EQ(Run(FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART), MEMC_ERROR_NOSPACE);
    flowManager.Process();
    EXPECT_EQ(Stage(), FLOW_STAGE_MEMCARD_SCAN);
    EXPECT_EQ(ReadHost(root + "/home/RPKW-37Torvik4"), "");
    // The result handler maps finished stages to messages.
    MemCardStopBasicOperation(FLOW_STAGE_MEMCARD_LOAD_CLOSEFILE, MEMC_ERROR_NOCARD);
    EXPECT_EQ(MemCardGetPendingMessage(), 6);
    MemCardProcessMessages();
    EXPECT_EQ(g.listener.queued.back().first, 6);
    g.listener.reply = UILISTENER_YES;
    MemCardProcessMessages();
    EXPECT_EQ(MemCardGetStoredResult(), 4);
    EXPECT_EQ(g.listener.stops, 1);
}

TEST_F(MemCardGroup, PollingRhythm) {
    // Frames on which the idle or scan stage started a probe.
    auto probes = [](int frames) {
        std::vector<int> at;
        for (int f = 0; f < frames; ++f) {
            // The type is wiped before the frame, so finding it set afterwards means that this
            // very frame started a probe.
            _MemCCard.iType = MEMC_TYPE_NONE;
            flowManager.Process();
            if (_MemCCard.iType == MEMC_TYPE_FLASH) at.push_back(f);
        }
        return at;
    };
    flowManager.Process();
    EXPECT_TRUE(probes(20).empty()); // polling off
    MemoryCardEnablePolling(1);
    EXPECT_EQ(PollingEnabled, 6);
    // The counter runs down from 6 and the probe comes on the frame after, so the period is 7:
    // frames 6, 13 and 20.
    EXPECT_EQ(probes(22), (std::vector<int>{6, 13, 20}));
    MemoryCardSetPollingType(FLOW_STAGE_MEMCARD_SCAN);
    // Enabled again so that the counter takes the scan stage's value, 1. The period is then 2,
    // which gives frames 1, 3, 5 and 7.
    MemoryCardEnablePolling(1);
    EXPECT_EQ(PollingEnabled, 1);
    const std::vector<int> scan = probes(8);
    EXPECT_EQ(Stage(), FLOW_STAGE_MEMCARD_SCAN);
    EXPECT_EQ(scan, (std::vector<int>{1, 3, 5, 7}));
    // The helper kept wiping the type, so a few plain frames are needed for a probe to finish and
    // leave its answer.
    for (int f = 0; f < 4; ++f)
        flowManager.Process();
    EXPECT_EQ(MemoryCardGetType(MEMC_PORT_FLASH), MEMC_TYPE_FLASH);
    MemoryCardEnablePolling(0);
    EXPECT_TRUE(probes(6).empty());
}

} // namespace
