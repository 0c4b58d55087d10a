// Recording doubles of the interface's neighbours built elsewhere: the
// native loading screen, transitions and movie playback. Each program that links them says where their calls
// are logged (NeighbourLog) and what drawing a transition does (NeighbourTransDraw).
#include <string>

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
