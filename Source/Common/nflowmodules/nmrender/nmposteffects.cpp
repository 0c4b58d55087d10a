// The race's screen effects: the camera blur quad, the post-effect buffers
// (bloom, edge blur, the radial blur), the speed lines and the heat shimmer,
// each started with the race stages and stopped with them.
#include "nflowmodules/nflowmodules.h"
#include "render/postfx.h"

GS_FLOW_MODULE(FlowModuleMotionBlurC, FMMotionBlur, "Motion Blur")
GS_FLOW_MODULE(FlowModuleBloomC, FMBloom, "Bloom")
GS_FLOW_MODULE(FlowModuleHeatShimmerC, FMHeatShimmer, "HeatShimmer")
GS_FLOW_MODULE(FlowModuleSpeedFXC, FMSpeedFX, "Sense of Speed FX")

u8 FlowModuleMotionBlurC::GSStart() {
    LLMotBlurInit();
    return 1;
}
u8 FlowModuleMotionBlurC::GSStop() {
    LLMotBlurShutdown();
    return 1;
}

u8 FlowModuleBloomC::GSStart() {
    LLBloomBufferInit();
    return 1;
}
u8 FlowModuleBloomC::GSStop() {
    LLBloomBufferShutdown();
    return 1;
}

u8 FlowModuleHeatShimmerC::GSStart() {
    ShimmerInit();
    return 1;
}
u8 FlowModuleHeatShimmerC::GSStop() {
    ShimmerShutdown();
    return 1;
}

u8 FlowModuleSpeedFXC::GSStart() {
    SenseOfSpeedInit();
    return 1;
}
u8 FlowModuleSpeedFXC::GSStop() {
    SenseOfSpeedShutdown();
    return 1;
}
