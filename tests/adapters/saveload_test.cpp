// The save-load and selection adapters: save status and slots, slot
// creation on selection, the autosave, the reset and home-menu codes, and
// the remembered menu selections.
#include "System.h"
#include "adaptertest.h"

using SaveLoadTest = AdapterTest;

// Calls run in order on one g_Adapt double. Slot 1 already exists, so selecting it only selects.
// Slot 2 does not, so GetProfileExists(2) turns from false to true across SelectProfileSlot(2),
// and the log shows CreateProfile 2 ahead of SelectProfile 2.
TEST_F(SaveLoadTest, SlotsAreCreatedWhenSelectedEmptyAndReadThroughTheProfileManager) {
    g_Adapt.exists[1] = true;
    g_Adapt.profileDriver[1] = 6;
    g_Adapt.profileMate[1] = 7;
    ExpectCalls({
        {"SaveLoadAdapter.GetSaveStatus()", "number:1"},
        {"SaveLoadAdapter.CreateNewSave()", "undefined:"},
        {"SaveLoadAdapter.LoadSavedFile()", "undefined:"},
        {"SaveLoadAdapter.GetProfileExists(2)", "boolean:false"},
        {"SaveLoadAdapter.SelectProfileSlot(2)", "undefined:"},
        {"SaveLoadAdapter.GetProfileExists(2)", "boolean:true"},
        {"SaveLoadAdapter.GetActiveProfile()", "number:2"},
        {"SaveLoadAdapter.SelectProfileSlot(1)", "undefined:"},
        {"SaveLoadAdapter.GetProfileDriver(1)", "number:6"},
        {"SaveLoadAdapter.GetProfileTeammate(1)", "number:7"},
        {"SaveLoadAdapter.GetProfileNumTrophies(3)", "number:13"},
        {"SaveLoadAdapter.GetProfileTotalTrophies(0)", "number:62"},
        {"SaveLoadAdapter.GetProfileTotalTrophies(3)", "number:62"},
        {"SaveLoadAdapter.GetSaveFileSizeInBlocks()", "number:8"},
        {"SaveLoadAdapter.HasSufficientUserSpaceForNewSave()", "boolean:true"},
        {"SaveLoadAdapter.HasSufficientHomeInodesForNewSave()", "boolean:false"},
        // Slots the scripts never pass read and change nothing.
        {"SaveLoadAdapter.SelectProfileSlot(4)", "undefined:"},
        {"SaveLoadAdapter.GetProfileExists(-1)", "boolean:false"},
        {"SaveLoadAdapter.GetProfileDriver(4)", "number:-1"},
        {"SaveLoadAdapter.DeleteProfile(9)", "undefined:"},
        {"SaveLoadAdapter.DeleteProfile(0)", "undefined:"},
        {"SaveLoadAdapter.GetActiveProfile()", "number:1"},
    });
    // The refused slots 4 and 9 leave no entry here, and the active profile is still 1 after them.
    // The getters log nothing either.
    EXPECT_EQ(g_Adapt.log,
              (std::vector<std::string>{"CreateNewSaveData", "RefreshHeadersFromSave", "CreateProfile 2",
                                        "SelectProfile 2", "SelectProfile 1", "DeleteProfile 0"}));
}

// A save that is not whole is mended, not replaced; each refused slot has
// its line for the memory check, a whole one none.
TEST_F(SaveLoadTest, RefusedSlotsAreNamedAndTheSaveMended) {
    // Slots count from 0 but the message counts from 1, so slot 2 is reported as "Profile 3".
    g_Adapt.damaged[2] = true;
    ExpectCalls({
        {"SaveLoadAdapter.GetProfileDamage(2)", "string:Profile 3: damaged"},
        {"SaveLoadAdapter.GetProfileDamage(1)", "string:"},
        {"SaveLoadAdapter.GetProfileDamage(4)", "string:"},
        {"SaveLoadAdapter.RepairSave()", "undefined:"},
    });
    // Comparing the whole log shows that the repair does not go through CreateNewSaveData and that
    // asking for damage writes nothing.
    EXPECT_EQ(g_Adapt.log, (std::vector<std::string>{"RepairSaveData"}));
}

