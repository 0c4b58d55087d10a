// Game sound main: settings, the mode restart, the azimuth ramp, menu
// effects and the drivers' voice-over banks.
#include "support.h"

#include "DS.h"
#include "Sound.h"
#include "llnsnd.h"
#include "snd.h"
#include "sound/music.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"

#include <cstdio>
#include <string>

namespace gstest {
namespace {

using MainTest = SoundTest;

u32 BanksLoaded() {
    return DSGetListStat(_Snd_ModuleInfo.pBankInfoList, DS_STAT_INLIST);
}

TEST_F(MainTest, SettingsColumnsBecomeVolumes) {
    struct Case {
        const char* row; // KTCM LOVM MOCS NHCS VFSS VGNS VOCS VPSF VUMS
        s32 master, menuFx, musicMenu, musicInGame, engine;
    } cases[] = {
        {"0 99 2 1 99 99 99 99 99", 127, 96, 56, 53, 127},
        {"0 50 2 1 50 50 50 50 50", 64, 48, 28, 26, 64},
        {"0 0 2 1 0 0 0 0 0", 0, 0, 0, 0, 0},
        {"0 120 2 1 -5 99 99 99 99", 127, 0, 56, 53, 127}, // held to 0-99
    };
    StartFull();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        LoadDb(SoundDb(c.row, ""));
        NSndRefreshSettings();
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_MASTER], c.master);
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_MENUFX], c.menuFx);
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_MUSIC_MENU], c.musicMenu);
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_MUSIC_INGAME], c.musicInGame);
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_ENGINE], c.engine);
        EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_FMV], 127);
        EXPECT_EQ(_soundInfo.soundMode, NSND_MODE_STEREO);
    }
}

// No settings row: the volumes and the mode stay; a mode outside 0-2 is stereo.
TEST_F(MainTest, AFailedStatementKeepsTheSettings) {
    StartFull();
    LoadDb(SoundDb("0 50 2 1 50 50 50 50 50", ""));
    NSndRefreshSettings();
    LoadDb(SoundDb("", ""));
    NSndRefreshSettings();
    EXPECT_EQ(_soundInfo.iSettingsVolume[NSND_SETTINGS_MASTER], 64);
    EXPECT_EQ(_soundInfo.soundMode, NSND_MODE_STEREO);
    LoadDb(SoundDb("0 50 2 9 50 50 50 50 50", ""));
    NSndRefreshSettings();
    EXPECT_EQ(_soundInfo.soundMode, NSND_MODE_STEREO);
}

// A new mode restarts the sound system in it; the resident banks come back
// and the song playing goes on.
TEST_F(MainTest, AModeChangeRestartsAndKeepsTheSong) {
    StartFull();
    MusicOnLoadingScreen();
    ASSERT_EQ(MusicInit(), 1);
    _bMusic_ColdBootFinished = 1;
    MusicProcess();
    ASSERT_TRUE(MusicIsPlaying());
    const s32 song = _Music_Info.iResID;
    Exec("update 'DNSC' set 'NHCS' = 2\n");
    NSndRefreshSettings();
    EXPECT_EQ(_soundInfo.soundMode, NSND_MODE_SURROUND);
    EXPECT_EQ(_Snd_ModuleInfo.ChannelMode, SND_CHANNELS_SURROUND);
    EXPECT_TRUE(_soundInfo.bInitialized);
    EXPECT_NE(_NSndPatchBanks[NSND_PATCH_BANK_QUELLMOOR1].mpBank, nullptr);
    EXPECT_NE(_NSndPatchBanks[NSND_PATCH_BANK_COLLISION].mpBank, nullptr);
    EXPECT_TRUE(MusicIsPlaying());
    EXPECT_EQ(_Music_Info.iResID, song);
    MusicShutdown();
}

