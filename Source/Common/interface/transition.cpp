// The front end's transitions: one at a time, game input off while it runs.
#include "interface/transition.h"

#include "input/Inputmgr.h"
#include "interface/flash.h"
#include "render/lltrans.h"

namespace {

// Keeps a single current state and type that the begin, draw and end calls share. TransitionBegin
// cuts input and starts either a native effect from the table or a movie in a level; TransitionEnd
// clears the state, unloads that movie and restores input. TransitionInit has to run first,
// because the effect types are refused while the table is empty.
TransitionStateE s_eCurrentState = TRANSITION_STATE_NONE;
TransitionTypeE s_eCurrentType = TRANSITION_TYPE_NONE;
void (*s_pInitCallbackTable[15])(void) = {};
constexpr char kScreenLevel[] = "_level10";

bool IsScreenTransition(TransitionTypeE type) {
    return type == TRANSITION_TYPE_SERIES || type == TRANSITION_TYPE_HIGHLIGHTS;
}

} // namespace

void TransitionInit(void) {
    static void (*const kInit[15])(void) = {
        LLTransFadeInit,     LLTransWipeLRInit,       LLTransWipeRLInit,       LLTransWipeTBInit,
        LLTransWipeBTInit,   LLTransShrinkCenterInit, LLTransShrinkBLInit,     LLTransShrinkBRInit,
        LLTransShrinkTRInit, LLTransShrinkTLInit,     LLTransExpandCenterInit, LLTransExpandBLInit,
        LLTransExpandBRInit, LLTransExpandTRInit,     LLTransExpandTLInit};
    for (u32 i = 0; i < 15; ++i)
        s_pInitCallbackTable[i] = kInit[i];
    LLTransitionInit();
}

u8 TransitionBegin(s32 type) {
    if (s_eCurrentState == TRANSITION_STATE_INPROGRESS) return 0;
    // Types without an effect start nothing.
    if (type <= TRANSITION_TYPE_NONE || type > TRANSITION_TYPE_HIGHLIGHTS) return 0;
    const TransitionTypeE t = TransitionTypeE(type);
    // The table is indexed by type minus one: fade (1) uses slot 0 and expand TL (15) uses slot
    // 14. Types 16 and 17 would index past the end, so the screen test must come first.
    if (!IsScreenTransition(t) && !s_pInitCallbackTable[type - 1]) return 0;
    InputMgrProcessInputs(0);
    s_eCurrentType = t;
    s_eCurrentState = TRANSITION_STATE_INPROGRESS;
    if (IsScreenTransition(t))
        FlashLoad("screens/temp/transitions", kScreenLevel);
    else
        s_pInitCallbackTable[type - 1]();
    return 1;
}

void TransitionEnd(void) {
    s_eCurrentState = TRANSITION_STATE_NONE;
    if (IsScreenTransition(s_eCurrentType)) FlashUnload(kScreenLevel);
    InputMgrProcessInputs(1);
}

void TransitionDraw(void) {
    // Goes by the last type begun, not by the state.
    if (!IsScreenTransition(s_eCurrentType)) LLTransDraw();
}

TransitionStateE TransitionGetState(void) {
    return s_eCurrentState;
}
