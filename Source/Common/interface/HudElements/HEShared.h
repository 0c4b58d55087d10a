// The HUD elements every race type uses, kept in the manager's own members:
// a text line, game-event pop-ups, the driver's speech bubble, the bouncing
// ad, incoming-threat warnings, screen fades, the countdown and the finish
// messages.
#pragma once

#include "Vector.h"
#include "interface/HudElements/HUDElement.h"

class GameEntity;

// The pop-up kinds: 0 a zone target change (switched off), 1 a boost or slingshot.
enum HUDGameEventTypeE : s32 {
    HUD_GAME_EVENT_ZONE = 0,
    HUD_GAME_EVENT_BOOST = 1,
};

class HEText : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    char myText[30] = {};
    u32 uColor = 0xffffffff;
};

class HEGameEvents : public HUDElement {
  public:
    HEGameEvents();
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    // Pops up the kind's picture above the world point on the player's HUD;
    // nothing for a kind switched off or a point the HUD refuses.
    void TriggerEvent(PlayerIdE iPlayer, HUDGameEventTypeE type, Vec4_t& worldPoint);

    struct HUDGameEvent {
        Vec2_t vPos = {0, 0};
        f32 fSize = 0;
        f32 fAlpha = 0;
        u8 bIsActive = 0;
        u8 mbEnabled = 0;
        s32 iTexture = 0;
        s32 iClut = 0;
        f32 fTimer = 0;
        s32 xFactor = -1;
    };
    HUDGameEvent events[2];
};

class HEDriverTalk : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;
    // Shows the car's line for 2000 ms unless one is showing (cut at 255).
    void Talk(Car_t* car, const char* text);

    Car_t* pTalkingCar = nullptr;
    char sMessage[256] = {};
    s32 iShowTimeLeft = 0;
};

class HEAds : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;

    s8 iHoriDirection = 1;
    s8 iVertDirection = 1;
    Car_t* pUsingCar = nullptr;
    f32 fAlpha = 0;
    u8 bAdsAreShowing = 0;
};

struct WarningSlot {
    GameEntity* pEntity = nullptr;
    s32 iWarningType = -1;
    s32 iTextureId = -1;
};

class HEWarning : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    static bool InUse(const WarningSlot& s) {
        return s.pEntity || s.iTextureId != -1 || s.iWarningType != -1;
    }

    WarningSlot mWarningSlots[5];
    s32 uCurrentEmptySlot = 0;
    s32 iLastWarningNoise = 0;
};

class HEFade : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;

    f32 fAlpha = 0;
    s32 iMode = 0; // 0 idle, 1 clearing, 2 darkening
    s32 fFadeRate = 510;
    s32 iFadeRed = 10, iFadeGreen = 10, iFadeBlue = 10;
};

class HECountdown : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;
    // The countdown's own draw, once a frame.
    void Render();
    // Shows a number (0 = go).
    void SetCount(s32 count);

    s32 mCountState = -1;
    u32 mCountTimer = 0;
    s32 mAnimTimer = 0;
};

class HEWinMessage : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;

    s8 mState[4] = {-1, -1, -1, -1};
    u32 uGameEndTimer = 0;
    u8 mbIsAnimating[4] = {};
    u8 mbHasAnimated[4] = {};
    s32 miStartAnimateTimer[4] = {};
    s32 miAnimateTimer[4] = {};
};
