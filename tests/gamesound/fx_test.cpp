// The effect table: slot life, voice-overs, pause, callbacks, stop all,
// driver speech and the theme music.
#include "support.h"

#include "Sound.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "nflowman/gsflowman.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndstream.h"

namespace gstest {
namespace {

// Drives the global slot table _nsndFX frame by frame: a request reserves a slot, NSndFXUpdate
// turns it into a voice, Pump lets the voices run, and a later update frees the slots whose voices
// have ended. The tests read the table directly after each step, so the number of updates between
// a request and a check matters. The fixture brings up the race flow, the sound system, game sound
// and then effects, and shuts them down in reverse. VoiceoverTest adds the drivers' banks and one
// car on top.
class FxTest : public SoundTest {
  protected:
    void SetUp() override {
        SoundTest::SetUp();
        SetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
        StartFull();
        NSndGameInit();
        NSndFXInit();
    }
    void TearDown() override {
        NSndFXShutdown();
        NSndGameShutdown();
        SoundTest::TearDown();
    }
    // Runs frames until every one-shot has ended.
    void PlayOut() {
        // A fixed budget of 40 rounds, not a wait on slot state. Each round updates after pumping,
        // since it is the update that notices an ended voice.
        for (s32 i = 0; i < 40; i++) {
            Pump(20);
            NSndFXUpdate();
        }
    }
};

s32 s_calls;
// The address of the counter doubles as the user pointer, which shows that it is handed back
// unchanged.
void CountCall(void* p) {
    s_calls++;
    EXPECT_EQ(p, &s_calls);
}

// Requested, played on the next frame, ended once, the callback with it.
TEST_F(FxTest, ASlotLivesFromRequestToTheEndOfItsVoice) {
    s_calls = 0;
    const s32 slot = NSndFXPlayOneShot(NSNDFX_PICKUP);
    ASSERT_EQ(slot, 0);
    NSndFXRegisterOnFinishCallback(slot, CountCall, &s_calls);
    EXPECT_EQ(_nsndFX[0].state, NSNDFX_STATE_REQUEST_START);
    NSndFXLoopStop(s16(slot)); // a stop in the request's frame does nothing
    EXPECT_EQ(_nsndFX[0].state, NSNDFX_STATE_REQUEST_START);
    NSndFXUpdate();
    EXPECT_EQ(_nsndFX[0].state, NSNDFX_STATE_PLAYING);
    EXPECT_NE(_nsndFX[0].handle, u32(-1));
    PlayOut();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(_nsndFX[0].state, NSNDFX_STATE_INACTIVE);
    // This holds the highest slot in use, or -1 when the table is empty.
    EXPECT_EQ(_iLastInstance, -1);
    // Slots outside 0-49 (a refused request's -1) are nothing.
    NSndFXLoopStop(-1);
    NSndFXRegisterOnFinishCallback(50, CountCall, nullptr);
}

TEST_F(FxTest, ARowWithoutPatchEndsSilently) {
    // The request still succeeds and takes a slot; the slot is given up only when the update tries
    // to start it.
    const s32 slot = NSndFXPlayOneShot(NSNDFX_ANIMATION_SOUND);
    ASSERT_GE(slot, 0);
    NSndFXUpdate();
    EXPECT_EQ(_nsndFX[slot].state, NSNDFX_STATE_INACTIVE);
    EXPECT_EQ(_iLastInstance, -1);
}

// With slot 49 in use every request is refused, even with lower slots free.
TEST_F(FxTest, Slot49RefusesAll) {
    for (s32 i = 0; i < 49; i++)
        ASSERT_EQ(NSndFXPlayOneShot(NSNDFX_PICKUP), i);
    const Vec3_t here = {0, 0, 0};
    // A loop does not end by itself, so it keeps slot 49 occupied while the one-shots below it are
    // stopped.
    ASSERT_EQ(NSndFXPositionalLoopStart(NSNDFX_CROWD, &here), 49);
    EXPECT_EQ(NSndFXPlayOneShot(NSNDFX_PICKUP), -1);
    // The requests need this update to get voice handles that can be stopped; the second update
    // then frees slots 0 to 48.
    NSndFXUpdate();
    for (s32 i = 0; i < 49; i++)
        SndStopPatch(s32(_nsndFX[i].handle));
    NSndFXUpdate();
    EXPECT_EQ(_nsndFX[0].state, NSNDFX_STATE_INACTIVE);
    EXPECT_EQ(_iLastInstance, 49);
    EXPECT_EQ(NSndFXPlayOneShot(NSNDFX_PICKUP), -1);
    NSndFXLoopStop(49);
    NSndFXUpdate();
    EXPECT_EQ(_iLastInstance, -1);
}

TEST_F(FxTest, PauseHoldsVoicesAndRequests) {
    const s32 a = NSndFXPlayOneShot(NSNDFX_PICKUP);
    NSndFXUpdate();
    NSndFXPause();
    EXPECT_TRUE(_nsndFX[a].bPaused);
    // Requests are still accepted during a pause, but stay pending until the first update after
    // the resume.
    const s32 b = NSndFXPlayOneShot(NSNDFX_BOOST);
    NSndFXUpdate();
    EXPECT_EQ(_nsndFX[b].state, NSNDFX_STATE_REQUEST_START);
    NSndFXResume();
    EXPECT_FALSE(_nsndFX[a].bPaused);
    NSndFXUpdate();
    EXPECT_EQ(_nsndFX[b].state, NSNDFX_STATE_PLAYING);
}

TEST_F(FxTest, StopAllEndsOneShotsAndLoops) {
    const Vec3_t here = {10, 0, 0};
    const s32 loop = NSndFXPositionalLoopStart(NSNDFX_CROWD, &here);
    const s32 shot = NSndFXPlayPositionalOneShot(NSNDFX_BOOST, &here);
    NSndFXUpdate();
    ASSERT_EQ(_nsndFX[loop].state, NSNDFX_STATE_PLAYING);
    // Saved first, because stopping everything resets the slot's handle to -1 and the voice could
    // no longer be queried.
    const s32 voice = s32(_nsndFX[shot].handle);
    NSndFXStopAll();
    EXPECT_EQ(_nsndFX[loop].state, NSNDFX_STATE_INACTIVE);
    EXPECT_EQ(SndPatchOver(voice), 1);
    EXPECT_EQ(_nsndFX[shot].handle, u32(-1));
}

class VoiceoverTest : public FxTest {
  protected:
    void SetUp() override {
        FxTest::SetUp();
        NSndDriverVoiceoversInit();
        m_info.driverId = 0;
        m_car = PlaceCar(0, 0, 0, 0);
        m_car->pInfo = &m_info;
    }
    void TearDown() override {
        // Voices are stopped before the banks holding their patches are unloaded.
        NSndFXStopAll();
        NSndDriverVoiceoversShutdown();
        FxTest::TearDown();
    }
    CarInfo_t m_info = {};
    Car_t* m_car = nullptr;
};

TEST_F(VoiceoverTest, BoostLinesHoldOffFiveSeconds) {
    struct Case {
        u32 ms;
        // The line at 1000 holds off others until 1000 + 5000 = 6000, so 5999 is refused and 6000
        // plays. The refused request at 5000 does not restart the wait, or 6000 would fail too.
        bool plays;
    } cases[] = {{1000, true}, {5000, false}, {5999, false}, {6000, true}};
    for (const Case& c : cases) {
        gameData.uGameMilliseconds = c.ms;
        const s32 slot = NSndFXPlayDriverVoiceover(m_car, NSNDFX_DRIVERVOICEOVER_BOOST, nullptr);
        EXPECT_EQ(slot >= 0, c.plays) << c.ms;
    }
}

// The same pick twice moves one patch on: never the same line twice running.
TEST_F(VoiceoverTest, ALineNeverRepeatsItsLastPatch) {
    W().rand = {0, 0, 2, 2};
    s32 last = -1;
    for (s32 i = 0; i < 4; i++) {
        NSndFXPlayDriverVoiceover(m_car, NSNDFX_DRIVERVOICEOVER_USE_ITEM, nullptr);
        NSndFXUpdate();
        const s32 pick = _nsndFXDriverVoiceoverLastPlayed[NSNDFX_DRIVERVOICEOVER_USE_ITEM];
        EXPECT_GE(pick, 16);
        EXPECT_LE(pick, 18);
        EXPECT_NE(pick, last);
        last = pick;
    }
}

TEST_F(VoiceoverTest, ADriverWithoutABankTakesNoSlot) {
    // The car points at m_info, so this changes its driver. The request is refused before a slot
    // is reserved.
    m_info.driverId = 7;
    EXPECT_EQ(NSndFXPlayDriverVoiceover(m_car, NSNDFX_DRIVERVOICEOVER_USE_ITEM, nullptr), -1);
    EXPECT_EQ(_iLastInstance, -1);
}

TEST_F(VoiceoverTest, SpeechPlaysOnThePlayerStream) {
    W().rand = {1, 1};
    const s32 a = NSndFXPlayDriverSpeech(1, NSNDFX_DRIVERSPEECH_WON_RACE, false);
    EXPECT_GE(a, 0);
    EXPECT_EQ(_nsndFXDriverSpeechLastPlayed[1][NSNDFX_DRIVERSPEECH_WON_RACE], 21);
    NSndFXPlayDriverSpeech(1, NSNDFX_DRIVERSPEECH_WON_RACE, false);
    EXPECT_EQ(_nsndFXDriverSpeechLastPlayed[1][NSNDFX_DRIVERSPEECH_WON_RACE], 22);
    EXPECT_EQ(NSndStreamGetPlayerStream(0)->m_lastResID, 22u);
    EXPECT_EQ(NSndFXPlayDriverSpeechOnPlayerChannel(1, NSNDFX_DRIVERSPEECH_SAD, 4, false), -1);
}

// The theme queues nothing: music stops and moves on, the music rules start
// the next song.
TEST_F(FxTest, ThemeMusicStopsTheSong) {
    SetGroup(FLOW_GROUP_RACE, false);
    ASSERT_EQ(MusicInit(), 1);
    ASSERT_EQ(_Music_Info.iNumSongsInPlaylist, 3);
    // Set by hand, so the test needs no song really streaming. With three songs in the list,
    // moving on must change the position.
    _Music_Info.eMusicState = MUSIC_STATE_PLAYING;
    const s32 position = _Music_Info.iCurrentSong;
    NSndFXStartThemeMusic();
    EXPECT_EQ(_Music_Info.eMusicState, MUSIC_STATE_STOPPED);
    EXPECT_NE(_Music_Info.iCurrentSong, position);
    MusicShutdown();
}

} // namespace
} // namespace gstest
