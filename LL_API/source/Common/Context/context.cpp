// Input-context channels: each frame a channel's update callback refreshes
// its action values, then every rule of its table decides whether to send
// its message, and with which value, to the channel's message callback.
#include "Context.h"
#include "Mem.h"
#include "System.h"

#include <cmath>
#include <cstring>

// Turns input values into messages for a set of channels, each with a device number, two
// callbacks, a rule table and two value arrays. ConInit must come first, as the other calls fail
// until it has set the active flag; ConSetChannelInfo then installs callbacks and rules, and each
// frame ConUpdateChannel has to precede ConProcessChannel so the rules see fresh values. Only
// ConInit and ConShutdown enter the critical section, so threads sharing channels must order the
// remaining calls themselves.
SysCriticalSection_t _Context_CS;
u8 _Context_ModuleActive = 0;
ConChannel_t* _pCon_Channel = nullptr;
u32 _Con_NumChannels = 0;
// Size in bytes of one value array, so a quarter of it is the number of actions.
u32 _Con_DataSize = 0;
f32* _pCon_Data = nullptr;

u32 ConInit(u32 NumChannels, u32 NumEvents) {
    if (_Context_ModuleActive) return SysSetLastErrorFunc(CON_ERR_ALREADYACTIVE);
    // Sizes are computed in 64 bits so that a total too large for the 32-bit allocation argument
    // is refused instead of wrapping to a small block.
    u64 channelBytes = u64(NumChannels) * sizeof(ConChannel_t);
    u64 dataSize = u64(NumEvents) * 4;
    u64 dataBytes = dataSize * 2 * NumChannels;
    if (channelBytes > 0xFFFFFFFFull || dataBytes > 0xFFFFFFFFull) return SysSetLastErrorFunc(CON_ERR_RANGE);
    SysInitCriticalSectionFunc(&_Context_CS);
    SysEnterCriticalSectionFunc(&_Context_CS);
    ConChannel_t* channels = static_cast<ConChannel_t*>(MemHAllocMem(1, u32(channelBytes), 0, 0));
    // A null result counts as failure only when bytes were requested, which lets zero channels or
    // zero events start.
    if (!channels && channelBytes) {
        // The error is read before the cleanup calls so they cannot replace it.
        u32 err = SysGetLastError();
        if (err == 0) err = CON_ERR_NOMEMORY; // never report a failed start as success
        SysExitCriticalSectionFunc(&_Context_CS);
        SysShutdownCriticalSectionFunc(&_Context_CS);
        return SysSetLastErrorFunc(err);
    }
    f32* data = static_cast<f32*>(MemHAllocMem(1, u32(dataBytes), 0, 0));
    if (!data && dataBytes) {
        u32 err = SysGetLastError();
        if (err == 0) err = CON_ERR_NOMEMORY;
        // The first block is not yet stored in the module's globals, so it has to be released
        // here.
        if (channels) MemFree(channels);
        SysExitCriticalSectionFunc(&_Context_CS);
        SysShutdownCriticalSectionFunc(&_Context_CS);
        return SysSetLastErrorFunc(err);
    }
    if (channels) std::memset(channels, 0, size_t(channelBytes));
    if (data) std::memset(data, 0, size_t(dataBytes));
    _pCon_Channel = channels;
    _pCon_Data = data;
    _Con_NumChannels = NumChannels;
    _Con_DataSize = u32(dataSize);
    for (u32 i = 0; i < NumChannels; i++) {
        ConChannel_t& c = channels[i];
        c.Flags = 0;
        c.DeviceNum = 0xFFFFFFFFu;
        c.pContext = nullptr;
        c.MsgFunc = nullptr;
        c.UpdateFunc = nullptr;
        // One block holds all arrays, current and last alternating by channel. With 10 events,
        // channel 1 has its current values from index 20 and its last values from index 30.
        c.pCurrentData = data + size_t(2 * i) * NumEvents;
        c.pLastData = data + size_t(2 * i + 1) * NumEvents;
    }
    // Set last, so both failure paths above leave the module inactive.
    _Context_ModuleActive = 1;
    SysExitCriticalSectionFunc(&_Context_CS);
    return SysSetLastErrorFunc(0);
}

u32 ConShutdown(void) {
    if (!_Context_ModuleActive) return SysSetLastErrorFunc(CON_ERR_NOTACTIVE);
    SysEnterCriticalSectionFunc(&_Context_CS);
    // Only the two blocks from ConInit are freed; rule tables stay with whoever supplied them.
    if (_pCon_Data) MemFree(_pCon_Data);
    if (_pCon_Channel) MemFree(_pCon_Channel);
    _pCon_Data = nullptr;
    _pCon_Channel = nullptr;
    _Con_NumChannels = 0;
    _Context_ModuleActive = 0;
    SysExitCriticalSectionFunc(&_Context_CS);
    SysShutdownCriticalSectionFunc(&_Context_CS);
    return SysSetLastErrorFunc(0);
}

