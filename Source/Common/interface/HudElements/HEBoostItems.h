// Boost and item elements: the boost bar, the zone indicator, the held
// item and the item-effect icons over cars.
#pragma once

#include "interface/HudElements/HUDElement.h"

class HEBoostBar : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    void DrawBoostBarPart(s32 x, s32 y, s32 iMaxWidth, s32 h, u32 uChargingColor, u32 uFullyChargedColor,
                          u32 uLockedColor, f32 fAmount, u8 bLocked);

    u8 mbLocked = 0;
    u32 muLockedBlinkStart = 0, muLockedBlinkTimer = 0, muLockedBlinkTimerStart = 0;
    s32 miLockedBlinkNum = 0;
    s32 mCapWidth = 0; // the segment cap's width of the bar being drawn
};

class HEBoostIndicator : public HUDElement {
  public:
    HEBoostIndicator();
    void Run(PlayerIdE iPlayer, u32 dt) override;
    void Render(PlayerIdE iPlayer) override;
    void DoDraftAnimationLogic(PlayerIdE iPlayer);

    TMTexture_t* pTex[5] = {};
    TMClut_t* pPal[5] = {};
    u32 mActiveMessageTimer[5] = {};
};

namespace BoostIndicatorState {
extern u8 sbBoosting[4];
extern const s32 TEX_IDS[5];
} // namespace BoostIndicatorState

class HEItems : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;

    u8 mbIntroActive = 0;
    s32 miStartAnimateTimer = 0;
    s32 miAnimateTimer = 0;
    s32 miBobbingTimer = 0;
    s32 miCurrentXPos = 0;
    s32 miPreviousItemOffset = 30;
};

class HEItemHitIndicator : public HUDElement {
  public:
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
};
