// What the eleven adapters share: registration under their names with
// exactly their methods, the count and undefined-argument rules, and the
// UTF-8 conversion of database text.
#include <algorithm>
#include <map>
#include <set>

#include "adaptertest.h"
#include "interface/adapters/ChampionshipAdapter.h"
#include "interface/adapters/DataAdapter.h"
#include "interface/adapters/DriverAdapter.h"
#include "interface/adapters/GlobalAdapter.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/adapters/SaveLoadAdapter.h"
#include "interface/adapters/SelectionSaveAdapter.h"
#include "interface/adapters/SessionAdapter.h"
#include "interface/adapters/TrackAdapter.h"
#include "interface/adapters/TrophyAdapter.h"
#include "interface/adapters/UiSoundAdapter.h"
#include "race/teammanager.h"

namespace {

using Names = std::vector<std::string>;

// Each entry pairs an adapter's name with the full list of its methods, and the test below
// compares that list in both directions. A method added to or removed from an adapter must change
// here too. The order within a list has no effect on the result. A new adapter also needs an entry
// in Registered, and one left out of this table is simply not checked.
const std::vector<std::pair<std::string, Names>> kAdapterMethods = {
    {"ChampionshipAdapter",
     {"InitChampionshipInfo", "ShutdownChampionshipInfo", "GetNumSeries", "GetLocked", "GetButtonName",
      "GetActiveSeriesName", "GetActiveSeriesID", "SetActiveSeries", "GetEventType", "GetEventName",
      "GetEventTrackName", "GetEventTrackID", "SelectEvent", "StartEvent", "IsEventComplete",
      "IsSeriesComplete", "ShouldShowIntro", "IsCurrentEventComplete"}},
    {"DataAdapter",
     {"RaceResultsGetDriverFirstName",
      "RaceResultsGetDriverLastName",
      "RaceResultsGetDriverTime",
      "RaceResultsGetDriverType",
      "RaceResultsGetDriverId",
      "RaceResultsGetDriverRealRank",
      "BestLapsGetPlayerDriverFirstName",
      "BestLapsGetPlayerDriverLastName",
      "BestLapsGetPlayerLapTime",
      "BestLapsGetPlayerDriverId",
      "BestLapsLapIsPlayerBest",
      "BestLapsPlayerSetNewRecord",
      "BestLapsGetTimeToBeat",
      "BestLapsGetDriverToBeat",
      "BestLapsGetDriverType",
      "RaceResultsGetNumRows",
      "RaceResultsDidDriverQualify",
      "CreditsInit",
      "CreditsGetNumLines",
      "CreditsGetLineText",
      "CreditsGetLineType",
      "CreditsShutdown",
      "GetNumPlayers",
      "GetNumRacers",
      "BestLapsGetTopScoreAtTrack",
      "BestLapsGetTopScoreHolderAtTrack",
      "TeamBestLapsGetTopScoreAtTrack",
      "TeamBestLapsGetTopScoreHolderAtTrack",
      "CollectionGetTopScoreAtTrack",
      "CollectionGetTopScoreHolderAtTrack",
      "TimedCollectionGetTopScoreAtTrack",
      "TimedCollectionGetTopScoreHolderAtTrack"}},
    {"DriverAdapter", {"GetFirstName", "GetLastName", "GetLocked", "GetAttribute"}},
    {"GlobalAdapter",
     {"GetPlatform",
      "IsWideScreen",
      "GetControllerType",
      "GetLastGoodControllerType",
      "GetStartupScreen",
      "GetAssignedController",
      "AssignController",
      "SetDisconnectBehaviorState",
      "GetDisconnectBehaviorState",
      "GetPointerX",
      "GetPointerY",
      "GetPointerRotation",
      "IsPointerValidOnController",
      "RequestDpdOn",
      "IsDpdOn",
      "RequestDpdOff",
      "RumbleController",
      "ReturnToOS",
      "StringTableGetString",
      "SetClearColorToWhite",
      "SetClearColorToBlack",
      "SetClearColorToDefault",
      "WarningSequenceComplete",
      "BeginFrontendLoadScreen",
      "BeginStartupLoadScreen",
      "HaveSeenTitleScreen",
      "SetSeenTitleScreen",
      "GetSystemLanguage",
      "SetWiredPadRumble",
      "GetWiredPadRumble",
      "SetDifficulty",
      "GetDifficulty",
      "SetScreenToFlowTo",
      "GetScreenToFlowTo",
      "EnterCheat"}},
    {"SaveLoadAdapter",
     {"GetSaveStatus",
      "CreateNewSave",
      "DeleteSaveData",
      "LoadSavedFile",
      "DeleteProfile",
      "SelectProfileSlot",
      "EnableSaving",
      "DisableSaving",
      "IsSavingEnabled",
      "HasSufficientUserSpaceForNewSave",
      "HasSufficientUserInodesForNewSave",
      "HasSufficientHomeSpaceForNewSave",
      "HasSufficientHomeInodesForNewSave",
      "GetSaveFileSizeInBlocks",
      "GetProfileDriver",
      "GetProfileTeammate",
      "GetProfileNumTrophies",
      "GetProfileTotalTrophies",
      "GetProfileExists",
      "DoAutosaveLogic",
      "GetActiveProfile",
      "DisableResetAndHomeMenu",
      "RestoreResetAndHomeMenu",
      "RepairSave",
      "GetProfileDamage"}},
    {"SessionAdapter",
     {"SelectDriver",
      "SelectTeammate",
      "GetDriverDefaultTeammate",
      "MakeDriversFriends",
      "ActivateQuickrace",
      "SelectTrack",
      "SetNumberOfPlayers",
      "GetNumberOfPlayers",
      "IsEventLocked",
      "IsReverseLocked",
      "SetTeamConfig",
      "GetTeamConfig",
      "LoadSession",
      "BeginLoadScreen",
      "LoadingFlipOnce",
      "StartSession",
      "BackToDriverSelect",
      "PauseResumeRace",
      "RestartRace",
      "QuitRace",
      "GetPlayerDriver",
      "GetPlayerTeammate",
      "GetDriverTeammate",
      "GetRivalDriver",
      "GetRivalTeammate",
      "SetDefaultDriver",
      "GetDefaultDriver",
      "SetDefaultTrack",
      "GetDefaultTrack",
      "GetPausePlayer",
      "SelectEvent",
      "TeamSelectSetPlayerTeammate",
      "TeamSelectGetPlayerTeammate",
      "EventIsRace",
      "EventIsSoloBestLap",
      "EventIsTeamBestLap",
      "EventIsCollection",
      "EventIsTimedCollection",
      "EventIsShowdown",
      "EventIsReverse",
      "EventSetReverseActive",
      "EventIsSolo",
      "PlayerIsWinner",
      "StartChampionship",
      "ChampionshipIsActive",
      "StopMode"}},
    {"TrackAdapter", {"GetLocked", "GetName", "GetTrackAtSortingNumber"}},
    {"UiSoundAdapter", {"Play", "PlayDriverSound", "StopAllDriverSounds"}},
    {"TrophyAdapter",
     {"RetrieveNextUnshownTrophy", "GetCurrentTrophyName", "GetCurrentTrophyDescription",
      "GetCurrentTrophyPicture", "GetTrophyNameFromAchievement", "GetTrophyDescriptionFromAchievement",
      "GetTrophyPictureFromAchievement", "TrophyObtained", "GetTrophyTypeName", "GetTotalTrophiesOfType",
      "GetCompletedTrophiesOfType", "GetNthTrophyOfType"}},
    {"PreviousRaceAdapter",
     {"GetPreviousNumPlayers", "GetPreviousEvent", "GetPreviousDriver", "GetPreviousTeammate",
      "GetPreviousTrack", "GetPreviousControllerAssign"}},
    {"SelectionSaveAdapter",
     {"GetLastEventSelect", "SetLastEventSelect", "GetLastMainMenu", "SetLastMainMenu"}},
};

// Finds the global object for a name in the table. The map is built again on each call, so it
// copies the pointers as they are at that moment; a static map would keep those of the first call.
KytExtObject* Registered(const std::string& name) {
    const std::map<std::string, KytExtObject*> byName = {{"ChampionshipAdapter", championshipAdapter},
                                                         {"DataAdapter", dataAdapter},
                                                         {"DriverAdapter", driverAdapter},
                                                         {"GlobalAdapter", globalAdapter},
                                                         {"SaveLoadAdapter", saveLoadAdapter},
                                                         {"SessionAdapter", sessionAdapter},
                                                         {"TrackAdapter", trackAdapter},
                                                         {"UiSoundAdapter", soundAdapter},
                                                         {"TrophyAdapter", trophyAdapter},
                                                         {"PreviousRaceAdapter", previousRaceAdapter},
                                                         {"SelectionSaveAdapter", selectionSaveAdapter}};
    // A name without an entry throws std::out_of_range, which fails the test. A null adapter
    // pointer is returned as it is, for the caller to check.
    return byName.at(name);
}

using PatternTest = AdapterTest;

} // namespace