namespace {

void ClearData(ConChannel_t& c) {
    // Both arrays are zeroed so that values from the old device or an earlier enabled period
    // cannot look like input or a change.
    std::memset(c.pCurrentData, 0, _Con_DataSize);
    std::memset(c.pLastData, 0, _Con_DataSize);
}

u32 SetOne(ConChannel_t& c, ConInfoT attribute, uptr value) {
    switch (attribute) {
    case CON_INFO_DEVICE:
        c.DeviceNum = u32(value);
        ClearData(c);
        break;
    case CON_INFO_MSGFUNC:
        c.MsgFunc = reinterpret_cast<ConMsgFunc>(value);
        break;
    case CON_INFO_UPDATEFUNC:
        c.UpdateFunc = reinterpret_cast<ConUpdateFunc>(value);
        break;
    case CON_INFO_CONTEXT:
        c.pContext = reinterpret_cast<ConElement_t*>(value);
        // Precomputes the factor that stretches the range outside the dead zone back to full
        // scale: 0.2 gives 1.25. It is written into the caller's table, which must therefore be
        // writable, stay alive while installed, and end in an element whose Flags equal
        // CON_FLAG_END exactly.
        for (ConElement_t* e = c.pContext; e && e->Flags != CON_FLAG_END; e++)
            e->InvDeadZone = e->DeadZone != 0.0f ? 1.0f / (1.0f - e->DeadZone) : 0.0f;
        break;
    case CON_INFO_ENABLE:
        if (value)
            c.Flags |= CON_CHANNEL_ENABLED;
        else
            c.Flags &= ~CON_CHANNEL_ENABLED;
        ClearData(c);
        break;
    case CON_INFO_EXCLUDE:
        if (value)
            c.Flags |= CON_CHANNEL_EXCLUDED;
        else
            c.Flags &= ~CON_CHANNEL_EXCLUDED;
        break;
    default:
        return CON_ERR_RANGE;
    }
    return 0;
}

// One rule against one data array: its value and whether it would be sent.
bool Evaluate(const ConElement_t& e, const f32* data, f32* out) {
    bool send = true;
    // A rule naming no action, or one past the data, sends nothing.
    if (e.RCmnd == CON_NO_COMMAND || e.RCmnd >= _Con_DataSize / 4) {
        *out = 0.0f;
        return false;
    }
    f32 v = data[e.RCmnd];
    // Values inside the dead zone become zero and the rest are shifted and stretched, so output
    // starts from zero at the edge. With a zone of 0.2, 0.6 becomes 1.25 * 0.4 = 0.5 and -0.6
    // becomes -0.5.
    if (e.DeadZone > 0.0f) {
        if (std::fabs(v) <= e.DeadZone)
            v = 0.0f;
        else
            v = v >= 0.0f ? e.InvDeadZone * (v - e.DeadZone) : e.InvDeadZone * (v + e.DeadZone);
        // Results this close to full deflection are snapped, so rounding cannot keep an input
        // short of 1.
        if (v > 0.99f) v = 1.0f;
        if (v < -0.99f) v = -1.0f;
    }
    // The sign tests must run before the digital step, which turns negative values into 1 as well.
    // Zero passes both tests.
    if ((e.Flags & CON_FLAG_NOT_NEGATIVE) && v < 0.0f)
        send = false;
    else if ((e.Flags & CON_FLAG_NOT_POSITIVE) && v > 0.0f)
        send = false;
    if ((e.Flags & CON_FLAG_DIGITAL) && v != 0.0f) v = 1.0f;
    if (e.Scale != 1.0f) v = v * e.Scale;
    // Tests the value after dead zone and scale. When both flags are set, the nonzero rule wins.
    if (e.Flags & CON_FLAG_NONZERO) {
        if (v == 0.0f) send = false;
    } else if (e.Flags & CON_FLAG_ZERO) {
        if (v != 0.0f) send = false;
    }
    *out = v;
    return send;
}

} // namespace

