// Recording doubles of the subsystems the host and the game's host call that
// are not built yet: sound banks, music, and the game's player, pause, save
// and clock services.
#include "Sound.h"
#include "adapttest.h"
#include "db/dbuserfile.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "race/racemanager.h"
#include "snd.h"
#include "sound/music.h"

// Answers the host's sound, music, save, input, player and clock calls without those subsystems.
// Queries return fields of g_Doubles that a test sets beforehand, and actions append a line to its
// log for the test to compare afterwards. Settings and log share this one object, so Reset clears
// both together.
Doubles g_Doubles;

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
bool SndEnabled(void) {
    return g_Doubles.sndEnabled;
}

namespace {
struct FakeBank {
    s32 index;
};
} // namespace

void SndFillPatchOpts(SNDPLAYOPTS* pOpts) {
    pOpts->vol = 127;
    g_Doubles.log.push_back("fill");
}
SndBankInfo_t* SndLoadBank(void*, s32 index, u32) {
    g_Doubles.log.push_back("load bank " + std::to_string(index));
    // The bank is opaque to callers and carries just its index, so that playing and unloading can
    // log which bank they were given. Unloading deletes it, so it must not be used after that.
    return reinterpret_cast<SndBankInfo_t*>(new FakeBank{index});
}
void SndUnloadBank(SndBankInfo_t* pBank) {
    auto* b = reinterpret_cast<FakeBank*>(pBank);
    g_Doubles.log.push_back("unload bank " + std::to_string(b->index));
    delete b;
}
s32 SndPlayPatch(SndBankInfo_t* pBank, s32 patch, SNDPLAYOPTS*) {
    g_Doubles.log.push_back("play " + std::to_string(reinterpret_cast<FakeBank*>(pBank)->index) + " " +
                            std::to_string(patch));
    return 1;
}

void MusicFastForward(void) {
    g_Doubles.log.push_back("music >|");
}
void MusicRewind(void) {
    g_Doubles.log.push_back("music |<");
}

u8 DbUserFileAutoSaveEnabled(void) {
    return g_Doubles.autosave;
}
void DbUserFileSetAutoSave(u8 bEnabled) {
    // Logs the request but leaves g_Doubles.autosave alone, so the query keeps answering what the
    // test set.
    g_Doubles.log.push_back("autosave " + std::to_string(bEnabled));
}

s32 RaceManagerGetPausePlayer(void) {
    return g_Doubles.pausePlayer;
}
EvtChannelT InputMgrGetChannelFromPlayer(s32 player) {
    g_Doubles.log.push_back("channel of " + std::to_string(player));
    return EvtChannelT(g_Doubles.channelOfPlayer);
}
s32 GameGetNumPlayersLocal(void) {
    return g_Doubles.localPlayers;
}
u32 TIMEGetTime(void) {
    return g_Doubles.time;
}
