// The optical effects' visibility test service: a table of requests per
// viewport type, started and stopped with the optical effects. Nothing files
// a request yet, so the service only keeps its table cleared.
#include "render/lloptics.h"

#include "Vector.h"

constexpr u32 kVisTestViewportTypes = 7;
constexpr u32 kVisTestRequestsPerType = 128;

struct VisTestRequestInfo {
    Vec3_t pos;
    f32 size;
    u32 visibility;
    u8 isActive;
    u8 isPending;
    u16 Pad1;
};

VisTestRequestInfo _VisTest_RequestInfo[kVisTestViewportTypes][kVisTestRequestsPerType];
u32 _VisTest_RequestCount[kVisTestViewportTypes];
u8 _VisTest_Initialized;

void VisTestInit(void) {
    for (u32& count : _VisTest_RequestCount)
        count = 0;
    _VisTest_Initialized = 1;
}

void VisTestShutdown(void) {
    _VisTest_Initialized = 0;
}
