// The local players' views for the real HUD in fixtures that draw no race
// frame. The race frame's viewport table gets one viewport per local player,
// whose camera puts every world point at the view's centre, and the HUD's
// first Render takes them, as at the end of the game's first frame: from
// then on the HUD places its pop-ups. The destructor gives the table back.
#pragma once

#include <cstring>

#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

class HudPlayerViews {
  public:
    HudPlayerViews() {
        std::memcpy(savedList, RaceRender::VptStackList, sizeof(savedList));
        savedCount = RaceRender::sNumViewports;
        s32 n = GameGetNumPlayersLocal();
        n = n < 1 ? 1 : (n > MAX_PLAYERS ? MAX_PLAYERS : n);
        for (s32 p = 0; p < n; p++) {
            VptManagerStack_t& s = stacks[p];
            std::memset(&s, 0, sizeof(s));
            s.VptType = VptManagerGetVptFromPlayerId(p);
            s.projcamMat.m[15] = 1;
            RaceRender::VptStackList[p] = &s;
        }
        RaceRender::sNumViewports = u32(n);
        HUDManager::GetInstance()->Render();
    }
    ~HudPlayerViews() {
        std::memcpy(RaceRender::VptStackList, savedList, sizeof(savedList));
        RaceRender::sNumViewports = savedCount;
        for (VptManagerStack_t*& v : HUDManager::GetInstance()->mPlayerViewports)
            if (v >= &stacks[0] && v < &stacks[MAX_PLAYERS]) v = nullptr;
    }
    HudPlayerViews(const HudPlayerViews&) = delete;
    HudPlayerViews& operator=(const HudPlayerViews&) = delete;

  private:
    VptManagerStack_t stacks[MAX_PLAYERS] = {};
    VptManagerStack_t* savedList[RaceRender::kMaxViewports] = {};
    u32 savedCount = 0;
};
