// The driver entity's state priorities, one-shots and animation choice, and
// its factory over the built disc's driver file and damaged copies.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "AllocManager/AllocManager.h"
#include "Anim.h"
#include "BigEndian.h"
#include "anim/animintf.h"
#include "entities/DriverEntityFactory.h"
#include "mathbasic/random.h"
#include "support.h"
#include "terflib.h"

namespace enttest {
namespace {

// Checks how a driver picks its animations, first on bare entities with hand-made state lists and
// then on the real animation file. Requests go in through TriggerAnimation, which weighs them by
// state priority, and take effect only in a later curve animation pass of Process. The file tests
// depend on order: the animation interface is set up before the factory is made, drivers are
// deleted before the factory goes, and the interface is shut down last. The disc directory is
// shared state, so the factory test points it back at the built disc when it ends.
class DriverTest : public EntityTest {};

TEST_F(DriverTest, PrioritiesOrderTheStates) {
    // A larger number wins over a smaller one. States 24 and 0xFFFF show that values beyond the
    // table get the top priority, 14, and not the lowest.
    const std::pair<u16, s32> rows[] = {{0, 0},   {11, 0}, {13, 0}, {4, 1},   {6, 1},      {7, 1},   {22, 2},
                                        {23, 2},  {3, 3},  {18, 4}, {19, 4},  {20, 5},     {21, 5},  {14, 6},
                                        {16, 7},  {5, 8},  {8, 9},  {9, 9},   {17, 10},    {10, 11}, {12, 12},
                                        {15, 13}, {1, 14}, {2, 14}, {24, 14}, {0xFFFF, 14}};
    for (const auto& [state, priority] : rows)
        EXPECT_EQ(DriverEntity::GetAnimationStatePriority(state), priority) << state;
}

TEST_F(DriverTest, OneShotsAreGatedByTheLoopAndThePlayingOneShot) {
    DriverEntity d;
    // State 3 has priority 3, above loop 22 with 2 but below loop 16 with 7. Against a playing
    // one-shot 12, with priority 12, a request for 5, with 8, is refused, while an equal priority
    // is enough to restart it.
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
        // The flag is cleared by hand because the one entity serves every row, and a request taken
        // earlier would otherwise still show.
        d.m_bAnimOneShotStateChanged = false;
        d.TriggerAnimation(r.request, 2);
        EXPECT_EQ(d.m_bAnimOneShotStateChanged, r.taken);
        // A refused request must leave the playing state as it was.
        EXPECT_EQ(d.m_animOneShotState, r.taken ? r.request : r.playingState);
    }
}

// A state list of animations whose standard plug-in blocks carry the given
// parameters (a block of `size` bytes holds only the first size - 4).
struct StateList {
    explicit StateList(std::vector<std::vector<u8>> params, u16 size = 8) {
        list.NumAnims = u16(params.size());
        // Sized before the loop because the list keeps pointers into this vector, which growing it
        // would invalidate. For the same reason a StateList must not be copied: the copy's list
        // would still point at the source's blocks.
        blocks.resize(params.size());
        for (size_t i = 0; i < params.size(); i++) {
            blocks[i] = {};
            blocks[i].Hdr.PlugInNum = 1;
            blocks[i].Hdr.DataSize = size;
            // A block has room for four parameters, so further ones are dropped.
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
    // Against {1, 3} the entries match in one, two and one parameters, so index 1 is the only best
    // choice.
    StateList s({{1, 1}, {1, 3}, {0, 3}});
    const u8 want[2] = {1, 3};
    // Reseeding before each call varies the random part, which may settle ties but must not
    // outweigh a better match.
    for (u32 seed = 1; seed < 30; seed++) {
        DeInitRand();
        InitRand(seed);
        EXPECT_EQ(_DriverChooseAnim(&s.list, want, 2), 1) << seed;
    }
    // A block of 5 bytes holds one parameter: (1, x) then ties on one match.
    StateList shortBlocks({{1, 3}, {1, 3}}, 5);
    // The 3 lies outside the 5 bytes and is not compared, so both entries score one match and
    // either index may come back.
    const s8 i = _DriverChooseAnim(&shortBlocks.list, want, 2);
    EXPECT_TRUE(i == 0 || i == 1);
    // An empty list has nothing to choose and gives -1.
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
    // TriggerAnimation only records the request. This pass makes it active and marks the loop as
    // changed.
    d.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_TRUE(d.m_bAnimOneShotStateActive);
    EXPECT_TRUE(d.m_bAnimLoopStateChanged);
    // Reason 1 while it plays: it has run out.
    StateList s({{1, 0}});
    AnimObjHdr_t hdr = {};
    AnimChannel_t ch[DRIVER_ANIM_CHANNELS] = {};
    // The header and the channel array are set up here only because AnimStateSel is called
    // directly, in place of the animation library.
    AnimInitHeader(&hdr, 0, 0, DRIVER_ANIM_CHANNELS);
    d.AnimStateSel(&s.list, 12, &hdr, ch, 1);
    EXPECT_FALSE(d.m_bAnimOneShotStateActive);
    // With m_bUpdateAnim 0 nothing moves on.
    d.m_bUpdateAnim = 0;
    d.TriggerAnimation(12, 0);
    // The request is still recorded, but the pass does not start it.
    d.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_FALSE(d.m_bAnimOneShotStateActive);
}

// The animation interface on the built disc: the standard resident set
// loads; a second set-up drops what the first held and starts afresh.
TEST_F(DriverTest, TheInterfaceLoadsTheStandardSetAndSetsUpTwice) {
    AnimFileSetup_t setup = {nullptr, 1, 4, 0, 0, 0, 2, nullptr};
    const AnimIntfFileSysInfo_t* info = AnimIntfSetupForGame("driveranim.dat", &setup, _AnimIntfOpcodeProcess,
                                                             _AnimIntfOpcodeSkip, AnimExtnRelocateFile);
    ASSERT_NE(AnimIntf_Resource, nullptr);
    EXPECT_EQ(setup.ResFile, AnimIntf_Resource);
    EXPECT_EQ(info->uNumResBuffers, 4);
    AnimIntfLoadStandard();
    // The four ids of the standard set must be resident after the load, and the second set-up
    // below must clear them.
    for (u32 id = 677; id <= 680; id++)
        EXPECT_EQ(AnimFileGetResidentLoadStatus(id), 1) << id;
    AnimFileSetup_t again = {nullptr, 1, 4, 0, 0, 0, 2, nullptr};
    // Called without a shutdown in between, so it has to release the loaded set itself.
    AnimIntfSetupForGame("driveranim.dat", &again, _AnimIntfOpcodeProcess, _AnimIntfOpcodeSkip,
                         AnimExtnRelocateFile);
    EXPECT_EQ(_bAnimIntfInited, 1);
    EXPECT_EQ(again.ResFile, AnimIntf_Resource);
    for (u32 id = 677; id <= 680; id++)
        EXPECT_EQ(AnimFileGetResidentLoadStatus(id), 0) << id;
    AnimIntfLoadStandard();
    // Unloading drops the set but leaves the interface up. Only the shutdown after it clears the
    // resource and the flag.
    AnimIntfUnloadAll();
    EXPECT_EQ(AnimFileGetResidentLoadStatus(677), 0);
    AnimIntfShutdownAfterGame();
    EXPECT_EQ(_bAnimIntfInited, 0);
    EXPECT_EQ(AnimIntf_Resource, nullptr);
}

// The factory as car creation runs it, inside the animation interface's
// set-up: on the built disc, with no file, and on copies whose skeleton or
// driver animations are damaged.
TEST_F(DriverTest, TheFactoryLoadsTheBuiltDiscAndRefusesAMissingOrDamagedFile) {
    terf::Bytes built;
    ASSERT_TRUE(terf::ReadFile(std::string(GAME_DISC_DIR) + "/driveranim.dat", &built));
    terf::Listing listing;
    std::string err;
    ASSERT_TRUE(terf::List(built, &listing, &err)) << err;
    // The entries are kept unpacked so that each row can damage plain bytes and pack them again.
    std::vector<terf::Bytes> entries(listing.entries.size());
    for (u32 i = 0; i < entries.size(); i++)
        ASSERT_TRUE(terf::Extract(built, i, &entries[i], &err)) << err;
    // The rows write into entries 6 and 7, so at least eight must exist.
    ASSERT_GT(entries.size(), 7u);

    // The process id keeps test processes running at the same time out of each other's directory.
    const std::string dir = "/tmp/driverfactory_" + std::to_string(::getpid());
    const struct {
        const char* what;
        std::function<void(std::vector<terf::Bytes>&)> damage; // null: the built disc
        bool onDisc;
        const char* says; // null: drivers are made
    } rows[] = {
        {"built disc", nullptr, true, nullptr},
        {"no file", nullptr, false, "cannot be opened"},
        {"skeleton cut short", [](auto& e) { e[6].resize(12); }, true, "skeleton (resource 6) is damaged"},
        {"skeleton's joint list outside it", [](auto& e) { BEPut32(e[6].data() + 12, 0x7FFFFFF0); }, true,
         "skeleton (resource 6) is damaged"},
        {"animations missing", [](auto& e) { e[7].clear(); }, true, "resource 7"},
        {"animations' lists outside them", [](auto& e) { BEPut32(e[7].data() + 8, 0x7FFFFFF0); }, true,
         "resource 7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (r.onDisc) {
            // A fresh copy for each row keeps one row's damage out of the next.
            std::vector<terf::Bytes> e = entries;
            if (r.damage) r.damage(e);
            std::vector<terf::Entry> list(e.size());
            for (u32 i = 0; i < e.size(); i++)
                ASSERT_TRUE(terf::MakeEntry("r" + std::to_string(i), e[i], 0, &list[i], &err)) << err;
            terf::Bytes file;
            ASSERT_TRUE(terf::Build(list, terf::PackOptions{}, &file, &err)) << err;
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the disc is opened on the directory.
            std::ofstream(dir + "/driveranim.dat", std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
        ASSERT_TRUE(terf::HostInit(dir));
        AnimFileSetup_t setup = {nullptr, 1, 4, 0, 0, 0, 2, nullptr};
        AnimIntfSetupForGame("driveranim.dat", &setup, _AnimIntfOpcodeProcess, _AnimIntfOpcodeSkip,
                             AnimExtnRelocateFile);
        // Capturing starts after the set-up so that only the factory's own output is compared.
        testing::internal::CaptureStdout();
        {
            // Loading happens in the constructor. The enclosing block ends the factory's life
            // before the interface is shut down.
            DriverEntityFactory f(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(f.IsReady(), r.says == nullptr);
            if (r.says) {
                EXPECT_NE(out.find("\"driveranim.dat\""), std::string::npos) << out;
                EXPECT_NE(out.find(r.says), std::string::npos) << out;
                // A factory that is not ready must answer with null when asked for a driver.
                EXPECT_EQ(f.CreateDriverEntity(&cars[0]), nullptr);
            } else {
                EXPECT_EQ(out, "");
                // A hit from the left plays from the file and runs out; the loop comes back.
                DriverEntity* d = f.CreateDriverEntity(&cars[0]);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->m_animFrame.NumJoints, 10u);
                d->TriggerAnimation(3, 3);
                d->Process(1, GameEntity::PROCESS_CURVEANIMATION);
                EXPECT_TRUE(d->m_bAnimOneShotStateActive);
                // The limit of 600 ticks turns an animation that does not end into a failed check
                // and not a hang.
                for (u32 tick = 0; tick < 600 && d->m_bAnimOneShotStateActive; tick++)
                    d->Process(1, GameEntity::PROCESS_CURVEANIMATION);
                EXPECT_FALSE(d->m_bAnimOneShotStateActive);
                // The driver belongs to the caller and goes before its factory does.
                delete d;
            }
        }
        AnimIntfShutdownAfterGame();
    }
    // The disc directory outlives this test, and others open the same file name on the built disc.
    // It is switched back before the temporary directory is removed.
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace enttest
