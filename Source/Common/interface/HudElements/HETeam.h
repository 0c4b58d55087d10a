// Team and portrait elements: badges over team-mates, rivals and human
// players (or along the bottom edge when off screen) and the one-player
// portraits.
#pragma once

#include "Vector.h"
#include "interface/HudElements/HUDElement.h"

class HEHeadBackdrops : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

class HEPlayerPortrait : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};

class HEAllyPortrait : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    // Nothing without a team-mate.
    void Render(PlayerIdE iPlayer) override;
};

class HETeamIndicator : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    void DrawIndicatorForPlayerCarOnOtherCar(Car_t* pPlayerCar, Car_t* pCar);
    void RenderIndicator(Vec2_t vScreenPos, PlayerIdE iPlayer, Car_t* pPlayerCar, Car_t* pCar);
    void RenderOOBIndicator(Vec2_t vScreenPos, s32 iHUDPosX, s32 iHUDWidth, PlayerIdE iPlayer,
                            Car_t* pPlayerCar, Car_t* pCar);
    u8 _CalculateOOBIndicatorAlpha(Vec2_t vScreenPos, s32 iHUDPosX, s32 iHUDWidth, Car_t* pPlayerCar,
                                   Car_t* pCar);
};

extern Car_t* pCurrentPlayerCar;
s32 _TeamIndicatorComparator(void* a, void* b);

// The angle in degrees (0-180) of the ground-plane offset d to the left
// axis of the heading f; a zero offset counts as straight ahead (90).
f32 HudSideAngle(f32 dx, f32 dy, f32 fx, f32 fy);
