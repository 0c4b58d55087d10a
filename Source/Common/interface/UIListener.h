// The front end's message listener: one pending message at a time, shown
// through the interface movie, and the player's reply.
#pragma once

#include "types.h"

enum UIListenerReplyE : s32 {
    UILISTENER_NONE = -1,
    UILISTENER_YES = 0,
    UILISTENER_NO = 1,
    UILISTENER_CANCEL = 2,
    UILISTENER_TIMED_OUT = 3,
};

void UIListenerInit(void);
void UIListenerShutdown(void);
u8 UIListenerIsInitialized(void);
u8 UIListenerGetUserInput(UIListenerReplyE* reply);
bool UIListenerMinWaitTimeIsOver(void);
void UIListenerProcessQueue(void);
void UIListenerQueueMessageById(s32 iMsg, u8 bBlocking);
void UIListenerStop(void);
