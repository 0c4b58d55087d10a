// Car event classes: interface ids, field counts and clipping, binding on
// first use and again after a reload, and a class the data does not declare.
#include "support.h"

#include "Sound.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"

#include <map>
#include <string>

namespace gstest {
namespace {

TEST(EventClasses, IdsAndFieldCounts) {
    const std::map<std::string, std::pair<s16, s32>> want = {
        {"PauseEvent", {21747, 0}},
        {"TerrainEvent", {25011, 4}},
        {"EngineEvent_AICar", {5678, 6}},
        {"FireEvent", {16585, 4}},
        {"HelicopterEvent", {5808, 1}},
        {"WindEvent", {1686, 4}},
        {"TireBlowEvent", {18386, 3}},
        {"SkidEvent_Mono", {12480, 4}},
        {"SkidEvent_Stereo", {3646, 7}},
        {"SkidEvent_AISkid", {24125, 4}},
        {"ScrapeEvent_Car2Wall", {27926, 4}},
        {"ScrapeEvent_Car2Car", {25410, 4}},
        {"ScrapeEvent_Rim2Ground", {17691, 4}},
        {"GEN5_Engine", {16251, 16}},
        {"ThePack", {3464, 4}},
    };
    ASSERT_EQ(std::size(_nsndEventClasses), want.size());
    for (const NSndEventClass& c : _nsndEventClasses) {
        SCOPED_TRACE(c.id->pString);
        ASSERT_TRUE(want.count(c.id->pString));
        EXPECT_EQ(c.id->systemCrc, 5025);
        EXPECT_EQ(c.id->interfaceCrc, want.at(c.id->pString).first);
        EXPECT_EQ(c.numFields, want.at(c.id->pString).second);
    }
}

class EventTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        StartFull();
        NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    }
    void TearDown() override {
        NSndUnloadYorpBank(NSND_YORP_BANK_PRIMARY);
        SoundTest::TearDown();
    }
};

TEST_F(EventTest, FieldsAreClippedToTheirRanges) {
    SndAcquireLock();
    const s32 fire[4] = {70000, -5, 3, 9000};
    NSndEventInstance* inst = NSndEventCreate(NSND_EVENT_FIRE, fire);
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(inst->mpClass, nullptr);
    EXPECT_EQ(inst->mData[0].iVal, 65535);
    EXPECT_EQ(inst->mData[1].iVal, 0);
    EXPECT_EQ(inst->mData[2].iVal, 1);
    EXPECT_EQ(inst->mData[3].iVal, 8191);
    const s32 next[4] = {100, 40000, 0, 4096};
    NSndEventSend(inst, next);
    EXPECT_EQ(inst->mData[1].iVal, 32767);
    NSndEventRelease(inst);
    // The engine's pitch offset is the one field not clipped.
    s32 engine[16] = {};
    engine[12] = -77;
    engine[7] = 20000;
    NSndEventInstance* e = NSndEventCreate(NSND_EVENT_GEN5_ENGINE, engine);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mData[12].iVal, -77);
    EXPECT_EQ(e->mData[7].iVal, 11000);
    NSndEventRelease(e);
    SndReleaseLock();
}

// The handle binds on first use and again after the banks were reloaded; a
// class the loaded data does not declare gives an instance with nothing
// behind it, whose sends do nothing.
TEST_F(EventTest, HandlesBindOnUseAndAgainAfterAReload) {
    SndAcquireLock();
    NSndEventInstance* a = NSndEventCreate(NSND_EVENT_PAUSE, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->mpClass, nullptr);
    NSndEventRelease(a);
    SndReleaseLock();
    NSndUnloadYorpBank(NSND_YORP_BANK_PRIMARY);
    SndYorpUnloadSystem();
    SndYorpLoadSystem(_soundInfo.resFile, 3, 1);
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    SndAcquireLock();
    NSndEventInstance* b = NSndEventCreate(NSND_EVENT_PAUSE, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->mpClass, nullptr);
    NSndEventRelease(b);
    SndReleaseLock();
    NSndUnloadYorpBank(NSND_YORP_BANK_PRIMARY);
    SndYorpUnloadSystem();
    SndAcquireLock();
    const s32 wind[4] = {10, 100, 5, 100};
    NSndEventInstance* none = NSndEventCreate(NSND_EVENT_WIND, wind);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->mpClass, nullptr);
    NSndEventSend(none, wind);
    NSndEventRelease(none);
    SndReleaseLock();
}

} // namespace
} // namespace gstest
