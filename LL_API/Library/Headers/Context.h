// Input-context module: per channel a table of rules that turns the
// channel's per-frame action values into messages for its callback.
#pragma once

#include "types.h"

enum : u32 {
    CON_ERR_ALREADYACTIVE = 0x1A0001,
    CON_ERR_NOTACTIVE = 0x1A0002,
    CON_ERR_RANGE = 0x1A0003,
    CON_ERR_NOMEMORY = 0x1A0004, // an allocation failed and the heap left no status
};

// Rule flags.
enum : u16 {
    CON_FLAG_DIGITAL = 0x0001,
    CON_FLAG_NONZERO = 0x0002,
    CON_FLAG_ZERO = 0x0004,
    CON_FLAG_CHANGE = 0x0008,
    CON_FLAG_NOT_NEGATIVE = 0x0010,
    CON_FLAG_NOT_POSITIVE = 0x0020,
    CON_FLAG_END = 0x8000,
};
enum : u16 { CON_NO_COMMAND = 0xFFFF };

struct ConElement_t {
    u32 MsgNum;
    u16 Flags;
    u16 RCmnd;
    f32 DeadZone;
    f32 Scale;
    f32 InvDeadZone;
};

typedef void (*ConMsgFunc)(u32 channel, u32 MsgNum, f32 value);
typedef void (*ConUpdateFunc)(u32 channel, f32* pLastData, f32* pCurData);

enum : u32 { CON_CHANNEL_ENABLED = 0x1, CON_CHANNEL_EXCLUDED = 0x100 };

struct ConChannel_t {
    u32 Flags;
    u32 DeviceNum;
    ConElement_t* pContext;
    ConMsgFunc MsgFunc;
    ConUpdateFunc UpdateFunc;
    f32* pCurrentData;
    f32* pLastData;
};

enum ConInfoT : u32 {
    CON_INFO_DEVICE = 0,
    CON_INFO_MSGFUNC = 1,
    CON_INFO_UPDATEFUNC = 2,
    CON_INFO_CONTEXT = 3,
    CON_INFO_ENABLE = 4,
    CON_INFO_EXCLUDE = 5,
};

// Channel -1 (all bits set) addresses every channel where noted.
constexpr u32 CON_ALL_CHANNELS = 0xFFFFFFFFu;

u32 ConInit(u32 NumChannels, u32 NumEvents);
u32 ConShutdown(void);
// Value carries a number, a table pointer or a callback, as the attribute needs.
u32 ConSetChannelInfo(u32 Channel, ConInfoT Attribute, uptr Value);
uptr ConGetChannelInfo(u32 Channel, ConInfoT Attribute);
u32 ConUpdateChannel(u32 Channel);
u32 ConProcessChannel(u32 Channel);
