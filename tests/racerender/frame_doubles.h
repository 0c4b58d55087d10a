// The race frame's neighbours, recorded (frame_doubles.cpp).
#pragma once

#include <string>
#include <vector>

#include "Matrix.h"
#include "Viewport.h"
#include "camera/camgame.h"
#include "vptmanager.h"

struct FrameWorld {
    std::vector<std::string> log;
    VptViewportHdr_t viewports[4] = {};
    VptManagerStack_t stacks[4] = {};
    VptManagerStack_t* list[4] = {};
    CamMain_t cameras[VIEWPORT_TYPE_MAX] = {};
    bool cameraMissing[VIEWPORT_TYPE_MAX] = {};
    Mat_t camera = {}; // the top of the current matrix stack: the viewport's camera
    s32 localPlayers = 1;
    s32 raceStage = 0, interfaceStage = 0; // the flow groups' active stages
    bool transition = false;               // a screen transition in progress
};
FrameWorld& FW();
