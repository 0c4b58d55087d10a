// The sound module: start-up states, the event system and bank loads, the
// "YORP" slot names, refusals that leave nothing behind, stream volume.
#include "support.h"

#include "Resource.h"
#include "Sound.h"
#include "llnsnd.h"
#include "snd.h"
#include "sndstrm.h"
#include "terflib.h"

namespace gstest {
namespace {

class SoundModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LLNSndInitSndParms(&m_parms);
        m_file = ResOpenDevice("nsound.dat", 44);
        ASSERT_NE(m_file, nullptr);
    }
    void TearDown() override {
        SndShutdown();
        ResClose(m_file);
    }
    SndInitParms_t m_parms;
    void* m_file = nullptr;
};

TEST_F(SoundModuleTest, UpWithoutSoundAnswersNeutralValues) {
    ASSERT_EQ(SndInit(nullptr), 0u);
    EXPECT_TRUE(SndIsActive());
    EXPECT_FALSE(SndEnabled());
    EXPECT_EQ(SndLoadBank(m_file, 5, 7), nullptr);
    EXPECT_EQ(SndPlayPatch(nullptr, 0, nullptr), 0);
    EXPECT_EQ(SndStreamQueueFile(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(SndIsBankLoaded(nullptr), 1);
    EXPECT_EQ(SndShutdown(), 0u);
    EXPECT_FALSE(SndIsActive());
}

TEST_F(SoundModuleTest, StartsOnceAndStopsOnce) {
    EXPECT_EQ(SndShutdown(), SND_ERR_NOTACTIVE);
    ASSERT_EQ(SndInit(&m_parms), 0u);
    EXPECT_TRUE(SndEnabled());
    EXPECT_TRUE(Snd::System::IsInited());
    EXPECT_EQ(SndInit(&m_parms), SND_ERR_ALREADYACTIVE);
    EXPECT_EQ(SndShutdown(), 0u);
    EXPECT_FALSE(Snd::System::IsInited());
    EXPECT_EQ(SndShutdown(), SND_ERR_NOTACTIVE);
}

// An engine heap too small to start in, or none to be had: up without
// sound, and the heap given back.
TEST_F(SoundModuleTest, AnEngineThatDoesNotStartLeavesTheModuleUpWithoutSound) {
    const u64 before = terf::HostHeapInUse();
    for (u32 size : {64u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(size);
        m_parms.uHeapSize = size;
        EXPECT_EQ(SndInit(&m_parms), SND_ERR_NOENGINE);
        EXPECT_TRUE(SndIsActive());
        EXPECT_FALSE(SndEnabled());
        EXPECT_EQ(SndLoadBank(m_file, 5, 7), nullptr);
        EXPECT_EQ(SndShutdown(), 0u);
        EXPECT_EQ(terf::HostHeapInUse(), before);
    }
}

TEST_F(SoundModuleTest, BanksLoadPlayAndUnload) {
    ASSERT_EQ(SndInit(&m_parms), 0u);
    SndBankInfo_t* bank = SndLoadBank(m_file, 5, 7);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(SndIsBankLoaded(bank), 1);
    SNDPLAYOPTS opts;
    SndFillPatchOpts(&opts);
    const s32 voice = SndPlayPatch(bank, 30, &opts);
    EXPECT_GE(voice, 0);
    EXPECT_EQ(SndPatchOver(voice), 0);
    SndStopPatch(voice);
    EXPECT_EQ(SndPatchOver(voice), 1);
    SndUnloadBank(bank);
}

// A full list, an empty resource or a damaged image: null, and nothing kept.
TEST_F(SoundModuleTest, RefusedBankLoadsKeepNothing) {
    m_parms.uMaxBanks = 1;
    ASSERT_EQ(SndInit(&m_parms), 0u);
    const u64 before = terf::HostHeapInUse();
    EXPECT_EQ(SndLoadBank(m_file, 0, 7), nullptr); // empty resource
    EXPECT_EQ(SndLoadBank(m_file, 3, 7), nullptr); // not a bank
    EXPECT_EQ(terf::HostHeapInUse(), before);
    SndBankInfo_t* bank = SndLoadBank(m_file, 5, 7);
    ASSERT_NE(bank, nullptr);
    const u64 loaded = terf::HostHeapInUse();
    EXPECT_EQ(SndLoadBank(m_file, 6, 7), nullptr); // the list is full
    EXPECT_EQ(terf::HostHeapInUse(), loaded);
    SndUnloadBank(bank);
}

TEST_F(SoundModuleTest, TheEventSystemLoadsWholeOrNotAtAll) {
    ASSERT_EQ(SndInit(&m_parms), 0u);
    EXPECT_EQ(SndYorpLoadSystem(m_file, 3, 1), 0);
    EXPECT_NE(_Snd_ModuleInfo.pYORPSystem, nullptr);
    EXPECT_NE(_Snd_ModuleInfo.pYORPCompatibility, nullptr);
    EXPECT_EQ(SndYorpUnloadSystem(), 0);
    // A bank where the system is, or the system where the compatibility block is.
    for (s32 index : {5, 2}) {
        SCOPED_TRACE(index);
        const u64 before = terf::HostHeapInUse();
        EXPECT_LT(SndYorpLoadSystem(m_file, index, 1), 0);
        EXPECT_EQ(_Snd_ModuleInfo.pYORPSystem, nullptr);
        EXPECT_EQ(_Snd_ModuleInfo.pYORPCompatibility, nullptr);
        EXPECT_EQ(terf::HostHeapInUse(), before);
    }
}

TEST_F(SoundModuleTest, EventBanksLoadAndRefusalsKeepNothing) {
    m_parms.uMaxYorpBanks = 2;
    ASSERT_EQ(SndInit(&m_parms), 0u);
    ASSERT_EQ(SndYorpLoadSystem(m_file, 3, 1), 0);
    const u64 before = terf::HostHeapInUse();
    EXPECT_EQ(SndYorpLoadBank(m_file, 5, 1), nullptr); // a patch bank, not an event bank
    EXPECT_EQ(terf::HostHeapInUse(), before);
    SndYorpBankInfo_t* a = SndYorpLoadBank(m_file, 1, 1);
    SndYorpBankInfo_t* b = SndYorpLoadBank(m_file, 2, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(a->iResSize, 0);
    EXPECT_EQ(SndYorpLoadBank(m_file, 1, 1), nullptr); // the list is full
    EXPECT_GE(SndYorpUnloadBank(a), 0);
    EXPECT_GE(SndYorpUnloadBank(b), 0);
}

// Slots are named "YORP" and two digits; anything else, an empty slot or a
// slot past the four is nothing.
TEST_F(SoundModuleTest, StreamSlotsAreFoundByTheirNamesOnly) {
    m_parms.uMaxYorpBanks = 6;
    ASSERT_EQ(SndInit(&m_parms), 0u);
    ASSERT_EQ(SndYorpLoadSystem(m_file, 3, 1), 0);
    void* music = ResOpenDevice("nmusic.dat", 44);
    SndYorpBankInfo_t* banks[3];
    for (s32 i = 0; i < 3; i++) {
        banks[i] = SndYorpLoadBankWithStream(m_file, 1 + i % 2, music, 10 + i, 1);
        ASSERT_NE(banks[i], nullptr);
    }
    const StreamFile_t* third = SndYorpDerefrenceFileDesc("YORP02");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->ResID, 12);
    const char* none[] = {"YORP03", "YORP04", "YORP2", "YORPx1", "YORQ01", "", "YORP"};
    for (const char* name : none)
        EXPECT_EQ(SndYorpDerefrenceFileDesc(name), nullptr) << name;
    // With the four slots taken another bank with a stream is refused.
    SndYorpBankInfo_t* fourth = SndYorpLoadBankWithStream(m_file, 1, music, 13, 1);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(SndYorpLoadBankWithStream(m_file, 2, music, 14, 1), nullptr);
    SndYorpUnloadBank(fourth);
    for (SndYorpBankInfo_t* b : banks)
        SndYorpUnloadBank(b);
    EXPECT_EQ(SndYorpDerefrenceFileDesc("YORP02"), nullptr);
    ResClose(music);
}

TEST_F(SoundModuleTest, StreamVolumeIsTheIntegerOver127) {
    ASSERT_EQ(SndInit(&m_parms), 0u);
    SndStreamInfo_t* s = SndCreateStream(65536, 10, 100, 10);
    ASSERT_NE(s, nullptr);
    SndStreamSetVol(s, 127);
    EXPECT_EQ(SndStreamGetVol(s), 127);
    SndStreamSetVol(s, 0);
    EXPECT_EQ(SndStreamGetVol(s), 0);
    SndStreamSetVol(nullptr, 64);
    SndDestroyStream(s);
}

} // namespace
} // namespace gstest
