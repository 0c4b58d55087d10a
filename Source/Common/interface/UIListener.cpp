// The message listener: one pending save-data message, shown through the
// interface movie for at least its minimum time; the only reply it makes
// itself is the time-out, the movies' answers come through the adapters.
#include "interface/UIListener.h"

#include <cstdio>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Mem.h"
#include "System.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "interface/flash.h"
#include "memorycard/MemCard.h"
#include "nflowgroups/fgmemorycard.h"

// Holds a single message slot and moves it to the interface movie. Queueing and stopping only
// record requests in the shared block; UIListenerProcessQueue has to be called repeatedly to
// expire, show or close the popup. UIListenerInit must succeed first, since the other functions do
// nothing useful while this pointer is null. Results wait in CurrentData until
// UIListenerGetUserInput collects them.
_UIListenerData_t* _UIListener_pData = nullptr;

namespace {

constexpr s32 kMsgNeedSpace = 97;
constexpr s32 kMsgLong = 2;

// The argument list is variadic, so nArgs must match what is passed: 4 with q, 0 without.
void CallScript(const char* szName, int nArgs, const _UIListenerQueuedData_t* q = nullptr) {
    if (!FlashIsStarted()) return;
    if (q)
        KytCallFunction(szName, nullptr, nullptr, nArgs, q->sTitle, q->sText, q->sButtons, q->sBlocking);
    else
        KytCallFunction(szName, nullptr, nullptr, nArgs);
}

// Cuts to the destination size and always terminates. Passing the text through %s keeps percent
// signs in it from being read as formats.
template <size_t N> void CopyText(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from);
}

} // namespace

void UIListenerInit(void) {
    // A repeated call keeps the existing block and any message pending in it.
    if (_UIListener_pData) return;
    auto* d = static_cast<_UIListenerData_t*>(MemAllocMem(sizeof(_UIListenerData_t), 0, 0));
    if (!d) return;
    std::memset(d, 0, sizeof *d);
    d->CurrentData.eResult = UILISTENER_NONE;
    _UIListener_pData = d;
}

void UIListenerShutdown(void) {
    if (!_UIListener_pData) return;
    MemFree(_UIListener_pData);
    _UIListener_pData = nullptr;
}

u8 UIListenerIsInitialized(void) {
    return _UIListener_pData != nullptr;
}

void UIListenerQueueMessageById(s32 iMsg, u8 bBlocking) {
    _UIListenerData_t* d = _UIListener_pData;
    if (!d) return;
    // Stays -1 for every message except the one that needs the required space looked up.
    s32 space = -1;
    if (iMsg == kMsgNeedSpace) MemCardGetRequiredSpaceAndEntries(&space, nullptr);
    char title[sizeof d->QueuedData.sTitle], text[sizeof d->QueuedData.sText],
        buttons[sizeof d->QueuedData.sButtons];
    // Starts all three texts empty, so one the formatter does not fill is queued as an empty
    // string.
    title[0] = text[0] = buttons[0] = 0;
    MemCardStringFormatMessage(iMsg, MemoryCardGetPort(), title, sizeof title, text, sizeof text, buttons,
                               sizeof buttons, space);
    _UIListenerQueuedData_t& q = d->QueuedData;
    CopyText(q.sTitle, title);
    CopyText(q.sText, text);
    CopyText(q.sButtons, buttons);
    // Blocking messages have no minimum time and can be replaced at once; otherwise message 2
    // holds for 120 ticks and the rest for 60.
    q.uMinDisplayTicks = bBlocking ? 0 : iMsg == kMsgLong ? 120 : 60;
    q.bUseTimeOut = 0;
    q.bBlocking = bBlocking;
    // A message queued before the last one showed replaces it.
    d->CurrentAction.bMessageQueued = 1;
}

// Only raises a flag; the popup closes in a later UIListenerProcessQueue call.
void UIListenerStop(void) {
    if (_UIListener_pData) _UIListener_pData->CurrentAction.bShutdown = 1;
}

bool UIListenerMinWaitTimeIsOver(void) {
    const _UIListenerData_t* d = _UIListener_pData;
    if (!d) return true;
    // The minimum time only delays a replacement or a shutdown. With neither pending the answer is
    // true, which lets the time-out check run.
    if (!d->CurrentAction.bMessageQueued && !d->CurrentAction.bShutdown) return true;
    if (!d->CurrentData.bPopupIsActive) return true;
    // With a start of 1000 and a minimum of 60, 1059 still waits and 1060 passes.
    return SysGetSystemTime() - d->CurrentData.uDisplayStartTime >= d->CurrentData.uMinDisplayTicks;
}

// Performs at most one transition per call, in the order time-out, queued message, shutdown. If a
// message and a stop are both pending, the message is shown first and the stop waits out its
// minimum time.
void UIListenerProcessQueue(void) {
    _UIListenerData_t* d = _UIListener_pData;
    if (!d) return;
    _UIListenerCurrentData_t& cur = d->CurrentData;
    _UIListenerQueuedStatus_t& act = d->CurrentAction;
    if (!UIListenerMinWaitTimeIsOver()) return;
    // Converts milliseconds to seconds, the unit of expireTime.
    const f32 t = f32(TIMEGetTime()) / 1000.0f;
    if (cur.bPopupIsActive && cur.bUseTimeout && cur.expireTime < t) {
        cur.eResult = UILISTENER_TIMED_OUT;
        cur.bPopupIsActive = 0;
        cur.bUseTimeout = 0;
        cur.bBlocking = 0;
        cur.bHidePopup = 1;
        CallScript("_global.ListenerHide", 0);
        // A queued message stays pending for the next call, where the inactive popup no longer
        // imposes a wait.
        return;
    }
    if (act.bMessageQueued) {
        _UIListenerQueuedData_t& q = d->QueuedData;
        cur.bPopupIsActive = 1;
        cur.uDisplayStartTime = SysGetSystemTime();
        cur.uMinDisplayTicks = q.uMinDisplayTicks;
        cur.eResult = UILISTENER_NONE;
        cur.bUseTimeout = q.bUseTimeOut;
        cur.expireTime = t + q.numSecsBeforeTimeout;
        // A time-out overrides blocking, so a message with both is shown as non-blocking.
        const bool blocking = q.bBlocking && !q.bUseTimeOut;
        // Stored as text because CallScript hands it over alongside the other strings.
        CopyText(q.sBlocking, blocking ? "1" : "0");
        cur.bBlocking = blocking;
        CallScript("_global.ListenerShow", 4, &q);
        act.bMessageQueued = 0;
        return;
    }
    if (act.bShutdown) {
        // The controller-lost screen keeps the popup until the pad is back.
        if (GameIsStarted() && InputMgrGetDisconnectedController() != -1) return;
        act.bShutdown = 0;
        cur.bPopupIsActive = 0;
        cur.uDisplayStartTime = 0;
        cur.uMinDisplayTicks = 0;
        cur.bUseTimeout = 0;
        cur.bBlocking = 0;
        if (FlashIsStarted()) KytCallFunction("ListenerShutdown", nullptr, "_global", 0);
    }
}

// Returns 1 when a result is waiting. Passing a reply pointer consumes it, so the next call
// returns 0; passing null only peeks and leaves it in place.
u8 UIListenerGetUserInput(UIListenerReplyE* reply) {
    _UIListenerData_t* d = _UIListener_pData;
    if (!d || d->CurrentData.eResult == UILISTENER_NONE) return 0;
    if (reply) {
        *reply = d->CurrentData.eResult;
        d->CurrentData.eResult = UILISTENER_NONE;
    }
    return 1;
}
