// The championship's autosave with the power cut at each flash step: the
// series is won, the save point writes the active profile (as the save
// script adapter's autosave does), the flash layer kills the process at step
// k, and a power-on (the database from the disc, the save modules started
// afresh) loads what is left: the save is whole and the profile, image and
// header alike, is as it was before the autosave or as the autosave wrote it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "championship/championship.h"
#include "db/dbuserfile.h"
#include "memorycard/ProfileManager.h"
#include "memorycard/memorycard.h"
#include "nand.h"
#include "sampledb.h"
#include "support.h"

namespace {

constexpr s32 kSlot = 1;
constexpr const char* kRootVar = "TORVIK_AUTOSAVE_ROOT";
constexpr ChampionshipE kSeries = CHAMPIONSHIP_DIRT;

// What a power-on found in the slot.
enum Boot : int { BOOT_OLD, BOOT_NEW, BOOT_BAD_SAVE, BOOT_NO_PROFILE, BOOT_MIXED };

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

s32 SeriesComplete() {
    s32 done = -1;
    VDbCompilePerformOp(nullptr, "select 'PCSI' into \x82 from 'RSHC' where 'DIMC' = \x82\n", &done,
                        s32(kSeries));
    return done;
}

// The championship's last race won: every event of the series complete.
void WinSeries() {
    ChampionshipInit();
    ChampionshipSetSeries(kSeries);
    for (s32 i = 0; i < CHAMPIONSHIP_NUM_EVENTS; i++)
        SetChampionshipEventComplete(i, true, 0, 0);
}

// The save point: a changed profile is written while saving is on.
void Autosave() {
    if (!ProfileMan.IsSavingEnabled()) return;
    const s32 slot = ProfileMan.GetActiveProfile();
    if (ProfileMan.ProfileIsDirty(slot)) ProfileMan.UpdateProfileFiles(slot);
}

class AutosavePowerCut : public gametest::GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        // A death test's child runs the test again from its start in a new
        // process: it must work on the folder its parent looks at.
        if (const char* inherited = std::getenv(kRootVar)) {
            root = inherited;
        } else {
            char dir[] = "/tmp/torvik-autosave-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            root = dir;
            setenv(kRootVar, dir, 1);
        }
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_TRUE(NANDHostSetRoot(root.c_str()));
        NANDHostReset();
        MemCInit();
        DbUserFileInit();
        ProfileMan.Init();
        ProfileMan.SetPort(MEMC_PORT_FLASH);
    }
    void TearDown() override {
        NANDHostReset();
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(root + ".before");
        unsetenv(kRootVar);
        GameDb::TearDown();
    }

    // A save with the player's profile in the slot, saving on, the series not won.
    void MakeSave() {
        ProfileMan.CreateNewSaveData();
        ASSERT_EQ(ProfileMan.CheckSaveData(), 0);
        ProfileMan.CreateProfile(kSlot);
        ProfileMan.SelectProfile(kSlot);
        ProfileMan.EnableSaving();
        ASSERT_EQ(SeriesComplete(), 0);
    }

    // Power on over the storage: the game database from the disc, the save
    // checked and its headers read, the slot's profile loaded; what it found.
    static Boot BootOver(s32 oldTrophies, s32 newTrophies) {
        StopSampleDb();
        if (StartSampleDb() != VDB_ERROR_NONE) return BOOT_NO_PROFILE;
        MemCInit();
        DbUserFileInit();
        ProfileMan.Init();
        ProfileMan.SetPort(MEMC_PORT_FLASH);
        if (ProfileMan.CheckSaveData() != 0) return BOOT_BAD_SAVE;
        ProfileMan.RefreshHeadersFromSave();
        if (!ProfileMan.DoesProfileExist(kSlot)) return BOOT_NO_PROFILE;
        ProfileMan.SelectProfile(kSlot);
        const s32 done = SeriesComplete();
        const s32 trophies = ProfileMan.GetProfileNumTrophies(kSlot);
        // The header and the image must tell the same story.
        if (done == 0 && trophies == oldTrophies) return BOOT_OLD;
        if (done == 1 && trophies == newTrophies) return BOOT_NEW;
        return BOOT_MIXED;
    }

    std::string root;
};

TEST_F(AutosavePowerCut, EveryStepLeavesAProfileTheNextBootLoadsOldOrNew) {
    MakeSave();
    const std::string before = root + ".before";
    CopyTree(root, before);
    const s32 oldTrophies = ProfileMan.GetProfileNumTrophies(kSlot);

    // The autosave run whole: its steps, the files it leaves, the trophies won.
    WinSeries();
    ASSERT_TRUE(ProfileMan.ProfileIsDirty(kSlot));
    NANDHostReset();
    Autosave();
    const u32 steps = NANDHostSteps();
    const s32 newTrophies = ProfileMan.GetProfileNumTrophies(kSlot);
    ASSERT_GE(steps, 2u);
    ASSERT_NE(newTrophies, oldTrophies) << "the series earns trophies";
    const std::string names[] = {"Profile1.db", "Profile1.hdr", "banner.bin", "Profile0.db", "Profile0.hdr"};
    std::vector<std::string> old, written;
    for (const std::string& n : names) {
        old.push_back(Slurp(before + "/home/" + n));
        written.push_back(Slurp(root + "/home/" + n));
    }
    ASSERT_NE(old[0], written[0]) << "the autosave wrote the profile";
    EXPECT_EQ(BootOver(oldTrophies, newTrophies), BOOT_NEW) << "uncut";

    // Step 0 is a cut before the autosave starts; each later k cuts at step k.
    bool sawOld = false;
    for (u32 k = 0; k <= steps; k++) {
        SCOPED_TRACE("power cut at step " + std::to_string(k) + " of " + std::to_string(steps));
        CopyTree(before, root);
        StopSampleDb();
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
        MemCInit();
        DbUserFileInit();
        ProfileMan.Init();
        ProfileMan.SetPort(MEMC_PORT_FLASH);
        ProfileMan.RefreshHeadersFromSave();
        ProfileMan.SelectProfile(kSlot);
        ProfileMan.EnableSaving();
        WinSeries();
        EXPECT_EXIT(
            {
                if (k == 0) raise(SIGKILL);
                NANDHostCutPowerAt(k);
                Autosave();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        NANDHostReset();
        for (size_t i = 0; i < std::size(names); i++) {
            const std::string now = Slurp(root + "/home/" + names[i]);
            EXPECT_TRUE(now == old[i] || now == written[i]) << names[i] << " is neither old nor new";
        }
        // The cut process's storage as the next power-on finds it (a death
        // test's child cannot be asked: it starts the test afresh).
        const Boot boot = BootOver(oldTrophies, newTrophies);
        EXPECT_TRUE(boot == BOOT_OLD || boot == BOOT_NEW) << "the boot found " << boot;
        sawOld |= boot == BOOT_OLD;
    }
    EXPECT_TRUE(sawOld) << "a cut before the profile's image is in place leaves the old profile";
}

} // namespace