TEST_F(SaveLoadTest, TheAutosaveWritesADirtyProfileOnlyWithSavingOn) {
    struct Case {
        bool saving, dirty;
        std::vector<std::string> writes;
    } cases[] = {{false, true, {}}, {true, false, {}}, {true, true, {"UpdateProfileFiles 3"}}};
    g_Adapt.activeProfile = 3;
    for (const Case& c : cases) {
        // The trace reads as two digits, saving then dirty: "01" is saving off with a dirty
        // profile.
        SCOPED_TRACE(std::to_string(c.saving) + std::to_string(c.dirty));
        g_Adapt.dirty[3] = c.dirty;
        // Saving is switched by the script call, not by setting the double, so IsSavingEnabled
        // below checks that the switch took effect.
        EXPECT_EQ(Call(c.saving ? "SaveLoadAdapter.EnableSaving()" : "SaveLoadAdapter.DisableSaving()"),
                  "undefined:");
        EXPECT_EQ(Call("SaveLoadAdapter.IsSavingEnabled()"), c.saving ? "boolean:true" : "boolean:false");
        // Drops anything logged while switching, so that the log holds the autosave's writes
        // alone.
        g_Adapt.log.clear();
        EXPECT_EQ(Call("SaveLoadAdapter.DoAutosaveLogic()"), "undefined:");
        EXPECT_EQ(g_Adapt.log, c.writes);
    }
}

// The code is a bit mask: 1 for reset, 2 for the home menu. Disabling returns what was on, so both
// on gives 3 and a second call gives 0. Restoring 2 brings back only the home menu, and the next
// disable therefore returns 2.
TEST_F(SaveLoadTest, ResetAndHomeMenuAreSwitchedOffAroundASaveAndRestoredByTheirCode) {
    SysEnableReset(true);
    g_Adapt.homeMenu = 1;
    EXPECT_EQ(Call("SaveLoadAdapter.DisableResetAndHomeMenu()"), "number:3");
    // SysEnableReset is used to read the state as well: its result is taken as the previous
    // setting, and passing false here keeps reset off.
    EXPECT_FALSE(SysEnableReset(false));
    EXPECT_EQ(g_Adapt.homeMenu, 0);
    EXPECT_EQ(Call("SaveLoadAdapter.DisableResetAndHomeMenu()"), "number:0");
    EXPECT_EQ(Call("SaveLoadAdapter.RestoreResetAndHomeMenu(2)"), "undefined:");
    EXPECT_EQ(g_Adapt.homeMenu, 1);
    EXPECT_FALSE(SysEnableReset(false)) << "reset stays off";
    EXPECT_EQ(Call("SaveLoadAdapter.DisableResetAndHomeMenu()"), "number:2");
    EXPECT_EQ(Call("SaveLoadAdapter.RestoreResetAndHomeMenu(3)"), "undefined:");
    EXPECT_EQ(g_Adapt.homeMenu, 1);
    // Passes true so that reading the state leaves reset on for the call below.
    EXPECT_TRUE(SysEnableReset(true));
    // Without a code the restore changes nothing: both were on before it, so the next disable
    // still reports 3.
    EXPECT_EQ(Call("SaveLoadAdapter.RestoreResetAndHomeMenu()"), "undefined:");
    EXPECT_EQ(Call("SaveLoadAdapter.DisableResetAndHomeMenu()"), "number:3");
    // The disable just above switched reset off; the test ends with it on again.
    SysEnableReset(true);
}

TEST_F(SaveLoadTest, TheLastSelectionsLiveAcrossMovies) {
    // The number of arguments matters: a setter without one keeps the stored 2, and
    // GetLastMainMenu with an extra one answers undefined instead of the value.
    ExpectCalls({
        {"SelectionSaveAdapter.SetLastEventSelect(4)", "undefined:"},
        {"SelectionSaveAdapter.SetLastMainMenu(2)", "undefined:"},
        {"SelectionSaveAdapter.SetLastMainMenu()", "undefined:"},
        {"SelectionSaveAdapter.GetLastEventSelect()", "number:4"},
        {"SelectionSaveAdapter.GetLastMainMenu()", "number:2"},
        {"SelectionSaveAdapter.GetLastMainMenu(1)", "undefined:"},
    });
}
