// The game cameras' far plane: new viewports take it, the fog reads it.
#include "camera/camgame.h"

namespace {
f32 _FarPlane = 10000.0f;
} // namespace

f32 CamGameGetFarPlane(void) {
    return _FarPlane;
}

void CamGameSetFarPlane(f32 farPlane) {
    _FarPlane = farPlane;
}

f32 CamGameGetDefaultFarPlaneForTrack(s32) {
    return 10000.0f;
}