// Each adapter is checked from two sides: its native hash is listed from C++, then a small movie
// built for it asks for the type of each method by name. The first side finds extra and missing
// names, and the second shows that scripts can really reach them.
TEST_F(PatternTest, EachAdapterIsFoundByItsNameWithExactlyItsMethods) {
    for (const auto& [adapter, methods] : kAdapterMethods) {
        SCOPED_TRACE(adapter);
        KytExtObject* obj = Registered(adapter);
        // An assert, since the next lines dereference the object. It ends the whole test, so the
        // adapters after a missing one go unchecked in that run.
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->GetName(), adapter);
        // A set, because the hash gives its items in an order of its own. Sorting both sides
        // leaves only the names to compare.
        std::set<std::string> members;
        KytNativeHash* hash = obj->mpNativeHash;
        for (KytHashItem* it = hash->GetFirstItem(); it; it = hash->GetNextItem(it))
            members.insert(it->Key.c_str());
        EXPECT_EQ(members, std::set<std::string>(methods.begin(), methods.end()));
        // Scripts see each method as a function of the object they name.
        std::string probes;
        // The pieces for one method leave a single string on the script's stack, the typeof of
        // that member. The stack therefore grows by one string per method.
        for (const std::string& m : methods)
            probes += "Push str \"" + adapter + "\" ; GetVariable Push str \"" + m + "\" ; GetMember TypeOf ";
        // The empty string gives the joins below their last operand. With the three methods of
        // TrackAdapter the stack holds four strings, and three Add2 reduce them to one, the single
        // value Trace needs. Without it the last Add2 would be one operand short.
        probes += "Push str \"\" ; ";
        for (size_t i = 0; i < methods.size(); ++i)
            probes += "Add2 ";
        // The adapter's name is part of the movie's name, so each pass writes and loads a movie of
        // its own, while SCRIPT.DAT is built again under the same name each time.
        const std::string n = "probe_" + adapter;
        WriteDiscFile(n + ".kasm",
                      "movie " + n + "\ncharacters 2\nmain { frame { actions { " + probes + "Trace } } }\n");
        // An assert, because after a failed build the load below could not show anything about
        // this adapter's methods.
        ASSERT_TRUE(
            MakeProject("group \"" + n + ".DAT\"\nmovie \"" + n + "\" \"" + n + ".kasm\"\n", "SCRIPT.DAT"));
        _pAdapt->LoadProject("SCRIPT.DAT");
        // The result is dropped on purpose: this empties the trace list, so the comparison below
        // sees only what this movie writes.
        Traces();
        FlashLoad(n.c_str(), "_level0");
        FlashProcess(100);
        // One "function" for each method, joined as the script joins them. A method scripts cannot
        // find would put "undefined" in its place, and the position of that word in the failure
        // message tells which one it is.
        std::string all;
        for (size_t i = 0; i < methods.size(); ++i)
            all += "function";
        EXPECT_EQ(Traces(), std::vector<std::string>{all});
    }
}

