// The presentation side's track hooks, recorded.
#include <algorithm>

#include "lltrack/LLTrack.h"
#include "racedoubles.h"
#include "render/carobj.h"
#include "render/senseofspeed.h"
#include "render/trackobj.h"

LightParms_t Light_CurParms = {{0.0f, 0.0f, -1.0f}};

void LLPtkProcessShadow(void) {
    RaceLog("LLPtkProcessShadow()");
}
void LLPtkInitSliceVis(void) {
    RaceLog("LLPtkInitSliceVis()");
}
void LLPtkShutdownSliceVis(void) {
    RaceLog("LLPtkShutdownSliceVis()");
}
void LLPtkUpdateSliceVisInfo(void) {
    RaceLog("LLPtkUpdateSliceVisInfo()");
}
void LLTrackObjInit(u16 id) {
    RaceLog(RaceCall("LLTrackObjInit", {id}));
}
void LLTrackObjShutdown(void) {
    RaceLog("LLTrackObjShutdown()");
}
void LLTrackObjProcess(u32 ticks) {
    RaceLog(RaceCall("LLTrackObjProcess", {ticks}));
}
void LLSwapObjInit(void) {
    RaceLog("LLSwapObjInit()");
}
void LLSwapObjLoad(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjLoad", {count}));
}
void LLSwapObjPatch(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjPatch", {count}));
}
void LLSwapObjShutdown(void) {
    RaceLog("LLSwapObjShutdown()");
}
void LLPitBnrInit(void) {
    RaceLog("LLPitBnrInit()");
}
void LLPitBnrShutdown(void) {
    RaceLog("LLPitBnrShutdown()");
}
void LLPitBnrPatch(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrPatch", {count}));
}
void LLPitBnrSetupCustomBanners(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrSetupCustomBanners", {count}));
}
void LLFogInit(u16 id) {
    RaceLog(RaceCall("LLFogInit", {id}));
}

// The track model's camera curves from RD().flyCurves: each channel steps
// through its points, one a call, and holds the last.
namespace {
class RecCurveInstance : public StaticObjCurveAnimationInstance {
  public:
    explicit RecCurveInstance(const std::vector<f32>* points) : m_points(points) {}
    f32 Eval(AnimChannel::ChannelType channel) override {
        size_t& at = m_at[channel];
        const size_t n = m_points->size() / 3;
        const f32 v = (*m_points)[std::min(at, n - 1) * 3 + size_t(channel)];
        if (at < n) at++;
        return v;
    }
    bool IsAnimationDone() override {
        const size_t n = m_points->size() / 3;
        return m_at[0] >= n && m_at[1] >= n && m_at[2] >= n;
    }
    const std::vector<f32>* m_points;
    size_t m_at[3] = {};
};
class RecCurve : public StaticObjCurveAnimation {
  public:
    explicit RecCurve(s32 k) : m_k(k) {}
    ~RecCurve() override { RaceLog(RaceCall("~StaticObjCurveAnimation", {m_k})); }
    StaticObjCurveAnimationInstance* NewInstance() override {
        return new RecCurveInstance(&RD().flyCurves[m_k]);
    }
    s32 m_k;
};
} // namespace

TMHeader_t* LLTrackObjGetTrackHeader(void) {
    return nullptr;
}
StaticObjCurveAnimation* StaticObjCurveAnimation::Create(TMHeader_t*, s32 index, u32 id) {
    RaceLog(RaceCall("StaticObjCurveAnimation::Create", {index, id}));
    if (index < 0 || index > 1 || RD().flyCurves[index].size() < 3) return nullptr;
    return new RecCurve(index);
}
void CarObjSetForceHiLod(Car_t* car, u8 force) {
    RaceLog(RaceCall("CarObjSetForceHiLod", {CarArg(car), force}));
}
void SenseOfSpeedDisable(void) {
    RaceLog("SenseOfSpeedDisable()");
}