u32 ConSetChannelInfo(u32 Channel, ConInfoT Attribute, uptr Value) {
    if (!_Context_ModuleActive) return SysSetLastErrorFunc(CON_ERR_NOTACTIVE);
    if (u32(Attribute) > CON_INFO_EXCLUDE) return SysSetLastErrorFunc(CON_ERR_RANGE);
    if (Channel == CON_ALL_CHANNELS) {
        for (u32 i = 0; i < _Con_NumChannels; i++) {
            // Exclusion matters only for calls addressed to all channels, so it takes a call with
            // the channel's own number to lift it.
            if (_pCon_Channel[i].Flags & CON_CHANNEL_EXCLUDED) continue;
            u32 err = SetOne(_pCon_Channel[i], Attribute, Value);
            if (err) return SysSetLastErrorFunc(err);
        }
        return SysSetLastErrorFunc(0);
    }
    if (Channel >= _Con_NumChannels) return SysSetLastErrorFunc(CON_ERR_RANGE);
    return SysSetLastErrorFunc(SetOne(_pCon_Channel[Channel], Attribute, Value));
}

// Zero is both the failure result and a possible value, so a caller has to consult the last error
// to tell them apart.
uptr ConGetChannelInfo(u32 Channel, ConInfoT Attribute) {
    if (!_Context_ModuleActive) {
        SysSetLastErrorFunc(CON_ERR_NOTACTIVE);
        return 0;
    }
    if (Channel >= _Con_NumChannels || u32(Attribute) > CON_INFO_EXCLUDE) {
        SysSetLastErrorFunc(CON_ERR_RANGE);
        return 0;
    }
    const ConChannel_t& c = _pCon_Channel[Channel];
    SysSetLastErrorFunc(0);
    switch (Attribute) {
    case CON_INFO_DEVICE:
        return c.DeviceNum;
    case CON_INFO_MSGFUNC:
        return reinterpret_cast<uptr>(c.MsgFunc);
    case CON_INFO_UPDATEFUNC:
        return reinterpret_cast<uptr>(c.UpdateFunc);
    case CON_INFO_CONTEXT:
        return reinterpret_cast<uptr>(c.pContext);
    case CON_INFO_ENABLE:
        return (c.Flags & CON_CHANNEL_ENABLED) ? 1 : 0;
    case CON_INFO_EXCLUDE:
        return (c.Flags & CON_CHANNEL_EXCLUDED) ? 1 : 0;
    }
    return 0;
}

u32 ConUpdateChannel(u32 Channel) {
    if (!_Context_ModuleActive) return SysSetLastErrorFunc(CON_ERR_NOTACTIVE);
    u32 first = Channel, last = Channel;
    if (Channel == CON_ALL_CHANNELS) {
        first = 0;
        last = _Con_NumChannels ? _Con_NumChannels - 1 : 0;
        // The loop below includes its last index, so without this return it would touch channel 0
        // of an empty set.
        if (_Con_NumChannels == 0) return SysSetLastErrorFunc(0);
    } else if (Channel >= _Con_NumChannels) {
        return SysSetLastErrorFunc(CON_ERR_RANGE);
    }
    for (u32 i = first; i <= last; i++) {
        ConChannel_t& c = _pCon_Channel[i];
        // Nothing here copies current values to last; the callback gets both arrays, last first,
        // and must do that itself if change rules are to compare frames.
        if ((c.Flags & CON_CHANNEL_ENABLED) && c.UpdateFunc) c.UpdateFunc(i, c.pLastData, c.pCurrentData);
    }
    return SysSetLastErrorFunc(0);
}

u32 ConProcessChannel(u32 Channel) {
    if (!_Context_ModuleActive) return SysSetLastErrorFunc(CON_ERR_NOTACTIVE);
    if (Channel == CON_ALL_CHANNELS) {
        for (u32 i = 0; i < _Con_NumChannels; i++) {
            u32 err = ConProcessChannel(i);
            if (err) return err;
        }
        return SysSetLastErrorFunc(0);
    }
    if (Channel >= _Con_NumChannels) return SysSetLastErrorFunc(CON_ERR_RANGE);
    ConChannel_t& c = _pCon_Channel[Channel];
    // A disabled channel or one without rules is a success with nothing to send.
    if (!c.pContext || !(c.Flags & CON_CHANNEL_ENABLED)) return SysSetLastErrorFunc(0);
    for (const ConElement_t* e = c.pContext; !(e->Flags & CON_FLAG_END); e++) {
        f32 value;
        if (!Evaluate(*e, c.pCurrentData, &value)) continue;
        // The rule is run again on last frame's values and stays silent only if it would have sent
        // the same result then. Under CON_FLAG_NONZERO, going from 0 to 1 sends, because the old
        // value was not sendable, while holding 1 does not.
        if (e->Flags & CON_FLAG_CHANGE) {
            f32 last;
            if (Evaluate(*e, c.pLastData, &last) && last == value) continue;
        }
        if (c.MsgFunc) c.MsgFunc(Channel, e->MsgNum, value);
    }
    return SysSetLastErrorFunc(0);
}