TEST_F(PatternTest, AWrongCountOrAnUndefinedArgumentDoesNothingAndAnswersUndefined) {
    // Set directly, not through the adapter, to a value none of the calls below passes. Reading 4
    // again after the refused calls therefore proves that they wrote nothing.
    TeamManager::GetInstance()->mTeamConfig = 4;
    // The refusals cover an undefined argument, too few and too many. In the call with 2 and 3 the
    // first argument would be valid alone, so a method that only ignored the surplus would leave 2
    // behind instead of 4. The last pair shows that a correct call still works after the refused
    // ones.
    ExpectCalls({
        {"SessionAdapter.GetNumberOfPlayers(1)", "undefined:"},
        {"SessionAdapter.GetNumberOfPlayers()", "number:1"},
        {"SessionAdapter.SetTeamConfig(undefined)", "undefined:"},
        {"SessionAdapter.SetTeamConfig()", "undefined:"},
        {"SessionAdapter.SetTeamConfig(2, 3)", "undefined:"},
        {"SessionAdapter.GetTeamConfig()", "number:4"},
        {"SessionAdapter.SetTeamConfig(2)", "undefined:"},
        {"SessionAdapter.GetTeamConfig()", "number:2"},
    });
}

// A plain TEST, since Utf8Encode is static and needs no adapter, movie or database.
TEST(Utf8Encode, KeepsUtf8TakesOtherHighBytesAsLatin1AndCutsToTheBuffer) {
    // A lone high byte becomes two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. The
    // byte 0xC3 before a letter starts no valid sequence, so it is encoded the same way, to C3 83.
    // Those literals are written in two parts because A is a hex digit and would otherwise be read
    // as part of the escape.
    struct Case {
        const char* what;
        std::string in;
        // The size handed to Utf8Encode, which counts the terminator: with 5, "abcd" fits exactly
        // and "abcdefghi" is cut to the same four characters.
        u32 size;
        std::string out;
    } cases[] = {
        {"Latin-1 byte", "\xE9", 10, "\xC3\xA9"},
        {"two-byte UTF-8 kept", "\xC3\xA9", 10, "\xC3\xA9"},
        {"three-byte UTF-8 kept", "a\xE2\x82\xAC", 10, "a\xE2\x82\xAC"},
        {"lead byte before a letter",
         "\xC3"
         "A",
         10,
         "\xC3\x83"
         "A"},
        {"cut to the buffer", "abcdefghi", 5, "abcd"},
        {"exact fit", "abcd", 5, "abcd"},
        {"empty", "", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four bytes more than the encoder is told about, all filled with '#'. The fill holds no
        // zero, so the string read back ends in the right place only if the encoder wrote the
        // terminator itself.
        std::vector<char> buf(c.size + 4, '#');
        DataAdapter::Utf8Encode(c.in.c_str(), buf.data(), c.size);
        EXPECT_EQ(std::string(buf.data()), c.out);
        // Index c.size is the first byte beyond the stated size, where a terminator written one
        // place too far would land.
        EXPECT_EQ(buf[c.size], '#') << "nothing written past the buffer";
    }
    // Here the array is exactly as long as the size passed, as in a caller with no spare room.
    // Four characters take indexes 0 to 3, which leaves index 4 for the terminator.
    char five[5];
    DataAdapter::Utf8Encode("abcdefghi", five, 5);
    EXPECT_EQ(five[4], 0) << "the terminator at the last byte";
}
