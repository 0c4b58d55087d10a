// The driver, track, trophy, previous-race and interface sound adapters.
#include <set>

#include "V3DbStmt.h"
#include "adaptertest.h"
#include "interface/adapters/TrophyAdapter.h"
#include "nflowman/gsflowman.h"

using SmallTest = AdapterTest;

TEST_F(SmallTest, DriversAnswerNamesAttributesAndTheRivalTeamLockedInAChampionship) {
    // Driver 22 is locked by this list alone, at any time. The rival pair, 3 and 2, counts as
    // locked only while a championship runs.
    g_Adapt.lockedDrivers = {22};
    g_Adapt.rival = 3;
    g_Adapt.rivalMate = 2;
    // Bad input has several answers: an unknown driver gives "INVALID" as a name but 0 as an
    // attribute, attribute 4 of a known driver gives -1, and a missing argument gives undefined.
    // Locks are numbers here, not booleans.
    ExpectCalls({
        {"DriverAdapter.GetFirstName(23)", "string:King"},
        {"DriverAdapter.GetLastName(22)", "string:Vandergrift"},
        {"DriverAdapter.GetFirstName(500)", "string:INVALID"},
        {"DriverAdapter.GetFirstName()", "undefined:"},
        {"DriverAdapter.GetAttribute(0, 0)", "number:1"},
        {"DriverAdapter.GetAttribute(0, 1)", "number:3"},
        {"DriverAdapter.GetAttribute(0, 2)", "number:6"},
        {"DriverAdapter.GetAttribute(0, 3)", "number:10"},
        {"DriverAdapter.GetAttribute(0, 4)", "number:-1"},
        {"DriverAdapter.GetAttribute(500, 0)", "number:0"},
        {"DriverAdapter.GetLocked(22)", "number:1"},
        {"DriverAdapter.GetLocked(3)", "number:0"},
    });
    // Driver 3 answered 0 above and now answers 1. Driver 4, outside the rival pair, shows that
    // the championship does not lock everyone.
    flowManager.StartGroup(FLOW_GROUP_CHAMPIONSHIP, 0);
    ExpectCalls({{"DriverAdapter.GetLocked(3)", "number:1"},
                 {"DriverAdapter.GetLocked(2)", "number:1"},
                 {"DriverAdapter.GetLocked(4)", "number:0"}});
}

TEST_F(SmallTest, TracksAnswerNamesOrderAndLocks) {
    // Track 1 is locked and still gives its name; the lock does not affect the lookup. Position 99
    // has no track and answers -1.
    g_Adapt.lockedTracks = {1};
    ExpectCalls({
        {"TrackAdapter.GetName(0)", "string:Harbor Loop"},
        {"TrackAdapter.GetName(1)", "string:Dustbowl Mile"},
        {"TrackAdapter.GetName(99)", "string:INVALID"},
        {"TrackAdapter.GetLocked(1)", "number:1"},
        {"TrackAdapter.GetLocked(0)", "number:0"},
        {"TrackAdapter.GetTrackAtSortingNumber(99)", "number:-1"},
    });
}

TEST_F(SmallTest, UnshownTrophiesAreOfferedOnceEachAndLookupsAnswerInvalidWithoutARow) {
    // Trophies 3 and 5 are waiting to be shown, while 1 already has been and must not be offered.
    Sql("insert into 'RERT' set 'DIIA' = 3 and 'SMHS' = 0\n");
    Sql("insert into 'RERT' set 'DIIA' = 5 and 'SMHS' = 0\n");
    Sql("insert into 'RERT' set 'DIIA' = 1 and 'SMHS' = 1\n");
    // Each retrieval picks the current trophy, which the name, description and picture calls then
    // read. Two retrievals succeed; the third finds none and leaves no valid current trophy.
    const std::vector<std::string> t =
        Run({"TrophyAdapter.RetrieveNextUnshownTrophy()", "TrophyAdapter.GetCurrentTrophyName()",
             "TrophyAdapter.GetCurrentTrophyPicture()", "TrophyAdapter.RetrieveNextUnshownTrophy()",
             "TrophyAdapter.GetCurrentTrophyName()", "TrophyAdapter.RetrieveNextUnshownTrophy()",
             "TrophyAdapter.GetCurrentTrophyName()", "TrophyAdapter.GetCurrentTrophyDescription()",
             "TrophyAdapter.GetCurrentTrophyPicture()"});
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0], "boolean:true");
    EXPECT_EQ(t[3], "boolean:true");
    EXPECT_EQ(t[5], "boolean:false");
    // The order in which the two rows come back is not fixed, so the names are compared as a set.
    // A trophy offered twice would leave one element and fail. Names run one ahead of the ids: 3
    // is "Hidden Driver 4".
    EXPECT_EQ((std::set<std::string>{t[1], t[4]}),
              (std::set<std::string>{"string:Hidden Driver 4", "string:Hidden Driver 6"}));
    EXPECT_TRUE(t[2] == "number:3" || t[2] == "number:5") << t[2];
    EXPECT_EQ(t[6], "string:Invalid");
    EXPECT_EQ(t[7], "string:Invalid");
    EXPECT_EQ(t[8], "number:-1");
    // Starting at -1 means a query that stores nothing cannot pass as a count of zero. The result
    // is an s32, paired here with the \x82 marker.
    s32 unshown = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RERT' where 'SMHS' = 0\n", &unshown);
    EXPECT_EQ(unshown, 0) << "both marked shown";

    g_Adapt.achieved = {5};
    ExpectCalls({
        {"TrophyAdapter.GetTrophyNameFromAchievement(3)", "string:Hidden Driver 4"},
        {"TrophyAdapter.GetTrophyDescriptionFromAchievement(3)", "string:Unlock Dusty Amberley"},
        {"TrophyAdapter.GetTrophyPictureFromAchievement(3)", "number:3"},
        {"TrophyAdapter.GetTrophyNameFromAchievement(999)", "string:INVALID"},
        {"TrophyAdapter.GetTrophyDescriptionFromAchievement(999)", "string:INVALID"},
        {"TrophyAdapter.GetTrophyPictureFromAchievement(999)", "number:-1"},
        {"TrophyAdapter.TrophyObtained(5)", "boolean:false"},
        {"TrophyAdapter.GetTrophyTypeName(0)", "string:Unlockables"},
        {"TrophyAdapter.GetTrophyTypeName(2)", "string:Track Trophies"},
        {"TrophyAdapter.GetTrophyTypeName(3)", "undefined:"},
        {"TrophyAdapter.GetCompletedTrophiesOfType(0)", "number:3"},
        {"TrophyAdapter.GetNthTrophyOfType(0, 0)", "number:0"},
        {"TrophyAdapter.GetNthTrophyOfType(0, 2)", "number:2"},
        {"TrophyAdapter.GetNthTrophyOfType(0, -1)", "number:-1"},
    });
    // The rows go only now, because the completed count of 3 for type 0 above matches the three
    // that were inserted.
    Sql("delete from 'RERT'\n");
    // The n-th past the last of a type is -1.
    const std::string total = Call("TrophyAdapter.GetTotalTrophiesOfType(0)");
    // Checks that the answer begins with "number:" before its seven characters are cut off. This
    // is an assertion that ends the test, since std::stoi would throw on text such as
    // "undefined:".
    ASSERT_EQ(total.rfind("number:", 0), 0u);
    const int n = std::stoi(total.substr(7));
    EXPECT_GT(n, 0);
    // The total is read instead of written down, so the test still holds when trophies are added:
    // index n - 1 is the last valid one and n is the first past the end.
    EXPECT_NE(Call("TrophyAdapter.GetNthTrophyOfType(0, " + std::to_string(n - 1) + ")"), "number:-1");
    EXPECT_EQ(Call("TrophyAdapter.GetNthTrophyOfType(0, " + std::to_string(n) + ")"), "number:-1");
}

