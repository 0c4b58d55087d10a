// The race renderer: one race frame per call.
#pragma once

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
