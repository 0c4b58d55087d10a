// Game input events: installs the remap table for a channel's controller
// type and refreshes a channel's 58 action values once per frame.
#include "event.h"
#include "QZLLInput.h"
#include "Remap.h"

#include <cstring>

// Refreshes action values and keeps one latch byte per channel; a set latch makes the next
// connected update report no change between last and current values, then clears itself.
u8 _Event_ForceLatch[EVENT_NUM_CONTEXT_CHANNELS];

u32 EventInit(void) {
    std::memset(_Event_ForceLatch, 0, sizeof _Event_ForceLatch);
    return EVENT_NUM_ACTIONS;
}

void EventShutdown(void) {}

void EventSetRemapCfg(u32 uChannel) {
    QZLLControllerTypeE type = QZLLInputGetControllerType(s8(uChannel));
    if (type < CT_REMOTE_ONLY || type >= CT_NUM_CONTROLLER_TYPES) return;
    RemapSetupEntries(uChannel, 0, EVENT_NUM_ACTIONS, EventJoyRemapTable);
}

void EventUpdateContext(u32 Channel, f32* pLastData, f32* pCurData) {
    const size_t bytes = EVENT_NUM_ACTIONS * sizeof(f32);
    u32 deviceNum = u32(ConGetChannelInfo(Channel, CON_INFO_DEVICE));
    if (!QZLLInputIsControllerConnected(s8(deviceNum))) {
        // Without a controller the current values stay and the last ones match them, so no action
        // appears to change; a latch stays pending.
        std::memcpy(pLastData, pCurData, bytes);
        return;
    }
    bool latch = Channel < EVENT_NUM_CONTEXT_CHANNELS && _Event_ForceLatch[Channel];
    // Must run before the loop overwrites pCurData, or the previous frame's values are lost.
    if (!latch) std::memcpy(pLastData, pCurData, bytes);
    for (u32 a = 0; a < EVENT_NUM_ACTIONS; a++) {
        f32 v = RemapCheckEntry(deviceNum, a, u8(Channel));
        pCurData[a] = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
    }
    if (latch) {
        std::memcpy(pLastData, pCurData, bytes);
        _Event_ForceLatch[Channel] = 0;
    }
}
