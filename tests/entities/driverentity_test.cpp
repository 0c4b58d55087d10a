// The driver entity's state priorities, one-shots and animation choice, and
// its factory on a disc without a usable driver file.
#include "Anim.h"
#include "entities/DriverEntityFactory.h"
#include "mathbasic/random.h"
#include "support.h"

namespace enttest {
namespace {

class DriverTest : public EntityTest {};

TEST_F(DriverTest, PrioritiesOrderTheStates) {
    const std::pair<u16, s32> rows[] = {{0, 0},   {11, 0}, {13, 0}, {4, 1},   {6, 1},      {7, 1},   {22, 2},
                                        {23, 2},  {3, 3},  {18, 4}, {19, 4},  {20, 5},     {21, 5},  {14, 6},
                                        {16, 7},  {5, 8},  {8, 9},  {9, 9},   {17, 10},    {10, 11}, {12, 12},
                                        {15, 13}, {1, 14}, {2, 14}, {24, 14}, {0xFFFF, 14}};
    for (const auto& [state, priority] : rows)
        EXPECT_EQ(DriverEntity::GetAnimationStatePriority(state), priority) << state;
}

TEST_F(DriverTest, OneShotsAreGatedByTheLoopAndThePlayingOneShot) {
    DriverEntity d;
    const struct {
        const char* what;
        u16 loop;
        bool playing;
        u16 playingState;
        u16 request;
        bool taken;
    } rows[] = {{"3 over loop 22", 22, false, 0, 3, true},
                {"3 under loop 16", 16, false, 0, 3, false},
                {"lower than the playing one", 0, true, 12, 5, false},
                {"equal to the playing one", 0, true, 12, 12, true},
                {"higher than the playing one", 0, true, 5, 12, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        d.m_animLoopState = r.loop;
        d.m_bAnimOneShotStateActive = r.playing;
        d.m_animOneShotState = r.playingState;
        d.m_bAnimOneShotStateChanged = false;
        d.TriggerAnimation(r.request, 2);
        EXPECT_EQ(d.m_bAnimOneShotStateChanged, r.taken);
        EXPECT_EQ(d.m_animOneShotState, r.taken ? r.request : r.playingState);
    }
}

// A state list of animations whose standard plug-in blocks carry the given
// parameters (a block of `size` bytes holds only the first size - 4).
struct StateList {
    explicit StateList(std::vector<std::vector<u8>> params, u16 size = 8) {
        list.NumAnims = u16(params.size());
        blocks.resize(params.size());
        for (size_t i = 0; i < params.size(); i++) {
            blocks[i] = {};
            blocks[i].Hdr.PlugInNum = 1;
            blocks[i].Hdr.DataSize = size;
            for (size_t k = 0; k < params[i].size() && k < 4; k++)
                blocks[i].Param[k] = params[i][k];
            list.Anims[i].Slot = 0;
            list.Anims[i].AnimNum = u16(i);
            list.Anims[i].pStateData = &blocks[i].Hdr;
        }
    }
    AnimFileStateAnimList_t list = {};
    std::vector<AnimFileStdAnimPlugin_t> blocks;
};

TEST_F(DriverTest, TheBestMatchWinsWhateverTheRandomDigit) {
    StateList s({{1, 1}, {1, 3}, {0, 3}});
    const u8 want[2] = {1, 3};
    for (u32 seed = 1; seed < 30; seed++) {
        DeInitRand();
        InitRand(seed);
        EXPECT_EQ(_DriverChooseAnim(&s.list, want, 2), 1) << seed;
    }
    // A block of 5 bytes holds one parameter: (1, x) then ties on one match.
    StateList shortBlocks({{1, 3}, {1, 3}}, 5);
    const s8 i = _DriverChooseAnim(&shortBlocks.list, want, 2);
    EXPECT_TRUE(i == 0 || i == 1);
    StateList none({});
    EXPECT_EQ(_DriverChooseAnim(&none.list, want, 2), -1);
}

TEST_F(DriverTest, ResetAndUpdatesWithoutASkeleton) {
    DriverEntity d;
    EXPECT_TRUE(d.IsActive());
    EXPECT_EQ(d.m_bUpdateAnim, 1u);
    EXPECT_EQ(d.GetPhysRep(), nullptr);
    EXPECT_EQ(d.GetCurveAnimation(0), nullptr);
    // A requested one-shot starts and the loop restarts after it.
    d.TriggerAnimation(12, 0);
    d.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_TRUE(d.m_bAnimOneShotStateActive);
    EXPECT_TRUE(d.m_bAnimLoopStateChanged);
    // Reason 1 while it plays: it has run out.
    StateList s({{1, 0}});
    AnimObjHdr_t hdr = {};
    AnimChannel_t ch[DRIVER_ANIM_CHANNELS] = {};
    AnimInitHeader(&hdr, 0, 0, DRIVER_ANIM_CHANNELS);
    d.AnimStateSel(&s.list, 12, &hdr, ch, 1);
    EXPECT_FALSE(d.m_bAnimOneShotStateActive);
    // With m_bUpdateAnim 0 nothing moves on.
    d.m_bUpdateAnim = 0;
    d.TriggerAnimation(12, 0);
    d.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_FALSE(d.m_bAnimOneShotStateActive);
}

TEST_F(DriverTest, TheFactoryWithoutItsFileSaysWhyAndMakesNoDrivers) {
    testing::internal::CaptureStdout();
    DriverEntityFactory f(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\"driveranim.dat\""), std::string::npos) << out;
    EXPECT_FALSE(f.IsReady());
    EXPECT_EQ(f.CreateDriverEntity(&cars[0]), nullptr);
}

} // namespace
} // namespace enttest
