// Game input events: the 58 actions every channel sees, the remap table the
// game installs for every controller type, and the per-channel update.
#pragma once

#include "Context.h"
#include "types.h"

enum : u32 { EVENT_NUM_ACTIONS = 58, EVENT_REMAP_INPUTS = 4 };

enum EvtChannelT : u32 {
    EVENT_NUM_REGULAR_CHANNELS = 8,
    DEBUG_CHANNEL = 8,
    EVENT_NUM_CONTEXT_CHANNELS = 9,
    EVENT_CHANNEL_INVALID = 10,
};

extern const u32 EventJoyRemapTable[EVENT_NUM_ACTIONS * EVENT_REMAP_INPUTS];
extern u8 _Event_ForceLatch[EVENT_NUM_CONTEXT_CHANNELS];

// Context tables (LLevent): one per controller type and mode.
enum : u32 { EVENT_RACE_TABLE_SLOTS = 18, EVENT_GUI_TABLE_SLOTS = 42, EVENT_NUM_TABLE_TYPES = 5 };
extern ConElement_t EventContext[1];
extern ConElement_t EventJoyContextDemo[1];
extern ConElement_t EventJoyContextRaceConfigs[EVENT_NUM_TABLE_TYPES][EVENT_RACE_TABLE_SLOTS];
extern ConElement_t EventJoyContextGui[EVENT_NUM_TABLE_TYPES][EVENT_GUI_TABLE_SLOTS];

u32 EventInit(void);
void EventShutdown(void);
void EventSetRemapCfg(u32 uChannel);
void EventUpdateContext(u32 Channel, f32* pLastData, f32* pCurData);
