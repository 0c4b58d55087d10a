// The championship's autosave with the power cut at each flash step: the
// series is won, the save point writes the active profile (as the save
// script adapter's autosave does), the flash layer kills the process at step
// k, and a power-on (the database from the disc, the save modules started
// afresh) loads what is left: the save is whole and the profile, image and
// header alike, is as it was before the autosave or as the autosave wrote it.
//
// A damaged neighbour: slot 3 holds the won series beside slot 0, whose
// files are damaged (sizes, missing, a folder, header values, an image that
// does not load); the next power-on refuses slot 0 alone, keeps its files
// aside, and slot 3 loads as it was. A save folder that fills up or turns
// read-only during play ends on the storage error screen with the save whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/mount.h>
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
#include "os.h"
#include "oshostexit.h"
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

// ---------------------------------------------------------------- damaged neighbours

constexpr s32 kDamagedSlot = 0;
constexpr s32 kOtherDriver = 2, kProgressDriver = 5;

// What a power-on found, as the front end's memory check sees it.
struct PowerOn {
    s32 status = 99;
    bool damaged[4] = {};
};

class DamagedNeighbour : public AutosavePowerCut {
  protected:
    // Slot 0 in use, slot 3 with the series won.
    void MakeProgressSave() {
        ProfileMan.CreateNewSaveData();
        ProfileMan.CreateProfile(kDamagedSlot);
        ProfileMan.SelectProfile(kDamagedSlot);
        ProfileMan.SetProfileDriver(kDamagedSlot, kOtherDriver);
        ProfileMan.UpdateProfileFiles(kDamagedSlot);
        ProfileMan.CreateProfile(kProgressSlot);
        ProfileMan.SelectProfile(kProgressSlot);
        ProfileMan.EnableSaving();
        WinSeries();
        ProfileMan.SetProfileDriver(kProgressSlot, kProgressDriver);
        Autosave();
        ASSERT_EQ(ProfileMan.CheckSaveData(), 0);
        trophies = ProfileMan.GetProfileNumTrophies(kProgressSlot);
        ASSERT_GT(trophies, 0);
    }
    // Power on as the front end does: the check, a new save when there is
    // none, a repair when it is not whole, then the headers.
    static PowerOn PowerOnFrontEnd() {
        PowerOn p;
        StopSampleDb();
        if (StartSampleDb() != VDB_ERROR_NONE) return p;
        MemCInit();
        DbUserFileInit();
        ProfileMan.Init();
        ProfileMan.SetPort(MEMC_PORT_FLASH);
        p.status = ProfileMan.CheckSaveData();
        for (s32 slot = 0; slot < 4; slot++)
            p.damaged[slot] = ProfileMan.IsProfileDamaged(slot);
        if (p.status == 1) ProfileMan.CreateNewSaveData();
        if (p.status < 0) ProfileMan.RepairSaveData();
        ProfileMan.RefreshHeadersFromSave();
        return p;
    }
    // The next power-on finds the save whole and slot 3's progress, image
    // and header, as it was written.
    void ExpectProgressAfterPowerOn() {
        const PowerOn next = PowerOnFrontEnd();
        EXPECT_EQ(next.status, 0);
        ASSERT_TRUE(ProfileMan.DoesProfileExist(kProgressSlot));
        ProfileMan.SelectProfile(kProgressSlot);
        EXPECT_EQ(SeriesComplete(), 1);
        EXPECT_EQ(ProfileMan.GetProfileNumTrophies(kProgressSlot), trophies);
        EXPECT_EQ(ProfileMan.GetProfileDriver(kProgressSlot), kProgressDriver);
        EXPECT_FALSE(ProfileMan.IsProfileDamaged(kProgressSlot));
    }
    std::string Home(const std::string& name) const { return root + "/home/" + name; }
    void Put(const std::string& name, const std::string& bytes) const {
        std::filesystem::remove_all(Home(name));
        std::ofstream(Home(name), std::ios::binary) << bytes;
    }
    static constexpr s32 kProgressSlot = 3;
    s32 trophies = 0;
};

