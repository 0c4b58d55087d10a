// Shared by the 2D layer's tests: the recording doubles of its neighbours
// (front-end glue, game clock, game sound, music, rumble, input scan, the
// race frame's render state and frame copy) and the main flow group.
#pragma once

#include "types.h"

#include <string>
#include <vector>

struct PrFont_t;

struct IfaceDoubles {
    std::vector<std::string> log;
    // The font FlashGetFont lends for every table name (null: none).
    PrFont_t* font = nullptr;
    bool soundActive = true;
    bool soundPaused = false;
    bool musicPlaying = false;
    u32 frameBinds = 0;
    u32 loadingUpdates = 0;
    // What LLFrameBufferBind binds (the copied frame), and the front end's
    // per-retrace bar update (null: none).
    struct TMTexture_t* frameTexture = nullptr;
    void (*onLoadingUpdate)(void) = nullptr;
    // Calls whose log line starts with the prefix.
    std::vector<std::string> Calls(const std::string& prefix) const;
};
IfaceDoubles& D();
void ResetDoubles();

// The main group started in a stage, every queued change applied.
void StartMainGroup(s32 stage);
void ApplyQueuedStages();
