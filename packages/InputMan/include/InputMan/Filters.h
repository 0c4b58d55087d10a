// Pointer arithmetic of the controller package: vectors, weighted running
// averages, the dead-zone filter, the intention filter and the midpoint
// memory of the pointer.
#pragma once

#include "types.h"

namespace Zo {
namespace Input {

struct cVector {
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    cVector() = default;
    cVector(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}
    cVector operator+(const cVector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    cVector operator-(const cVector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    cVector operator*(f32 s) const { return {x * s, y * s, z * s}; }
    f32 Length() const;
};

// A ring of at most N - 1 values averaged oldest first with a fixed weight
// for each newer one.
template <class T, u32 N> class WeightedRunningAvg {
  public:
    WeightedRunningAvg()
        : m_DefaultValue(), m_Entries(), m_HeadIndex(0), m_TailIndex(0), m_Weight(1.0f),
          m_MinPercentFull(0.0f) {}
    virtual ~WeightedRunningAvg() {}

    void Add(const T& v) {
        m_Entries[m_TailIndex] = v;
        m_TailIndex = (m_TailIndex + 1) % N;
        if (m_TailIndex == m_HeadIndex) m_HeadIndex = (m_HeadIndex + 1) % N;
    }
    void Clear() { m_HeadIndex = m_TailIndex = 0; }
    u32 Count() const { return (m_TailIndex + N - m_HeadIndex) % N; }
    // Entry i counted from the oldest.
    const T& Entry(u32 i) const { return m_Entries[(m_HeadIndex + i) % N]; }
    T Average() const {
        u32 n = Count();
        if (n == 0) return m_DefaultValue;
        T a = Entry(0);
        for (u32 i = 1; i < n; i++)
            a = a * (1.0f - m_Weight) + Entry(i) * m_Weight;
        return a;
    }
    void SetWeight(f32 w) { m_Weight = w; }
    f32 GetWeight() const { return m_Weight; }

    T m_DefaultValue;
    T m_Entries[N];
    u32 m_HeadIndex;
    u32 m_TailIndex;
    f32 m_Weight;
    f32 m_MinPercentFull;
};

typedef void (*FilterResultFunc)(u32 channel);

// Dead-zone filter over pointer positions: while inside, m_DefaultValue holds
// the anchor.
template <class T, u32 N> class ValFilter : public WeightedRunningAvg<T, N> {
  public:
    ValFilter()
        : m_CallbackChannel(0), m_EnterResult(nullptr), m_ExitResult(nullptr), m_InsideResult(nullptr),
          m_OutsideResult(nullptr), m_EnterDZThreshold(38.0f), m_ExitDZThreshold(19.5f), m_bInsideDZ(true) {}

    void Tick(const T& v);

    u32 m_CallbackChannel;
    FilterResultFunc m_EnterResult;
    FilterResultFunc m_ExitResult;
    FilterResultFunc m_InsideResult;
    FilterResultFunc m_OutsideResult;
    f32 m_EnterDZThreshold;
    f32 m_ExitDZThreshold;
    bool m_bInsideDZ;
};

typedef ValFilter<cVector, 16> DPDPosFilter;

// Splits a frame's pointer change between position and distance.
class PadIntention {
  public:
    PadIntention();
    void Update(const cVector& deltaPos, f32 deltaDist, cVector* resultPos, f32* resultDist);
    void SetWeight(f32 w) {
        mCurPosScale.SetWeight(w);
        mCurDistScale.SetWeight(w);
    }

    WeightedRunningAvg<f32, 32> mCurPosScale;
    WeightedRunningAvg<f32, 32> mCurDistScale;

    static const cVector mDPDPosScale;
    static const f32 mDPDDistScale;
    static const f32 mPosZeroTolerance;
    static const f32 mDistZeroTolerance;
    static const f32 mPosDistTolerance;
};

struct MidpointState {
    s32 mPrevX[2] = {0, 0};
    s32 mPrevY[2] = {0, 0};
    s32 mWidth = 0;
    s32 mHeight = 0;
};

struct SensorBarTuner {
    f32 mScaleX, mScaleY;
    f32 mPreFactorX, mPreFactorY;
    f32 mPostAdjustFactorX, mPostAdjustFactorY;
    bool mbClampRange;
    f32 mClampMinX, mClampMaxX, mClampMinY, mClampMaxY;
};

// Pointer mapping from normalised sensor space to screen units.
struct DPDParameters {
    f32 mfDPDMinX = -65536.0f;
    f32 mfDPDMinY = -65536.0f;
    f32 mfDPDMaxX = 65536.0f;
    f32 mfDPDMaxY = 65536.0f;
    f32 mfDPDScaleX = 640.0f;
    f32 mfDPDScaleY = 400.0f;
    f32 mfDPDTranslationX = 0.0f;
    f32 mfDPDTranslationY = 0.0f;
};

// Quadrant of an accelerometer roll: 1..4 for [0, 2pi), -4..-1 below 0.
s32 AccRollToQuadrant(f32 a);

} // namespace Input
} // namespace Zo
