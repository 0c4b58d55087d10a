// The front-end stage's sound on the sample disc, as the stage runs it: the
// minimal, full, music and front-end sound modules started, the interface's
// runtime up, the end of loading told to music, and each field the sound
// and music services; the mix written to a WAV file and measured.
#include "../game/sampledb.h"
#include "support.h"

#include "Maths.h"
#include "Sound.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "ai.h"
#include "db/dbutil.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "sndbanklib.h"
#include "sndsynthlib.h"
#include "sndwavlib.h"
#include "sound/music.h"
#include "sound/nsndgame.h"
#include "terflib.h"
#include "vi.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace gstest {
namespace {

constexpr u32 kFields = 60 * 29; // song 1 (24.5 s) and the start of the next
constexpr u32 kMenuFxField = 10;

struct Session {
    std::vector<u8> wav;
    std::vector<s32> order; // the songs' resources in play order
};

// The front end's sound for a run of fields with game sound's stream seeded.
Session RunSession(u32 seed, bool menuFx = false) {
    Session out;
    InitRand(seed);
    InitSoundRand(seed);
    SetGroup(FLOW_GROUP_RACE, false);
    SetGroup(FLOW_GROUP_INTERFACE, true, FLOW_STAGE_INTERFACE_FRONTEND);
    EXPECT_EQ(NSndInitMinimal(NSND_MODE_STEREO), 0u);
    NSndInit();
    EXPECT_EQ(MusicInit(), 1);
    MusicOnLoadingScreen();
    MusicEndLoad();
    for (s32 i = 0; i < _Music_Info.iNumSongsInPlaylist; i++)
        out.order.push_back(_Music_Info.pPlaylist[_Music_Info.pPlayOrder[i]].iResID);
    const std::string path = "/tmp/sound_session_" + std::to_string(::getpid()) + ".wav";
    std::string why;
    EXPECT_TRUE(AIHostWavOpen(path.c_str(), &why)) << why;
    for (u32 f = 0; f < kFields; f++) {
        VIHostStepField();
        NSndProcess();
        MusicProcess();
        if (menuFx && f == kMenuFxField) {
            EXPECT_GE(NSndPlayMenuFX(30), 0);
        }
    }
    EXPECT_TRUE(AIHostWavClose(&why)) << why;
    MusicShutdown();
    NSndShutdown();
    NSndShutdownMinimal();
    DeInitSoundRand();
    DeInitRand();
    EXPECT_TRUE(terf::ReadFile(path, &out.wav));
    std::remove(path.c_str());
    return out;
}

std::vector<f64> Mono(const std::vector<u8>& wav, u32* rate) {
    const std::string path = "/tmp/sound_session_m_" + std::to_string(::getpid()) + ".wav";
    terf::WriteFile(path, wav);
    std::vector<std::vector<s16>> ch;
    std::string err;
    EXPECT_TRUE(SndWavRead(path, &ch, rate, &err)) << err;
    std::remove(path.c_str());
    std::vector<f64> m(ch.empty() ? 0 : ch[0].size());
    for (const auto& c : ch)
        for (size_t i = 0; i < c.size(); i++)
            m[i] += c[i] / 32768.0 / f64(ch.size());
    return m;
}

// The melody of song n in songs.txt: the first sequence's notes, rests left out.
std::vector<f64> Melody(s32 n) {
    std::ifstream f(std::string(GAME_DATA_DIR) + "/sound/songs.txt");
    std::string line;
    bool in = false;
    while (std::getline(f, line)) {
        if (line.rfind("=== ", 0) == 0) in = line == "=== " + std::to_string(n);
        if (!in || line.find("seq ") == std::string::npos) continue;
        std::istringstream s(line.substr(line.find("seq ") + 4));
        std::vector<f64> notes;
        for (std::string t; s >> t;) {
            f64 hz;
            if (sndsynth::NoteHz(t, &hz) && hz > 0) notes.push_back(hz);
        }
        return notes;
    }
    return {};
}

// Notes heard from a time on: runs of windows whose pitch holds within 1%.
std::vector<f64> Heard(const std::vector<f64>& mono, u32 rate, f64 from, size_t count) {
    std::vector<f64> notes;
    f64 run = 0;
    s32 len = 0;
    for (const sndwav::Frame& fr : sndwav::Track(mono, rate, 1024, 512, 300, 2000)) {
        if (fr.time < from) continue;
        if (fr.hz > 0 && run > 0 && std::fabs(fr.hz / run - 1) < 0.01) {
            if (++len == 3) notes.push_back(run);
        } else {
            run = fr.hz;
            len = 1;
        }
        if (notes.size() == count) break;
    }
    return notes;
}

class SoundSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_EQ(StartDbEngine(), VDB_ERROR_NONE);
        terf::Bytes db;
        ASSERT_TRUE(terf::ReadFile(std::string(GAME_DISC_DIR) + "/torvik.db", &db));
        ASSERT_EQ(VDbExtLoadFromMemory(DB_GAME, db.data(), u32(db.size()), VDB_LOADTYPE_REPLACE),
                  VDB_ERROR_NONE);
        VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
        s_one = RunSession(1);
        s_two = RunSession(2, true);
    }
    static Session s_one, s_two;
};
Session SoundSession::s_one;
Session SoundSession::s_two;

