// Music: when it may and should play, the playlist and its shuffle, song
// controls, settings refreshes and fades.
#include "support.h"

#include "Sound.h"
#include "nflowman/gsflowman.h"
#include "race/racestate.h"
#include "sound/music.h"
#include "sound/nsndstream.h"

#include <sstream>

namespace gstest {
namespace {

class MusicTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        StartFull();
    }
    void TearDown() override {
        MusicShutdown();
        SoundTest::TearDown();
    }
    // Music up past the cold boot, with n playlist rows (songs 1-4 in turn).
    void Start(s32 rows, const char* settings = "0 99 2 1 99 99 99 99 80") {
        std::ostringstream p;
        for (s32 i = 0; i < rows; i++)
            p << "  row " << 1 + i % 4 << " 0 1 0 " << i << "\n";
        LoadDb(SoundDb(settings, p.str()));
        ASSERT_EQ(MusicInit(), 1);
        MusicOnLoadingScreen();
    }
    s32 SongAt(s32 position) { return _Music_Info.pPlaylist[_Music_Info.pPlayOrder[position]].iResID; }
};

TEST_F(MusicTest, WhenMusicShouldPlay) {
    Start(3);
    struct Case {
        bool race;
        s32 stage; // the race group's, else the interface group's
        s32 rsStage;
        bool demo;
        bool want;
    } cases[] = {
        {false, FLOW_STAGE_INTERFACE_FRONTEND, -1, false, true},
        {false, FLOW_STAGE_INTERFACE_MAINLOADINGINIT, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_MAINLOADING, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_LOADINGINGAME, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_LOADINGFRONTEND, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_RACEWEEKEND, -1, false, false},
        {false, FLOW_STAGE_INTERFACE_INGAME, -1, false, true},
        {true, FLOW_STAGE_RACE_RACEWEEKEND, RS_STAGE_RACE, false, false},
        {true, FLOW_STAGE_RACE_RACE, RS_STAGE_PRERACE, false, false},
        {true, FLOW_STAGE_RACE_RACE, RS_STAGE_RACE, false, true}, // in-game music mode 2
        {true, FLOW_STAGE_RACE_RACE, RS_STAGE_RACE, true, false}, // a demo still loading
    };
    for (const Case& c : cases) {
        SetGroup(FLOW_GROUP_RACE, c.race, c.stage);
        if (!c.race) SetGroup(FLOW_GROUP_INTERFACE, true, c.stage);
        W().rsStage = c.rsStage;
        W().demo = c.demo;
        _Music_iDoneLoadingCountdown = 30;
        EXPECT_EQ(MusicShouldPlayNow(), c.want) << c.race << " " << c.stage;
    }
    SetGroup(FLOW_GROUP_RACE, false);
    SetGroup(FLOW_GROUP_INTERFACE, true, FLOW_STAGE_INTERFACE_FRONTEND);
    W().flashStarted = false;
    EXPECT_FALSE(MusicMayPlay());
}

TEST_F(MusicTest, VolumeZeroKeepsMusicOff) {
    Start(3, "0 99 2 1 99 99 99 99 0");
    EXPECT_FALSE(MusicMayPlay());
    MusicProcess();
    EXPECT_FALSE(MusicIsPlaying());
}

// The play order is shuffled from the last position down, each swapped with
// an earlier one; the first song is resource 1's.
TEST_F(MusicTest, TheSeededShuffleAndTheFirstSong) {
    W().rand = {0, 1};
    Start(3);
    EXPECT_EQ(W().randAsked, (std::vector<s32>{2, 1}));
    // [0 1 2] -> swap 2 and 0 -> [2 1 0] -> swap 1 and 1 -> [2 1 0]
    EXPECT_EQ(SongAt(0), 3);
    EXPECT_EQ(SongAt(2), 1);
    EXPECT_EQ(_Music_Info.iCurrentSong, 2);
    EXPECT_EQ(_Music_Info.iResID, 1);
}

TEST_F(MusicTest, TwentyOneRowsMakeTwenty) {
    Start(21);
    EXPECT_EQ(_Music_Info.iNumSongsInPlaylist, 20);
}

TEST_F(MusicTest, OneSongPlaysAgainAndAgain) {
    Start(1);
    EXPECT_TRUE(W().randAsked.empty());
    MusicProcess();
    ASSERT_TRUE(MusicIsPlaying());
    MusicFastForward();
    EXPECT_EQ(_Music_Info.iResID, 1);
    MusicRewind();
    EXPECT_EQ(_Music_Info.iResID, 1);
}

