// The race renderer: one race frame per call.
#pragma once

#include "types.h"

class RaceRender {
  public:
    static void CreateInstance();
    static void DestroyInstance();
    // Null until created.
    static RaceRender* GetInstance();
    void Render();
    // Finishes the frame and flushes what the frame freed.
    void RenderEnd();
};

// Applies the default render state; 1.
u8 RenderstReset(void);
