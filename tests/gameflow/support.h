// Support of the game-flow tests: the doubles' answers and the flow trace.
#pragma once

#include <string>
#include <vector>

#include "interface/UIListener.h"
#include "types.h"

namespace gf {

struct Answers {
    f32 farPlane = 5000.0f;
    u8 quickRaceLoading = 0;
    u8 loadingComplete = 0;
    UIListenerReplyE reply = UILISTENER_NONE;
    // Run by the race frame's Render (false) and RenderEnd (true) doubles:
    // what the race frame draws on top of the scene.
    void (*raceFrameLayer)(bool end) = nullptr;
};
Answers& D();

// Every module start and stop and applied transition since the last clear.
std::vector<std::string>& Trace();
// The lines of the trace that begin with prefix.
std::vector<std::string> TraceOf(const std::string& prefix);
// The temporary save folder of the run.
const std::string& SaveDir();

} // namespace gf
