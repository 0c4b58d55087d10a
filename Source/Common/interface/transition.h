// The front end's screen transitions: buffer effects drawn by the console
// half, and the series and highlights screens played by a movie.
#pragma once

#include "types.h"

enum TransitionStateE : s32 {
    TRANSITION_STATE_NONE = 0,
    TRANSITION_STATE_INPROGRESS = 1,
};

enum TransitionTypeE : s32 {
    TRANSITION_TYPE_NONE = 0,
    TRANSITION_TYPE_FADE = 1,
    TRANSITION_TYPE_WIPE_LR = 2,
    TRANSITION_TYPE_WIPE_RL = 3,
    TRANSITION_TYPE_WIPE_TB = 4,
    TRANSITION_TYPE_WIPE_BT = 5,
    TRANSITION_TYPE_SHRINK_CENTER = 6,
    TRANSITION_TYPE_SHRINK_BL = 7,
    TRANSITION_TYPE_SHRINK_BR = 8,
    TRANSITION_TYPE_SHRINK_TR = 9,
    TRANSITION_TYPE_SHRINK_TL = 10,
    TRANSITION_TYPE_EXPAND_CENTER = 11,
    TRANSITION_TYPE_EXPAND_BL = 12,
    TRANSITION_TYPE_EXPAND_BR = 13,
    TRANSITION_TYPE_EXPAND_TR = 14,
    TRANSITION_TYPE_EXPAND_TL = 15,
    TRANSITION_TYPE_SERIES = 16,
    TRANSITION_TYPE_HIGHLIGHTS = 17,
};

void TransitionInit(void);
// Starts a transition of a type; false while one runs, and for a type
// without an effect.
u8 TransitionBegin(s32 type);
// The running transition has finished.
void TransitionEnd(void);
void TransitionDraw(void);
TransitionStateE TransitionGetState(void);