// Sounds outside the known ones, such as 7 and -1, share patch 20; a missing argument plays
// nothing. For speech the third argument is shifted by two, so 1 becomes 3, while the unknown 8
// becomes 0. Player -1 uses the call without a channel, 0 to 3 use the player's own, and 4 is
// silent.
TEST_F(SmallTest, MenuSoundsPickTheirPatchAndSpeechItsChannel) {
    struct Case {
        const char* call;
        std::vector<std::string> log;
    } cases[] = {
        {"UiSoundAdapter.Play(0)", {"NSndPlayMenuFX 21"}},
        {"UiSoundAdapter.Play(1)", {"NSndPlayMenuFX 18"}},
        {"UiSoundAdapter.Play(2)", {"NSndPlayMenuFX 17"}},
        {"UiSoundAdapter.Play(3)", {"NSndPlayMenuFX 16"}},
        {"UiSoundAdapter.Play(4)", {"NSndPlayMenuFX 28"}},
        {"UiSoundAdapter.Play(7)", {"NSndPlayMenuFX 20"}},
        {"UiSoundAdapter.Play(-1)", {"NSndPlayMenuFX 20"}},
        {"UiSoundAdapter.Play()", {}},
        {"UiSoundAdapter.PlayDriverSound(-1, 9, 2)", {"NSndFXPlayDriverSpeech 9 4 0"}},
        {"UiSoundAdapter.PlayDriverSound(2, 9, 1)", {"NSndFXPlayDriverSpeechOnPlayerChannel 9 3 2 0"}},
        {"UiSoundAdapter.PlayDriverSound(0, 9, 3)", {"NSndFXPlayDriverSpeechOnPlayerChannel 9 5 0 0"}},
        {"UiSoundAdapter.PlayDriverSound(3, 9, 8)", {"NSndFXPlayDriverSpeechOnPlayerChannel 9 0 3 0"}},
        {"UiSoundAdapter.PlayDriverSound(4, 9, 2)", {}},
        {"UiSoundAdapter.PlayDriverSound(1, 9)", {}},
        {"UiSoundAdapter.StopAllDriverSounds(5)", {"Purge 0", "Purge 1", "Purge 2", "Purge 3"}},
    };
    // Each call answers undefined, even one that plays nothing, so only the log tells the cases
    // apart. StopAllDriverSounds purges all four channels and pays no heed to its argument.
    for (const Case& c : cases) {
        g_Adapt.log.clear();
        EXPECT_EQ(Call(c.call), "undefined:") << c.call;
        EXPECT_EQ(g_Adapt.log, c.log) << c.call;
    }
}

TEST_F(SmallTest, ThePreviousRaceAnswersWhateverTheCount) {
    // Extra arguments are ignored: the count is still 2 and player 1's driver still 8. A missing
    // argument or a player out of range, such as 7, answers undefined. The last call sets the
    // count back to 1.
    ExpectCalls({
        {"SessionAdapter.SetNumberOfPlayers(2)", "undefined:"},
        {"SessionAdapter.SelectDriver(1, 8)", "undefined:"},
        {"PreviousRaceAdapter.GetPreviousNumPlayers(1, 2, 3)", "number:2"},
        {"PreviousRaceAdapter.GetPreviousDriver(1, 0)", "number:8"},
        {"PreviousRaceAdapter.GetPreviousDriver()", "undefined:"},
        {"PreviousRaceAdapter.GetPreviousTeammate(7)", "undefined:"},
        {"SessionAdapter.SetNumberOfPlayers(1)", "undefined:"},
    });
}