// Whether the melody's first n notes are heard in order within 1%, starting
// at one of the first few notes heard (the fade-in may swallow the first).
bool Plays(const std::vector<f64>& heard, const std::vector<f64>& melody, size_t n) {
    for (size_t k = 0; k < 3 && k + n <= heard.size(); k++) {
        size_t i = 0;
        while (i < n && i < melody.size() && std::fabs(heard[k + i] / melody[i] - 1) < 0.01)
            i++;
        if (i == n) return true;
    }
    return false;
}

// The first song is resource 1's; the next follows the seeded order.
TEST_F(SoundSession, SongOneThenTheNextOfTheSeededOrder) {
    u32 rate = 0;
    const std::vector<f64> mono = Mono(s_one.wav, &rate);
    ASSERT_EQ(rate, 32000u);
    const std::vector<f64> melody = Melody(1);
    ASSERT_GE(melody.size(), 8u);
    EXPECT_TRUE(Plays(Heard(mono, rate, 0, 11), melody, 8));
    // Song 1 at its play-order position, the next after it.
    size_t at = 0;
    while (at < s_one.order.size() && s_one.order[at] != 1)
        at++;
    ASSERT_LT(at, s_one.order.size());
    const s32 next = s_one.order[(at + 1) % s_one.order.size()];
    EXPECT_TRUE(Plays(Heard(mono, rate, 24.6, 6), Melody(next), 3)) << "song " << next;
}

TEST_F(SoundSession, ASeedGivesTheSameBytesAnotherAnotherOrder) {
    const Session again = RunSession(1);
    EXPECT_EQ(again.wav, s_one.wav);
    EXPECT_NE(s_two.order, s_one.order);
    EXPECT_NE(s_two.wav, s_one.wav);
}

// The playlist is shuffled from game sound's stream: the game's stream, which
// the race draws from, is where it was, so a song chosen while the race stands
// still (under the HOME menu) moves none of the race's draws.
TEST_F(SoundSession, TheShuffleLeavesTheGameStreamAlone) {
    InitRand(7);
    InitSoundRand(7);
    void* reference = MathNewRandomStream(MATH_RAND_FASTLINEAR, 7);
    SetGroup(FLOW_GROUP_RACE, false);
    SetGroup(FLOW_GROUP_INTERFACE, true, FLOW_STAGE_INTERFACE_FRONTEND);
    ASSERT_EQ(NSndInitMinimal(NSND_MODE_STEREO), 0u);
    NSndInit();
    ASSERT_EQ(MusicInit(), 1);
    MusicOnLoadingScreen();
    MusicEndLoad();
    EXPECT_GT(_Music_Info.iNumSongsInPlaylist, 1);
    for (s32 i = 0; i < 8; i++)
        EXPECT_EQ(Rand32(1000), MathGetRandomRange(reference, 1000)) << "draw " << i;
    MusicShutdown();
    NSndShutdown();
    NSndShutdownMinimal();
    MathDelRandomStream(reference);
    DeInitSoundRand();
    DeInitRand();
}

// The menu effect (the 880 Hz beep) of the second session, at the menu
// effects' volume.
TEST_F(SoundSession, AMenuEffectAtItsLevel) {
    u32 rate = 0;
    const std::vector<f64> mono = Mono(s_two.wav, &rate);
    const size_t from = size_t((kMenuFxField + 2) * rate / 60), to = from + rate / 8;
    const std::vector<f64> part(mono.begin() + from, mono.begin() + to);
    const f64 level = sndwav::Level(part, rate, 880);
    EXPECT_GT(level, 0.1);
    EXPECT_LT(level, 0.8 * 96 / 127 + 0.05); // the patch's amplitude at the menu effects' volume
}

} // namespace
} // namespace gstest
