// Static-object curve animation: keyframed curves of a model resource's
// "Anim" chunk (track objects) or "Acam" chunk (the camera's fly-through
// paths) played back one sixtieth of a second per evaluation.
//
// A block is checked whole and decoded once, at Create, into native channels,
// curve lists and segments with their names copied: nothing of the model
// resource is referred to afterwards and no host pointer goes into the file.
#pragma once

#include "Curve.h"
#include "types.h"

struct TMHeader_t;

class AnimChannel {
  public:
    enum ChannelType : s32 {
        CHANNEL_INVALID = -1,
        TRANS_X = 0,
        TRANS_Y = 1,
        TRANS_Z = 2,
        ROT_X = 3,
        ROT_Y = 4,
        ROT_Z = 5,
        SCALE_X = 6,
        SCALE_Y = 7,
        SCALE_Z = 8,
        UOFFSET = 9,
        VOFFSET = 10,
        SOUND = 11,
        CHANNEL_COUNT = 12,
    };

    // The type named exactly by the channel's name; CHANNEL_INVALID for none.
    ChannelType GetChannelType() const;

    const char* m_pName = nullptr;
    SeqCurveList_t* m_pCurve = nullptr;
    bool mLooping = false;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;
};

class StaticObjCurveAnimationInstance;

class StaticObjCurveAnimation {
  public:
    virtual ~StaticObjCurveAnimation();

    // The chunk's block count; 0 without a header or chunk.
    static u32 GetAnimationBlockCount(TMHeader_t* const pModelHeader, u32 chunkId);
    // Block animationIndex of the chunk, decoded; null when the index is out
    // of range, the chunk absent or any part of the chunk up to that block
    // is damaged (and then nothing is allocated).
    static StaticObjCurveAnimation* Create(TMHeader_t* const pModelHeader, s32 animationIndex, u32 chunkId);

    StaticObjCurveAnimationInstance* NewInstance() const;
    bool HasTranslationAnimation() const;
    bool HasRotationAnimation() const;
    bool HasScalingAnimation() const;
    bool HasUVAnimation() const;
    bool HasSoundAnimation() const;

    u32 m_NumChannels = 0;
    char JointName[32] = {};
    AnimChannel* m_pChannels[AnimChannel::CHANNEL_COUNT] = {};
    s32 m_TexIndex = -1;
    // The decoded curve lists, segments and names of every kept channel.
    unsigned char* mpaAnimBlock = nullptr;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

  private:
    StaticObjCurveAnimation() = default;
};

// The playback time of one channel, in seconds.
struct TimeIterator {
    f32 mStartTime = 0.0f;
    f32 mEndTime = 0.0f;
    bool mLooping = false;
    f32 mCurrentTime = 0.0f;
    // One tick on; past the end, back to the start when looping, else held at the end.
    void Advance();
};

class StaticObjCurveAnimationInstance {
  public:
    explicit StaticObjCurveAnimationInstance(const StaticObjCurveAnimation* anim);
    // Every channel back to its start time.
    void Reset();
    // The channel's value now (def when the animation has no such channel),
    // then that channel one tick on.
    f32 Eval(AnimChannel::ChannelType channelType, f32 def);
    f32 Eval(AnimChannel::ChannelType channelType);
    bool IsAnimationDone() const;
    const StaticObjCurveAnimation* GetAnimation() const { return mCurveAnim; }

    const StaticObjCurveAnimation* mCurveAnim;
    TimeIterator mTimeIterators[AnimChannel::CHANNEL_COUNT];

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;
};
