// The track's render model and its curve animations.
#pragma once

#include "types.h"

struct TMHeader_t;

// The track render model's resource header.
TMHeader_t* LLTrackObjGetTrackHeader(void);

namespace AnimChannel {
enum ChannelType : s32 { CHANNEL_X = 0, CHANNEL_Y = 1, CHANNEL_Z = 2 };
}

// A playback instance: one time per channel.
class StaticObjCurveAnimationInstance {
  public:
    virtual ~StaticObjCurveAnimationInstance() = default;
    // The channel's value at its current time, then advances that channel by 1/60 s.
    virtual f32 Eval(AnimChannel::ChannelType channel) = 0;
    // True when every channel has reached its end.
    virtual bool IsAnimationDone() = 0;
};

// A curve animation of a model resource.
class StaticObjCurveAnimation {
  public:
    virtual ~StaticObjCurveAnimation() = default;
    // The index-th curve animation with the four-character id, or null.
    static StaticObjCurveAnimation* Create(TMHeader_t* header, s32 index, u32 id);
    virtual StaticObjCurveAnimationInstance* NewInstance() = 0;
};