// Rewind before a new song has begun lands two places back; once it plays,
// one.
TEST_F(MusicTest, RewindDependsOnWhetherTheNewSongPlays) {
    Start(4);
    MusicProcess();
    const s32 first = _Music_Info.iCurrentSong;
    for (u32 offset : {0u, 1u}) {
        _Music_Info.iCurrentSong = first;
        _Music_uStopNextSongOffset = offset;
        MusicRewind();
        EXPECT_EQ(_Music_Info.iCurrentSong, (first + offset + 4 - 2) % 4) << offset;
    }
    _Music_uStopNextSongOffset = 1;
}

// Songs the game cannot stream itself are passed over both ways: rewinding
// from either streamable song of four lands on the other, never on one of
// the two the game cannot play.
TEST_F(MusicTest, RewindPassesOverSongsTheGameCannotStream) {
    LoadDb(SoundDb("0 99 2 1 99 99 99 99 80",
                   "  row 1 0 1 0 0\n  row 2 0 0 0 1\n  row 3 0 1 0 2\n  row 4 0 0 0 3\n"));
    ASSERT_EQ(MusicInit(), 1);
    MusicOnLoadingScreen();
    MusicProcess();
    for (int i = 0; i < 4; i++) {
        const s32 from = _Music_Info.iResID;
        _Music_uStopNextSongOffset = 1;
        MusicRewind();
        EXPECT_TRUE(_Music_Info.CurrentSong.bSongIsGameSpecific) << i;
        EXPECT_EQ(_Music_Info.iResID, from == 1 ? 3 : 1) << i;
    }
}

TEST_F(MusicTest, ARefreshKeepsThePlayingSong) {
    Start(4);
    MusicProcess();
    MusicFastForward();
    ASSERT_TRUE(MusicIsPlaying());
    const s32 song = _Music_Info.iResID;
    ASSERT_NE(song, 1);
    MusicRefreshSettings();
    EXPECT_EQ(_Music_Info.iResID, song);
    EXPECT_TRUE(MusicIsPlaying());
}

// The fade in stands: the volume starts from 0; a fade out waits for 0.
TEST_F(MusicTest, FadesInAndOut) {
    Start(3);
    MusicProcess();
    EXPECT_EQ(_Music_Info.eMusicState, MUSIC_STATE_PLAYING);
    EXPECT_LT(NSndStreamGetVol(NSND_STREAMLOGICAL_MUSIC), s32(_Music_Info.uVolume));
    MusicFadeOut(250);
    EXPECT_EQ(_Music_Info.eMusicState, MUSIC_STATE_FADING_OUT);
    EXPECT_EQ(_NSndStream_Info.pSoundStream->m_eStreamState, NSND_STREAM_STATE_FADING_OUT);
}

// In the results (the race group runs with no race stage) music that is on
// goes on: a song that ends there is followed by the next.
TEST_F(MusicTest, ASongEndingInTheResultsIsFollowedByTheNext) {
    Start(3);
    MusicProcess();
    ASSERT_TRUE(MusicIsPlaying());
    SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_POSTRACEMENU);
    W().rsStage = RS_STAGE_INVALID;
    MusicProcess();
    const s32 song = _Music_Info.iResID;
    _NSndStream_Info.pSoundStream->Purge(); // the song ends
    ASSERT_FALSE(MusicIsPlaying());
    MusicProcess();
    EXPECT_TRUE(MusicIsPlaying());
    EXPECT_EQ(_Music_Info.eMusicState, MUSIC_STATE_PLAYING);
    EXPECT_NE(_Music_Info.iResID, song);
    // Music that is off there stays off.
    MusicStop();
    MusicProcess();
    EXPECT_FALSE(MusicIsPlaying());
    SetGroup(FLOW_GROUP_RACE, false);
}

// With no songs nothing advances or rewinds.
TEST_F(MusicTest, AnEmptyPlaylistDoesNothing) {
    Start(0);
    _Music_Info.eMusicState = MUSIC_STATE_PLAYING;
    MusicStop();
    MusicRewind();
    MusicFastForward();
    EXPECT_FALSE(MusicIsPlaying());
}

} // namespace
} // namespace gstest
