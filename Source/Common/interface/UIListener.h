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

// The shown message's state.
struct _UIListenerCurrentData_t {
    UIListenerReplyE eResult;
    u32 uDisplayStartTime; // system ticks
    u32 uMinDisplayTicks;
    u8 bPopupIsActive;
    u8 bHidePopup;
    u8 bBlocking;
    u8 bUseTimeout;
    f32 expireTime; // seconds of game time
};
// The one pending message.
struct _UIListenerQueuedData_t {
    u8 bBlocking;
    u32 uMinDisplayTicks;
    char sTitle[15];
    char sText[300];
    char sButtons[100];
    char sBlocking[2];
    u8 bUseTimeOut;
    f32 numSecsBeforeTimeout;
};
struct _UIListenerQueuedStatus_t {
    u8 bMessageQueued;
    u8 bShutdown;
};
struct _UIListenerData_t {
    _UIListenerCurrentData_t CurrentData;
    _UIListenerQueuedData_t QueuedData;
    _UIListenerQueuedStatus_t CurrentAction;
};
// Null while the listener is not initialised.
extern _UIListenerData_t* _UIListener_pData;

void UIListenerInit(void);
void UIListenerShutdown(void);
u8 UIListenerIsInitialized(void);
u8 UIListenerGetUserInput(UIListenerReplyE* reply);
bool UIListenerMinWaitTimeIsOver(void);
void UIListenerProcessQueue(void);
void UIListenerQueueMessageById(s32 iMsg, u8 bBlocking);
void UIListenerStop(void);
