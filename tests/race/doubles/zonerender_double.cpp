// The zone renderer, recorded: the tethers' drawing arguments are kept for
// the zone tests.
#include "racedoubles.h"
#include "render/ZoneRenderer.h"

ZoneRenderer::ZoneRenderer() {}
ZoneRenderer::~ZoneRenderer() {}
void ZoneRenderer::RenderBegin() {
    RaceLog("RenderBegin()");
}
void ZoneRenderer::RenderEnd() {
    RaceLog("RenderEnd()");
}
// The width, colour, alpha and completeness go only into RD().tethers, and only while logging is
// on. The log line names just the two cars and the frame.
void ZoneRenderer::DrawZoneTether(const Car_t* a, const Car_t* b, f32 width, f32 red, f32 green, f32 blue,
                                  f32 alpha, f32 completeness, s32 frame) {
    if (RaceDoublesLogging())
        RD().tethers.push_back({CarArg(a), CarArg(b), width, red, green, blue, alpha, completeness, frame});
    RaceLog(RaceCall("DrawZoneTether", {CarArg(a), CarArg(b), frame}));
}
// The five floats are dropped; unlike a tether, an indicator keeps no record beyond its log line.
void ZoneRenderer::DrawZoneIndicator(const Car_t* car, f32, f32, f32, f32, f32, s32 frame) {
    RaceLog(RaceCall("DrawZoneIndicator", {CarArg(car), frame}));
}
