// Recording doubles of the interface's neighbours built elsewhere: the
// native loading screen, transitions and movie playback, and the eleven
// script adapters. Each program that links them says where their calls are
// logged (NeighbourLog) and what drawing a transition does
// (NeighbourTransDraw).
#include <string>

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
#include "neighbours.h"
#include "render/llloading.h"
#include "render/lltrans.h"

namespace {
void Log(const std::string& s) {
    NeighbourLog(s);
}
} // namespace

// ---------------------------------------------------------------- loading screen, transitions, movies

void LLLoadingInit(void) {
    Log("LLLoadingInit");
}
void LLLoadingShutdown(void) {
    Log("LLLoadingShutdown");
}
void LLLoadingBeginLoadingBar(LoadingPoly_t*) {
    Log("LLLoadingBeginLoadingBar");
}
void LLLoadingEndLoadingBar(void) {
    Log("LLLoadingEndLoadingBar");
}
void LLPlayMovie(u32 resIndex, const char* fileName, u8 canAbort) {
    Log("LLPlayMovie " + std::to_string(resIndex) + " " + fileName + " " + std::to_string(canAbort));
}
void LLTransitionInit(void) {
    Log("LLTransitionInit");
}
void LLTransDraw(void) {
    Log("LLTransDraw");
    NeighbourTransDraw();
}
#define TRANS_INIT(Name)                                                                                     \
    void Name(void) {                                                                                        \
        Log(#Name);                                                                                          \
    }
TRANS_INIT(LLTransFadeInit)
TRANS_INIT(LLTransWipeLRInit)
TRANS_INIT(LLTransWipeRLInit)
TRANS_INIT(LLTransWipeTBInit)
TRANS_INIT(LLTransWipeBTInit)
TRANS_INIT(LLTransShrinkCenterInit)
TRANS_INIT(LLTransShrinkBLInit)
TRANS_INIT(LLTransShrinkBRInit)
TRANS_INIT(LLTransShrinkTRInit)
TRANS_INIT(LLTransShrinkTLInit)
TRANS_INIT(LLTransExpandCenterInit)
TRANS_INIT(LLTransExpandBLInit)
TRANS_INIT(LLTransExpandBRInit)
TRANS_INIT(LLTransExpandTRInit)
TRANS_INIT(LLTransExpandTLInit)

// ---------------------------------------------------------------- adapters

// Each adapter double names itself to scripts and logs its registration.
#define ADAPTER_DOUBLE(Cls, Hint)                                                                            \
    Cls::Cls() : KytExtObject(Hint) {}                                                                       \
    const char* Cls::GetName() {                                                                             \
        return #Cls;                                                                                         \
    }                                                                                                        \
    void Cls::Initialize() {                                                                                 \
        Log("register " #Cls);                                                                               \
    }
ADAPTER_DOUBLE(ChampionshipAdapter, 16)
ADAPTER_DOUBLE(DataAdapter, 32)
ADAPTER_DOUBLE(DriverAdapter, 4)
ADAPTER_DOUBLE(GlobalAdapter, 35)
ADAPTER_DOUBLE(SaveLoadAdapter, 22)
ADAPTER_DOUBLE(SessionAdapter, 44)
ADAPTER_DOUBLE(TrackAdapter, 2)
ADAPTER_DOUBLE(UiSoundAdapter, 3)
ADAPTER_DOUBLE(TrophyAdapter, 9)
ADAPTER_DOUBLE(PreviousRaceAdapter, 4)
ADAPTER_DOUBLE(SelectionSaveAdapter, 2)
