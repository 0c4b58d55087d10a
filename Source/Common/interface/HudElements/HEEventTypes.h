// Event-type elements: collection and timed-collection scores, the score
// to beat and the showdown score.
#pragma once

#include "interface/HudElements/HUDElement.h"

class HECollection : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

class HETimedCollection : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

class HEBestScore : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    void Restart() override {}
};

class HEShowdown : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

// Seconds left of a (timed) collection event; the finish rule for collections.
f32 HudTimeLeft(PlayerIdE iPlayer, bool finishRule);