TEST(RampAzimuth, MovesTheShortWayRound) {
    struct Case {
        u16 current, target, step, want;
    } cases[] = {
        {65400, 100, 200, 64},   {100, 65000, 200, 65436}, {1000, 1500, 200, 1200},
        {65400, 100, 1000, 100}, {1500, 1000, 200, 1300},  {1000, 1000, 200, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSndRampAzimuth(c.current, c.target, c.step), c.want) << c.current << " to " << c.target;
}

TEST_F(MainTest, MenuEffectsPlayOnlyOnceTheBanksAreIn) {
    EXPECT_EQ(NSndPlayMenuFX(30), -1);
    StartFull();
    const s32 voice = NSndPlayMenuFX(30);
    EXPECT_GE(voice, 0);
    SndStopPatch(voice);
}

// Rows of the race's cars: drivers 0 and 1 (twice), 7 (no audio file) and 2
// (not in the race): two banks, the repeated driver keeping its first.
// A sound file that cannot be opened: every bank, event bank and the event
// system it was to give are refused with messages that name it, and the
// game goes on without them.
TEST_F(MainTest, RefusalsNameTheSoundFileThatCannotBeOpened) {
    const std::string path = DiscRoot() + "/nsound.dat", away = path + ".away";
    ASSERT_EQ(std::rename(path.c_str(), away.c_str()), 0);
    testing::internal::CaptureStdout();
    StartFull();
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    StopFull();
    ASSERT_EQ(std::rename(away.c_str(), path.c_str()), 0);
    for (const char* line :
         {"sound: event system nsound.dat resource 3 refused: the file could not be opened",
          "sound: bank nsound.dat resource 5 refused: the file could not be opened",
          "sound: event bank nsound.dat resource 1 refused: the file could not be opened"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
    EXPECT_EQ(out.find("(no file)"), std::string::npos) << out;
    EXPECT_EQ(BanksLoaded(), 0u);
}

TEST_F(MainTest, VoiceoverBanksOfTheRacesDrivers) {
    StartFull();
    const u32 resident = BanksLoaded();
    NSndDriverVoiceoversInit();
    EXPECT_NE(NSndGetDriverVoiceoverBank(0), nullptr);
    ASSERT_NE(NSndGetDriverVoiceoverBank(1), nullptr);
    EXPECT_NE(NSndGetDriverVoiceoverBank(1)->mpBank, nullptr);
    EXPECT_EQ(NSndGetDriverVoiceoverBank(2), nullptr);
    EXPECT_EQ(NSndGetDriverVoiceoverBank(7), nullptr);
    EXPECT_EQ(BanksLoaded(), resident + 2);
    NSndDriverVoiceoversShutdown();
    EXPECT_EQ(BanksLoaded(), resident);
}

} // namespace
} // namespace gstest

namespace gstest {
namespace {

// The engine heap holds the race's sound set (resident banks, event banks
// and their stream player, the streams, voice-overs, effects playing) with
// a quarter to spare.
TEST_F(MainTest, TheEngineHeapHoldsTheRacesSoundWithAQuarterToSpare) {
    StartFull();
    SndYorpCreateStreams(102400, 1);
    NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
    NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    NSndDriverVoiceoversInit();
    SNDPLAYOPTS opts;
    SndFillPatchOpts(&opts);
    for (s32 p = 0; p < 12; p++)
        SndPlayPatch(_NSndPatchBanks[NSND_PATCH_BANK_QUELLMOOR1].mpBank, p, &opts);
    Pump(100);
    const s32 percent = SNDMEM_gethighwater(); // of the heap's size
    EXPECT_LE(percent * 5 / 4, 100) << "high-water mark " << percent << "% of " << LLNSND_HEAP_SIZE;
    NSndDriverVoiceoversShutdown();
    for (s32 bank = 0; bank < NSND_YORP_BANK_MAX; bank++)
        NSndUnloadYorpBank(NSndYorpBankE(bank));
    SndYorpDestroyStreams();
}

} // namespace
} // namespace gstest
