// Race status elements: places, lap, lap times, final-lap banner, flags,
// wrong way and the split-screen bars.
#pragma once

#include "interface/HudElements/HUDElement.h"

// Shows a car's race place and pulses when it changes. The animation advances inside Render, so
// Run is empty and the timing depends on the clock rather than on dt.
class HEPosition : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;
    // The race place shown (1-12); the ally element overrides it.
    virtual s32 Place(PlayerIdE iPlayer);
    // Scale and offset by player count.
    virtual void Layout(PlayerIdE iPlayer, f32* s, s32* dx, s32* dy);

    s32 miPositionChangeTimer = 0;
    // The place now on screen, also used as its texture id; 0 before the first draw.
    s32 miPositionTextureToUse = 0;
    u8 mbUsingUpdateTimer = 0;
    s32 miStartPositionChangeTimer = 0;
    // 1 for a lost place, which shrinks, and 2 for a gained one, which grows.
    s32 miAnimationType = 0;
};

class HEPositionAlly : public HEPosition {
  public:
    // Nothing without a team-mate.
    void Render(PlayerIdE iPlayer) override;
    s32 Place(PlayerIdE iPlayer) override;
    void Layout(PlayerIdE iPlayer, f32* s, s32* dx, s32* dy) override;
};

class HELapInfo : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;

    s32 miLapChangeTimer = 0;
    // Index of the last lap whose change was animated, counted from 0.
    s32 miLapTextureToUse = -1;
    u8 mbUsingUpdateTimer = 0;
    s32 miStartTimer = 0;
};

class HELapTime : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

// Render detects a new best time and starts the flashing, and Run times it, so both must be
// called.
class HELapBest : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;

    char mPreviousBestTime[4][11] = {};
    // Milliseconds into the flashing for each player, or -1 when there is none.
    s32 mAnimTimer[4] = {-1, -1, -1, -1};
    const char* mNoBestTime = "--:--.--";
};

class HEFinalLap : public HUDElement {
  public:
    HEFinalLap();
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;

    // A fraction from 0 to 1, scaled to 255 when drawn.
    f32 fAlpha = 0;
    u32 startTime = 0;
    u8 isAnimating = 0;
    u8 hasShown = 0;
    // Lengths of the three stages in milliseconds, 2000 in total.
    u32 upTime = 400, holdTime = 1200, downTime = 400;
};

class HEFlag : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void Restart() override;
    s32 GetFlagTexture(s32 player);

    // Render draws nothing while this is 0, whatever the state and frame hold.
    u8 mbIsAnimating = 0;
    s32 miStartAnimateTimer = 0;
    s32 miAnimateTimer = 0;
    s32 miLastUpdatedAnimTime = 0;
    // Frame within the current flag's run of six, 0-5.
    s32 miLastAnimFlagUsed = 0;
    // 0 none, 1 green, 2 yellow, 3 white, 4 chequered, 5 black; it indexes the table in
    // GetFlagTexture.
    s32 miCurrentState = 0;
    // Each of these flags waves once until Restart, while yellow has no such mark and can repeat.
    u8 mbHasShownWhiteFlag = 0, mbHasShownGreenFlagStart = 0, mbHasShownCheckeredFlag = 0;
    s32 miGreenFlagEnumStart = 80, miYellowFlagEnumStart = 52, miWhiteFlagEnumStart = 86,
        miCheckFlagEnumStart = 74, miBlackFlagEnumStart = 68;

  private:
    void Start(s32 state);
};

class HEWrongWay : public HUDElement {
  public:
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
};

class HEMultiPlayerSplit : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};