std::string Header(s32 dirty, s32 exists, s32 trophies, s32 driver, s32 mate) {
    u8 h[PROFILE_HEADER_SIZE];
    ProfileManager::PackHeader({dirty, exists, trophies, driver, mate}, h);
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// One damaged file of slot 0 (or the banner): the slot alone is refused, its
// files kept aside, its slot offered as new; the banner is written again,
// one that is there but not the game's kept aside first;
// slot 3 loads as it was, now and at the power-on after.
TEST_F(DamagedNeighbour, OneDamagedProfileCostsNoOther) {
    MakeProgressSave();
    const std::string before = root + ".before";
    CopyTree(root, before);
    const std::string image = Slurp(Home("Profile0.db")), header = Slurp(Home("Profile0.hdr"));
    std::string garbled = image;
    for (size_t i = image.size() / 3; i < image.size() / 3 + 8; i++)
        garbled[i] = char(garbled[i] ^ 0xFF);
    const std::string banner = Slurp(Home("banner.bin"));
    std::string flipped = banner;
    for (size_t i = 100; i < 108; i++)
        flipped[i] = char(flipped[i] ^ 0x21);
    const std::string missing = "<missing>", folder = "<folder>";
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
        bool refused; // slot 0 refused (else the banner alone is written again)
    } cases[] = {
        {"image emptied", "Profile0.db", "", true},
        {"image cut in half", "Profile0.db", image.substr(0, image.size() / 2), true},
        {"image grown", "Profile0.db", image + std::string(100, 'g'), true},
        {"image missing", "Profile0.db", missing, true},
        {"image a folder", "Profile0.db", folder, true},
        {"image damaged at its size", "Profile0.db", garbled, true},
        {"header emptied", "Profile0.hdr", "", true},
        {"header missing", "Profile0.hdr", missing, true},
        {"header driver 65534, team-mate 16777215", "Profile0.hdr", Header(0, 1, 0, 65534, 16777215), true},
        {"header trophies -1", "Profile0.hdr", Header(0, 1, -1, -1, -1), true},
        {"header trophies past every trophy", "Profile0.hdr", Header(0, 1, 100000, -1, -1), true},
        {"header exists 7", "Profile0.hdr", Header(0, 7, 0, -1, -1), true},
        {"header dirty 2", "Profile0.hdr", Header(2, 1, 0, -1, -1), true},
        {"banner missing", "banner.bin", missing, false},
        {"banner emptied", "banner.bin", "", false},
        {"banner with flipped bits", "banner.bin", flipped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CopyTree(before, root);
        if (c.bytes == folder) {
            std::filesystem::remove_all(Home(c.file));
            std::filesystem::create_directories(Home(c.file) + "/inside");
        } else if (c.bytes == missing) {
            std::filesystem::remove_all(Home(c.file));
        } else {
            Put(c.file, c.bytes);
        }
        const PowerOn on = PowerOnFrontEnd();
        EXPECT_EQ(on.status, -1);
        for (s32 slot = 0; slot < 4; slot++)
            EXPECT_EQ(on.damaged[slot], c.refused && slot == kDamagedSlot) << "slot " << slot;
        // Repaired: whole again, slot 0 offered as new, the damaged bytes kept.
        EXPECT_EQ(ProfileMan.DoesProfileExist(kDamagedSlot), !c.refused);
        EXPECT_EQ(ProfileMan.GetProfileDriver(kDamagedSlot), c.refused ? -1 : kOtherDriver);
        EXPECT_EQ(Slurp(Home("banner.bin")), banner);
        if (c.bytes != missing && c.bytes != folder && !c.bytes.empty()) {
            EXPECT_EQ(Slurp(Home(std::string(c.file) + ".damaged")), c.bytes);
        }
        if (c.refused && std::string(c.file) == "Profile0.db") {
            EXPECT_EQ(Slurp(Home("Profile0.hdr.damaged")), header) << "its pair kept with it";
        }
        ExpectProgressAfterPowerOn();
        // Slot 0 is taken again as a new profile and saved.
        ProfileMan.SelectProfile(kDamagedSlot);
        EXPECT_EQ(SeriesComplete(), 0);
    }
    std::filesystem::remove_all(before);
}

// An image damaged at its size after the power-on's check: loading it tells
// the player and keeps it aside; the next autosave writes the slot anew and
// slot 3 is untouched.
TEST_F(DamagedNeighbour, ImageThatDoesNotLoadIsKeptAsideBeforeTheNextSave) {
    MakeProgressSave();
    ASSERT_EQ(PowerOnFrontEnd().status, 0);
    std::string garbled = Slurp(Home("Profile0.db"));
    for (size_t i = garbled.size() / 2; i < garbled.size() / 2 + 8; i++)
        garbled[i] = char(garbled[i] ^ 0x3C);
    Put("Profile0.db", garbled);
    ProfileMan.SelectProfile(kDamagedSlot);
    EXPECT_TRUE(ProfileMan.IsProfileDamaged(kDamagedSlot));
    char line[PROFILE_DAMAGE_TEXT];
    ProfileMan.FormatDamage(kDamagedSlot, line, sizeof line);
    EXPECT_STREQ(line, "Profile 1: Error loading from system memory.");
    EXPECT_EQ(Slurp(Home("Profile0.db.damaged")), garbled);
    // The profile plays on from the shipped tables; its next save replaces
    // the damaged image, and the copy stays.
    EXPECT_EQ(SeriesComplete(), 0);
    ProfileMan.SetProfileDriver(kDamagedSlot, 4);
    Autosave();
    EXPECT_NE(Slurp(Home("Profile0.db")), garbled);
    EXPECT_EQ(Slurp(Home("Profile0.db.damaged")), garbled);
    EXPECT_FALSE(ProfileMan.IsProfileDamaged(kDamagedSlot));
    ExpectProgressAfterPowerOn();
    EXPECT_EQ(ProfileMan.GetProfileDriver(kDamagedSlot), 4);
}

// A header that says its slot is empty (the exists flag, byte 7, turned from 1
// to 0) beside the image of the won series: the header and its image
// disagree, so the slot is refused as damaged rather than offered as new over
// the progress. The player is told, both files are kept aside as they were,
// slot 0 is untouched, and taking the slot again as a new profile leaves the
// kept image as it was.
TEST_F(DamagedNeighbour, HeaderThatSaysEmptyBesideProgressIsDamage) {
    MakeProgressSave();
    const std::string image = Slurp(Home("Profile3.db"));
    std::string lying = Slurp(Home("Profile3.hdr"));
    ASSERT_EQ(lying.size(), PROFILE_HEADER_SIZE);
    ASSERT_EQ(lying[7], 1);
    lying[7] = 0;
    Put("Profile3.hdr", lying);
    testing::internal::CaptureStdout();
    const PowerOn on = PowerOnFrontEnd();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(on.status, -1);
    for (s32 slot = 0; slot < 4; slot++)
        EXPECT_EQ(on.damaged[slot], slot == kProgressSlot) << "slot " << slot;
    EXPECT_NE(said.find("Profile 4: Error loading from system memory.\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Profile3.db: kept as Profile3.db.damaged"), std::string::npos) << said;
    EXPECT_TRUE(Slurp(Home("Profile3.db.damaged")) == image) << "the won series' image kept as it was";
    EXPECT_TRUE(Slurp(Home("Profile3.hdr.damaged")) == lying) << "the header kept as it was found";
    EXPECT_FALSE(ProfileMan.DoesProfileExist(kProgressSlot));
    EXPECT_TRUE(ProfileMan.DoesProfileExist(kDamagedSlot));
    EXPECT_EQ(ProfileMan.GetProfileDriver(kDamagedSlot), kOtherDriver);
    // The slot taken again starts afresh; the kept image stays.
    ProfileMan.CreateProfile(kProgressSlot);
    ProfileMan.SelectProfile(kProgressSlot);
    EXPECT_EQ(SeriesComplete(), 0);
    Autosave();
    EXPECT_TRUE(Slurp(Home("Profile3.db.damaged")) == image)
        << "the kept image outlives the slot's next save";
    EXPECT_EQ(PowerOnFrontEnd().status, 0);
}

// ---------------------------------------------------------------- a failing save folder

// A save folder that fills up or turns read-only during play. In a private
// mount namespace (the CTest row runs this binary under `unshare -rm` and
// says so with TORVIK_PRIVATE_MOUNTS) the folder is a small tmpfs, filled
// or remounted read-only; elsewhere the flash layer's faults stand in.
class SaveFolderFails : public DamagedNeighbour {
  protected:
    void SetUp() override {
        DamagedNeighbour::SetUp();
        const char* privateMounts = std::getenv("TORVIK_PRIVATE_MOUNTS");
        if (privateMounts && std::string(privateMounts) == "1" &&
            mount("tmpfs", root.c_str(), "tmpfs", 0, "size=2m") == 0) {
            mounted = true;
            ASSERT_TRUE(NANDHostSetRoot(root.c_str()));
            MemCInit();
        }
        // The error screen is turned off at once.
        OSHostPressPowerAtField(1);
        OSHostClearExit();
    }
    void TearDown() override {
        OSHostPressPowerAtField(0);
        OSHostClearExit();
        ProfileMan.Init();
        if (mounted) umount2(root.c_str(), MNT_DETACH);
        DamagedNeighbour::TearDown();
    }
    // No byte more fits: a filler takes what is left.
    void Fill() {
        if (!mounted) {
            // A file rewritten at its size takes no more blocks here: its
            // working copy fails on the host as it does on a full disk.
            NANDHostSetCapacity({0, 0, 0, 0});
            NANDHostFailHostNext(NAND_CALL_OPEN, ENOSPC);
            return;
        }
        std::FILE* f = std::fopen((root + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string chunk(4096, 'f');
        while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
        std::FILE* g = std::fopen((root + "/filler2").c_str(), "wb");
        if (g) {
            while (std::fputc('f', g) != EOF && std::fflush(g) == 0) {
            }
            std::fclose(g);
        }
    }
    void Unfill() {
        if (!mounted) {
            NANDHostReset();
            return;
        }
        std::filesystem::remove(root + "/filler");
        std::filesystem::remove(root + "/filler2");
    }
    void ReadOnly() {
        if (!mounted) {
            NANDHostFailNext(NAND_CALL_OPEN, NAND_RESULT_UNKNOWN);
            return;
        }
        ASSERT_EQ(mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    void Writable() {
        if (mounted) {
            ASSERT_EQ(mount(nullptr, root.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
        }
    }
    std::vector<std::string> SaveFiles() {
        std::vector<std::string> files;
        for (const char* n : {"Profile0.db", "Profile0.hdr", "Profile1.db", "Profile1.hdr", "Profile2.db",
                              "Profile2.hdr", "Profile3.db", "Profile3.hdr", "banner.bin"})
            files.push_back(Slurp(Home(n)));
        return files;
    }
    // The screen was shown, the run ends with 1, nothing more is written.
    void ExpectEndedOnTheErrorScreen() {
        EXPECT_TRUE(ProfileMan.HasStorageFailed());
        EXPECT_EQ(OSHostGetExitStatus(), 1);
        const std::vector<std::string> now = SaveFiles();
        ProfileMan.SetProfileDriver(kProgressSlot, 1);
        ProfileMan.UpdateProfileFiles(kProgressSlot);
        ProfileMan.CreateProfile(2);
        EXPECT_TRUE(SaveFiles() == now) << "a write after the error screen";
    }
    bool mounted = false;
};

// The autosave of new progress on a full folder: the no-space screen, the
// host's reason, the save as it was, and after the next power-on slot 3 as
// last saved.
TEST_F(SaveFolderFails, FullFolderDuringTheAutosave) {
    MakeProgressSave();
    const std::vector<std::string> saved = SaveFiles();
    Fill();
    ProfileMan.SetProfileDriver(kProgressSlot, 7);
    ::testing::internal::CaptureStderr();
    Autosave();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("storage error: There is not enough free space"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    ExpectEndedOnTheErrorScreen();
    EXPECT_TRUE(SaveFiles() == saved);
    Unfill();
    OSHostClearExit();
    ExpectProgressAfterPowerOn();
}

// A fresh folder already full: the new save at the memory check ends on the
// screen, and a later power-on on the emptied folder makes the save whole.
TEST_F(SaveFolderFails, FullEmptyFolderAtTheMemoryCheck) {
    Fill();
    ASSERT_EQ(ProfileMan.CheckSaveData(), 1);
    ProfileMan.CreateNewSaveData();
    ExpectEndedOnTheErrorScreen();
    EXPECT_NE(ProfileMan.CheckSaveData(), 0);
    Unfill();
    OSHostClearExit();
    // (The failed create may leave its empty file: then the save is mended.)
    EXPECT_NE(PowerOnFrontEnd().status, 0);
    EXPECT_EQ(ProfileMan.CheckSaveData(), 0);
}

// A folder turned read-only: a profile's creation and the autosave end on the
// screen; the save is as it was, and slot 3 after the next power-on.
TEST_F(SaveFolderFails, ReadOnlyFolderDuringPlay) {
    MakeProgressSave();
    const std::vector<std::string> saved = SaveFiles();
    for (s32 op = 0; op < 2; op++) {
        SCOPED_TRACE(op == 0 ? "profile creation" : "autosave");
        ProfileMan.Init();
        ProfileMan.RefreshHeadersFromSave();
        ProfileMan.SelectProfile(kProgressSlot);
        ProfileMan.EnableSaving();
        OSHostClearExit();
        ReadOnly();
        if (op == 0) {
            ProfileMan.CreateProfile(1);
        } else {
            ProfileMan.SetProfileDriver(kProgressSlot, 7);
            Autosave();
        }
        ExpectEndedOnTheErrorScreen();
        EXPECT_TRUE(SaveFiles() == saved);
        Writable();
        NANDHostReset();
    }
    OSHostClearExit();
    ExpectProgressAfterPowerOn();
}

} // namespace
